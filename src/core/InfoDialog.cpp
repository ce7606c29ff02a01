#include "core/InfoDialog.h"

#include <X11/Shell.h>
#include <X11/StringDefs.h>
#include <X11/Xaw/Paned.h>
#include <X11/cursorfont.h>

#include <cstring>

#include "ui/ButtonBox.h"
#include "ui/InfoLine.h"
#include "ui/Text.h"
#include "ui/dialogs.h"

namespace {

Widget InfoShell = nullptr;
Widget InfoText = nullptr;
long InfoLength = 0;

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
  XtRealizeWidget(InfoShell);
  XtSetKeyboardFocus(InfoShell, InfoText);
  XtInstallAccelerators(InfoText, dismiss);
  XDefineCursor(XtDisplay(InfoShell), XtWindow(InfoShell),
                XCreateFontCursor(XtDisplay(InfoShell), XC_left_ptr));
  XtPopup(InfoShell, XtGrabNone);
}

void displayMesgString(const char* text) {
  if (!InfoText) return;
  long length = static_cast<long>(strlen(text));
  TextReplace(InfoText, text, length, InfoLength, InfoLength);
  InfoLength += length;
  TextSetInsertionPoint(InfoText, InfoLength);
}

size_t MesgLength() { return static_cast<size_t>(InfoLength); }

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
  InfoLength = 0;
}

void mesgDismissButton(Widget widget, XtPointer, XtPointer) {
  mesgDismissFunction(widget, nullptr, nullptr, nullptr);
}

void mesgClearButton(Widget widget, XtPointer, XtPointer) {
  mesgClearFunction(widget, nullptr, nullptr, nullptr);
}

Widget InfoDialogShell() { return InfoShell; }
