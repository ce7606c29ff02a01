#pragma once

// Kill files: text files of regular expressions that select articles to be marked read, marked
// unread, saved, or killed with their thread when a group is entered.  There is one global kill
// file and one local kill file per group; a kill file may include other files or the local kill
// file of another group.  This module reads them into memory, iterates over their entries with
// the includes expanded, appends entries made by commands, keeps the use times of expiring
// entries and writes a file back when it changed.  Applying entries to articles is the reading
// logic's work (kill_file_iter and kill_entry_match are its tools).
//
// Line kinds: "THRU <number>"; comments (empty, blank, or first non-blank "&" or "#"), kept as
// they are; "include <group or file>"; and kill entries "/pattern/options:command".  A line that
// cannot be used is reported and kept as a comment, so that writing the file keeps it.
//
// Memory: files and entries are taken with new and released by this module only (write_kf,
// write_kill_file, killFilesReset).  An entry never moves while its file lives: entries
// appended during an iteration leave the entries already handed out valid.  An entry holds no
// compiled expression: literal ones are matched as text, the others through the shared cache
// of reading/killmatch.h.
//
// Bounds: a kill pattern whose matching cost has no sane bound (back-references, the other
// forms killPatternCheck refuses) is reported and kept as a comment.  Only the first
// MAX_KILL_FILE_LINES lines and MAX_KILL_FILE_BYTES bytes of a file are used; a larger file is
// reported and never written back, so that the lines past the limit stay in it.

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "core/regexplist.h"
#include "reading/killmatch.h"

struct Newsgroup;
struct re_pattern_buffer;

// Kinds of KillEntry.
constexpr int KILL_ENTRY = 1;
constexpr int INCLUDE_ENTRY = 2;
constexpr int COMMENT_ENTRY = 4;  // comments, and lines in error

// Headers an entry tests (KillEntry::fields).
constexpr int KILL_SUBJECT = 1;
constexpr int KILL_FROM = 2;
constexpr int KILL_NEWSGROUPS = 4;
constexpr int KILL_DATE = 8;
constexpr int KILL_ID = 16;
constexpr int KILL_REFERENCES = 32;
constexpr int KILL_XREF = 64;
constexpr int KILL_DEFAULT_FIELDS = KILL_SUBJECT | KILL_FROM;  // 3
constexpr int KILL_ALL_BUT_XREF = 63;  // an "h" entry whose header is not known

// Commands (KillEntry::command), by their letters.
constexpr int KILL_JUNK = 1;         // "j": mark read
constexpr int KILL_UNREAD = 2;       // "m": mark unread
constexpr int KILL_SAVE = 4;         // "s": save
constexpr int KILL_THREAD = 8;       // "t": kill the thread, by the article's own message-id
constexpr int KILL_ROOT_THREAD = 16;  // "T": kill the thread, by its first reference

// The longest line of a kill file, without its newline.
constexpr size_t MAX_KILL_LINE_LENGTH = 510;
// The longest pattern kept from a line.
constexpr size_t MAX_KILL_PATTERN_KEPT = 511;
// Limits of the patterns made by add_kill_entry: the whole expression without a header, and the
// expression after "^Header: .*" with one.  Longer ones are refused.
constexpr size_t MAX_KILL_PATTERN_LENGTH = 465;
constexpr size_t MAX_KILL_PATTERN_VALUE_LENGTH = 452;
// The most of one kill file that is used.  The kill commands write lines of some 40 to 120
// bytes, and an entry takes some 500 bytes in memory: 200,000 lines (twice the largest kill
// files met in use, some 100 MB in memory) are applied to every new article in linear time.  A
// file past either limit is more likely a mistake (a wrong file name, a runaway script) than a
// list anyone wants applied; reading stops at the limit instead of taking all memory.
constexpr long MAX_KILL_FILE_LINES = 200000;
constexpr size_t MAX_KILL_FILE_BYTES = 16 << 20;

struct KillFile;

// One line of a kill file.
struct KillEntry {
  int type = COMMENT_ENTRY;
  std::string line;  // the line as read, without its newline (written back as is, unless a kill
                     // entry)
  // Kill entry: the pattern between the slashes, the expression actually matched (as a literal
  // text when `isLiteral`; otherwise compiled on use), the headers tested, the command, the
  // expiry in days (0: never) and the time of the last match.
  std::string pattern;
  std::string expression;
  KillLiteral literal;
  bool isLiteral = false;
  int fields = KILL_DEFAULT_FIELDS;
  int command = 0;
  int expiry = 0;
  time_t lastUsed = 0;
  // Include: the operand as written; for a group the group (its local kill file is looked up
  // at each iteration, so a file written and freed meanwhile is never reached), for a file its
  // expanded path and the included file (shared through the table of included files).
  std::string operand;
  bool isGroup = false;
  Newsgroup* group = nullptr;
  std::string path;
  KillFile* target = nullptr;
  bool cycleReported = false;  // an include cycle met while iterating was reported
  KillFile* owner = nullptr;   // the file that holds the entry
  KillEntry() = default;
  KillEntry(const KillEntry&) = delete;
  KillEntry& operator=(const KillEntry&) = delete;
};

// One kill file in memory.
struct KillFile {
  std::string name;   // the file's path
  bool existed = false;  // the file existed when read (or was made by add_kill_entry)
  // The file's modification time, size and identity when read: a change of any of them means
  // someone else changed the file.
  timespec modTime{};
  off_t size = 0;
  ino_t inode = 0;
  long thru = 0;  // the "THRU" value; 0: none
  std::vector<std::unique_ptr<KillEntry>> entries;  // in file order
  // While an iteration expands an include: the included file and the 1-based position of the
  // include entry in this file.
  KillFile* included = nullptr;
  int cur_entry = 0;
  bool modified = false;  // must be written back
  bool partial = false;   // larger than the limits: only its start was read, never written back
  int messageName = 0;    // the message name of the file's reports
  int count() const { return static_cast<int>(entries.size()); }
};

// The global kill file in memory, or none, and the header kinds (fetch bits) it needs.
extern KillFile* GlobalKillFile;
extern uint8_t GlobalFetchFlags;

// ---- Names ----

// The path of the group's local kill file: the expanded save directory, the group name with
// every "." made a "/", and the kill file name (comp.lang.misc: <saveDir>/comp/lang/misc/KILL).
// With `create` the directories along the path are made (mode 0777).  None while the save
// directory is unknown (app_resources.expandedSaveDir unset), or for a group name that would
// not stay below it.  Shared buffer, valid until the next call.
const char* localKillFile(const Newsgroup* group, bool create);
// The global kill file's path, "<saveDir>/<killFileName>", or none.  Shared buffer.
const char* globalKillFile();

// ---- Reading ----

// Reads the group's local kill file into its killFile unless it is there; the header kinds its
// entries need are added to the group's fetch bits.
void read_local_kill_file(Newsgroup* group);
// Reads the global kill file into GlobalKillFile unless it is there (its needs into
// GlobalFetchFlags), and adds GlobalFetchFlags to the group's fetch bits.
void read_global_kill_file(Newsgroup* group);
// Reads the file `name` (included from the file `includedFrom`, or none for a top-level file);
// the fetch bits of what it needs are added to *needs.  Never none: a file that cannot be read
// gives an empty record (a missing top-level file silently, anything else with a report).  Of a
// file over the limits, the lines within them are read (the record marked partial) and the
// file is reported.
KillFile* read_kf(const char* name, const char* includedFrom, uint8_t* needs);
// Parses one line (without or with its newline) of the file `fileName` held in `file`: true
// with *entry filled, false for a "THRU" line (its value goes into file->thru).  Includes are
// read at once; needs are added to *needs; reports carry the message name `messageName`.  A
// pattern that does not compile, or that killPatternCheck refuses, is reported with the file
// and the line, and the line becomes a comment.
bool parse_kill_entry(const char* fileName, const char* line, KillFile* file, KillEntry* entry,
                      uint8_t* needs, int messageName);
// The written form of an entry, without its newline: kill entries as "/pattern/" with the
// options "h", "t<days>", "u<time>" and ":" and the command letter; other lines as read.
std::string unparse_kill_entry(const KillEntry* entry);

// ---- Iteration ----

// The next entry after the 1-based *position (0 starts) in file order, or none at the end; sets
// *position.  With `expandIncludes` only kill entries come out, an include being replaced by the
// entries of its target (while it is expanded, *position refers to the target); an include
// that would lead back into a file being expanded is reported once and skipped.  Without it
// every entry comes out as it is.  A kill entry returned can be matched at once.
KillEntry* kf_iter(KillFile* file, int* position, bool expandIncludes);
// kf_iter with includes expanded over the group's local (which = 1) or the global (0) file.
KillEntry* kill_file_iter(Newsgroup* group, int which, int* position);
// True when the kill entry finds a match in `text` (none: false).  Literal entries are matched
// as text; the others compile their expression into the shared cache when it is not there.
bool kill_entry_match(const KillEntry* entry, const char* text);

// ---- Changes ----

// Appends a kill entry "j" made by a command to the group's local (which = 1) or the global (0)
// file, on the disk and, when that file is in memory, there too (seen by an iteration of it in
// progress).  Without a header the pattern is `expression`; with one it is "^<header>: .*<expr>"
// testing that header.  A pattern over its limit is refused with a report.  True when appended.
bool add_kill_entry(Newsgroup* group, int which, const char* header, const char* expression);
// Records a match of `entry` found while iterating `file`: for an expiring entry the use time
// becomes now and the file holding the entry must be written back.
void kill_update_last_used(KillFile* file, KillEntry* entry);
// True for a kill entry with an expiry whose last use is more than the expiry's days before now.
bool entry_expired(const KillEntry* entry, time_t now);
// Frees an entry's texts: it becomes an empty comment, which matches nothing.
void free_entry_contents(KillEntry* entry);

// ---- Writing ----

// Writes the file when it was modified (asking first when someone else changed it on the disk
// since it was read), then frees it with its entries, giving up its references to included
// files (written and freed when no other file includes them).  Expired entries are left out.
// A partial file (over the limits) is never written.  A write failure is reported and leaves
// the old file as it was.  False when the file had to be written and was not.
bool write_kf(KillFile* file);
// write_kf for the group's local (1) or the global (0) file, which is then forgotten (read
// again when next needed).
bool write_kill_file(Newsgroup* group, int which);

// ---- For the kill commands and thread kills ----

// `text` as a regular expression that matches it literally: each of  $ * . / [ \ ] ^  gets a
// backslash before it, each of  ( ) + ? { }  is put in square brackets.  The result stops at
// the end of the text or before a character whose escaped form would make it longer than
// limit - 2 (or 1020) characters, so it never ends inside an escape.  Shared buffer, valid until the next call.
const char* stringToRegexp(const char* text, size_t limit);


// Where a kill command stores its entry.
constexpr int KILL_SCOPE_SESSION = 0;  // nothing stored
constexpr int KILL_SCOPE_LOCAL = 1;    // the group's kill file
constexpr int KILL_SCOPE_GLOBAL = 2;   // the global kill file
// The scope named by a command's parameter ("session", "local", "global", in any case); -1
// after the report "Unknown kill type ..." (with the field name) for any other word.
int killScopeFromWord(const char* word, const char* fieldName);
// Stores the entry of a kill command of the given scope: add_kill_entry into the group's local
// or the global file with the header `fieldName` and the literal expression `pattern`; nothing
// for the session scope.  True when stored (or nothing was to be stored).
bool killStoreEntry(Newsgroup* group, int scope, const char* fieldName, const char* pattern);

// Writes back (when changed) and forgets every kill file in memory: the local files of the
// Newsrc groups in order, the global one after the first, then the local files of any other
// groups; done when the .newsrc is written.  False when a file had to be written and was not.
bool writeAllKillFiles();

// Saves an article for a kill entry's `s` command (as the save command does to the save
// directory, without printing); true when it was saved or its pipe started.  Set by the
// program's top (app/startup.h connectLayers): saving is a layer above; unset, nothing is saved.
extern bool (*KillSaveArticle)(Newsgroup* group, long article);

// ---- Queries ----

// True when the group's local kill file or the global one is in memory with any entry.
bool has_kill_files(const Newsgroup* group);
// The tested-headers bit of a header name (`length` bytes, compared exactly), or 0.
int field_to_check_flag(const char* name, size_t length);

// Frees every kill file in memory (the global one, those of every group in NewsGroupTable and
// the included ones) and every compiled kill expression without writing anything; for test
// fixtures.
void killFilesReset();
