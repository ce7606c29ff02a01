// The lock file, the private directory, the cache file and the loading of the news data; main
// (app/zaf.cpp) calls these in its start-up order.
#include "app/startup.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "compose/save.h"
#include "core/error_hnds.h"
#include "core/files.h"
#include "core/mesg.h"
#include "core/mesg_strings.h"
#include "core/resources.h"
#include "core/screen.h"
#include "core/tempnam.h"
#include "core/utils.h"
#include "core/zaf.h"
#include "model/artstruct.h"
#include "model/varfile.h"
#include "newsrc/newsrcfile.h"
#include "nntp/activecache.h"
#include "nntp/server.h"
#include "reading/internals.h"
#include "reading/killfile.h"
#include "reading/mime.h"
#include "reading/prefetch.h"
#include "reading/sort.h"

namespace {

using File = UniqueFile;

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
void startBackgroundRescan() { rescanBackground(); }

struct FreeDeleter {
  void operator()(char* p) const { free(p); }
};
using OwnedName = std::unique_ptr<char, FreeDeleter>;

// A lock this process may not take: the message and the end, without any exit handling (the
// file belongs to the other instance).  The host word comes from the file: shown visibly.
[[noreturn]] void lockHeld(const std::string& host, int pid, const char* name) {
  fprintf(stderr,
          "A ZAF of yours is running on %s as process %d.\nIf it is no longer running, remove "
          "the file \"%s\".\n",
          utVisible(host).c_str(), pid, name);
  exit(255);
}

// Most of a lock file that is looked at: a host word, a number and a newline fit many times.
constexpr size_t LOCK_TEXT_MAX = 256;

// Who a lock file names: a host word of at most 63 characters, blanks, a process number above 0
// and the newline that ends every complete lock.  False for anything else (empty, cut short by a
// full disk or a kill, garbage): such a lock names nobody.
bool lockParse(std::string_view text, std::string* host, int* pid) {
  size_t word = text.find_first_of(" \t\n");
  if (word == 0 || word == std::string_view::npos || word > 63) return false;
  size_t digits = text.find_first_not_of(" \t", word);
  if (digits == word || digits == std::string_view::npos) return false;
  int number = 0;
  auto [end, ec] = std::from_chars(text.data() + digits, text.data() + text.size(), number);
  if (ec != std::errc() || number <= 0 || end == text.data() + text.size() || *end != '\n')
    return false;
  if (text[digits] < '0' || text[digits] > '9') return false;  // from_chars takes a minus sign
  host->assign(text.substr(0, word));
  *pid = number;
  return true;
}

bool lockWriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t n = write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

enum class LockResult { Proceed, Stale, Raced };

// Creates the lock naming this host and process.  The lock is there whole or not at all: a write
// or close that fails (a full disk) removes it again, and the start goes on without one.
LockResult lockCreate(const char* name) {
  // Exclusive creation: a file that appeared meanwhile (or a planted link) is never written.
  int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return errno == EEXIST ? LockResult::Raced : LockResult::Proceed;
  std::string line = std::string(lockHostName()) + " " + std::to_string(getpid()) + "\n";
  bool written = lockWriteAll(fd, line);
  int err = written ? 0 : errno ? errno : EIO;
  if (close(fd) != 0 && written) {
    written = false;
    err = errno;
  }
  if (!written) {
    unlink(name);
    mesgPane(MESG_ERROR, 0,
             "Cannot write the lock file `%s':\n\t%s.\n\tIt was removed; starting without a lock.",
             name, mesgErrorText(err));
  }
  return LockResult::Proceed;
}

LockResult tryLock(const char* name) {
  File in(fopen(name, "re"));
  if (!in) return lockCreate(name);
  char buffer[LOCK_TEXT_MAX];
  size_t n = fread(buffer, 1, sizeof buffer, in.get());
  if (ferror(in.get())) {
    // What it says is unknown: it is neither honoured nor removed.
    mesgPane(MESG_ERROR, 0, "Cannot read the lock file `%s':\n\t%s.\n\tStarting without a lock.",
             name, mesgErrorText(errno));
    return LockResult::Proceed;
  }
  in.reset();
  std::string host;
  int pid = 0;
  if (!lockParse(std::string_view(buffer, n), &host, &pid)) {
    mesgPane(MESG_ERROR, 0,
             "The lock file `%s' names no host and process:\n\tit is stale and is replaced.",
             name);
    return LockResult::Stale;
  }
  // A lock naming this very process was left by an earlier one that had the same number.
  if (host == lockHostName() && (pid == getpid() || (kill(pid, 0) < 0 && errno == ESRCH)))
    return LockResult::Stale;
  lockHeld(host, pid, name);
}

}  // namespace

namespace {

bool decodeForDisplay(const char* value, std::string* decoded) {
  if (mimePlainHeader(value)) return false;
  *decoded = mimeHeaderForDisplay(value);
  return true;
}

bool syncWithNewsrcRanges(Newsgroup* group) { return updateArticleArray(group, false); }

bool saveForKillEntry(Newsgroup* group, long article) {
  return saveArticle(nullptr, group, article, false) != SAVE_FAILED;
}

}  // namespace

void connectLayers() {
  ActiveHooks.sortNeedsDates = art_sort_need_dates;
  ActiveHooks.sortNeedsThreads = art_sort_need_threads;
  ActiveHooks.stopPrefetching = cancelPrefetch;
  ActiveHooks.resyncArticles = articleArrayResync;
  ServerWriteNewsrc = updatenewsrc;
  DecodeHeaderText = decodeForDisplay;
  NewsrcAlsoWrite = writeAllKillFiles;
  NewsrcRangesRead = syncWithNewsrcRanges;
  KillSaveArticle = saveForKillEntry;
}

void settleResources(AppResources* r) {
  resourcesPostProcess(r);
  mimeSetFallbackCharset(r->fallbackCharset);
  art_sort_parse_sortlist(r->sortedSubjects);
}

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
  // The user's files are found from the home directory; without one they would be looked for
  // (and made) in the root directory.
  if (!utHomeDirectory()) {
    ehErrorExitZAF(errorBufferFormat("Cannot find your home directory:\n\tHOME is not set and "
                                     "the password database has no entry for user %ld.",
                                     static_cast<long>(getuid())));
  }
  // A stale lock is removed and the check starts again; a bounded number of rounds keeps two
  // starting instances from chasing each other for ever.
  for (int round = 0; round < 8; ++round) {
    // The lock carries the per-server suffix exactly when the .newsrc in use does.
    OwnedName name(lockFileName(newsrcUsesServerName()));
    if (!name) return;
    switch (tryLock(name.get())) {
      case LockResult::Proceed:
        return;
      case LockResult::Stale:
        // The stale lock is this name's; a lock that cannot be removed is left and the start
        // goes on without one.
        if (unlink(name.get()) != 0 && errno != ENOENT) {
          mesgPane(MESG_ERROR, 0,
                   "Cannot remove the stale lock file `%s':\n\t%s.\n\tStarting without a lock.",
                   name.get(), mesgErrorText(errno));
          return;
        }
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

const char* makePrivateTmpDir(const char* tmpDir) {
  // What killed runs left (articles half fetched, editor files) goes first.
  std::vector<std::string> removed;
  (void)utPrivateTmpDirRemoveStale(tmpDir, &removed);
  for (const std::string& name : removed)
    mesgPane(MESG_INFO, 0, "Removed `%s', left by a run that was killed.", name.c_str());
  if (const char* made = utPrivateTmpDirCreate(tmpDir)) return made;
  const char* wanted = tmpDir && *tmpDir ? tmpDir : "/tmp";
  std::string trimmed = wanted;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  if (trimmed != "/tmp") {
    mesgPane(MESG_ERROR, 0,
             "Cannot make a private directory in the temporary directory `%s':\n\t%s.\n\t"
             "Using /tmp instead.",
             wanted, mesgErrorText(errno));
    if (const char* made = utPrivateTmpDirCreate("/tmp")) return made;
  }
  mesgPane(MESG_ERROR, 0, "Cannot make a private directory in `/tmp':\n\t%s.",
           mesgErrorText(errno));
  return "/tmp";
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

void readCacheFile() {
  OwnedName cacheName(findServerFile(app_resources.cacheFile, true, nullptr));
  if (!cacheName) {
    errorBufferFormat(MSG_CANT_EXPAND,
                      app_resources.cacheFile ? app_resources.cacheFile : "");
    ehErrorExitZAF(error_buffer);
  }
  cache_file = cacheName.get();
  // A run killed while it rewrote the file left its copy beside it, which no later run replaces.
  utRemoveStaleCopies(cache_file);
  cache_variables = var_read_file(cache_file.c_str());
}

void initializeNews() {
  zafBusyCursor();
  readCacheFile();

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
