// Article mode, the searches: the next and previous article of a subject, the search of the
// subjects for a regular expression, and the parent of an article in its thread.
#include <X11/Intrinsic.h>
#include <regex.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/mesg.h"
#include "core/mesg_strings.h"
#include "core/resources.h"
#include "core/screen.h"
#include "core/utils.h"
#include "model/artstruct.h"
#include "nntp/server.h"
#include "reading/internals.h"
#include "ui/Text.h"
#include "ui/artMode.h"
#include "ui/artMode_internal.h"
#include "uistate/cursor.h"
#include "uistate/modes.h"
#include "ui/composeWindow.h"

namespace artmode {

ArtSearchState ArtSearch;

namespace {

// What a search gave.
enum class SearchResult {
  Found,          // in the index: the current article now, the insertion point on its line
  FoundEarlier,   // among the earlier articles, whose lines now lead the index
  NoMatch,        // none matches
  Aborted,        // the user cancelled, or the server was given up
  EmptyIndex,     // the index has no line to search
  BadExpression,  // the expression does not compile (reported)
};

// What one index line said to the subject search.
enum class LineTest {
  Found,    // the subject's article, current now
  NotThis,  // not this line (the position unchanged)
  Dropped,  // its article is not available: the line was dropped, the position is the next
};

// ---- Subject next and previous ---------------------------------------------------------------------

// Counts the lines a search examined: the cancel window from the cancelCount-th line on, and
// the abort asked for every `every` lines from then on.
struct SearchCounter {
  long count = 0;
  bool opened = false;
  int every;
  explicit SearchCounter(int pollEvery) : every(pollEvery) {}
  bool aborted() {
    ++count;
    if (!opened && count >= std::max(1, app_resources.cancelCount)) {
      abortClear();
      cancelCreate(nullptr);
      opened = true;
    }
    return opened && count % every == 0 && abortP();
  }
  ~SearchCounter() {
    if (opened) cancelDestroy();
  }
};

// Tests the line at *pos for the subject.
LineTest testSubjectLine(const std::string& subject, long* pos, FileCacheEntry*** file,
                    const char** question, long* number) {
  long n = lineArticleNumber(Art.index.text, *pos);
  const char* s = getSubject(n);
  if (s == nullptr && serverGivenUp()) return LineTest::NotThis;
  if (s == nullptr) {
    notAvailable(n);
    removeIndexLine(*pos);
    return LineTest::Dropped;
  }
  if (utSubjectCompare(s, subject.c_str()) != 0) return LineTest::NotThis;
  return fetchLine(*pos, file, question, number) ? LineTest::Found : LineTest::Dropped;
}

SearchResult isNextSubject(const std::string& subject, long position, FileCacheEntry*** file,
                  const char** question, long* number) {
  SearchCounter counter(10);
  startSearch();
  long pos = position;
  while (pos < indexSize()) {
    if (counter.aborted()) {
      failedSearch();
      return SearchResult::Aborted;
    }
    LineTest r = testSubjectLine(subject, &pos, file, question, number);
    if (r == LineTest::Found) return SearchResult::Found;
    if (r == LineTest::NotThis) moveCursor(true, Art.index.text, &pos);
  }
  return Art.index.text.empty() ? SearchResult::EmptyIndex : SearchResult::NoMatch;
}

// Clears the second index mark of the articles a backward search fetched.
void unmarkFetched(const std::vector<long>& fetched) {
  for (long n : fetched) artListStatusRange(CurrentGroup, n, n, ART_SEARCH_MARK, 0);
}

// The collected lines go in front of the index and the view at once.
void prependCollected(const ReverseLines& collected, const std::vector<long>& fetched, long first) {
  for (long n : fetched)
    if (checkArticle(n)) setListedRange(n, n);
  std::string text = collected.joined();
  subjectIndexPrepend(&Art.index, text, collected.joinedNumbers());
  TextReplace(Art.subjectText, text.c_str(), static_cast<long>(text.size()), 0, 0);
  Art.firstListedArticle = first;
  setSensitive("artResort", true);
  Art.listSorted = false;
  TextSetInsertionPoint(Art.subjectText, 0);
}

// The backward walk shared by the subject and the expression search: up the index, then through
// earlier articles, collecting their lines.  `matches` tells whether a subject is wanted.
// Found, FoundEarlier, NoMatch or Aborted.
template <class Match>
SearchResult searchBackward(Match matches, SearchCounter* counter, FileCacheEntry*** file,
                   const char** question, long* number) {
  startSearch();
  long pos = insertionLine();
  ReverseLines collected;
  std::vector<long> fetched;
  // Every way out but a find: the search is reported failed and its marks go.
  auto giveUp = [&fetched](SearchResult result) {
    failedSearch();
    unmarkFetched(fetched);
    return result;
  };
  for (;;) {
    if (counter->aborted()) return giveUp(SearchResult::Aborted);
    if (pos > 0) {
      moveCursor(false, Art.index.text, &pos);
      long n = lineArticleNumber(Art.index.text, pos);
      const char* s = getSubject(n);
      if (s == nullptr && serverGivenUp()) return giveUp(SearchResult::Aborted);
      if (s == nullptr) {
        notAvailable(n);
        removeIndexLine(pos);
        continue;
      }
      if (!matches(s)) continue;
      if (fetchLine(pos, file, question, number)) return SearchResult::Found;
      if (serverGivenUp()) return giveUp(SearchResult::Aborted);
      continue;
    }
    const char* line = getPrevSubject(subjectColumns());
    if (line == nullptr) return giveUp(SearchResult::NoMatch);
    long n = NextPreviousArticle + 1;
    std::string text = line;
    const char* s = getSubject(n);
    if (s == nullptr && serverGivenUp()) return giveUp(SearchResult::Aborted);
    if (s == nullptr) {
      notAvailable(n);
      continue;
    }
    artListStatusRange(CurrentGroup, n, n, 0, ART_SEARCH_MARK);
    fetched.push_back(n);
    collected.add(text, n);
    if (!matches(s)) continue;
    if (getArticle(CurrentGroup, n, file, question) == ArticleFetch::Shown) {
      CurrentGroup->current = n;
      if (number != nullptr) *number = n;
      prependCollected(collected, fetched, n);
      return SearchResult::FoundEarlier;
    }
    if (serverGivenUp()) return giveUp(SearchResult::Aborted);
    notAvailable(n);
    collected.dropLast();
  }
}

SearchResult isPrevSubject(const std::string& subject, FileCacheEntry*** file, const char** question,
                  long* number) {
  abortClear();
  SearchCounter counter(1);
  return searchBackward(
      [&subject](const char* s) { return utSubjectCompare(s, subject.c_str()) == 0; }, &counter,
      file, question, number);
}

void subjectInfo(const char* format, const std::string& text, bool flush) {
  std::string line = format;
  size_t at = line.find("%s");
  if (at != std::string::npos) line.replace(at, 2, text);
  info(line.c_str(), flush);
}

void exhaustedToTop() {
  info("Subject has been exhausted", true);
  TextSetInsertionPoint(Art.subjectText, 0);
  readFirstUnread(-1, false);
}

SearchResult subjectSearch(bool forward, long position, const std::string& expression,
                  FileCacheEntry*** file, const char** question, long* number) {
  Regex regex;
  if (!compileSearch(expression, &regex)) return SearchResult::BadExpression;
  CancelWindow window;
  auto matches = [&regex](const char* s) { return regexec(&regex.re, s, 0, nullptr, 0) == 0; };
  if (!forward) {
    SearchCounter counter(1);
    counter.opened = true;  // the window is up already
    SearchResult r = searchBackward(matches, &counter, file, question, number);
    counter.opened = false;
    return r == SearchResult::FoundEarlier ? SearchResult::Found : r;
  }
  if (Art.index.text.empty()) return SearchResult::EmptyIndex;
  long pos = position;
  bool move = true;
  for (;;) {
    if (abortP()) return SearchResult::Aborted;
    if (move && !moveCursor(true, Art.index.text, &pos)) return SearchResult::NoMatch;
    move = true;
    if (pos >= indexSize()) return SearchResult::NoMatch;
    long n = lineArticleNumber(Art.index.text, pos);
    const char* s = getSubject(n);
    if (s == nullptr && serverGivenUp()) return SearchResult::Aborted;
    if (s == nullptr) {
      notAvailable(n);
      removeIndexLine(pos);
      move = false;
      continue;
    }
    if (!matches(s)) continue;
    if (fetchLine(pos, file, question, number)) return SearchResult::Found;
    if (serverGivenUp()) return SearchResult::Aborted;
    move = false;
  }
}

// The parent among the group's articles of the message-id, searched in blocks of 11 numbers
// from the last article down; 0 none, -1 aborted.
long searchParentById(const std::string& id, bool* windowOpen) {
  Newsgroup* g = CurrentGroup;
  if (!*windowOpen) {
    abortClear();
    cancelCreate("CancelThreadParent");
    *windowOpen = true;
  }
  for (long high = g->last; high >= g->first; high -= 11) {
    long low = std::max(g->first, high - 10);
    long limit = 0;
    getidlist(g, low, high, false, &limit);
    for (long n = high; n >= low; --n) {
      ArtStruct* node = artStructGet(g, n, false);
      if (node->id != nullptr && id == node->id && articleIsAvailable(g, n)) return n;
    }
    if (abortP()) return -1;
  }
  return 0;
}


// The parent of article n; 0 none, -1 aborted.
long findParent(long n, bool useLink) {
  Newsgroup* g = CurrentGroup;
  ArtStruct* node = artStructGet(g, n, false);
  if (useLink && node->parent > 0 && articleIsAvailable(g, node->parent)) return node->parent;
  std::string refs;
  if (node->references != nullptr) {
    refs = node->references;
  } else if (!(g->fetch & FETCH_REFS)) {
    // The group does not fetch References for everyone: ask for this article's.
    char* value = nullptr;
    xhdr(g, n, "references", &value);
    if (value != nullptr) refs = value;
    free(value);
  }
  std::vector<std::string> ids;
  for (size_t at = 0; (at = refs.find('<', at)) != std::string::npos;) {
    size_t close = refs.find('>', at);
    if (close == std::string::npos) break;
    ids.push_back(refs.substr(at, close - at + 1));
    at = close + 1;
  }
  ArtSearch.parentReferences = !ids.empty();
  bool windowOpen = false;
  long parent = 0;
  for (auto it = ids.rbegin(); it != ids.rend() && parent == 0; ++it) {
    long found = getArticleNumberFromIdXref(g, it->c_str());
    if (found > 0) {
      if (articleIsAvailable(g, found)) parent = found;
    } else if (found == 0) {
      found = searchParentById(*it, &windowOpen);
      if (found < 0) parent = -1;
      else parent = found;
    }
  }
  if (windowOpen) cancelDestroy();
  return parent;
}


}  // namespace

void dropLastRegexp() {
  ArtSearch.lastRegexp.clear();
  ArtSearch.haveLastRegexp = false;
}

namespace {

// The subject search in one direction from the current article; its subject exhausted, forward
// reads the first unread article from the top, backward only says so.
void subjectStep(bool forward) {
  int direction = forward ? 1 : 0;
  auto exhausted = [forward] {
    if (forward)
      exhaustedToTop();
    else
      info("Subject has been exhausted", true);
  };
  TextDisableRedisplay(Art.subjectText);
  if (readSelectedInstead(direction)) {
    TextEnableRedisplay(Art.subjectText);
    return;
  }
  FileCacheEntry** file = nullptr;
  const char* question = nullptr;
  long n = 0;
  const char* s = getSubject(CurrentGroup->current);
  if (s == nullptr) {
    notAvailable(CurrentGroup->current);
    TextEnableRedisplay(Art.subjectText);
    exhausted();
    return;
  }
  std::string subject = s;
  SearchResult r;
  if (forward) {
    long pos = insertionLine();
    moveCursor(true, Art.index.text, &pos);
    r = isNextSubject(subject, pos, &file, &question, &n);
  } else {
    r = Art.index.text.empty() ? SearchResult::EmptyIndex
                               : isPrevSubject(subject, &file, &question, &n);
  }
  TextEnableRedisplay(Art.subjectText);
  if (r == SearchResult::Found || r == SearchResult::FoundEarlier) {
    subjectInfo("Subject search: %s", subject, false);
    foundArticle(file, question, direction);
  } else if (r == SearchResult::Aborted) {
    info("search aborted", true);
  } else if (r == SearchResult::NoMatch) {
    exhausted();
  } else {
    noMoreArticles();
  }
}

}  // namespace

void subjectNext() { subjectStep(true); }

void subjectPrev() { subjectStep(false); }

// ---- The regular-expression subject search ---------------------------------------------------------

bool compileSearch(const std::string& expression, Regex* regex) {
  int code = regcomp(&regex->re, expression.c_str(), REG_NOSUB);
  if (code != 0) {
    char text[256];
    regerror(code, &regex->re, text, sizeof text);
    mesgPane(MESG_ERROR, 0, MSG_BAD_REGEXP, expression.c_str(), text);
    return false;
  }
  regex->ok = true;
  return true;
}

CancelWindow::CancelWindow() {
  abortClear();
  cancelCreate(nullptr);
}

CancelWindow::~CancelWindow() { cancelDestroy(); }

void doSubSearch(const std::string& expression, bool forward) {
  TextDisableRedisplay(Art.subjectText);
  TextUnsetSelection(Art.subjectText);
  FileCacheEntry** file = nullptr;
  const char* question = nullptr;
  long n = 0;
  SearchResult r = subjectSearch(forward, insertionLine(), expression, &file, &question, &n);
  TextEnableRedisplay(Art.subjectText);
  if (r == SearchResult::Found) {
    subjectInfo("Search for expression %s", expression, true);
    foundArticle(file, question, forward ? 1 : 0);
  } else if (r == SearchResult::NoMatch) {
    subjectInfo("Search for expression %s: no match was found", expression, true);
  } else if (r == SearchResult::Aborted) {
    info("search aborted", true);
  } else if (r == SearchResult::EmptyIndex) {
    noMoreArticles();
  }
}

}  // namespace artmode

using namespace artmode;

void artThreadParentFunction(Widget, XEvent* event, String*, Cardinal* count) {
  if (!inArticleMode()) return;
  bool useLink = !((eventModifiers(triggeringEvent(event)) & ShiftMask) || hasParams(count));
  long left = 0, right = 0;
  if (!TextGetSelectedOrCurrentLines(Art.subjectText, &left, &right)) return;
  TextUnsetSelection(Art.subjectText);
  TextSetInsertionPoint(Art.subjectText, left);
  long n = lineArticleNumber(Art.index.text, left);
  if (!checkArticle(n)) return;
  long parent = findParent(n, useLink);
  if (parent < 0) return;
  if (parent == 0) {
    info(ArtSearch.parentReferences ? "Article's parent is unavailable." : "Article has no parent.",
         true);
    return;
  }
  fillUpArray(CurrentGroup, parent, parent, false, false);
  TextDisableRedisplay(Art.subjectText);
  (void)listArticle(parent);
  long pos = findArticle(parent, false);
  TextSetInsertionPoint(Art.subjectText, pos);
  FileCacheEntry** file = nullptr;
  const char* question = nullptr;
  if (fetchLine(pos, &file, &question, nullptr)) foundArticle(file, question, 0);
  TextEnableRedisplay(Art.subjectText);
}
