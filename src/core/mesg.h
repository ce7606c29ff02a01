#pragma once

// Messages to the user outside dialogs.  mesgPane reports a message: it goes, time-stamped, to
// the Information window (the program's log), or to the info line, or, while no window can be
// used, to standard error.  info shows a one-line status text on the top info line.
//
// Outside text (server responses, article data, file names) must never be the format: pass it
// as an argument, as in mesgPane(MESG_ERROR, 0, "%s", text).  The compiler checks the formats.

#include <cstddef>
#include <string>

// Message type bits, the first argument of mesgPane; 0 is a plain message.
constexpr int MESG_INFO = 1;       // informational: the info line when the `info` resource is off
constexpr int MESG_ERROR = 2;      // an error report
constexpr int MESG_SAME_LINE = 4;  // continuation of the previous message: new line, no time
constexpr int MESG_APPEND = 8;     // appended directly after the previous message
constexpr int MESG_WARNING = 16;   // a warning

// Scratch buffer for callers that format a text before passing it on (to info, mesgPane, a
// dialog or an exit function).  Fill it only with bounded formatting (errorBufferFormat or
// snprintf with sizeof error_buffer); a longer text is cut.
constexpr size_t ERROR_BUFFER_SIZE = 2048;
extern char error_buffer[ERROR_BUFFER_SIZE];

// Formats into error_buffer, cutting what does not fit; returns error_buffer.
char* errorBufferFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Reports a message.  `name` groups calls into one entry of the Information window: a call with
// the same non-zero name as the previous call continues that entry.  Texts longer than the
// message buffer are cut.
void mesgPane(int type, int name, const char* format, ...) __attribute__((format(printf, 3, 4)));

// A fresh message name, never 0.
int newMesgPaneName();

// Shows `text` on the top info line (standard error while no window exists); `flush` makes the
// text visible before returning.  An unchanged text on the same line is not set again.
void info(const char* text, bool flush);

// Messages of one kind (one format; for a bare "%s" format, one text) shown in the Information
// window during one operation; further ones are only counted, and mesgEndOperation says how many
// there were.  An operation ends when control goes back to the event loop.
constexpr long MESG_KIND_LIMIT = 200;

// Ends the current operation: for each kind of message that went over MESG_KIND_LIMIT, one
// message tells how many more there were and shows the last of them; then the counts start
// again.  The user interface calls it before it shows the messages of the operation.
void mesgEndOperation();

// Most characters the Information window keeps; a longer log loses its oldest messages.
constexpr size_t MESG_LOG_MAX = 256 * 1024;

// Where to cut the log `text` so that about `keep` characters (at most `keep` plus one message)
// of its end stay: the start of the first message ("\n--------\n") at or after size - keep, else
// the next line break there, else size - keep.  0 when the text is not longer than `keep`.
size_t mesgLogCut(const std::string& text, size_t keep);

// The text that stands in for the messages removed from the start of the log.
extern const char MESG_LOG_DROPPED[];

// Back to the start-of-run state (no previous name, introduction not shown, no info text); for
// test fixtures.
void mesgReset();
