#include "newsrc/newsrcfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "core/error_hnds.h"
#include "core/files.h"
#include "core/mesg.h"
#include "core/mesg_strings.h"
#include "core/resources.h"
#include "core/screen.h"
#include "core/utils.h"
#include "core/zaf.h"
#include "model/artstruct.h"
#include "model/varfile.h"
#include "newsrc/rcparse.h"
#include "nntp/activecache.h"
#include "nntp/server.h"

std::optional<std::string> NewsrcFile;
bool (*NewsrcAlsoWrite)() = nullptr;
bool (*NewsrcRangesRead)(Newsgroup* group) = nullptr;
std::optional<std::string> optionsLine;
int newsrc_mesg_name = 0;
bool is_long = false;
FILE* Newsrcfp = nullptr;
struct stat fbuf;
struct stat lastStat;

namespace {

constexpr const char NEW_NEWSRC_TEXT[] = "news.announce.newusers:\n";
constexpr size_t COPY_BLOCK = 5120;

// A string from the utilities that the caller frees.
std::optional<std::string> nfOwned(char* text) {
  if (!text) return std::nullopt;
  std::string s(text);
  free(text);
  return s;
}

// Where a write lands: the file itself, or the file a symbolic link points to (so that a linked
// .newsrc stays linked).
std::string nfWriteTarget(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    std::unique_ptr<char, decltype(&free)> real(realpath(path.c_str(), nullptr), &free);
    if (real) return real.get();
  }
  return path;
}

// Writes `text` over `target` through a temporary file beside it (utReplaceFile).
ReplaceResult nfReplaceFile(const std::string& target, std::string_view text, mode_t mode) {
  return utReplaceFile(target, mode, [text](int fd) { return utWriteAll(fd, text); });
}

bool nfSameStatus(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

bool nfStatRecorded(const struct stat& st) { return st.st_ino != 0 || st.st_mtime != 0; }

void nfForgetFile() {
  NewsrcFile.reset();
  is_long = false;
}

void nfCloseStream() {
  if (Newsrcfp) fclose(Newsrcfp);
  Newsrcfp = nullptr;
}

bool nfResolveNewsrcFile() {
  if (NewsrcFile) return true;
  bool chosen = false;
  NewsrcFile = nfOwned(findServerFile(app_resources.newsrcFile, false, &chosen));
  is_long = NewsrcFile && chosen;
  if (!NewsrcFile) {
    mesgPane(MESG_ERROR, 0, "Cannot expand file name `%s'.",
             app_resources.newsrcFile ? app_resources.newsrcFile : "");
    return false;
  }
  return true;
}

// Creates a missing .newsrc with one group.
bool nfCreateNewsrc(const std::string& path) {
  mesgPane(MESG_INFO, 0, "Creating .newsrc file `%s' for you.", path.c_str());
  UniqueFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  bool created = fd.fd >= 0;
  if (!created || !utWriteAll(fd.fd, NEW_NEWSRC_TEXT) || fstat(fd.fd, &fbuf) < 0 ||
      fd.closeNow() < 0) {
    int err = errno;
    // A half-written new file would read as a broken .newsrc next time.
    if (created) unlink(path.c_str());
    mesgPane(MESG_ERROR, 0, "Cannot create .newsrc file `%s':\n\t%s.", path.c_str(),
             mesgErrorText(err));
    return false;
  }
  return true;
}

// Steps 3 to 5 of reading: the file exists (or was created), is not empty, and is open.
bool nfOpenNewsrc(const std::string& path) {
  if (access(path.c_str(), R_OK) < 0) {
    if (errno != ENOENT) {
      mesgPane(MESG_ERROR, 0, "Cannot read .newsrc file `%s':\n\t%s.", path.c_str(),
               mesgErrorText(errno));
      return false;
    }
    if (!nfCreateNewsrc(path)) return false;
  }
  struct stat st;
  if (stat(path.c_str(), &st) < 0) {
    mesgPane(MESG_ERROR, 0, "Cannot stat .newsrc file `%s':\n\t%s.", path.c_str(),
             mesgErrorText(errno));
    return false;
  }
  if (st.st_size == 0) {
    mesgPane(MESG_ERROR, 0, ".newsrc file `%s' is empty.\n\tAborting.", path.c_str());
    return false;
  }
  Newsrcfp = fopen(path.c_str(), "r");
  if (!Newsrcfp) {
    mesgPane(MESG_ERROR, 0, "Cannot open .newsrc file `%s'\n\tfor reading: %s.", path.c_str(),
             mesgErrorText(errno));
    return false;
  }
  return true;
}

// Removes the temporary copies of `path` that a writer killed before its rename left beside
// the file it writes.
void nfRemoveStaleCopies(const std::string& path) { utRemoveStaleCopies(nfWriteTarget(path)); }

bool nfMakeBackup(const std::string& path) {
  std::string saveName = backupNewsrcName(app_resources.newsrcFile, app_resources.saveNewsrcFile);
  std::optional<std::string> backup = nfOwned(findServerFile(
      app_resources.saveNewsrcFile ? saveName.c_str() : nullptr, is_long, nullptr));
  if (!backup) {
    mesgPane(MESG_ERROR, 0, "Cannot expand file name `%s'.",
             app_resources.saveNewsrcFile ? app_resources.saveNewsrcFile : "");
    return false;
  }
  if (!backup->empty()) nfRemoveStaleCopies(*backup);
  return copyNewsrcFile(path.c_str(), backup->c_str());
}

}  // namespace

std::string backupNewsrcName(const char* newsrcName, const char* saveName) {
  if (saveName == nullptr) return std::string();
  if (newsrcName == nullptr || std::strcmp(newsrcName, DEFAULT_NEWSRC_NAME) == 0 ||
      std::strcmp(saveName, DEFAULT_BACKUP_NAME) != 0)
    return saveName;
  std::string name = newsrcName;
  size_t slash = name.rfind('/');
  size_t base = slash == std::string::npos ? 0 : slash + 1;
  if (base >= name.size()) return saveName;
  // ".newsrc" -> ".oldnewsrc", as the default pair; other names get ".old" appended.
  if (name[base] == '.') return name.substr(0, base) + ".old" + name.substr(base + 1);
  return name + ".old";
}

namespace {

// Saves the cache file: the variables, then the active lines of the Newsrc groups.  Both
// writers report their own failures; the .newsrc is written whatever happens here.
void nfSaveCacheFile() {
  if (cache_file.empty()) return;
  (void)var_write_file(cache_variables, cache_file.c_str());
  (void)active_cache_write(cache_file.c_str(), Newsrc, MaxGroupNumber, app_resources.cacheActive);
}

// Appends to a string through a cursor, growing it in large steps: the formatter writes some
// 300,000 numbers for a large .newsrc, and appending each piece to the string on its own costs
// more than the writing.  The string's size is the room; finish() trims it to what was written.
struct NfWriter {
  std::string* out;
  size_t used;

  explicit NfWriter(std::string* s) : out(s), used(s->size()) {}
  // Makes room for `n` more characters and returns where they go.
  char* room(size_t n) {
    if (used + n > out->size()) out->resize(std::max(out->size() * 2, used + n + 4096));
    return out->data() + used;
  }
  void put(char c) { *room(1) = c, ++used; }
  void put(const char* text, size_t n) { memcpy(room(n), text, n), used += n; }
  void number(long n) {
    char* at = room(24);
    used += static_cast<size_t>(std::to_chars(at, at + 24, n).ptr - at);
  }
  void finish() { out->resize(used); }
};

void nfAppendRun(NfWriter* out, long low, long high, bool* first) {
  out->put(*first ? ' ' : ',');
  *first = false;
  out->number(low);
  if (high != low) {
    out->put('-');
    out->number(high);
  }
}

// The runs of read or missing articles of a group with an article list; false when there are
// none.
bool nfFormatArticleList(const Newsgroup* g, NfWriter* out) {
  bool first = true;
  bool inRun = false;
  long runLow = 0;
  long runHigh = 0;
  for (const ArtStruct* node = g->articles; node; node = node->next) {
    if (node->start > g->last) break;
    long end = node->next ? node->next->start - 1 : g->last;
    if (end > g->last) end = g->last;
    if (node->status & (ART_READ | ART_MISSING)) {
      if (!inRun) runLow = node->start;
      inRun = true;
      runHigh = end;
    } else if (inRun) {
      nfAppendRun(out, runLow, runHigh, &first);
      inRun = false;
    }
  }
  if (inRun) nfAppendRun(out, runLow, runHigh, &first);
  return !first;
}

// The records of the .newsrc order lie all over the heap, and a line needs the record, its name
// and its read list: fetch the records some lines ahead, and what they point to a little less
// far ahead (the record has arrived by then), so that formatting rarely waits for memory.
// Inlined by force: GCC takes a function made only of prefetches for one without effect and
// drops its calls.
[[gnu::always_inline]] inline void nfPrefetchAhead(uint32_t i) {
  constexpr uint32_t RECORDS_AHEAD = 16;
  constexpr uint32_t CONTENTS_AHEAD = 8;
  if (i + RECORDS_AHEAD < MaxGroupNumber) __builtin_prefetch(Newsrc[i + RECORDS_AHEAD]);
  if (i + CONTENTS_AHEAD < MaxGroupNumber) {
    const Newsgroup* g = Newsrc[i + CONTENTS_AHEAD];
    __builtin_prefetch(g->name);
    __builtin_prefetch(g->articles ? static_cast<const void*>(g->articles)
                                   : static_cast<const void*>(g->newsrcRanges));
  }
}

}  // namespace

namespace {

void nfFormatGroup(const Newsgroup* g, NfWriter* out) {
  bool first = true;
  if (g->last == 0) {
    // With numbers the server has not confirmed (as for a group whose active line was refused)
    // nothing is known of its articles: the read list stays as it was read.
    if (g->fromCache && !g->articles)
      for (const NewsrcRange* r = g->newsrcRanges; r; r = r->next)
        nfAppendRun(out, r->low, r->kind == NEWSRC_RANGE ? r->high : r->low, &first);
    return;
  }
  if (g->articles) {
    if (g->first <= g->last) {
      // An unsubscribed line without a read list reads back as every article read: nothing
      // read is written as the article 0, which no group has.
      if (!nfFormatArticleList(g, out) && !(g->status & GROUP_SUBSCRIBED)) nfAppendRun(out, 0, 0, &first);
    } else if (g->last > 1)
      nfAppendRun(out, 1, g->last, &first);
    return;
  }
  if (!g->newsrcRanges) {
    // Without a list or ranges every existing article counts as read.
    nfAppendRun(out, 1, g->last, &first);
    return;
  }
  for (const NewsrcRange* r = g->newsrcRanges; r; r = r->next)
    nfAppendRun(out, r->low, r->kind == NEWSRC_RANGE ? r->high : r->low, &first);
}

}  // namespace

void newsrcFormatGroup(const Newsgroup* g, std::string* out) {
  NfWriter writer(out);
  nfFormatGroup(g, &writer);
  writer.finish();
}

void newsrcFormat(std::string* out) {
  out->clear();
  out->resize(static_cast<size_t>(MaxGroupNumber) * 64 + (optionsLine ? optionsLine->size() : 0));
  NfWriter writer(out);
  writer.used = 0;
  if (optionsLine) {
    writer.put(optionsLine->data(), optionsLine->size());
    writer.put('\n');
  }
  for (uint32_t i = 0; i < MaxGroupNumber; ++i) {
    nfPrefetchAhead(i);
    const Newsgroup* g = Newsrc[i];
    writer.put(g->name, strlen(g->name));
    writer.put(g->status & GROUP_SUBSCRIBED ? ':' : '!');
    nfFormatGroup(g, &writer);
    writer.put('\n');
  }
  writer.finish();
}

bool readnewsrc() {
  checkNewsrcSize(static_cast<uint32_t>(ActiveGroupsCount));
  optionsLine.reset();
  if (!nfResolveNewsrcFile()) return false;
  std::string path = *NewsrcFile;
  nfRemoveStaleCopies(path);
  if (!nfOpenNewsrc(path)) {
    nfCloseStream();
    nfForgetFile();
    return false;
  }
  newsrc_mesg_name = newMesgPaneName();
  if (yyparse() != 0) {
    mesgPane(MESG_ERROR, 0, "Cannot parse .newsrc file `%s' --\n\terror on line %u.",
             path.c_str(), MaxGroupNumber + 1);
    nfCloseStream();
    freeNewsrc();
    nfForgetFile();
    return false;
  }
  if (!nfMakeBackup(path)) {
    nfCloseStream();
    freeNewsrc();
    nfForgetFile();
    return false;
  }
  fstat(fileno(Newsrcfp), &fbuf);
  nfCloseStream();
  // The first write already checks for changes made by others since this read.
  lastStat = fbuf;
  return true;
}

bool copyNewsrcFile(const char* from, const char* to) {
  UniqueFd in(open(from, O_RDONLY | O_CLOEXEC));
  if (in.fd < 0) {
    mesgPane(MESG_ERROR, 0, "Cannot open .newsrc file `%s'\n\tfor copying: %s.", from,
             mesgErrorText(errno));
    return false;
  }
  const char* expanded = utNameExpand(to);
  if (!expanded) {
    mesgPane(MESG_ERROR, 0, "Cannot expand file name `%s'.", to ? to : "");
    return false;
  }
  std::string target = expanded;
  if (target.empty()) {
    mesgPane(MESG_ERROR, 0, ".newsrc save file name is the empty string.");
    return false;
  }
  std::string text;
  char block[COPY_BLOCK];
  for (;;) {
    ssize_t n = read(in.fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      mesgPane(MESG_ERROR, 0, "Cannot open .newsrc file `%s'\n\tfor copying: %s.", from,
               mesgErrorText(errno));
      return false;
    }
    if (n == 0) break;
    text.append(block, static_cast<size_t>(n));
  }
  struct stat st;
  mode_t mode = fstat(in.fd, &st) == 0 ? (st.st_mode & 07777) : 0600;
  ReplaceResult r = nfReplaceFile(nfWriteTarget(target), text, mode);
  if (r.stage == REPLACE_CREATE) {
    mesgPane(MESG_ERROR, 0, "Cannot open .newsrc save file `%s'\n\tfor writing: %s.", to,
             mesgErrorText(r.error));
    return false;
  }
  if (r.stage != REPLACE_DONE) {
    mesgPane(MESG_ERROR, 0, "Error writing to .newsrc save file `%s':\n\t%s.", to,
             mesgErrorText(r.error));
    return false;
  }
  return true;
}

bool updatenewsrc() {
  if (MaxGroupNumber == 0) return true;
  // An unwritable cache file must not block the .newsrc: report it and go on.
  nfSaveCacheFile();
  if (!nfResolveNewsrcFile()) return false;
  std::string target = nfWriteTarget(*NewsrcFile);
  struct stat now;
  if (nfStatRecorded(lastStat) && stat(target.c_str(), &now) == 0 &&
      !nfSameStatus(now, lastStat)) {
    errorBufferFormat("%s file %s\nhas been modified; overwrite it?", "Newsrc", target.c_str());
    // "no" leaves the program at once: not for a stray Escape.
    if (!screenConfirmationBox(error_buffer, "yes", "no", true, ConfirmEscape::Ignored))
      ehNoUpdateExitZAF();
  }
  // Kill files go back with the .newsrc (their failures are reported and stop nothing here).
  if (NewsrcAlsoWrite) NewsrcAlsoWrite();
  std::string text;
  newsrcFormat(&text);
  mode_t mode = nfStatRecorded(fbuf) ? (fbuf.st_mode & 07777) : 0644;
  ReplaceResult r = nfReplaceFile(target, text, mode);
  if (r.stage == REPLACE_CREATE) {
    mesgPane(MESG_ERROR, 0, "Cannot open .newsrc temporary file `%s'\n\tfor writing: %s.",
             r.tempPath.c_str(), mesgErrorText(r.error));
    return false;
  }
  if (!utReplaceReported(r, target.c_str())) return false;
  if (stat(target.c_str(), &lastStat) < 0) memset(&lastStat, 0, sizeof lastStat);
  return true;
}

bool isLongNewsrcFile() {
  if (!NewsrcFile) {
    bool chosen = false;
    NewsrcFile = nfOwned(findServerFile(app_resources.newsrcFile, false, &chosen));
    is_long = NewsrcFile && chosen;
  }
  return is_long;
}

void freeNewsrc() {
  for (uint32_t i = 0; i < MaxGroupNumber; ++i) {
    Newsgroup* g = Newsrc[i];
    newsrcRangesFree(g->newsrcRanges);
    g->newsrcRanges = nullptr;
    artListFree(g);
    // Out of the order again, so that no index points into the freed array.
    g->newsrc = NOT_IN_NEWSRC;
    g->status = static_cast<uint8_t>((g->status | GROUP_IGNORED) & ~GROUP_SUBSCRIBED);
  }
  newsrcArrayFree();
}

void newsrcReset() {
  nfCloseStream();
  nfForgetFile();
  memset(&fbuf, 0, sizeof fbuf);
  memset(&lastStat, 0, sizeof lastStat);
  optionsLine.reset();
  newsrc_mesg_name = 0;
}

// ---- Entering the parsed .newsrc: the grammar's actions ----------------------------------

namespace {

// Most nodes one block holds (a block's first node counts them in 32 bits).
constexpr std::size_t RC_RANGE_BLOCK_MAX = std::size_t(1) << 20;

// The line's ranges as a list made of blocks (one allocation per line rather than per range).
NewsrcRange* rcRangeList(const RcRange* ranges, std::size_t count) {
  NewsrcRange* head = nullptr;
  NewsrcRange** tail = &head;
  for (std::size_t at = 0; at < count;) {
    std::size_t n = std::min(count - at, RC_RANGE_BLOCK_MAX);
    auto* block = static_cast<NewsrcRange*>(utMalloc(n * sizeof(NewsrcRange)));
    for (std::size_t i = 0; i < n; ++i, ++at) {
      NewsrcRange& r = block[i];
      r.kind = ranges[at].kind == 2 ? NEWSRC_RANGE : NEWSRC_SINGLE;
      r.blockNodes = 0;
      r.low = ranges[at].low;
      r.high = ranges[at].high;
      r.next = nullptr;
      *tail = &r;
      tail = &r.next;
    }
    block[0].blockNodes = static_cast<uint32_t>(n);
  }
  return head;
}

// The actions of the two group rules: place the group in Newsrc with its subscription and its
// read ranges, unless it is unknown or already placed.
void rcEnterGroup(void*, std::string_view nameView, char separator, const RcRange* ranges,
                  std::size_t count) {
  // One buffer for every line: the group table wants a terminated name.
  static std::string name;
  name.assign(nameView);
  Newsgroup* group = nullptr;
  if (!verifyGroup(name.c_str(), &group, false) || !group) {
    mesgPane(MESG_ERROR, newsrc_mesg_name,
             "Newsgroup `%s' does not exist.\n\tRemoving it from your .newsrc file.",
             name.c_str());
    return;
  }
  if (!(group->status & (GROUP_IGNORED | GROUP_NEW))) {
    mesgPane(MESG_ERROR, newsrc_mesg_name,
             "Duplicate .newsrc entry for newsgroup `%s'.\n\tUsing the first one.", name.c_str());
    return;
  }
  // The order's limit is checked (and a refusal reported) before the group changes.
  if (!newsrcAppend(group)) return;
  group->status = static_cast<uint8_t>(group->status & ~(GROUP_IGNORED | GROUP_NEW));
  if (separator == ':') group->status |= GROUP_SUBSCRIBED;
  newsrcRangesFree(group->newsrcRanges);
  group->newsrcRanges = rcRangeList(ranges, count);
  if (NewsrcRangesRead) (void)NewsrcRangesRead(group);
}

void rcBadLine(void*, int lineNumber) {
  mesgPane(MESG_ERROR, newsrc_mesg_name, "Unable to parse line %d in .newsrc file.\n\tIgnoring it.",
           lineNumber);
}

// A fatal input error ends the program as the scanner limits demand, through the exit path so
// that the lock file goes; the .newsrc is not written (it was not read completely).  The
// scanner's line goes to standard error; when the window exists, the exit dialog shows the
// reason there too (`detail`, when given, is the system's word on a read error).
[[noreturn]] void rcFatal(const std::string& message, const char* detail = nullptr) {
  fprintf(stderr, "%s\n", message.c_str());
  if (!(ZAFState & STATE_DISPLAY_UP)) ehErrorExitZAF(nullptr);
  std::string reason = detail ? message + ": " + detail : message;
  ehErrorExitZAF(errorBufferFormat("Cannot read .newsrc file `%s':\n\t%s.",
                                   NewsrcFile ? NewsrcFile->c_str() : "", reason.c_str()));
}

}  // namespace

int rcParseString(std::string_view text) {
  // Each group's place in the table is fetched while the lines before it are entered.
  RcParseActions actions{rcEnterGroup, rcBadLine, nullptr,
                         [](void*, std::string_view name) {
                           newsGroupTablePrefetch(name.data(), name.size());
                         }};
  std::string fatal;
  int result = rcParse(text, actions, &optionsLine, &fatal);
  if (result == RC_PARSE_FATAL) rcFatal(fatal);
  return result == RC_PARSE_OK ? 0 : 1;
}

int yyparse() {
  // The whole file is read first; the parse then runs over it in memory.
  std::string text;
  struct stat st;
  if (fstat(fileno(Newsrcfp), &st) == 0 && st.st_size > 0)
    text.reserve(static_cast<size_t>(st.st_size) + 1);
  char block[8192];
  size_t n;
  while ((n = fread(block, 1, sizeof block, Newsrcfp)) > 0) text.append(block, n);
  if (ferror(Newsrcfp)) rcFatal("input in flex scanner failed", mesgErrorText(errno));
  return rcParseString(text);
}
