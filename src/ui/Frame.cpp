#include "ui/Frame.h"

#include <X11/Shell.h>
#include <X11/StringDefs.h>
#include <X11/Xaw/Paned.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include "core/error_hnds_x.h"

Widget Frame = nullptr;

namespace {

FrameGeometry frameArgs = {10, 10, 680, 800};

// Drains the editor pipe; the composition code takes this over with its processMessage.
void drainInput(XtPointer, int* fd, XtInputId*) {
  char byte;
  ssize_t n = read(*fd, &byte, 1);
  (void)n;
}

}  // namespace

void GetMainFrameSize(Widget shell, const char* geometry) {
  int x = frameArgs.x, y = frameArgs.y;
  unsigned width = frameArgs.width, height = frameArgs.height;
  int mask = XParseGeometry(geometry, &x, &y, &width, &height);
  frameArgs.width = width;
  frameArgs.height = height;
  Screen* screen = XtScreen(shell);
  if (mask & XValue) frameArgs.x = (mask & XNegative) ? WidthOfScreen(screen) + x - (int)width : x;
  if (mask & YValue)
    frameArgs.y = (mask & YNegative) ? HeightOfScreen(screen) + y - (int)height : y;
}

FrameGeometry mainFrameGeometry() { return frameArgs; }

void CreateMainFrame(Widget shell) {
  Frame = XtVaCreateManagedWidget("vpane", panedWidgetClass, shell, XtNx, frameArgs.x, XtNy,
                                  frameArgs.y, XtNheight, frameArgs.height, XtNwidth,
                                  frameArgs.width, nullptr);
}

void DestroyMainFrame() {
  if (Frame) XtDestroyWidget(Frame);
  Frame = nullptr;
}

void ZafAddCloseCallbacks(Widget shell) {
  XtAddCallback(shell, XtNsaveCallback, saveNewsrcCB, nullptr);
  XtAddCallback(shell, XtNdieCallback, ehDieCB, nullptr);
}

void ZafAddInput(XtAppContext context, int fd) {
  if (fd >= 0) XtAppAddInput(context, fd, (XtPointer)XtInputReadMask, drainInput, nullptr);
}
