#include "ui/busyCursor.h"

#include <X11/IntrinsicP.h>
#include <X11/StringDefs.h>
#include <X11/Xaw/Simple.h>
#include <X11/cursorfont.h>

#include <vector>

#include "core/resources.h"
#include "core/screen.h"
#include "ui/Xmisc.h"
#include "ui/resources_x.h"
#include "uistate/viewtables.h"

namespace {

Cursor the_cursor = 0;
int in_busy = 0;
int in_unbusy = 0;

void createWatchCursor(Widget widget) {
  Display* display = XtDisplay(widget);
  the_cursor = XCreateFontCursor(display, XC_watch);
  Colormap colormap = DefaultColormap(display, DefaultScreen(display));
  XColor colors[2];
  colors[0].pixel = app_resources.pointerForeground;
  colors[1].pixel = app_resources.pointerBackground;
  XQueryColors(display, colormap, colors, 2);
  XRecolorCursor(display, the_cursor, &colors[0], &colors[1]);
}

// The children and, with `popups`, the pop-up children of a widget (a copy: the walk may run
// callbacks that change the tree).
std::vector<Widget> descendants(Widget widget, bool popups) {
  std::vector<Widget> out;
  if (XtIsComposite(widget)) {
    WidgetList children = nullptr;
    Cardinal count = 0;
    Arg args[2];
    XtSetArg(args[0], XtNchildren, &children);
    XtSetArg(args[1], XtNnumChildren, &count);
    XtGetValues(widget, args, 2);
    if (children != nullptr) out.assign(children, children + count);
  }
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

}  // namespace

void BusyCursor(Widget widget, bool popups) {
  if (widget == nullptr || widget->core.being_destroyed) return;
  if (the_cursor == 0) createWatchCursor(widget);
  if (cursorTableFind(widget) >= 0) return;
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
