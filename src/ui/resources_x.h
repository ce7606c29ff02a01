#pragma once

// The toolkit side of the settings: opening the display, the option and resource tables, and the
// globals of the application context and the top-level shell.  Only X user-interface code
// includes this header.

#include <X11/Intrinsic.h>

struct AppResources;

// The application context and the top-level shell (of the session shell class).
extern XtAppContext TopContext;
extern Widget TopLevel;

// One level of the sub-resource tree read below the application: its name (also its class),
// its children and its resources.
struct SubResourceNode {
  const char* name;
  SubResourceNode* children;
  Cardinal childCount;
  XtResource* resources;
  Cardinal resourceCount;
};

// Opens the display and the application context, parses the command line (left-over arguments:
// the usage text and status 0), reads every resource into app_resources, runs `takeLock` (the
// program's lock file step), sets the shell's input, icon name and title, and settles the
// settings through `settle`.  Returns the shell.
// A password in an "-authenticator" or "-xrm" argument is overwritten in the argument strings
// before the toolkit sees them (core/secret.h); the authenticator is kept in secret memory.
Widget Initialize(int argc, char** argv, void (*takeLock)(), void (*settle)(AppResources*));

// Reads the resources of `node` under its name on `parent`, then, through a temporary shell
// named after the node, those of its children in order.
void DoSubResources(Widget parent, SubResourceNode* node);

// Before the toolkit opens: when XFILESEARCHPATH is unset, makes the toolkit look for the
// application defaults file beside the build tree of the running executable, then where
// `cmake --install` puts it, then in the system's usual places.
void resourcesPointAtAppDefaults();
