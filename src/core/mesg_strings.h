#pragma once

// The wording of the program's user-visible texts.  Each text is a printf format, both as a
// macro (MSG_...: a string literal, so that the compiler checks the arguments of each use) and
// by position in message_strings.  Conventions the texts keep:
//   - the first line states the problem; every further line starts with "\n\t";
//   - names of files, groups and commands are quoted as `name';
//   - the last "%s" of a file-error text is the system's error text (mesgErrorText below);
//   - questions of confirmation and choice dialogs end with "?" and may hold a bare "\n";
//   - prompts of text-entry dialogs end with ":" or "?".
// Pass outside text (names, server responses, article data) only as an argument.

#define MSG_GROUP_GONE "Newsgroup `%s' does not exist.\n\tIt may have been deleted."
// Arguments: the unknown status, the called function, the calling function.
#define MSG_INTERNAL_RESPONSE "Internal ZAF error: unknown response %d from %s in %s."
#define MSG_NO_SUCH_GROUP "Newsgroup `%s' does not exist."
#define MSG_ARTICLE_NOT_AVAILABLE "Article number %d not available."
// Arguments: file, error text.
#define MSG_CANT_OPEN_ARTICLE "Cannot open article file `%s':\n\t%s."
// Arguments: file, error text.
#define MSG_CANT_OPEN_FILE "Cannot open file `%s':\n\t%s."
// Arguments: file, error text.
#define MSG_CANT_OPEN_TEMP "Cannot open temporary file `%s':\n\t%s."
// Arguments: expression, error text.
#define MSG_BAD_REGEXP "Error in regular expression `%s':\n\t%s."
// Arguments: file name.
#define MSG_CANT_EXPAND "Cannot expand file name `%s'."
// Arguments: temporary file, file, error text.
#define MSG_RENAME_TEMP "Error renaming temporary file `%s'\n\tto file `%s':\n\t%s."
// Arguments: file, error text.
#define MSG_WRITE_ERROR "Error writing to file `%s':\n\t%s."
// Status words, 12 characters wide.
#define MSG_SUBSCRIBED "subscribed  "
#define MSG_UNSUBSCRIBED "unsubscribed"
#define MSG_IGNORED "ignored     "
#define MSG_CANT_UPDATE_NEWSRC "Cannot update the newsrc file"
// Words of the unread-groups summary.
#define MSG_UNREAD "Unread"
#define MSG_NEWS_IN "news in"
// Words appended to a progress text.
#define MSG_DONE "done"
#define MSG_ABORTED "aborted"
#define MSG_OUT_OF_MEMORY "out of memory"
// Arguments: what, file: overwrite question.
#define MSG_FILE_MODIFIED "%s file %s\nhas been modified; overwrite it?"
#define MSG_CANT_READ_NEWSRC "Cannot read the .newsrc file"
// Arguments: confirm word.
#define MSG_UNKNOWN_CONFIRM "ZAF error: unknown confirm button `%s'."
// Arguments: button name.
#define MSG_BAD_BUTTON "ZAF error: bad button name `%s'."
// Both leaveHeaders and stripHeaders given.
#define MSG_HEADER_LISTS "Only one of `stripHeaders', `leaveHeaders' resources allowed"
// The application defaults file is missing or old.
#define MSG_APP_DEFAULTS_MISSING \
  "The current ZAF Application Defaults file is not installed.\n\tAs a result, some ZAF " "functionality may be missing.\n\tIf ZAF was installed by someone else at your site,\n\t" "contact the installer about this error.\n\tIf you are the installer, see the\n\t" "COMMON-PROBLMS file in the ZAF source directory\n\tto find out how to fix this " "problem.\n\t"
// Arguments: installed version, program version.
#define MSG_APP_DEFAULTS_VERSION \
  "Installed Application Defaults file version is `%s'.\n\tZAF executable version is `%s'."
// First text of the Information window.
#define MSG_INFO_INTRODUCTION \
  "This window can be left open or dismissed.\n\tIf dismissed, it will reappear whenever " "there are new messages."
// Arguments: signal number.
#define MSG_CAUGHT_SIGNAL "Caught signal (%d), cleaned up .newsrc and removed temp files"
// Arguments: error text.
#define MSG_XIO_ERROR "XIO Error: %s"
#define MSG_X_ERROR "X Error"
// Arguments: toolkit message (cut to 62 characters).
#define MSG_X_TOOLKIT_ERROR "X Toolkit Error: %.62s"
// Arguments: previous mode, current mode.
#define MSG_UNSUPPORTED_TRANSITION "unsupported transition: %d to %d"
#define MSG_MOVE_PANIC "ZAF panic: moveBeginning / moveEnd in infinite loop"
// Words inserted into other texts.
#define MSG_ARTICLE "article"
#define MSG_MAIL_MESSAGE "mail message"
#define MSG_CREATE "create"
#define MSG_APPEND_TO "append to"

enum MessageString {
  MS_GROUP_GONE,
  MS_INTERNAL_RESPONSE,
  MS_NO_SUCH_GROUP,
  MS_ARTICLE_NOT_AVAILABLE,
  MS_CANT_OPEN_ARTICLE,
  MS_CANT_OPEN_FILE,
  MS_CANT_OPEN_TEMP,
  MS_BAD_REGEXP,
  MS_CANT_EXPAND,
  MS_RENAME_TEMP,
  MS_WRITE_ERROR,
  MS_SUBSCRIBED,
  MS_UNSUBSCRIBED,
  MS_IGNORED,
  MS_CANT_UPDATE_NEWSRC,
  MS_UNREAD,
  MS_NEWS_IN,
  MS_DONE,
  MS_ABORTED,
  MS_OUT_OF_MEMORY,
  MS_FILE_MODIFIED,
  MS_CANT_READ_NEWSRC,
  MS_UNKNOWN_CONFIRM,
  MS_BAD_BUTTON,
  MS_HEADER_LISTS,
  MS_APP_DEFAULTS_MISSING,
  MS_APP_DEFAULTS_VERSION,
  MS_INFO_INTRODUCTION,
  MS_CAUGHT_SIGNAL,
  MS_XIO_ERROR,
  MS_X_ERROR,
  MS_X_TOOLKIT_ERROR,
  MS_UNSUPPORTED_TRANSITION,
  MS_MOVE_PANIC,
  MS_ARTICLE,
  MS_MAIL_MESSAGE,
  MS_CREATE,
  MS_APPEND_TO,
  MS_COUNT
};

extern const char* const message_strings[MS_COUNT];

// The system's message text for the error number, or "unknown error" when it has none.
const char* mesgErrorText(int number);
