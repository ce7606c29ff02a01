#pragma once

// The start-up frame: the provisional content of the top-level shell that carries the start-up
// information line until the first mode is shown.

#include <X11/Intrinsic.h>

// The start-up frame ("vpane"), none once destroyed.
extern Widget Frame;

// Sizes the start-up frame from an X geometry string (absent parts keep the defaults 10, 10,
// 680 wide, 800 high; negative offsets count from the right and bottom of the screen).
void GetMainFrameSize(Widget shell, const char* geometry);

// The frame's size and place after GetMainFrameSize.
struct FrameGeometry {
  int x, y;
  unsigned width, height;
};
FrameGeometry mainFrameGeometry();

// Creates the managed paned widget "vpane" in `shell` and stores it in Frame.
void CreateMainFrame(Widget shell);
void DestroyMainFrame();

// Registers the session manager's save and die callbacks on the shell.
void ZafAddCloseCallbacks(Widget shell);

// Watches `fd` for reading; the editor's end is reported there.
void ZafAddInput(XtAppContext context, int fd);
