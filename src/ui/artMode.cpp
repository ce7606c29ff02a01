// Article mode: the subject index of one group above, the current article below, the reading
// and navigation commands and the subject search.
#include "ui/artMode.h"

#include <X11/StringDefs.h>
#include <X11/Xaw/Paned.h>
#include <regex.h>
#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/error_hnds.h"
#include "core/mesg.h"
#include "core/mesg_strings.h"
#include "core/resources.h"
#include "ui/resources_x.h"
#include "core/screen.h"
#include "core/utils.h"
#include "compose/cancel.h"
#include "compose/save.h"
#include "model/artstruct.h"
#include "model/file_cache.h"
#include "model/snapshot.h"
#include "newsrc/newsrcfile.h"
#include "nntp/server.h"
#include "reading/artformat.h"
#include "reading/killfile.h"
#include "reading/mimepart.h"
#include "reading/internals.h"
#include "reading/prefetch.h"
#include "reading/sort.h"
#include "ui/ButtonBox.h"
#include "ui/background.h"
#include "ui/Frame.h"
#include "ui/InfoLine.h"
#include "ui/Text.h"
#include "ui/allMode.h"
#include "uistate/artIndex.h"
#include "ui/composeWindow.h"
#include "uistate/cursor.h"
#include "ui/dialogs.h"
#include "uistate/modes.h"
#include "ui/ngMode.h"
#include "ui/xthelper.h"

namespace {

// Search flags of getNearbyArticle.
constexpr int NEARBY_FORWARD = 0x01;   // downwards; otherwise upwards
constexpr int NEARBY_PREVIOUS = 0x02;  // above the top, add the next earlier article
constexpr int NEARBY_HERE = 0x04;      // the line at the insertion point first
constexpr int NEARBY_WRAP = 0x08;      // past the end: the top (down) or earlier articles (up)
constexpr int NEARBY_UNREAD = 0x10;    // only lines with a blank read mark

constexpr int ENTERING = NEARBY_FORWARD | NEARBY_HERE | NEARBY_WRAP;                 // 0x0d
constexpr int NEXT_UNREAD = NEARBY_FORWARD | NEARBY_WRAP | NEARBY_UNREAD;            // 0x19
constexpr int PREVIOUS = NEARBY_PREVIOUS | NEARBY_WRAP;                              // 0x0a
constexpr int FIRST_UNREAD = NEARBY_FORWARD | NEARBY_HERE | NEARBY_WRAP | NEARBY_UNREAD;  // 0x1d

Widget ArticleFrame = nullptr;
Widget SubjectText = nullptr;
Widget SubjectInfoLine = nullptr;
Widget SubjectButtonBox = nullptr;
Widget ArticleText = nullptr;
Widget ArticleInfoLine = nullptr;
Widget ArtSpecButtonBox = nullptr;

SubjectIndex Index;  // SubjectString and its number table
long FirstListedArticle = 0;
long CurrentArticle = 0;
long PrevArticle = 0;
int ArtStatus = NEARBY_FORWARD;
bool list_sorted_p = true;
std::string ArticleNewsGroupsString;
bool HaveArticleNewsGroups = false;
Widget GotoArticleBox = nullptr;
Widget SubSearchBox = nullptr;
Widget SaveBox = nullptr;
// The dialog asking which MIME part to save, and the article it asks about.
Widget SavePartBox = nullptr;
long SavePartArticle = 0;
// The text offered by the save dialog: the last one used, or the saveString resource.
std::string SaveString;
bool HaveSaveString = false;
// The articles the open save dialog acts on, and their group, taken from the index when it
// opened: the dialog's text field takes the selection from the index.
std::vector<long> SaveNumbers;
Newsgroup* SaveGroup = nullptr;
std::string LastRegexp;
bool HaveLastRegexp = false;
int LastSearch = 1;

// The article view: the cell, number and file name of the article shown.
FileCacheEntry** ShownCell = nullptr;
long ShownNumber = 0;
std::string ShownFile;

// The width the index was built for, and a rebuild waiting for the configure events to end.
int BuiltColumns = 0;
XtWorkProcId ResizeWork = 0;

// Fetching the next article in the background: the article, and the pending step.
long PrefetchTarget = 0;
XtWorkProcId PrefetchWork = 0;
XtIntervalId PrefetchRetry = 0;

enum GotoArticleButton { GOTO_ARTICLE_ABORT, GOTO_ARTICLE_DO_IT };
enum ListOldButton { LIST_OLD_ABORT, LIST_OLD_DO_IT, LIST_OLD_ALL };
enum SubSearchButton { SUB_SEARCH_ABORT, SUB_SEARCH_FORWARD, SUB_SEARCH_BACK };
enum SaveButton { SAVE_ABORT, SAVE_SAVE };

bool inArticleMode() { return CurrentMode == MODE_ARTICLE && CurrentGroup != nullptr; }

int subjectColumns() {
  int columns = SubjectText != nullptr ? TextGetColumns(SubjectText) : 0;
  return columns > 0 ? columns : 80;
}

long indexSize() { return static_cast<long>(Index.text.size()); }

void notAvailable(long n) { mesgPane(MESG_ERROR, 0, MSG_ARTICLE_NOT_AVAILABLE, static_cast<int>(n)); }

// The start of the index line holding the insertion point.
long insertionLine() {
  long pos = TextGetInsertionPoint(SubjectText);
  if (pos > indexSize()) pos = indexSize();
  moveBeginning(Index.text, &pos);
  return pos;
}

void setSensitive(const char* name, bool sensitive) {
  setButtonSensitive(SubjectButtonBox, name, sensitive);
}

void setListedRange(long from, long to) {
  artListEditRange(CurrentGroup, from, to, [](ArtStruct* run) {
    if (run->status & (ART_LISTED | ART_SEARCH_MARK))
      run->status = static_cast<uint16_t>((run->status & ~ART_SEARCH_MARK) | ART_LISTED);
  });
}

void setListed(long n) {
  artListStatusRange(CurrentGroup, n, n, ART_SEARCH_MARK, ART_LISTED);
}

void clearIndexMarks(long n) {
  if (checkArticle(n)) artListStatusRange(CurrentGroup, n, n, ART_LISTED | ART_SEARCH_MARK, 0);
}

// Builds the index of the listed articles from FirstListedArticle on for the view's width.
void buildIndex(bool fullRethread) {
  std::vector<long> order;
  int columns = subjectColumns();
  char* text = getSubjects(columns, FirstListedArticle, fullRethread, &order);
  subjectIndexSet(&Index, text != nullptr ? std::string(text) : std::string(), std::move(order));
  free(text);
  BuiltColumns = columns;
}

// The line of article `number`.  None: -1 with `mayFail`; otherwise the index has lost a line
// it must have, which is an internal error.
long findArticle(long number, bool mayFail) {
  long pos = subjectIndexFind(&Index, number);
  if (pos < 0 && !mayFail) ehErrorExitZAF("Valid article number not found in findArticle");
  return pos;
}

// Takes the line at `pos` out of the view and the index; its article loses its index marks.
void removeIndexLine(long pos) {
  long n = lineArticleNumber(Index.text, pos);
  TextRemoveLine(SubjectText, pos);
  subjectIndexRemoveLine(&Index, pos);
  clearIndexMarks(n);
}

bool cursorOnCurrent() {
  long pos = insertionLine();
  return pos < indexSize() && CurrentGroup != nullptr &&
         lineArticleNumber(Index.text, pos) == CurrentGroup->current;
}

// ---- The scrolling rule --------------------------------------------------------------------------

void adjustMinMaxLines(int direction) {
  int lines = TextGetLines(SubjectText);
  if (lines <= 0) return;
  ScrollLimits limits = scrollLimits(lines, app_resources.minLines, app_resources.maxLines,
                                     app_resources.defaultLines);
  long top = TextGetTopPosition(SubjectText);
  long cursor = insertionLine();
  long newTop = subjectScrollTop(Index.text, top, cursor, lines, limits, direction);
  if (newTop != top) {
    TextSetTopPosition(SubjectText, newTop);
    TextSetInsertionPoint(SubjectText, cursor);
  }
}

// ---- Fetching the next article in the background ----------------------------------------------

Boolean prefetchStep(XtPointer);

// The article fetched ahead, on the background fiber: the fetch never holds the event loop while
// the server is slow.
long PrefetchArticle = 0;
void prefetchArticleOnFiber() { prefetchNextArticle(PrefetchArticle); }

void prefetchLater(XtPointer, XtIntervalId*) {
  PrefetchRetry = 0;
  if (PrefetchTarget != 0 && PrefetchWork == 0)
    PrefetchWork = XtAppAddWorkProc(TopContext, prefetchStep, nullptr);
}

// One step: one article.  Work procedures run only when no event waits, so a key press waits
// at most for the one article being fetched.
Boolean prefetchStep(XtPointer) {
  PrefetchWork = 0;
  if (PrefetchTarget == 0 || !inArticleMode()) return True;
  if (inCommand) {
    // Never in the middle of a command's own exchange with the server.
    if (PrefetchRetry == 0) PrefetchRetry = XtAppAddTimeOut(TopContext, 100, prefetchLater, nullptr);
    return True;
  }
  if (backgroundBusy()) {
    // Other background work waits for the server: this comes after it.
    if (PrefetchRetry == 0) PrefetchRetry = XtAppAddTimeOut(TopContext, 100, prefetchLater, nullptr);
    return True;
  }
  PrefetchArticle = PrefetchTarget;
  PrefetchTarget = 0;
  if (PrefetchArticle != CurrentGroup->current)
    (void)backgroundRunOnFiber(prefetchArticleOnFiber, nullptr);
  return True;
}

void cancelArticlePrefetch() {
  PrefetchTarget = 0;
  if (PrefetchWork != 0) XtRemoveWorkProc(PrefetchWork);
  PrefetchWork = 0;
  if (PrefetchRetry != 0) XtRemoveTimeOut(PrefetchRetry);
  PrefetchRetry = 0;
}

// Looks for the next unread line after the current one (a bounded look) and fetches its
// article in the background, from a server fast enough for it.
void fetchNextUnreadAhead() {
  cancelArticlePrefetch();
  if (!inArticleMode() || !FastServer) return;
  long pos = insertionLine();
  for (int looked = 0; looked < 1000 && moveCursor(true, Index.text, &pos) && pos < indexSize();
       ++looked) {
    if (Index.text[static_cast<size_t>(pos)] == ' ') {
      PrefetchTarget = lineArticleNumber(Index.text, pos);
      PrefetchWork = XtAppAddWorkProc(TopContext, prefetchStep, nullptr);
      return;
    }
  }
}

// ---- Showing articles --------------------------------------------------------------------------

void releaseShown() {
  if (ShownCell != nullptr && *ShownCell != nullptr) file_cache_file_unlock(FileCache, *ShownCell);
  ShownCell = nullptr;
}

void showFile(FileCacheEntry** file, const char* question, long number) {
  const char* name = file != nullptr && *file != nullptr ? file_cache_file_name(FileCache, *file)
                                                        : nullptr;
  std::string status = question != nullptr ? question : "";
  if (name == nullptr) return;
  if (ShownNumber == number && ShownFile == name && TextGetFile(ArticleText) == name) return;
  TextSetFile(ArticleText, name);
  ShownFile = name;
  ShownNumber = number;
  setBottomInfoLine(status.c_str());
  xthHandlePendingExposeEvents();
  fetchNextUnreadAhead();
}

bool getNearbyArticle(int flags, FileCacheEntry*** file, const char** question, long* number);

// The article at the insertion point's line becomes the one shown.
void foundArticle(FileCacheEntry** file, const char* question, int direction) {
  std::string status = question != nullptr ? question : "";
  PrevArticle = CurrentArticle;
  if (PrevArticle != 0) setSensitive("artLast", true);
  if (ShownCell != file) releaseShown();
  long pos = insertionLine();
  long n = markStringRead(&Index.text, pos);
  TextInvalidate(SubjectText, Index.text, pos, pos + 1);
  TextSetInsertionPoint(SubjectText, pos);
  CurrentArticle = n;
  CurrentGroup->current = n;
  ShownCell = file;
  adjustMinMaxLines(direction);
  TextDisplay(SubjectText);
  showFile(file, status.c_str(), n);
}

// Fetches the article of the line at `pos`: true when it is the group's current article now,
// with the insertion point on its line; otherwise reported and its line gone.
bool fetchLine(long pos, FileCacheEntry*** file, const char** question, long* number) {
  long n = lineArticleNumber(Index.text, pos);
  if (checkArticle(n) && getArticle(CurrentGroup, n, file, question) == 1) {
    CurrentGroup->current = n;
    TextSetInsertionPoint(SubjectText, pos);
    if (number != nullptr) *number = n;
    return true;
  }
  // A fetch the user cancelled says nothing of the article: its line stays.
  if (serverGivenUp()) return false;
  notAvailable(n);
  removeIndexLine(pos);
  return false;
}

// Puts the next earlier article in front of the index (the view too); false when there is none.
bool getPrevious(long* number) {
  const char* line = getPrevSubject(subjectColumns());
  if (line == nullptr) return false;
  long n = NextPreviousArticle + 1;
  std::string text = line;
  subjectIndexPrepend(&Index, text, {n});
  TextReplace(SubjectText, text.c_str(), static_cast<long>(text.size()), 0, 0);
  FirstListedArticle = n;
  if (number != nullptr) *number = n;
  setListed(n);
  setSensitive("artResort", true);
  list_sorted_p = false;
  return true;
}

bool getNearbyArticle(int flags, FileCacheEntry*** file, const char** question, long* number) {
  bool forward = flags & NEARBY_FORWARD;
  long p0 = insertionLine();
  long pos = p0;
  bool move = !(flags & NEARBY_HERE);
  for (;;) {
    if (move) {
      if (forward) {
        if (!moveCursor(true, Index.text, &pos)) {
          if (!(flags & NEARBY_WRAP)) break;
          pos = 0;
        }
        if (pos == p0) break;  // the whole index has been searched
      } else if (pos == 0 || !moveCursor(false, Index.text, &pos)) {
        if (!(flags & NEARBY_WRAP) || !(flags & NEARBY_PREVIOUS) || !getPrevious(nullptr)) {
          pos = 0;
          break;
        }
        pos = 0;
        p0 += static_cast<long>(Index.lineLength);
      }
    }
    move = true;
    if (pos >= indexSize()) continue;
    if ((flags & NEARBY_UNREAD) && Index.text[static_cast<size_t>(pos)] != ' ') continue;
    long lineLength = lineAfter(Index.text, pos) - pos;
    if (fetchLine(pos, file, question, number)) return true;
    if (serverGivenUp()) break;
    if (pos < p0) p0 -= lineLength;
    if (forward) move = false;  // the following line moved into place
    if (pos > indexSize()) pos = indexSize();
  }
  if (pos > indexSize()) pos = indexSize();
  TextSetInsertionPoint(SubjectText, pos);
  return false;
}

// ---- Leaving the group ---------------------------------------------------------------------------

void dropLastRegexp() {
  LastRegexp.clear();
  HaveLastRegexp = false;
}

void clearViews() {
  cancelArticlePrefetch();
  releaseShown();
  CurrentArticle = PrevArticle = 0;
  subjectIndexClear(&Index);
  TextSetString(SubjectText, "");
  TextClear(ArticleText);
  ShownFile.clear();
  ShownNumber = 0;
}

void writeNewsrcWhenAsked() {
  if (!app_resources.updateNewsrc) return;
  while (!updatenewsrc()) ehErrorRetryZAF(MSG_CANT_UPDATE_NEWSRC, true);
}

void leaveGroup() {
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

void nextGroup();

// No article left to read here: the next group, or back to the list.
void noMoreArticles() {
  // Cancelled: the reader stays where he is.
  if (serverGivenUp()) return;
  if (app_resources.stayInArticleMode)
    nextGroup();
  else
    leaveGroup();
}

// getNearbyNewsgroup on a std::string name.
long nearbyNewsgroup(const std::string& text, std::string* name) {
  char* n = name->empty() ? nullptr : strdup(name->c_str());
  long pos = getNearbyNewsgroup(text.c_str(), &n);
  *name = n != nullptr ? n : "";
  free(n);
  return pos;
}

bool lineSaysBeforeName(const std::string& list, long pos, const char* word) {
  long end = std::min(pos + 15, lineEnd(list, pos));
  return list.substr(static_cast<size_t>(pos), static_cast<size_t>(end - pos)).find(word) !=
         std::string::npos;
}

void skipMessage() { mesgPane(MESG_ERROR | MESG_APPEND, 0, "%s", "Skipping to next newsgroup."); }

void nextGroup() {
  Newsgroup* old = CurrentGroup;
  CurrentArticle = PrevArticle = 0;
  // A search expression belongs to the group it was typed in.
  dropLastRegexp();
  if (!HaveArticleNewsGroups) {
    char* list = unreadGroups(0, newsgroupDisplayMode());
    ArticleNewsGroupsString = list != nullptr ? list : "";
    free(list);
    HaveArticleNewsGroups = true;
  }
  const std::string& list = ArticleNewsGroupsString;
  std::string at = CurrentIndexGroup;
  long pos = nearbyNewsgroup(list, &at);
  std::string name;
  for (;;) {
    currentGroup(MODE_NEWSGROUP, list, &name, pos);
    while (!name.empty() && name == CurrentIndexGroup) {
      if (!moveCursor(true, list, &pos) || pos >= static_cast<long>(list.size())) {
        name.clear();
        break;
      }
      currentGroup(MODE_NEWSGROUP, list, &name, pos);
    }
    if (name.empty()) break;
    if (newsgroupDisplayMode() && !app_resources.rescanOnEnter) {
      while (pos < static_cast<long>(list.size()) && !lineSaysBeforeName(list, pos, MSG_UNREAD))
        moveCursor(true, list, &pos);
      if (pos >= static_cast<long>(list.size())) break;
      currentGroup(MODE_NEWSGROUP, list, &name, pos);
    }
    int result = enterNewsgroup(name.c_str(), ENTER_SETUP | ENTER_UNREAD_ONLY);
    if (result == 1) {
      cancelArticlePrefetch();
      releaseShown();
      if (switchToArticleMode() == 1) {
        if (old != nullptr && old != CurrentGroup) releaseNewsgroupResources(old);
        LastGroup = CurrentIndexGroup = name;
        writeNewsrcWhenAsked();
        return;
      }
    } else if (result == -1) {
      reportEnterResult(result, name.c_str(), "artNextGroupFunction",
                        {nullptr, MSG_GROUP_GONE, nullptr});
      skipMessage();
    } else if (result == 0) {
      if (lineSaysBeforeName(list, pos, MSG_NEWS_IN)) {
        mesgPane(MESG_INFO, 0, "No articles in `%s'.\n\tThey were probably expired or cancelled.",
                 name.c_str());
        skipMessage();
      }
    } else if (result == 2) {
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

// ---- Resizing --------------------------------------------------------------------------------------

// Puts the insertion point on the current article's line (the top when it has none).
void cursorToCurrent() {
  long pos = CurrentArticle != 0 ? findArticle(CurrentArticle, true) : -1;
  TextSetInsertionPoint(SubjectText, pos >= 0 ? pos : 0);
}

void rebuildShownIndex(bool fullRethread) {
  TextDisableRedisplay(SubjectText);
  TextUnsetSelection(SubjectText);
  buildIndex(fullRethread);
  TextSetString(SubjectText, Index.text);
  cursorToCurrent();
  adjustMinMaxLines(-1);
  TextEnableRedisplay(SubjectText);
}

// Configure events come in bursts while the window is resized: the index is rebuilt once
// they are over, and only when the width in characters changed.
Boolean resizeStep(XtPointer) {
  ResizeWork = 0;
  if (!inArticleMode() || CurrentArticle == 0 || inCommand) return True;
  if (subjectColumns() == BuiltColumns) return True;
  rebuildShownIndex(false);
  setSensitive("artResort", false);
  list_sorted_p = true;
  return True;
}

void resizeSubjectText(Widget, XtPointer, XEvent* event, Boolean*) {
  if (event->type != ConfigureNotify || CurrentArticle == 0 || ResizeWork != 0) return;
  ResizeWork = XtAppAddWorkProc(TopContext, resizeStep, nullptr);
}

// ---- The frame -------------------------------------------------------------------------------------

void fillArtButtons(Widget box) {
  setButtonActive(ArtButtonList, "artPost", PostingAllowed);
  setButtonActive(ArtButtonList, "artPostAndMail", PostingAllowed);
  setButtonActive(ArtSpecButtonList, "artFollowup", PostingAllowed);
  setButtonActive(ArtSpecButtonList, "artFollowupAndReply", PostingAllowed);
  setButtonActive(ArtSpecButtonList, "artCancel", PostingAllowed);
  setButtonActive(ArtSpecButtonList, "artSupersede", PostingAllowed);
  setButtonActive(ArtButtonList, "artKillThread", art_sort_need_threads());
  setButtonActive(ArtButtonList, "artKillSubthread", art_sort_need_threads());
  setButtonActive(ArtSpecButtonList, "artHeader",
                  app_resources.displayLocalTime || app_resources.leaveHeaders != nullptr ||
                      app_resources.stripHeaders != nullptr);
  setButtonActive(ArtButtonList, "artResort",
                  app_resources.sortedSubjects != nullptr && *app_resources.sortedSubjects);
  doButtons(app_resources.artButtonList, box, ArtButtonList, ArtButtonListCount, 0);
}

void fillArtSpecButtons(Widget box) {
  doButtons(app_resources.artSpecButtonList, box, ArtSpecButtonList, ArtSpecButtonListCount, 1);
}

void createArticleFrame() {
  ArticleFrame = createModeFrame("artFrame");
  auto subjects = [] {
    SubjectText = TextCreate("subjects", true, ArticleFrame);
    TextSetLineSelections(SubjectText);
    TextDisableWordWrap(SubjectText);
  };
  auto upperButtons = [] {
    SubjectButtonBox = ButtonBoxCreate("buttons", ArticleFrame);
    fillArtButtons(SubjectButtonBox);
  };
  auto lowerButtons = [] {
    ArtSpecButtonBox = ButtonBoxCreate("artButtons", ArticleFrame);
    fillArtSpecButtons(ArtSpecButtonBox);
  };
  if (app_resources.buttonsOnTop) {
    upperButtons();
    SubjectInfoLine = InfoLineCreate("info", nullptr, ArticleFrame);
    subjects();
    lowerButtons();
    ArticleInfoLine = InfoLineCreate("artInfo", nullptr, ArticleFrame);
    ArticleText = TextCreate("text", true, ArticleFrame);
  } else {
    subjects();
    SubjectInfoLine = InfoLineCreate("info", nullptr, ArticleFrame);
    upperButtons();
    ArticleText = TextCreate("text", true, ArticleFrame);
    ArticleInfoLine = InfoLineCreate("artInfo", nullptr, ArticleFrame);
    lowerButtons();
  }
  // The index is topLines high, and that is its preferred size in the frame.
  XtVaSetValues(SubjectText, XtNallowResize, True, nullptr);
  TextSetLines(SubjectText, app_resources.topLines > 0 ? app_resources.topLines : 1);
  Dimension height = 0;
  XtVaGetValues(SubjectText, XtNheight, &height, nullptr);
  XtVaSetValues(SubjectText, XtNallowResize, False, XtNpreferredPaneSize, height, nullptr);
  XawPanedSetRefigureMode(ArticleFrame, True);
  XtInstallAccelerators(SubjectText, ArticleText);
  XtSetKeyboardFocus(ArticleFrame, SubjectText);
  XtAddEventHandler(SubjectText, StructureNotifyMask, False, resizeSubjectText, nullptr);
}

// ---- Moving between articles -----------------------------------------------------------------------

// A selection is read from its first line; without one, the article under the cursor when the
// cursor is not on the current one.
void takeSelection(int* flags) {
  long left = 0, right = 0;
  if (TextGetSelectedLines(SubjectText, &left, &right)) {
    TextUnsetSelection(SubjectText);
    TextSetInsertionPoint(SubjectText, left);
    *flags |= NEARBY_HERE;
  } else if (!cursorOnCurrent()) {
    *flags |= NEARBY_HERE;
  }
}

void readNext() {
  TextDisableRedisplay(SubjectText);
  takeSelection(&ArtStatus);
  FileCacheEntry** file = nullptr;
  const char* question = nullptr;
  long n = 0;
  if (getNearbyArticle(ArtStatus, &file, &question, &n)) {
    foundArticle(file, question, 1);
    ArtStatus = NEARBY_FORWARD;
    TextEnableRedisplay(SubjectText);
  } else {
    ArtStatus = NEARBY_FORWARD;
    TextEnableRedisplay(SubjectText);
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
    nextGroup();
  } else {
    noMoreArticles();
  }
}

// The subject commands read the article at a selection or away from the current line first.
bool readSelectedInstead(int direction) {
  long left = 0, right = 0;
  bool selected = TextGetSelectedLines(SubjectText, &left, &right);
  if (!selected && cursorOnCurrent()) return false;
  int flags = ENTERING;
  if (selected) {
    TextUnsetSelection(SubjectText);
    TextSetInsertionPoint(SubjectText, left);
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

// Tests the line at *pos for the subject: 1 found (current article, insertion point there), 0
// not this line (*pos unchanged), -2 the line was dropped (*pos now the following line).
int testSubjectLine(const std::string& subject, long* pos, FileCacheEntry*** file,
                    const char** question, long* number) {
  long n = lineArticleNumber(Index.text, *pos);
  const char* s = getSubject(n);
  if (s == nullptr && serverGivenUp()) return 0;
  if (s == nullptr) {
    notAvailable(n);
    removeIndexLine(*pos);
    return -2;
  }
  if (utSubjectCompare(s, subject.c_str()) != 0) return 0;
  return fetchLine(*pos, file, question, number) ? 1 : -2;
}

int isNextSubject(const std::string& subject, long position, FileCacheEntry*** file,
                  const char** question, long* number) {
  SearchCounter counter(10);
  startSearch();
  long pos = position;
  while (pos < indexSize()) {
    if (counter.aborted()) {
      failedSearch();
      return -1;
    }
    int r = testSubjectLine(subject, &pos, file, question, number);
    if (r == 1) return 1;
    if (r == 0) moveCursor(true, Index.text, &pos);
  }
  return Index.text.empty() ? 4 : 2;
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
  subjectIndexPrepend(&Index, text, collected.joinedNumbers());
  TextReplace(SubjectText, text.c_str(), static_cast<long>(text.size()), 0, 0);
  FirstListedArticle = first;
  setSensitive("artResort", true);
  list_sorted_p = false;
  TextSetInsertionPoint(SubjectText, 0);
}

// The backward walk shared by the subject and the expression search: up the index, then through
// earlier articles, collecting their lines.  `matches` tells whether a subject is wanted.
// 1 found in the index, 0 found among earlier articles, 2 none, -1 aborted.
template <class Match>
int searchBackward(Match matches, SearchCounter* counter, FileCacheEntry*** file,
                   const char** question, long* number) {
  startSearch();
  long pos = insertionLine();
  ReverseLines collected;
  std::vector<long> fetched;
  for (;;) {
    if (counter->aborted()) {
      failedSearch();
      unmarkFetched(fetched);
      return -1;
    }
    if (pos > 0) {
      moveCursor(false, Index.text, &pos);
      long n = lineArticleNumber(Index.text, pos);
      const char* s = getSubject(n);
      if (s == nullptr && serverGivenUp()) {
        failedSearch();
        unmarkFetched(fetched);
        return -1;
      }
      if (s == nullptr) {
        notAvailable(n);
        removeIndexLine(pos);
        continue;
      }
      if (!matches(s)) continue;
      if (fetchLine(pos, file, question, number)) return 1;
      if (serverGivenUp()) {
        failedSearch();
        unmarkFetched(fetched);
        return -1;
      }
      continue;
    }
    const char* line = getPrevSubject(subjectColumns());
    if (line == nullptr) {
      failedSearch();
      unmarkFetched(fetched);
      return 2;
    }
    long n = NextPreviousArticle + 1;
    std::string text = line;
    const char* s = getSubject(n);
    if (s == nullptr && serverGivenUp()) {
      failedSearch();
      unmarkFetched(fetched);
      return -1;
    }
    if (s == nullptr) {
      notAvailable(n);
      continue;
    }
    artListStatusRange(CurrentGroup, n, n, 0, ART_SEARCH_MARK);
    fetched.push_back(n);
    collected.add(text, n);
    if (!matches(s)) continue;
    if (getArticle(CurrentGroup, n, file, question) == 1) {
      CurrentGroup->current = n;
      if (number != nullptr) *number = n;
      prependCollected(collected, fetched, n);
      return 0;
    }
    if (serverGivenUp()) {
      failedSearch();
      unmarkFetched(fetched);
      return -1;
    }
    notAvailable(n);
    collected.dropLast();
  }
}

int isPrevSubject(const std::string& subject, FileCacheEntry*** file, const char** question,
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
  TextSetInsertionPoint(SubjectText, 0);
  readFirstUnread(-1, false);
}

void subjectNext() {
  TextDisableRedisplay(SubjectText);
  if (readSelectedInstead(1)) {
    TextEnableRedisplay(SubjectText);
    return;
  }
  FileCacheEntry** file = nullptr;
  const char* question = nullptr;
  long n = 0;
  const char* s = getSubject(CurrentGroup->current);
  if (s == nullptr) {
    notAvailable(CurrentGroup->current);
    TextEnableRedisplay(SubjectText);
    exhaustedToTop();
    return;
  }
  std::string subject = s;
  long pos = insertionLine();
  moveCursor(true, Index.text, &pos);
  int r = isNextSubject(subject, pos, &file, &question, &n);
  TextEnableRedisplay(SubjectText);
  if (r == 1) {
    subjectInfo("Subject search: %s", subject, false);
    foundArticle(file, question, 1);
  } else if (r == -1) {
    info("search aborted", true);
  } else if (r == 2) {
    exhaustedToTop();
  } else {
    noMoreArticles();
  }
}

void subjectPrev() {
  TextDisableRedisplay(SubjectText);
  if (readSelectedInstead(0)) {
    TextEnableRedisplay(SubjectText);
    return;
  }
  FileCacheEntry** file = nullptr;
  const char* question = nullptr;
  long n = 0;
  const char* s = getSubject(CurrentGroup->current);
  if (s == nullptr) {
    notAvailable(CurrentGroup->current);
    TextEnableRedisplay(SubjectText);
    info("Subject has been exhausted", true);
    return;
  }
  std::string subject = s;
  int r = Index.text.empty() ? 4 : isPrevSubject(subject, &file, &question, &n);
  TextEnableRedisplay(SubjectText);
  if (r == 1 || r == 0) {
    subjectInfo("Subject search: %s", subject, false);
    foundArticle(file, question, 0);
  } else if (r == -1) {
    info("search aborted", true);
  } else if (r == 2) {
    info("Subject has been exhausted", true);
  } else {
    noMoreArticles();
  }
}

// ---- The regular-expression subject search ---------------------------------------------------------

struct Regex {
  regex_t re;
  bool ok = false;
  ~Regex() {
    if (ok) regfree(&re);
  }
};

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

// The cancel window of the search: open at once, closed on every return.
struct CancelWindow {
  CancelWindow() {
    abortClear();
    cancelCreate(nullptr);
  }
  ~CancelWindow() { cancelDestroy(); }
};

int subjectSearch(bool forward, long position, const std::string& expression,
                  FileCacheEntry*** file, const char** question, long* number) {
  Regex regex;
  if (!compileSearch(expression, &regex)) return 0;
  CancelWindow window;
  auto matches = [&regex](const char* s) { return regexec(&regex.re, s, 0, nullptr, 0) == 0; };
  if (!forward) {
    SearchCounter counter(1);
    counter.opened = true;  // the window is up already
    int r = searchBackward(matches, &counter, file, question, number);
    counter.opened = false;
    return r == 1 || r == 0 ? 2 : r == 2 ? 1 : r;
  }
  if (Index.text.empty()) return 4;
  long pos = position;
  bool move = true;
  for (;;) {
    if (abortP()) return -1;
    if (move && !moveCursor(true, Index.text, &pos)) return 1;
    move = true;
    if (pos >= indexSize()) return 1;
    long n = lineArticleNumber(Index.text, pos);
    const char* s = getSubject(n);
    if (s == nullptr && serverGivenUp()) return -1;
    if (s == nullptr) {
      notAvailable(n);
      removeIndexLine(pos);
      move = false;
      continue;
    }
    if (!matches(s)) continue;
    if (fetchLine(pos, file, question, number)) return 2;
    if (serverGivenUp()) return -1;
    move = false;
  }
}

void doSubSearch(const std::string& expression, bool forward) {
  TextDisableRedisplay(SubjectText);
  TextUnsetSelection(SubjectText);
  FileCacheEntry** file = nullptr;
  const char* question = nullptr;
  long n = 0;
  int r = subjectSearch(forward, insertionLine(), expression, &file, &question, &n);
  TextEnableRedisplay(SubjectText);
  if (r == 2) {
    subjectInfo("Search for expression %s", expression, true);
    foundArticle(file, question, forward ? 1 : 0);
  } else if (r == 1) {
    subjectInfo("Search for expression %s: no match was found", expression, true);
  } else if (r == -1) {
    info("search aborted", true);
  } else if (r == 4) {
    noMoreArticles();
  }
}

// ---- Marking and catching up -----------------------------------------------------------------------

void markSelected(char mark) {
  long left = 0, right = 0;
  if (!TextGetSelectedOrCurrentLines(SubjectText, &left, &right)) return;
  long top = TextGetTopPosition(SubjectText);
  TextDisableRedisplay(SubjectText);
  TextUnsetSelection(SubjectText);
  markArticles(&Index.text, left, right, mark);
  TextInvalidate(SubjectText, Index.text, left, right);
  if (app_resources.subjectScrollBack) {
    cursorToCurrent();
    adjustMinMaxLines(-1);
  } else {
    TextSetTopPosition(SubjectText, top);
    cursorToCurrent();
  }
  TextEnableRedisplay(SubjectText);
}

long CatchUpPosition = 0;

// Every line before `position` not marked "u" becomes read.
void catchUpTo(long position, bool fedUp) {
  TextDisableRedisplay(SubjectText);
  for (long pos = 0; pos < position && pos < indexSize();) {
    if (Index.text[static_cast<size_t>(pos)] != 'u') {
      Index.text[static_cast<size_t>(pos)] = '+';
      markArticleAsRead(lineArticleNumber(Index.text, pos));
    }
    if (!moveCursor(true, Index.text, &pos)) break;
  }
  TextInvalidate(SubjectText, Index.text, 0, std::min(position, indexSize()));
  TextSetInsertionPoint(SubjectText, std::min(position, indexSize()));
  adjustMinMaxLines(-1);
  TextEnableRedisplay(SubjectText);
  readFirstUnread(-1, fedUp);
}

void catchUpConfirmed() {
  if (inArticleMode()) catchUpTo(CatchUpPosition, false);
}

void catchUpAllConfirmed() {
  if (!inArticleMode()) return;
  catchUp();
  catchUpTo(indexSize(), false);
}

void fedUpConfirmed() {
  if (!inArticleMode()) return;
  catchUp();
  catchUpTo(indexSize(), true);
}

void unsubscribeConfirmed() {
  if (!inArticleMode()) return;
  unsubscribe();
  setSensitive("artSub", true);
  noMoreArticles();
}

// ---- Events ----------------------------------------------------------------------------------------

// The action's event; for a button (no event), the last event processed: the button's release.
XEvent* triggeringEvent(XEvent* event) {
  if (event != nullptr || TopLevel == nullptr) return event;
  return XtLastEventProcessed(XtDisplay(TopLevel));
}

unsigned eventModifiers(XEvent* event) {
  if (event == nullptr) return 0;
  if (event->type == KeyPress || event->type == KeyRelease) return event->xkey.state;
  if (event->type == ButtonPress || event->type == ButtonRelease) return event->xbutton.state;
  return 0;
}

bool hasParams(Cardinal* count) { return count != nullptr && *count > 0; }

// ---- Killing by subject, author, thread or subthread ----------------------------------------------

// The fields of an article's record a kill takes its text from or compares.
enum KillField { FIELD_SUBJECT, FIELD_FROM, FIELD_REFERENCES, FIELD_ID };

const char* recordField(long n, KillField field) {
  if (!checkArticle(n)) return nullptr;
  ArtStruct* node = artStructGet(CurrentGroup, n, false);
  switch (field) {
    case FIELD_SUBJECT:
      return node->subject;
    case FIELD_FROM:
      return node->from;
    case FIELD_REFERENCES:
      return node->references;
    case FIELD_ID:
      return node->id;
  }
  return nullptr;
}

// Marks read every index line (except those marked "u") whose article's `compareField` holds
// the text of the selected or current article's `field` (through `transform`, when given)
// taken literally.  False when that article has no such text (reported with `reportMissing`);
// otherwise *pattern is the expression used.  An article without the compared subject or
// author is not available and leaves the index; one without References simply does not match.
bool artKillSession(KillField field, const char* (*transform)(const char*), KillField compareField,
                    bool reportMissing, std::string* pattern) {
  long left = 0, right = 0;
  if (!TextGetSelectedOrCurrentLines(SubjectText, &left, &right)) return false;
  TextUnsetSelection(SubjectText);
  TextSetInsertionPoint(SubjectText, left);
  long n = lineArticleNumber(Index.text, left);
  const char* text = recordField(n, field);
  if (text != nullptr && transform != nullptr) text = transform(text);
  // An empty text would match every article.
  if (text == nullptr || *text == '\0') {
    if (reportMissing) notAvailable(n);
    return false;
  }
  *pattern = stringToRegexp(text, MAX_KILL_PATTERN_VALUE_LENGTH);
  Regex regex;
  if (!compileSearch(*pattern, &regex)) return false;
  long changedFrom = -1, changedTo = -1;
  for (long pos = 0; pos < indexSize();) {
    if (Index.text[static_cast<size_t>(pos)] != 'u') {
      long m = lineArticleNumber(Index.text, pos);
      const char* value = recordField(m, compareField);
      if (value == nullptr && compareField != FIELD_REFERENCES) {
        notAvailable(m);
        removeIndexLine(pos);  // pos is now the following line
        continue;
      }
      if (value != nullptr && regexec(&regex.re, value, 0, nullptr, 0) == 0) {
        markArticleAsRead(m);
        Index.text[static_cast<size_t>(pos)] = '+';
        if (changedFrom < 0) changedFrom = pos;
        changedTo = pos + 1;
      }
    }
    if (!moveCursor(true, Index.text, &pos)) break;
  }
  // Lines are only removed after the last change, so the changed range still holds.
  if (changedFrom >= 0) TextInvalidate(SubjectText, Index.text, changedFrom, changedTo);
  return true;
}

// The scope of a kill command: its parameter, or the modifier keys and pointer button of the
// event that started it (Shift or button 3 local, Control or button 2 global, otherwise the
// session only); -1 for a parameter that names no scope (reported).
int killScope(const char* fieldName, XEvent* event, String* params, Cardinal* count) {
  if (hasParams(count)) return killScopeFromWord(params[0], fieldName);
  XEvent* trigger = triggeringEvent(event);
  unsigned modifiers = eventModifiers(trigger);
  unsigned button = trigger != nullptr && (trigger->type == ButtonPress ||
                                           trigger->type == ButtonRelease)
                        ? trigger->xbutton.button
                        : 0;
  if ((modifiers & ShiftMask) || button == Button3) return KILL_SCOPE_LOCAL;
  if ((modifiers & ControlMask) || button == Button2) return KILL_SCOPE_GLOBAL;
  return KILL_SCOPE_SESSION;
}

// One kill in the given scope; true when articles were marked.  The entry is stored before
// reading goes on, which may leave the group.
bool do_field_kill(int scope, const char* fieldName, KillField field,
                   const char* (*transform)(const char*), KillField compareField,
                   bool reportMissing) {
  std::string pattern;
  TextDisableRedisplay(SubjectText);
  bool killed = artKillSession(field, transform, compareField, reportMissing, &pattern);
  TextEnableRedisplay(SubjectText);
  if (killed) (void)killStoreEntry(CurrentGroup, scope, fieldName, pattern.c_str());
  return killed;
}

// After a kill: the first unread article from the insertion point on, or the group is done.
void readAfterKill() {
  TextDisableRedisplay(SubjectText);
  FileCacheEntry** file = nullptr;
  const char* question = nullptr;
  long n = 0;
  bool found = getNearbyArticle(FIRST_UNREAD, &file, &question, &n);
  if (found) foundArticle(file, question, 1);
  TextEnableRedisplay(SubjectText);
  if (!found) noMoreArticles();
}

// ---- Saving and printing ---------------------------------------------------------------------------

// The article numbers of the selected index lines (or the current one), in line order; the
// selection is cleared.
std::vector<long> selectedArticles() {
  std::vector<long> numbers;
  long pos = 0;
  std::string item;
  if (anyIterator(SubjectText, &Index.text, false, true, false, &pos, nullptr)) {
    while (anyIterator(SubjectText, &Index.text, false, false, false, &pos, &item)) {
      long n = atol(item.c_str());
      if (n > 0) numbers.push_back(n);
    }
  }
  return numbers;
}

// The line of article `n`, once saved, gets "S" (printed: "P") in its second column.
void markSavedLine(long n, bool printing) {
  long pos = findArticle(n, true);
  if (pos >= 0 && pos + 1 < indexSize() && Index.text[static_cast<size_t>(pos + 1)] != '\n') {
    Index.text[static_cast<size_t>(pos + 1)] = printing ? 'P' : 'S';
    TextInvalidate(SubjectText, Index.text, pos + 1, pos + 2);
  }
}

// Saves the articles `numbers` with the save text `text` (its integer conversions become each
// article's number) and marks their lines.  Pipes go on after the command, one after another;
// each line is marked when its command has exited with status 0, if the group is still shown.
void doSave(const std::string& text, bool printing, const std::vector<long>& numbers) {
  TextDisableRedisplay(SubjectText);
  long top = TextGetTopPosition(SubjectText);
  SavePipes pipes;
  pipes.marked = [](Newsgroup* group, long n, bool printed) {
    if (inArticleMode() && CurrentGroup == group) markSavedLine(n, printed);
  };
  for (long n : numbers) {
    if (!inArticleMode()) break;
    if (saveArticleWithText(text.c_str(), n, printing, &pipes) == SAVE_DONE)
      markSavedLine(n, printing);
  }
  savePipesRun(&pipes);
  cursorToCurrent();
  if (app_resources.subjectScrollBack) {
    adjustMinMaxLines(-1);
  } else {
    TextSetTopPosition(SubjectText, top);
    cursorToCurrent();
  }
  TextEnableRedisplay(SubjectText);
}

// ---- Listing old articles and going to an article ---------------------------------------------------

void listOldFrom(long start) {
  Newsgroup* g = CurrentGroup;
  CancelWindow window;
  (void)window;
  if (fillUpArray(g, start, 0, true, false) == 0) {
    long lowest = FirstListedArticle;
    artListEditRange(g, start, g->last, [](ArtStruct* run) {
      if (!(run->status & (ART_LISTED | ART_MISSING)))
        run->status = static_cast<uint16_t>((run->status & ~ART_SEARCH_MARK) | ART_LISTED);
    });
    for (long n = start; n < lowest; ++n) {
      if (artStructGet(g, n, false)->status & ART_LISTED) {
        lowest = n;
        break;
      }
    }
    FirstListedArticle = std::min(FirstListedArticle, lowest);
    rebuildShownIndex(true);
    if (start == g->first) setSensitive("artListOld", false);
    setSensitive("artResort", false);
    list_sorted_p = true;
  }
  adjustMinMaxLines(-1);
}

}  // namespace

// ---- The mode --------------------------------------------------------------------------------------

int switchToArticleMode() {
  Newsgroup* g = CurrentGroup;
  bool fromArticleMode = CurrentMode == MODE_ARTICLE;
  subjectIndexClear(&Index);
  FirstListedArticle = g->current;
  int kept = PreviousMode;
  PreviousMode = CurrentMode;
  CurrentMode = MODE_ARTICLE;
  swapMode();
  if (PreviousMode == MODE_ARTICLE) PreviousMode = kept;

  setListed(g->current);
  if (g->current < g->last) {
    artListEditRange(g, g->current + 1, g->last, [](ArtStruct* run) {
      if (!(run->status & (ART_READ | ART_MISSING)))
        run->status = static_cast<uint16_t>((run->status & ~ART_SEARCH_MARK) | ART_LISTED);
    });
  }
  buildIndex(false);

  if (Index.text.empty()) {
    mesgPane(MESG_INFO, 0, "No articles in `%s'.\n\tThey were probably expired or cancelled.",
             g->name);
    subjectIndexClear(&Index);
    releaseNewsgroupResources(g);
    exitNewsgroup();
    if (!fromArticleMode) {
      CurrentMode = PreviousMode;
      PreviousMode = MODE_ARTICLE;
      if (CurrentMode == MODE_ALL_GROUPS) {
        swapMode();
      } else {
        CurrentMode = MODE_ARTICLE;
        switchToNewsgroupMode(true);
      }
    }
    return -1;
  }

  if (HaveSaveString && app_resources.resetSave) {
    HaveSaveString = app_resources.saveString != nullptr;
    SaveString = HaveSaveString ? app_resources.saveString : "";
  }
  serverSetPageHeight(TextGetLines(ArticleText));
  (void)serverSetLineWidth(TextGetColumns(ArticleText));
  setTopInfoLine("Operations apply to current selection or cursor position");
  setSensitive("artLast", false);
  setSensitive("artContinue", HaveLastRegexp);
  setSensitive("artListOld", true);
  setSensitive("artSub", !(g->status & GROUP_SUBSCRIBED));
  setSensitive("artResort", false);
  list_sorted_p = true;
  CurrentArticle = PrevArticle = 0;

  TextDisableRedisplay(SubjectText);
  TextSetString(SubjectText, Index.text);
  TextSetInsertionPoint(SubjectText, 0);
  adjustMinMaxLines(-1);
  ArtStatus = ENTERING;
  TextEnableRedisplay(SubjectText);
  readNext();
  return 1;
}

void displayArticleWidgets() {
  if (ArticleFrame == nullptr) {
    createArticleFrame();
  } else {
    XtManageChild(ArticleFrame);
  }
  TopInfoLine = SubjectInfoLine;
  BottomInfoLine = ArticleInfoLine;
  ArticleNewsGroupsString = getNewsgroupString();
  HaveArticleNewsGroups = !ArticleNewsGroupsString.empty();
}

void hideArticleWidgets() {
  if (ArticleFrame != nullptr) XtUnmanageChild(ArticleFrame);
  ArticleNewsGroupsString.clear();
  HaveArticleNewsGroups = false;
}

void resetArticleNewsgroupsList() {
  ArticleNewsGroupsString.clear();
  HaveArticleNewsGroups = false;
}

void artDoTheRightThing(Widget widget, XEvent* event, String* params, Cardinal* count) {
  if (!inArticleMode()) return;
  if (event != nullptr && (event->type == ButtonPress || event->type == ButtonRelease)) {
    artNextFunction(widget, event, params, count);
    return;
  }
  if (app_resources.pageArticles) {
    // The toolkit does not scroll a view whose end is in sight: a page that did not move is
    // the last one, as is one that shows nothing but blank lines.
    long top = TextGetTopPosition(ArticleText);
    TextScrollPage(ArticleText, true);
    if (TextGetTopPosition(ArticleText) != top && !TextPastLastPage(ArticleText)) return;
  }
  if (app_resources.subjectRead) {
    subjectNext();
  } else {
    ArtStatus = NEXT_UNREAD;
    readNext();
  }
}

// ---- Commands --------------------------------------------------------------------------------------

void artNextUnreadFunction(Widget, XEvent*, String*, Cardinal*) {
  if (!inArticleMode()) return;
  ArtStatus = NEXT_UNREAD;
  readNext();
}

void artNextFunction(Widget, XEvent*, String*, Cardinal*) {
  if (inArticleMode()) readNext();
}

void artPrevFunction(Widget, XEvent*, String*, Cardinal*) {
  if (!inArticleMode()) return;
  TextDisableRedisplay(SubjectText);
  ArtStatus = PREVIOUS;
  takeSelection(&ArtStatus);
  FileCacheEntry** file = nullptr;
  const char* question = nullptr;
  long n = 0;
  if (getNearbyArticle(ArtStatus, &file, &question, &n)) foundArticle(file, question, 0);
  ArtStatus = NEARBY_FORWARD;
  TextEnableRedisplay(SubjectText);
}

void artCurrentFunction(Widget, XEvent*, String*, Cardinal*) {
  if (!inArticleMode()) return;
  TextDisableRedisplay(SubjectText);
  long left = 0, right = 0;
  if (TextGetSelectedLines(SubjectText, &left, &right)) {
    TextUnsetSelection(SubjectText);
    TextSetInsertionPoint(SubjectText, left);
  }
  if (cursorOnCurrent()) {
    TextEnableRedisplay(SubjectText);
    return;
  }
  FileCacheEntry** file = nullptr;
  const char* question = nullptr;
  long n = 0;
  bool found = getNearbyArticle(ArtStatus | NEARBY_HERE, &file, &question, &n);
  if (found) {
    foundArticle(file, question, -1);
    ArtStatus = NEARBY_FORWARD;
  }
  TextEnableRedisplay(SubjectText);
  if (!found) noMoreArticles();
}

void artLastFunction(Widget, XEvent*, String*, Cardinal*) {
  if (!inArticleMode()) return;
  if (PrevArticle == 0) {
    mesgPane(MESG_INFO, 0, "%s", "No previous article.");
    return;
  }
  // The line can be gone when the article vanished since it was shown.
  long pos = findArticle(PrevArticle, true);
  if (pos < 0) {
    notAvailable(PrevArticle);
    PrevArticle = 0;
    setSensitive("artLast", false);
    return;
  }
  TextDisableRedisplay(SubjectText);
  FileCacheEntry** file = nullptr;
  const char* question = nullptr;
  long number = PrevArticle;
  if (fetchLine(pos, &file, &question, &number)) {
    foundArticle(file, question, -1);
  } else {
    PrevArticle = 0;
    setSensitive("artLast", false);
  }
  TextEnableRedisplay(SubjectText);
}

void artUpFunction(Widget, XEvent*, String*, Cardinal*) {
  if (!inArticleMode()) return;
  TextMoveLine(SubjectText, false);
  adjustMinMaxLines(0);
}

void artDownFunction(Widget, XEvent*, String*, Cardinal*) {
  if (!inArticleMode()) return;
  TextMoveLine(SubjectText, true);
  adjustMinMaxLines(1);
}

void artScrollFunction(Widget, XEvent*, String*, Cardinal*) {
  if (inArticleMode()) TextScrollPage(ArticleText, true);
}

void artScrollBackFunction(Widget, XEvent*, String*, Cardinal*) {
  if (inArticleMode()) TextScrollPage(ArticleText, false);
}

void artScrollLineFunction(Widget, XEvent*, String*, Cardinal*) {
  if (inArticleMode()) TextScrollLine(ArticleText, true);
}

void artScrollBackLineFunction(Widget, XEvent*, String*, Cardinal*) {
  if (inArticleMode()) TextScrollLine(ArticleText, false);
}

void artScrollEndFunction(Widget, XEvent*, String*, Cardinal*) {
  if (inArticleMode()) TextScrollEntire(ArticleText, true);
}

void artScrollBeginningFunction(Widget, XEvent*, String*, Cardinal*) {
  if (inArticleMode()) TextScrollEntire(ArticleText, false);
}

void artScrollIndexFunction(Widget, XEvent*, String*, Cardinal*) {
  if (inArticleMode()) TextScrollPage(SubjectText, true);
}

void artScrollIndexBackFunction(Widget, XEvent*, String*, Cardinal*) {
  if (inArticleMode()) TextScrollPage(SubjectText, false);
}

void artNextGroupFunction(Widget, XEvent*, String*, Cardinal*) {
  if (inArticleMode()) nextGroup();
}

void artGotoArticleFunction(Widget, XEvent*, String*, Cardinal*) {
  if (!inArticleMode() || GotoArticleBox != nullptr) return;
  static const DialogButton buttons[] = {
      {"Abort", gotoArticleHandler, dialogButtonData(GOTO_ARTICLE_ABORT)},
      {"Do it", gotoArticleHandler, dialogButtonData(GOTO_ARTICLE_DO_IT)},
  };
  GotoArticleBox = CreateDialog(TopLevel, "Article Number:", "", buttons, 2);
  PopUpDialog(GotoArticleBox);
}

void gotoArticleHandler(Widget, XtPointer clientData, XtPointer) {
  CommandGuard guard(COMMAND_ANSWER);
  if (!guard.running) return;
  std::string typed = GetDialogValue(GotoArticleBox);
  closeDialog(&GotoArticleBox);
  if (dialogButtonNumber(clientData) != GOTO_ARTICLE_DO_IT || !inArticleMode()) return;
  TextUnsetSelection(SubjectText);
  if (typed.empty()) {
    mesgPane(MESG_INFO, 0, "%s", "No article number specified.");
    return;
  }
  long n = atol(typed.c_str());
  if (n <= 0) {
    mesgPane(MESG_ERROR, 0, "Invalid article number `%s'.", typed.c_str());
    return;
  }
  FileCacheEntry** file = nullptr;
  const char* question = nullptr;
  if (moveToArticle(CurrentGroup, n, &file, &question) != 2) {
    if (!serverGivenUp()) notAvailable(n);
    return;
  }
  std::string status = question != nullptr ? question : "";
  TextDisableRedisplay(SubjectText);
  if (findArticle(n, true) < 0) {
    setListed(n);
    FirstListedArticle = std::min(FirstListedArticle, n);
    buildIndex(true);
    TextSetString(SubjectText, Index.text);
    setSensitive("artResort", false);
    list_sorted_p = true;
  }
  TextSetInsertionPoint(SubjectText, findArticle(n, false));
  foundArticle(file, status.c_str(), -1);
  TextEnableRedisplay(SubjectText);
}

void artCatchUpFunction(Widget, XEvent*, String*, Cardinal*) {
  if (!inArticleMode()) return;
  long left = 0, right = 0;
  if (TextGetSelectedLines(SubjectText, &left, &right)) {
    TextUnsetSelection(SubjectText);
    TextSetInsertionPoint(SubjectText, right);
    CatchUpPosition = right;
    confirmBox("OK to catch up to current position?", MODE_ARTICLE, CONFIRM_ART_CATCH_UP,
               catchUpConfirmed);
  } else {
    confirmBox("OK to Catchup?", MODE_ARTICLE, CONFIRM_ART_CATCH_UP, catchUpAllConfirmed);
  }
}

void artFedUpFunction(Widget, XEvent*, String*, Cardinal*) {
  if (CurrentGroup == nullptr) return;
  confirmBox("Are you sure?", MODE_ARTICLE, CONFIRM_ART_FED_UP, fedUpConfirmed);
}

void artMarkReadFunction(Widget, XEvent*, String*, Cardinal*) {
  if (inArticleMode()) markSelected('+');
}

void artMarkUnreadFunction(Widget, XEvent*, String*, Cardinal*) {
  if (inArticleMode()) markSelected('u');
}

void artSubFunction(Widget, XEvent*, String*, Cardinal*) {
  if (!inArticleMode()) return;
  Newsgroup* g = CurrentGroup;
  if (!(g->status & GROUP_SUBSCRIBED)) {
    if (g->status & GROUP_IGNORED) addToNewsrcEnd(g->name, true);
    g->status |= GROUP_SUBSCRIBED;
    mesgPane(MESG_INFO, 0, "You are now subscribed to `%s'.", g->name);
  }
  setSensitive("artSub", false);
}

void artUnsubFunction(Widget, XEvent*, String*, Cardinal*) {
  if (CurrentGroup == nullptr) return;
  confirmBox("OK to unsubscribe?", MODE_ARTICLE, CONFIRM_ART_UNSUB, unsubscribeConfirmed);
}

namespace {

void toggleShown(int (*toggle)(FileCacheEntry***, const char**)) {
  FileCacheEntry** file = nullptr;
  const char* question = nullptr;
  if (toggle(&file, &question) != 1) return;
  std::string status = question != nullptr ? question : "";
  const char* name = file != nullptr && *file != nullptr ? file_cache_file_name(FileCache, *file)
                                                        : nullptr;
  if (name == nullptr) return;
  ShownCell = file;
  TextClear(ArticleText);
  TextSetFile(ArticleText, name);
  ShownFile = name;
  ShownNumber = CurrentGroup->current;
  setBottomInfoLine(status.c_str());
  xthHandlePendingExposeEvents();
  fetchNextUnreadAhead();
}

}  // namespace

void artHeaderFunction(Widget, XEvent*, String*, Cardinal*) {
  if (inArticleMode() && CurrentArticle != 0) toggleShown(toggleHeaders);
}

void artRot13Function(Widget, XEvent*, String*, Cardinal*) {
  if (inArticleMode() && CurrentArticle != 0) toggleShown(toggleRotation);
}

void artXlateFunction(Widget, XEvent*, String*, Cardinal*) {
  if (inArticleMode() && CurrentArticle != 0) toggleShown(toggleXlation);
}

void artSubNextFunction(Widget, XEvent*, String*, Cardinal*) {
  if (inArticleMode()) subjectNext();
}

void artSubPrevFunction(Widget, XEvent*, String*, Cardinal*) {
  if (inArticleMode()) subjectPrev();
}

namespace {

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

// Whether the article last asked about has References.
bool ParentReferences = false;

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
  ParentReferences = !ids.empty();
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

void artThreadParentFunction(Widget, XEvent* event, String*, Cardinal* count) {
  if (!inArticleMode()) return;
  bool useLink = !((eventModifiers(triggeringEvent(event)) & ShiftMask) || hasParams(count));
  long left = 0, right = 0;
  if (!TextGetSelectedOrCurrentLines(SubjectText, &left, &right)) return;
  TextUnsetSelection(SubjectText);
  TextSetInsertionPoint(SubjectText, left);
  long n = lineArticleNumber(Index.text, left);
  if (!checkArticle(n)) return;
  long parent = findParent(n, useLink);
  if (parent < 0) return;
  if (parent == 0) {
    info(ParentReferences ? "Article's parent is unavailable." : "Article has no parent.", true);
    return;
  }
  fillUpArray(CurrentGroup, parent, parent, false, false);
  TextDisableRedisplay(SubjectText);
  if (findArticle(parent, true) < 0) {
    setListed(parent);
    FirstListedArticle = std::min(FirstListedArticle, parent);
    buildIndex(true);
    TextSetString(SubjectText, Index.text);
  }
  long pos = findArticle(parent, false);
  TextSetInsertionPoint(SubjectText, pos);
  FileCacheEntry** file = nullptr;
  const char* question = nullptr;
  if (fetchLine(pos, &file, &question, nullptr)) foundArticle(file, question, 0);
  TextEnableRedisplay(SubjectText);
}

void artListOldFunction(Widget widget, XEvent* event, String*, Cardinal* count) {
  if (!inArticleMode()) return;
  if ((eventModifiers(triggeringEvent(event)) & ControlMask) || hasParams(count)) {
    if (GotoArticleBox != nullptr) return;
    static const DialogButton buttons[] = {
        {"Abort", artListOldHandler, dialogButtonData(LIST_OLD_ABORT)},
        {"Do it", artListOldHandler, dialogButtonData(LIST_OLD_DO_IT)},
    };
    GotoArticleBox = CreateDialog(TopLevel, "First article to list:", "", buttons, 2);
    PopUpDialog(GotoArticleBox);
    return;
  }
  // The command holds the guard already.
  TextUnsetSelection(SubjectText);
  listOldFrom(CurrentGroup->first);
  (void)widget;
}

void artListOldHandler(Widget, XtPointer clientData, XtPointer) {
  CommandGuard guard(COMMAND_ANSWER);
  if (!guard.running) return;
  int which = dialogButtonNumber(clientData);
  std::string typed = GetDialogValue(GotoArticleBox);
  closeDialog(&GotoArticleBox);
  if (which != LIST_OLD_DO_IT || !inArticleMode()) return;
  TextUnsetSelection(SubjectText);
  Newsgroup* g = CurrentGroup;
  long start = FirstListedArticle;
  if (!typed.empty() && typed[0] == '+') {
    start = std::max(g->first, FirstListedArticle - atol(typed.c_str() + 1));
  } else if (!typed.empty()) {
    start = atol(typed.c_str());
    if (start <= 0) {
      mesgPane(MESG_ERROR, 0, "Invalid article number `%s'.", typed.c_str());
      return;
    }
    start = std::max(start, g->first);
  }
  listOldFrom(start);
}

void artResortFunction(Widget, XEvent*, String* params, Cardinal* count) {
  if (!inArticleMode()) return;
  std::string list;
  for (Cardinal i = 0; count != nullptr && i < *count; ++i) {
    if (i) list += ' ';
    list += params[i];
  }
  if (list_sorted_p && list.empty()) return;
  ArtSortKind saved[ART_SORT_SLOTS];
  std::copy(sort_list, sort_list + ART_SORT_SLOTS, saved);
  if (!list.empty()) art_sort_parse_sortlist(list.c_str());
  rebuildShownIndex(true);
  if (list.empty()) {
    setSensitive("artResort", false);
    list_sorted_p = true;
  } else {
    std::copy(saved, saved + ART_SORT_SLOTS, sort_list);
    setSensitive("artResort", true);
    list_sorted_p = false;
  }
}

void artCheckPointFunction(Widget, XEvent*, String*, Cardinal*) {
  if (!inArticleMode()) return;
  while (!updatenewsrc()) ehErrorRetryZAF(MSG_CANT_UPDATE_NEWSRC, true);
}

void artExitFunction(Widget, XEvent*, String*, Cardinal*) {
  if (!inArticleMode()) return;
  groupSnapshotRestore(CurrentGroup);
  leaveGroup();
}

void artQuitFunction(Widget, XEvent*, String*, Cardinal*) {
  if (inArticleMode()) leaveGroup();
}

void artSubSearchFunction(Widget, XEvent*, String*, Cardinal*) {
  if (!inArticleMode() || SubSearchBox != nullptr) return;
  static const DialogButton buttons[] = {
      {"Abort", subSearchHandler, dialogButtonData(SUB_SEARCH_ABORT)},
      {"Forward", subSearchHandler, dialogButtonData(SUB_SEARCH_FORWARD)},
      {"Back", subSearchHandler, dialogButtonData(SUB_SEARCH_BACK)},
  };
  SubSearchBox = CreateDialog(TopLevel, "Regular Expression:", "", buttons, 3);
  PopUpDialog(SubSearchBox);
}

void subSearchHandler(Widget, XtPointer clientData, XtPointer) {
  CommandGuard guard(COMMAND_ANSWER);
  if (!guard.running) return;
  int which = dialogButtonNumber(clientData);
  std::string typed = GetDialogValue(SubSearchBox);
  bool search = false;
  if (which == SUB_SEARCH_FORWARD || which == SUB_SEARCH_BACK) {
    if (!typed.empty()) {
      LastRegexp = typed;
      HaveLastRegexp = true;
      setSensitive("artContinue", true);
      search = true;
    } else if (HaveLastRegexp) {
      search = true;
    } else {
      mesgPane(MESG_INFO, 0, "%s", "No previous regular expression.");
    }
  }
  closeDialog(&SubSearchBox);
  if (search && inArticleMode()) {
    LastSearch = which == SUB_SEARCH_FORWARD ? 1 : 0;
    doSubSearch(LastRegexp, LastSearch == 1);
  }
}

void artContinueFunction(Widget, XEvent*, String*, Cardinal*) {
  if (!inArticleMode()) return;
  if (!HaveLastRegexp) {
    mesgPane(MESG_INFO, 0, "%s", "No previous regular expression.");
    return;
  }
  doSubSearch(LastRegexp, LastSearch == 1);
}

void artPostFunction(Widget, XEvent*, String*, Cardinal*) {
  if (inArticleMode()) post(true);
}

void artPostAndMailFunction(Widget, XEvent*, String*, Cardinal*) {
  if (inArticleMode()) post_and_mail(true);
}

void artMailFunction(Widget, XEvent*, String*, Cardinal*) {
  if (inArticleMode()) mail();
}

void artGripeFunction(Widget, XEvent*, String*, Cardinal*) {
  if (inArticleMode()) gripe();
}

void artKillSubjectFunction(Widget, XEvent* event, String* params, Cardinal* count) {
  if (!inArticleMode()) return;
  int scope = killScope("Subject", event, params, count);
  if (scope < 0) return;
  if (do_field_kill(scope, "Subject", FIELD_SUBJECT, subjectStrip, FIELD_SUBJECT, true))
    readAfterKill();
}

void artKillAuthorFunction(Widget, XEvent* event, String* params, Cardinal* count) {
  if (!inArticleMode()) return;
  int scope = killScope("From", event, params, count);
  if (scope < 0) return;
  if (do_field_kill(scope, "From", FIELD_FROM, nullptr, FIELD_FROM, true)) readAfterKill();
}

void artKillThreadFunction(Widget, XEvent* event, String* params, Cardinal* count) {
  if (!inArticleMode() || !art_sort_need_threads()) return;
  int scope = killScope("References", event, params, count);
  if (scope < 0) return;
  // The thread's first article, named by the first reference; an article without References
  // starts the thread itself.
  if (do_field_kill(scope, "References", FIELD_REFERENCES, getFirstReference, FIELD_REFERENCES,
                    false) ||
      do_field_kill(scope, "References", FIELD_ID, nullptr, FIELD_REFERENCES, true))
    readAfterKill();
}

void artKillSubthreadFunction(Widget, XEvent* event, String* params, Cardinal* count) {
  if (!inArticleMode() || !art_sort_need_threads()) return;
  int scope = killScope("References", event, params, count);
  if (scope < 0) return;
  if (do_field_kill(scope, "References", FIELD_ID, nullptr, FIELD_REFERENCES, true))
    readAfterKill();
}

// artSave() opens the save dialog with the text used last (or saveString), offered selected;
// artSave(dialog, TEXT) opens it with TEXT to be continued; artSave(TEXT) saves with TEXT.
void artSaveFunction(Widget, XEvent*, String* params, Cardinal* count) {
  if (!inArticleMode()) return;
  Cardinal given = count != nullptr ? *count : 0;
  bool prefilled = given == 2 && strcmp(params[0], "dialog") == 0;
  if (given == 1) {
    doSave(params[0], false, selectedArticles());
    return;
  }
  if (given != 0 && !prefilled) {
    mesgPane(MESG_ERROR, 0, "%s",
             "artSave takes a save text, or \"dialog\" and the text to offer in the dialog.");
    return;
  }
  if (SaveBox != nullptr) return;
  if (!HaveSaveString && app_resources.saveString != nullptr) {
    SaveString = app_resources.saveString;
    HaveSaveString = true;
  }
  static const DialogButton buttons[] = {
      {"Abort", saveHandler, dialogButtonData(SAVE_ABORT)},
      {"Save", saveHandler, dialogButtonData(SAVE_SAVE)},
  };
  SaveNumbers = selectedArticles();
  SaveGroup = CurrentGroup;
  const char* value = prefilled ? params[1] : HaveSaveString ? SaveString.c_str() : "";
  SaveBox = CreateDialog(TopLevel, "FileName, |Command, +FolderName, or @FolderName?", value,
                         buttons, 2);
  if (prefilled) DialogContinueValue(SaveBox);
  PopUpDialog(SaveBox);
}

void saveHandler(Widget, XtPointer clientData, XtPointer) {
  CommandGuard guard(COMMAND_ANSWER);
  if (!guard.running) return;
  std::string typed = GetDialogValue(SaveBox);
  closeDialog(&SaveBox);
  std::vector<long> numbers;
  numbers.swap(SaveNumbers);
  if (dialogButtonNumber(clientData) != SAVE_SAVE) return;
  SaveString = typed;
  HaveSaveString = true;
  if (inArticleMode() && CurrentGroup == SaveGroup) doSave(typed, false, numbers);
}

// Saves one MIME part of the article shown: the part named by the action's parameter, the only
// one there is, or the one the user picks from the list of its parts.
void artSaveAttachmentFunction(Widget, XEvent*, String* params, Cardinal* count) {
  if (!inArticleMode() || CurrentArticle == 0) return;
  if (count != nullptr && *count == 1) {
    (void)saveArticlePart(CurrentGroup, CurrentArticle, params[0], nullptr);
    return;
  }
  if (SavePartBox != nullptr) return;
  std::vector<MimePartInfo> parts;
  if (!saveArticleParts(CurrentGroup, CurrentArticle, &parts)) return;
  if (parts.empty()) {
    mesgPane(MESG_INFO, 0, "Article %ld has no part to save.", CurrentArticle);
    return;
  }
  if (parts.size() == 1) {
    (void)saveArticlePart(CurrentGroup, CurrentArticle, parts[0].number.c_str(), nullptr);
    return;
  }
  std::string prompt = "Save which part?";
  for (const MimePartInfo& p : parts) prompt += "\n" + mimePartLine(p, true);
  static const DialogButton buttons[] = {
      {"Abort", savePartHandler, dialogButtonData(SAVE_ABORT)},
      {"Save", savePartHandler, dialogButtonData(SAVE_SAVE)},
  };
  SavePartArticle = CurrentArticle;
  SavePartBox = CreateDialog(TopLevel, prompt.c_str(), parts[0].number.c_str(), buttons, 2);
  PopUpDialog(SavePartBox);
}

void savePartHandler(Widget, XtPointer clientData, XtPointer) {
  CommandGuard guard(COMMAND_ANSWER);
  if (!guard.running) return;
  std::string typed = GetDialogValue(SavePartBox);
  closeDialog(&SavePartBox);
  if (dialogButtonNumber(clientData) != SAVE_SAVE || !inArticleMode()) return;
  std::string number = utTrimSpaces(typed.data());
  (void)saveArticlePart(CurrentGroup, SavePartArticle, number.c_str(), nullptr);
}

void artPrintFunction(Widget, XEvent*, String*, Cardinal*) {
  if (inArticleMode()) doSave(savePrintString(), true, selectedArticles());
}

// The parameter of the answering commands: none, or "include" for a composition that starts
// with the answered article included.  0 or 1; -1 for anything else (reported).
static int withArticleParameter(const char* command, String* params, Cardinal* count) {
  if (!hasParams(count)) return 0;
  if (*count == 1 && strcasecmp(params[0], "include") == 0) return 1;
  mesgPane(MESG_ERROR, 0, "Unknown parameter `%s' of %s(): it takes `include' or none.",
           params[0], command);
  return -1;
}

void artReplyFunction(Widget, XEvent*, String* params, Cardinal* count) {
  if (!inArticleMode()) return;
  int withArticle = withArticleParameter("artReply", params, count);
  if (withArticle >= 0) reply(withArticle == 1);
}

void artForwardFunction(Widget, XEvent*, String*, Cardinal*) {
  if (inArticleMode()) forward();
}

void artFollowupFunction(Widget, XEvent*, String* params, Cardinal* count) {
  if (!inArticleMode()) return;
  int withArticle = withArticleParameter("artFollowup", params, count);
  if (withArticle >= 0) followup(withArticle == 1);
}

void artFollowupAndReplyFunction(Widget, XEvent*, String* params, Cardinal* count) {
  if (!inArticleMode()) return;
  int withArticle = withArticleParameter("artFollowupAndReply", params, count);
  if (withArticle >= 0) followup_and_reply(withArticle == 1);
}

// The article the cancel question asks about: the answer cancels that one, even when another
// is shown by then.
static Newsgroup* CancelGroup = nullptr;
static long CancelNumber = 0;

static void cancelConfirmed() {
  long number = CancelNumber;
  CancelNumber = 0;
  if (number != 0 && CurrentGroup == CancelGroup) cancelArticleNumber(number);
}

void artCancelFunction(Widget, XEvent*, String*, Cardinal*) {
  if (!inArticleMode()) return;
  static std::string question;
  long number = 0;
  std::string subject;
  if (!cancelPrepare(&number, &subject)) return;
  CancelGroup = CurrentGroup;
  CancelNumber = number;
  question = cancelQuestion(subject);
  confirmBox(question.c_str(), MODE_ARTICLE, CONFIRM_ART_CANCEL, cancelConfirmed);
}

void artSupersedeFunction(Widget, XEvent*, String*, Cardinal*) {
  if (inArticleMode()) supersede();
}

ZAF_DEFINE_COMMAND(artQuit);
ZAF_DEFINE_COMMAND(artNextUnread);
ZAF_DEFINE_COMMAND(artNext);
ZAF_DEFINE_COMMAND(artPrev);
ZAF_DEFINE_COMMAND(artLast);
ZAF_DEFINE_COMMAND(artCurrent);
ZAF_DEFINE_COMMAND(artUp);
ZAF_DEFINE_COMMAND(artDown);
ZAF_DEFINE_COMMAND(artNextGroup);
ZAF_DEFINE_COMMAND(artGotoArticle);
ZAF_DEFINE_COMMAND(artCatchUp);
ZAF_DEFINE_COMMAND(artFedUp);
ZAF_DEFINE_COMMAND(artMarkRead);
ZAF_DEFINE_COMMAND(artMarkUnread);
ZAF_DEFINE_COMMAND(artSub);
ZAF_DEFINE_COMMAND(artUnsub);
ZAF_DEFINE_COMMAND(artScroll);
ZAF_DEFINE_COMMAND(artScrollBack);
ZAF_DEFINE_COMMAND(artScrollLine);
ZAF_DEFINE_COMMAND(artScrollBackLine);
ZAF_DEFINE_COMMAND(artScrollEnd);
ZAF_DEFINE_COMMAND(artScrollBeginning);
ZAF_DEFINE_COMMAND(artScrollIndex);
ZAF_DEFINE_COMMAND(artScrollIndexBack);
ZAF_DEFINE_COMMAND(artSubNext);
ZAF_DEFINE_COMMAND(artSubPrev);
ZAF_DEFINE_COMMAND(artThreadParent);
ZAF_DEFINE_COMMAND(artKillSubject);
ZAF_DEFINE_COMMAND(artKillAuthor);
ZAF_DEFINE_COMMAND(artKillThread);
ZAF_DEFINE_COMMAND(artKillSubthread);
ZAF_DEFINE_COMMAND(artSubSearch);
ZAF_DEFINE_COMMAND(artContinue);
ZAF_DEFINE_COMMAND(artPost);
ZAF_DEFINE_COMMAND(artPostAndMail);
ZAF_DEFINE_COMMAND(artMail);
ZAF_DEFINE_COMMAND(artExit);
ZAF_DEFINE_COMMAND(artCheckPoint);
ZAF_DEFINE_COMMAND(artGripe);
ZAF_DEFINE_COMMAND(artListOld);
ZAF_DEFINE_COMMAND(artResort);
ZAF_DEFINE_COMMAND(artSave);
ZAF_DEFINE_COMMAND(artSaveAttachment);
ZAF_DEFINE_COMMAND(artReply);
ZAF_DEFINE_COMMAND(artForward);
ZAF_DEFINE_COMMAND(artFollowup);
ZAF_DEFINE_COMMAND(artFollowupAndReply);
ZAF_DEFINE_COMMAND(artCancel);
ZAF_DEFINE_COMMAND(artSupersede);
ZAF_DEFINE_COMMAND(artRot13);
ZAF_DEFINE_COMMAND(artXlate);
ZAF_DEFINE_COMMAND(artHeader);
ZAF_DEFINE_COMMAND(artPrint);

// ---- Tables ----------------------------------------------------------------------------------------

ButtonListEntry ArtButtonList[] = {
    {"artQuit", artQuitCallbacks, "Return to newsgroup mode", true},
    {"artNextUnread", artNextUnreadCallbacks, "Read the next unread article", true},
    {"artNext", artNextCallbacks, "Read the next article", true},
    {"artPrev", artPrevCallbacks, "Read the previous article", true},
    {"artLast", artLastCallbacks, "Go back to the last article displayed", true},
    {"artCurrent", artCurrentCallbacks, "Read the article under the cursor", true},
    {"artUp", artUpCallbacks, "Move up one line in the subject list", true},
    {"artDown", artDownCallbacks, "Move down one line in the subject list", true},
    {"artNextGroup", artNextGroupCallbacks,
     "Go to the next unread newsgroup, skipping newsgroup mode", true},
    {"artGotoArticle", artGotoArticleCallbacks,
     "Go to the specified article number in the current group", true},
    {"artCatchUp", artCatchUpCallbacks,
     "Mark all articles (up to the selected article, if any) in the group as read", true},
    {"artFedUp", artFedUpCallbacks,
     "Mark all articles in the current group as read and go to the next unread newsgroup ",
     true},
    {"artMarkRead", artMarkReadCallbacks, "Mark selected article(s) as read", true},
    {"artMarkUnread", artMarkUnreadCallbacks, "Mark selected article(s) as unread", true},
    {"artSub", artSubCallbacks, "Subscribe to the current group", true},
    {"artUnsub", artUnsubCallbacks, "Unsubscribe to the current group", true},
    {"artScroll", artScrollCallbacks, "Scroll current article forward", true},
    {"artScrollBack", artScrollBackCallbacks, "Scroll current article backward", true},
    {"artScrollLine", artScrollLineCallbacks, "Scroll current article one line forward", true},
    {"artScrollBackLine", artScrollBackLineCallbacks, "Scroll current article one line backward",
     true},
    {"artScrollEnd", artScrollEndCallbacks, "Scroll to end of current article", true},
    {"artScrollBeginning", artScrollBeginningCallbacks, "Scroll to beginning of current article",
     true},
    {"artScrollIndex", artScrollIndexCallbacks, "Scroll index forward one page", true},
    {"artScrollIndexBack", artScrollIndexBackCallbacks, "Scroll index back one page", true},
    {"artSubNext", artSubNextCallbacks, "Search for the next article with the selected subject",
     true},
    {"artSubPrev", artSubPrevCallbacks,
     "Search for the previous article with the selected subject", true},
    {"artThreadParent", artThreadParentCallbacks,
     "Search for the parent of the current or selected article", true},
    {"artKillSubject", artKillSubjectCallbacks, "Mark all articles with this subject as read",
     true},
    {"artKillAuthor", artKillAuthorCallbacks, "Mark all articles with this author as read", true},
    {"artKillThread", artKillThreadCallbacks, "Mark all articles in this thread as read", true},
    {"artKillSubthread", artKillSubthreadCallbacks, "Mark all articles in this subthread as read",
     true},
    {"artSubSearch", artSubSearchCallbacks, "Search the subject lines for a regular expression",
     true},
    {"artContinue", artContinueCallbacks, "Continue the regular expression subject search", true},
    {"artPost", artPostCallbacks, "Post an article to this newsgroup", true},
    {"artPostAndMail", artPostAndMailCallbacks, "Post an article to this newsgroup and mail it too",
     true},
    {"artMail", artMailCallbacks, "Send a mail message", true},
    {"artExit", artExitCallbacks, "Return to newsgroup mode, marking all articles as unread", true},
    {"artCheckPoint", artCheckPointCallbacks, "Update the .newsrc file", true},
    {"artGripe", artGripeCallbacks, "Mail a gripe to the ZAF maintainers", true},
    {"artListOld", artListOldCallbacks, "List all articles in the current group (may be slow)",
     true},
    {"artResort", artResortCallbacks, "Resort the article list", true},
};
int ArtButtonListCount = sizeof ArtButtonList / sizeof ArtButtonList[0];

ButtonListEntry ArtSpecButtonList[] = {
    {"artSave", artSaveCallbacks, "Save the current article in a file", true},
    {"artSaveAttachment", artSaveAttachmentCallbacks,
     "Save one part of the current article (an attachment) in the save directory", true},
    {"artReply", artReplyCallbacks, "Mail a reply to the author of the current article", true},
    {"artForward", artForwardCallbacks, "Forward an article to a user(s)", true},
    {"artFollowup", artFollowupCallbacks, "Post a followup to the current article", true},
    {"artFollowupAndReply", artFollowupAndReplyCallbacks,
     "Post and mail a single response to the current article", true},
    {"artCancel", artCancelCallbacks, "Cancel the current article", true},
    {"artSupersede", artSupersedeCallbacks,
     "Replace the current article (your own) with a new version", true},
    {"artRot13", artRot13Callbacks, "Decrypt an encrypted joke", true},
    {"artXlate", artXlateCallbacks, "Translate the current article", true},
    {"artHeader", artHeaderCallbacks, "Display the complete/stripped header", true},
    {"artPrint", artPrintCallbacks, "Print the article", true},
};
int ArtSpecButtonListCount = sizeof ArtSpecButtonList / sizeof ArtSpecButtonList[0];

#define ZAF_ACTION(name) {const_cast<String>(#name), name##Action}
XtActionsRec ArtActions[] = {
    ZAF_ACTION(artQuit),          ZAF_ACTION(artNextUnread),     ZAF_ACTION(artNext),
    ZAF_ACTION(artPrev),          ZAF_ACTION(artLast),           ZAF_ACTION(artCurrent),
    ZAF_ACTION(artUp),            ZAF_ACTION(artDown),           ZAF_ACTION(artNextGroup),
    ZAF_ACTION(artGotoArticle),   ZAF_ACTION(artCatchUp),        ZAF_ACTION(artFedUp),
    ZAF_ACTION(artMarkRead),      ZAF_ACTION(artMarkUnread),     ZAF_ACTION(artSub),
    ZAF_ACTION(artUnsub),         ZAF_ACTION(artScroll),         ZAF_ACTION(artScrollBack),
    ZAF_ACTION(artScrollLine),    ZAF_ACTION(artScrollBackLine), ZAF_ACTION(artScrollEnd),
    ZAF_ACTION(artScrollBeginning), ZAF_ACTION(artScrollIndex),  ZAF_ACTION(artScrollIndexBack),
    ZAF_ACTION(artSubNext),       ZAF_ACTION(artSubPrev),        ZAF_ACTION(artThreadParent),
    ZAF_ACTION(artKillSubject),   ZAF_ACTION(artKillAuthor),     ZAF_ACTION(artKillThread),
    ZAF_ACTION(artKillSubthread), ZAF_ACTION(artSubSearch),      ZAF_ACTION(artContinue),
    ZAF_ACTION(artPost),          ZAF_ACTION(artPostAndMail),    ZAF_ACTION(artMail),
    ZAF_ACTION(artExit),          ZAF_ACTION(artCheckPoint),     ZAF_ACTION(artGripe),
    ZAF_ACTION(artListOld),       ZAF_ACTION(artResort),         ZAF_ACTION(artSave),
    ZAF_ACTION(artSaveAttachment),
    ZAF_ACTION(artReply),         ZAF_ACTION(artForward),        ZAF_ACTION(artFollowup),
    ZAF_ACTION(artFollowupAndReply), ZAF_ACTION(artCancel),      ZAF_ACTION(artSupersede),
    ZAF_ACTION(artRot13),
    ZAF_ACTION(artXlate),         ZAF_ACTION(artHeader),         ZAF_ACTION(artPrint),
};
#undef ZAF_ACTION
int ArtActionsCount = sizeof ArtActions / sizeof ArtActions[0];
