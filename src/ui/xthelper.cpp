/*
 * Runs the toolkit's event loop in small, bounded pieces for code that can't return to the main
 * loop, and places, walks and colours widgets. The two event pumps work on the global shell and
 * application context, which must exist before they are called. Waiting for a window combines a
 * snapshot of its state with temporary handlers that set flags while events are dispatched. Any
 * callback may therefore run during a pump or a wait.
 */
#include "ui/xthelper.h"

#include <X11/StringDefs.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>

#include "core/resources.h"
#include "ui/resources_x.h"
#include "uistate/modes.h"

namespace {

void mappedHandler(Widget, XtPointer client, XEvent* event, Boolean*) {
  if (event->type == MapNotify) *static_cast<bool*>(client) = true;
}

void exposedHandler(Widget, XtPointer client, XEvent* event, Boolean*) {
  if (event->type == Expose) *static_cast<bool*>(client) = true;
}

bool isInputEvent(const XEvent& event) {
  return event.type == KeyPress || event.type == KeyRelease || event.type == ButtonPress ||
         event.type == ButtonRelease;
}

}  // namespace

void xthHandleAllPendingEvents() {
  // Sends buffered requests and waits until the server has handled them, so that the events they
  // cause are already queued when the loop looks.
  XSync(XtDisplay(TopLevel), False);
  while (XtAppPending(TopContext)) XtAppProcessEvent(TopContext, XtIMAll);
}

void xthHandlePendingExposeEvents() {
  XSync(XtDisplay(TopLevel), False);
  for (;;) {
    XtInputMask pending = XtAppPending(TopContext);
    if (pending & XtIMXEvent) {
      XEvent event;
      // Only the head of the queue is examined. When it is an input event, X events are masked out
      // but timers and other sources still run; once nothing else is pending the mask is 0 and the
      // loop ends. An expose queued behind a key press therefore waits too.
      if (XtAppPeekEvent(TopContext, &event) && isInputEvent(event)) pending &= ~XtIMXEvent;
    }
    if (!pending) break;
    XtAppProcessEvent(TopContext, pending);
  }
}

void xthWaitForMapped(Widget widget, bool waitForExpose) {
  bool mapped = false, exposed = false;
  Display* display = XtDisplay(widget);
  Window window = XtWindow(widget);
  if (XWMHints* hints = XGetWMHints(display, window)) {
    // A window that starts iconic may get no MapNotify, and waiting for one could block forever.
    if ((hints->flags & StateHint) && hints->initial_state != NormalState) mapped = true;
    XFree(hints);
  }
  if (mapped && !waitForExpose) return;
  // The handlers go in before the attributes are read: a window mapped between the two steps is
  // then seen in the snapshot or through its event, and is not missed.
  XtAddEventHandler(widget, StructureNotifyMask, False, mappedHandler, &mapped);
  if (waitForExpose) XtAddEventHandler(widget, ExposureMask, False, exposedHandler, &exposed);
  XWindowAttributes attributes;
  if (XGetWindowAttributes(display, window, &attributes)) {
    // The attributes are read once and never refreshed, so only the flags set by the handlers can
    // end the loop.
    auto waiting = [&] {
      if (waitForExpose) return !mapped && !exposed;
      return attributes.map_state == IsUnmapped && !mapped;
    };
    while (waiting()) {
      XEvent event;
      XtAppNextEvent(TopContext, &event);
      XtDispatchEvent(&event);
    }
  }
  // The handlers hold addresses of local variables and must be gone before returning. Xt finds
  // them by the same procedure and client data as when they were added.
  XtRemoveEventHandler(widget, StructureNotifyMask, False, mappedHandler, &mapped);
  if (waitForExpose) XtRemoveEventHandler(widget, ExposureMask, False, exposedHandler, &exposed);
}

void xthCenterWidgetOverCursor(Widget widget) {
  Display* display = XtDisplay(widget);
  Window root, child;
  int rootX = 0, rootY = 0, winX = 0, winY = 0;
  unsigned int mask = 0;
  // An unrealized widget has no window to query, so the root window stands in. Only the root
  // coordinates are used below, and those don't depend on the window chosen.
  Window from = XtIsRealized(widget) ? XtWindow(widget) : DefaultRootWindow(display);
  XQueryPointer(display, from, &root, &child, &rootX, &rootY, &winX, &winY, &mask);
  Dimension width = 0, height = 0;
  // Xt writes through these addresses in the resource's own size, so the variables must be
  // Dimension, not int.
  XtVaGetValues(widget, XtNwidth, &width, XtNheight, &height, nullptr);
  Screen* screen = XtScreen(widget);
  int x = 0, y = 0;
  centerOverPointer(rootX, rootY, width, height, WidthOfScreen(screen), HeightOfScreen(screen), &x,
                    &y);
  XtVaSetValues(widget, XtNx, static_cast<Position>(x), XtNy, static_cast<Position>(y), nullptr);
}

std::vector<Widget> xthChildren(Widget widget) {
  if (!XtIsComposite(widget)) return {};
  WidgetList children = nullptr;
  Cardinal count = 0;
  Arg args[2];
  XtSetArg(args[0], XtNchildren, &children);
  XtSetArg(args[1], XtNnumChildren, &count);
  XtGetValues(widget, args, 2);
  if (children == nullptr) return {};
  return std::vector<Widget>(children, children + count);
}

Cursor xthPointerCursor(Display* display, unsigned shape) {
  Cursor cursor = XCreateFontCursor(display, shape);
  Colormap colormap = DefaultColormap(display, DefaultScreen(display));
  XColor colors[2];
  colors[0].pixel = app_resources.pointerForeground;
  colors[1].pixel = app_resources.pointerBackground;
  // Recolouring takes RGB values, while the resources hold pixels; the query fills in the RGB
  // parts from the default colormap.
  XQueryColors(display, colormap, colors, 2);
  XRecolorCursor(display, cursor, &colors[0], &colors[1]);
  return cursor;
}
