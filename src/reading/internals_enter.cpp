// Entering groups: the setup stages (numbers, current article, header lists, kill files,
// threads), run all at once or one bounded step per call, and article access with the
// cross-posting marks.
#include <regex.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <vector>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "core/mesg.h"
#include "core/mesg_strings.h"
#include "core/resources.h"
#include "core/screen.h"
#include "model/artstruct.h"
#include "model/file_cache.h"
#include "model/hash.h"
#include "model/idtable.h"
#include "model/snapshot.h"
#include "model/textstore.h"
#include "nntp/server.h"
#include "reading/artformat.h"
#include "reading/internals.h"
#include "reading/internals_enter_internal.h"
#include "reading/killfile.h"
#include "reading/ownposts.h"
#include "reading/prefetch.h"
#include "reading/savedir.h"

using namespace internals;

bool FinishingPrefetch = false;
Newsgroup* PrefetchedGroup = nullptr;
long HeaderChunkSize = CHUNK_MIN;
long CurrentChunkSize = CHUNK_MIN;
long ThreadChunkSize = CHUNK_MIN;
long KillChunkSize = CHUNK_MIN;

namespace internals {

Newsgroup* KillChunkGroup = nullptr;

long runEnd(const ArtStruct* node, long last) {
  return node->next && node->next->start - 1 < last ? node->next->start - 1 : last;
}

bool unread(const ArtStruct* node) { return !(node->status & (ART_READ | ART_MISSING)); }

}  // namespace internals

namespace {

// The display bits that select which form `file` holds.
constexpr uint16_t DISPLAY_BITS = ART_FULL_HEADERS | ART_ROT13 | ART_TRANSLATED;
// What stays of an article when its group is left.
constexpr uint16_t KEPT_ON_LEAVING =
    ART_READ | ART_PRINTED | ART_MISSING | ART_SAVED | ART_KILL_CHECKED | ART_XREF_DONE;
// Subjects are fetched ahead for a window of this many articles when a search meets a run of
// articles never asked about; the window doubles while it finds nothing.
constexpr long FIRST_WINDOW = 11;

long runStart(const ArtStruct* node, long first) { return node->start > first ? node->start : first; }

bool displayFileReadable(const ArtStruct* node) {
  if (!node->file || !*node->file) return false;
  const char* name = file_cache_file_name(FileCache, *node->file);
  return name && access(name, R_OK) == 0;
}

// ---- Finding the current article ----

// Where the search starts: with onlyShow N, the N-th newest unread article (or first).
long searchStart(Newsgroup* g) {
  long wanted = app_resources.onlyShow;
  if (wanted <= 0) return g->first;
  long counted = 0;
  for (long pos = g->last; pos >= g->first;) {
    ArtStruct* node = artStructGet(g, pos, false);
    long low = runStart(node, g->first);
    if (unread(node)) {
      long size = pos - low + 1;
      if (counted + size >= wanted) return pos - (wanted - counted) + 1;
      counted += size;
    }
    pos = low - 1;
  }
  return g->first;
}

enum class Search { Found, Passed, Stopped };

// One search for the current article.  Articles are judged run by run; with the availability
// check each article of a run is asked about, after the subjects of a window of a run never
// fetched have come in (which marks the articles the server does not have missing in one go).
struct CurrentSearch {
  Newsgroup* g;
  bool checkAvailable;
  long chunk;  // 0: unbounded
  long failures = 0;
  long window = FIRST_WINDOW;

  // Judges article n of `node`; Found sets current.
  Search judge(long n) {
    if (!checkAvailable || articleIsAvailable(g, n)) {
      g->current = n;
      return Search::Found;
    }
    if (chunk > 0 && ++failures >= chunk) return Search::Stopped;
    return Search::Passed;
  }

  // Fetches subjects for [low, high] when the run holding `at` was never asked about; true when
  // that told something about `at` (so it is judged again).
  bool fetchAhead(const ArtStruct* node, long low, long high, long at) {
    if (!checkAvailable || node->subject || low >= high) return false;
    getsubjectlist(g, low, high, false, nullptr);
    window *= 2;
    const ArtStruct* now = artStructGet(g, at, false);
    return now->subject || (now->status & ART_MISSING);
  }

  Search forward(long pos, bool (*candidate)(const ArtStruct*)) {
    while (pos <= g->last) {
      ArtStruct* node = artStructGet(g, pos, false);
      long end = runEnd(node, g->last);
      if (!candidate(node)) {
        pos = end + 1;
        continue;
      }
      if (fetchAhead(node, pos, std::min(end, pos + window - 1), pos)) continue;
      Search r = judge(pos);
      if (r != Search::Passed) return r;
      ++pos;
    }
    return Search::Passed;
  }

  Search backward(long pos) {
    while (pos >= g->first) {
      ArtStruct* node = artStructGet(g, pos, false);
      long low = runStart(node, g->first);
      if (node->status & ART_MISSING) {
        pos = low - 1;
        continue;
      }
      if (fetchAhead(node, std::max(low, pos - window + 1), pos, pos)) continue;
      Search r = judge(pos);
      if (r != Search::Passed) return r;
      --pos;
    }
    return Search::Passed;
  }
};

// ---- Setup ----

// Stage 1: the server's numbers (always asked afresh), reconciled with the list.
void refreshNumbers(Newsgroup* g, bool updateLast, bool complain) {
  long first = 0, last = 0, count = 0;
  if (currentNewsgroup == g) currentNewsgroup = nullptr;
  int got = getgroup(g, &first, &last, &count, complain);
  // Not answered: the group is as it was.
  if (got == GROUP_GIVEN_UP) return;
  if (got == 0)
    g->fromCache = false;
  else
    first = last = count = 0;
  if (!updateLast && count != 0) last = g->last;
  articleArrayResync(g, first, last, count);
}

// Stage 11 without kill files: the current article checked again with availability.  False
// when it changed (the setup starts again, or goes back to stage 2).
bool recheckCurrent(Newsgroup* g, bool unreadOnly) {
  if (setCurrentArticle(g, unreadOnly, true)) return false;
  if (app_resources.onlyShow > 0 && app_resources.discardOld && g->current > g->first) {
    artListEditRange(g, g->first, g->current - 1, [](ArtStruct* run) {
      if (unread(run)) run->status |= ART_READ;
    });
  }
  return true;
}

bool runHeaderStage(Newsgroup* g, int stage, long from, long to, bool unreadOnly,
                    bool withNewsgroups, long* limit) {
  switch (stage) {
    case STAGE_SUBJECTS:
      return getsubjectlist(g, from, to, unreadOnly, limit) == 1;
    case STAGE_AUTHORS:
      return getauthorlist(g, from, to, unreadOnly, limit) == 1;
    case STAGE_LINES:
      return !app_resources.displayLineCount || getlineslist(g, from, to, unreadOnly, limit) == 1;
    case STAGE_NEWSGROUPS:
      return !(g->fetch & FETCH_NEWSGROUPS) || !withNewsgroups ||
             getnewsgroupslist(g, from, to, unreadOnly, limit) == 1;
    case STAGE_DATES:
      return !(g->fetch & FETCH_DATES) || getdatelist(g, from, to, unreadOnly, limit) == 1;
    case STAGE_IDS:
      return !(g->fetch & FETCH_IDS) || getidlist(g, from, to, unreadOnly, limit) == 1;
    case STAGE_REFS:
      return !(g->fetch & FETCH_REFS) || getreflist(g, from, to, unreadOnly, limit) == 1;
    case STAGE_XREFS:
      return !(g->fetch & FETCH_XREFS) || getxreflist(g, from, to, unreadOnly, limit) == 1;
  }
  return true;
}

// ---- Articles ----

uint16_t articleOptionsOf(uint16_t status) {
  // Read articles are shown decoded; saving, printing and piping take their own options.
  int options = ARTICLE_PAGEBREAKS | ARTICLE_BACKSPACES | ARTICLE_MIME;
  if (status & ART_FULL_HEADERS) options |= ARTICLE_FULL_HEADERS;
  if (status & ART_TRANSLATED) options |= ARTICLE_XLATE;
  if (status & ART_ROT13) options |= ARTICLE_ROT13;
  return static_cast<uint16_t>(options);
}

// Releases the node's display file (the cell too) and clears ART_HAVE_FILE.
void dropDisplayFile(ArtStruct* node) {
  if (node->file) {
    if (*node->file) file_cache_file_release(FileCache, *node->file);
    free(node->file);
    node->file = nullptr;
  }
  node->status &= ~ART_HAVE_FILE;
}

// The display file the article already has, locked again; false (and the stale cell gone) when
// there is none.
bool reuseDisplayFile(Newsgroup* g, long n) {
  ArtStruct* node = artStructGet(g, n, true);
  bool reused = false;
  if (node->status & ART_HAVE_FILE) {
    reused = displayFileReadable(node);
    if (reused)
      file_cache_file_lock(FileCache, *node->file);
    else
      dropDisplayFile(node);
  }
  artStructSet(g, &node);
  return reused;
}

// Fetches and formats the article into a new display file; false when the server cannot supply
// it, which makes it missing.
bool fetchDisplayFile(Newsgroup* g, long n) {
  long headerLength = 0;
  uint16_t status = artStructGet(g, n, false)->status;
  FileCacheEntry** cell = getarticle(g, n, &headerLength, articleOptionsOf(status));
  ArtStruct* node = artStructGet(g, n, true);
  if (cell) {
    dropDisplayFile(node);
    node->file = cell;
    node->status |= ART_HAVE_FILE;
  } else if (!articleFetchGivenUp()) {
    artStructClear(node, node->status);
    node->status |= ART_MISSING;
  }
  artStructSet(g, &node);
  return cell != nullptr;
}

ArticleFetch toggle(uint16_t bit, FileCacheEntry*** file, const char** question) {
  Newsgroup* g = CurrentGroup;
  if (!g) return ArticleFetch::NotAvailable;
  long n = g->current;
  ArtStruct* node = artStructGet(g, n, true);
  node->status ^= bit;
  dropDisplayFile(node);
  artStructSet(g, &node);
  ArticleFetch got = getArticle(g, n, file, question);
  if (got != ArticleFetch::Shown) mesgPane(MESG_ERROR, 0, MSG_ARTICLE_NOT_AVAILABLE, static_cast<int>(n));
  return got;
}

// Marks article `number` of `other` for a cross-posting seen in `group` at `n`.
void markCopy(Newsgroup* group, long n, Newsgroup* other, long number) {
  if (!(other->status & GROUP_SUBSCRIBED) || number < 1 || number < other->first) return;
  if (number > other->last) {
    if (!app_resources.rescanOnEnter) return;
    long first = 0, last = 0, count = 0;
    if (currentNewsgroup == other) currentNewsgroup = nullptr;
    if (getgroup(other, &first, &last, &count, false) != 0 || number > last) return;
    articleArrayResync(other, first, last, count);
    other->fromCache = false;
  }
  artListSet(other);
  ArtStruct* node = artStructGet(other, number, true);
  node->status |= ART_XREF_DONE;
  if (other != group || number != n) node->status |= ART_READ;
  artStructSet(other, &node);
}

// The Newsrc group that `pattern` matches first (the library's default syntax, as every name
// pattern of the program), or none; a bad pattern is reported.
Newsgroup* groupByPattern(const char* pattern) {
  re_pattern_buffer re{};
  const char* error = re_compile_pattern(pattern, strlen(pattern), &re);
  if (error) {
    mesgPane(MESG_ERROR, 0, MSG_BAD_REGEXP, pattern, error);
    regfree(&re);
    return nullptr;
  }
  Newsgroup* found = nullptr;
  for (uint32_t i = 0; i < MaxGroupNumber && !found; ++i) {
    int length = static_cast<int>(strlen(Newsrc[i]->name));
    if (re_search(&re, Newsrc[i]->name, length, 0, length, nullptr) >= 0) found = Newsrc[i];
  }
  regfree(&re);
  return found;
}

Newsgroup* findGroup(const char* name, int flags) {
  Newsgroup* g = newsGroupTableLookup(name);
  if (!g && (flags & ENTER_PATTERN) && strlen(name) > 1) g = groupByPattern(name);
  if (!g && active_read == 0) {
    errorBufferFormat("Newsgroup `%s' not found in cache.\nRetrieve newsgroup list to find it?",
                      name);
    if (screenConfirmationBox(error_buffer, "yes", "no", true) && !verifyGroup(name, &g, false))
      g = nullptr;
  }
  return g;
}

// Step 2 of entering: an unsubscribed group.  Entered means go on.
EnterResult takeUnsubscribed(Newsgroup* g, int flags) {
  if (!(flags & ENTER_UNSUBSCRIBED)) return EnterResult::Refused;
  if (flags & ENTER_SUBSCRIBE) {
    if (g->status & GROUP_IGNORED) {
      if (addToNewsrcEnd(g->name, true) != OrderResult::Done) return EnterResult::Failed;
    } else {
      g->status |= GROUP_SUBSCRIBED;
    }
  }
  return updateArticleArray(g, (flags & ENTER_SETUP) != 0) ? EnterResult::Entered
                                                           : EnterResult::Failed;
}


}  // namespace

long adaptChunkSize(long size, long seconds) {
  long next = seconds <= 0 ? size * 2 : size / seconds;
  if (next > (1L << 30)) next = 1L << 30;
  return next < CHUNK_MIN ? CHUNK_MIN : next;
}

// ---- Setup ----

bool setCurrentArticle(Newsgroup* g, bool unreadOnly, bool checkAvailable, bool* found,
                       long chunk) {
  long old = g->current;
  if (found) *found = false;
  if (g->last < g->first) {
    g->current = g->last + 1;
    return false;
  }
  artListSet(g);
  CurrentSearch search{g, checkAvailable, found ? chunk : 0};
  Search r = search.forward(searchStart(g), unread);
  if (r == Search::Passed) {
    if (unreadOnly) {
      g->current = g->last + 1;
    } else {
      r = search.backward(g->last);
      if (r == Search::Passed) g->current = g->last + 1;
    }
  }
  if (r == Search::Stopped) return false;
  if (found) *found = true;
  return g->current != old && g->current <= g->last;
}

bool articleIsAvailable(Newsgroup* g, long n) {
  ArtStruct* node = artStructGet(g, n, false);
  if (!(node->status & DISPLAY_BITS) && displayFileReadable(node)) return true;
  node = artStructGet(g, n, true);
  artTextFree(node->subject);
  node->subject = nullptr;
  artStructSet(g, &node);
  fillUpArray(g, n, n, false, false);
  node = artStructGet(g, n, false);
  if (node->subject && !(node->status & ART_MISSING)) return true;
  // The question was given up, not answered: nothing is known of the article.
  if (serverGivenUp()) return false;
  // Whatever kept the subject away (the server, or the group gone from it), the article cannot
  // be shown: it counts as missing, so no search comes back to it.
  if (!(node->status & ART_MISSING)) {
    node = artStructGet(g, n, true);
    artStructClear(node, node->status);
    node->status |= ART_MISSING;
    artStructSet(g, &node);
  }
  return false;
}

bool fetchHeadersIncremental(Newsgroup* g, int* stage, long from, long to, bool unreadOnly,
                             bool withNewsgroups) {
  static const int ALL[] = {STAGE_SUBJECTS, STAGE_AUTHORS, STAGE_LINES, STAGE_NEWSGROUPS,
                            STAGE_DATES,    STAGE_IDS,     STAGE_XREFS, STAGE_REFS};
  if (stage && (*stage < STAGE_SUBJECTS || *stage > STAGE_XREFS)) return true;
  bool chunked = stage && !FinishingPrefetch;
  time_t started = time(nullptr);
  long limit = HeaderChunkSize;
  bool done = true;
  if (stage) {
    done = runHeaderStage(g, *stage, from, to, unreadOnly, withNewsgroups, chunked ? &limit : nullptr);
  } else {
    for (int s : ALL) done = runHeaderStage(g, s, from, to, unreadOnly, withNewsgroups, nullptr);
  }
  if (!done) HeaderChunkSize = adaptChunkSize(HeaderChunkSize, long(time(nullptr) - started));
  return done;
}

bool setUpGroupIncremental(Newsgroup* g, int* stage, bool updateLast, bool kill, bool unreadOnly,
                           bool thread, long from, long to) {
  bool all = stage == nullptr;
  auto at = [&](int s) { return all || *stage == s; };
  // A background prefetch of this group is finished here when it was preparing the group the
  // way it is now wanted (unread articles, kill files applied); any other is abandoned.  A group
  // prefetched completely needs no setup at all.
  if (all) {
    if (PrefetchingGroup && (PrefetchingGroup != g || !(kill && unreadOnly))) cancelPrefetch();
    if (PrefetchingGroup == g) finishPrefetch(g);
    if (PrefetchedGroup && PrefetchedGroup != g) cancelPrefetch();
    if (PrefetchedGroup == g) {
      PrefetchedGroup = nullptr;
      prefetchNextGroup(g);
      return true;
    }
  }
  bool result = true;
  for (;;) {
    result = true;
    if (at(STAGE_GROUP)) refreshNumbers(g, updateLast, all);
    if (g->last < g->first) break;
    if (at(STAGE_CURRENT)) {
      bool found = false;
      setCurrentArticle(g, unreadOnly, false, all ? nullptr : &found, CurrentChunkSize);
    }
    long low = from ? from : g->current;
    long high = to ? to : g->last;
    if (all || (*stage >= STAGE_SUBJECTS && *stage <= STAGE_XREFS))
      result = fetchHeadersIncremental(g, stage, low, high, unreadOnly, kill);
    if (at(STAGE_KILL)) {
      if (app_resources.killFiles && kill) {
        uint8_t before = g->fetch;
        bool done = checkKillFiles(g, !all && !FinishingPrefetch);
        uint8_t added = static_cast<uint8_t>(g->fetch & ~before);
        if (!done || added) {
          // Headers the kill files need come first: all over again, or from the first header
          // stage whose fetch bit appeared.
          if (all) continue;
          for (int s = STAGE_NEWSGROUPS; s <= STAGE_THREAD; ++s) {
            if (added & (1u << (s - STAGE_NEWSGROUPS))) {
              *stage = s;
              break;
            }
          }
          return false;
        }
      }
      if (!recheckCurrent(g, unreadOnly)) {
        if (all) continue;
        *stage = STAGE_CURRENT;
        return false;
      }
    }
    if (at(STAGE_THREAD) && thread)
      result = threadIncremental(g, stage, low, high, static_cast<uint16_t>(~ART_LISTED));
    break;
  }
  // Entering a group keeps the prefetch one group ahead of the reader.
  if (all) {
    PrefetchedGroup = nullptr;
    prefetchNextGroup(g);
  }
  return result;
}

// ---- Entering and leaving ----

EnterResult enterNewsgroup(const char* name, int flags) {
  Newsgroup* g = name ? findGroup(name, flags) : nullptr;
  if (!g) return EnterResult::Failed;
  bool wasUnsubscribed = !(g->status & GROUP_SUBSCRIBED);
  if (wasUnsubscribed) {
    EnterResult r = takeUnsubscribed(g, flags);
    if (r != EnterResult::Entered) return r;
  }
  if (!(flags & ENTER_SETUP)) {
    CurrentGroup = g;
    return EnterResult::Entered;
  }
  bool unreadOnly = flags & ENTER_UNREAD_ONLY;
  // A prefetch of the group took in new articles already when rescanOnEnter is set.
  bool prefetched = unreadOnly && (g == PrefetchingGroup || g == PrefetchedGroup);
  if ((app_resources.rescanOnEnter && !prefetched) || wasUnsubscribed)
    setUpGroupIncremental(g, nullptr, true, false, unreadOnly, false, 0, 0);
  // The user's own postings that arrived count as read before the first unread one is looked for.
  if (ownPostsWaiting(g)) ownPostsMarkArrived(g);
  if (g->last >= g->first) {
    do {
      setUpGroupIncremental(g, nullptr, false, true, unreadOnly, true, 0, 0);
    } while (g->last >= g->first && setCurrentArticle(g, unreadOnly, true));
  }
  if (g->last < g->first) return EnterResult::NoArticles;
  EnterResult result = EnterResult::EnteredNoCurrent;
  if (g->current <= g->last)
    result = artStructGet(g, g->current, false)->status & ART_READ ? EnterResult::EnteredRead
                                                                   : EnterResult::Entered;
  if (unreadOnly && result != EnterResult::Entered) return EnterResult::NoUnread;
  groupSnapshotSave(g);
  CurrentGroup = g;
  return result;
}

void exitNewsgroup() { CurrentGroup = nullptr; }

void releaseNewsgroupResources(Newsgroup* g) {
  if (!g) return;
  groupSnapshotFree(g);
  idTableFree(g->threadTable);
  g->threadTable = nullptr;
  if (!g->articles || g->last < g->first) return;
  artListEditRange(g, g->first, g->last, [](ArtStruct* run) { artStructClear(run, KEPT_ON_LEAVING); });
}

// ---- Articles ----

ArticleFetch getArticle(Newsgroup* g, long n, FileCacheEntry*** file, const char** question) {
  if (!reuseDisplayFile(g, n) && !fetchDisplayFile(g, n)) return ArticleFetch::NotAvailable;
  ArtStruct* node = artStructGet(g, n, true);
  if (!(node->status & ART_KEEP_UNREAD)) node->status |= ART_READ;
  FileCacheEntry** cell = node->file;
  artStructSet(g, &node);
  if (file) *file = cell;
  const char* q = buildQuestion(g, n);
  if (question) *question = q;
  handleXref(g, n);
  return ArticleFetch::Shown;
}

ArticleFetch toggleHeaders(FileCacheEntry*** file, const char** question) {
  return toggle(ART_FULL_HEADERS, file, question);
}

ArticleFetch toggleRotation(FileCacheEntry*** file, const char** question) {
  return toggle(ART_ROT13, file, question);
}

ArticleFetch toggleXlation(FileCacheEntry*** file, const char** question) {
  return toggle(ART_TRANSLATED, file, question);
}

bool fetchAheadDisplayFile(Newsgroup* g, long n) {
  if (n < g->first || n > g->last) return false;
  ArtStruct* node = artStructGet(g, n, false);
  if ((node->status & ART_HAVE_FILE) && displayFileReadable(node)) return true;
  long headerLength = 0;
  FileCacheEntry** cell = getarticle(g, n, &headerLength, articleOptionsOf(0));
  if (!cell) return false;
  // Not on display: the cache may reclaim the file when it needs room.
  if (*cell) file_cache_file_unlock(FileCache, *cell);
  node = artStructGet(g, n, true);
  dropDisplayFile(node);
  node->file = cell;
  node->status = static_cast<uint16_t>((node->status & ~DISPLAY_BITS) | ART_HAVE_FILE);
  artStructSet(g, &node);
  return true;
}

void fetchAheadXref(Newsgroup* g, long n) {
  if (n < g->first || n > g->last) return;
  const ArtStruct* seen = artStructGet(g, n, false);
  if (seen->xref || (seen->status & (ART_XREF_DONE | ART_MISSING))) return;
  char* value = nullptr;
  xhdr(g, n, "xref", &value);
  // Not answered: showing the article asks again.
  if (!value) return;
  ArtStruct* node = artStructGet(g, n, true);
  if (!node->xref) node->xref = artTextStore(value, false);
  artStructSet(g, &node);
  free(value);
}

void freePrefetchedGroupArticle() {
  Newsgroup* g = PrefetchedGroup;
  if (!g || !g->articles || g->current > g->last) return;
  ArtStruct* node = artStructGet(g, g->current, true);
  dropDisplayFile(node);
  artStructSet(g, &node);
}

void handleXref(Newsgroup* g, long n) {
  ArtStruct* node = artStructGet(g, n, false);
  if (node->status & ART_XREF_DONE) return;
  std::string xref;
  if (node->xref) {
    xref = node->xref;
  } else {
    char* value = nullptr;
    xhdr(g, n, "xref", &value);
    if (value) xref = value;
    free(value);
  }
  xrefEntries(xref, [g, n](const std::string& name, long number) {
    if (Newsgroup* other = newsGroupTableLookup(name.c_str())) markCopy(g, n, other, number);
  });
  // Done for this article even when it names no other group, so it is not asked again.
  node = artStructGet(g, n, true);
  node->status |= ART_XREF_DONE;
  artStructSet(g, &node);
}

void xrefEntries(const std::string& xref,
                 const std::function<void(const std::string& group, long number)>& each) {
  // The first word names the host; then "group:number" entries.
  size_t at = xref.find_first_of(" \t");
  while (at != std::string::npos) {
    size_t begin = xref.find_first_not_of(" \t", at);
    if (begin == std::string::npos) break;
    at = xref.find_first_of(" \t", begin);
    std::string entry = xref.substr(begin, at == std::string::npos ? std::string::npos : at - begin);
    size_t colon = entry.rfind(':');
    if (colon == std::string::npos || colon == 0) continue;
    char* end = nullptr;
    long number = strtol(entry.c_str() + colon + 1, &end, 10);
    if (*end != '\0') continue;
    each(entry.substr(0, colon), number);
  }
}

void enterReset() {
  backgroundReset();
  ownPostsReset();
  FinishingPrefetch = false;
  PrefetchedGroup = nullptr;
  HeaderChunkSize = CurrentChunkSize = ThreadChunkSize = KillChunkSize = CHUNK_MIN;
  KillChunkGroup = nullptr;
}

bool prefetchArticleFile(Newsgroup* g, long n) {
  if (!g || !g->articles || n < g->first || n > g->last) return false;
  ArtStruct* node = artStructGet(g, n, false);
  if (node->status & ART_MISSING) return false;
  if ((node->status & ART_HAVE_FILE) && displayFileReadable(node)) return true;
  if (!fetchDisplayFile(g, n)) return false;
  // Fetched ahead: idle until it is shown, so the cache may take it back when it needs room.
  node = artStructGet(g, n, false);
  if (node->file && *node->file) file_cache_file_unlock(FileCache, *node->file);
  return true;
}
