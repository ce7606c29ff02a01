// Kill files: writing back and appending.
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

namespace {

// ---- Writing ----

// The file's text as it is to be written.
std::string writtenText(const KillFile* file) {
  std::string text;
  if (file->thru != 0) text += "THRU " + std::to_string(file->thru) + "\n";
  time_t now = time(nullptr);
  for (const auto& entry : file->entries) {
    if (entry_expired(entry.get(), now)) continue;
    std::string line = unparse_kill_entry(entry.get());
    // A use time that makes the line too long to be read again: the line as it was read.
    if (line.size() > MAX_KILL_LINE_LENGTH) line = entry->line;
    text += line + "\n";
  }
  return text;
}

mode_t newFileMode() {
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// Writes the modified file: false when it was not written.
bool writeModified(KillFile* file) {
  const char* name = file->name.c_str();
  struct stat st;
  bool exists = stat(name, &st) == 0;
  if (!exists && errno != ENOENT) {
    mesgPane(MESG_ERROR, 0, CANNOT_OPEN, name, mesgErrorText(errno));
    return false;
  }
  // Gone, created or changed since it was read: someone else's work would be overwritten.
  bool changed = file->existed ? !exists || !sameStamp(file, st) : exists;
  if (changed) {
    errorBufferFormat("%s file %s\nhas been modified; overwrite it?", "Kill", name);
    if (!screenConfirmationBox(error_buffer, "yes", "no", true)) return false;
  }
  std::string text = writtenText(file);
  ReplaceResult result =
      utReplaceFile(file->name, exists ? (st.st_mode & 07777) : newFileMode(),
                    [&text](int fd) { return utWriteAll(fd, text); });
  if (result.stage == REPLACE_CREATE) {
    mesgPane(MESG_ERROR, 0, "Cannot open temporary file `%s'\n\tfor writing: %s.",
             result.tempPath.empty() ? name : result.tempPath.c_str(), mesgErrorText(result.error));
    return false;
  }
  return utReplaceReported(result, name);
}

// ---- Appending ----

// Escapes every slash of `expression` that would end the pattern.
std::string escapeSlashes(const char* expression) {
  std::string out;
  size_t backslashes = 0;
  for (const char* p = expression; *p; ++p) {
    if (*p == '/' && backslashes % 2 == 0) out += '\\';
    out += *p;
    backslashes = *p == '\\' ? backslashes + 1 : 0;
  }
  return out;
}

// Appends `line` and a newline to the kill file `path`, starting a new line first when the
// file's last line has none.  *before receives the file's state before (its st_nlink 0 when it
// did not exist).
bool appendLine(const std::string& path, const std::string& line, struct stat* before) {
  if (stat(path.c_str(), before) < 0) *before = {};
  UniqueFd fd(open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
  if (fd.fd < 0) {
    mesgPane(MESG_ERROR, 0, CANNOT_OPEN, path.c_str(), mesgErrorText(errno));
    return false;
  }
  std::string text = line + "\n";
  char last = '\n';
  struct stat now;
  if (fstat(fd.fd, &now) == 0 && now.st_size > 0 && pread(fd.fd, &last, 1, now.st_size - 1) == 1 &&
      last != '\n')
    text.insert(text.begin(), '\n');
  if (!utWriteAll(fd.fd, text) || fd.closeNow() < 0) {
    mesgPane(MESG_ERROR, 0, "Error writing to file `%s':\n\t%s.", path.c_str(),
             mesgErrorText(errno));
    return false;
  }
  return true;
}

}  // namespace

bool add_kill_entry(Newsgroup* group, int which, const char* header, const char* expression) {
  if (!expression) return false;
  size_t limit = header ? MAX_KILL_PATTERN_VALUE_LENGTH : MAX_KILL_PATTERN_LENGTH;
  size_t length = strlen(expression);
  if (length > limit) {
    mesgPane(MESG_ERROR, 0, "Kill pattern too long (%lu characters, at most %lu);\n\tno entry added.",
             static_cast<unsigned long>(length), static_cast<unsigned long>(limit));
    return false;
  }
  if (strpbrk(expression, "\r\n")) {
    mesgPane(MESG_ERROR, 0, "Kill pattern `%s' spans lines;\n\tno entry added.", expression);
    return false;
  }
  const char* where = which ? localKillFile(group, true) : globalKillFile();
  if (!where) return false;
  std::string path = where;
  auto entry = std::make_unique<KillEntry>();
  entry->type = KILL_ENTRY;
  entry->command = KILL_JUNK;
  entry->pattern = header ? "^" + std::string(header) + ": .*" + escapeSlashes(expression)
                          : escapeSlashes(expression);
  int flag = header ? field_to_check_flag(header, strlen(header)) : KILL_DEFAULT_FIELDS;
  entry->fields = flag ? flag : KILL_ALL_BUT_XREF;
  entry->expiry = app_resources.killTimeout > 0 ? app_resources.killTimeout : 0;
  entry->lastUsed = time(nullptr);
  std::string line = unparse_kill_entry(entry.get());
  // The entry as it will be read back: checked before anything reaches the disk.
  KillFile* file = which ? group->killFile : GlobalKillFile;  // a local file has a group
  KillFile scratch;
  uint8_t needs = 0;
  auto parsed = std::make_unique<KillEntry>();
  if (line.size() > MAX_KILL_LINE_LENGTH ||
      !parse_kill_entry("internal", line.c_str(), file ? file : &scratch, parsed.get(), &needs,
                        newMesgPaneName()) ||
      parsed->type != KILL_ENTRY) {
    if (line.size() > MAX_KILL_LINE_LENGTH)
      mesgPane(MESG_ERROR, 0, "Kill pattern too long (%lu characters, at most %lu);\n\tno entry added.",
               static_cast<unsigned long>(length), static_cast<unsigned long>(limit));
    return false;
  }
  struct stat before;
  if (!appendLine(path, line, &before)) return false;
  if (!file) return true;
  // Our own append is no change by someone else.
  bool unchanged = file->existed ? before.st_nlink != 0 && sameStamp(file, before)
                                 : before.st_nlink == 0;
  struct stat after;
  if (unchanged && stat(path.c_str(), &after) == 0) recordStamp(file, after);
  parsed->owner = file;
  file->entries.push_back(std::move(parsed));
  if (group) group->fetch |= needs;
  if (!which) GlobalFetchFlags |= needs;
  return true;
}

bool write_kf(KillFile* file) {
  if (!file) return true;
  // A partial file written back would lose the lines past the limits.
  bool written = !file->modified || file->partial || writeModified(file);
  freeFile(file, true);
  return written;
}

bool write_kill_file(Newsgroup* group, int which) {
  KillFile* file;
  if (which) {
    file = group->killFile;
    group->killFile = nullptr;
  } else {
    file = GlobalKillFile;
    GlobalKillFile = nullptr;
    GlobalFetchFlags = 0;
  }
  return write_kf(file);
}

bool killStoreEntry(Newsgroup* group, int scope, const char* fieldName, const char* pattern) {
  if (scope == KILL_SCOPE_SESSION) return true;
  if (scope == KILL_SCOPE_LOCAL && !group) return false;
  if (!createNewsDir()) return false;
  return add_kill_entry(group, scope == KILL_SCOPE_LOCAL ? 1 : 0, fieldName, pattern);
}

bool writeAllKillFiles() {
  bool written = true;
  for (uint32_t i = 0; i < MaxGroupNumber; ++i) {
    if (Newsrc[i]->killFile && !write_kill_file(Newsrc[i], 1)) written = false;
    if (GlobalKillFile && !write_kill_file(Newsrc[i], 0)) written = false;
  }
  if (GlobalKillFile && !write_kill_file(nullptr, 0)) written = false;
  // Groups outside the .newsrc order hold a kill file when another file included it.
  avl_each_value(NewsGroupTable, [&written](void* value) {
    auto* group = static_cast<Newsgroup*>(value);
    if (group->killFile && !write_kill_file(group, 1)) written = false;
  });
  return written;
}
