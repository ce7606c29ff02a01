#include "ui/busyCursor.h"

#include <X11/IntrinsicP.h>
#include <X11/StringDefs.h>
#include <X11/Xaw/Simple.h>
#include <X11/cursorfont.h>

#include <X11/Xatom.h>

#include <string>
#include <vector>

#include "core/resources.h"
#include "core/screen.h"
#include "ui/Xmisc.h"
#include "ui/background.h"
#include "ui/resources_x.h"
#include "uistate/modes.h"
#include "uistate/viewtables.h"
#include "ui/xthelper.h"

namespace {

Cursor the_cursor = 0;
// Recursion depth of the busy walk, so that only the outermost call flushes: with two leaf
// children it runs 1, 2, 1, 2, 1, 0 and flushes once, at 0.
int in_busy = 0;
int in_unbusy = 0;

void createWatchCursor(Widget widget) { the_cursor = xthPointerCursor(XtDisplay(widget), XC_watch); }

// The children and, with `popups`, the pop-up children of a widget (a copy: the walk may run
// callbacks that change the tree).
std::vector<Widget> descendants(Widget widget, bool popups) {
  std::vector<Widget> out = xthChildren(widget);
  if (popups && XtIsWidget(widget)) {
    for (Cardinal i = 0; i < widget->core.num_popups; ++i) out.push_back(widget->core.popup_list[i]);
  }
  return out;
}

void setCursor(Widget widget, Cursor cursor) {
  Arg arg;
  XtSetArg(arg, XtNcursor, cursor);
  XtSetValues(widget, &arg, 1);
}

// A widget destroyed while busy leaves the table, so its entry is never mistaken for a later
// widget at the same address.
void forgetDestroyed(Widget widget, XtPointer, XtPointer) {
  int entry = cursorTableFind(widget);
  if (entry >= 0) cursorTableRelease(entry);
}

// The idle state of the window tests (see idleStateInstall).
Widget StateWidget = nullptr;
Atom PingAtom = None;
Atom StateAtom = None;
unsigned long PingWanted = 0;    // the newest ping's number
unsigned long PingAnswered = 0;  // the number "idle" was last written with
bool AnswerPending = false;      // a work procedure or a timer will look again
int Awaiting = 0;                // nested AwaitingUser

// How long a busy program waits before it looks again whether it is idle.
constexpr unsigned long IDLE_LOOK_MS = 10;

void writeState(const char* word, unsigned long number) {
  std::string text = std::string(word) + " " + std::to_string(number);
  XChangeProperty(XtDisplay(StateWidget), XtWindow(StateWidget), StateAtom, XA_STRING, 8,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(text.data()),
                  static_cast<int>(text.size()));
  XFlush(XtDisplay(StateWidget));
}

// The user's input is handled: no command runs, or the one that runs waits for an answer.
bool inputHandled() { return Awaiting > 0 || !inCommand; }

Boolean answerPing(XtPointer);

void lookAgain(XtPointer, XtIntervalId*) {
  XtAppAddWorkProc(XtWidgetToApplicationContext(StateWidget), answerPing, nullptr);
}

// A work procedure: it runs only when no event waits, so the events before the ping are handled.
Boolean answerPing(XtPointer) {
  bool handled = inputHandled();
  bool settled = handled && (Awaiting > 0 || backgroundSettled());
  if (handled && PingAnswered != PingWanted) {
    PingAnswered = PingWanted;
    writeState(settled ? "idle" : "working", PingAnswered);
  } else if (settled) {
    writeState("idle", PingAnswered);
  }
  if (!settled) {
    XtAppAddTimeOut(XtWidgetToApplicationContext(StateWidget), IDLE_LOOK_MS, lookAgain, nullptr);
    return True;
  }
  AnswerPending = false;
  return True;
}

void pingArrived(Widget widget, XtPointer, XEvent* event, Boolean*) {
  if (event->type != PropertyNotify || event->xproperty.atom != PingAtom ||
      event->xproperty.state != PropertyNewValue)
    return;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(XtDisplay(widget), XtWindow(widget), PingAtom, 0, 1, False, XA_CARDINAL,
                         &type, &format, &count, &after, &data) == Success &&
      data != nullptr && format == 32 && count == 1)
    PingWanted = *reinterpret_cast<unsigned long*>(data);
  if (data != nullptr) XFree(data);
  writeState("busy", PingAnswered);
  if (!AnswerPending) {
    AnswerPending = true;
    XtAppAddWorkProc(XtWidgetToApplicationContext(widget), answerPing, nullptr);
  }
}

}  // namespace

void idleStateInstall(Widget top) {
  StateWidget = top;
  PingAtom = XInternAtom(XtDisplay(top), "_ZAF_PING", False);
  StateAtom = XInternAtom(XtDisplay(top), "_ZAF_STATE", False);
  XtAddEventHandler(top, PropertyChangeMask, False, pingArrived, nullptr);
}

AwaitingUser::AwaitingUser() { ++Awaiting; }
AwaitingUser::~AwaitingUser() { --Awaiting; }

void BusyCursor(Widget widget, bool popups) {
  if (widget == nullptr || widget->core.being_destroyed) return;
  if (the_cursor == 0) createWatchCursor(widget);
  if (cursorTableFind(widget) >= 0) return;
  // Stays 0 (None) for a widget without a cursor resource, since XtGetValues then leaves it
  // untouched.
  Cursor saved = 0;
  Arg arg;
  XtSetArg(arg, XtNcursor, &saved);
  XtGetValues(widget, &arg, 1);
  cursorTableInsert(widget, saved);
  XtAddCallback(widget, XtNdestroyCallback, forgetDestroyed, nullptr);
  setCursor(widget, the_cursor);
  ++in_busy;
  for (Widget child : descendants(widget, popups)) BusyCursor(child, popups);
  if (--in_busy == 0) XFlush(XtDisplay(widget));
}

void UnbusyCursor(Widget widget, bool popups) {
  if (widget == nullptr) return;
  int entry = cursorTableFind(widget);
  if (entry < 0) return;
  Cursor saved = cursorTableRelease(entry);
  // Removed with the entry, or each busy and unbusy round would add one more callback.
  XtRemoveCallback(widget, XtNdestroyCallback, forgetDestroyed, nullptr);
  if (!widget->core.being_destroyed) setCursor(widget, saved);
  ++in_unbusy;
  for (Widget child : descendants(widget, popups)) UnbusyCursor(child, popups);
  if (--in_unbusy == 0) XFlush(XtDisplay(widget));
}

void zafBusyCursor() {
  if (TopLevel == nullptr) return;
  BusyCursor(TopLevel, true);
  xmSetIconAndName(ICON_BUSY);
}

void zafUnbusyCursor() {
  if (TopLevel == nullptr) return;
  UnbusyCursor(TopLevel, true);
  xmSetIconAndName(ICON_PREVIOUS);
}

void CBbusyCursor(Widget, XtPointer, XtPointer) { zafBusyCursor(); }

void CBunbusyCursor(Widget, XtPointer, XtPointer) { zafUnbusyCursor(); }

Cursor busyWatchCursor() { return the_cursor; }
