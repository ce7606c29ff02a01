#pragma once

// Saving one article of a group outside the program: appended to a file (plain, with form feeds
// or in mailbox format), filed into an MH folder or an RMAIL file (compose/refile.h), or written
// to the standard input of a shell command, which is also how articles are printed.
//
// The save string chooses the target by its first character, after surrounding blanks are
// removed:
//   empty            a file named after the group, in the save directory (or its subdirectory)
//   "|command"       the standard input of the shell command (the article never on its line)
//   "+folder"        an MH folder, filed by the MH refile program
//   "@name"          an RMAIL (Babyl) file, its name built as a file name
//   "/path", "~/..." that file, exactly as typed
//   anything else    a file of that name in the save directory or in the group's subdirectory
//
// Every outcome is reported through info (the progress line) and mesgPane (failures); the
// article's record gets ART_SAVED (or, when printing, ART_PRINTED) only when the article really
// went where it was sent.
//
// A pipe does not hold the program up: its command starts with a private copy of the article on
// its standard input and the program goes on.  Its end comes later, through the event loop
// (processReapWatched, core/process.h): the info line then tells how the command ended, a failure
// goes to the Information window too, and the article gets its mark when the command exited
// with status 0.  The pipes of one save command (one SavePipes) run one after another, in the
// order of their articles, as a printer queue or "cat >> file" expects; those of separate
// commands run side by side.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "reading/savedir.h"

struct Newsgroup;
struct UniqueFd;

// What a save came to.
enum SaveResult {
  SAVE_FAILED = 0,  // reported; no mark
  SAVE_DONE = 1,    // written; the article has its mark
  SAVE_STARTED = 2  // a pipe: its command runs (or waits for its turn); the mark comes with its end
};

// Longest file name a save builds, in characters; longer names are refused.
constexpr size_t SAVE_NAME_MAX = 259;
// Longest save text once the article number is put in; the rest is cut off.
constexpr size_t SAVE_TEXT_MAX = 1023;

// The whole file of an article read into `text`; false with the report "Cannot open article
// file".
bool readArticleFile(const char* path, std::string* text);

struct SavePipes;

// Saves article `article` of `group` as the save string `name` (none: the group's file) says;
// `printing` chooses the mark ART_PRINTED instead of ART_SAVED.  The article comes from the file
// cache or the server with every header line, rotated or translated as its record says.  A pipe
// joins `pipes` when given, to be started by savePipesRun; without, its command starts at once.
// SAVE_STARTED then, unless the command could not even be named (no command: SAVE_FAILED).
SaveResult saveArticle(const char* name, Newsgroup* group, long article, bool printing,
                       SavePipes* pipes = nullptr);

// saveArticle(name, CurrentGroup, article, printing, pipes); SAVE_FAILED when no group is being
// read.
SaveResult saveArticleByNumber(const char* name, long article, bool printing,
                               SavePipes* pipes = nullptr);

// The save text of one article: `text` with its integer conversions (%d, %i, %u, with flags,
// width, precision and length modifiers, e.g. "%05ld") replaced by `article` and "%%" by "%";
// every other character, any other "%" directive included ("%s", "%n"), is copied as it is.
// At most SAVE_TEXT_MAX characters.
std::string saveFormatName(const char* text, long article);

// The save text that prints an article: "| " and the printCommand resource.
std::string savePrintString();

// What the save command does for each article of the current group: saves article `article`
// under saveFormatName(text, article), printing or not, as saveArticleByNumber.
SaveResult saveArticleWithText(const char* text, long article, bool printing,
                               SavePipes* pipes = nullptr);

// ---- Pipes ----

// Told that article `article` of `group` got its mark (ART_PRINTED when `printing`, else
// ART_SAVED) because its pipe's command exited with status 0.
using SaveMarked = std::function<void(Newsgroup* group, long article, bool printing)>;

// One article waiting for its command: read already, so the file cache may drop its file.
struct SavePipeArticle {
  Newsgroup* group = nullptr;
  long article = 0;
  bool printing = false;
  std::string command;  // the shell command line, as typed
  std::string text;     // the article
};

// The pipes of one save command, gathered by saveArticle and started by savePipesRun.
struct SavePipes {
  SaveMarked marked;  // may be empty
  std::vector<SavePipeArticle> waiting;
};

// Starts the pipes gathered in `pipes` (which is left empty) one after another: the first at
// once, each further one when the one before has ended.  Each start shows "Piping article %ld
// into command `%s'..." on the info line; each end "Command `%s' for article %ld" and how it
// ended, a failure also in the Information window.  A command that cannot be started is reported
// and the next one goes on.
void savePipesRun(SavePipes* pipes);

// The number of pipes whose command runs or waits for its turn.
size_t savePipesPending();

// For the program's end: starts at once, side by side, every pipe still waiting for its turn, so
// that no article is lost.  They, and the commands that run already, run on after the program;
// those started here have no end handler.
void savePipesAtExit();


// Forgets the save directory (app_resources.expandedSaveDir) and the pipes waiting for their
// turn; for tests.
void saveReset();

// The file name for the save string `name` in `directory` (the unexpanded save directory) for
// the group `groupName`, tilde-expanded: a name beginning with "/" or "~" is the file itself; no
// name (or an empty one) is the group's file, "<directory>/<Group>" with the first letter of the
// group's name in upper case; any other name is "<directory>/<name>".  Without SAVE_ONEDIR the
// file lies in the group's subdirectory "<directory>/<group>/" instead, which is created (mode
// 0755) when missing.  A file built from the directory never leaves it: none (null) for a group
// name that is empty, ".", ".." or holds a "/", a relative name with a ".." component, an
// expansion that fails, and a result longer than SAVE_NAME_MAX.  Static: valid until the next
// call.
const char* buildFileName(const char* name, const char* directory, const char* groupName);

// Appends `data` to the file open on `fd` (for appending) whole or not at all: when a write
// fails, the file is cut back to the size it had before.  False on a failure, errno telling why
// the write failed; *restored (when given) tells whether the file is as it was.
[[nodiscard]] bool saveAppendWhole(int fd, std::string_view data, bool* restored);

// saveAppendWhole on `fd`, then closes it: false when either fails, with the error number in
// *error; a failed close leaves *restored false (the data may be in the file in part).
[[nodiscard]] bool saveAppendAndClose(UniqueFd* fd, std::string_view data, bool* restored,
                                      int* error);

// ---- One MIME part of an article (compose/save_part.cpp) ----

struct MimePartInfo;

// The parts of article `article` of `group` that can be saved on their own (reading/mimepart.h:
// those not shown as text, and named text parts), from the article as received.  False,
// reported, when the article is not available.
bool saveArticleParts(Newsgroup* group, long article, std::vector<MimePartInfo>* parts);

// Saves the decoded content of part `number` of the article into the save directory, under
// the part's own name made safe (saveSafePartName); an existing file is never replaced: the
// name gets "-1", "-2" ... before its extension.  1 on success with the file's name in *path
// (when given), 0 on failure (reported).
int saveArticlePart(Newsgroup* group, long article, const char* number, std::string* path);

// A file name for a part that stays in the directory it is put in: the last component of
// `name` (after any '/' or '\'), control characters as '_', no leading dots or blanks, at most
// 200 bytes (not cut inside a UTF-8 character); "part-<number>" when nothing is left.
std::string saveSafePartName(std::string_view name, std::string_view number);
