#pragma once

// Reading, writing and the back-up copy of the user's .newsrc.
//
// The .newsrc is read once at start-up (created with one group when absent, copied to the
// back-up file after a successful read) and written back whenever the reading state is saved.
// A write never touches the .newsrc itself: the new text goes to a temporary file in the same
// directory, is flushed to the disk, and replaces the .newsrc in one rename, so that at any
// moment the file on disk is either the old or the new one.  A .newsrc that another program
// changed since it was last read or written is not overwritten without asking.

#include <sys/stat.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

// The resolved path of the .newsrc (resolved on first need, reused; dropped by a failed read).
extern std::optional<std::string> NewsrcFile;
// True when NewsrcFile is the server-specific variant ("%s-%s" of the name and the server).
extern bool is_long;
// The .newsrc opened for reading while it is parsed; null otherwise.
extern FILE* Newsrcfp;
// The status of the .newsrc after it was read or created; its permission bits go to every file
// written in its place.
extern struct stat fbuf;
// The status of the .newsrc after the last successful read or write; all zero before.  The next
// write asks before replacing a file whose status has changed since.
extern struct stat lastStat;

// Reads the .newsrc into Newsrc (in file order) and makes the back-up copy.  True on success;
// on failure the reason was reported, no group is left in Newsrc and the name is resolved again
// by the next attempt.
[[nodiscard]] bool readnewsrc();

// Writes Newsrc back to the .newsrc.  True on success, also when there is nothing to write
// (Newsrc is empty).  False when the .newsrc could not be written; the reason was reported and
// the old .newsrc is left whole.  A failure to save the cache file is reported on its own and
// does not stop the .newsrc from being written.  When the user declines to overwrite a .newsrc
// changed by another program the program ends (ehNoUpdateExitZAF) without writing.  Before the
// .newsrc, NewsrcAlsoWrite writes what goes back with it.
[[nodiscard]] bool updatenewsrc();

// What goes back with the .newsrc, written by updatenewsrc first: the kill files (set by the
// program's top, app/startup.h connectLayers: they are a layer above); its failures are reported
// and stop nothing.
extern bool (*NewsrcAlsoWrite)();

// Brings a group's article records in line with the read ranges just read for it from the
// .newsrc (reading/internals.h updateArticleArray, without forcing); set by the program's top
// (app/startup.h connectLayers), unset nothing is done.
struct Newsgroup;
extern bool (*NewsrcRangesRead)(Newsgroup* group);

// Copies the file `from` to the path `to` (expanded with utNameExpand).  The copy replaces the
// old one in one rename, so a failed copy leaves the old copy whole.  True on success; failures
// are reported.
[[nodiscard]] bool copyNewsrcFile(const char* from, const char* to);

// The name of the back-up copy (before the per-server rule and expansion) for the .newsrc
// named `newsrcName`: `saveName`, except that when the .newsrc is not the default
// "~/.newsrc" and `saveName` is the default "~/.oldnewsrc", the back-up goes beside the
// .newsrc in use, named after it (".newsrc-work" -> ".oldnewsrc-work", "news.rc" ->
// "news.rc.old"), so that reading another file never overwrites the back-up of the user's own.
inline constexpr const char* DEFAULT_NEWSRC_NAME = "~/.newsrc";
inline constexpr const char* DEFAULT_BACKUP_NAME = "~/.oldnewsrc";
std::string backupNewsrcName(const char* newsrcName, const char* saveName);

// is_long, resolving NewsrcFile first when needed.
bool isLongNewsrcFile();

// Releases the newsrc state: every Newsrc entry's ranges and article list, then the Newsrc
// array; MaxGroupNumber and the capacity become 0.
void freeNewsrc();

// The text the writer puts into the .newsrc for the current Newsrc (options line first).
void newsrcFormat(std::string* out);

// The read list of one group as written after its separator: "" or " 1-9,12".
void newsrcFormatGroup(const struct Newsgroup* group, std::string* out);

// Back to the start-of-run state (no resolved name, no recorded status, no options line); for
// test fixtures.  Does not touch the groups.
void newsrcReset();

// ---- Entering the parsed .newsrc into the group table ------------------------------------

// The last options line read, without its newline; none when the file has none.  Reset by the
// reader before each parse and written back first by the writer.
extern std::optional<std::string> optionsLine;

// The message name under which one parse reports; taken by the reader from newMesgPaneName().
extern int newsrc_mesg_name;

// Parses the .newsrc text `text` into the group table: each accepted group line enters its
// group into Newsrc (in file order) with its subscription and read ranges; unknown groups,
// duplicates and bad lines are reported under newsrc_mesg_name and dropped.  Returns 0 when the
// whole text was read, 1 otherwise.  A fatal scanner error is written to standard error and
// ends the program through the fatal exit path (status 255; the lock file is removed, and the
// .newsrc, read only in part, is not written: this runs before the news data are up).
[[nodiscard]] int rcParseString(std::string_view text);

// The same for the open .newsrc stream Newsrcfp (read to its end first).  A read error is
// fatal like the scanner errors ("input in flex scanner failed").
[[nodiscard]] int yyparse();
