// The subject index: its fixed-width lines, the thread links that indent them, and the helpers
// article mode moves around with (subjects and authors, the backwards walk, message-id look-up,
// the question line).
#include <algorithm>
#include <charconv>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>

#include "core/mesg.h"
#include "core/resources.h"
#include "core/screen.h"
#include "core/utils.h"
#include "model/artstruct.h"
#include "model/hash.h"
#include "model/idtable.h"
#include "model/textstore.h"
#include "nntp/server.h"
#include "reading/internals.h"
#include "reading/mime.h"

long NextPreviousArticle = 0;
long justInCase = 0;

namespace {

constexpr int LINE_MAX_LENGTH = 199;
constexpr size_t SUBJECT_MAX = 1023;
constexpr long FIRST_WINDOW = 11;

// The layout of the index being shown, computed by the n = 0 call.
struct IndexLayout {
  bool computed = false;
  int lineLength = 0;
  int subLength = 0;
  int authorLength = 0;
  int lineWidth = 0;
  int numWidth = 0;
} Layout;

// Where the linking of a threading in steps goes on, per group.
std::map<Newsgroup*, long> ThreadResume;

long runEnd(const ArtStruct* node, long last) {
  return node->next && node->next->start - 1 < last ? node->next->start - 1 : last;
}

long runStart(const ArtStruct* node, long first) { return node->start > first ? node->start : first; }

void computeLayout(int width, Newsgroup* g) {
  int digits = utDigits(g->last > 0 ? g->last : 0);
  int counts = app_resources.displayLineCount ? 6 : 0;
  int length = std::min(width, LINE_MAX_LENGTH);
  // Fixed columns: the two marks and a blank before the number, and a blank after each of
  // number, subject and line count, and the newline.
  int rest = length - digits - 7 - counts;
  if (rest < 0) {
    length -= rest;
    rest = 0;
  }
  Layout.computed = true;
  Layout.lineLength = length;
  Layout.numWidth = digits;
  Layout.lineWidth = counts;
  Layout.authorLength = rest / 4;
  Layout.subLength = rest - rest / 4;
}

// The parents of one article's ancestors.  A thread's articles mostly lie close together, so
// each record is first looked for a few records back from the one looked at before; only one
// further away is found through the list's cursor, which the walk over the index lines then
// has to find back.
struct ParentWalk {
  static constexpr int NEAR = 16;
  Newsgroup* g;
  const ArtStruct* at;

  const ArtStruct* nodeOf(long n) {
    int steps = 0;
    for (const ArtStruct* c = at; c && steps < NEAR; c = c->previous, ++steps) {
      if (c->start > n) continue;
      if (!c->next || c->next->start > n) return c;
      break;
    }
    return artStructGet(g, n, false);
  }
  long parentOf(long n) {
    if (n < g->first || n > g->last) return 0;
    at = nodeOf(n);
    long p = at->parent;
    return p > 0 ? p : 0;
  }
};

// The number of ancestors of n (whose record is `node`), at most `cap`; a parent loop counts
// its distinct articles.
int indentation(Newsgroup* g, long n, const ArtStruct* node, int cap) {
  ParentWalk walk{g, node};
  int depth = 0;
  for (long a = walk.parentOf(n); a && depth < cap; a = walk.parentOf(a)) ++depth;
  if (depth < cap) return depth;
  HashTable* seen = hash_table_create(cap + 2, hash_int_calc, hash_int_compare, nullptr, nullptr,
                                      nullptr);
  int distinct = 0;
  for (long a = n; a && distinct < cap; a = walk.parentOf(a)) {
    void* key = reinterpret_cast<void*>(intptr_t{a});
    if (hash_table_retrieve(seen, key, nullptr) != HASH_NO_VALUE) break;
    hash_table_insert(seen, key, key, 0);
    ++distinct;
  }
  hash_table_destroy(seen);
  return distinct;
}

bool isCandidate(const ArtStruct* node, bool listed) {
  if (listed) return node->status & ART_LISTED;
  return !(node->status & (ART_READ | ART_MISSING));
}

// The candidates from..to that have a message-id (whole runs counted): the entries of the
// thread table.  Runs without one are left out, so a huge span of articles never fetched costs
// no table space.  Up to `linkTo`, *linking tells whether an article is left to link (a
// candidate without a parent that has references, or one marked by a pass not finished) and
// *marked whether one is so marked.
long countCandidates(Newsgroup* g, long from, long to, bool listed, long linkTo, bool* linking,
                     bool* marked) {
  long count = 0;
  *linking = *marked = false;
  for (long pos = from; pos <= to;) {
    ArtStruct* node = artStructGet(g, pos, false);
    long end = runEnd(node, to);
    if (isCandidate(node, listed) && node->id && *node->id) count += end - pos + 1;
    if (pos <= linkTo && node->parent == -1) *marked = true;
    if (pos <= linkTo && node->parent == 0 && isCandidate(node, listed) && node->references &&
        *node->references)
      *linking = true;
    pos = end + 1;
  }
  return count;
}

// An article's id for the thread table (the record is found near the cursor when linking
// goes article by article).
const char* threadId(void* group, long n) {
  auto* g = static_cast<Newsgroup*>(group);
  if (n < g->first || n > g->last) return nullptr;
  return artStructGet(g, n, false)->id;
}

// The table's slots are met in no order: look-ups and additions are handed to the table this
// many at a time ahead of their turn (their slots fetched meanwhile), in the same order.
constexpr size_t THREAD_AHEAD = 16;

void buildThreadTable(Newsgroup* g, long from, long count, bool listed) {
  g->threadTable = idTableCreate(static_cast<size_t>(std::min<long>(count, 1L << 28)), threadId, g);
  struct Pending {
    const char* id;
    size_t length;
    unsigned long long hash;
    long number;
  } pending[THREAD_AHEAD];
  size_t queued = 0, next = 0;
  auto addOldest = [&] {
    const Pending& p = pending[next];
    idTableAddHashed(g->threadTable, p.id, p.length, p.hash, p.number);
    next = (next + 1) % THREAD_AHEAD;
    --queued;
  };
  // The records are not changed meanwhile, so the ids stay where they are; those of the records
  // THREAD_AHEAD further on are fetched meanwhile.
  const ArtStruct* lead = nullptr;  // none at the end of the list
  bool leading = false;
  for (long pos = from; pos <= g->last;) {
    ArtStruct* node = artStructGet(g, pos, false);
    if (!leading) {
      leading = true;
      lead = node;
      for (size_t i = 0; i < THREAD_AHEAD && lead; ++i) lead = lead->next;
    } else if (lead) {
      lead = lead->next;
    }
    if (lead && lead->id) __builtin_prefetch(lead->id);
    long end = runEnd(node, g->last);
    if (isCandidate(node, listed) && node->id && *node->id) {
      if (queued == THREAD_AHEAD) addOldest();
      size_t length = strlen(node->id);
      unsigned long long hash = idTableHash(node->id, length);
      idTablePrefetch(g->threadTable, hash);
      pending[(next + queued) % THREAD_AHEAD] = {node->id, length, hash, pos};
      ++queued;
    }
    pos = end + 1;
  }
  while (queued > 0) addOldest();
}

// The last message-id of the references (at its end, `end` characters long), or none.
const char* lastReference(const char* references, size_t end, size_t* length) {
  const char* close = static_cast<const char*>(memrchr(references, '>', end));
  if (!close) return nullptr;
  const char* open = static_cast<const char*>(memrchr(references, '<', size_t(close - references)));
  if (!open) return nullptr;
  *length = size_t(close - open + 1);
  return open;
}

// The article the references name last that is in the thread table (not n itself), or -1.
// `hash` is that of the last id when known (0: not known).
long findParent(Newsgroup* g, const char* references, long n, unsigned long long hash = 0) {
  for (size_t end = strlen(references); end > 0;) {
    size_t length = 0;
    const char* open = lastReference(references, end, &length);
    if (!open) break;
    if (!hash) hash = idTableHash(open, length);
    long p = idTableFindHashed(g->threadTable, open, length, hash);
    if (p >= 0 && p != n) return p;
    hash = 0;
    end = size_t(open - references);
  }
  return -1;
}

// Without `mark` an article whose parent is not found keeps parent 0.
void linkArticle(Newsgroup* g, long n, const char* references, unsigned long long hash,
                 bool mark) {
  long p = findParent(g, references, n, hash);
  ArtStruct* node = artStructGet(g, n, true);
  node->parent = p < 0 && !mark ? 0 : p;
  artStructSet(g, &node);
  if (p > 0) {
    ArtStruct* parent = artStructGet(g, p, true);
    artStructAddChild(parent, n);
    artStructSet(g, &parent);
  }
}

void threadingInfo(Newsgroup* g, bool done, bool flush) {
  std::string text = std::string("Threading newsgroup `") + g->name + "'...";
  if (done) text += " done";
  info(text.c_str(), flush);
}

bool needsLink(const ArtStruct* node, bool listed) {
  return node->parent == 0 && isCandidate(node, listed);
}

// The hashes of the last references of the next articles to link, their table slots fetched
// ahead.  Only hints: an article's references do not change while threads are linked, and one
// without a hint finds its parent all the same.
struct LinkAhead {
  struct Entry {
    long number;
    unsigned long long hash;
  } entries[THREAD_AHEAD];
  size_t count = 0, at = 0;

  // Takes the articles from `pos` (of `node`) to `to`, THREAD_AHEAD at most, when the last
  // ones taken have all been used.
  void fill(const Newsgroup* g, const ArtStruct* node, long pos, long to, bool listed) {
    if (at < count) return;
    count = at = 0;
    // The references first asked for together, then read.
    const char* references[THREAD_AHEAD];
    long numbers[THREAD_AHEAD];
    size_t taken = 0;
    for (const ArtStruct* c = node; c && taken < THREAD_AHEAD; c = c->next) {
      long n = std::max(c->start, pos);
      if (n > to) break;
      if (!needsLink(c, listed) || !c->references || !*c->references) continue;
      __builtin_prefetch(c->references);
      references[taken] = c->references;
      numbers[taken++] = n;
    }
    for (size_t i = 0; i < taken; ++i) {
      size_t length = 0;
      const char* id = lastReference(references[i], strlen(references[i]), &length);
      if (!id) continue;
      unsigned long long hash = idTableHash(id, length);
      idTablePrefetch(g->threadTable, hash);
      entries[count++] = {numbers[i], hash};
    }
  }
  // The hint for article n (0: none).
  unsigned long long hashOf(long n) {
    while (at < count && entries[at].number < n) ++at;
    return at < count && entries[at].number == n ? entries[at++].hash : 0;
  }
};

// Links from *pos to `to`, at most `budget` articles with references (0: no limit).  True when
// `to` was reached.  With `mark`, articles looked at that have no parent get parent -1, so that
// a pass resumed later does not look at them again; a pass done in one go needs no marks.
bool linkRange(Newsgroup* g, long* pos, long to, bool listed, long budget, long* processed,
               bool mark) {
  LinkAhead ahead;
  while (*pos <= to) {
    ArtStruct* node = artStructGet(g, *pos, false);
    ahead.fill(g, node, *pos, to, listed);
    long end = runEnd(node, to);
    if (!needsLink(node, listed)) {
      *pos = end + 1;
      continue;
    }
    if (!node->references || !*node->references) {
      if (mark) artListEditRange(g, *pos, end, [](ArtStruct* run) { run->parent = -1; });
      *pos = end + 1;
      continue;
    }
    if (budget > 0 && *processed >= budget) return false;
    // Linking splits and merges records: the references are held meanwhile.
    char* references = artTextCopy(node->references);
    linkArticle(g, *pos, references, ahead.hashOf(*pos), mark);
    artTextFree(references);
    ++*processed;
    ++*pos;
  }
  return true;
}

bool isWhite(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

void skipWhite(const char** p) {
  while (isWhite(**p)) ++*p;
}

}  // namespace

// ---- Index lines ----

namespace {

// A subject or author column as the window shows it, filled by characters on screen.  The
// records hold these texts decoded already (encoded words, 8-bit text in the display's charset),
// so they are never decoded again here.  Plain text is used as it is.
struct IndexColumn {
  const char* text = "";
  int bytes = 0;
  std::string decoded;
};

void indexColumn(const char* text, int width, IndexColumn* c) {
  if (width <= 0) return;
  if (mimePlainHeader(text)) {
    c->text = text;
    c->bytes = width;
    return;
  }
  c->decoded = mimeFitColumn(text, width);
  c->text = c->decoded.c_str();
  c->bytes = static_cast<int>(c->decoded.size());
}

// Writes into a line of limited length; what goes beyond it is cut.
struct LineWriter {
  char* at;
  char* end;
  void put(const char* text, size_t length) {
    size_t k = std::min(length, size_t(end - at));
    memcpy(at, text, k);
    at += k;
  }
  void pad(size_t length) {
    size_t k = std::min(length, size_t(end - at));
    memset(at, ' ', k);
    at += k;
  }
  // `length` characters of the text in a column of `width`, on its left or its right side.
  void field(const char* text, size_t length, int width, bool left) {
    size_t padding = width > 0 && size_t(width) > length ? size_t(width) - length : 0;
    if (!left) pad(padding);
    put(text, length);
    if (left) pad(padding);
  }
};

}  // namespace

int subjectIndexLine(int width, char* buffer, Newsgroup* g, long n, bool threaded) {
  if (n == 0 || !Layout.computed) computeLayout(width, g);
  if (n == 0) return Layout.lineLength;
  artListSet(g);
  ArtStruct* node = artStructGet(g, n, false);
  int subjectWidth = Layout.subLength;
  int indent = threaded ? indentation(g, n, node, subjectWidth) : 0;
  int rest = subjectWidth - indent;
  IndexColumn subject, author;
  indexColumn(node->subject ? node->subject : "", rest, &subject);
  indexColumn(node->author ? node->author : "(none)", Layout.authorLength, &author);
  const char* lines = "";
  if (app_resources.displayLineCount) lines = node->lines && *node->lines ? node->lines : "[?]";
  // The line "   %*ld %*.*s%*.*s %*.*s %*.*s\n" of the columns, cut after its length, written
  // directly: every index line of a group is made this way.  The columns of decoded text may
  // hold more bytes than they are wide.
  int bytes = Layout.lineLength + (subject.bytes - rest) + (author.bytes - Layout.authorLength);
  LineWriter line{buffer, buffer + bytes};
  // The marks stand apart from the number, also when it has all its digits.
  line.put("   ", 3);
  char number[24];
  char* numberEnd = std::to_chars(number, number + sizeof number, n).ptr;
  line.field(number, size_t(numberEnd - number), Layout.numWidth, false);
  line.put(" ", 1);
  line.pad(size_t(indent));
  line.field(subject.text, strnlen(subject.text, size_t(subject.bytes)), subject.bytes, true);
  line.put(" ", 1);
  line.field(lines, strnlen(lines, size_t(Layout.lineWidth)), Layout.lineWidth, false);
  line.put(" ", 1);
  line.field(author.text, strnlen(author.text, size_t(author.bytes)), author.bytes, true);
  line.put("\n", 1);
  *line.at = '\0';
  buffer[0] = node->status & ART_READ ? '+' : node->status & ART_KEEP_UNREAD ? 'u' : ' ';
  buffer[1] = node->status & ART_SAVED ? 'S' : node->status & ART_PRINTED ? 'P' : ' ';
  return bytes;
}

// ---- Threads ----

int art_num_compare(const void* a, const void* b) {
  intptr_t x = reinterpret_cast<intptr_t>(a), y = reinterpret_cast<intptr_t>(b);
  return x < y ? -1 : x > y ? 1 : 0;
}

bool threadIncremental(Newsgroup* g, int* stage, long from, long to, uint16_t which) {
  if (!(g->fetch & FETCH_THREADS)) return true;
  if (stage && *stage != STAGE_THREAD) return true;
  bool listed = which == ART_LISTED;
  bool stepped = stage && !FinishingPrefetch;
  if (to > g->last) to = g->last;
  if (from < 1) from = 1;
  if (g->last < g->first || to < from) return true;
  artListSet(g);
  time_t started = time(nullptr);
  // Marks are needed by a pass in steps, and by one that finds some.
  bool mark = true;
  if (!g->threadTable) {
    threadingInfo(g, false, !stage || FinishingPrefetch);
    bool linking = false, marked = false;
    long count = countCandidates(g, from, g->last, listed, to, &linking, &marked);
    if (count == 0) return true;
    // Threads already linked (the index shown again after entering) need no table.
    if (!linking && !marked) {
      threadingInfo(g, true, false);
      return true;
    }
    buildThreadTable(g, from, count, listed);
    ThreadResume[g] = from;
    if (stage) return false;
    mark = marked;
  }
  long pos = ThreadResume.count(g) ? ThreadResume[g] : from;
  long processed = 0;
  if (!linkRange(g, &pos, to, listed, stepped ? ThreadChunkSize : 0, &processed, mark)) {
    ThreadResume[g] = pos;
    ThreadChunkSize = adaptChunkSize(processed, long(time(nullptr) - started));
    return false;
  }
  if (mark) {
    artListEditRange(g, from, to, [](ArtStruct* run) {
      if (run->parent == -1) run->parent = 0;
    });
  }
  idTableFree(g->threadTable);
  g->threadTable = nullptr;
  ThreadResume.erase(g);
  threadingInfo(g, true, false);
  return true;
}

void rethreadGroup(Newsgroup* g, long start, bool full) {
  if (g->last < g->first) return;
  if (start < g->first) start = g->first;
  artListSet(g);
  if (full) {
    artListEditRange(g, start, g->last, [](ArtStruct* run) {
      artTextFree(reinterpret_cast<char*>(run->children));
      run->children = nullptr;
      run->parent = 0;
    });
  } else {
    for (long n = start; n <= g->last;) {
      ArtStruct* node = artStructGet(g, n, false);
      long end = runEnd(node, g->last);
      long p = node->parent;
      if (p <= 0) {
        n = end + 1;
        continue;
      }
      bool keep = p >= start && (node->status & ART_LISTED) && p >= g->first && p <= g->last &&
                  (artStructGet(g, p, false)->status & ART_LISTED);
      if (!keep) {
        ArtStruct* parent = artStructGet(g, p, true);
        artStructRemoveChild(parent, n);
        artStructSet(g, &parent);
        ArtStruct* child = artStructGet(g, n, true);
        child->parent = 0;
        artStructSet(g, &child);
      }
      ++n;
    }
  }
  threadIncremental(g, nullptr, start, g->last, ART_LISTED);
}

// ---- Subjects and authors ----

const char* subjectStrip(const char* subject) {
  static std::string result;
  const char* text = subject ? subject : "";
  std::string copy(text, strnlen(text, SUBJECT_MAX));
  const char* p = copy.c_str();
  while (strncasecmp(p, "re: ", 4) == 0) {
    p += 4;
    skipWhite(&p);
  }
  while (strncasecmp(p, "re^", 3) == 0) {
    p += 3;
    if (const char* colon = strchr(p, ':')) p = colon + 1;
    skipWhite(&p);
  }
  result = p;
  for (size_t at = result.find('(', 1); at != std::string::npos; at = result.find('(', at + 1)) {
    if (strncasecmp(result.c_str() + at, "(was", 4) == 0 &&
        (result[at + 4] == ':' || result[at + 4] == ' ')) {
      result.resize(at);
      break;
    }
  }
  while (!result.empty() && isWhite(result.back())) result.pop_back();
  return result.c_str();
}

const char* getSubject(long n) {
  if (!checkArticle(n)) return nullptr;
  ArtStruct* node = artStructGet(CurrentGroup, n, false);
  return node->subject ? subjectStrip(node->subject) : nullptr;
}

const char* getAuthor(long n) {
  if (!checkArticle(n)) return nullptr;
  return artStructGet(CurrentGroup, n, false)->author;
}

// ---- Walking backwards ----

long getPrevNumber() {
  Newsgroup* g = CurrentGroup;
  if (!g || !g->articles) return 0;
  long window = FIRST_WINDOW;
  while (NextPreviousArticle >= g->first) {
    long n = NextPreviousArticle;
    ArtStruct* node = artStructGet(g, n, false);
    if (node->status & ART_MISSING) {
      NextPreviousArticle = runStart(node, g->first) - 1;
      continue;
    }
    if (node->subject) {
      NextPreviousArticle = n - 1;
      return n;
    }
    fillUpArray(g, std::max(g->first, n - window + 1), n, false, false);
    node = artStructGet(g, n, false);
    if (!node->subject && !(node->status & ART_MISSING)) return 0;  // the server gave nothing
    // A window the server had nothing in: look further back at once next time.
    if (node->status & ART_MISSING) window *= 2;
  }
  return 0;
}

const char* getPrevSubject(int width) {
  static std::string line;
  long n = getPrevNumber();
  if (!n) return nullptr;
  if (!Layout.computed) computeLayout(width, CurrentGroup);
  line.assign(static_cast<size_t>(subjectIndexLineBytes(Layout.lineLength)), '\0');
  int bytes = subjectIndexLine(width, line.data(), CurrentGroup, n, false);
  line.resize(static_cast<size_t>(bytes));
  return line.c_str();
}

void startSearch() { justInCase = NextPreviousArticle; }

void failedSearch() { NextPreviousArticle = justInCase; }

bool checkArticle(long n) {
  return CurrentGroup && n >= CurrentGroup->first && n <= CurrentGroup->last;
}

FillUp fillUpArray(Newsgroup* g, long from, long to, bool abortable, bool withNewsgroups) {
  if (to == 0) to = g->last;
  // Each step of a stage goes on where the one before ended, not from `from` over every
  // article done.
  long pos = from;
  for (int stage = STAGE_SUBJECTS; stage <= STAGE_XREFS;) {
    HeaderListNext = 0;
    if (fetchHeadersIncremental(g, &stage, pos, to, false, withNewsgroups)) {
      ++stage;
      pos = from;
    } else if (HeaderListNext > pos) {
      pos = HeaderListNext;
    }
    if (abortable && abortP()) return FillUp::Aborted;
  }
  return FillUp::Done;
}

// ---- Message-ids and the question line ----

long getArticleNumberFromIdXref(Newsgroup* g, const char* messageId) {
  int code = 0;
  char* xref = xhdr_id(g, messageId, "xref", &code);
  if (!xref) return code == 430 ? -2 : 0;
  std::string text = xref;
  free(xref);
  std::string name = std::string(g->name) + ":";
  for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
    if (at > 0 && !isWhite(text[at - 1])) continue;
    char* end = nullptr;
    long n = strtol(text.c_str() + at + name.size(), &end, 10);
    return n >= g->first && n <= g->last ? n : -1;
  }
  return -1;
}

const char* getFirstReference(const char* references) {
  static std::string first;
  if (!references) return nullptr;
  const char* open = strchr(references, '<');
  const char* close = open ? strchr(open, '>') : nullptr;
  if (!close) return nullptr;
  first.assign(open, static_cast<size_t>(close - open + 1));
  return first.c_str();
}

const char* buildQuestion(Newsgroup* g, long n) {
  static std::string question;
  long left = groupUnreadCount(g);
  Newsgroup* next = nullptr;
  long nextUnread = 0;
  if (g->newsrc != NOT_IN_NEWSRC) {
    for (uint32_t i = g->newsrc + 1; i < MaxGroupNumber && !next; ++i) {
      Newsgroup* other = Newsrc[i];
      if (!(other->status & GROUP_SUBSCRIBED)) continue;
      long u = groupUnreadCount(other);
      if (u > 0) {
        next = other;
        nextUnread = u;
      }
    }
  }
  char text[1024];
  if (next && left < 1)
    snprintf(text, sizeof text, "Art. %ld in %s (Next: %s, %ld article%s)", n, g->name,
             next->name, nextUnread, nextUnread == 1 ? "" : "s");
  else if (next)
    snprintf(text, sizeof text, "Art. %ld in %s (%ld left) (Next: %s, %ld article%s)", n, g->name,
             left, next->name, nextUnread, nextUnread == 1 ? "" : "s");
  else if (left < 1)
    snprintf(text, sizeof text, "Art. %ld in %s", n, g->name);
  else
    snprintf(text, sizeof text, "Art. %ld in %s (%ld left)", n, g->name, left);
  question = text;
  return question.c_str();
}

void indexReset() {
  Layout = IndexLayout{};
  NextPreviousArticle = justInCase = 0;
  ThreadResume.clear();
}
