// Kill files: reading and iterating (writing back: killfile_write.cpp).
#include "reading/killfile.h"

#include <fcntl.h>
#include <regex.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "core/avl.h"
#include "core/files.h"
#include "core/mesg.h"
#include "core/mesg_strings.h"
#include "core/resources.h"
#include "core/screen.h"
#include "core/utils.h"
#include "model/artstruct.h"
#include "nntp/server.h"
#include "reading/savedir.h"
#include "reading/killfile_internal.h"

using namespace killfile;

// Reads kill files into lists of entries, each a comment, an include or a pattern with a command,
// and hands those entries out one by one for matching. read_kf loads a file line by line through
// parse_kill_entry, and an include line recurses into read_kf, with ReadingNow holding the chain
// of open files so that loops are refused. Files included by path are shared through kf_table and
// counted, while group files hang on their Newsgroup. The kf_iter functions keep their place
// inside the KillFile objects themselves, so an expanding walk starts at position 0 and should
// finish before another one enters the same files.
KillFile* GlobalKillFile = nullptr;
bool (*KillSaveArticle)(Newsgroup* group, long article) = nullptr;
// The fetch bits gathered while GlobalKillFile was read; read_global_kill_file adds them to each
// group it is given, and killFilesReset clears them together with the file.
uint8_t GlobalFetchFlags = 0;

namespace killfile {

namespace {

// An included file shared by the files that include it.
struct IncludedFile {
  // Counts include entries, not files: two include lines naming the same path in one file hold two
  // references, and freeFile gives up both.
  int refs;
  uint8_t needs;  // the fetch bits its entries need
  // Belongs to the record; the entries that include it hold a plain pointer in their target.
  KillFile* file;
};

// Included files by path (owned copies); values IncludedFile records.
AvlTable* kf_table = nullptr;

// The files being read right now, outermost first: an include of one of them is a cycle.
struct FileBeingRead {
  // The name as given to read_kf, compared first because it still works when stat fails.
  std::string path;
  dev_t device;
  ino_t inode;
};
// read_kf pushes before it parses the first line and pops after the last, so the size of this
// stack is also the current include depth.
std::vector<FileBeingRead> ReadingNow;
// Deeper includes are refused: a backstop for cycles through names that differ.
constexpr size_t MAX_INCLUDE_DEPTH = 32;

constexpr size_t MAX_INCLUDE_OPERAND = 1023;

const char* const ERROR_ENTRY = "Error in KILL file entry `%s'\n\tin KILL file `%s':\n\t%s.";
const char* const INCLUDE_CYCLE = "include cycle: the included file leads back to this file";

std::string_view skipBlanks(std::string_view s) {
  while (!s.empty() && utIsBlank(s.front())) s.remove_prefix(1);
  return s;
}

std::string_view trimBlanks(std::string_view s) {
  s = skipBlanks(s);
  while (!s.empty() && utIsBlank(s.back())) s.remove_suffix(1);
  return s;
}

const char* killFileBaseName() {
  return app_resources.killFileName && *app_resources.killFileName ? app_resources.killFileName
                                                                   : "KILL";
}

// A group name fit to be a path below the save directory: dot-separated components that are
// neither empty nor begin with a dot, without slashes.
bool groupNameIsPath(const char* name) {
  // Examples: "comp.lang.c" passes, while "comp..lang", ".comp" and "comp." fail. Refusing empty
  // components also keeps ".." from ever becoming a directory step.
  if (!name || !*name) return false;
  bool componentStart = true;
  for (const char* p = name; *p; ++p) {
    if (*p == '/') return false;
    if (componentStart && (*p == '.')) return false;
    componentStart = *p == '.';
  }
  // A name ending in a dot leaves componentStart set, which means that its last component is
  // empty.
  return !componentStart;
}

}  // namespace

// The file's identity for telling whether someone else changed it.
void recordStamp(KillFile* file, const struct stat& st) {
  // The stat data comes from the descriptor that was read, not from a second look at the path, so
  // it describes the very content that was parsed even if the path was replaced meanwhile.
  file->existed = true;
  file->modTime = st.st_mtim;
  file->size = st.st_size;
  file->inode = st.st_ino;
}

// The inode catches a file replaced by renaming another over it, even when time and size agree;
// the nanoseconds catch a second change within the same second.
bool sameStamp(const KillFile* file, const struct stat& st) {
  return file->modTime.tv_sec == st.st_mtim.tv_sec &&
         file->modTime.tv_nsec == st.st_mtim.tv_nsec && file->size == st.st_size &&
         file->inode == st.st_ino;
}

namespace {

// Translates what an entry looks at into the data that must be fetched before it can be matched.
// Subject and From add no bit here. An entry testing the Date header with the command `t' needs
// FETCH_DATES and FETCH_IDS.
uint8_t fetchNeeds(int fields, int command) {
  uint8_t needs = 0;
  if (fields & KILL_NEWSGROUPS) needs |= FETCH_NEWSGROUPS;
  if (fields & KILL_DATE) needs |= FETCH_DATES;
  if (fields & KILL_ID) needs |= FETCH_IDS;
  if (fields & KILL_REFERENCES) needs |= FETCH_REFS;
  if (fields & KILL_XREF) needs |= FETCH_XREFS;
  if (command == KILL_THREAD) needs |= FETCH_IDS;
  // The root of a thread is its first reference, or the article itself without one.
  if (command == KILL_ROOT_THREAD) needs |= FETCH_REFS | FETCH_IDS;
  return needs;
}

// The line as far as a message can show it (up to a carriage return).
std::string shown(std::string_view line) { return std::string(line.substr(0, line.find('\r'))); }

void entryError(const char* fileName, std::string_view line, const char* text, int messageName) {
  mesgPane(MESG_ERROR, messageName, ERROR_ENTRY, shown(line).c_str(), fileName, text);
}

// A file being read whose path or identity is `path`'s.
bool beingRead(const std::string& path) {
  struct stat st;
  // stat follows symbolic links, so a second name for an open file is recognised by device and
  // inode although the paths differ.
  bool known = stat(path.c_str(), &st) == 0;
  for (const FileBeingRead& f : ReadingNow) {
    if (f.path == path) return true;
    if (known && f.device == st.st_dev && f.inode == st.st_ino) return true;
  }
  return false;
}

// ---- Includes ----

void includeGroup(const char* fileName, std::string_view line, Newsgroup* group,
                  KillEntry* entry, uint8_t* needs, int messageName) {
  // A group file that is already loaded is simply reused. While it is still being read, killFile
  // is null, because it is set after read_kf returns, so the cycle test below sees that case.
  if (!group->killFile) {
    const char* path = localKillFile(group, false);
    if (path && (beingRead(path) || ReadingNow.size() >= MAX_INCLUDE_DEPTH)) {
      entryError(fileName, line, INCLUDE_CYCLE, messageName);
      return;
    }
    read_local_kill_file(group);
  }
  // The type changes only once the include is accepted; after the early return above the entry is
  // still a comment holding its original line.
  entry->type = INCLUDE_ENTRY;
  entry->isGroup = true;
  entry->group = group;
  *needs |= group->fetch;
}

std::string includePath(const std::string& operand) {
  std::string path = operand;
  // An absolute path is taken as it stands; another one is tilde-expanded first and, if still
  // relative, placed below the save directory. With the save directory /home/u/News, "shared/KILL"
  // becomes /home/u/News/shared/KILL.
  if (path[0] != '/') {
    const char* expanded = utTildeExpand(path.c_str());
    if (expanded) path = expanded;
  }
  if (path[0] != '/' && app_resources.expandedSaveDir)
    path = std::string(app_resources.expandedSaveDir) + "/" + path;
  return path;
}

void includeFile(const char* fileName, std::string_view line, KillEntry* entry, uint8_t* needs,
                 int messageName) {
  std::string path = includePath(entry->operand);
  // This test comes before the table lookup because a file still being read has no record yet: the
  // record is inserted after read_kf returns. Without it, an include loop would recurse again and
  // again.
  if (beingRead(path) || ReadingNow.size() >= MAX_INCLUDE_DEPTH) {
    entryError(fileName, line, INCLUDE_CYCLE, messageName);
    return;
  }
  if (!kf_table) kf_table = avl_init_table(avl_strcmp);
  void* value = nullptr;
  IncludedFile* record;
  // The table is keyed by the resolved path, so different spellings that resolve to the same
  // string share one KillFile and its fetch bits.
  if (avl_lookup(kf_table, path.c_str(), &value)) {
    record = static_cast<IncludedFile*>(value);
    ++record->refs;
  } else {
    // The bits are collected separately from the includer's, so the record can pass them on to
    // later includers without reading the file again.
    uint8_t included = 0;
    KillFile* file = read_kf(path.c_str(), fileName, &included);
    record = new IncludedFile{1, included, file};
    // The table gets its own copy of the path, which releaseIncluded or killFilesReset frees. If
    // the insertion fails, nothing refers to the new file yet, so it can be deleted here.
    if (avl_insert(kf_table, utStrdup(path.c_str()), record) < 0) {
      delete file;
      delete record;
      entryError(fileName, line, "out of memory", messageName);
      return;
    }
  }
  entry->type = INCLUDE_ENTRY;
  entry->path = path;
  entry->target = record->file;
  *needs |= record->needs;
}

void parseInclude(const char* fileName, std::string_view line, std::string_view rest,
                  KillEntry* entry, uint8_t* needs, int messageName) {
  rest.remove_prefix(strlen("include"));
  // Demands a blank after the keyword, so "includefoo" is reported rather than read as an include
  // of "foo".
  if (rest.empty() || !utIsBlank(rest.front())) {
    entryError(fileName, line, " Include operand not separated", messageName);
    return;
  }
  std::string_view operand = trimBlanks(rest);
  if (operand.empty()) {
    entryError(fileName, line, "No newsgroup or file name specified in include directive",
               messageName);
    return;
  }
  entry->operand = std::string(operand.substr(0, MAX_INCLUDE_OPERAND));
  Newsgroup* group = nullptr;
  // The operand is tried as a newsgroup first; it is taken as a file name when no group is found,
  // so a group wins over a file of the same name.
  if (verifyGroup(entry->operand.c_str(), &group, true) && group)
    includeGroup(fileName, line, group, entry, needs, messageName);
  else
    includeFile(fileName, line, entry, needs, messageName);
}

// ---- Kill entries ----

// The position of the slash closing the pattern that starts after rest[0], or npos: a slash
// preceded by an odd number of backslashes belongs to the pattern.
size_t closingSlash(std::string_view rest) {
  // Counts the run of backslashes just before the current character. In "/a\/b/:j" the slash at
  // index 3 follows one backslash and is skipped, so 5 is returned; after two backslashes a slash
  // closes the pattern.
  size_t backslashes = 0;
  for (size_t i = 1; i < rest.size(); ++i) {
    if (rest[i] == '/' && backslashes % 2 == 0) return i;
    backslashes = rest[i] == '\\' ? backslashes + 1 : 0;
  }
  return std::string_view::npos;
}

// The digits at rest[*at], as a number (saturating), advancing *at past them.
long long digitsAt(std::string_view rest, size_t* at, long long limit) {
  long long value = 0;
  while (*at < rest.size() && isdigit(static_cast<unsigned char>(rest[*at]))) {
    // The test comes before the multiplication so that the value cannot overflow. With INT_MAX as
    // the limit the threshold is 214748363, and a larger value with another digit to come becomes
    // the limit and stays there.
    value = value > (limit - 9) / 10 ? limit : value * 10 + (rest[*at] - '0');
    ++*at;
  }
  return value;
}

// Must stay the mirror image of letterOf, since unparse_kill_entry writes what this reads back.
// Zero means that the letter is unknown, and parseKill relies on no command having that value.
int commandOf(char letter) {
  switch (letter) {
    case 'j': return KILL_JUNK;
    case 'm': return KILL_UNREAD;
    case 's': return KILL_SAVE;
    case 't': return KILL_THREAD;
    case 'T': return KILL_ROOT_THREAD;
    default: return 0;
  }
}

char letterOf(int command) {
  switch (command) {
    case KILL_JUNK: return 'j';
    case KILL_UNREAD: return 'm';
    case KILL_SAVE: return 's';
    case KILL_THREAD: return 't';
    case KILL_ROOT_THREAD: return 'T';
    default: return '?';
  }
}

// The expression an entry matches, and the headers it tests.
void entryExpression(KillEntry* entry, bool headerOption) {
  // A leading ": *" or ":" is dropped from the expression that is matched, but entry->pattern
  // keeps it, so the entry is written out as the user typed it. The pattern ": *foo" is matched as
  // "foo".
  std::string_view p = entry->pattern;
  if (p.substr(0, 3) == ": *") p.remove_prefix(3);
  if (p.substr(0, 1) == ":") p.remove_prefix(1);
  entry->expression = std::string(p);
  entry->fields = KILL_DEFAULT_FIELDS;
  if (!headerOption) return;
  // With the option `h' the entry tests every header but Xref, unless the pattern names a single
  // known header, which narrows it below.
  entry->fields = KILL_ALL_BUT_XREF;
  size_t colon = p.find(':');
  if (p.empty() || p[0] != '^' || colon == std::string_view::npos) return;
  // For "^Subject: foo" the colon is at index 8, so the 7 characters after the caret are looked
  // up. The entry then tests the subject alone, with the expression "^foo".
  int flag = field_to_check_flag(p.data() + 1, colon - 1);
  if (!flag) return;
  entry->fields = flag;
  entry->expression = "^" + std::string(skipBlanks(p.substr(colon + 1)));
}

// The option letters after the closing slash.
struct KillOptions {
  bool header = false;
  bool hasExpiry = false;
  bool hasUse = false;
  long long expiry = 0;
  long long used = 0;
};

// Reads the options from rest[*at] on, stopping at the first character that is no letter: 0,
// or the unknown option letter met.
char parseOptions(std::string_view rest, size_t* at, KillOptions* options) {
  // Numbers are consumed along with their option letter, so the loop goes on at the next letter.
  // "ht30u500:j" sets header, expiry 30 and used 500, and leaves the position at the colon.
  while (*at < rest.size() && isalpha(static_cast<unsigned char>(rest[*at]))) {
    char option = rest[(*at)++];
    if (option == 'h') {
      options->header = true;
    } else if (option == 't') {
      options->hasExpiry = true;
      options->expiry = digitsAt(rest, at, INT_MAX);
    } else if (option == 'u') {
      options->hasUse = true;
      options->used = digitsAt(rest, at, LLONG_MAX);
    } else {
      return option;
    }
  }
  return 0;
}

// Makes the entry's expression ready to be matched: a literal one as text, another compiled
// into the shared cache once its cost is known to be bounded.  False after a report.
bool prepareMatching(const char* fileName, std::string_view line, KillEntry* entry,
                     int messageName) {
  // Literal expressions skip both the cost check and the regex library; kill_entry_match later
  // picks the matcher by this flag.
  entry->isLiteral = killLiteralParse(entry->expression, &entry->literal);
  if (entry->isLiteral) return true;
  KillPatternCheck check = killPatternCheck(entry->expression);
  // An unchecked expression is not refused yet: it goes on to the compiler, whose message says
  // more. If it compiles all the same, it is refused after that, because its cost is unknown.
  if (check != KILL_PATTERN_OK && check != KILL_PATTERN_UNCHECKED) {
    entryError(fileName, line, killPatternCheckText(check), messageName);
    return false;
  }
  // The check reads every expression the library reads; one it cannot read is invalid, and
  // compiling it gives the library's reason.
  const char* error = killRegexCompile(entry->expression);
  if (error) {
    mesgPane(MESG_ERROR, messageName,
             "Regular expression error in KILL file entry `%s'\n\tin KILL file `%s': %s.",
             shown(line).c_str(), fileName, error);
    return false;
  }
  if (check == KILL_PATTERN_UNCHECKED) {
    entryError(fileName, line, killPatternCheckText(check), messageName);
    return false;
  }
  return true;
}

// Parses "/pattern/options:command". The entry becomes a KILL_ENTRY only after every check has
// passed; on an error it remains a comment with its line intact, so the user's text is not lost.
void parseKill(const char* fileName, std::string_view line, std::string_view rest,
               KillEntry* entry, uint8_t* needs, int messageName) {
  if (rest.front() != '/') {
    entryError(fileName, line, "no slash preceding the regular expression", messageName);
    return;
  }
  // At least 1, since the search starts after the opening slash; close - 1 is therefore the
  // pattern's length and may be 0.
  size_t close = closingSlash(rest);
  if (close == std::string_view::npos) {
    entryError(fileName, line, "no slash terminating the regular expression", messageName);
    return;
  }
  std::string pattern(rest.substr(1, std::min(close - 1, MAX_KILL_PATTERN_KEPT)));
  KillOptions options;
  size_t at = close + 1;
  char unknown = parseOptions(rest, &at, &options);
  if (unknown) {
    mesgPane(MESG_ERROR, messageName,
             "Error in KILL file entry `%s'\n\tin KILL file `%s':\n\tUnknown option `%c'.",
             shown(line).c_str(), fileName, unknown);
    return;
  }
  if (at >= rest.size() || rest[at] != ':') {
    entryError(fileName, line, "no colon after the regular expression", messageName);
    return;
  }
  // The position moves past the colon before the bounds test, so a line ending in the colon yields
  // 0 and is reported as an unknown command.
  int command = ++at < rest.size() ? commandOf(rest[at]) : 0;
  if (!command) {
    entryError(fileName, line, "unknown command (valid commands are `j', `m', and `s')",
               messageName);
    return;
  }
  entry->pattern = pattern;
  entryExpression(entry, options.header);
  if (!prepareMatching(fileName, line, entry, messageName)) {
    // Undoes what entryExpression set up, so the rejected entry is a plain comment again.
    entry->pattern.clear();
    entry->expression.clear();
    entry->fields = KILL_DEFAULT_FIELDS;
    return;
  }
  entry->type = KILL_ENTRY;
  entry->command = command;
  entry->expiry = static_cast<int>(options.expiry);
  // An entry with an expiry but no recorded use counts as used now; a last use of 0 would make it
  // expired at once. With neither option the value stays 0 and entry_expired ignores it.
  entry->lastUsed = options.hasUse     ? static_cast<time_t>(options.used)
                    : options.hasExpiry ? time(nullptr)
                                        : 0;
  *needs |= fetchNeeds(entry->fields, command);
}

// ---- Reading a file ----

// The content of a regular file opened as `fd`, at most `most` bytes of it (*more set when
// there is more): false with errno set on a failure.
bool readAtMost(int fd, size_t most, std::string* data, bool* more) {
  char block[8192];
  *more = false;
  for (;;) {
    size_t room = most - data->size();
    // Asks for one byte beyond the allowance when it fits the block, which tells a file of exactly
    // `most` bytes from a longer one: with no room left a single byte is requested, and end of
    // file means that the content is complete.
    ssize_t n = read(fd, block, room < sizeof block ? room + 1 : sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    // The surplus byte proves there is more; it is dropped, so the data never exceeds the limit.
    if (static_cast<size_t>(n) > room) {
      data->append(block, room);
      *more = true;
      return true;
    }
    data->append(block, static_cast<size_t>(n));
  }
}

// Opens `name` for reading: the descriptor with *st filled, or -1 with errno set.  Only
// regular files are read (a FIFO or a device would block or never end).
int openKillFile(const char* name, struct stat* st, const char** errorText) {
  // O_NONBLOCK matters before the type is known: opening a FIFO that has no writer would otherwise
  // wait right here, ahead of the S_ISREG test.
  UniqueFd fd(open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  *errorText = nullptr;
  if (fd.fd < 0 || fstat(fd.fd, st) < 0) return -1;
  if (S_ISDIR(st->st_mode)) {
    errno = EISDIR;
    return -1;
  }
  if (!S_ISREG(st->st_mode)) {
    errno = EINVAL;
    *errorText = "not a regular file";
    return -1;
  }
  // Hands the descriptor over to the caller; on the earlier returns UniqueFd keeps it.
  return fd.release();
}

void reportUnreadable(const char* name, const char* includedFrom, int error,
                      const char* errorText, int messageName) {
  const char* text = errorText ? errorText : mesgErrorText(error);
  // A missing file is reported when an include names it, but passed over silently for a group's
  // own or the global file, where having none is normal.
  if (includedFrom)
    mesgPane(MESG_ERROR, messageName, "Cannot open kill file `%s'\n\t(included from `%s'):\n\t%s.",
             name, includedFrom, text);
  else if (error != ENOENT || errorText)
    mesgPane(MESG_ERROR, messageName, CANNOT_OPEN, name, text);
}

// One line of the file's text into the file: kept as a comment when it cannot be used.
void readLine(KillFile* file, std::string_view line, uint8_t* needs) {
  auto entry = std::make_unique<KillEntry>();
  entry->owner = file;
  const char* name = file->name.c_str();
  // The length and NUL tests come first because parse_kill_entry takes a C string, which would end
  // at an embedded NUL and lose the rest of the line.
  if (line.size() > MAX_KILL_LINE_LENGTH) {
    std::string start(line.substr(0, MAX_KILL_PATTERN_KEPT));
    mesgPane(MESG_ERROR, file->messageName,
             "Discarding too-long entry starting with `%s'\n\tin KILL file `%s'.",
             shown(start.c_str()).c_str(), name);
    entry->line = std::string(line);
  } else if (line.find('\0') != std::string_view::npos) {
    entryError(name, std::string(line).c_str(), "NUL byte in the line", file->messageName);
    entry->line = std::string(line);
  } else if (!parse_kill_entry(name, std::string(line).c_str(), file, entry.get(), needs,
                               file->messageName)) {
    // parse_kill_entry returned false: a THRU line, whose number is now in file->thru, so no entry
    // is kept for it.
    return;
  }
  file->entries.push_back(std::move(entry));
}

// The kill entry or include the iteration is expanding: the target of an include.
KillFile* includeTarget(const KillEntry* entry) {
  if (entry->type != INCLUDE_ENTRY) return nullptr;
  if (entry->isGroup) return entry->group ? entry->group->killFile : nullptr;
  return entry->target;
}

// ---- Iterating ----

// True when `file` is one of the files being expanded from `top` down.
bool inExpansion(KillFile* top, KillFile* file) {
  // The chain of `included` links runs from the outermost file to the one now being walked, so it
  // is exactly the set of files that must not be entered again.
  for (KillFile* f = top; f; f = f->included)
    if (f == file) return true;
  return false;
}

// The caller's position refers to the innermost open file; outer files keep their resume point in
// cur_entry. For A = [a1, include B, a2] and B = [b1], the calls return a1 (position 1), b1
// (position 1 in B, A resumes at 2), a2 (position 3) and then null.
KillEntry* iterateIn(KillFile* top, KillFile* file, int* position, bool expand) {
  if (file->included) {
    KillEntry* entry = iterateIn(top, file->included, position, expand);
    if (entry) return entry;
    // The inner file is exhausted, so the walk closes it and takes up this file just after its
    // include entry.
    file->included = nullptr;
    *position = file->cur_entry;
  }
  while (*position >= 0 && *position < file->count()) {
    KillEntry* entry = file->entries[static_cast<size_t>(*position)].get();
    ++*position;
    // Without expansion, comments and includes are returned too; with it, the caller sees kill
    // entries only.
    if (!expand || entry->type == KILL_ENTRY) return entry;
    KillFile* target = includeTarget(entry);
    if (!target) continue;
    if (inExpansion(top, target)) {
      // The walk may run once per article, so each looping include is reported a single time and
      // skipped quietly from then on.
      if (!entry->cycleReported)
        entryError(file->name.c_str(), entry->line, INCLUDE_CYCLE, file->messageName);
      entry->cycleReported = true;
      continue;
    }
    file->included = target;
    file->cur_entry = *position;
    // Clears a link left over from a walk of the target that was abandoned midway; otherwise the
    // new expansion would resume inside an old one.
    target->included = nullptr;
    int inner = 0;
    KillEntry* found = iterateIn(top, target, &inner, expand);
    if (found) {
      *position = inner;
      return found;
    }
    file->included = nullptr;
    *position = file->cur_entry;
  }
  return nullptr;
}

// ---- Freeing ----

// Gives up one reference to the included file at `path`; the last one writes and frees it.
void releaseIncluded(const std::string& path) {
  void* value = nullptr;
  if (!kf_table || !avl_lookup(kf_table, path.c_str(), &value)) return;
  auto* record = static_cast<IncludedFile*>(value);
  if (--record->refs > 0) return;
  // avl_delete takes the key by address and hands back the stored copy through it, so the free
  // below releases the table's string and not the caller's path.
  void* key = const_cast<char*>(path.c_str());
  avl_delete(kf_table, &key, &value);
  free(key);
  KillFile* file = record->file;
  delete record;
  // Comes after the record has left the table, so nothing that write_kf looks up can reach the
  // deleted record.
  write_kf(file);
}

}  // namespace

void freeFile(KillFile* file, bool releaseIncludes) {
  if (!file) return;
  // Deleting the file destroys its entries and their paths, so the paths are copied out first; the
  // references are given up once the file is gone.
  std::vector<std::string> released;
  for (auto& entry : file->entries)
    if (entry->type == INCLUDE_ENTRY && !entry->isGroup && entry->target)
      released.push_back(entry->path);
  delete file;
  if (releaseIncludes)
    for (const std::string& path : released) releaseIncluded(path);
}

}  // namespace killfile

// Turns each component of the group name into a directory: with the save directory /home/u/News
// and the base name KILL, comp.lang.c gives /home/u/News/comp/lang/c/KILL. The result lives in a
// static string that the next call overwrites. Null means no save directory, no group or an unfit
// name.
const char* localKillFile(const Newsgroup* group, bool create) {
  static std::string path;
  if (!app_resources.expandedSaveDir || !group || !groupNameIsPath(group->name)) return nullptr;
  path = app_resources.expandedSaveDir;
  std::string_view name = group->name;
  while (!name.empty()) {
    size_t dot = name.find('.');
    path += "/";
    path += name.substr(0, dot);
    // The result is ignored on purpose of simplicity in the flow: a directory that already exists
    // makes mkdir fail, and the loop must still go on to the next level.
    if (create) mkdir(path.c_str(), 0777);
    name = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  }
  path += "/";
  path += killFileBaseName();
  return path.c_str();
}

const char* globalKillFile() {
  static std::string path;
  if (!app_resources.expandedSaveDir) return nullptr;
  path = std::string(app_resources.expandedSaveDir) + "/" + killFileBaseName();
  return path.c_str();
}

void read_local_kill_file(Newsgroup* group) {
  if (!group || group->killFile) return;
  const char* path = localKillFile(group, false);
  if (!path) return;
  // Copied because reading the file can reach includeGroup, which calls localKillFile again and
  // overwrites its static string.
  std::string name = path;
  group->killFile = read_kf(name.c_str(), nullptr, &group->fetch);
}

void read_global_kill_file(Newsgroup* group) {
  if (!GlobalKillFile) {
    const char* path = globalKillFile();
    if (path) {
      std::string name = path;
      GlobalKillFile = read_kf(name.c_str(), nullptr, &GlobalFetchFlags);
    }
  }
  // Runs on every call, even when the file was loaded long ago, so each group gets the global
  // needs although the file is read once.
  if (group) group->fetch |= GlobalFetchFlags;
}

// Returns a KillFile even when nothing could be read. An empty object keeps the callers from
// trying the missing file again, since they test for a null pointer. Bits are added to *needs and
// none are cleared.
KillFile* read_kf(const char* name, const char* includedFrom, uint8_t* needs) {
  auto* file = new KillFile;
  file->messageName = newMesgPaneName();
  file->name = name;
  struct stat st;
  const char* errorText = nullptr;
  UniqueFd fd(openKillFile(name, &st, &errorText));
  std::string data;
  bool more = false;
  if (fd.fd < 0 || !readAtMost(fd.fd, MAX_KILL_FILE_BYTES, &data, &more)) {
    reportUnreadable(name, includedFrom, errno, errorText, file->messageName);
    return file;
  }
  fd.closeNow();
  recordStamp(file, st);
  std::string_view text = data;
  if (more) {
    // The line cut by the limit is not used either.
    size_t lastEnd = text.rfind('\n');
    text = lastEnd == std::string_view::npos ? std::string_view() : text.substr(0, lastEnd + 1);
  }
  ReadingNow.push_back({name, st.st_dev, st.st_ino});
  long lines = 0;
  while (!text.empty() && lines < MAX_KILL_FILE_LINES) {
    size_t end = text.find('\n');
    readLine(file, text.substr(0, end), needs);
    ++lines;
    // A final newline leaves the text empty and adds no blank entry: "a\nb\n" and "a\nb" both give
    // two lines.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  }
  ReadingNow.pop_back();
  // Text left over means that the line limit ended the loop; a file with exactly that many lines
  // is not partial.
  if (more || !text.empty()) {
    file->partial = true;
    mesgPane(MESG_ERROR, file->messageName,
             "Kill file `%s' is too large (more than %ld lines or %lu bytes):\n\tonly its "
             "first %ld lines are used, and the file is not written back.",
             name, MAX_KILL_FILE_LINES, static_cast<unsigned long>(MAX_KILL_FILE_BYTES), lines);
  }
  return file;
}

bool parse_kill_entry(const char* fileName, const char* lineText, KillFile* file,
                      KillEntry* entry, uint8_t* needs, int messageName) {
  std::string_view line = lineText;
  if (line.substr(0, 5) == "THRU ") {
    // THRU is recognised only at the very start of a line, before blanks are skipped.
    file->thru = atol(lineText + 5);
    return false;
  }
  line = line.substr(0, line.find('\n'));
  // Every line starts out as a comment, and the parsers below change the type on success, so true
  // means "keep this entry", not "the entry is valid".
  entry->type = COMMENT_ENTRY;
  entry->line = std::string(line);
  entry->owner = file;
  std::string_view rest = skipBlanks(line);
  if (rest.empty() || rest.front() == '&' || rest.front() == '#') return true;
  if (app_resources.verboseKill && strchr(app_resources.verboseKill, 'l'))
    mesgPane(MESG_INFO, messageName, "Processing entry `%s' in KILL file `%s'.",
             shown(line).c_str(), fileName);
  if (line.find('\r') != std::string_view::npos)
    entryError(fileName, line, "carriage return in the line", messageName);
  else if (rest.substr(0, 7) == "include")
    parseInclude(fileName, line, rest, entry, needs, messageName);
  else
    parseKill(fileName, line, rest, entry, needs, messageName);
  return true;
}

// Comments and includes go back out verbatim, while kill entries are rebuilt from their fields. A
// subject-only entry with expiry 30, last use 500 and the command `j' becomes "/^Subject:
// foo/ht30u500:j".
std::string unparse_kill_entry(const KillEntry* entry) {
  if (entry->type != KILL_ENTRY) return entry->line;
  std::string s = "/" + entry->pattern + "/";
  if (entry->fields != KILL_DEFAULT_FIELDS) s += 'h';
  if (entry->expiry) {
    s += "t" + std::to_string(entry->expiry);
    if (entry->lastUsed) s += "u" + std::to_string(static_cast<long long>(entry->lastUsed));
  }
  s += ':';
  s += letterOf(entry->command);
  return s;
}

KillEntry* kf_iter(KillFile* file, int* position, bool expandIncludes) {
  if (!file) return nullptr;
  // Position 0 means a fresh start, so an expansion left open by an unfinished walk is dropped.
  // Mid-walk the position is at least 1, even inside an included file.
  if (*position == 0) file->included = nullptr;
  return iterateIn(file, file, position, expandIncludes);
}

KillEntry* kill_file_iter(Newsgroup* group, int which, int* position) {
  return kf_iter(which ? group->killFile : GlobalKillFile, position, true);
}

bool kill_entry_match(const KillEntry* entry, const char* text) {
  if (entry->type != KILL_ENTRY || !text) return false;
  if (entry->isLiteral) return killLiteralMatch(entry->literal, text);
  return killRegexMatch(entry->expression, text);
}

void kill_update_last_used(KillFile* file, KillEntry* entry) {
  if (!entry || entry->type != KILL_ENTRY || !entry->expiry) return;
  entry->lastUsed = time(nullptr);
  // An entry reached through an include belongs to the included file, so that file is marked as
  // modified rather than the one being iterated.
  KillFile* holder = entry->owner ? entry->owner : file;
  if (holder) holder->modified = true;
}

bool entry_expired(const KillEntry* entry, time_t now) {
  if (entry->type != KILL_ENTRY || !entry->expiry) return false;
  // The expiry is in days: 30 gives 2592000 seconds, and an entry used exactly that long ago has
  // not expired yet. Floating point keeps extreme dates from overflowing the subtraction.
  return static_cast<long double>(entry->expiry) * 86400 <
         static_cast<long double>(now) - static_cast<long double>(entry->lastUsed);
}

void free_entry_contents(KillEntry* entry) {
  entry->line.clear();
  entry->pattern.clear();
  entry->expression.clear();
  entry->operand.clear();
  entry->path.clear();
  entry->literal = KillLiteral();
  entry->isLiteral = false;
  // With the type back to a comment, matching, expiry and include expansion all pass the emptied
  // entry by.
  entry->type = COMMENT_ENTRY;
  entry->target = nullptr;
  entry->group = nullptr;
}

bool has_kill_files(const Newsgroup* group) {
  // Tests the number of entries and not just the pointer, because a missing file is also
  // represented by an object, an empty one.
  return (group && group->killFile && group->killFile->count() > 0) ||
         (GlobalKillFile && GlobalKillFile->count() > 0);
}

int field_to_check_flag(const char* name, size_t length) {
  static const struct {
    const char* name;
    int flag;
  } fields[] = {{"Subject", KILL_SUBJECT},       {"From", KILL_FROM},
                {"Newsgroups", KILL_NEWSGROUPS}, {"Date", KILL_DATE},
                {"Message-ID", KILL_ID},         {"References", KILL_REFERENCES},
                {"Xref", KILL_XREF}};
  // The name is a slice of a longer pattern without its own terminator, hence the explicit length.
  // The comparison is exact, including case.
  std::string_view wanted(name, length);
  for (const auto& f : fields)
    if (wanted == f.name) return f.flag;
  return 0;
}

void killFilesReset() {
  killRegexCacheReset();
  // Includes are not released one by one here, as that would go through write_kf; the sweep over
  // kf_table below frees each shared file once, whatever its count.
  freeFile(GlobalKillFile, false);
  GlobalKillFile = nullptr;
  GlobalFetchFlags = 0;
  avl_each_value(NewsGroupTable, [](void* value) {
    auto* group = static_cast<Newsgroup*>(value);
    freeFile(group->killFile, false);
    group->killFile = nullptr;
  });
  if (kf_table) {
    avl_each_value(kf_table, [](void* value) {
      auto* record = static_cast<IncludedFile*>(value);
      freeFile(record->file, false);
      delete record;
    });
    // The records were deleted in the sweep above, so only the keys are left to free.
    avl_free_table(kf_table, free, nullptr);
    kf_table = nullptr;
  }
  ReadingNow.clear();
}

const char* stringToRegexp(const char* text, size_t limit) {
  static std::string out;
  constexpr size_t MAX_GENERATED = 1020;
  // Keeps two characters of the caller's limit in reserve; a limit below 2 gives an empty result.
  size_t most = limit >= 2 ? limit - 2 : 0;
  if (most > MAX_GENERATED) most = MAX_GENERATED;
  out.clear();
  for (const char* p = text ? text : ""; *p; ++p) {
    char piece[4] = {*p, 0, 0, 0};
    // These are escaped with a backslash, but the characters below go into brackets because a
    // backslash gives some of them a special meaning in basic regular expressions. "a.b+" becomes
    // "a\.b[+]".
    if (strchr("$*./[\\]^", *p)) {
      piece[0] = '\\';
      piece[1] = *p;
    } else if (strchr("()+?{}", *p)) {
      piece[0] = '[';
      piece[1] = *p;
      piece[2] = ']';
    }
    size_t length = strlen(piece);
    // Stops before a piece that does not fit whole, so an escape is never cut in half. With a
    // limit of 5, "a.b" gives "a\.", which fills the 3 characters allowed.
    if (out.size() + length > most) break;
    out.append(piece, length);
  }
  return out.c_str();
}

int killScopeFromWord(const char* word, const char* fieldName) {
  static const struct {
    const char* word;
    int scope;
  } scopes[] = {{"session", KILL_SCOPE_SESSION},
                {"local", KILL_SCOPE_LOCAL},
                {"global", KILL_SCOPE_GLOBAL}};
  // Case does not matter here, so "Local" and "local" are the same; a null word matches nothing
  // and ends in the report and -1.
  for (const auto& s : scopes)
    if (word && strcasecmp(word, s.word) == 0) return s.scope;
  mesgPane(MESG_ERROR, 0, "Unknown kill type \"%s\" in \"%s\" kill request.", word ? word : "",
           fieldName ? fieldName : "");
  return -1;
}
