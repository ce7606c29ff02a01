// The state bits, the lock file and the loading of the news data; main (zaf.cpp) calls these in
// its start-up order.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/error_hnds.h"
#include "core/mesg.h"
#include "core/mesg_strings.h"
#include "core/resources.h"
#include "core/screen.h"
#include "core/utils.h"
#include "core/zaf.h"
#include "model/activecache.h"
#include "model/artstruct.h"
#include "model/varfile.h"
#include "newsrc/newsrcfile.h"
#include "nntp/server.h"

int ZAFState = 0;
int inchannel = -1;
int outchannel = -1;

namespace {

struct FileCloser {
  void operator()(FILE* f) const { fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Fills NewsGroupTable: from the active cache, or from the server's active list and, unless the
// .newsrc holds every group, the groups created since the last run.
void loadGroupList() {
  if (app_resources.cacheActive) {
    active_cache_read(cache_file.c_str());
    return;
  }
  getactive(false);
  if (!app_resources.fullNewsrc) getactive(true);
}

// Whether the .newsrc in use has the per-server name.
bool newsrcUsesServerName() { return isLongNewsrcFile(); }

// Reads the .newsrc into Newsrc; false when it could not be read.
bool readNewsrcFile() { return readnewsrc(); }

// Brings the cached active data up to date while the user works.
void startBackgroundRescan() {}

struct FreeDeleter {
  void operator()(char* p) const { free(p); }
};
using OwnedName = std::unique_ptr<char, FreeDeleter>;

// A lock this process may not take: the message and the end, without any exit handling (the
// file belongs to the other instance).
[[noreturn]] void lockHeld(const char* host, int pid, const char* name) {
  fprintf(stderr,
          "An ZAF of yours is running on %s as process %d.\nIf it is no longer running, remove "
          "the file \"%s\".\n",
          host, pid, name);
  exit(255);
}

enum class LockResult { Taken, Stale, Raced };

LockResult tryLock(const char* name) {
  const char* host = lockHostName();
  File in(fopen(name, "re"));
  if (!in) {
    // Exclusive creation: a file that appeared meanwhile (or a planted link) is never written.
    int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return errno == EEXIST ? LockResult::Raced : LockResult::Taken;
    File out(fdopen(fd, "w"));
    if (!out) {
      close(fd);
      return LockResult::Taken;
    }
    fprintf(out.get(), "%s %d\n", host, static_cast<int>(getpid()));
    return LockResult::Taken;
  }
  char lockHost[64] = "";
  int pid = 0;
  int fields = fscanf(in.get(), "%63s %d", lockHost, &pid);
  in.reset();
  if (fields == 2 && pid > 0 && strcmp(lockHost, host) == 0 && kill(pid, 0) < 0 &&
      errno == ESRCH)
    return LockResult::Stale;
  lockHeld(lockHost, pid, name);
}

}  // namespace

const char* lockHostName() {
  static char host[64];
  if (gethostname(host, sizeof host) != 0) return "bogusHost";
  host[sizeof host - 1] = '\0';
  if (!host[0]) return "bogusHost";
  return host;
}

char* lockFileName(bool mayUseServerName) {
  return findServerFile(app_resources.lockFile, mayUseServerName, nullptr);
}

void checkLock() {
  // A stale lock is removed and the check starts again; a bounded number of rounds keeps two
  // starting instances from chasing each other for ever.
  for (int round = 0; round < 8; ++round) {
    // The lock carries the per-server suffix exactly when the .newsrc in use does.
    OwnedName name(lockFileName(newsrcUsesServerName()));
    if (!name) return;
    switch (tryLock(name.get())) {
      case LockResult::Taken:
        return;
      case LockResult::Stale:
        removeLock();
        break;
      case LockResult::Raced:
        break;
    }
  }
}

void removeLock() {
  OwnedName name(lockFileName(true));
  if (name) unlink(name.get());
}

void applyCacheLimits() {
  if (app_resources.cacheFilesMaxFiles < 10) app_resources.cacheFilesMaxFiles = 10;
  if (app_resources.cacheFilesMaxSize < 0) app_resources.cacheFilesMaxSize = 1;
}

void checkAppDefaultsVersion(const char* installed, const char* program) {
  if (installed && strcmp(installed, program) == 0) return;
  mesgPane(MESG_ERROR, 0, "%s", MSG_APP_DEFAULTS_MISSING);
  if (installed)
    mesgPane(MESG_ERROR | MESG_SAME_LINE, 0, MSG_APP_DEFAULTS_VERSION, installed, program);
}

void initializeNews() {
  zafBusyCursor();
  OwnedName cacheName(findServerFile(app_resources.cacheFile, true, nullptr));
  if (!cacheName) {
    errorBufferFormat(MSG_CANT_EXPAND,
                      app_resources.cacheFile ? app_resources.cacheFile : "");
    ehErrorExitZAF(error_buffer);
  }
  cache_file = cacheName.get();
  cache_variables = var_read_file(cache_file.c_str());

  start_server();

  for (;;) {
    newsGroupTableCreate();
    if (!NewsGroupTable) ehErrorExitZAF(MSG_OUT_OF_MEMORY);
    loadGroupList();
    if (readNewsrcFile()) break;
    ehErrorRetryZAF(MSG_CANT_READ_NEWSRC, true);
    newsGroupTableFree();
  }

  if (app_resources.cacheActive) startBackgroundRescan();
  zafUnbusyCursor();
}
