#include "core/InfoDialog.h"

#include <X11/Shell.h>
#include <X11/StringDefs.h>
#include <X11/Xaw/AsciiText.h>
#include <X11/Xaw/Box.h>
#include <X11/Xaw/Command.h>
#include <X11/Xaw/Paned.h>
#include <X11/cursorfont.h>

#include <cstring>

#include "ui/InfoLine.h"

namespace {

Widget InfoShell = nullptr;
Widget InfoText = nullptr;
XawTextPosition InfoLength = 0;

void thickenDefault(Widget button) {
  Dimension border = 0, highlight = 0;
  XtVaGetValues(button, XtNborderWidth, &border, XtNhighlightThickness, &highlight, nullptr);
  XtVaSetValues(button, XtNborderWidth, border + 1, XtNhighlightThickness, highlight + 1, nullptr);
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
  InfoText = XtVaCreateManagedWidget("text", asciiTextWidgetClass, pane, XtNeditType, XawtextRead,
                                     XtNstring, "", XtNdisplayCaret, False, nullptr);
  InfoLength = 0;
  Widget box = XtVaCreateManagedWidget("box", boxWidgetClass, pane, XtNshowGrip, False,
                                       XtNallowResize, True, XtNresizeToPreferred, True, nullptr);
  Widget dismiss = XtVaCreateManagedWidget("mesgDismiss", commandWidgetClass, box, XtNcallback,
                                           mesgDismissCallbacks, nullptr);
  XtVaCreateManagedWidget("mesgClear", commandWidgetClass, box, XtNcallback, mesgClearCallbacks,
                          nullptr);
  thickenDefault(dismiss);
  XtRealizeWidget(InfoShell);
  XtSetKeyboardFocus(InfoShell, InfoText);
  XtInstallAccelerators(InfoText, dismiss);
  XDefineCursor(XtDisplay(InfoShell), XtWindow(InfoShell),
                XCreateFontCursor(XtDisplay(InfoShell), XC_left_ptr));
  XtPopup(InfoShell, XtGrabNone);
}

void displayMesgString(const char* text) {
  if (!InfoText) return;
  XawTextBlock block;
  block.firstPos = 0;
  block.length = static_cast<int>(strlen(text));
  block.ptr = const_cast<char*>(text);
  block.format = XawFmt8Bit;
  // The text is read-only for the user; switch editing on for the insertion.
  XtVaSetValues(InfoText, XtNeditType, XawtextEdit, nullptr);
  XawTextReplace(InfoText, InfoLength, InfoLength, &block);
  XtVaSetValues(InfoText, XtNeditType, XawtextRead, nullptr);
  InfoLength += block.length;
  XawTextSetInsertionPoint(InfoText, InfoLength);
}

size_t MesgLength() { return static_cast<size_t>(InfoLength); }

void mesgDismissFunction(Widget, XEvent*, String*, Cardinal*) {
  if (!InfoShell) return;
  XtPopdown(InfoShell);
  XtDestroyWidget(InfoText);
  XtDestroyWidget(InfoShell);
  InfoShell = nullptr;
  InfoText = nullptr;
  InfoLength = 0;
}

void mesgClearFunction(Widget, XEvent*, String*, Cardinal*) {
  if (!InfoText) return;
  XtVaSetValues(InfoText, XtNeditType, XawtextEdit, nullptr);
  XtVaSetValues(InfoText, XtNstring, "", nullptr);
  XtVaSetValues(InfoText, XtNeditType, XawtextRead, nullptr);
  InfoLength = 0;
}

void mesgDismissButton(Widget widget, XtPointer, XtPointer) {
  mesgDismissFunction(widget, nullptr, nullptr, nullptr);
}

void mesgClearButton(Widget widget, XtPointer, XtPointer) {
  mesgClearFunction(widget, nullptr, nullptr, nullptr);
}

Widget InfoDialogShell() { return InfoShell; }
