#pragma once

// Messages to the user outside dialogs.  mesgPane reports a message: it goes, time-stamped, to
// the Information window (the program's log), or to the info line, or, while no window can be
// used, to standard error.  info shows a one-line status text on the top info line.
//
// Outside text (server responses, article data, file names) must never be the format: pass it
// as an argument, as in mesgPane(MESG_ERROR, 0, "%s", text).  The compiler checks the formats.

#include <cstddef>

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

// Back to the start-of-run state (no previous name, introduction not shown, no info text); for
// test fixtures.
void mesgReset();
