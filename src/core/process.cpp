#include "core/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "core/mesg_strings.h"

namespace {

// The file to execute for `program`: itself when it names a path, else the first executable
// file of that name in PATH.  Decided before forking, so that the child only has to exec.
bool findProgram(const std::string& program, std::string* path, int* error) {
  if (program.empty()) {
    *error = ENOENT;
    return false;
  }
  if (program.find('/') != std::string::npos) {
    *path = program;
    if (access(program.c_str(), X_OK) == 0) return true;
    *error = errno;
    return false;
  }
  const char* search = getenv("PATH");
  std::string dirs = search && *search ? search : "/usr/bin:/bin";
  *error = ENOENT;
  size_t from = 0;
  for (;;) {
    size_t colon = dirs.find(':', from);
    // An empty entry means the current directory: with PATH "/a::/b" and program "vi" the
    // candidates are /a/vi, ./vi and /b/vi.
    std::string dir = dirs.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
    std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
    struct stat st;
    // A regular file that may not be executed does not end the search; it only turns the final
    // error from ENOENT into EACCES.
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      if (access(candidate.c_str(), X_OK) == 0) {
        *path = candidate;
        return true;
      }
      *error = EACCES;
    }
    if (colon == std::string::npos) return false;
    from = colon + 1;
  }
}

// In the child: marks every descriptor from 3 up close-on-exec except those in `keep` (sorted),
// whose mark is taken off.  Only async-signal-safe calls.
void closeOthersOnExec(const int* keep, size_t count) {
  unsigned from = 3;
  // Walks the gaps between the kept descriptors, with one extra round for the gap after the last.
  // With {5, 8} it marks 3 to 4, clears 5, marks 6 to 7, clears 8 and marks from 9 up. The order
  // matters: with {8, 5} the last round would start at 6 and mark 8 again.
  for (size_t i = 0; i <= count; ++i) {
    unsigned to = i < count ? static_cast<unsigned>(keep[i]) : UINT_MAX;
    if (i < count && keep[i] < 3) continue;
    if (to > from && close_range(from, to - 1, CLOSE_RANGE_CLOEXEC) != 0) {
      // Without close_range: every descriptor up to the limit, one by one.
      long limit = sysconf(_SC_OPEN_MAX);
      unsigned last = std::min<unsigned>(to - 1, limit > 0 ? static_cast<unsigned>(limit) : 1024);
      for (unsigned fd = from; fd <= last; ++fd) fcntl(static_cast<int>(fd), F_SETFD, FD_CLOEXEC);
    }
    if (i < count) {
      fcntl(keep[i], F_SETFD, 0);
      from = to + 1;
    }
  }
}

// In the child: descriptor `fd` becomes `target` (standard input or output).
void useAs(int fd, int target) {
  // dup2 gives the copy no close-on-exec mark, but it does nothing when both numbers are equal, so
  // the mark is then taken off by hand.
  if (fd == target) {
    fcntl(fd, F_SETFD, 0);
  } else {
    dup2(fd, target);
  }
}

[[noreturn]] void childSide(const char* path, char* const* argv, int in, int out,
                            const int* keep, size_t count, int errorPipe) {
  // What the program ignores or blocks for itself is not the child's business.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  // Ignored signals and the signal mask survive exec. The default actions come before the
  // unblocking, so a signal let through by it does not run a handler of the parent.
  for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGCHLD, SIGALRM})
    sigaction(sig, &dfl, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (in >= 0) useAs(in, 0);
  if (out >= 0) useAs(out, 1);
  closeOthersOnExec(keep, count);
  // Success closes errorPipe through its close-on-exec mark, which the parent reads as end of
  // file. The lines below run only when exec failed.
  execv(path, argv);
  int error = errno;
  ssize_t ignored = write(errorPipe, &error, sizeof error);
  (void)ignored;
  // _exit rather than exit, because the exit handlers and stdio buffers copied by fork belong to
  // the parent.
  _exit(127);
}

ProcessStatus statusOf(int wait) {
  ProcessStatus status;
  status.started = true;
  if (WIFEXITED(wait)) {
    status.exited = true;
    status.exitCode = WEXITSTATUS(wait);
  } else if (WIFSIGNALED(wait)) {
    status.signal = WTERMSIG(wait);
  }
  return status;
}

int openNull(int flags) { return open("/dev/null", flags | O_CLOEXEC); }

// A pipe whose both ends are close-on-exec.
bool makePipe(UniqueFd* readEnd, UniqueFd* writeEnd) {
  // Both arguments must come in empty: their descriptors are overwritten, not closed.
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  readEnd->fd = fds[0];
  writeEnd->fd = fds[1];
  return true;
}

// Writes `input` to the child and reads its output at the same time, so that neither side
// waits on a full pipe.  The child may stop reading: the rest of the input is then dropped.
void exchange(ChildProcess* child, std::string_view input, std::string* output) {
  // POLLOUT promises only some room. A blocking write of a long input could hang here while the
  // child waits for its output to be read.
  if (child->input.fd >= 0) fcntl(child->input.fd, F_SETFL, O_NONBLOCK);
  char buffer[65536];
  while (child->input.fd >= 0 || child->output.fd >= 0) {
    struct pollfd fds[2];
    nfds_t n = 0;
    if (child->input.fd >= 0) fds[n++] = {child->input.fd, POLLOUT, 0};
    if (child->output.fd >= 0) fds[n++] = {child->output.fd, POLLIN, 0};
    if (poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (nfds_t i = 0; i < n; ++i) {
      // POLLHUP and POLLERR count too: the read or write they lead to shows the end or the error
      // and closes the descriptor.
      if (!fds[i].revents) continue;
      if (fds[i].fd == child->input.fd) {
        // An empty input is closed at the first event, so the child sees end of file; after a
        // partial write the rest waits for another round.
        ssize_t w = input.empty() ? 0 : write(child->input.fd, input.data(), input.size());
        if (w > 0) input.remove_prefix(static_cast<size_t>(w));
        if (input.empty() || (w < 0 && errno != EAGAIN && errno != EINTR))
          child->input.closeNow();
      } else {
        ssize_t r = read(child->output.fd, buffer, sizeof buffer);
        if (r > 0 && output) output->append(buffer, static_cast<size_t>(r));
        if (r == 0 || (r < 0 && errno != EAGAIN && errno != EINTR)) child->output.closeNow();
      }
    }
  }
}

// ---- The child-status signal and the watched children ----

volatile sig_atomic_t WakeFd = -1;
bool HandlerInstalled = false;

// Wakes the event loop; reaps nothing (the watched children are reaped from the event loop, the
// others by their callers).  Only async-signal-safe calls.
void catch_sigchld(int) {
  int saved = errno;
  int fd = WakeFd;
  if (fd >= 0) {
    char byte = '1';
    ssize_t n = write(fd, &byte, 1);
    (void)n;
  }
  errno = saved;
}

struct WatchedChild {
  pid_t pid;
  ProcessEndHandler onEnd;
};

// In the order of their start.  Plain process numbers, no ChildProcess guards: nothing waits for
// a watched child, not even at the program's end.
std::vector<WatchedChild> Watched;

// Without waiting: true, with *status, when the child `pid` has ended and is reaped now.
bool reapedNow(pid_t pid, ProcessStatus* status) {
  int wait = 0;
  pid_t r = waitpid(pid, &wait, WNOHANG);
  if (r == 0 || (r < 0 && errno == EINTR)) return false;
  // ECHILD: reaped by someone else; it ran, how it ended is not known.
  *status = r < 0 ? ProcessStatus{true, 0, false, -1, 0} : statusOf(wait);
  return true;
}

}  // namespace

ChildProcess::~ChildProcess() {
  if (pid > 0) processWait(this);
}

std::vector<std::string> processShellCommand(const std::string& command) {
  return {"/bin/sh", "-c", command};
}

// A single quote cannot stand inside single quotes, so it closes them, adds an escaped quote and
// opens them again: it's becomes 'it'\''s'. An empty text becomes '', still one word.
std::string processShellQuoted(const std::string& text) {
  std::string q = "'";
  for (char c : text) {
    if (c == '\'')
      q += "'\\''";
    else
      q += c;
  }
  return q + "'";
}

bool processStart(const std::vector<std::string>& argv, const ProcessOptions& options,
                  ChildProcess* child, ProcessStatus* status) {
  *status = ProcessStatus{};
  std::string path;
  if (argv.empty() || !findProgram(argv[0], &path, &status->startError)) {
    if (argv.empty()) status->startError = ENOENT;
    return false;
  }
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<int> keep = options.keep;
  std::sort(keep.begin(), keep.end());
  keep.erase(std::unique(keep.begin(), keep.end()), keep.end());

  if (options.output == PROCESS_DESCRIPTOR) {
    status->startError = EINVAL;
    return false;
  }

  // The child's ends, and ours.
  UniqueFd childIn, childOut, ourIn, ourOut, errorRead, errorWrite;
  bool ok = makePipe(&errorRead, &errorWrite);
  if (ok && options.input == PROCESS_PIPE) ok = makePipe(&childIn, &ourIn);
  if (ok && options.input == PROCESS_NULL) ok = (childIn.fd = openNull(O_RDONLY)) >= 0;
  // A copy above the standard descriptors, so that making it the child's 0 never clobbers it.
  if (ok && options.input == PROCESS_DESCRIPTOR)
    ok = (childIn.fd = fcntl(options.inputFd, F_DUPFD_CLOEXEC, 3)) >= 0;
  if (ok && options.output == PROCESS_PIPE) ok = makePipe(&ourOut, &childOut);
  if (ok && options.output == PROCESS_NULL) ok = (childOut.fd = openNull(O_WRONLY)) >= 0;
  if (!ok) {
    status->startError = errno;
    return false;
  }
  fflush(nullptr);  // nothing buffered is written twice
  pid_t pid = fork();
  if (pid < 0) {
    status->startError = errno;
    return false;
  }
  if (pid == 0)
    childSide(path.c_str(), args.data(), childIn.fd, childOut.fd, keep.data(), keep.size(),
              errorWrite.fd);
  errorWrite.closeNow();
  childIn.closeNow();
  childOut.closeNow();
  int error = 0;
  ssize_t n;
  do {
    n = read(errorRead.fd, &error, sizeof error);
  } while (n < 0 && errno == EINTR);
  if (n > 0) {
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    status->startError = error;
    return false;
  }
  child->pid = pid;
  child->input = std::move(ourIn);
  child->output = std::move(ourOut);
  status->started = true;
  return true;
}

ProcessStatus processWait(ChildProcess* child) {
  // Closing before waiting avoids a deadlock: a child reading its input gets end of file, and one
  // writing to a full output pipe gets an error instead of blocking.
  child->input.closeNow();
  child->output.closeNow();
  ProcessStatus status;
  if (child->pid <= 0) return status;
  int wait = 0;
  pid_t r;
  while ((r = waitpid(child->pid, &wait, 0)) < 0 && errno == EINTR) {
  }
  child->pid = -1;
  if (r < 0) {
    // Reaped elsewhere (a SIGCHLD handler): it ran, how it ended is not known.
    status.started = true;
    return status;
  }
  return statusOf(wait);
}

bool processPoll(ChildProcess* child, ProcessStatus* status) {
  if (child->pid <= 0 || !reapedNow(child->pid, status)) return false;
  child->input.closeNow();
  child->output.closeNow();
  child->pid = -1;
  return true;
}

ProcessStatus processRun(const std::vector<std::string>& argv, const std::string_view* input,
                         std::string* output, const std::vector<int>& keep) {
  ProcessOptions options;
  options.input = input ? PROCESS_PIPE : PROCESS_NULL;
  options.output = output ? PROCESS_PIPE : PROCESS_INHERIT;
  options.keep = keep;
  // A child that stops reading must not end this program with SIGPIPE.
  struct sigaction ignore {}, previous {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &previous);
  ChildProcess child;
  ProcessStatus status;
  if (processStart(argv, options, &child, &status)) {
    // The exchange comes first because processWait closes both pipes. With neither pipe open it
    // returns at once.
    exchange(&child, input ? *input : std::string_view(), output);
    status = processWait(&child);
  }
  sigaction(SIGPIPE, &previous, nullptr);
  return status;
}

bool processSucceeded(const ProcessStatus& status) {
  return status.started && status.exited && status.exitCode == 0;
}

std::string processStatusText(const ProcessStatus& status) {
  if (!status.started) return std::string("could not be started: ") + mesgErrorText(status.startError);
  if (status.exited) return "exited with status " + std::to_string(status.exitCode);
  if (status.signal) {
    const char* name = strsignal(status.signal);
    return "was killed by signal " + std::to_string(status.signal) +
           (name ? std::string(" (") + name + ")" : std::string());
  }
  // Reached when the child was reaped elsewhere, so neither exit code nor signal is known.
  return "ended in an unknown way";
}

void processWatchChildren(int wakeFd) {
  if (wakeFd >= 0) {
    int flags = fcntl(wakeFd, F_GETFL);
    if (flags >= 0) fcntl(wakeFd, F_SETFL, flags | O_NONBLOCK);
  }
  WakeFd = wakeFd;
  if (HandlerInstalled) return;
  struct sigaction action {};
  action.sa_handler = catch_sigchld;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART | SA_NOCLDSTOP;
  sigaction(SIGCHLD, &action, nullptr);
  HandlerInstalled = true;
}

bool processStartWatched(const std::vector<std::string>& argv, const ProcessOptions& options,
                         ProcessEndHandler onEnd, ProcessStatus* status) {
  if (options.input == PROCESS_PIPE || options.output == PROCESS_PIPE) {
    *status = ProcessStatus{};
    status->startError = EINVAL;
    return false;
  }
  ChildProcess child;
  if (!processStart(argv, options, &child, status)) return false;
  // From here on the child is the event loop's to reap.  Should it have ended already, its
  // wake-up byte is waiting in the pipe.
  Watched.push_back({child.pid, std::move(onEnd)});
  child.pid = -1;
  return true;
}

size_t processReapWatched() {
  // Taken out of the list first: a handler may start children, which changes it.
  std::vector<std::pair<ProcessEndHandler, ProcessStatus>> ended;
  for (size_t i = 0; i < Watched.size();) {
    ProcessStatus status;
    if (!reapedNow(Watched[i].pid, &status)) {
      ++i;
      continue;
    }
    ended.emplace_back(std::move(Watched[i].onEnd), status);
    Watched.erase(Watched.begin() + static_cast<long>(i));
  }
  for (auto& [onEnd, status] : ended)
    if (onEnd) onEnd(status);
  return ended.size();
}

size_t processWatchedCount() { return Watched.size(); }

void processWatchedReset() {
  for (const WatchedChild& w : Watched) {
    ProcessStatus ignored;
    (void)reapedNow(w.pid, &ignored);
  }
  Watched.clear();
}
