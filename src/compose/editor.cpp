// The signature, the external editor's file and command line, and the watch over the editor.
#include "compose/editor.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "compose/compose.h"
#include "core/files.h"
#include "core/mesg.h"
#include "core/mesg_strings.h"
#include "core/process.h"
#include "core/resources.h"
#include "core/tempnam.h"
#include "core/utils.h"
#include "model/artstruct.h"
#include "model/file_cache.h"
#include "reading/killfile.h"

namespace {

// The limit in bytes for a signature's own text. signatureFile tests it before it adds the "-- \n"
// line, so that line does not count towards it.
constexpr size_t SIGNATURE_MAX = 331;

bool exists(const std::string& name) { return access(name.c_str(), F_OK) == 0; }

// The group files of signatureFile-group: the whole name, then shorter by one component at a
// time while one remains.
std::string groupSignature(const std::string& base, const std::string& group) {
  // For the base "sig" and the group "comp.lang.c" this tries "sig-comp.lang.c", "sig-comp.lang"
  // and "sig-comp", then gives up. An empty result sends signatureFile on to the names that do not
  // depend on the group.
  std::string name = group;
  while (!name.empty()) {
    std::string candidate = base + "-" + name;
    if (exists(candidate)) return candidate;
    size_t dot = name.rfind('.');
    if (dot == std::string::npos) break;
    name.resize(dot);
  }
  return "";
}

// The SIGNATURE file nearest to the group's kill file directory, up to the save directory.
std::string localSignature(const Newsgroup* group) {
  const char* kill = localKillFile(group, false);
  const char* top = app_resources.expandedSaveDir;
  if (!kill || !top) return "";
  std::string dir = kill;
  // Trailing slashes must go, or the comparison of dir with stop below would fail at the save
  // directory itself. A lone "/" is kept.
  std::string stop = top;
  while (stop.size() > 1 && stop.back() == '/') stop.pop_back();
  for (;;) {
    // Each round cuts the last component, the first one removing the kill file's own name. With
    // the save directory "/n" and the kill file "/n/a/b/KILL", the candidates are
    // "/n/a/b/SIGNATURE", "/n/a/SIGNATURE" and "/n/SIGNATURE". A path already shorter than the
    // save directory ends the search.
    size_t slash = dir.rfind('/');
    if (slash == std::string::npos) return "";
    dir.resize(slash);
    if (dir.size() < stop.size()) return "";
    std::string candidate = dir + "/SIGNATURE";
    if (exists(candidate)) return candidate;
    if (dir == stop) return "";
  }
}

// Reads at most SIGNATURE_MAX + 1 bytes of the file.
bool readSome(const std::string& name, std::string* text, int* error) {
  UniqueFd fd(open(name.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.fd < 0) {
    *error = errno;
    return false;
  }
  // The one byte beyond the limit lets the caller recognise a file that is too large without
  // reading it all: a file of 5000 bytes yields 332, which signatureFile rejects.
  char buffer[SIGNATURE_MAX + 1];
  size_t have = 0;
  while (have < sizeof buffer) {
    // A read may return fewer bytes than asked for, so the loop goes on until the buffer is full
    // or the file ends. An interrupted read is simply repeated.
    ssize_t n = read(fd.fd, buffer + have, sizeof buffer - have);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = errno;
      return false;
    }
    if (n == 0) break;
    have += static_cast<size_t>(n);
  }
  text->assign(buffer, have);
  return true;
}

// The editor's process number while it runs (0: none), and whether its end was reaped.
pid_t EditorPid = 0;
bool EditorReaped = false;

}  // namespace

// Works in three stages: choose one file name, get its content by running or reading it, then
// check the size and put the separator in front. `mode` indexes PostingModeStrings unchecked, so
// it must be a valid kind. *text is emptied first and filled only on success.
bool signatureFile(int mode, const struct Header& header, std::string* text) {
  text->clear();
  const char* expanded = utTildeExpand(app_resources.signatureFile);
  // Without a signatureFile value nothing is looked for, not even the SIGNATURE files of
  // localSignatures.
  if (!expanded || !*expanded) return false;
  std::string base = expanded;
  std::string found;
  if (header.group && header.group->name) {
    found = app_resources.localSignatures ? localSignature(header.group)
                                          : groupSignature(base, header.group->name);
  }
  // Reached without a group or when the group has no file of its own. The name with the kind's
  // word is tried before the plain one, so a special signature for one kind overrides the general
  // one.
  if (found.empty()) {
    std::string kind = base + "." + PostingModeStrings[mode];
    if (exists(kind))
      found = kind;
    else if (exists(base))
      found = base;
    else
      return false;
  }
  std::string content;
  bool haveContent = false;
  if (app_resources.executableSignatures && access(found.c_str(), X_OK) == 0) {
    if (app_resources.signatureNotify)
      mesgPane(MESG_INFO, 0, "Executing signature command `%s'.", found.c_str());
    const char* cached = header.articleFile && FileCache
                             ? file_cache_file_name(FileCache, header.articleFile)
                             : nullptr;
    std::vector<std::string> argv = {
        found, header.group && header.group->name ? header.group->name : "NIL",
        PostingModeStrings[mode], cached ? cached : "NIL"};
    // Only a failure to start falls back to reading the file. Once the command has started, its
    // output is taken whatever its exit status.
    ProcessStatus status = processRun(argv, nullptr, &content);
    if (status.started) {
      haveContent = true;
    } else {
      mesgPane(MESG_ERROR, 0, "Cannot execute signature file `%s'.\n\tReading instead.",
               found.c_str());
      content.clear();
    }
  } else if (app_resources.signatureNotify) {
    mesgPane(MESG_INFO, 0, "Reading signature file `%s'.", found.c_str());
  }
  if (!haveContent) {
    int error = 0;
    if (!readSome(found, &content, &error)) {
      mesgPane(MESG_ERROR, 0, "Cannot read signature file `%s':\n\t%s.", found.c_str(),
               mesgErrorText(error));
      return false;
    }
  }
  // Needed for both sources: readSome stops one byte past the limit, while the output of a command
  // arrives here uncut by this function. Content that already begins with "-- \n" does not get a
  // second separator.
  if (content.size() > SIGNATURE_MAX) {
    mesgPane(MESG_ERROR, 0, "Signature file `%s'\n\tis too large; ignoring it.", found.c_str());
    return false;
  }
  *text = content.compare(0, 4, "-- \n") == 0 ? content : "-- \n" + content;
  return true;
}

// Both parts of the time count, so a second save within the same second still shows as a change
// when the nanoseconds differ, even if the size stays the same.
bool operator==(const EditorFileState& a, const EditorFileState& b) {
  return a.mtime.tv_sec == b.mtime.tv_sec && a.mtime.tv_nsec == b.mtime.tv_nsec &&
         a.size == b.size;
}

bool editorFileState(const char* name, EditorFileState* state, int* error) {
  struct stat st;
  if (stat(name, &st) != 0) {
    *error = errno;
    return false;
  }
  state->mtime = st.st_mtim;
  state->size = st.st_size;
  return true;
}

bool editorWriteFile(const std::string& text, std::string* name, EditorFileState* state,
                     int* error) {
  int fd = -1;
  char* made = utTempnam(app_resources.tmpDir, "zaf", &fd);
  *name = made ? made : "";
  free(made);
  if (fd < 0) {
    *error = errno;
    return false;
  }
  UniqueFd file(fd);
  // Sets the mode explicitly, before any text is written, so the draft is not readable by others
  // whatever mode the file was created with.
  if (fchmod(file.fd, 0600) != 0) {
    *error = errno;
    return false;
  }
  size_t at = 0;
  while (at < text.size()) {
    ssize_t n = write(file.fd, text.data() + at, text.size() - at);
    if (n < 0 && errno == EINTR) continue;
    // A write that returns 0 leaves errno unset, so EIO stands in for it and the caller still gets
    // a meaningful error.
    if (n <= 0) {
      *error = n < 0 ? errno : EIO;
      return false;
    }
    at += static_cast<size_t>(n);
  }
  // Closing can report a write error that was held back until then, so its result is checked as
  // well. The state is taken only afterwards, when size and time are those of the finished file;
  // editorCheckEnd later compares against it.
  if (file.closeNow() != 0) {
    *error = errno;
    return false;
  }
  return editorFileState(name->c_str(), state, error);
}

std::string editorCommandLine(const char* format, const std::string& file,
                              const std::string& display) {
  std::string line;
  bool usedFile = false;
  // A "%" before any other character, or at the end of the format, is copied as it stands. "%%s"
  // gives a literal "%s" and does not count as the file name, so the name is still appended. A
  // null format acts like an empty one.
  for (const char* p = format ? format : ""; *p; ++p) {
    if (p[0] == '%' && p[1] == '%') {
      line += '%';
      ++p;
    } else if (p[0] == '%' && p[1] == 's') {
      line += processShellQuoted(file);
      usedFile = true;
      ++p;
    } else if (p[0] == '%' && p[1] == 'D') {
      line += processShellQuoted(display);
      ++p;
    } else {
      line += *p;
    }
  }
  if (!usedFile) line += " " + processShellQuoted(file);
  return line;
}

bool editorStart(const std::string& command, int wakeFd, int* error) {
  processWatchChildren(wakeFd);
  // Clears the result of the previous editor; otherwise editorEnded would report the new one as
  // ended at once.
  EditorReaped = false;
  ProcessOptions options;
  options.input = PROCESS_INHERIT;
  options.output = PROCESS_INHERIT;
  ChildProcess child;
  ProcessStatus status;
  if (!processStart(processShellCommand(command), options, &child, &status)) {
    *error = status.startError;
    return false;
  }
  // From here on the child is editorEnded's to reap.
  EditorPid = child.pid;
  child.pid = -1;
  return true;
}

// Once it has returned true it keeps doing so until the next editorStart, without calling waitpid
// again on a number the system may have given to another process.
bool editorEnded() {
  if (EditorReaped) return true;
  pid_t pid = EditorPid;
  // With 0 or -1 waitpid would accept other children and take away their exit status, so it is not
  // called without a real process number.
  if (pid <= 0) return false;
  int status;
  pid_t r = waitpid(pid, &status, WNOHANG);
  // ECHILD means there is no such child left to wait for. It counts as ended, since otherwise the
  // end of this editor would never be reported. A result of 0 means it is still running.
  if (r == pid || (r < 0 && errno == ECHILD)) {
    EditorPid = 0;
    EditorReaped = true;
    return true;
  }
  return false;
}

// EditorPid is cleared by editorEnded, so this stays true for an editor that has exited until
// editorEnded has noticed it.
bool editorRunning() { return EditorPid > 0; }
