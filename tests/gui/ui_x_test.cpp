// The X side of the user interface against a private X server: text views, dialogs, the busy
// cursor, button boxes and the confirmation box, in the program's own widgets.
#include <gtest/gtest.h>
// After gtest: Xlib defines None as a macro.
#include <X11/IntrinsicP.h>
#include <X11/CoreP.h>
#include <X11/Shell.h>
#include <X11/StringDefs.h>
#include <X11/Xaw/AsciiText.h>
#include <X11/Xaw/Box.h>
#include <X11/Xaw/Paned.h>
#include <X11/Xaw/Simple.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/startup.h"
#include "core/resources.h"
#include "core/screen.h"
#include "core/zaf.h"
#include "support/xvfb.h"
#include "ui/ButtonBox.h"
#include "ui/Buttons.h"
#include "ui/Frame.h"
#include "ui/Text.h"
#include "ui/busyCursor.h"
#include "ui/cancelPopup.h"
#include "ui/dialogs.h"
#include "ui/resources_x.h"
#include "ui/xthelper.h"
#include "uistate/modes.h"
#include "uistate/viewtables.h"

namespace {

// One server, one application context and one widget tree serve the whole suite, so state outlives
// a test. Each test that uses View sets its text first if it depends on it, and those that clear
// STATE_DISPLAY_UP set it again before they end. A new test has to keep to this, or the ones after
// it start from a changed window.
class UiX : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(Server.start()) << "Xvfb did not start";
    std::string display = Server.display;
    // XtOpenDisplay below gets the name directly; the variable covers code that takes its display
    // from the environment, which would otherwise reach the user's own screen.
    setenv("DISPLAY", display.c_str(), 1);
    resourcesSetDefaults(&app_resources);
    connectLayers();  // the layers tied as in the program (app/startup.h)
    XtToolkitInitialize();
    TopContext = XtCreateApplicationContext();
    int argc = 1;
    // Xt may rewrite the argument list while it removes options it knows, so the name is a
    // writable array and not a string literal.
    static char name[] = "zaf";
    static char* argv[] = {name, nullptr};
    Display* d = XtOpenDisplay(TopContext, display.c_str(), "zaf", "Zaf", nullptr, 0, &argc, argv);
    ASSERT_NE(d, nullptr);
    TopLevel = XtVaAppCreateShell("zaf", "Zaf", applicationShellWidgetClass, d, XtNwidth, 400,
                                  XtNheight, 300, nullptr);
    Pane = XtVaCreateManagedWidget("pane", panedWidgetClass, TopLevel, nullptr);
    View = TextCreate("list", true, Pane);
    XtRealizeWidget(TopLevel);
    // Set after the window is realized, because the program reads this bit to decide between
    // windows and plain output: without it ConfirmationBox answers no and button errors go to
    // standard error.
    ZAFState |= STATE_DISPLAY_UP;
    xthHandleAllPendingEvents();
  }

  static void TearDownTestSuite() {
    // The flag and the shell pointer are reset before the server stops, so that nothing which
    // looks at them takes the window for still present.
    ZAFState = 0;
    TopLevel = nullptr;
    Server.stop();
  }

  // Modes left by an earlier test are dropped here; a test that depends on a mode sets CurrentMode
  // or PreviousMode itself.
  void SetUp() override { modesReset(); }

  static Widget Pane;
  static Widget View;
  static Xvfb Server;
};

Xvfb UiX::Server{"1024x768x24"};

Widget UiX::Pane = nullptr;
Widget UiX::View = nullptr;

XawTextEditType editTypeOf(Widget w) {
  // XtVaGetValues leaves the variable alone when a widget has no such resource. Starting from the
  // editable type makes the read-only checks fail in that case.
  XawTextEditType type = XawtextEdit;
  XtVaGetValues(w, XtNeditType, &type, nullptr);
  return type;
}

TEST_F(UiX, SelectionsWidenToWholeLines) {
  TextSetString(View, "line1\nline2\nline3\nline4\n");
  XawTextSetSelection(View, 8, 18);  // the middle of line 2 to the very start of line 4
  long left = -1, right = -1;
  EXPECT_TRUE(TextGetSelectedLines(View, &left, &right));
  EXPECT_EQ(left, 6);
  EXPECT_EQ(right, 18);
  TextUnsetSelection(View);
  EXPECT_FALSE(TextGetSelectedLines(View, &left, &right));
  // No selection, the insertion point at the end of a text ending with a newline: no line.
  TextSetInsertionPoint(View, 24);
  EXPECT_FALSE(TextGetSelectedOrCurrentLines(View, &left, &right));
  TextSetInsertionPoint(View, 13);
  EXPECT_TRUE(TextGetSelectedOrCurrentLines(View, &left, &right));
  EXPECT_EQ(left, 12);
  EXPECT_EQ(right, 18);
}

TEST_F(UiX, ReadOnlyViewsChangeOnlyThroughTheProgram) {
  TextSetString(View, "alpha\nbeta\ngamma\n");
  ASSERT_EQ(editTypeOf(View), XawtextRead);
  // Position 8 falls in "beta", which occupies 6 to 10 with its newline; any position within a
  // line removes all of it. "gamma" then moves from 11 to 6, which gives the range 6 to 11 used
  // below.
  TextRemoveLine(View, 8);
  EXPECT_EQ(TextGetString(View), "alpha\ngamma\n");
  TextReplace(View, "GAMMA", 5, 6, 11);
  EXPECT_EQ(TextGetString(View), "alpha\nGAMMA\n");
  std::string own = "alpha\ngamma\n";
  // The string passed differs from the shown text just in the range 6 to 11, the part named as
  // changed.
  TextInvalidate(View, own, 6, 11);
  EXPECT_EQ(TextGetString(View), own);
  EXPECT_EQ(TextGetLength(View), 12);
  // The helpers change a view that refuses typing, and the edit type must read the same
  // afterwards, or the user could type into the list.
  EXPECT_EQ(editTypeOf(View), XawtextRead);
  // With true the search runs on from the position, with false back from it: from 12, the end of
  // the text, it finds the match at 0. A missing string gives -1.
  EXPECT_EQ(TextSearch(View, 0, true, "gam"), 6);
  EXPECT_EQ(TextSearch(View, 12, false, "alp"), 0);
  EXPECT_EQ(TextSearch(View, 0, true, "zzz"), -1);
}

TEST_F(UiX, BatchedChangesAreShownWhenTheOutermostBatchEnds) {
  TextSetString(View, "one\ntwo\n");
  // Batches nest by count: two calls here need two TextEnableRedisplay calls, and the first of
  // those brings the count to 1, not to 0.
  TextDisableRedisplay(View);
  TextDisableRedisplay(View);
  TextReplace(View, "ONE", 3, 0, 3);
  // Positions inside a batch refer to the text as already changed. "ONE" is as long as "one", so 5
  // still lies in the second line.
  TextRemoveLine(View, 5);
  TextEnableRedisplay(View);
  EXPECT_EQ(redisplayBatchCount(View), 1);
  TextEnableRedisplay(View);
  EXPECT_EQ(redisplayBatchCount(View), 0);
  EXPECT_EQ(TextGetString(View), "ONE\n");
}

TEST_F(UiX, PastTheLastPageWhenOnlyBlanksFollow) {
  std::string text;
  for (int i = 0; i < 60; ++i) text += "text line\n";
  // Sixty lines of 10 characters make 600, the offset of the first blank line. The lines after it
  // mix tabs and spaces, since both must count as blank.
  long blanks = static_cast<long>(text.size());
  for (int i = 0; i < 60; ++i) text += i % 2 ? "   \n" : "\t\n";
  TextSetString(View, text);
  xthHandleAllPendingEvents();
  TextSetTopPosition(View, blanks);
  xthHandleAllPendingEvents();
  EXPECT_EQ(TextGetTopPosition(View), blanks);
  EXPECT_TRUE(TextPastLastPage(View));
  // 590 is the start of the last text line: one line with text below the top is enough for the
  // answer no.
  TextSetTopPosition(View, blanks - 10);
  EXPECT_FALSE(TextPastLastPage(View));
  TextSetTopPosition(View, 0);
  EXPECT_FALSE(TextPastLastPage(View));
}

TEST_F(UiX, DialogsMakeTheirLastButtonTheDefault) {
  static const DialogButton one[] = {{"OK", nullptr, nullptr}};
  Widget shell = CreateDialog(TopLevel, "Group\tto go to:", "start", one, 1);
  Widget dialog = XtNameToWidget(shell, "dialog");
  ASSERT_NE(dialog, nullptr);
  // The last button is named "default" and the ones before it "command". A single button is the
  // last one, so no "command" exists in this dialog.
  Widget button = XtNameToWidget(dialog, "default");
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(XtNameToWidget(dialog, "command"), nullptr);
  Dimension border = 0;
  XtVaGetValues(button, XtNborderWidth, &border, nullptr);
  EXPECT_EQ(border, 2);  // the command widget's 1, thickened
  char* label = nullptr;
  XtVaGetValues(dialog, XtNlabel, &label, nullptr);
  // The tab in the prompt shows as a blank in the label.
  EXPECT_STREQ(label, "Group to go to:");
  EXPECT_EQ(GetDialogValue(shell), "start");
  PopDownDialog(shell);
  static const DialogButton two[] = {{"No", nullptr, nullptr}, {"Yes", nullptr, nullptr}};
  shell = CreateDialog(TopLevel, "Sure?", nullptr, two, 2);
  dialog = XtNameToWidget(shell, "dialog");
  EXPECT_NE(XtNameToWidget(dialog, "command"), nullptr);
  EXPECT_NE(XtNameToWidget(dialog, "default"), nullptr);
  // A dialog made without a start value gives an empty string here.
  EXPECT_EQ(GetDialogValue(shell), "");
  PopDownDialog(shell);
}

TEST_F(UiX, PopUpsAreKeptOnTheScreen) {
  Widget shell = XtVaCreatePopupShell("popup", transientShellWidgetClass, TopLevel, XtNwidth,
                                      200, XtNheight, 100, nullptr);
  XtRealizeWidget(shell);
  Display* d = XtDisplay(TopLevel);
  // Centred on 1020,765 the 200 by 100 window would reach to 1120,815, past the 1024 by 768
  // screen, so it must be pushed back to 824,668.
  XWarpPointer(d, 0, DefaultRootWindow(d), 0, 0, 0, 0, 1020, 765);
  // XSync waits until the server has moved the pointer, so the centring code sees the new place.
  XSync(d, False);
  xthCenterWidgetOverCursor(shell);
  Position x = 0, y = 0;
  XtVaGetValues(shell, XtNx, &x, XtNy, &y, nullptr);
  EXPECT_EQ(x, 1024 - 200);
  EXPECT_EQ(y, 768 - 100);
  XWarpPointer(d, 0, DefaultRootWindow(d), 0, 0, 0, 0, 500, 400);
  XSync(d, False);
  xthCenterWidgetOverCursor(shell);
  XtVaGetValues(shell, XtNx, &x, XtNy, &y, nullptr);
  // With room on all sides the window is truly centred: 500 less half of 200, and 400 less half of
  // 100.
  EXPECT_EQ(x, 400);
  EXPECT_EQ(y, 350);
  XtDestroyWidget(shell);
}

Cursor cursorOf(Widget w) {
  Cursor c = 0;
  XtVaGetValues(w, XtNcursor, &c, nullptr);
  return c;
}

// The busy state is a switch and not a counter: after two zafBusyCursor calls a single
// zafUnbusyCursor restores the cursors. Code that nests busy sections loses the watch at the first
// inner end.
TEST_F(UiX, OneUnbusyEndsTheBusyCursor) {
  Cursor own = cursorOf(View);
  zafBusyCursor();
  zafBusyCursor();
  EXPECT_EQ(cursorOf(View), busyWatchCursor());
  // A widget made while busy keeps its own cursor afterwards.
  Widget late = TextCreate("late", true, Pane);
  // Read while the watch is still up, to show that ending the busy state does not alter a widget
  // that was missing when it began.
  Cursor lateOwn = cursorOf(late);
  zafUnbusyCursor();
  EXPECT_EQ(cursorOf(View), own);
  EXPECT_EQ(cursorOf(late), lateOwn);
  EXPECT_EQ(cursorTableUsed(), 0u);
  // Taken out of the shared pane, so that later tests find the tree as it was set up.
  TextDestroy(late);
}

TEST_F(UiX, ConfirmationsBeforeTheWindowIsUpAnswerNo) {
  // Puts the program back into its state before the window is up; the bit is set again below
  // because ZAFState is shared by the suite.
  ZAFState &= ~STATE_DISPLAY_UP;
  EXPECT_FALSE(ConfirmationBox(TopLevel, "Sure?", nullptr, nullptr, false));
  ZAFState |= STATE_DISPLAY_UP;
}

// The actions are plain functions without arguments, so they report through counters at this
// level, which the test resets before use.
int FirstRuns = 0, SecondRuns = 0;
void firstAction() { ++FirstRuns; }
void secondAction() { ++SecondRuns; }

Widget confirmDialog() {
  // The popup list is part of the private core record. Xt can keep a destroyed shell in it until
  // the second phase of destruction, hence the check of being_destroyed; without it a dismissed
  // question could be found again.
  for (Cardinal i = 0; i < TopLevel->core.num_popups; ++i) {
    Widget popup = TopLevel->core.popup_list[i];
    if (!popup->core.being_destroyed && XtNameToWidget(popup, "dialog") != nullptr) return popup;
  }
  return nullptr;
}

std::string confirmQuestion() {
  Widget popup = confirmDialog();
  // An empty string stands for no question, so a failed comparison prints texts instead of
  // following a null pointer.
  if (popup == nullptr) return "";
  char* label = nullptr;
  XtVaGetValues(XtNameToWidget(popup, "dialog"), XtNlabel, &label, nullptr);
  return label != nullptr ? label : "";
}

TEST_F(UiX, ConfirmationRunsWhatItAsksAbout) {
  FirstRuns = SecondRuns = 0;
  CurrentMode = MODE_NEWSGROUP;
  // The third argument of confirmBox is a bit looked up in these flags. With no bits set the
  // action runs at once, provided the current mode is the one passed.
  app_resources.confirmFlags = 0;
  confirmBox("OK to Catchup?", MODE_NEWSGROUP, 4, firstAction);
  EXPECT_EQ(FirstRuns, 1);  // not in the confirm list: at once
  confirmBox("OK to Catchup?", MODE_ARTICLE, 4, firstAction);
  EXPECT_EQ(FirstRuns, 1);  // another mode: nothing

  app_resources.confirmFlags = 4 | 16;
  confirmBox("OK to Catchup?", MODE_NEWSGROUP, 4, firstAction);
  EXPECT_EQ(confirmQuestion(), "OK to Catchup?");
  // A second question while the first shows replaces question and action together.
  confirmBox("OK to unsubscribe?", MODE_NEWSGROUP, 16, secondAction);
  EXPECT_EQ(confirmQuestion(), "OK to unsubscribe?");
  // The handler is called as a button callback would call it, with 1 as client data for yes and 0
  // for no. FirstRuns stays at 1 from the unconfirmed run above, which proves that the replaced
  // action was dropped.
  generalHandler(nullptr, reinterpret_cast<XtPointer>(1), nullptr);
  EXPECT_EQ(FirstRuns, 1);
  EXPECT_EQ(SecondRuns, 1);
  xthHandleAllPendingEvents();
  // "No" runs nothing; a handler press while a command runs does nothing.
  confirmBox("OK to Catchup?", MODE_NEWSGROUP, 4, firstAction);
  // While inCommand is set a yes is ignored. It is cleared again before the no below, which would
  // otherwise be ignored as well and leave the dialog up.
  inCommand = 1;
  generalHandler(nullptr, reinterpret_cast<XtPointer>(1), nullptr);
  inCommand = 0;
  EXPECT_EQ(FirstRuns, 1);
  generalHandler(nullptr, reinterpret_cast<XtPointer>(0), nullptr);
  EXPECT_EQ(FirstRuns, 1);
  xthHandleAllPendingEvents();
  EXPECT_EQ(confirmDialog(), nullptr);
  app_resources.confirmFlags = 0;
}

std::vector<std::string> buttonNames(Widget box) {
  WidgetList kids = nullptr;
  Cardinal n = 0;
  // Xt hands out a pointer to the widget's own child list, not a copy, so the names are copied
  // into strings that outlive later changes of the box.
  XtVaGetValues(box, XtNchildren, &kids, XtNnumChildren, &n, nullptr);
  std::vector<std::string> out;
  for (Cardinal i = 0; i < n; ++i) {
    if (!kids[i]->core.being_destroyed) out.push_back(XtName(kids[i]));
  }
  return out;
}

TEST_F(UiX, ButtonListsChooseAndOrderTheButtons) {
  Widget box = ButtonBoxCreate("buttons", Pane);
  // Messages go to standard error while the window counts as not up.
  ZAFState &= ~STATE_DISPLAY_UP;
  ::testing::internal::CaptureStderr();
  // Commas and blanks both separate names. The unknown name is reported once and skipped, and the
  // known ones keep the order of the list.
  doButtons("ngRead, ngQuit foo", box, NewsgroupButtonList, NewsgroupButtonListCount, 0);
  std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(buttonNames(box), (std::vector<std::string>{"ngRead", "ngQuit"}));
  EXPECT_NE(errors.find("ZAF error: bad button name `foo'."), std::string::npos) << errors;
  EXPECT_EQ(errors.find("bad button name", errors.find("foo") + 1), std::string::npos);
  xthHandleAllPendingEvents();

  setButtonActive(NewsgroupButtonList, "ngPost", false);
  ::testing::internal::CaptureStderr();
  // An inactive button is left out without a message, unlike an unknown one.
  doButtons("ngPost ngRead", box, NewsgroupButtonList, NewsgroupButtonListCount, 0);
  errors = ::testing::internal::GetCapturedStderr();
  xthHandleAllPendingEvents();
  EXPECT_EQ(buttonNames(box), (std::vector<std::string>{"ngRead"}));
  EXPECT_EQ(errors, "");

  // Without a list the box gets the whole table except ngPost, which is still inactive, hence one
  // less than the table's count.
  doButtons(nullptr, box, NewsgroupButtonList, NewsgroupButtonListCount, 0);
  xthHandleAllPendingEvents();
  std::vector<std::string> all = buttonNames(box);
  ASSERT_EQ(all.size(), static_cast<size_t>(NewsgroupButtonListCount - 1));
  EXPECT_EQ(all.front(), "ngQuit");
  EXPECT_EQ(all.back(), "ngMail");
  EXPECT_EQ(std::count(all.begin(), all.end(), "ngPost"), 0);
  ZAFState |= STATE_DISPLAY_UP;
  // The button table is shared by the whole program, so the change is undone before other users of
  // it run.
  setButtonActive(NewsgroupButtonList, "ngPost", true);
  setButtonSensitive(box, "ngMove", false);
  EXPECT_FALSE(XtIsSensitive(XtNameToWidget(box, "ngMove")));
  setButtonSensitive(box, "noSuchButton", false);  // nothing happens
  XtDestroyWidget(box);
}

TEST_F(UiX, AModeChangeOutsideTheTableEndsTheProgram) {
  PreviousMode = MODE_ADD;
  CurrentMode = MODE_ARTICLE;
  // With the window marked as not up the message goes to standard error, where the death test
  // looks for it. The call runs in a child process, so the exit does not end the suite.
  ZAFState &= ~STATE_DISPLAY_UP;
  EXPECT_EXIT(swapMode(), ::testing::ExitedWithCode(255), "unsupported transition: 2 to 1");
  ZAFState |= STATE_DISPLAY_UP;
}

}  // namespace

// The Cancel window of long operations: up before cancelCreate returns; its button, pressed
// while the long command holds the guard, takes the window away and asks for the abort.
TEST_F(UiX, TheCancelButtonInterruptsTheRunningCommand) {
  abortClear();
  cancelCreate(nullptr);
  ASSERT_NE(CancelTopLevel, nullptr);
  EXPECT_STREQ(XtName(CancelTopLevel), "Cancel");
  // The loose binding finds the button at any depth, so the layout between shell and button may
  // change.
  Widget button = XtNameToWidget(CancelTopLevel, "*cancel");
  ASSERT_NE(button, nullptr);
  XWindowAttributes a;
  // IsViewable means that the window and all its ancestors are mapped, which is more than having
  // been created.
  ASSERT_TRUE(XGetWindowAttributes(XtDisplay(button), XtWindow(button), &a));
  EXPECT_EQ(a.map_state, IsViewable);
  {
    // The guard lives for this block, so the press arrives during a command. Unlike the
    // confirmation handler, this button must work exactly then.
    CommandGuard running(COMMAND_MAIN);
    ASSERT_TRUE(running.running);
    EXPECT_FALSE(abortP());
    // Runs the callbacks directly, without going through the event loop. The window is gone
    // afterwards, so button must not be used again.
    XtCallCallbacks(button, XtNcallback, nullptr);
    EXPECT_EQ(CancelTopLevel, nullptr);
    EXPECT_TRUE(abortP());
  }
  abortClear();
  EXPECT_FALSE(abortP());
  cancelDestroy();  // nothing up: nothing happens
}
