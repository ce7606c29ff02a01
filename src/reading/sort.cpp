// The order of the subject index: the sort setting, the criteria, and the formatted index text.
#include "core/utils.h"
#include "reading/sort.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "core/error_hnds.h"
#include "core/mesg.h"
#include "core/resources.h"
#include "core/screenwidth.h"
#include "model/artstruct.h"
#include "model/hash.h"
#include "reading/getdate2.h"
#include "reading/internals.h"

ArtSortKind sort_list[ART_SORT_SLOTS] = {ART_SORT_NONE, ART_SORT_NONE, ART_SORT_NONE};

namespace {

// Subjects are grouped by their first characters only, so that a long subject cut by some
// poster's software still joins its thread.
constexpr size_t SUBJECT_KEY_LENGTH = 24;

// One article of a sort run.  The node covers the article (and maybe its neighbours); the
// list is not changed while a run exists, so the pointer stays valid.
struct SortEntry {
  long number;
  ArtStruct* node;
  size_t rank;  // position in article-number order
};

using Run = std::vector<SortEntry>;

void* word(intptr_t n) { return reinterpret_cast<void*>(n); }
intptr_t number(const void* w) { return reinterpret_cast<intptr_t>(w); }

// ---- The setting ----

struct SortWord {
  const char* word;
  ArtSortKind kind;  // ART_SORT_NONE: no sorting at all
};

const SortWord SORT_WORDS[] = {
    {"subject", ART_SORT_SUBJECT}, {"true", ART_SORT_SUBJECT}, {"on", ART_SORT_SUBJECT},
    {"1", ART_SORT_SUBJECT},       {"date", ART_SORT_DATE},    {"thread", ART_SORT_THREAD},
    {"author", ART_SORT_AUTHOR},   {"number", ART_SORT_NUMBER}, {"false", ART_SORT_NONE},
    {"off", ART_SORT_NONE},        {"0", ART_SORT_NONE},
};

const SortWord* findSortWord(const char* text) {
  for (const SortWord& w : SORT_WORDS)
    if (strcasecmp(w.word, text) == 0) return &w;
  return nullptr;
}

bool slotsHold(ArtSortKind kind) {
  return std::find(std::begin(sort_list), std::end(sort_list), kind) != std::end(sort_list);
}

// ---- Collecting ----

long runEnd(const ArtStruct* node, long to) {
  return node->next && node->next->start - 1 < to ? node->next->start - 1 : to;
}

Run collect(Newsgroup* g, long from, long to) {
  Run run;
  if (!g->articles) return run;
  if (from < g->articles->start) from = g->articles->start;
  if (to > g->last) to = g->last;
  for (long pos = from; pos <= to;) {
    ArtStruct* node = artStructGet(g, pos, false);
    long end = runEnd(node, to);
    if (node->status & ART_LISTED)
      for (long n = pos; n <= end; ++n) run.push_back(SortEntry{n, node, run.size()});
    pos = end + 1;
  }
  return run;
}

// ---- Grouping criteria ----

// The entries with equal keys brought together: each group where its first member stands,
// members in their order.  `groups[i]` numbers entry i's group in order of first appearance.
Run gatherGroups(const Run& run, const std::vector<int>& groups, int groupCount) {
  std::vector<size_t> start(static_cast<size_t>(groupCount) + 1, 0);
  for (int g : groups) ++start[static_cast<size_t>(g) + 1];
  for (size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
  Run out(run.size());
  for (size_t i = 0; i < run.size(); ++i) out[start[static_cast<size_t>(groups[i])]++] = run[i];
  return out;
}

// Groups the run by the string keys (keys[i] belongs to entry i).  The table hashes with the
// mixing hash: subjects and author names of one group are much alike.
Run groupByKeys(const Run& run, const std::vector<const char*>& keys) {
  HashTable* table = hash_table_create(static_cast<int>(run.size()), hash_string_mix_calc,
                                       hash_string_compare, nullptr, nullptr, nullptr);
  std::vector<int> groups(run.size());
  int groupCount = 0;
  for (size_t i = 0; i < run.size(); ++i) {
    void* value = hash_table_retrieve(table, keys[i], nullptr);
    if (value == HASH_NO_VALUE) {
      value = word(groupCount++);
      hash_table_insert(table, const_cast<char*>(keys[i]), value, 0);
    }
    groups[i] = static_cast<int>(number(value));
  }
  hash_table_destroy(table);
  return gatherGroups(run, groups, groupCount);
}

// The stripped subject, cut to its first SUBJECT_KEY_LENGTH characters (in a UTF-8 display the
// bytes that continue a character count with it) and in lower case, appended to *keys with a
// terminating NUL.
void subjectKey(const ArtStruct* node, std::string* keys) {
  const char* stripped = subjectStrip(node->subject ? node->subject : "");
  for (size_t i = 0, characters = 0; stripped[i]; ++i) {
    unsigned char c = static_cast<unsigned char>(stripped[i]);
    if (!screenContinues(c) && ++characters > SUBJECT_KEY_LENGTH) break;
    keys->push_back(static_cast<char>(tolower(c)));
  }
  keys->push_back('\0');
}

Run sortBySubject(const Run& run) {
  std::string texts;
  texts.reserve(run.size() * (SUBJECT_KEY_LENGTH + 1));
  std::vector<size_t> starts(run.size());
  for (size_t i = 0; i < run.size(); ++i) {
    starts[i] = texts.size();
    subjectKey(run[i].node, &texts);
  }
  std::vector<const char*> keys(run.size());
  for (size_t i = 0; i < run.size(); ++i) keys[i] = texts.data() + starts[i];
  return groupByKeys(run, keys);
}

Run sortByAuthor(const Run& run) {
  std::vector<const char*> keys(run.size());
  for (size_t i = 0; i < run.size(); ++i) keys[i] = run[i].node->author ? run[i].node->author : "";
  return groupByKeys(run, keys);
}

// ---- Sorting criteria ----

// Seconds of the article's Date header; 0 when there is none or it cannot be parsed (reported
// when the user asked for it).
time_t dateKey(Newsgroup* g, const SortEntry& e) {
  const char* date = e.node->date;
  if (!date) return 0;
  time_t t = get_date(date);
  if (t != GETDATE_UNPARSABLE) return t;
  if (app_resources.complainAboutBadDates)
    mesgPane(MESG_ERROR, 0, "Unparseable date (article %ld in %s):\n\t%s", e.number, g->name,
             date);
  return 0;
}

// The keys are compared, never subtracted: a difference of two times need not fit an int, and
// a comparison that disagrees with itself leaves the library sort's result undefined.  Equal
// dates keep their previous order.
Run sortByDate(Newsgroup* g, const Run& run) {
  std::vector<std::pair<time_t, size_t>> keyed(run.size());
  for (size_t i = 0; i < run.size(); ++i) keyed[i] = {dateKey(g, run[i]), i};
  std::sort(keyed.begin(), keyed.end());
  Run out(run.size());
  for (size_t i = 0; i < run.size(); ++i) out[i] = run[keyed[i].second];
  return out;
}

Run sortByNumber(const Run& run) {
  Run out = run;
  std::sort(out.begin(), out.end(),
            [](const SortEntry& a, const SortEntry& b) { return a.number < b.number; });
  return out;
}

// ---- Threads ----

// One thread grouping: the positions of the entries by article number, what is placed, and
// the entries already met while climbing towards the tops of threads.  The number table hashes
// with the mixing hash: the listed numbers need not be dense (every 1024th article would put
// them all on one slot of a plain remainder hash).
struct ThreadRun {
  const Run& run;
  HashTable* positions;  // article number -> position in run
  std::vector<bool> climbed;
  std::vector<bool> placed;
  Run out;

  explicit ThreadRun(const Run& r)
      : run(r),
        positions(hash_table_create(static_cast<int>(r.size()), hash_int_mix_calc,
                                    hash_int_compare, nullptr, nullptr, nullptr)),
        climbed(r.size(), false),
        placed(r.size(), false) {
    out.reserve(r.size());
    for (size_t i = 0; i < r.size(); ++i)
      hash_table_insert(positions, word(r[i].number), word(static_cast<intptr_t>(i)), 0);
  }
  ~ThreadRun() { hash_table_destroy(positions); }
  ThreadRun(const ThreadRun&) = delete;
  ThreadRun& operator=(const ThreadRun&) = delete;

  // The position of article n in the run, or -1 when it is no entry.
  long positionOf(long n) const {
    if (n <= 0) return -1;
    void* value = hash_table_retrieve(positions, word(n), nullptr);
    return value == HASH_NO_VALUE ? -1 : static_cast<long>(number(value));
  }

  // The topmost ancestor of the entry at `position` among the entries; a parent loop, or a
  // number met by an earlier climb, ends the climb.
  size_t top(size_t position) {
    size_t at = position;
    climbed[at] = true;
    for (;;) {
      long parent = positionOf(run[at].node->parent);
      if (parent < 0 || climbed[static_cast<size_t>(parent)]) return at;
      at = static_cast<size_t>(parent);
      climbed[at] = true;
    }
  }

  void place(size_t position) {
    placed[position] = true;
    out.push_back(run[position]);
  }

  // Places the entry at `root` (unless placed) and then its unplaced descendants, depth first
  // in pre-order, children in their stored order.  An explicit stack: threads can be deep.
  void placeTree(size_t root) {
    if (!placed[root]) place(root);
    std::vector<std::pair<size_t, size_t>> stack{{root, 0}};  // entry, next child index
    while (!stack.empty()) {
      auto& [position, next] = stack.back();
      const int32_t* children = run[position].node->children;
      long child = children ? children[next] : 0;
      if (child == 0) {
        stack.pop_back();
        continue;
      }
      ++next;
      long at = positionOf(child);
      if (at < 0 || placed[static_cast<size_t>(at)]) continue;
      place(static_cast<size_t>(at));
      stack.push_back({static_cast<size_t>(at), 0});
    }
  }
};

Run sortByThread(const Run& run) {
  ThreadRun t(run);
  for (size_t i = 0; i < run.size(); ++i) {
    if (t.placed[i]) continue;
    t.placeTree(t.top(i));
    // Links that do not agree (a parent that does not list the child) must not lose it.
    if (!t.placed[i]) t.placeTree(i);
  }
  return std::move(t.out);
}

Run applyCriterion(Newsgroup* g, ArtSortKind kind, const Run& run) {
  switch (kind) {
    case ART_SORT_SUBJECT:
      return sortBySubject(run);
    case ART_SORT_DATE:
      return sortByDate(g, run);
    case ART_SORT_THREAD:
      return sortByThread(run);
    case ART_SORT_AUTHOR:
      return sortByAuthor(run);
    case ART_SORT_NUMBER:
      return sortByNumber(run);
    case ART_SORT_NONE:
      break;
  }
  return run;
}

// ---- Formatting ----

// The lines are written in article-number order, each into its place in the final order:
// finding the articles one after another is then a step from the previous one, where the
// sorted order would search the whole list for each.
// As formatIndex when some lines hold decoded characters of several bytes: the lines are written
// in article-number order, one after another, and then copied to their places.
char* formatVariedIndex(Newsgroup* g, const std::vector<size_t>& lineOf,
                        const std::vector<long>& numbers, int width, bool threaded) {
  int length = subjectIndexLine(width, nullptr, g, 0, threaded);
  std::vector<char> line(static_cast<size_t>(subjectIndexLineBytes(length)));
  std::string byRank;
  byRank.reserve(numbers.size() * static_cast<size_t>(length));
  std::vector<size_t> startOf(numbers.size() + 1);
  for (size_t rank = 0; rank < numbers.size(); ++rank) {
    startOf[rank] = byRank.size();
    int bytes = subjectIndexLine(width, line.data(), g, numbers[rank], threaded);
    byRank.append(line.data(), static_cast<size_t>(bytes));
  }
  startOf[numbers.size()] = byRank.size();
  std::vector<size_t> rankAt(numbers.size());
  for (size_t rank = 0; rank < numbers.size(); ++rank) rankAt[lineOf[rank]] = rank;
  char* text = static_cast<char*>(utMalloc(byRank.size() + 1));
  if (!text) ehErrorExitZAF("out of memory");
  char* at = text;
  for (size_t rank : rankAt) {
    size_t size = startOf[rank + 1] - startOf[rank];
    memcpy(at, byRank.data() + startOf[rank], size);
    at += size;
  }
  *at = '\0';
  return text;
}

char* formatIndex(Newsgroup* g, const Run& run, int width, bool threaded) {
  if (run.empty()) return utStrdup("");
  size_t length = static_cast<size_t>(subjectIndexLine(width, nullptr, g, 0, threaded));
  std::vector<size_t> lineOf(run.size());
  std::vector<long> numbers(run.size());
  for (size_t i = 0; i < run.size(); ++i) {
    lineOf[run[i].rank] = i;
    numbers[run[i].rank] = run[i].number;
  }
  char* text = static_cast<char*>(utMalloc(run.size() * length + 1));
  if (!text) ehErrorExitZAF("out of memory");
  // Each line is followed by a NUL, which the following line may overwrite; the text is ended
  // afterwards.
  std::vector<char> line(static_cast<size_t>(subjectIndexLineBytes(static_cast<int>(length))));
  for (size_t rank = 0; rank < run.size(); ++rank) {
    size_t bytes = static_cast<size_t>(subjectIndexLine(width, line.data(), g, numbers[rank], threaded));
    if (bytes != length) {
      free(text);
      return formatVariedIndex(g, lineOf, numbers, width, threaded);
    }
    memcpy(text + lineOf[rank] * length, line.data(), length);
  }
  text[run.size() * length] = '\0';
  return text;
}

}  // namespace

void art_sort_parse_sortlist(const char* text) {
  if (!text) return;
  std::string copy = text;
  int slot = ART_SORT_SLOTS - 1;
  for (char* save = nullptr, *w = strtok_r(copy.data(), ", \t\n", &save); w;
       w = strtok_r(nullptr, ", \t\n", &save)) {
    if (slot < 0) {
      mesgPane(MESG_ERROR, 0, "Too many subject sort types specified.");
      return;
    }
    const SortWord* found = findSortWord(w);
    if (!found) {
      mesgPane(MESG_ERROR, 0, "Unknown subject sort type: %s", w);
      continue;
    }
    if (found->kind == ART_SORT_NONE) {
      std::fill(std::begin(sort_list), std::end(sort_list), ART_SORT_NONE);
      return;
    }
    sort_list[slot--] = found->kind;
  }
}

bool art_sort_need_dates() { return slotsHold(ART_SORT_DATE); }

bool art_sort_need_threads() { return slotsHold(ART_SORT_THREAD); }

uint8_t art_sort_fetch_bits() {
  uint8_t bits = 0;
  if (art_sort_need_dates()) bits |= FETCH_DATES;
  if (art_sort_need_threads()) bits |= FETCH_THREADS | FETCH_IDS | FETCH_REFS;
  return bits;
}

char* art_sort_doit(Newsgroup* g, long from, long to, int width, std::vector<long>* order) {
  if (order) order->clear();
  if (g->last < g->first || to < from) return utStrdup("");
  artListSet(g);
  Run run = collect(g, from, to);
  for (ArtSortKind kind : sort_list) run = applyCriterion(g, kind, run);
  if (order) {
    order->reserve(run.size());
    for (const SortEntry& e : run) order->push_back(e.number);
  }
  return formatIndex(g, run, width, art_sort_need_threads());
}

char* getSubjects(int width, long start, bool fullRethread, std::vector<long>* order) {
  Newsgroup* g = CurrentGroup;
  NextPreviousArticle = start - 1;
  if (!g) {
    if (order) order->clear();
    return utStrdup("");
  }
  rethreadGroup(g, start, fullRethread);
  return art_sort_doit(g, start, g->last, width, order);
}

void art_sort_reset() { std::fill(std::begin(sort_list), std::end(sort_list), ART_SORT_NONE); }
