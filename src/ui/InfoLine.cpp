/*
 * Puts texts on the two information lines and keeps, per line, a remembered text that button help
 * covers only for a while. The setters update both the label and the remembered text; the pointer
 * handlers change only what is displayed, so a LeaveNotify can restore it.
 */
#include "ui/InfoLine.h"

#include <X11/StringDefs.h>
#include <X11/Xaw/Label.h>
#include <X11/Xaw/Paned.h>

#include <string>

#include "core/mesg.h"
#include "ui/Text.h"
#include "uistate/modes.h"

Widget TopInfoLine = nullptr;
Widget BottomInfoLine = nullptr;

namespace {

std::string TopNonButtonInfo;
std::string BottomNonButtonInfo;

}  // namespace

Widget InfoLineCreate(const char* name, const char* text, Widget parent) {
  Widget line = XtVaCreateManagedWidget(name, labelWidgetClass, parent, XtNshowGrip, False,
                                        XtNskipAdjust, True, nullptr);
  if (text) InfoLineSet(line, text);
  // Read after the text is set, so the height is the label's own; equal minimum and maximum then
  // keep the pane from being resized.
  Dimension height = 0;
  XtVaGetValues(line, XtNheight, &height, nullptr);
  XtVaSetValues(line, XtNmin, height, XtNmax, height, XtNpreferredPaneSize, height,
                XtNresizeToPreferred, True, nullptr);
  return line;
}

void InfoLineSet(Widget line, const char* text) {
  std::string shown = TextForLabel(line, infoLineText(text));
  // The label widget copies the string, so `shown` may end with this call.
  XtVaSetValues(line, XtNlabel, shown.c_str(), nullptr);
}

void setTopInfoLine(const char* text) {
  info(text, false);
  TopNonButtonInfo = nonButtonInfoText(text);
}

void setBottomInfoLine(const char* text) {
  // Remembered even while there is no bottom line; a later LeaveNotify can then show it.
  BottomNonButtonInfo = nonButtonInfoText(text);
  if (BottomInfoLine) InfoLineSet(BottomInfoLine, BottomNonButtonInfo.c_str());
}

void topInfoHandler(Widget, XtPointer helpText, XEvent* event, Boolean*) {
  if (event->type == EnterNotify) {
    // Calling setTopInfoLine here would overwrite the text to restore.
    info(static_cast<const char*>(helpText), false);
  } else if (event->type == LeaveNotify) {
    info(TopNonButtonInfo.c_str(), false);
  }
}

void bottomInfoHandler(Widget, XtPointer helpText, XEvent* event, Boolean*) {
  if (!BottomInfoLine) return;
  if (event->type == EnterNotify) {
    InfoLineSet(BottomInfoLine, static_cast<const char*>(helpText));
  } else if (event->type == LeaveNotify) {
    InfoLineSet(BottomInfoLine, BottomNonButtonInfo.c_str());
  }
}
