// The X side of the exit paths.
#include "app/error_hnds_x.h"

#include <X11/Shell.h>
#include <X11/StringDefs.h>
#include <X11/Xlib.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/error_hnds.h"
#include "core/mesg.h"
#include "core/mesg_strings.h"
#include "core/utils.h"
#include "core/zaf.h"
#include "ui/busyCursor.h"
#include "ui/dialogs.h"
#include "ui/resources_x.h"

namespace {

// Set by the dialog buttons; cleared before each dialog is shown.
int retry = 0;
int die = 0;

// A nested event loop: the button callbacks run inside XtDispatchEvent and set the flags, which
// are tested again only after each dispatched event. `flag2` may be null when one flag is enough.
void dispatchUntil(const int* flag1, const int* flag2) {
  AwaitingUser awaiting;
  while (!*flag1 && !(flag2 && *flag2)) {
    XEvent event;
    XtAppNextEvent(TopContext, &event);
    XtDispatchEvent(&event);
  }
}
}  // namespace

void myAbort(Widget, XtPointer, XtPointer) { die = 1; }
void myExit(Widget, XtPointer, XtPointer) { exit(255); }
void Retry(Widget, XtPointer, XtPointer) { retry = 1; }

void ehRunExitDialog(const char* message) {
  static const DialogButton buttons[] = {{"abort", myAbort, nullptr}, {"exit", myExit, nullptr}};
  die = 0;
  Widget popup = CreateDialog(TopLevel, message, nullptr, buttons, 2);
  PopUpDialog(popup);
  // Only "abort" ends this wait, since "exit" leaves the process from within the dispatch. After a
  // signal, returning lets endBySignal raise that signal; otherwise ehErrorExitZAF goes on to its
  // exit(255).
  dispatchUntil(&die, nullptr);
  PopDownDialog(popup);
}

bool ehRunRetryDialog(const char* message) {
  static const DialogButton buttons[] = {{"exit", myAbort, nullptr}, {"retry", Retry, nullptr}};
  retry = die = 0;
  // Escape presses neither: "exit" may end the program, and a stray key must not.
  Widget popup = CreateDialogEscape(TopLevel, message, nullptr, buttons, 2, DIALOG_ESCAPE_NONE);
  PopUpDialog(popup);
  dispatchUntil(&retry, &die);
  PopDownDialog(popup);
  // Pushes the pop-down out to the server before the caller starts its next attempt, which may not
  // return to the event loop for a while. False keeps the queued events.
  XSync(XtDisplay(TopLevel), False);
  return retry != 0;
}

void ehInstallErrorHandlers() {
  XtAppSetErrorHandler(TopContext, zafXtError);
  XSetErrorHandler(zafXError);
  XSetIOErrorHandler(zafXIOError);
}

int zafXIOError(Display*) {
  // Taken first, because later calls may overwrite errno.
  int number = errno;
  // With the flag cleared, showExitMessage and ehErrorRetryZAF print to stderr rather than open a
  // dialog on the lost connection.
  ZAFState &= ~STATE_DISPLAY_UP;
  errorBufferFormat(MSG_XIO_ERROR, mesgErrorText(number));
  ehErrorExitZAF(error_buffer);
}

int zafXError(Display* display, XErrorEvent* event) {
  char text[1024];
  XGetErrorText(display, event->error_code, text, sizeof text);
  fprintf(stderr, "zaf: X Error: %s\n", text);
  fprintf(stderr, "    serial number: %ld\n", static_cast<long>(event->serial));
  fprintf(stderr, "    error code:  %d\n", event->error_code);
  fprintf(stderr, "    request code:  %d\n", event->request_code);
  fprintf(stderr, "    minor code:  %d\n", event->minor_code);
  fprintf(stderr, "    resource id: %d\n", static_cast<int>(event->resourceid));
  // Xlib forbids an error handler to make requests on the display, so the exit path must not show
  // dialogs.
  ZAFState &= ~STATE_DISPLAY_UP;
  ehErrorExitZAF(MSG_X_ERROR);
}

void zafXtError(String message) {
  char text[80];
  // Cuts longer text to 79 characters plus the terminator.
  snprintf(text, sizeof text, MSG_X_TOOLKIT_ERROR, message ? message : "");
  fprintf(stderr, "zaf: %s\n", utVisible(text, true).c_str());
  ZAFState &= ~STATE_DISPLAY_UP;
  ehErrorExitZAF(text);
}

void saveNewsrcCB(Widget, XtPointer, XtPointer token) {
  // The .newsrc is written even without a token; success leaves the token as it was.
  if (!ehSaveNewsrc() && token) static_cast<XtCheckpointToken>(token)->save_success = False;
}

void ehDieCB(Widget, XtPointer, XtPointer token) {
  // A null token counts as a successful save, so ehDie then exits without writing again.
  bool saveFailed = token && !static_cast<XtCheckpointToken>(token)->save_success;
  ehDie(saveFailed);
}
