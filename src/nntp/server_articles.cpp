// Reading news from the server: whole articles into the file cache exactly as received, and
// single header fields for ranges of articles.  Their display form is reading/artformat.
#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <climits>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "core/avl.h"
#include "core/error_hnds.h"
#include "core/mesg.h"
#include "core/mesg_strings.h"
#include "core/resources.h"
#include "core/utils.h"
#include "model/artstruct.h"
#include "model/file_cache.h"
#include "model/textstore.h"
#include "nntp/clientlib.h"
#include "nntp/server.h"

namespace {

// get_data_from_server without discarding hands a longer line out in pieces of this length.
constexpr size_t PIECE_CONTINUES = 8191;
// From texts are judged up to this many characters.
constexpr size_t FROM_MAX = 1023;

const char* const XHDR_FAILED =
    "XHDR command to the NNTP server failed.\n\tEither the NNTP server does not support XHDR\n\t(in "
    "which case ZAF will not work),\n\tor an internal ZAF error occurred.";
const char* const XHDR_MALFORMED =
    "NNTP server sent malformed XHDR response.\n\tXHDR command was `%s',\n\tresponse was `%s'.";
const char* const XHDR_TOO_LONG =
    "NNTP server sent an endless XHDR response.\n\tXHDR command was `%s':\n\tmore than %ld lines.";
// A single article's header comes in one line; a reply of more lines than this is absurd.
constexpr long SINGLE_XHDR_LINES = 16;

// The most lines a sane answer to "XHDR field low-high" has: one per article, with room for a
// fair share of malformed or stray lines, which are skipped.  A server repeating lines forever
// is stopped there.
long xhdrLinesMax(long low, long high) {
  long articles = high >= low ? high - low + 1 : 1;
  return articles > (LONG_MAX - 1000) / 2 ? LONG_MAX : 2 * articles + 1000;
}

// Sends a command with the common recovery and returns its first response line.
char* sendCommand(const std::string& command) {
  ServerWaitScope wait;
  put_server(command);
  char* response = get_data_from_server(true);
  check_server_response(command.c_str(), &response);
  return response;
}

enum class Copied { Done, Lost, WriteFailed, TooLarge, Cancelled };

// The most bytes an article may take, from the articleSizeLimit resource (megabytes; 0 or less:
// no limit).
long long articleSizeLimit() {
  long megabytes = app_resources.articleSizeLimit;
  return megabytes > 0 ? static_cast<long long>(megabytes) << 20 : -1;
}

// Copies the article text that follows a "220" line into `fp`: dot-unstuffed, LF line ends, long
// lines joined from their pieces, NUL bytes kept.  *characters counts the characters written,
// line ends excluded.  A write error, an article past the size limit and a cancelled wait leave
// the rest of the reply unread: the connection is dropped (the next command reconnects), since
// the rest may never end.
Copied copyArticleText(FILE* fp, long* characters, int* writeErrno) {
  bool lineStart = true, heldCR = false;
  long long limit = articleSizeLimit(), received = 0;
  *characters = 0;
  auto put = [&](const char* text, size_t length) {
    if (length && fwrite(text, 1, length, fp) != length) {
      *writeErrno = errno;
      return false;
    }
    return true;
  };
  for (;;) {
    char* piece = get_data_from_server(false);
    if (serverWaitCancelled()) return Copied::Cancelled;
    if (ServerDown) return Copied::Lost;
    size_t length = ServerLineLength;
    received += static_cast<long long>(length) + 1;
    if (limit >= 0 && received > limit) {
      clientlibDropConnection();
      return Copied::TooLarge;
    }
    bool continues = length == PIECE_CONTINUES;
    if (lineStart && !continues && length == 1 && piece[0] == '.') return Copied::Done;
    if (lineStart && length >= 2 && piece[0] == '.' && piece[1] == '.') {
      ++piece;
      --length;
    }
    bool ok = true;
    // A CR LF split between two pieces: the line then ends with an empty piece.
    if (heldCR && (continues || length > 0)) {
      ok = put("\r", 1);
      ++*characters;
    }
    heldCR = false;
    if (continues && piece[length - 1] == '\r') {
      heldCR = true;
      --length;
    }
    ok = ok && put(piece, length);
    *characters += static_cast<long>(length);
    if (ok && !continues) ok = put("\n", 1);
    if (!ok) {
      clientlibDropConnection();
      return Copied::WriteFailed;
    }
    lineStart = !continues;
  }
}

// Notes how fast the article came, for the prefetcher.
void noteSpeed(long characters, time_t started) {
  if (characters <= 0) return;
  long kilobytes = characters / 1024;
  long elapsed = static_cast<long>(time(nullptr) - started);
  if (elapsed < 1) elapsed = 1;
  if (kilobytes / elapsed >= app_resources.prefetchMinSpeed)
    FastServer = true;
  else if (kilobytes > app_resources.prefetchMinSpeed)
    FastServer = false;
}

// The record's raw article cell when its file is still cached (locked for the caller).  A cell
// the cache has cleared is freed.
FileCacheEntry** cachedBaseFile(Newsgroup* group, long number) {
  ArtStruct* node = artStructGet(group, number, true);
  FileCacheEntry** cell = node->baseFile;
  if (cell && *cell) {
    file_cache_file_lock(FileCache, *cell);
  } else if (cell) {
    free(cell);
    node->baseFile = cell = nullptr;
  }
  artStructSet(group, &node);
  return cell;
}

void storeBaseFile(Newsgroup* group, long number, FileCacheEntry** cell) {
  ArtStruct* node = artStructGet(group, number, true);
  if (node->baseFile && node->baseFile != cell) destroyCell(node->baseFile);
  node->baseFile = cell;
  artStructSet(group, &node);
}

// ---- Header lists ----

// Where one header's value goes in the article records: the header's name, the field that keeps
// the value and the field that keeps what `fix` makes of it (each none when the other serves).
struct FieldStore {
  const char* name;
  char* ArtStruct::*store;
  HeaderFixFunction fix;
  char* ArtStruct::*fixStore;
};

// The fixed arguments of one getlist call.
struct HeaderFetch {
  Newsgroup* group;
  bool unreadOnly;
  FieldStore field;
  bool essential;
  int mesgName;
};

bool needsField(const HeaderFetch& h, const ArtStruct* node) {
  if (node->status & ART_MISSING) return false;
  if (h.unreadOnly && (node->status & ART_READ)) return false;
  if (h.field.store && node->*h.field.store) return false;
  if (h.field.fixStore && node->*h.field.fixStore) return false;
  return true;
}

// The last number the node covers, at most `last`.
long nodeEnd(const ArtStruct* node, long last) {
  return node->next && node->next->start - 1 < last ? node->next->start - 1 : last;
}

// The next range from `pos` on: it starts at the first article that needs the field and runs
// over the following ones that need it too or are missing, ending at the last one that needs it
// (with a limit: at the limit-th).  False when nothing up to `last` needs the field.  The walk
// goes run by run, so long stretches cost one step.
bool nextRange(const HeaderFetch& h, long pos, long last, long limit, long* low, long* high) {
  ArtStruct* node = artStructGet(h.group, pos, false);
  while (node && !needsField(h, node)) {
    node = node->next;
    if (node && node->start > last) return false;
  }
  if (!node || nodeEnd(node, last) < pos) return false;
  *low = node->start > pos ? node->start : pos;
  long counted = 0;
  for (long from = *low; node; node = node->next) {
    if (node->start > from) from = node->start;
    if (from > last) break;
    long to = nodeEnd(node, last);
    if (needsField(h, node)) {
      long take = to - from + 1;
      if (limit > 0 && counted + take > limit) take = limit - counted;
      counted += take;
      *high = from + take - 1;
      if (limit > 0 && counted >= limit) break;
    } else if (!(node->status & ART_MISSING)) {
      break;
    }
  }
  return true;
}

void replaceText(char** field, char* text) {
  artTextFree(*field);
  *field = text;
}

// The record's copy of a header text: kept in the text store, once for all articles where
// such texts repeat (subjects, authors, line counts, and any empty value: the References of
// every thread's first article).  Subjects and authors are kept as the window shows them,
// encoded words decoded, so that threading, kill patterns and searches compare the text the
// user sees; most need no decoding, which one scan tells.
char* keptText(char* ArtStruct::*field, const char* value) {
  bool named = field == &ArtStruct::subject || field == &ArtStruct::from ||
               field == &ArtStruct::author;
  std::string decoded;
  if (named && value && DecodeHeaderText && DecodeHeaderText(value, &decoded))
    return artTextStore(decoded.c_str(), true);
  return artTextStore(value, named || field == &ArtStruct::lines || (value && !*value));
}

// The same for the result of a fix function (which is malloc'ed and freed here).
char* keptFixed(char* ArtStruct::*field, char* fixed) {
  char* kept = keptText(field, fixed);
  free(fixed);
  return kept;
}

// Stores the value of article `number` (whose record is `node`) over what the record had.
void fieldReplace(const FieldStore& f, Newsgroup* group, ArtStruct* node, long number,
                  const char* value) {
  if (f.store) replaceText(&(node->*f.store), keptText(f.store, value));
  if (f.fix) replaceText(&(node->*f.fixStore), keptFixed(f.fixStore, f.fix(group, number, value)));
}

void storeValue(const HeaderFetch& h, long number, const char* value) {
  ArtStruct* node = artStructGet(h.group, number, true);
  fieldReplace(h.field, h.group, node, number, value);
  artStructSet(h.group, &node);
}

// The article number that begins `line` and ends at the first `separator`, and where that
// separator stands; false when there is none, when the number is not all digits, or is 0.
// Numbers past 11 digits stop growing.
bool leadingArticleNumber(char* line, char separator, long* number, char** end) {
  char* stop = strchr(line, separator);
  if (!stop || stop == line) return false;
  long n = 0;
  for (char* p = line; p < stop; ++p) {
    if (*p < '0' || *p > '9') return false;
    if (n < 100000000000L) n = n * 10 + (*p - '0');
  }
  if (n == 0) return false;
  *number = n;
  *end = stop;
  return true;
}

// `text` without its leading and trailing blanks: ended in place, returned from its first
// non-blank.
char* trimmedInPlace(char* text) {
  while (utIsBlank(*text)) ++text;
  char* end = text + strlen(text);
  while (end > text && utIsBlank(end[-1])) --end;
  *end = '\0';
  return text;
}

// Parses "<number> <value>" into *number and the trimmed value; false for a malformed line
// (no blank, a number that is not all digits, or 0).
bool parseXhdrLine(char* line, long* number, char** value) {
  char* blank;
  if (!leadingArticleNumber(line, ' ', number, &blank)) return false;
  *value = trimmedInPlace(blank + 1);
  return true;
}

bool lacksField(const HeaderFetch& h, const ArtStruct* run) {
  if (run->status & ART_MISSING) return false;
  const FieldStore& f = h.field;
  return (f.store && !(run->*f.store)) || (f.fixStore && !(run->*f.fixStore));
}

// After a complete answer: what the server did not answer for.  Only the span from the first
// to the last run lacking the field is edited (usually none: every article was answered).
void markUnanswered(const HeaderFetch& h, long low, long high) {
  long from = 0, to = 0;
  for (ArtStruct* node = artStructGet(h.group, low, false); node && node->start <= high;
       node = node->next) {
    if (!lacksField(h, node)) continue;
    if (!from) from = std::max(node->start, low);
    to = std::min(nodeEnd(node, high), high);
  }
  if (!from) return;
  artListEditRange(h.group, from, to, [&h](ArtStruct* run) {
    if (!lacksField(h, run)) return;
    if (h.essential) {
      artStructClear(run, run->status);
      run->status |= ART_MISSING;
      return;
    }
    const FieldStore& f = h.field;
    if (f.store && !(run->*f.store)) run->*f.store = keptText(f.store, "");
    if (f.fixStore && !(run->*f.fixStore)) run->*f.fixStore = keptText(f.fixStore, "");
  });
}

// Fetches one range.  *lines counts the data lines received.  False when the command failed.
bool fetchRange(const HeaderFetch& h, long low, long high, long* lines) {
  std::string command = std::string("XHDR ") + h.field.name + " " + std::to_string(low) + "-" +
                        std::to_string(high);
  std::string response;
  bool reported = false;
  *lines = 0;
  int got = get_list_from_server(command, &response, [&](char* line) {
    if (!line) {  // the data come again from the start
      *lines = 0;
      return;
    }
    if (line[0] == ' ') return;
    ++*lines;
    long number = 0;
    char* value = nullptr;
    if (!parseXhdrLine(line, &number, &value)) {
      // The rest of the reply is still read: only this line is skipped.
      if (!reported)
        mesgPane(MESG_ERROR, h.mesgName, XHDR_MALFORMED, command.c_str(), line);
      reported = true;
      return;
    }
    if (number < low || number > high) return;
    if (!h.essential && strcmp(value, "(none)") == 0) return;
    storeValue(h, number, value);
  }, xhdrLinesMax(low, high));
  if (got == 0) {
    mesgPane(MESG_ERROR, h.mesgName, "%s", XHDR_FAILED);
    return false;
  }
  if (got == LIST_TOO_LONG)
    mesgPane(MESG_ERROR, h.mesgName, XHDR_TOO_LONG, command.c_str(), xhdrLinesMax(low, high));
  if (got < 0) return false;
  markUnanswered(h, low, high);
  return true;
}

// ---- Header lists from the overview ----

const char* const OVERVIEW_MALFORMED =
    "NNTP server sent malformed overview response.\n\tCommand was `%s',\n\tresponse was `%s'.";
// An overview line may carry a long field (a References list of thousands of ids); lines up
// to this length come whole, longer ones are cut.
constexpr size_t OVERVIEW_LINE_MAX = 256 * 1024;

// One field taken from the overview lines: where its value goes.  The field asked for replaces
// what the record had, as an XHDR answer would; the others only fill what is still none.
struct OverviewField {
  int column;
  bool full;
  FieldStore field;
  bool asked;
};

// The fields one overview request stores: the one asked for, and every other field the group's
// entering needs that the overview has (so that their own stages find nothing left to ask).
std::vector<OverviewField> overviewFields(const HeaderFetch& h) {
  struct Wanted {
    FieldStore field;
    bool wanted;
  };
  uint8_t fetch = h.group->fetch;
  const Wanted all[] = {
      {{"subject", &ArtStruct::subject, nullptr, nullptr}, true},
      {{"from", &ArtStruct::from, authorFixFunction, &ArtStruct::author}, true},
      {{"lines", nullptr, linesFixFunction, &ArtStruct::lines}, app_resources.displayLineCount},
      {{"date", &ArtStruct::date, nullptr, nullptr}, (fetch & FETCH_DATES) != 0},
      {{"message-id", &ArtStruct::id, nullptr, nullptr}, (fetch & FETCH_IDS) != 0},
      {{"references", &ArtStruct::references, nullptr, nullptr}, (fetch & FETCH_REFS) != 0},
      {{"xref", &ArtStruct::xref, nullptr, nullptr}, (fetch & FETCH_XREFS) != 0},
  };
  std::vector<OverviewField> fields;
  int asked = overviewColumn(h.field.name);
  fields.push_back({asked, overviewFullColumn(asked), h.field, true});
  for (const Wanted& w : all) {
    if (!w.wanted || strcasecmp(w.field.name, h.field.name) == 0) continue;
    int column = overviewColumn(w.field.name);
    if (column < 0) continue;
    fields.push_back({column, overviewFullColumn(column), w.field, false});
  }
  return fields;
}

// The value of a column, trimmed as an XHDR value is; a "full" value loses its header name.
char* overviewValue(char* text, const OverviewField& f) {
  if (f.full) {
    size_t length = strlen(f.field.name);
    if (strncasecmp(text, f.field.name, length) == 0 && text[length] == ':') text += length + 1;
  }
  return trimmedInPlace(text);
}

void storeOverviewField(Newsgroup* group, ArtStruct* node, long number, const OverviewField& f,
                        const char* value) {
  const FieldStore& s = f.field;
  if (f.asked) {
    fieldReplace(s, group, node, number, value);
    return;
  }
  if (s.store && !(node->*s.store)) node->*s.store = keptText(s.store, value);
  if (s.fix && !(node->*s.fixStore))
    node->*s.fixStore = keptFixed(s.fixStore, s.fix(group, number, value));
}

// Splits an overview line at its tabs into `columns` (pointers into the line, each ended);
// columns the line lacks are empty.  False when the line does not begin with an article number.
bool splitOverviewLine(char* line, long* number, std::vector<char*>* columns) {
  char* tab;
  if (!leadingArticleNumber(line, '\t', number, &tab)) return false;
  static char empty[1];
  char* at = tab + 1;
  for (char*& column : *columns) {
    empty[0] = '\0';
    if (!at) {
      column = empty;
      continue;
    }
    column = at;
    at = strchr(at, '\t');
    if (at) *at++ = '\0';
  }
  return true;
}

enum class OverviewOutcome { Done, Failed, NotOffered };

// Fetches one range through the overview.  *lines counts the data lines received.
OverviewOutcome fetchOverviewRange(const HeaderFetch& h, const std::vector<OverviewField>& fields,
                                   long low, long high, long* lines) {
  std::string command;
  std::string response;
  int got = 0;
  bool reported = false;
  std::vector<char*> columns(static_cast<size_t>(overviewColumns()));
  auto eachLine = [&](char* line) {
    if (!line) {  // the data come again from the start
      *lines = 0;
      return;
    }
    ++*lines;
    long number = 0;
    if (!splitOverviewLine(line, &number, &columns)) {
      // The rest of the reply is still read: only this line is skipped.
      if (!reported) mesgPane(MESG_ERROR, h.mesgName, OVERVIEW_MALFORMED, command.c_str(), line);
      reported = true;
      return;
    }
    if (number < low || number > high) return;
    ArtStruct* node = artStructGet(h.group, number, true);
    for (const OverviewField& f : fields)
      storeOverviewField(h.group, node, number, f, overviewValue(columns[f.column], f));
    artStructSet(h.group, &node);
  };
  for (;;) {
    *lines = 0;
    command = std::string(overviewCommand()) + " " + std::to_string(low) + "-" +
              std::to_string(high);
    got = get_list_from_server(command, &response, eachLine, xhdrLinesMax(low, high),
                               OVERVIEW_LINE_MAX);
    if (got != 0) break;
    // No article in the range is an answer: none of them is there.
    if (response.compare(0, 3, "423") == 0) break;
    if (response.compare(0, 3, "500") != 0 && response.compare(0, 3, "501") != 0)
      return OverviewOutcome::NotOffered;
    overviewRefused();
    if (overviewColumn(h.field.name) < 0) return OverviewOutcome::NotOffered;
  }
  if (got == LIST_TOO_LONG)
    mesgPane(MESG_ERROR, h.mesgName, XHDR_TOO_LONG, command.c_str(), xhdrLinesMax(low, high));
  if (got < 0) return OverviewOutcome::Failed;
  markUnanswered(h, low, high);
  return OverviewOutcome::Done;
}

std::string copyOfFrom(const char* from) {
  std::string text = from ? from : "";
  if (text.size() > FROM_MAX) text.resize(FROM_MAX);
  return text;
}

bool quoted(const std::string& text) {
  return text.size() >= 2 && text.front() == '"' && text.back() == '"';
}

std::string fullName(const std::string& text) {
  size_t open = text.find('(');
  if (open != std::string::npos && open + 1 < text.size() && text.back() == ')') {
    std::string name = text.substr(open + 1, text.size() - open - 2);
    return quoted(name) ? name.substr(1, name.size() - 2) : name;
  }
  size_t angle = text.size() > 1 ? text.find('<', 1) : std::string::npos;
  if (angle != std::string::npos && text.find('>', angle) != std::string::npos) {
    std::string name = text.substr(0, angle);
    while (!name.empty() && utIsBlank(name.back())) name.pop_back();
    if (!name.empty() && name.back() == '"' && text[0] == '"' && name.size() >= 2)
      name = name.substr(1, name.size() - 2);
    return name;
  }
  size_t close = text.find('>');
  if (!text.empty() && text[0] == '<' && close != std::string::npos)
    return text.substr(1, close - 1);
  return text.substr(0, text.find(' '));
}

std::string address(const std::string& text) {
  size_t angle = text.find('<');
  if (angle != std::string::npos) {
    size_t close = text.find('>', angle);
    return text.substr(angle + 1, close == std::string::npos ? std::string::npos : close - angle - 1);
  }
  return text.substr(0, text.find(' '));
}

// The result of a fetch that got no article: given up (the user cancelled, or background work
// had to stop) or simply not available.
int baseArticleFailed() {
  if (!serverGivenUp()) return 0;
  LastArticleFailure = ARTICLE_FAILURE_GIVEN_UP;
  return ARTICLE_GIVEN_UP;
}

}  // namespace

const char* cacheDirectory() {
  const char* dir = file_cache_dir_get(FileCache);
  return dir ? dir : "";
}

FileCacheEntry** newCell() {
  return static_cast<FileCacheEntry**>(utCalloc(1, sizeof(FileCacheEntry*)));
}

void destroyCell(FileCacheEntry** cell) {
  if (!cell) return;
  if (*cell) file_cache_file_destroy(FileCache, *cell);
  free(cell);
}

bool (*DecodeHeaderText)(const char* value, std::string* decoded) = nullptr;
ArticleFailure LastArticleFailure = ARTICLE_FAILURE_NONE;
int LastCacheErrno = 0;

// ---- Articles ----

int get_base_article(Newsgroup* group, long number, FileCacheEntry*** cellOut) {
  ServerWaitScope wait;
  bool recovered = false;
  LastArticleFailure = ARTICLE_FAILURE_NONE;
  for (;;) {
    if (FileCacheEntry** cached = cachedBaseFile(group, number)) {
      *cellOut = cached;
      return 1;
    }
    if (getgroup(group, nullptr, nullptr, nullptr, true) != 0) return baseArticleFailed();
    std::string command = "ARTICLE " + std::to_string(number);
    time_t started = time(nullptr);
    if (sendCommand(command)[0] != '2') return baseArticleFailed();
    bool restart = false;
    while (!restart) {
      FileCacheEntry** cell = newCell();
      FILE* fp = file_cache_file_open(FileCache, cell);
      if (!fp) {
        int err = errno;
        free(cell);
        // The rest of the reply may never end: the connection goes instead.
        clientlibDropConnection();
        LastArticleFailure = ARTICLE_FAILURE_CACHE;
        LastCacheErrno = err;
        return -1;
      }
      (void)do_chmod(fp, file_cache_file_name(FileCache, *cell), 0600);
      long characters = 0;
      int writeErrno = 0;
      Copied copied = copyArticleText(fp, &characters, &writeErrno);
      bool closed = fclose(fp) == 0;
      if (copied == Copied::Lost) {
        destroyCell(cell);
        // Reconnect and ask once more; a second cut gives up.
        if (recovered) return 0;
        recovered = true;
        char empty[] = "";
        char* response = empty;
        check_server_response(command.c_str(), &response);
        if (response[0] != '2') return baseArticleFailed();
        started = time(nullptr);
        continue;
      }
      if (copied == Copied::Cancelled) {
        destroyCell(cell);
        LastArticleFailure = ARTICLE_FAILURE_GIVEN_UP;
        return ARTICLE_GIVEN_UP;
      }
      if (copied == Copied::TooLarge) {
        destroyCell(cell);
        LastArticleFailure = ARTICLE_FAILURE_TOO_LARGE;
        mesgPane(MESG_ERROR, 0,
                 "Article %ld of `%s' is larger than %ld MB (the articleSizeLimit resource);\n\tit "
                 "was not fetched.",
                 number, group->name, static_cast<long>(app_resources.articleSizeLimit));
        return ARTICLE_GIVEN_UP;
      }
      noteSpeed(characters, started);
      if (copied == Copied::WriteFailed || !closed) {
        int err = writeErrno ? writeErrno : errno;
        destroyCell(cell);
        // A full cache directory: room is made by dropping older articles, and the article is
        // asked for again.
        if (file_cache_free_space(FileCache, 1)) {
          restart = true;
          continue;
        }
        LastArticleFailure = ARTICLE_FAILURE_CACHE;
        LastCacheErrno = err;
        return -1;
      }
      if (!file_cache_file_close(FileCache, *cell)) {
        LastArticleFailure = ARTICLE_FAILURE_CACHE;
        LastCacheErrno = errno;
        destroyCell(cell);
        return -1;
      }
      storeBaseFile(group, number, cell);
      *cellOut = cell;
      return 1;
    }
  }
}

// ---- Single headers ----

char* xhdr_single(Newsgroup* group, const std::string& command, int* code) {
  if (code) *code = 0;
  if (getgroup(group, nullptr, nullptr, nullptr, true) != 0) return nullptr;
  std::string response, first;
  bool haveFirst = false;
  int got = get_list_from_server(command, &response, [&](char* line) {
    if (!line)
      haveFirst = false;
    else if (!haveFirst) {
      first = line;
      haveFirst = true;
    }
  }, SINGLE_XHDR_LINES);
  if (got == 0) {
    int number = atoi(response.c_str());
    if (code) *code = number;
    // No such article (by message-id, or by number) is an answer, not a failure.
    if (number != 430 && number != 423) {
      fprintf(stderr, "NNTP error: %s\n", utVisible(response).c_str());
      mesgPane(MESG_ERROR, 0, "%s", XHDR_FAILED);
    }
    return nullptr;
  }
  if (got == LIST_TOO_LONG) mesgPane(MESG_ERROR, 0, XHDR_TOO_LONG, command.c_str(), 1L);
  if (got < 0 || !haveFirst) return nullptr;
  size_t blank = first.find(' ');
  if (blank == std::string::npos) {
    mesgPane(MESG_ERROR, 0, XHDR_MALFORMED, command.c_str(), first.c_str());
    return nullptr;
  }
  std::string value = first.substr(blank + 1);
  if (value == "(none)") return nullptr;
  return utStrdup(value.c_str());
}

void xhdr(Newsgroup* group, long number, const char* field, char** value) {
  *value = nullptr;
  if (!field || !serverSafeArgument(field)) return;
  int code = 0;
  *value = xhdr_single(group, std::string("XHDR ") + field + " " + std::to_string(number), &code);
}

char* xhdr_id(Newsgroup* group, const char* messageId, const char* field, int* code) {
  if (!messageId || !field || !serverSafeArgument(messageId) || !serverSafeArgument(field)) {
    // Such a message-id names no article the server could have.
    if (code) *code = 430;
    return nullptr;
  }
  return xhdr_single(group, std::string("XHDR ") + field + " " + messageId, code);
}

// ---- Header lists ----

long HeaderListNext = 0;

int getlist(Newsgroup* group, long first, long last, bool unreadOnly, long* limit,
            const char* field, char* ArtStruct::*store, HeaderFixFunction fix,
            char* ArtStruct::*fixStore, bool essential) {
  HeaderFetch h{group, unreadOnly, {field, store, fix, fix ? fixStore : nullptr}, essential,
                newMesgPaneName()};
  if (getgroup(group, nullptr, nullptr, nullptr, true) != 0) return 1;
  artListSet(group);
  if (last > group->last) last = group->last;
  if (first < 1) first = 1;
  if (last < first) return 1;
  long chunk = limit ? (*limit > 0 ? *limit : 1) : 0;
  std::vector<OverviewField> fields;
  for (long pos = first;;) {
    long low = 0, high = 0, lines = 0;
    if (!nextRange(h, pos, last, chunk, &low, &high)) return 1;
    // The overview, when the server has one with this field; else (or when it turns out not
    // to be offered after all) XHDR.
    OverviewOutcome over = OverviewOutcome::NotOffered;
    if (overviewColumn(field) >= 0) {
      if (fields.empty()) fields = overviewFields(h);
      over = fetchOverviewRange(h, fields, low, high, &lines);
    }
    if (over == OverviewOutcome::Failed) return 1;
    if (over == OverviewOutcome::NotOffered && !fetchRange(h, low, high, &lines)) return 1;
    pos = high + 1;
    if (limit) {
      if (pos > last) return 1;
      *limit = lines;
      HeaderListNext = pos;
      return 0;
    }
  }
}

int getsubjectlist(Newsgroup* group, long first, long last, bool unreadOnly, long* limit) {
  return getlist(group, first, last, unreadOnly, limit, "subject", &ArtStruct::subject, nullptr,
                 nullptr, true);
}

int getauthorlist(Newsgroup* group, long first, long last, bool unreadOnly, long* limit) {
  return getlist(group, first, last, unreadOnly, limit, "from", &ArtStruct::from,
                 authorFixFunction, &ArtStruct::author, true);
}

int getlineslist(Newsgroup* group, long first, long last, bool unreadOnly, long* limit) {
  return getlist(group, first, last, unreadOnly, limit, "lines", nullptr, linesFixFunction,
                 &ArtStruct::lines, false);
}

int getdatelist(Newsgroup* group, long first, long last, bool unreadOnly, long* limit) {
  return getlist(group, first, last, unreadOnly, limit, "date", &ArtStruct::date, nullptr, nullptr,
                 true);
}

int getidlist(Newsgroup* group, long first, long last, bool unreadOnly, long* limit) {
  return getlist(group, first, last, unreadOnly, limit, "message-id", &ArtStruct::id, nullptr,
                 nullptr, true);
}

int getreflist(Newsgroup* group, long first, long last, bool unreadOnly, long* limit) {
  return getlist(group, first, last, unreadOnly, limit, "references", &ArtStruct::references,
                 nullptr, nullptr, false);
}

int getxreflist(Newsgroup* group, long first, long last, bool unreadOnly, long* limit) {
  return getlist(group, first, last, unreadOnly, limit, "xref", &ArtStruct::xref, nullptr, nullptr,
                 false);
}

int getnewsgroupslist(Newsgroup* group, long first, long last, bool unreadOnly, long* limit) {
  return getlist(group, first, last, unreadOnly, limit, "newsgroups", &ArtStruct::newsgroups,
                 nullptr, nullptr, true);
}

char* authorFixFunction(Newsgroup*, long, const char* from) {
  std::string text = copyOfFrom(from);
  std::string author = app_resources.authorFullName ? fullName(text) : address(text);
  while (!author.empty() && utIsBlank(author.back())) author.pop_back();
  if (author.empty()) author = text;
  return utStrdup(author.c_str());
}

char* linesFixFunction(Newsgroup*, long, const char* value) {
  const char* v = value ? value : "";
  while (utIsBlank(*v)) ++v;
  std::string count(v, strcspn(v, " \t"));
  std::string text;
  if (!count.empty() && count[0] == '(')
    text = "[" + count.substr(1, count.size() - 2) + "]";
  else
    text = "[" + count + "]";
  if (text == "[none]") text = "[?]";
  return utStrdup(text.c_str());
}
