#include "ui/InfoLine.h"

#include <X11/StringDefs.h>
#include <X11/Xaw/Label.h>
#include <X11/Xaw/Paned.h>

#include <string>

Widget TopInfoLine = nullptr;
Widget BottomInfoLine = nullptr;

Widget InfoLineCreate(const char* name, const char* text, Widget parent) {
  Widget line = XtVaCreateManagedWidget(name, labelWidgetClass, parent, XtNshowGrip, False,
                                        XtNskipAdjust, True, nullptr);
  if (text) InfoLineSet(line, text);
  Dimension height = 0;
  XtVaGetValues(line, XtNheight, &height, nullptr);
  XtVaSetValues(line, XtNmin, height, XtNmax, height, XtNpreferredPaneSize, height,
                XtNresizeToPreferred, True, nullptr);
  return line;
}

void InfoLineSet(Widget line, const char* text) {
  std::string shown = text ? text : "";
  for (char& c : shown)
    if (c == '\n' || c == '\t') c = ' ';
  XtVaSetValues(line, XtNlabel, shown.c_str(), nullptr);
}
