#pragma once

// The main frame: the provisional start-up frame that carries the start-up information line
// until the first mode is shown, and the switching between the frames of the modes.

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

// Creates a mode's managed paned frame `name` in TopLevel, as large as the shell, with
// refiguring off until the mode has added its children.
Widget createModeFrame(const char* name);

// The widgets of a mode frame with one list view.
struct ListModeFrame {
  Widget frame = nullptr;    // the paned frame
  Widget buttons = nullptr;  // the box "buttons"
  Widget info = nullptr;     // the info line "info"
  Widget list = nullptr;     // the list view
};

// Creates the frame `frameName` (createModeFrame) with its box "buttons", its info line "info"
// and the list view `listName`, top to bottom, or with the list first when buttonsOnTop is off.
// `fillButtons` fills the box when it is made (doButtons and the mode's active flags).  The
// list view selects whole lines, does not wrap and has the frame's keyboard focus; refiguring is
// switched on at the end.
ListModeFrame createListModeFrame(const char* frameName, const char* listName,
                                  void (*fillButtons)(Widget box));

// Shows a mode's frame `f`: made with createListModeFrame(frameName, listName, fillButtons) the
// first time (then `made`, when given, gets the new widgets), managed again after that; its info
// line becomes TopInfoLine.
void showListModeFrame(ListModeFrame* f, const char* frameName, const char* listName,
                       void (*fillButtons)(Widget box), void (*made)(const ListModeFrame& f));
// Hides a mode's frame (nothing before it is made).
void hideListModeFrame(const ListModeFrame& f);
void DestroyMainFrame();

// Takes the window manager's close request on the shell (the session manager's save and die
// callbacks are main's, app/zaf.cpp).
void ZafAddCloseCallbacks(Widget shell);
// Once the shell is realized: its window takes part in the window manager's close protocol
// (WM_DELETE_WINDOW quits as the quit command does).
void ZafTakeCloseProtocol(Widget shell);

// Watches `fd` for reading: the read end of the child pipe, on which the end of every child is
// reported (processMessage: the editor's, then the watched children's).
void ZafAddInput(XtAppContext context, int fd);

// Hands the ends of the watched children (the pipes of the save commands, core/process.h) to
// their handlers as a command would run: never inside another command or one of its dialogs,
// whose end it waits for, looking again a moment later.
void ZafWatchedChildrenEnded();

// Replaces the frame shown according to PreviousMode and CurrentMode (the start-up frame is
// destroyed by the first switch).  A change outside the allowed transitions ends the program
// ("unsupported transition: %d to %d").
void swapMode();

// With `checkNewGroups`, new groups on the server lead to add mode; otherwise, and without new
// groups, to newsgroup mode.
void determineMode(bool checkNewGroups);
