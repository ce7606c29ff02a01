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
  const char* version;
  AvlTable* headerTree;  // lower-case header names, each mapped to 1; never freed
  int headerMode;        // STRIP_HEADERS or LEAVE_HEADERS
  const char* geometry;
  const char* iconGeometry;
  const char* iconName;
  unsigned long iconPixmap;  // a Pixmap; 0 is none
  const char* busyIconName;
  unsigned long busyIconPixmap;
  const char* unreadIconName;
  unsigned long unreadIconPixmap;
  const char* title;
  unsigned long pointerForeground;  // a Pixel
  unsigned long pointerBackground;
  const char* saveDir;
  char* expandedSaveDir;  // owned; set by the saving code
  const char* newsrcFile;
  const char* saveNewsrcFile;
  bool cacheActive;
  const char* cacheFile;
  int cacheFilesMaxFiles;
  int cacheFilesMaxSize;
  const char* signatureFile;
  bool signatureNotify;
  bool executableSignatures;
  bool localSignatures;
  const char* nntpPort;
  const char* nntpServer;
  const char* cmdLineNntpServer;
  int topLines;
  int saveModeFlags;
  const char* leaveHeaders;
  const char* stripHeaders;
  const char* savePostings;
  const char* saveSentMail;
  const char* saveSentPostings;
  const char* deadLetters;
  int minLines;
  int maxLines;
  int defaultLines;
  int cancelCount;
  const char* mailer;
  bool subjectRead;
  bool info;
  const char* tmpDir;  // after start-up: owned and expanded, or null
  const char* confirm;
  int confirmFlags;
  bool killFiles;
  const char* killFileName;
  int killTimeout;
  const char* editorCommand;
  const char* includeCommand;
  const char* saveMode;
  const char* organization;
  const char* distribution;
  const char* replyTo;
  bool includeHeader;
  const char* includePrefix;
  const char* watchUnread;
  bool includeSep;
  bool updateNewsrc;
  int lineLength;
  int breakLength;
  int rescanTime;
  bool pageArticles;
  const char* sortedSubjects;
  bool typeAhead;
  int prefetchMax;
  const char* addButtonList;
  const char* ngButtonList;
  const char* allButtonList;
  const char* artButtonList;
  const char* artSpecButtonList;
  const char* printCommand;
  bool dumpCore;
  bool complainAboutBadDates;
  const char* verboseKill;
  bool cc;
  bool ccForward;
  bool authorFullName;
  bool displayLocalTime;
  bool displayLineCount;
  // The character set of 8-bit article text that declares none and is not valid UTF-8
  // ("WINDOWS-1252"); a name iconv does not know is reported and the default taken.
  const char* fallbackCharset;
  bool resetSave;
  const char* saveString;
  const char* lockFile;
  const char* mhPath;
  int onlyShow;
  const char* ignoreNewsgroups;
  const char* validNewsgroups;
  const char* domainName;
  bool authenticateOnConnect;
  const char* authenticatorCommand;
  const char* authenticator;  // after start-up: in secret memory (core/secret.h), or null
  bool rescanOnEnter;
  bool stayInArticleMode;
  bool subjectScrollBack;
  bool discardOld;
  int prefetchMinSpeed;
  // The largest article fetched, in megabytes (0: no limit).
  int articleSizeLimit;
  bool fullNewsrc;
  bool buttonsOnTop;
  const char* hiddenHost;
  // Where the host's domain is looked for when nothing names it: the system's mail name and the
  // resolver's configuration ("/etc/mailname", "/etc/resolv.conf").
  const char* mailNameFile;
  const char* resolverConfigFile;
  WarningResources warnings;
  bool verifyFrom;
  // The address check of verifyFrom: a program and its options, split at blanks and run without
  // a shell, with "--" and the address added as its last two arguments; status 0 accepts.
  const char* verifyFromCommand;
  const char* courtesyCopyMessage;
  // Most groups accepted in the server's list ("LIST", "NEWGROUPS"); a longer list is absurd and
  // refused (2.4).
  int maxGroups;
  // Encryption of the server connection: "off" (unset), "starttls" (required), "optional"
  // (STARTTLS when the server offers it), "tls" (TLS from the first byte; also chosen by port
  // 563 or an "nntps://" server name) (2.1).
  const char* nntpTLS;
  // File or directory of trusted certificates; unset: the system's trust store (2.1).
  const char* nntpTLSCA;
  // A login may go over a connection without TLS although nntpTLS asks for it ("optional" and a
  // server without STARTTLS) (2.1, 2.2).
  bool nntpClearLogin;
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
