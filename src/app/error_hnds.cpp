#include "app/error_hnds.h"

#include "core/mesg_strings.h"
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/startup.h"
#include "compose/save.h"
#include "core/fiber.h"
#include "core/resources.h"
#include "core/screen.h"
#include "core/tempnam.h"
#include "core/utils.h"
#include "core/zaf.h"
#include "model/artstruct.h"
#include "model/file_cache.h"
#include "newsrc/newsrcfile.h"
#include "nntp/clientlib.h"
#include "reading/internals.h"
#include "reading/prefetch.h"

void (*ehCompositionRescue)() = nullptr;

namespace {

// Set by the first exit path that runs the shutdown step.
bool beenHere = false;

// The asynchronous signal recorded by the handler, and the pipe that wakes the event loop.
volatile sig_atomic_t pendingSignal = 0;
int signalPipe[2] = {-1, -1};

// Depth of synchronous faults being handled; a fault inside the handling ends by the signal.
volatile sig_atomic_t inFault = 0;

enum class NewsrcWrite { None, RetryUntilDone, Once };

// Ends the background work: the rescan stops and a prefetch is abandoned with its data.
void stopPrefetch() {
  cancelRescanBackground();
  cancelPrefetch();
}

// What the shutdown step releases: the background work and the current group's article data
// (their cache cells go with them).
void releaseNewsData() {
  stopPrefetch();
  if (CurrentGroup) releaseNewsgroupResources(CurrentGroup);
}

// The article files go with the cache, whatever state they are in.
void destroyFileCache() {
  if (!FileCache) return;
  file_cache_destroy_at_exit(FileCache);
  FileCache = nullptr;
}
bool writeNewsrc() { return updatenewsrc(); }
// Background work waiting in the middle of an exchange is not finished on the way out: the
// reply in flight would be taken for QUIT's, and the work would run after the .newsrc was
// written.  The connection just goes.
void closeServerConnection() {
  if (fiberWaiting())
    clientlibDropConnection();
  else
    close_server();
}
void removeTemporaryFiles() { utPrivateTmpDirRemove(); }

[[noreturn]] void endAtOnce() {
  removeLock();
  closeServerConnection();
  removeTemporaryFiles();
  exit(255);
}

void ehShutdown(NewsrcWrite write) {
  if (beenHere) endAtOnce();
  beenHere = true;
  if (ehCompositionRescue) ehCompositionRescue();
  // Articles still waiting for their pipe go to their commands now, while their copies can be
  // made in the temporary directory; no pipe is waited for.
  savePipesAtExit();
  bool newsUp = ZAFState & STATE_NEWS_UP;
  if (newsUp) releaseNewsData();
  destroyFileCache();
  if (newsUp && write == NewsrcWrite::RetryUntilDone) {
    while (!writeNewsrc()) ehErrorRetryZAF(MSG_CANT_UPDATE_NEWSRC, true);
  } else if (newsUp && write == NewsrcWrite::Once) {
    if (!writeNewsrc()) fputs("zaf: .newsrc file update failed\n", stderr);
  }
  removeLock();
  closeServerConnection();
  removeTemporaryFiles();
}

void showExitMessage(const char* message) {
  stopPrefetch();
  if (!(ZAFState & STATE_DISPLAY_UP)) {
    fprintf(stderr, "zaf: %s\n", utVisible(message, true).c_str());
    return;
  }
  screenMapMainWindow();
  screenExitDialog(message);
}

bool isAsynchronous(int sig) {
  return sig == SIGHUP || sig == SIGINT || sig == SIGQUIT || sig == SIGTERM || sig == SIGALRM;
}

// Ends the process by `sig` itself, after the signal's clean-up and message.
[[noreturn]] void endBySignal(int sig) {
  char text[80];
  snprintf(text, sizeof text, MSG_CAUGHT_SIGNAL, sig);
  signal(sig, SIG_DFL);
  ehSignalExitZAF(text);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  exit(255);
}

bool leavesCoreImage(int sig) {
  return sig == SIGQUIT || sig == SIGILL || sig == SIGTRAP || sig == SIGABRT || sig == SIGFPE ||
         sig == SIGBUS || sig == SIGSEGV || sig == SIGSYS;
}

const int CAUGHT_SIGNALS[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGILL,  SIGTRAP,
                              SIGABRT, SIGFPE,  SIGBUS,  SIGSEGV, SIGSYS,
                              SIGPIPE, SIGALRM, SIGTERM};

void openSignalPipe() {
  if (signalPipe[0] >= 0) return;
  if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) < 0) signalPipe[0] = signalPipe[1] = -1;
}

}  // namespace

void ehCleanExitZAF() {
  ehShutdown(NewsrcWrite::RetryUntilDone);
  exit(0);
}

void ehNoUpdateExitZAF() {
  ehShutdown(NewsrcWrite::None);
  exit(0);
}

void ehErrorExitZAF(const char* message) {
  ehShutdown(NewsrcWrite::Once);
  if (!message) exit(255);
  showExitMessage(message);
  exit(255);
}

void ehSignalExitZAF(const char* message) {
  ehShutdown(NewsrcWrite::Once);
  showExitMessage(message ? message : "");
}

bool ehErrorRetryZAF(const char* message, bool exitOnGiveUp) {
  stopPrefetch();
  bool retry = false;
  if (!(ZAFState & STATE_DISPLAY_UP)) {
    fprintf(stderr, "zaf: %s\n", utVisible(message ? message : "", true).c_str());
  } else {
    screenMapMainWindow();
    retry = screenRetryDialog(message ? message : "");
  }
  if (retry) return true;
  if (exitOnGiveUp) ehErrorExitZAF(nullptr);
  return false;
}

void sig_catcher(int sig) {
  if (isAsynchronous(sig)) {
    int saved = errno;
    pendingSignal = sig;
    if (signalPipe[1] >= 0) {
      char byte = 's';
      ssize_t n = write(signalPipe[1], &byte, 1);
      (void)n;
    }
    errno = saved;
    return;
  }
  if (inFault) {
    signal(sig, SIG_DFL);
    raise(sig);
    _exit(255);
  }
  inFault = 1;
  endBySignal(sig);
}

void ehInstallSignalHandlers() {
  openSignalPipe();
  for (int sig : CAUGHT_SIGNALS) {
    if (sig == SIGPIPE) {
      signal(SIGPIPE, SIG_IGN);
      continue;
    }
    // dumpCore leaves the signals that write a core image to their default action; the others
    // (hang-up, interrupt, alarm, terminate) still end through the shutdown step, so the
    // .newsrc, the lock file and the temporary files are looked after.
    if (app_resources.dumpCore && leavesCoreImage(sig)) continue;
    struct sigaction action {};
    struct sigaction previous {};
    action.sa_handler = sig_catcher;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (sigaction(sig, &action, &previous) == 0 && previous.sa_handler == SIG_IGN)
      sigaction(sig, &previous, nullptr);
  }
}

int ehSignalPipeFd() { return signalPipe[0]; }

void ehHandlePendingSignal() {
  if (signalPipe[0] >= 0) {
    char bytes[64];
    while (read(signalPipe[0], bytes, sizeof bytes) > 0) {
    }
  }
  int sig = pendingSignal;
  pendingSignal = 0;
  if (sig == 0) return;
  if (sig == SIGHUP || sig == SIGINT) ehCleanExitZAF();
  endBySignal(sig);
}

bool ehSaveNewsrc() { return writeNewsrc(); }

void ehDie(bool saveFailed) {
  if (saveFailed && !writeNewsrc()) ehErrorExitZAF(nullptr);
  ehNoUpdateExitZAF();
}
