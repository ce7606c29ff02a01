#pragma once

// The display-free part of the main frame and its command framework: the mode numbers and the
// mode globals, the allowed mode transitions, the command flags, the abort flag, and the
// arithmetic and text handling that the X side only applies (button lists, geometry, pop-up
// placement, info-line texts, iterating over the lines of a list).

#include <string>
#include <vector>

// Modes: values of CurrentMode and PreviousMode.
constexpr int MODE_NEWSGROUP = 0;
constexpr int MODE_ARTICLE = 1;
constexpr int MODE_ADD = 2;
constexpr int MODE_ALL_GROUPS = 3;
constexpr int MODE_NONE = 4;

extern int CurrentMode;
extern int PreviousMode;

// Non-zero while a command runs, and while the one sub-command (the cancel button) runs.
extern int inCommand;
extern int inSubCommand;

// Set when the user asks to abort a long operation.
extern int ZAFAbort;
void abortSet();
void abortClear();

// Back to the start-of-run state (both modes none, no command, no abort); for test fixtures.
void modesReset();

// True when the frame may change from mode `previous` to mode `current` (equal modes are no
// change and count as allowed).
bool modeTransitionAllowed(int previous, int current);

// The words of a button-list resource: split at commas, blanks, tabs and newlines.
std::vector<std::string> splitButtonList(const char* list);

// Three answers of confirmBox's first steps.
constexpr int CONFIRM_DO_NOTHING = 0;  // another mode: the command has no effect
constexpr int CONFIRM_RUN_NOW = 1;     // the command is not in the confirm list
constexpr int CONFIRM_ASK = 2;         // ask first
int confirmDecision(int currentMode, int mode, int confirmFlags, int flag);

// ---- Geometry ----------------------------------------------------------------------------------

// The start-up frame's creation arguments.
struct FrameArgs {
  int x = 10;
  int y = 10;
  int height = 800;
  int width = 680;
};

// What a geometry string in the standard X syntax ("[=][W{xX}H][{+-}X{+-}Y]") gives; the
// masks tell which parts were present.
struct GeometryParse {
  bool hasX = false, hasY = false, hasWidth = false, hasHeight = false;
  bool xNegative = false, yNegative = false;
  int x = 0, y = 0;
  unsigned width = 0, height = 0;
};

// Parses `geometry`; false (nothing present) for a null or malformed string.
bool parseGeometry(const char* geometry, GeometryParse* out);

// Applies `geometry` to *args: present parts replace the defaults; a negative x offset places
// the frame's right edge that far from the screen's right edge (x = screen width + x - width),
// and likewise for y.
void applyMainFrameGeometry(const char* geometry, int screenWidth, int screenHeight,
                            FrameArgs* args);

// Where a pop-up of `width` x `height` goes so that its centre is at the pointer (px, py), kept
// on a screen of screenWidth x screenHeight; one larger than the screen is placed at 0.
void centerOverPointer(int px, int py, int width, int height, int screenWidth, int screenHeight,
                       int* x, int* y);

// Where a window of `width` x `height` goes beside the main window (mainX, mainY, mainWidth x
// mainHeight, its outer edges), on a screen of screenWidth x screenHeight, `gap` pixels apart:
// to its right, else to its left, below, above; when none of those fits on the screen, the one of
// them (moved onto the screen) that covers the least of the main window.
void besideMainWindow(int mainX, int mainY, int mainWidth, int mainHeight, int width, int height,
                      int screenWidth, int screenHeight, int gap, int* x, int* y);

// ---- Texts ---------------------------------------------------------------------------------------

// `text` with every newline and tab replaced by a blank (what an info line shows).
std::string infoLineText(const char* text);

// `text` with every tab replaced by a blank (a dialog's title).
std::string dialogTitleText(const char* text);

// The window title of a dialog asking `text`: "ZAF: " and its first line without the closing
// ":" or "?" (just "ZAF" for an empty text).
std::string dialogWindowTitle(const char* text);

// Whether a dialog button with this label answers the Escape key: "Abort", "Cancel" or "No",
// in any case.
bool isCancelLabel(const char* label);

// "a, b, c and 2 more": the names given (the first ones) of `count` groups.
std::string namedGroupsText(const std::vector<std::string>& names, long count);

// The info-line results of a rescan ("Rescan: 3 new articles") and of a selection ("Selected 4
// groups").
std::string rescanResultText(long newArticles);
std::string selectResultText(long groups);

// The main window's title: the version title `base`, then the server and the unread count
// ("zaf - version 1.0: news.example.org - 12 unread"; without a server name, "... - 12 unread").
std::string mainWindowTitle(const char* base, const char* server, long unread);

// `text` cut to 127 characters (what the info lines show again when the pointer leaves a button).
std::string nonButtonInfoText(const char* text);

// ---- Iterating over list lines (the core of anyIterator) -------------------------------------------

struct ListIterator {
  long position = 0;  // start of the next line to return
  long end = 0;       // end of the range
};

// One step over the range of `it` in the list `string`.  False when the position is at or past
// the end of the range.  Otherwise *item receives the line's group name (`isGroup`, read as
// `mode` reads names) or its article number in decimal, and the iterator advances: with
// `remove` the line is cut out of the string (the caller cuts it out of the view too, at
// *removedAt, the line's start; -1 when nothing was cut) and the range end shrinks by its
// length.
bool listIteratorStep(ListIterator* it, std::string* string, bool isGroup, int mode, bool remove,
                      std::string* item, long* removedAt);
