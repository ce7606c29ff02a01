/*
 * Starts child processes for tests, waits for them and reaps them. testRunProcess runs a program
 * to its end with its standard streams on scratch files, while TestProcess lets one run on beside
 * the test and keeps its state in pid and status: a positive pid means a child still to be reaped,
 * so wait clears it and the destructor acts only on what is left. TestChildWatch plays an event
 * loop, emptying a wake-up pipe and then reaping. The fork-based helpers supply the number of a
 * live or of an ended process.
 */
#include "support/subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "core/process.h"

extern char** environ;

namespace {

// An unlinked scratch file: no name is left behind whatever happens to the test.
int scratchFile() {
  // mkostemp writes the chosen name over the X's, so this must be a writable array and not a
  // pointer to a literal.
  char name[] = "/tmp/zaf-run.XXXXXX";
  int fd = mkostemp(name, O_CLOEXEC);
  if (fd >= 0) unlink(name);
  return fd;
}

// Rewinds first, because a child writing through a duplicated descriptor shares its file offset
// and leaves it at the end. A read error ends the loop as end of file does, returning what was
// gathered.
std::string readAll(int fd) {
  std::string text;
  lseek(fd, 0, SEEK_SET);
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  return text;
}

// One write may take only part of the text, so the loop goes on from done. Empty text succeeds
// without a write.
bool writeAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

}  // namespace

int testRunProcess(const std::vector<std::string>& argv, const std::string& input,
                   std::string* out, std::string* err) {
  // With files in place of pipes no side can block on a full pipe: the input is written whole
  // before the child starts, and the output is read after it ended.
  Fd in, o, e;
  in.fd = scratchFile();
  o.fd = scratchFile();
  e.fd = scratchFile();
  if (in.fd < 0 || o.fd < 0 || e.fd < 0 || !writeAll(in.fd, input) ||
      lseek(in.fd, 0, SEEK_SET) != 0) {
    if (err) *err = std::string("cannot make scratch files: ") + strerror(errno);
    return -1;
  }
  // The pointers lead into argv's own strings, which must stay unchanged until the spawn. argv
  // needs at least the program name.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // File actions run in the order added. The duplicates on 0, 1 and 2 lose close-on-exec and
  // survive into the program; closing from 3 up must come last, since it also closes the scratch
  // descriptors they are made from.
  posix_spawn_file_actions_adddup2(&actions, in.fd, 0);
  posix_spawn_file_actions_adddup2(&actions, o.fd, 1);
  posix_spawn_file_actions_adddup2(&actions, e.fd, 2);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp returns the error number instead of setting errno, hence strerror(rc).
  if (rc != 0) {
    if (err) *err = "cannot start " + argv[0] + ": " + strerror(rc);
    return -1;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      if (err) *err = std::string("waitpid: ") + strerror(errno);
      return -1;
    }
  }
  if (out) *out = readAll(o.fd);
  if (err) *err = readAll(e.fd);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // SIGKILL, signal 9, gives 137, as a shell would report it.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

bool TestChildWatch::start() {
  // Non-blocking on both ends: the draining loop in reapUntil stops at an empty pipe, and a writer
  // never hangs on a full one.
  if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  processWatchChildren(wake[1]);
  return true;
}

// The handler is detached before the pipe closes, so it cannot write to a closed or reused
// descriptor.
void TestChildWatch::stop() {
  processWatchChildren(-1);
  for (int& fd : wake) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

// Each poll lasts at most 200 ms, so `done` is tested again even without a wake-up, and the
// deadline is noticed soon after it passes.
bool TestChildWatch::reapUntil(const std::function<bool()>& done, int seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    struct pollfd p = {wake[0], POLLIN, 0};
    if (poll(&p, 1, 200) == 1) {
      char bytes[64];
      // Emptied before reaping: a byte that arrives during the reaping stays in the pipe and wakes
      // the next poll.
      while (read(wake[0], bytes, sizeof bytes) > 0) {
      }
      (void)processReapWatched();
    }
  }
  return true;
}

bool TestProcess::start(const std::vector<std::string>& argv, const std::string& outFile,
                        const std::string& errFile) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // The environment: the test's, without the names of unset and env, then env (the last of
  // two entries of one name).
  auto named = [](const std::string& var, const std::string& name) {
    return var.rfind(name + "=", 0) == 0;
  };
  std::vector<std::string> vars;
  for (char** e = environ; *e; ++e) {
    std::string var = *e;
    bool dropped = false;
    for (const std::string& name : unset) dropped = dropped || named(var, name);
    for (const auto& [name, value] : env) dropped = dropped || named(var, name);
    if (!dropped) vars.push_back(var);
  }
  // Only the last entry of a name is kept: {A,1}, {A,2} yields just A=2. A name in both unset and
  // env ends up set, since unset filters only the inherited variables.
  for (size_t i = 0; i < env.size(); ++i) {
    bool later = false;
    for (size_t j = i + 1; j < env.size(); ++j) later = later || env[j].first == env[i].first;
    if (!later) vars.push_back(env[i].first + "=" + env[i].second);
  }
  std::vector<char*> envp;
  for (std::string& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Comes before the opens, so relative outFile and errFile names are taken from cwd.
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // After a failed spawn pid has no dependable value; -1 keeps wait and the destructor from
  // touching a foreign process.
  if (rc != 0) pid = -1;
  status = -1;
  return pid > 0;
}

// Polls every 20 ms without blocking. With no child running it returns true at once and leaves
// status as it is.
bool TestProcess::wait(int seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (pid > 0 && std::chrono::steady_clock::now() < end) {
    int st = 0;
    if (waitpid(pid, &st, WNOHANG) == pid) {
      status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      pid = -1;
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return pid <= 0;
}

TestProcess::~TestProcess() {
  if (pid > 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
}

TestLiveChild::TestLiveChild() {
  pid = fork();
  if (pid == 0) {
    // pause returns after a handled signal; the loop keeps the child from running on into the
    // test's code.
    for (;;) pause();
  }
}

TestLiveChild::~TestLiveChild() {
  if (pid > 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
}

pid_t testDeadPid() {
  pid_t pid = fork();
  // _exit skips the exit handlers and stdio buffers inherited from the test. The system may reuse
  // the number later, and a failed fork returns -1.
  if (pid == 0) _exit(0);
  if (pid > 0) waitpid(pid, nullptr, 0);
  return pid;
}
