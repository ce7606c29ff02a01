/*
 * Shows program messages in a popup window holding a scrolling log with buttons to dismiss and
 * clear it. InfoDialogCreate must come first: without a window, text to display is dropped.
 * Dismissing destroys the widgets and the log with them, and the next create starts empty.
 */
#include "core/InfoDialog.h"

#include <X11/Shell.h>
#include <X11/StringDefs.h>
#include <X11/Xaw/Paned.h>
#include <X11/cursorfont.h>

#include <cstring>

#include "core/mesg.h"
#include "ui/ButtonBox.h"
#include "ui/InfoLine.h"
#include "ui/Text.h"
#include "ui/dialogs.h"

namespace {

Widget InfoShell = nullptr;
Widget InfoText = nullptr;
// Characters now in InfoText, and so the position where the next text goes. Every change to the
// widget's text must update it.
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
  // XtWindow has no window to give the cursor to until the shell is realized.
  XtRealizeWidget(InfoShell);
  XtSetKeyboardFocus(InfoShell, InfoText);
  // Lets the dismiss button's accelerator keys work while the text has the focus.
  XtInstallAccelerators(InfoText, dismiss);
  XDefineCursor(XtDisplay(InfoShell), XtWindow(InfoShell),
                XCreateFontCursor(XtDisplay(InfoShell), XC_left_ptr));
  XtPopup(InfoShell, XtGrabNone);
}

void displayMesgString(const char* text) { displayMesgLog(text, false); }

// Adds text at the end of the log, or puts it in place of the log when `replace` is set. With 40
// characters shown, a text of 10 is inserted at position 40 and InfoLength becomes 50.
void displayMesgLog(const std::string& text, bool replace) {
  if (!InfoText) return;
  long length = static_cast<long>(text.size());
  if (!replace && static_cast<size_t>(InfoLength + length) <= MESG_LOG_MAX) {
    TextReplace(InfoText, text.data(), length, InfoLength, InfoLength);
    InfoLength += length;
  } else {
    // Rarely (once per half a log), so the copy costs a constant per character shown.
    std::string log = replace ? text : TextGetString(InfoText) + text;
    // Cutting towards half the limit, not just below it, leaves room for many cheap appends before
    // the next rebuild.
    size_t cut = mesgLogCut(log, MESG_LOG_MAX / 2);
    if (cut > 0) log = MESG_LOG_DROPPED + log.substr(cut);
    TextSetString(InfoText, log);
    // Taken from the final string, since the cut and the MESG_LOG_DROPPED notice both change the
    // length.
    InfoLength = static_cast<long>(log.size());
  }
  TextSetInsertionPoint(InfoText, InfoLength);
}

size_t MesgLength() { return static_cast<size_t>(InfoLength); }

void mesgDismissFunction(Widget, XEvent*, String*, Cardinal*) {
  if (!InfoShell) return;
  XtPopdown(InfoShell);
  TextDestroy(InfoText);
  XtDestroyWidget(InfoShell);
  // Null pointers let InfoDialogCreate build a new window and make the display and clear functions
  // do nothing until then.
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
