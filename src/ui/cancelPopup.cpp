/*
 * Shows a one-button window during a long operation; the button's callback goes through
 * runSubCommandButton to cancelFunction, which removes the window and calls abortSet, and
 * cancelDestroy does nothing when the window is already gone.
 */
#include "ui/cancelPopup.h"

#include <X11/Shell.h>
#include <X11/StringDefs.h>

#include "core/screen.h"
#include "ui/ButtonBox.h"
#include "ui/Buttons.h"
#include "ui/resources_x.h"
#include "ui/xthelper.h"
#include "uistate/modes.h"

Widget CancelTopLevel = nullptr;
XtCallbackRec cancelCallbacks[] = {{cancelButton, nullptr}, {nullptr, nullptr}};

void cancelCreate(const char* name) {
  // One window at a time, and none before the main window exists.
  if (CancelTopLevel || !TopLevel) return;
  CancelTopLevel = XtVaCreatePopupShell(name ? name : "Cancel", transientShellWidgetClass,
                                        TopLevel, XtNinput, True, XtNsaveUnder, False, nullptr);
  Widget box = ButtonBoxCreate("cancelBox", CancelTopLevel);
  Widget button = ButtonBoxAddButton("cancel", cancelCallbacks, box);
  ButtonBoxDoneAdding(box);
  // Realized before centring, since the shell has its size and window from here on.
  XtRealizeWidget(CancelTopLevel);
  xthCenterWidgetOverCursor(CancelTopLevel);
  XtPopup(CancelTopLevel, XtGrabNone);
  xthWaitForMapped(button, false);
  xthHandleAllPendingEvents();
}

void cancelDestroy() {
  if (!CancelTopLevel) return;
  XtPopdown(CancelTopLevel);
  XtDestroyWidget(CancelTopLevel);
  CancelTopLevel = nullptr;
}

void cancelFunction(Widget, XEvent*, String*, Cardinal*) {
  cancelDestroy();
  abortSet();
}

void cancelButton(Widget widget, XtPointer, XtPointer) {
  runSubCommandButton(cancelFunction, widget);
}
