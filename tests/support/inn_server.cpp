#include "support/inn_server.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/subprocess.h"

extern char** environ;

namespace {

std::string trimmed(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

std::string readSmallFile(const std::string& path) {
  std::string text;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buf[256];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  close(fd);
  return trimmed(text);
}

int toPort(const std::string& text) {
  char* end = nullptr;
  long v = strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || v <= 0 || v > 65535) return 0;
  return static_cast<int>(v);
}

// Runs inn-instance with the given arguments; on failure *why says what it printed.
bool runScript(const std::vector<std::string>& args, const std::string& input, std::string* out,
               std::string* why) {
  std::vector<std::string> argv{innInstanceScript()};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string err;
  int rc = testRunProcess(argv, input, out, &err);
  if (rc == 0) return true;
  std::string cmd;
  for (const std::string& a : argv) cmd += (cmd.empty() ? "" : " ") + a;
  *why = "`" + cmd + "` failed (status " + std::to_string(rc) + "): " + trimmed(err);
  return false;
}

// Every instance this process started and has not stopped, each watched by a guard process
// (`inn-instance guard DIR`) that stops and removes it when its standard input ends without
// "done": that is, when this process (and every fork of it) has gone, however it went.
struct Guarded {
  std::string dir;
  pid_t guard = -1;
  int fd = -1;              // the write end of the guard's standard input
};

struct Registry {
  pid_t owner = 0;          // the process that started them (forked children must not stop them)
  std::vector<Guarded> running;
  bool atexitSet = false;
};

Registry& registry() {
  static Registry r;
  return r;
}

// The shared instance of this process.
struct Shared {
  bool tried = false;
  bool ok = false;
  InnServer server;
};

Shared& shared() {
  static Shared s;
  return s;
}

void stopAll();

void startGuard(const std::string& dir) {
  Registry& r = registry();
  if (r.owner != getpid()) {
    r.owner = getpid();
    r.running.clear();
  }
  if (!r.atexitSet) {
    r.atexitSet = true;
    atexit(stopAll);
  }
  Guarded g;
  g.dir = dir;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) == 0) {
    std::string script = innInstanceScript();
    char* argv[] = {const_cast<char*>(script.c_str()), const_cast<char*>("guard"),
                    const_cast<char*>(dir.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Its own session: a signal to the test's process group (a ctest timeout) spares it.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, argv[0], &actions, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[0]);
    if (rc == 0) {
      g.guard = pid;
      g.fd = fds[1];
    } else {
      close(fds[1]);
    }
  }
  r.running.push_back(g);
}

// The instance is stopped: the guard may go.
void releaseGuard(const std::string& dir) {
  Registry& r = registry();
  if (r.owner != getpid()) return;
  for (size_t i = 0; i < r.running.size(); ++i) {
    Guarded& g = r.running[i];
    if (g.dir != dir) continue;
    if (g.fd >= 0) {
      (void)!write(g.fd, "done\n", 5);
      close(g.fd);
    }
    if (g.guard > 0) {
      while (waitpid(g.guard, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
    r.running.erase(r.running.begin() + static_cast<long>(i));
    return;
  }
}

// At the end of the tests and at exit: whatever still runs is stopped.  The guards do it, so
// the test process need not sit out innd's one-second shutdown: closing a guard's input without
// "done" sets it going, in the background.
void stopAll() {
  Registry& r = registry();
  if (r.owner != getpid()) return;
  shared().ok = false;
  while (!r.running.empty()) {
    Guarded g = r.running.back();
    r.running.pop_back();
    if (g.fd >= 0 && g.guard > 0) {
      close(g.fd);
      continue;
    }
    std::string why;
    runScript({"stop", g.dir, "--remove"}, "", nullptr, &why);
  }
}

class InnEnvironment : public ::testing::Environment {
 public:
  void TearDown() override { stopAll(); }
};

[[maybe_unused]] ::testing::Environment* const innEnvironment =
    ::testing::AddGlobalTestEnvironment(new InnEnvironment);

}  // namespace

std::string innInstanceScript() { return std::string(ZAF_SOURCE_DIR) + "/tests/inn/inn-instance"; }

bool innStartInstance(const InnOptions& options, InnServer* out) {
  // Under /tmp whatever TMPDIR says: the tree must be reachable by user news, and its Unix
  // sockets need a short path.
  char dir[] = "/tmp/zaf-inn.XXXXXX";
  if (!mkdtemp(dir)) {
    ADD_FAILURE() << "INN: cannot create an instance directory in /tmp: " << strerror(errno);
    return false;
  }
  std::vector<std::string> args{"start", dir};
  if (options.auth) args.push_back("--auth");
  if (options.bulkGroups > 0) {
    args.push_back("--groups");
    args.push_back(std::to_string(options.bulkGroups));
  }
  if (options.sample) args.push_back("--sample");
  std::string output, why;
  if (!runScript(args, "", &output, &why)) {
    std::string ignored;
    runScript({"stop", dir, "--remove"}, "", nullptr, &ignored);
    rmdir(dir);
    ADD_FAILURE() << "INN: the private news server did not start. " << why
                  << "\n(tests/inn/inn-install installs inn2; the tests need root.)";
    return false;
  }
  InnServer server;
  server.dir = dir;
  server.host = "127.0.0.1";
  server.port = toPort(readSmallFile(server.dir + "/port"));
  if (options.auth) server.authPort = toPort(readSmallFile(server.dir + "/auth-port"));
  if (server.port == 0 || (options.auth && server.authPort == 0)) {
    innStopInstance(&server);
    ADD_FAILURE() << "INN: inn-instance start printed no usable port: " << trimmed(output);
    return false;
  }
  startGuard(server.dir);
  *out = server;
  return true;
}

bool innStopInstance(InnServer* server) {
  if (server->dir.empty()) return true;
  std::string why;
  bool ok = runScript({"stop", server->dir, "--remove"}, "", nullptr, &why);
  if (!ok) ADD_FAILURE() << "INN: " << why;
  releaseGuard(server->dir);
  server->dir.clear();
  server->port = server->authPort = 0;
  return ok;
}

const InnServer* innServer() {
  Shared& s = shared();
  if (!s.tried) {
    s.tried = true;
    s.ok = innStartInstance(InnOptions{}, &s.server);
    return s.ok ? &s.server : nullptr;
  }
  if (!s.ok) {
    // The reason was recorded in the test that asked first.
    ADD_FAILURE() << "INN: the private news server did not start (see the first test that used it)";
    return nullptr;
  }
  return &s.server;
}

bool innPostArticle(const InnServer& server, const std::string& article, std::string* messageId) {
  std::string out, why;
  if (!runScript({"post", server.dir}, article, &out, &why)) {
    ADD_FAILURE() << "INN: posting failed: " << why;
    return false;
  }
  if (messageId) *messageId = trimmed(out);
  return true;
}

bool innCreateGroup(const InnServer& server, const std::string& name, char status,
                    const std::string& description) {
  std::vector<std::string> args{"newgroup", server.dir, name, std::string(1, status)};
  if (!description.empty()) args.push_back(description);
  std::string why;
  if (!runScript(args, "", nullptr, &why)) {
    ADD_FAILURE() << "INN: creating group " << name << " failed: " << why;
    return false;
  }
  return true;
}
