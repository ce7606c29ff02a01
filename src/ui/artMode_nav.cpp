// Article mode, the article shown and moving between articles: showing an article, the nearby
// article in each direction, leaving the group, the next group, and the reading commands.
#include <X11/Intrinsic.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "core/error_hnds.h"
#include "core/mesg.h"
#include "core/mesg_strings.h"
#include "core/resources.h"
#include "core/screen.h"
#include "core/utils.h"
#include "model/artstruct.h"
#include "model/file_cache.h"
#include "newsrc/newsrcfile.h"
#include "nntp/server.h"
#include "reading/internals.h"
#include "ui/InfoLine.h"
#include "ui/Text.h"
#include "ui/allMode.h"
#include "ui/artMode.h"
#include "ui/artMode_internal.h"
#include "uistate/cursor.h"
#include "uistate/modes.h"
#include "ui/ngMode.h"
#include "ui/composeWindow.h"
#include "ui/xthelper.h"

namespace artmode {

// Finds an article's line in the subject index, fetches it and puts its file in the text view, and
// goes to another group when the search finds nothing. A reading command sets search flags in the
// shared ArtNav.status, getNearbyArticle scans from the insertion point, and foundArticle marks
// the line it stopped on and displays the file. Index positions are byte offsets into
// Art.index.text, and the subject view is edited in step with it so that one offset fits both. The
// cell in ArtNav.shownCell has its file unlocked by releaseShown, which has to run before the
// group's resources are released.
ArtNavState ArtNav;

namespace {

// Loads the cached file into the article view and records it in ArtNav. A missing cell, entry or
// file name leaves the view and the record as they were.
void showFile(FileCacheEntry** file, const char* question, long number) {
  const char* name = file != nullptr && *file != nullptr ? file_cache_file_name(FileCache, *file)
                                                        : nullptr;
  std::string status = question != nullptr ? question : "";
  if (name == nullptr) return;
  // Showing the same article from the same file again ends here, so the view is not reloaded and
  // the info line and the fetch ahead are not repeated.
  if (ArtNav.shownNumber == number && ArtNav.shownFile == name &&
      TextGetFile(Art.articleText) == name)
    return;
  TextSetFile(Art.articleText, name);
  ArtNav.shownFile = name;
  ArtNav.shownNumber = number;
  setBottomInfoLine(status.c_str());
  xthHandlePendingExposeEvents();
  fetchNextUnreadAhead();
}

// Puts the next earlier article in front of the index (the view too); false when there is none.
bool getPrevious(long* number) {
  const char* line = getPrevSubject(subjectColumns());
  if (line == nullptr) return false;
  // getPrevSubject has already stepped NextPreviousArticle below the article it returned, so the
  // number is one higher: 41 there means the line is for article 42.
  long n = NextPreviousArticle + 1;
  std::string text = line;
  subjectIndexPrepend(&Art.index, text, {n});
  // The same text goes in at offset 0 of the view as was put in front of the index. Offsets held
  // by a caller are now one line short; getNearbyArticle corrects its own.
  TextReplace(Art.subjectText, text.c_str(), static_cast<long>(text.size()), 0, 0);
  Art.firstListedArticle = n;
  if (number != nullptr) *number = n;
  setListed(n);
  setSensitive("artResort", true);
  Art.listSorted = false;
  return true;
}

// Empties both views and forgets the articles shown. The prefetch is stopped and the file unlocked
// first, while the group's resources still exist; leaveGroup frees them right after.
void clearViews() {
  cancelArticlePrefetch();
  releaseShown();
  ArtNav.currentArticle = ArtNav.prevArticle = 0;
  subjectIndexClear(&Art.index);
  TextSetString(Art.subjectText, "");
  TextClear(Art.articleText);
  ArtNav.shownFile.clear();
  ArtNav.shownNumber = 0;
}

// With updateNewsrc set this does not return until updatenewsrc succeeds; each failure goes
// through the retry error handler.
void writeNewsrcWhenAsked() {
  if (!app_resources.updateNewsrc) return;
  while (!updatenewsrc()) ehErrorRetryZAF(MSG_CANT_UPDATE_NEWSRC, true);
}

// getNearbyNewsgroup on a std::string name.
long nearbyNewsgroup(const std::string& text, std::string* name) {
  // The callee takes a char** and may change the pointer, so it gets a heap copy, or null for an
  // empty name. Whatever pointer comes back is copied into *name and freed here.
  char* n = name->empty() ? nullptr : strdup(name->c_str());
  long pos = getNearbyNewsgroup(text.c_str(), &n);
  *name = n != nullptr ? n : "";
  free(n);
  return pos;
}

// Looks for the word in the first 15 characters of the line at most, so that a group name further
// on cannot match. With pos 100 and the line ending at 140, characters 100 to 114 are searched; a
// line ending at 108 is searched up to there.
bool lineSaysBeforeName(const std::string& list, long pos, const char* word) {
  long end = std::min(pos + 15, lineEnd(list, pos));
  return list.substr(static_cast<size_t>(pos), static_cast<size_t>(end - pos)).find(word) !=
         std::string::npos;
}

void skipMessage() { mesgPane(MESG_ERROR | MESG_APPEND, 0, "%s", "Skipping to next newsgroup."); }

// A selection is read from its first line; without one, the article under the cursor when the
// cursor is not on the current one.
void takeSelection(int* flags) {
  long left = 0, right = 0;
  if (TextGetSelectedLines(Art.subjectText, &left, &right)) {
    TextUnsetSelection(Art.subjectText);
    // getNearbyArticle starts from the insertion point, so moving it is what makes the selection
    // count.
    TextSetInsertionPoint(Art.subjectText, left);
    *flags |= NEARBY_HERE;
  } else if (!cursorOnCurrent()) {
    *flags |= NEARBY_HERE;
  }
}

}  // namespace

// ---- Showing articles --------------------------------------------------------------------------

void releaseShown() {
  if (ArtNav.shownCell != nullptr && *ArtNav.shownCell != nullptr)
    file_cache_file_unlock(FileCache, *ArtNav.shownCell);
  // Clearing the pointer makes a second call harmless: the same cell is not unlocked twice.
  ArtNav.shownCell = nullptr;
}

// The article at the insertion point's line becomes the one shown.
void foundArticle(FileCacheEntry** file, const char* question, int direction) {
  std::string status = question != nullptr ? question : "";
  // Must come before currentArticle is overwritten below. artLastFunction goes back to this
  // number, so using it twice returns to the starting article: current 12 and previous 7 become 7
  // and 12, then 12 and 7 again.
  ArtNav.prevArticle = ArtNav.currentArticle;
  if (ArtNav.prevArticle != 0) setSensitive("artLast", true);
  // When the same cell is shown again its lock is kept, since the file is still in use.
  if (ArtNav.shownCell != file) releaseShown();
  long pos = insertionLine();
  long n = markStringRead(&Art.index.text, pos);
  // The read mark is the line's first character, so one character is redrawn.
  TextInvalidate(Art.subjectText, Art.index.text, pos, pos + 1);
  TextSetInsertionPoint(Art.subjectText, pos);
  ArtNav.currentArticle = n;
  CurrentGroup->current = n;
  ArtNav.shownCell = file;
  adjustMinMaxLines(direction);
  TextDisplay(Art.subjectText);
  showFile(file, status.c_str(), n);
}

// Fetches the article of the line at `pos`: true when it is the group's current article now,
// with the insertion point on its line; otherwise reported and its line gone.
bool fetchLine(long pos, FileCacheEntry*** file, const char** question, long* number) {
  // False has two meanings: the fetch was given up and the line is still there, or the article is
  // unavailable and its line was removed. Callers that go on searching must ask serverGivenUp() to
  // tell them apart.
  long n = lineArticleNumber(Art.index.text, pos);
  if (checkArticle(n) && getArticle(CurrentGroup, n, file, question) == ArticleFetch::Shown) {
    CurrentGroup->current = n;
    TextSetInsertionPoint(Art.subjectText, pos);
    if (number != nullptr) *number = n;
    return true;
  }
  // A fetch the user cancelled says nothing of the article: its line stays.
  if (serverGivenUp()) return false;
  notAvailable(n);
  removeIndexLine(pos);
  return false;
}

// Searches the index line by line from the insertion point and fetches the first line that fits
// the flags. NEARBY_HERE tries the starting line before moving. NEARBY_WRAP lets a forward search
// continue at the top, and together with NEARBY_PREVIOUS lets a backward search pull in older
// articles. On success fetchLine has set the insertion point; on failure it is left where the
// search stopped.
bool getNearbyArticle(int flags, FileCacheEntry*** file, const char** question, long* number) {
  bool forward = flags & NEARBY_FORWARD;
  // p0 is the line where the search began and ends a wrapped search. It is an offset, so it must
  // be adjusted whenever a line before it is added or removed.
  long p0 = insertionLine();
  long pos = p0;
  bool move = !(flags & NEARBY_HERE);
  for (;;) {
    if (move) {
      if (forward) {
        if (!moveCursor(true, Art.index.text, &pos)) {
          if (!(flags & NEARBY_WRAP)) break;
          pos = 0;
        }
        if (pos == p0) break;  // the whole index has been searched
      } else if (pos == 0 || !moveCursor(false, Art.index.text, &pos)) {
        if (!(flags & NEARBY_WRAP) || !(flags & NEARBY_PREVIOUS) || !getPrevious(nullptr)) {
          pos = 0;
          break;
        }
        pos = 0;
        // The new line pushed the starting line down: with lines of 80 characters, a start at 160
        // is now at 240.
        p0 += static_cast<long>(Art.index.lineLength);
      }
    }
    move = true;
    // Reached with an empty index, or after the last line was removed. The next round then moves,
    // which either wraps or ends the search.
    if (pos >= indexSize()) continue;
    // Only a blank first column counts as unread here, so lines marked "+" or "u" are both passed
    // over.
    if ((flags & NEARBY_UNREAD) && Art.index.text[static_cast<size_t>(pos)] != ' ') continue;
    // Measured before the fetch, because fetchLine may remove the line.
    long lineLength = lineAfter(Art.index.text, pos) - pos;
    if (fetchLine(pos, file, question, number)) return true;
    // The line was not removed in this case, so the offset corrections below must not run.
    if (serverGivenUp()) break;
    // A removed line above the start pulls the start up: with 80-character lines, a start at 240
    // becomes 160 when the line at 80 goes.
    if (pos < p0) p0 -= lineLength;
    if (forward) move = false;  // the following line moved into place
    if (pos > indexSize()) pos = indexSize();
  }
  if (pos > indexSize()) pos = indexSize();
  TextSetInsertionPoint(Art.subjectText, pos);
  return false;
}

// ---- Leaving the group ---------------------------------------------------------------------------

void leaveGroup() {
  // The order matters: the views let go of the file before the group's resources are released, and
  // the newsrc is written before the group is exited.
  clearViews();
  releaseNewsgroupResources(CurrentGroup);
  writeNewsrcWhenAsked();
  exitNewsgroup();
  if (PreviousMode == MODE_ALL_GROUPS)
    switchToAllMode();
  else
    switchToNewsgroupMode(true);
  dropLastRegexp();
}

// No article left to read here: the next group, or back to the list.
void noMoreArticles() {
  // Cancelled: the reader stays where he is.
  if (serverGivenUp()) return;
  if (app_resources.stayInArticleMode)
    nextGroup();
  else
    leaveGroup();
}

// Tries the groups after the current one in the cached list until one can be entered and shown; if
// the list runs out, the group being read is left.
void nextGroup() {
  Newsgroup* old = CurrentGroup;
  ArtNav.currentArticle = ArtNav.prevArticle = 0;
  // A search expression belongs to the group it was typed in.
  dropLastRegexp();
  // The list is built once and kept in Art, so later calls walk the same lines.
  if (!Art.haveGroupList) {
    char* list = unreadGroups(0, newsgroupDisplayMode());
    Art.groupList = list != nullptr ? list : "";
    free(list);
    Art.haveGroupList = true;
  }
  const std::string& list = Art.groupList;
  std::string at = CurrentIndexGroup;
  long pos = nearbyNewsgroup(list, &at);
  std::string name;
  for (;;) {
    currentGroup(MODE_NEWSGROUP, list, &name, pos);
    // Steps over lines naming the group just read or just tried. A failed attempt stores its name
    // in CurrentIndexGroup at the end of the loop, and this is what then moves the search past it.
    while (!name.empty() && name == CurrentIndexGroup) {
      if (!moveCursor(true, list, &pos) || pos >= static_cast<long>(list.size())) {
        name.clear();
        break;
      }
      currentGroup(MODE_NEWSGROUP, list, &name, pos);
    }
    if (name.empty()) break;
    // In this mode, without a rescan on entering, the line's own text decides: groups whose line
    // does not say they have unread articles are passed over without being entered.
    if (newsgroupDisplayMode() && !app_resources.rescanOnEnter) {
      while (pos < static_cast<long>(list.size()) && !lineSaysBeforeName(list, pos, MSG_UNREAD))
        moveCursor(true, list, &pos);
      if (pos >= static_cast<long>(list.size())) break;
      currentGroup(MODE_NEWSGROUP, list, &name, pos);
    }
    EnterResult result = enterNewsgroup(name.c_str(), ENTER_SETUP | ENTER_UNREAD_ONLY);
    if (result == EnterResult::Entered) {
      cancelArticlePrefetch();
      releaseShown();
      // Any other result falls through to the end of the loop, and the next group is tried.
      if (switchToArticleMode() == 1) {
        // The old group is kept until the new one is on screen, because leaving it properly is
        // still needed if no group can be shown. Entering the same group again must not free what
        // is in use.
        if (old != nullptr && old != CurrentGroup) releaseNewsgroupResources(old);
        LastGroup = CurrentIndexGroup = name;
        writeNewsrcWhenAsked();
        return;
      }
    } else if (result == EnterResult::Failed) {
      reportEnterResult(result, name.c_str(), "artNextGroupFunction",
                        {nullptr, MSG_GROUP_GONE, nullptr});
      skipMessage();
    } else if (result == EnterResult::NoArticles) {
      // Reported only when the list line promised news; otherwise the group is passed over
      // silently.
      if (lineSaysBeforeName(list, pos, MSG_NEWS_IN)) {
        mesgPane(MESG_INFO, 0, "No articles in `%s'.\n\tThey were probably expired or cancelled.",
                 name.c_str());
        skipMessage();
      }
    } else if (result == EnterResult::NoUnread) {
      if (lineSaysBeforeName(list, pos, MSG_UNREAD)) {
        mesgPane(MESG_INFO, 0, "No unread articles in `%s'.\n\tThey were probably killed.",
                 name.c_str());
        skipMessage();
      }
    } else {
      reportEnterResult(result, name.c_str(), "artNextGroupFunction", {nullptr, nullptr, nullptr});
    }
    CurrentIndexGroup = name;
  }
  // No further group: leave the one being read.
  CurrentGroup = old;
  leaveGroup();
}

// Runs the search the calling command has put in ArtNav.status. The flags are set back to
// NEARBY_FORWARD on both paths, so a request such as NEXT_UNREAD lasts for one command.
void readNext() {
  TextDisableRedisplay(Art.subjectText);
  takeSelection(&ArtNav.status);
  FileCacheEntry** file = nullptr;
  const char* question = nullptr;
  long n = 0;
  if (getNearbyArticle(ArtNav.status, &file, &question, &n)) {
    foundArticle(file, question, 1);
    ArtNav.status = NEARBY_FORWARD;
    TextEnableRedisplay(Art.subjectText);
  } else {
    ArtNav.status = NEARBY_FORWARD;
    // Redisplay is enabled again before noMoreArticles, which may leave the group or enter
    // another.
    TextEnableRedisplay(Art.subjectText);
    noMoreArticles();
  }
}

// From the insertion point on, the first unread article (0x1d); none: the group is done.
void readFirstUnread(int direction, bool fedUp) {
  FileCacheEntry** file = nullptr;
  const char* question = nullptr;
  long n = 0;
  if (getNearbyArticle(FIRST_UNREAD, &file, &question, &n)) {
    foundArticle(file, question, direction);
  } else if (fedUp) {
    // Goes on to another group whatever stayInArticleMode says, unlike noMoreArticles.
    nextGroup();
  } else {
    noMoreArticles();
  }
}

// The subject commands read the article at a selection or away from the current line first.
bool readSelectedInstead(int direction) {
  // True means the command has been dealt with, even if no article was found and the group was
  // left, so the caller must not go on. False means that nothing was selected and the cursor is on
  // the current article.
  long left = 0, right = 0;
  bool selected = TextGetSelectedLines(Art.subjectText, &left, &right);
  if (!selected && cursorOnCurrent()) return false;
  int flags = ENTERING;
  if (selected) {
    TextUnsetSelection(Art.subjectText);
    TextSetInsertionPoint(Art.subjectText, left);
  }
  FileCacheEntry** file = nullptr;
  const char* question = nullptr;
  long n = 0;
  if (getNearbyArticle(flags, &file, &question, &n))
    foundArticle(file, question, direction);
  else
    noMoreArticles();
  return true;
}

void toggleShown(ArticleFetch (*toggle)(FileCacheEntry***, const char**)) {
  FileCacheEntry** file = nullptr;
  const char* question = nullptr;
  // Unless the toggle delivers a file, the view and ArtNav stay unchanged.
  if (toggle(&file, &question) != ArticleFetch::Shown) return;
  std::string status = question != nullptr ? question : "";
  const char* name = file != nullptr && *file != nullptr ? file_cache_file_name(FileCache, *file)
                                                        : nullptr;
  if (name == nullptr) return;
  ArtNav.shownCell = file;
  // Reloads without the check showFile makes, since the article is the same one and only its
  // presentation may differ. The current and previous article numbers are not touched.
  TextClear(Art.articleText);
  TextSetFile(Art.articleText, name);
  ArtNav.shownFile = name;
  ArtNav.shownNumber = CurrentGroup->current;
  setBottomInfoLine(status.c_str());
  xthHandlePendingExposeEvents();
  fetchNextUnreadAhead();
}

}  // namespace artmode

using namespace artmode;

// ---- Commands --------------------------------------------------------------------------------------

void artDoTheRightThing(Widget widget, XEvent* event, String* params, Cardinal* count) {
  if (!inArticleMode()) return;
  // A mouse click goes straight to the next article command and never pages.
  if (event != nullptr && (event->type == ButtonPress || event->type == ButtonRelease)) {
    artNextFunction(widget, event, params, count);
    return;
  }
  if (app_resources.pageArticles) {
    // The toolkit does not scroll a view whose end is in sight: a page that did not move is
    // the last one, as is one that shows nothing but blank lines.
    long top = TextGetTopPosition(Art.articleText);
    TextScrollPage(Art.articleText, true);
    if (TextGetTopPosition(Art.articleText) != top && !TextPastLastPage(Art.articleText)) return;
  }
  if (app_resources.subjectRead) {
    subjectNext();
  } else {
    // Set just before readNext, which reads these flags and resets them.
    ArtNav.status = NEXT_UNREAD;
    readNext();
  }
}

void artNextUnreadFunction(Widget, XEvent*, String*, Cardinal*) {
  if (!inArticleMode()) return;
  ArtNav.status = NEXT_UNREAD;
  readNext();
}

void artPrevFunction(Widget, XEvent*, String*, Cardinal*) {
  if (!inArticleMode()) return;
  TextDisableRedisplay(Art.subjectText);
  // Assigned first, because takeSelection only adds NEARBY_HERE to the flags.
  ArtNav.status = PREVIOUS;
  takeSelection(&ArtNav.status);
  FileCacheEntry** file = nullptr;
  const char* question = nullptr;
  long n = 0;
  // Finding nothing earlier is not the end of the group: the reader stays, with no call to
  // noMoreArticles.
  if (getNearbyArticle(ArtNav.status, &file, &question, &n)) foundArticle(file, question, 0);
  ArtNav.status = NEARBY_FORWARD;
  TextEnableRedisplay(Art.subjectText);
}

void artCurrentFunction(Widget, XEvent*, String*, Cardinal*) {
  if (!inArticleMode()) return;
  TextDisableRedisplay(Art.subjectText);
  long left = 0, right = 0;
  if (TextGetSelectedLines(Art.subjectText, &left, &right)) {
    TextUnsetSelection(Art.subjectText);
    TextSetInsertionPoint(Art.subjectText, left);
  }
  // Tested after the selection has moved the insertion point, so selecting the current article's
  // line changes nothing.
  if (cursorOnCurrent()) {
    TextEnableRedisplay(Art.subjectText);
    return;
  }
  FileCacheEntry** file = nullptr;
  const char* question = nullptr;
  long n = 0;
  // NEARBY_HERE tries the cursor's line first; the flags already in status decide where the search
  // goes if that article is unavailable.
  bool found = getNearbyArticle(ArtNav.status | NEARBY_HERE, &file, &question, &n);
  if (found) {
    foundArticle(file, question, -1);
    ArtNav.status = NEARBY_FORWARD;
  }
  TextEnableRedisplay(Art.subjectText);
  if (!found) noMoreArticles();
}

void artLastFunction(Widget, XEvent*, String*, Cardinal*) {
  if (!inArticleMode()) return;
  if (ArtNav.prevArticle == 0) {
    mesgPane(MESG_INFO, 0, "%s", "No previous article.");
    return;
  }
  // The line can be gone when the article vanished since it was shown.
  long pos = findArticle(ArtNav.prevArticle, true);
  if (pos < 0) {
    notAvailable(ArtNav.prevArticle);
    ArtNav.prevArticle = 0;
    setSensitive("artLast", false);
    return;
  }
  TextDisableRedisplay(Art.subjectText);
  FileCacheEntry** file = nullptr;
  const char* question = nullptr;
  long number = ArtNav.prevArticle;
  // Fetches this one line directly instead of searching, so a neighbouring article is never shown
  // in place of the previous one.
  if (fetchLine(pos, &file, &question, &number)) {
    foundArticle(file, question, -1);
  } else {
    ArtNav.prevArticle = 0;
    setSensitive("artLast", false);
  }
  TextEnableRedisplay(Art.subjectText);
}
