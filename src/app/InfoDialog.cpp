/*
 * Shows a running log of messages in one popup window that is built on demand and destroyed again
 * on dismissal. File-level handles and a byte count are the shared state: creation sets them,
 * appending and clearing keep the count in step with the text, and dismissal resets them all. Text
 * sent while no window exists is dropped, so InfoDialogCreate has to run before displayMesgLog.
 * The buttons reach the same functions as the actions, through thin callback adapters.
 */
#include "app/InfoDialog.h"

#include <X11/Shell.h>
#include <X11/StringDefs.h>
#include <X11/Xaw/Paned.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>

#include <cstring>

#include "core/mesg.h"
#include "ui/ButtonBox.h"
#include "ui/InfoLine.h"
#include "ui/Text.h"
#include "ui/dialogs.h"
#include "ui/resources_x.h"
#include "uistate/modes.h"

namespace {

Widget InfoShell = nullptr;
Widget InfoText = nullptr;
// Bytes now in InfoText, and so the position where the next append goes. Whatever changes the text
// must update it too.
long InfoLength = 0;

// Pixels between the main window and the Information window.
constexpr int BESIDE_GAP = 8;

// The outermost window of `window` below the root (its window manager's frame, when there is
// one), with its place on the root window.
bool outerGeometry(Display* display, Window window, int* x, int* y, int* width, int* height) {
  // Climbs parent by parent until the parent is the root, since a window manager may have wrapped
  // the window in several frames.
  for (;;) {
    Window root = 0, parent = 0;
    Window* kids = nullptr;
    unsigned n = 0;
    if (!XQueryTree(display, window, &root, &parent, &kids, &n)) return false;
    if (kids) XFree(kids);
    if (parent == root || parent == 0) break;
    window = parent;
  }
  Window root = 0;
  unsigned w = 0, h = 0, border = 0, depth = 0;
  // X gives a position relative to the parent. Here that is the root, so x and y are screen
  // coordinates.
  if (!XGetGeometry(display, window, &root, x, y, &w, &h, &border, &depth)) return false;
  *width = static_cast<int>(w + 2 * border);
  *height = static_cast<int>(h + 2 * border);
  return true;
}

// Puts the realized, unmapped shell beside the main window, so that it does not cover the
// list; a position of the user's own (the geometry resource) is left alone.
void placeBesideMainWindow(Widget shell) {
  String geometry = nullptr;
  XtVaGetValues(shell, XtNgeometry, &geometry, nullptr);
  // Only an offset counts as a position: "80x24" still gets placed here, "80x24+0+0" does not.
  if (geometry && std::strpbrk(geometry, "+-")) return;
  if (!TopLevel || !XtIsRealized(TopLevel)) return;
  Display* display = XtDisplay(shell);
  int mx = 0, my = 0, mw = 0, mh = 0;
  if (!outerGeometry(display, XtWindow(TopLevel), &mx, &my, &mw, &mh)) return;
  Dimension width = 0, height = 0, border = 0;
  XtVaGetValues(shell, XtNwidth, &width, XtNheight, &height, XtNborderWidth, &border, nullptr);
  Screen* screen = XtScreen(shell);
  int x = 0, y = 0;
  besideMainWindow(mx, my, mw, mh, width + 2 * border, height + 2 * border,
                   WidthOfScreen(screen), HeightOfScreen(screen), BESIDE_GAP, &x, &y);
  XtVaSetValues(shell, XtNx, static_cast<Position>(x), XtNy, static_cast<Position>(y), nullptr);
  // Window managers read the place from the size hints.
  XSizeHints hints;
  long supplied = 0;
  // XSizeHints starts uninitialised, so on failure the flags are zeroed. On success the hints
  // already set are kept and only the position is added.
  if (!XGetWMNormalHints(display, XtWindow(shell), &hints, &supplied)) hints.flags = 0;
  hints.flags |= PPosition;
  hints.x = x;
  hints.y = y;
  XSetWMNormalHints(display, XtWindow(shell), &hints);
}

}  // namespace

XtCallbackRec mesgDismissCallbacks[] = {{mesgDismissButton, nullptr}, {nullptr, nullptr}};
XtCallbackRec mesgClearCallbacks[] = {{mesgClearButton, nullptr}, {nullptr, nullptr}};

void InfoDialogCreate(Widget parent) {
  if (InfoShell) return;
  InfoShell = XtVaCreatePopupShell("Information", topLevelShellWidgetClass, parent, XtNinput,
                                   True, nullptr);
  Widget pane = XtVaCreateManagedWidget("pane", panedWidgetClass, InfoShell, nullptr);
  InfoLineCreate("label", nullptr, pane);
  InfoText = TextCreate("text", true, pane);
  InfoLength = 0;
  Widget box = ButtonBoxCreate("box", pane);
  Widget dismiss = ButtonBoxAddButton("mesgDismiss", mesgDismissCallbacks, box);
  ButtonBoxAddButton("mesgClear", mesgClearCallbacks, box);
  ButtonBoxDoneAdding(box);
  makeDefaultButton(dismiss);
  // Realizing creates the X window without showing it. The cursor and the size hints need that
  // window, and placing comes before XtPopup so that it first appears in its final position.
  XtRealizeWidget(InfoShell);
  XtSetKeyboardFocus(InfoShell, InfoText);
  // Lets keys typed in the text trigger the dismiss button's accelerators.
  XtInstallAccelerators(InfoText, dismiss);
  XDefineCursor(XtDisplay(InfoShell), XtWindow(InfoShell),
                XCreateFontCursor(XtDisplay(InfoShell), XC_left_ptr));
  placeBesideMainWindow(InfoShell);
  XtPopup(InfoShell, XtGrabNone);
}

void InfoDialogToFront() {
  if (!InfoShell || !XtIsRealized(InfoShell)) return;
  XMapRaised(XtDisplay(InfoShell), XtWindow(InfoShell));
}

void displayMesgString(const char* text) { displayMesgLog(text, false); }

// Appends in place while the total stays within MESG_LOG_MAX: with 100 bytes shown, 20 more are
// inserted at 100 and the count becomes 120. Otherwise, or when replacing, the whole text is
// rebuilt, and if its front is cut off, MESG_LOG_DROPPED takes that place and counts towards the
// length.
void displayMesgLog(const std::string& text, bool replace) {
  if (!InfoText) return;
  long length = static_cast<long>(text.size());
  if (!replace && static_cast<size_t>(InfoLength + length) <= MESG_LOG_MAX) {
    TextReplace(InfoText, text.data(), length, InfoLength, InfoLength);
    InfoLength += length;
  } else {
    // Rarely (once per half a log), so the copy costs a constant per character shown.
    std::string log = replace ? text : TextGetString(InfoText) + text;
    size_t cut = mesgLogCut(log, MESG_LOG_MAX / 2);
    if (cut > 0) log = MESG_LOG_DROPPED + log.substr(cut);
    TextSetString(InfoText, log);
    InfoLength = static_cast<long>(log.size());
  }
  TextSetInsertionPoint(InfoText, InfoLength);
}

size_t MesgLength() { return static_cast<size_t>(InfoLength); }

// Clearing the handles turns later calls into no-ops and lets InfoDialogCreate build a new window.
// When called from the window's own button, Xt puts off the actual destruction until the event has
// been dispatched.
void mesgDismissFunction(Widget, XEvent*, String*, Cardinal*) {
  if (!InfoShell) return;
  XtPopdown(InfoShell);
  TextDestroy(InfoText);
  XtDestroyWidget(InfoShell);
  InfoShell = nullptr;
  InfoText = nullptr;
  InfoLength = 0;
}

void mesgClearFunction(Widget, XEvent*, String*, Cardinal*) {
  if (!InfoText) return;
  TextClear(InfoText);
  // Without this the next append would aim past the end of the emptied text.
  InfoLength = 0;
}

void mesgDismissButton(Widget widget, XtPointer, XtPointer) {
  mesgDismissFunction(widget, nullptr, nullptr, nullptr);
}

void mesgClearButton(Widget widget, XtPointer, XtPointer) {
  mesgClearFunction(widget, nullptr, nullptr, nullptr);
}

Widget InfoDialogShell() { return InfoShell; }
