/*
 * Manages what fills the main window: first a provisional frame, then one paned frame per mode.
 * Its geometry is worked out before it is created, and swapMode later hides the frame of
 * PreviousMode and shows that of CurrentMode. List modes build their frame once and afterwards
 * only unmanage and manage it. The rest ties outside events to the command guard's marks: a close
 * request is ignored while a command runs, and the ends of watched child processes are put off by
 * a timer until the guard is free.
 */
#include "ui/Frame.h"

#include <X11/Shell.h>
#include <X11/StringDefs.h>
#include <X11/Xaw/Paned.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "core/error_hnds.h"
#include "core/mesg.h"
#include "core/process.h"
#include "core/resources.h"
#include "reading/internals.h"
#include "ui/ButtonBox.h"
#include "ui/Buttons.h"
#include "ui/InfoLine.h"
#include "ui/Text.h"
#include "ui/addMode.h"
#include "ui/allMode.h"
#include "ui/artMode.h"
#include "ui/composeWindow.h"
#include "ui/ngMode.h"
#include "ui/resources_x.h"
#include "uistate/modes.h"

Widget Frame = nullptr;

namespace {

// The defaults, overwritten by GetMainFrameSize, which must therefore run before CreateMainFrame
// to have an effect.
FrameGeometry frameArgs = {10, 10, 680, 800};

// While a command runs, the ends of the watched children wait this long and are looked at again.
constexpr unsigned long CHILDREN_WAIT_MS = 100;
XtIntervalId ChildrenRetryId = 0;

void watchedChildrenLater(XtPointer, XtIntervalId*) {
  // The timer has fired and its id is spent; were it kept, ZafWatchedChildrenEnded would think a
  // retry is pending and never set another.
  ChildrenRetryId = 0;
  ZafWatchedChildrenEnded();
}

}  // namespace

void GetMainFrameSize(Widget shell, const char* geometry) {
  FrameArgs args;
  args.x = frameArgs.x;
  args.y = frameArgs.y;
  args.width = static_cast<int>(frameArgs.width);
  args.height = static_cast<int>(frameArgs.height);
  Screen* screen = XtScreen(shell);
  applyMainFrameGeometry(geometry, WidthOfScreen(screen), HeightOfScreen(screen), &args);
  frameArgs.x = args.x;
  frameArgs.y = args.y;
  frameArgs.width = static_cast<unsigned>(args.width);
  frameArgs.height = static_cast<unsigned>(args.height);
}

FrameGeometry mainFrameGeometry() { return frameArgs; }

void CreateMainFrame(Widget shell) {
  Frame = XtVaCreateManagedWidget("vpane", panedWidgetClass, shell, XtNx, frameArgs.x, XtNy,
                                  frameArgs.y, XtNheight, frameArgs.height, XtNwidth,
                                  frameArgs.width, nullptr);
}

Widget createModeFrame(const char* name) {
  Dimension width = 0, height = 0;
  XtVaGetValues(TopLevel, XtNwidth, &width, XtNheight, &height, nullptr);
  Arg args[2];
  Cardinal n = 0;
  // The increment stands outside XtSetArg because that macro evaluates its first argument twice. A
  // size of 0 is left out, as the toolkit does not accept a widget of zero width or height.
  if (width > 0) XtSetArg(args[n], XtNwidth, width), ++n;
  if (height > 0) XtSetArg(args[n], XtNheight, height), ++n;
  Widget frame = XtCreateManagedWidget(name, panedWidgetClass, TopLevel, args, n);
  // Saves a new layout for each child added. The caller must switch refiguring on again, as
  // createListModeFrame does at its end.
  XawPanedSetRefigureMode(frame, False);
  return frame;
}

ListModeFrame createListModeFrame(const char* frameName, const char* listName,
                                  void (*fillButtons)(Widget box)) {
  ListModeFrame f;
  f.frame = createModeFrame(frameName);
  auto makeButtons = [&f, fillButtons] {
    f.buttons = ButtonBoxCreate("buttons", f.frame);
    fillButtons(f.buttons);
  };
  // The paned widget stacks its children in the order of their creation, so the two branches
  // differ only in that order.
  if (app_resources.buttonsOnTop) {
    makeButtons();
    f.info = InfoLineCreate("info", nullptr, f.frame);
    f.list = TextCreate(listName, true, f.frame);
  } else {
    f.list = TextCreate(listName, true, f.frame);
    f.info = InfoLineCreate("info", nullptr, f.frame);
    makeButtons();
  }
  TextSetLineSelections(f.list);
  TextDisableWordWrap(f.list);
  XawPanedSetRefigureMode(f.frame, True);
  XtSetKeyboardFocus(f.frame, f.list);
  return f;
}

void showListModeFrame(ListModeFrame* f, const char* frameName, const char* listName,
                       void (*fillButtons)(Widget box), void (*made)(const ListModeFrame& f)) {
  if (f->frame == nullptr) {
    *f = createListModeFrame(frameName, listName, fillButtons);
    // `*f` is filled in before this call, so `made` may also use the mode's own copy of the
    // widgets.
    if (made != nullptr) made(*f);
  } else {
    XtManageChild(f->frame);
  }
  TopInfoLine = f->info;
}

void hideListModeFrame(const ListModeFrame& f) {
  // Unmanaged, not destroyed, so the list view and its text are still there when the mode is shown
  // again.
  if (f.frame != nullptr) XtUnmanageChild(f.frame);
}

void DestroyMainFrame() {
  if (Frame) XtDestroyWidget(Frame);
  // Cleared so that a second call does nothing.
  Frame = nullptr;
}

namespace {

// The window manager's close request (WM_DELETE_WINDOW) quits as the quit command does: with
// its confirmation when one is set, refused while a composition is pending, ignored while a
// command or a question is under way (a second close then changes nothing).
void closeRequest(Widget, XEvent* event, String*, Cardinal*) {
  // The event's type must be known before its xclient part is read. WM_PROTOCOLS messages can
  // carry other protocols too, hence the test of the first data word.
  if (event == nullptr || event->type != ClientMessage) return;
  Display* display = XtDisplay(TopLevel);
  if (static_cast<Atom>(event->xclient.data.l[0]) !=
      XInternAtom(display, "WM_DELETE_WINDOW", False))
    return;
  if (inCommand) return;
  if (pendingCompositionP()) {
    mesgPane(MESG_ERROR, 0, "%s", "You cannot exit when a composition is pending!");
    XBell(display, 0);
    return;
  }
  // Passing CurrentMode as the wanted mode makes the request valid in whichever mode is showing.
  confirmBox("Are you sure?", CurrentMode, CONFIRM_NG_QUIT, ehCleanExitZAF);
}

}  // namespace

void ZafAddCloseCallbacks(Widget shell) {
  static XtActionsRec actions[] = {{(String) "zafCloseRequest", closeRequest}};
  XtAppAddActions(XtWidgetToApplicationContext(shell), actions, 1);
  // Overriding adds this one binding and keeps the shell's other translations.
  XtOverrideTranslations(shell,
                         XtParseTranslationTable("<Message>WM_PROTOCOLS: zafCloseRequest()"));
}

void ZafTakeCloseProtocol(Widget shell) {
  // An unrealized shell has no window to set the property on. XSetWMProtocols replaces the
  // window's whole protocol list, so a further protocol would have to be added to this same call.
  if (!XtIsRealized(shell)) return;
  Atom deleteWindow = XInternAtom(XtDisplay(shell), "WM_DELETE_WINDOW", False);
  XSetWMProtocols(XtDisplay(shell), XtWindow(shell), &deleteWindow, 1);
}

void ZafWatchedChildrenEnded() {
  // Leaves before the guard is taken, so the busy cursor does not flash when there is nothing to
  // collect.
  if (processWatchedCount() == 0) return;
  // An end handler changes article records and the index: not under a running command's feet.
  CommandGuard guard(COMMAND_ANSWER);
  if (!guard.running) {
    // At most one retry timer is pending, however often this is called. If a command ends 250 ms
    // after the first look, the retries at about 100 and 200 ms find it running and the one at 300
    // ms does the work.
    if (ChildrenRetryId == 0)
      ChildrenRetryId =
          XtAppAddTimeOut(TopContext, CHILDREN_WAIT_MS, watchedChildrenLater, nullptr);
    return;
  }
  (void)processReapWatched();
}

void ZafAddInput(XtAppContext context, int fd) {
  if (fd < 0) return;
  // Read until empty in processMessage: several children may end between two wake-ups.
  int flags = fcntl(fd, F_GETFL);
  // The old flags are kept and O_NONBLOCK added; on a blocking pipe, the read after the last
  // message would stop the whole interface.
  if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  XtAppAddInput(context, fd, (XtPointer)XtInputReadMask, processMessage, nullptr);
}

namespace {

void hideFrame(int mode) {
  switch (mode) {
    // The start-up frame belongs to no mode and is not shown again, so it is destroyed, not
    // hidden.
    case MODE_NONE:
      DestroyMainFrame();
      break;
    case MODE_NEWSGROUP:
      hideNewsgroupWidgets();
      break;
    case MODE_ARTICLE:
      hideArticleWidgets();
      break;
    case MODE_ADD:
      hideAddWidgets();
      break;
    case MODE_ALL_GROUPS:
      hideAllWidgets();
      break;
  }
}

void displayFrame(int mode) {
  switch (mode) {
    case MODE_NEWSGROUP:
      displayNewsgroupWidgets();
      break;
    case MODE_ARTICLE:
      displayArticleWidgets();
      break;
    case MODE_ADD:
      displayAddWidgets();
      break;
    case MODE_ALL_GROUPS:
      displayAllWidgets();
      break;
  }
}

}  // namespace

void swapMode() {
  // Callers set both mode variables beforehand; equal values mean that the right frame is already
  // showing.
  if (PreviousMode == CurrentMode) return;
  if (!modeTransitionAllowed(PreviousMode, CurrentMode)) {
    errorBufferFormat("unsupported transition: %d to %d", PreviousMode, CurrentMode);
    ehErrorExitZAF(error_buffer);
  }
  hideFrame(PreviousMode);
  displayFrame(CurrentMode);
}

void determineMode(bool checkNewGroups) {
  if (checkNewGroups) {
    // The list is a malloc'ed string owned by this function, null when there are no new groups. It
    // is valid only until switchToAddMode returns.
    if (char* list = newGroups()) {
      switchToAddMode(list);
      free(list);
      return;
    }
  }
  switchToNewsgroupMode(false);
}
