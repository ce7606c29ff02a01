/*
 * Builds a box of command buttons for use as a pane. The box starts unmanaged, so buttons can be
 * added before ButtonBoxDoneAdding manages it and the parent lays it out with them in place.
 */
#include "ui/ButtonBox.h"

#include <X11/StringDefs.h>
#include <X11/Xaw/Box.h>
#include <X11/Xaw/Command.h>
#include <X11/Xaw/Paned.h>

#include <vector>
#include "ui/xthelper.h"

Widget ButtonBoxCreate(const char* name, Widget parent) {
  Arg args[4];
  XtSetArg(args[0], XtNallowResize, True);
  XtSetArg(args[1], XtNresizeToPreferred, True);
  XtSetArg(args[2], XtNshowGrip, False);
  XtSetArg(args[3], XtNskipAdjust, True);
  return XtCreateWidget(name, boxWidgetClass, parent, args, 4);
}

Widget ButtonBoxAddButton(const char* name, XtCallbackList callbacks, Widget box) {
  Arg arg;
  // The list must end with a null entry, as Xt finds its length that way.
  XtSetArg(arg, XtNcallback, callbacks);
  return XtCreateManagedWidget(name, commandWidgetClass, box, &arg, 1);
}

void ButtonBoxDoneAdding(Widget box) {
  // Under an unrealized parent, the box gets its window when the parent is realized.
  if (XtIsRealized(XtParent(box))) XtRealizeWidget(box);
  XtManageChild(box);
}

void ButtonBoxEmpty(Widget box) {
  // A copy: destroying outside the event dispatch changes the box's own list at once.
  std::vector<Widget> buttons = xthChildren(box);
  for (size_t i = buttons.size(); i > 0; --i) XtDestroyWidget(buttons[i - 1]);
}
