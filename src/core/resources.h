#pragma once

// Every user setting of the program, gathered once at start-up from the X resources of class
// "Zaf" (application defaults file, user resources, command line) into `app_resources`.  After
// `Initialize` returns nothing changes the record, except `expandedSaveDir` (set by the saving
// code once the save directory exists).
//
// Strings are null when unset.  Resource strings belong to the toolkit (or to this module after
// post-processing) and live for the whole run; nobody frees them.

#include <string>

struct AvlTable;

// saveModeFlags: one bit of each of the three groups is always set.
constexpr int SAVE_MAILBOX = 1;
constexpr int SAVE_NORMAL = 2;
constexpr int SAVE_FORMFEED = 4;
constexpr int SAVE_HEADERS = 16;
constexpr int SAVE_NOHEADERS = 32;
constexpr int SAVE_ONEDIR = 256;
constexpr int SAVE_SUBDIRS = 512;

// confirmFlags: the commands that ask before they act.
constexpr int CONFIRM_NG_EXIT = 1;
constexpr int CONFIRM_NG_QUIT = 2;
constexpr int CONFIRM_NG_CATCH_UP = 4;
constexpr int CONFIRM_NG_GET_LIST = 8;
constexpr int CONFIRM_NG_UNSUB = 16;
constexpr int CONFIRM_ART_CATCH_UP = 32;
constexpr int CONFIRM_ART_CANCEL = 64;
constexpr int CONFIRM_ART_UNSUB = 128;
constexpr int CONFIRM_ART_FED_UP = 256;

// headerMode: what the header names in headerTree mean when an article is shown.
constexpr int STRIP_HEADERS = 0;  // hide the listed headers
constexpr int LEAVE_HEADERS = 1;  // show only the listed headers

struct FollowupWarnings {
  bool followupTo;  // note a follow-up whose groups came from Followup-To
  int crossPost;    // warn from this many default groups of a follow-up on; 0: never
};

struct PostingWarnings {
  int followupTo;  // a posting to this many groups without Followup-To draws a warning; 0: never
  int crossPost;   // a posting to this many groups draws a warning; 0: never
};

struct WarningResources {
  FollowupWarnings followup;
  PostingWarnings posting;
};

struct AppResources {
#define ZAF_STRING(name, cls, def) const char* name;
#define ZAF_BOOLEAN(name, cls, def) bool name;
#define ZAF_INT(name, cls, def) int name;
#define ZAF_PIXEL(name, cls, xDefault) unsigned long name;
#define ZAF_PIXMAP(name, cls) unsigned long name;
#include "core/resource_list.h"
#undef ZAF_STRING
#undef ZAF_BOOLEAN
#undef ZAF_INT
#undef ZAF_PIXEL
#undef ZAF_PIXMAP
  // What post-processing and the program make of the settings.
  AvlTable* headerTree;   // lower-case header names, each mapped to 1; never freed
  int headerMode;         // STRIP_HEADERS or LEAVE_HEADERS
  int saveModeFlags;      // from saveMode
  int confirmFlags;       // from confirm
  char* expandedSaveDir;  // owned; set by the saving code
  WarningResources warnings;
};

extern AppResources app_resources;

// The default title, "zaf - version <version>".
const char* resourcesDefaultTitle();

// The default icon name, "zaf".
const char* resourcesDefaultIconName();

// Fills `r` with the built-in defaults, as the toolkit would with no resource given at all, and
// before post-processing (flag words zero, tree none, tmpDir unset).  For tests and for
// `app_resources` at program start.
void resourcesSetDefaults(AppResources* r);

// Turns the raw settings of `r` into their ready forms: saveModeFlags, the header tree and
// headerMode, confirmFlags (unknown words are reported), tmpDir, fallbackCharset (checked),
// editorCommand with the line lengths, NNTPAUTH (which replaces `authenticator`, kept in secret
// memory (core/secret.h), and leaves the environment).  Ends the program through ehErrorExitZAF
// on a conflicting header setting or a lack of memory.  The settings that other layers take
// (the subject sort order, the fallback charset) are handed on by app/startup.h settleResources.
void resourcesPostProcess(AppResources* r);

// Frees what post-processing built (the header tree) and sets the record back to the defaults;
// for test fixtures.
void resourcesRelease(AppResources* r);

// The flag words of the saveMode and confirm settings.  `unknownWord` is called for each word
// of `confirm` that names no command (the caller reports it); it may be null.
int resourcesSaveModeFlags(const char* saveMode);
int resourcesConfirmFlags(const char* confirm, void (*unknownWord)(const char* word));

// The usage text for the arguments left over on the command line (`argv[0]` is the program).
std::string resourcesUsageText(int argc, char** argv);

// Prints the usage text on standard output and ends the process with status 0.
[[noreturn]] void usage(int argc, char** argv);
