// Article mode: the subject index of one group above, the current article below.  This room
// enters the mode and builds the frame, keeps the index and its scrolling rule, and holds the
// one-line commands and the command tables; artMode_internal.h names the other rooms.
#include "ui/artMode.h"

#include <X11/StringDefs.h>
#include <X11/Xaw/Paned.h>
#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "compose/save.h"
#include "core/error_hnds.h"
#include "core/mesg.h"
#include "core/mesg_strings.h"
#include "core/resources.h"
#include "ui/resources_x.h"
#include "core/screen.h"
#include "model/artstruct.h"
#include "model/snapshot.h"
#include "newsrc/newsrcfile.h"
#include "nntp/server.h"
#include "reading/artformat.h"
#include "reading/internals.h"
#include "reading/sort.h"
#include "ui/ButtonBox.h"
#include "ui/Frame.h"
#include "ui/InfoLine.h"
#include "ui/Text.h"
#include "ui/artMode_internal.h"
#include "ui/composeWindow.h"
#include "uistate/cursor.h"
#include "uistate/modes.h"
#include "ui/ngMode.h"
#include "ui/composeWindow.h"

namespace artmode {

ArtModeState Art;

// The group is tested as well as the mode because the commands go on to use CurrentGroup. They
// check this before they touch the widgets.
bool inArticleMode() { return CurrentMode == MODE_ARTICLE && CurrentGroup != nullptr; }

// Falls back to 80 columns when there is no view yet or it reports no width, so the index is never
// formatted for zero columns.
int subjectColumns() {
  int columns = Art.subjectText != nullptr ? TextGetColumns(Art.subjectText) : 0;
  return columns > 0 ? columns : 80;
}

// Signed, so that it compares directly with text positions; 0 means that no article is listed.
long indexSize() { return static_cast<long>(Art.index.text.size()); }

void notAvailable(long n) {
  mesgPane(MESG_ERROR, 0, MSG_ARTICLE_NOT_AVAILABLE, static_cast<int>(n));
}

// The start of the index line holding the insertion point.
long insertionLine() {
  long pos = TextGetInsertionPoint(Art.subjectText);
  // The result can equal indexSize(), the empty place after the last line, where there is no
  // article number to read. Callers must test for that, as cursorOnCurrent does.
  if (pos > indexSize()) pos = indexSize();
  moveBeginning(Art.index.text, &pos);
  return pos;
}

// Reaches only the buttons of the index's box; those in Art.artSpecButtonBox are not looked up
// here.
void setSensitive(const char* name, bool sensitive) {
  setButtonSensitive(Art.subjectButtonBox, name, sensitive);
}

// Turns search marks into listed marks within the range. Runs that carry neither mark are left
// alone, so this never adds an article to the index that was not already listed or found by a
// search.
void setListedRange(long from, long to) {
  artListEditRange(CurrentGroup, from, to, [](ArtStruct* run) {
    if (run->status & (ART_LISTED | ART_SEARCH_MARK))
      run->status = static_cast<uint16_t>((run->status & ~ART_SEARCH_MARK) | ART_LISTED);
  });
}

// Unlike setListedRange, this lists the article whatever marks it had before.
void setListed(long n) {
  artListStatusRange(CurrentGroup, n, n, ART_SEARCH_MARK, ART_LISTED);
}

void clearIndexMarks(long n) {
  // The number may come straight from an index line, so it must pass checkArticle before the
  // article list is edited.
  if (checkArticle(n)) artListStatusRange(CurrentGroup, n, n, ART_LISTED | ART_SEARCH_MARK, 0);
}


// Builds the index of the listed articles from Art.firstListedArticle on for the view's width.
void buildIndex(bool fullRethread) {
  std::vector<long> order;
  int columns = subjectColumns();
  char* text = getSubjects(columns, Art.firstListedArticle, fullRethread, &order);
  // A null text gives an empty index, which switchToArticleMode takes to mean that the group has
  // nothing to show. The text is copied here, so the buffer can be freed below.
  subjectIndexSet(&Art.index, text != nullptr ? std::string(text) : std::string(),
                  std::move(order));
  free(text);
  // Records the width the lines were formatted for, which can differ from the view's width after a
  // resize.
  Art.builtColumns = columns;
}

// The line of article `number`.  None: -1 with `mayFail`; otherwise the index has lost a line
// it must have, which is an internal error.
long findArticle(long number, bool mayFail) {
  long pos = subjectIndexFind(&Art.index, number);
  if (pos < 0 && !mayFail) ehErrorExitZAF("Valid article number not found in findArticle");
  return pos;
}

// Takes the line at `pos` out of the view and the index; its article loses its index marks.
void removeIndexLine(long pos) {
  // The number is read first because the line is gone after the next two calls. View and index
  // lose the same line at the same position, which keeps later positions valid in both.
  long n = lineArticleNumber(Art.index.text, pos);
  TextRemoveLine(Art.subjectText, pos);
  subjectIndexRemoveLine(&Art.index, pos);
  clearIndexMarks(n);
}

bool cursorOnCurrent() {
  // The end of the index is ruled out before the number is read, since no line starts there.
  long pos = insertionLine();
  return pos < indexSize() && CurrentGroup != nullptr &&
         lineArticleNumber(Art.index.text, pos) == CurrentGroup->current;
}

// Returns true when the article had to be added, false when its line was already there. After an
// addition the whole text is replaced and the insertion point is not restored, so the caller has
// to place it.
bool listArticle(long n) {
  if (findArticle(n, true) >= 0) return false;
  setListed(n);
  // buildIndex starts at this number, so an older article must lower it: with 120 as the first and
  // 95 wanted, it becomes 95. A later article leaves it as it is.
  Art.firstListedArticle = std::min(Art.firstListedArticle, n);
  buildIndex(true);
  TextSetString(Art.subjectText, Art.index.text);
  return true;
}

// ---- The scrolling rule --------------------------------------------------------------------------

void adjustMinMaxLines(int direction) {
  // Applies the configured limits to the view after the cursor or the text has moved. The
  // direction goes on to subjectScrollTop: the down command passes 1, the up command 0, and a new
  // or rebuilt index -1. A view without lines is left alone.
  int lines = TextGetLines(Art.subjectText);
  if (lines <= 0) return;
  ScrollLimits limits = scrollLimits(lines, app_resources.minLines, app_resources.maxLines,
                                     app_resources.defaultLines);
  long top = TextGetTopPosition(Art.subjectText);
  long cursor = insertionLine();
  long newTop = subjectScrollTop(Art.index.text, top, cursor, lines, limits, direction);
  if (newTop != top) {
    // The cursor line was read before the scroll and is set again after it, so that scrolling
    // leaves the cursor on the same article.
    TextSetTopPosition(Art.subjectText, newTop);
    TextSetInsertionPoint(Art.subjectText, cursor);
  }
}

// Puts the insertion point on the current article's line (the top when it has none).
void cursorToCurrent() {
  // The current article may have no line in the index, so a failed lookup is allowed here and is
  // not an internal error.
  long pos = ArtNav.currentArticle != 0 ? findArticle(ArtNav.currentArticle, true) : -1;
  TextSetInsertionPoint(Art.subjectText, pos >= 0 ? pos : 0);
}

// Rebuilds the index and shows it in one redraw. The selection is dropped first because its
// positions belong to the old text. The cursor is placed before the scrolling rule runs, as that
// rule reads the insertion point.
void rebuildShownIndex(bool fullRethread) {
  TextDisableRedisplay(Art.subjectText);
  TextUnsetSelection(Art.subjectText);
  buildIndex(fullRethread);
  TextSetString(Art.subjectText, Art.index.text);
  cursorToCurrent();
  adjustMinMaxLines(-1);
  TextEnableRedisplay(Art.subjectText);
}

// ---- The frame -------------------------------------------------------------------------------------

namespace {

// Sets which buttons are active in both tables, though it fills only the upper box. It must
// therefore run before fillArtSpecButtons, and both layouts in createArticleFrame create the upper
// buttons before the lower ones.
void fillArtButtons(Widget box) {
  setButtonActive(ArtButtonList, "artPost", PostingAllowed);
  setButtonActive(ArtButtonList, "artPostAndMail", PostingAllowed);
  setButtonActive(ArtSpecButtonList, "artFollowup", PostingAllowed);
  setButtonActive(ArtSpecButtonList, "artFollowupAndReply", PostingAllowed);
  setButtonActive(ArtSpecButtonList, "artCancel", PostingAllowed);
  setButtonActive(ArtSpecButtonList, "artSupersede", PostingAllowed);
  setButtonActive(ArtButtonList, "artKillThread", art_sort_need_threads());
  setButtonActive(ArtButtonList, "artKillSubthread", art_sort_need_threads());
  // The header button is active only if the configuration alters headers in some way: by local
  // times, by a list of headers to keep or by a list to strip.
  setButtonActive(ArtSpecButtonList, "artHeader",
                  app_resources.displayLocalTime || app_resources.leaveHeaders != nullptr ||
                      app_resources.stripHeaders != nullptr);
  // Resorting is offered only when a sort order is configured; a null setting and an empty one
  // both switch it off.
  setButtonActive(ArtButtonList, "artResort",
                  app_resources.sortedSubjects != nullptr && *app_resources.sortedSubjects);
  doButtons(app_resources.artButtonList, box, ArtButtonList, ArtButtonListCount, 0);
}

void fillArtSpecButtons(Widget box) {
  doButtons(app_resources.artSpecButtonList, box, ArtSpecButtonList, ArtSpecButtonListCount, 1);
}

// Builds the panes once; afterwards the frame is only managed and unmanaged. The panes stack in
// the order they are created, so the two branches below differ in order, not in content.
void createArticleFrame() {
  Art.frame = createModeFrame("artFrame");
  auto subjects = [] {
    Art.subjectText = TextCreate("subjects", true, Art.frame);
    TextSetLineSelections(Art.subjectText);
    // One line of the index stands for one article, so a long subject must not wrap onto a second
    // line.
    TextDisableWordWrap(Art.subjectText);
  };
  auto upperButtons = [] {
    Art.subjectButtonBox = ButtonBoxCreate("buttons", Art.frame);
    fillArtButtons(Art.subjectButtonBox);
  };
  auto lowerButtons = [] {
    Art.artSpecButtonBox = ButtonBoxCreate("artButtons", Art.frame);
    fillArtSpecButtons(Art.artSpecButtonBox);
  };
  // With buttons on top, each button box comes before the text it serves; otherwise it comes after
  // it. The info line of the index lies between its buttons and its text in both layouts.
  if (app_resources.buttonsOnTop) {
    upperButtons();
    Art.subjectInfoLine = InfoLineCreate("info", nullptr, Art.frame);
    subjects();
    lowerButtons();
    Art.articleInfoLine = InfoLineCreate("artInfo", nullptr, Art.frame);
    Art.articleText = TextCreate("text", true, Art.frame);
  } else {
    subjects();
    Art.subjectInfoLine = InfoLineCreate("info", nullptr, Art.frame);
    upperButtons();
    Art.articleText = TextCreate("text", true, Art.frame);
    Art.articleInfoLine = InfoLineCreate("artInfo", nullptr, Art.frame);
    lowerButtons();
  }
  // The index is topLines high, and that is its preferred size in the frame.
  XtVaSetValues(Art.subjectText, XtNallowResize, True, nullptr);
  // The line count is set first and the resulting height in pixels is read back, so the preferred
  // size follows the font. Resizing is allowed only for this step; afterwards the frame refuses
  // size requests from the index. A topLines of 0 or less counts as 1.
  TextSetLines(Art.subjectText, app_resources.topLines > 0 ? app_resources.topLines : 1);
  Dimension height = 0;
  XtVaGetValues(Art.subjectText, XtNheight, &height, nullptr);
  XtVaSetValues(Art.subjectText, XtNallowResize, False, XtNpreferredPaneSize, height, nullptr);
  // Layout is switched on only now, when the panes and the preferred size of the index are in
  // place.
  XawPanedSetRefigureMode(Art.frame, True);
  // Keyboard input anywhere in the frame goes to the index. The accelerators of the article text
  // are installed there, so its keys work without the focus.
  XtInstallAccelerators(Art.subjectText, Art.articleText);
  XtSetKeyboardFocus(Art.frame, Art.subjectText);
  // A change in the size of the index reaches resizeSubjectText, because its lines are formatted
  // for a fixed number of columns.
  XtAddEventHandler(Art.subjectText, StructureNotifyMask, False, resizeSubjectText, nullptr);
}

}  // namespace

// ---- Events ----------------------------------------------------------------------------------------

// The action's event; for a button (no event), the last event processed: the button's release.
XEvent* triggeringEvent(XEvent* event) {
  if (event != nullptr || TopLevel == nullptr) return event;
  return XtLastEventProcessed(XtDisplay(TopLevel));
}

// Key and button events keep their modifier state in different members of the union, so the type
// is checked before either is read. Other events, and no event at all, count as no modifiers.
unsigned eventModifiers(XEvent* event) {
  if (event == nullptr) return 0;
  if (event->type == KeyPress || event->type == KeyRelease) return event->xkey.state;
  if (event->type == ButtonPress || event->type == ButtonRelease) return event->xbutton.state;
  return 0;
}

// Accepts a null count as no parameters, so callers may read params[0] only after this returns
// true.
bool hasParams(Cardinal* count) { return count != nullptr && *count > 0; }

}  // namespace artmode

using namespace artmode;

// ---- The mode --------------------------------------------------------------------------------------

int switchToArticleMode() {
  // Needs CurrentGroup to be set, since it is used without a test. Returns 1 once the index is
  // shown and the first article has been asked for, or -1 when the group had nothing to list and
  // was left again.
  Newsgroup* g = CurrentGroup;
  bool fromArticleMode = CurrentMode == MODE_ARTICLE;
  subjectIndexClear(&Art.index);
  Art.firstListedArticle = g->current;
  // When one group follows another inside article mode, PreviousMode would become article mode
  // itself. The old value is kept and put back after the swap, so a user who came from newsgroup
  // mode still has that as the previous mode.
  int kept = PreviousMode;
  PreviousMode = CurrentMode;
  CurrentMode = MODE_ARTICLE;
  swapMode();
  if (PreviousMode == MODE_ARTICLE) PreviousMode = kept;

  // The current article is listed even if it is already read. From the next one to the last, only
  // articles that are neither read nor missing are listed. The test below avoids an empty range
  // when the current article is the last.
  setListed(g->current);
  if (g->current < g->last) {
    artListEditRange(g, g->current + 1, g->last, [](ArtStruct* run) {
      if (!(run->status & (ART_READ | ART_MISSING)))
        run->status = static_cast<uint16_t>((run->status & ~ART_SEARCH_MARK) | ART_LISTED);
    });
  }
  buildIndex(false);

  // Nothing could be listed, so the group is left and the mode change undone. The index is cleared
  // and the group's resources are released before exitNewsgroup.
  if (Art.index.text.empty()) {
    mesgPane(MESG_INFO, 0, "No articles in `%s'.\n\tThey were probably expired or cancelled.",
             g->name);
    subjectIndexClear(&Art.index);
    releaseNewsgroupResources(g);
    exitNewsgroup();
    // When the call came from article mode the mode stays as it is, and the caller has to act on
    // the -1.
    if (!fromArticleMode) {
      // The two modes are exchanged so that the swap goes from article mode back to the one
      // before. All-groups mode needs only the swap, which keeps its list as it was.
      CurrentMode = PreviousMode;
      PreviousMode = MODE_ARTICLE;
      if (CurrentMode == MODE_ALL_GROUPS) {
        swapMode();
      } else {
        // The mode is set to article again because switchToNewsgroupMode makes the change itself
        // and must see the mode being left.
        CurrentMode = MODE_ARTICLE;
        switchToNewsgroupMode(true);
      }
    }
    return -1;
  }

  resetSaveText();
  // The page height and line width come from the article view, so the view must exist before this
  // point.
  serverSetPageHeight(TextGetLines(Art.articleText));
  (void)serverSetLineWidth(TextGetColumns(Art.articleText));
  setTopInfoLine("Operations apply to current selection or cursor position");
  setSensitive("artLast", false);
  setSensitive("artContinue", ArtSearch.haveLastRegexp);
  setSensitive("artListOld", true);
  // Subscribing is offered only for a group that is not subscribed yet.
  setSensitive("artSub", !(g->status & GROUP_SUBSCRIBED));
  // The index was built in order just now, so there is nothing to resort; listSorted records the
  // same.
  setSensitive("artResort", false);
  Art.listSorted = true;
  // No article is shown yet. Until one is, the header, rotation and translation commands do
  // nothing, as they require a current article.
  ArtNav.currentArticle = ArtNav.prevArticle = 0;

  TextDisableRedisplay(Art.subjectText);
  TextSetString(Art.subjectText, Art.index.text);
  TextSetInsertionPoint(Art.subjectText, 0);
  adjustMinMaxLines(-1);
  ArtNav.status = ENTERING;
  TextEnableRedisplay(Art.subjectText);
  // Comes last, when the index is in view, the insertion point is on the first line and the
  // navigation state has been reset.
  readNext();
  return 1;
}

// The frame is created on the first display and managed again on later ones. The shared info line
// pointers are set after that, because the widgets they name must exist.
void displayArticleWidgets() {
  if (Art.frame == nullptr) {
    createArticleFrame();
  } else {
    XtManageChild(Art.frame);
  }
  TopInfoLine = Art.subjectInfoLine;
  BottomInfoLine = Art.articleInfoLine;
  // The group list is fetched anew on each display and dropped on hiding. An empty list counts as
  // none.
  Art.groupList = getNewsgroupString();
  Art.haveGroupList = !Art.groupList.empty();
}

void hideArticleWidgets() {
  // Unmanaging keeps the widgets alive, so the frame comes back with its buttons and sizes. Before
  // the first display there is no frame to hide.
  if (Art.frame != nullptr) XtUnmanageChild(Art.frame);
  Art.groupList.clear();
  Art.haveGroupList = false;
}

// Drops the group list while the frame may still be on show, so users of the list have to test
// haveGroupList first.
void resetArticleNewsgroupsList() {
  Art.groupList.clear();
  Art.haveGroupList = false;
}

// ---- The one-line commands -------------------------------------------------------------------------

// The parameter of the answering commands: none, or "include" for a composition that starts
// with the answered article included.  0 or 1; -1 for anything else (reported).
static int withArticleParameter(const char* command, String* params, Cardinal* count) {
  if (!hasParams(count)) return 0;
  // The case of the word does not matter. A second parameter is refused even if the first is
  // right: "include x" has a count of 2 and is reported by its first word.
  if (*count == 1 && strcasecmp(params[0], "include") == 0) return 1;
  mesgPane(MESG_ERROR, 0, "Unknown parameter `%s' of %s(): it takes `include' or none.",
           params[0], command);
  return -1;
}

// An answering command: its composition, when the parameter is understood.
#define ART_ANSWER_COMMAND(name, compose)                                        \
  void name##Function(Widget, XEvent*, String* params, Cardinal* count) {        \
    if (!inArticleMode()) return;                                                \
    int withArticle = withArticleParameter(#name, params, count);                \
    if (withArticle >= 0) compose(withArticle == 1);                             \
  }                                                                              \
  ZAF_DEFINE_COMMAND(name)

// The second argument of these definitions is the condition for running the command and the third
// is what it does.
ZAF_DEFINE_SIMPLE_COMMAND(artNext, inArticleMode(), readNext());
ZAF_DEFINE_SIMPLE_COMMAND(artScroll, inArticleMode(), TextScrollPage(Art.articleText, true));
ZAF_DEFINE_SIMPLE_COMMAND(artScrollBack, inArticleMode(), TextScrollPage(Art.articleText, false));
ZAF_DEFINE_SIMPLE_COMMAND(artScrollLine, inArticleMode(), TextScrollLine(Art.articleText, true));
ZAF_DEFINE_SIMPLE_COMMAND(artScrollBackLine, inArticleMode(),
                          TextScrollLine(Art.articleText, false));
ZAF_DEFINE_SIMPLE_COMMAND(artScrollEnd, inArticleMode(), TextScrollEntire(Art.articleText, true));
ZAF_DEFINE_SIMPLE_COMMAND(artScrollBeginning, inArticleMode(),
                          TextScrollEntire(Art.articleText, false));
ZAF_DEFINE_SIMPLE_COMMAND(artScrollIndex, inArticleMode(), TextScrollPage(Art.subjectText, true));
ZAF_DEFINE_SIMPLE_COMMAND(artScrollIndexBack, inArticleMode(),
                          TextScrollPage(Art.subjectText, false));
ZAF_DEFINE_SIMPLE_COMMAND(artNextGroup, inArticleMode(), nextGroup());
ZAF_DEFINE_SIMPLE_COMMAND(artMarkRead, inArticleMode(), markSelected('+'));
ZAF_DEFINE_SIMPLE_COMMAND(artMarkUnread, inArticleMode(), markSelected('u'));
// Besides the mode, this needs an article on display; the current article is 0 between entering a
// group and showing the first one.
ZAF_DEFINE_SIMPLE_COMMAND(artHeader, inArticleMode() && ArtNav.currentArticle != 0,
                          toggleShown(toggleHeaders));
ZAF_DEFINE_SIMPLE_COMMAND(artRot13, inArticleMode() && ArtNav.currentArticle != 0,
                          toggleShown(toggleRotation));
ZAF_DEFINE_SIMPLE_COMMAND(artXlate, inArticleMode() && ArtNav.currentArticle != 0,
                          toggleShown(toggleXlation));
ZAF_DEFINE_SIMPLE_COMMAND(artSubNext, inArticleMode(), subjectNext());
ZAF_DEFINE_SIMPLE_COMMAND(artSubPrev, inArticleMode(), subjectPrev());
ZAF_DEFINE_SIMPLE_COMMAND(artQuit, inArticleMode(), leaveGroup());
ZAF_DEFINE_SIMPLE_COMMAND(artPost, inArticleMode(), post(true));
ZAF_DEFINE_SIMPLE_COMMAND(artPostAndMail, inArticleMode(), post_and_mail(true));
ZAF_DEFINE_SIMPLE_COMMAND(artMail, inArticleMode(), mail());
ZAF_DEFINE_SIMPLE_COMMAND(artGripe, inArticleMode(), gripe());
// Printing is a save of the selected articles to the target that savePrintString() gives.
ZAF_DEFINE_SIMPLE_COMMAND(artPrint, inArticleMode(),
                          doSave(savePrintString(), true, selectedArticles()));
ZAF_DEFINE_SIMPLE_COMMAND(artForward, inArticleMode(), forward());
ZAF_DEFINE_SIMPLE_COMMAND(artSupersede, inArticleMode(), supersede());
// Without a parameter the composition function gets false, with "include" it gets true, and with
// anything else it is not called.
ART_ANSWER_COMMAND(artReply, reply);
ART_ANSWER_COMMAND(artFollowup, followup);
ART_ANSWER_COMMAND(artFollowupAndReply, followup_and_reply);
#undef ART_ANSWER_COMMAND

// Moves only the cursor and reads no article. Direction 0 lets the index scroll back but not
// forward, unless the cursor has left the view.
void artUpFunction(Widget, XEvent*, String*, Cardinal*) {
  if (!inArticleMode()) return;
  TextMoveLine(Art.subjectText, false);
  adjustMinMaxLines(0);
}

void artDownFunction(Widget, XEvent*, String*, Cardinal*) {
  if (!inArticleMode()) return;
  TextMoveLine(Art.subjectText, true);
  // Direction 1 is the mirror case: the index may scroll forward, and back only for a cursor
  // outside the view.
  adjustMinMaxLines(1);
}

// Repeats the update until it succeeds, calling ehErrorRetryZAF after each failure, so a normal
// return means that updatenewsrc reported success.
void artCheckPointFunction(Widget, XEvent*, String*, Cardinal*) {
  if (!inArticleMode()) return;
  while (!updatenewsrc()) ehErrorRetryZAF(MSG_CANT_UPDATE_NEWSRC, true);
}

void artExitFunction(Widget, XEvent*, String*, Cardinal*) {
  if (!inArticleMode()) return;
  // The snapshot is restored while CurrentGroup is still this group, so it has to come before
  // leaveGroup. The quit command leaves without this step and so keeps the marks made in the
  // group.
  groupSnapshotRestore(CurrentGroup);
  leaveGroup();
}

// ---- The commands of the other rooms ---------------------------------------------------------------

ZAF_DEFINE_COMMAND(artNextUnread);
// The answering commands are missing from this list because ART_ANSWER_COMMAND already contains
// their definition; naming one here would define it twice.
ZAF_DEFINE_COMMAND(artPrev);
ZAF_DEFINE_COMMAND(artLast);
ZAF_DEFINE_COMMAND(artCurrent);
ZAF_DEFINE_COMMAND(artUp);
ZAF_DEFINE_COMMAND(artDown);
ZAF_DEFINE_COMMAND(artGotoArticle);
ZAF_DEFINE_COMMAND(artCatchUp);
ZAF_DEFINE_COMMAND(artFedUp);
ZAF_DEFINE_COMMAND(artSub);
ZAF_DEFINE_COMMAND(artUnsub);
ZAF_DEFINE_COMMAND(artThreadParent);
ZAF_DEFINE_COMMAND(artKillSubject);
ZAF_DEFINE_COMMAND(artKillAuthor);
ZAF_DEFINE_COMMAND(artKillThread);
ZAF_DEFINE_COMMAND(artKillSubthread);
ZAF_DEFINE_COMMAND(artSubSearch);
ZAF_DEFINE_COMMAND(artContinue);
ZAF_DEFINE_COMMAND(artExit);
ZAF_DEFINE_COMMAND(artCheckPoint);
ZAF_DEFINE_COMMAND(artListOld);
ZAF_DEFINE_COMMAND(artResort);
ZAF_DEFINE_COMMAND(artSave);
ZAF_DEFINE_COMMAND(artSaveAttachment);
ZAF_DEFINE_COMMAND(artCancel);

// ---- Tables ----------------------------------------------------------------------------------------

ButtonListEntry ArtButtonList[] = {
    ZAF_BUTTON(artQuit, "Return to newsgroup mode"),
    ZAF_BUTTON(artNextUnread, "Read the next unread article"),
    ZAF_BUTTON(artNext, "Read the next article"),
    ZAF_BUTTON(artPrev, "Read the previous article"),
    ZAF_BUTTON(artLast, "Go back to the last article displayed"),
    ZAF_BUTTON(artCurrent, "Read the article under the cursor"),
    ZAF_BUTTON(artUp, "Move up one line in the subject list"),
    ZAF_BUTTON(artDown, "Move down one line in the subject list"),
    ZAF_BUTTON(artNextGroup, "Go to the next unread newsgroup, skipping newsgroup mode"),
    ZAF_BUTTON(artGotoArticle, "Go to the specified article number in the current group"),
    ZAF_BUTTON(artCatchUp, "Mark all articles (up to the selected article, if any) in the group as read"),
    ZAF_BUTTON(artFedUp, "Mark all articles in the current group as read and go to the next unread newsgroup "),
    ZAF_BUTTON(artMarkRead, "Mark selected article(s) as read"),
    ZAF_BUTTON(artMarkUnread, "Mark selected article(s) as unread"),
    ZAF_BUTTON(artSub, "Subscribe to the current group"),
    ZAF_BUTTON(artUnsub, "Unsubscribe to the current group"),
    ZAF_BUTTON(artScroll, "Scroll current article forward"),
    ZAF_BUTTON(artScrollBack, "Scroll current article backward"),
    ZAF_BUTTON(artScrollLine, "Scroll current article one line forward"),
    ZAF_BUTTON(artScrollBackLine, "Scroll current article one line backward"),
    ZAF_BUTTON(artScrollEnd, "Scroll to end of current article"),
    ZAF_BUTTON(artScrollBeginning, "Scroll to beginning of current article"),
    ZAF_BUTTON(artScrollIndex, "Scroll index forward one page"),
    ZAF_BUTTON(artScrollIndexBack, "Scroll index back one page"),
    ZAF_BUTTON(artSubNext, "Search for the next article with the selected subject"),
    ZAF_BUTTON(artSubPrev, "Search for the previous article with the selected subject"),
    ZAF_BUTTON(artThreadParent, "Search for the parent of the current or selected article"),
    ZAF_BUTTON(artKillSubject, "Mark all articles with this subject as read"),
    ZAF_BUTTON(artKillAuthor, "Mark all articles with this author as read"),
    ZAF_BUTTON(artKillThread, "Mark all articles in this thread as read"),
    ZAF_BUTTON(artKillSubthread, "Mark all articles in this subthread as read"),
    ZAF_BUTTON(artSubSearch, "Search the subject lines for a regular expression"),
    ZAF_BUTTON(artContinue, "Continue the regular expression subject search"),
    ZAF_BUTTON(artPost, "Post an article to this newsgroup"),
    ZAF_BUTTON(artPostAndMail, "Post an article to this newsgroup and mail it too"),
    ZAF_BUTTON(artMail, "Send a mail message"),
    ZAF_BUTTON(artExit, "Return to newsgroup mode, marking all articles as unread"),
    ZAF_BUTTON(artCheckPoint, "Update the .newsrc file"),
    ZAF_BUTTON(artGripe, "Mail a gripe to the ZAF maintainers"),
    ZAF_BUTTON(artListOld, "List all articles in the current group (may be slow)"),
    ZAF_BUTTON(artResort, "Resort the article list"),
};
// Computed from the table, so an added button needs no count changed by hand.
int ArtButtonListCount = sizeof ArtButtonList / sizeof ArtButtonList[0];

// These buttons go into the lower box. Moving one between the tables also means changing its
// setButtonActive call in fillArtButtons, because each call names the table it looks in.
ButtonListEntry ArtSpecButtonList[] = {
    ZAF_BUTTON(artSave, "Save the current article in a file"),
    ZAF_BUTTON(artSaveAttachment, "Save one part of the current article (an attachment) in the save directory"),
    ZAF_BUTTON(artReply, "Mail a reply to the author of the current article"),
    ZAF_BUTTON(artForward, "Forward an article to a user(s)"),
    ZAF_BUTTON(artFollowup, "Post a followup to the current article"),
    ZAF_BUTTON(artFollowupAndReply, "Post and mail a single response to the current article"),
    ZAF_BUTTON(artCancel, "Cancel the current article"),
    ZAF_BUTTON(artSupersede, "Replace the current article (your own) with a new version"),
    ZAF_BUTTON(artRot13, "Decrypt an encrypted joke"),
    ZAF_BUTTON(artXlate, "Translate the current article"),
    ZAF_BUTTON(artHeader, "Display the complete/stripped header"),
    ZAF_BUTTON(artPrint, "Print the article"),
};
int ArtSpecButtonListCount = sizeof ArtSpecButtonList / sizeof ArtSpecButtonList[0];

