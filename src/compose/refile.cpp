/*
 * Files a saved article in another mail program's store. For MH, the profile read by m_find gives
 * the mail directory, the folder is checked and if need be created, and the program picked by
 * mhProgram is run on the article file. For RMAIL, the target is opened first, then the whole
 * record is built in memory and handed to saveAppendAndClose. Both entry points return 1 or 0, and
 * failures are reported here with mesgPane, so the caller learns no cause from the result.
 */
#include "compose/refile.h"

#include <errno.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "compose/save.h"
#include "core/files.h"
#include "core/mesg.h"
#include "core/mesg_strings.h"
#include "core/process.h"
#include "core/resources.h"
#include "core/screen.h"

const char RMAIL_FILE_HEADER[] =
    "BABYL OPTIONS: -*- rmail -*-\n"
    "Version: 5\n"
    "Labels:\n"
    "Note: This is RMAIL file produced by ZAF:\n"
    "Note: if your are seeing this it means the file\n"
    "Note: has no messages in it.\n"
    "\037";

const char* const MH_PROGRAM_DIRS[] = {"/usr/bin/mh", "/usr/lib/mh", "/usr/local/bin/mh", nullptr};

namespace {

// A variable that is set but empty counts as unset, so an empty MH makes m_find fall back to HOME.
const char* environment(const char* name) {
  const char* value = getenv(name);
  return value && *value ? value : nullptr;
}

// The value of `key` on one profile line, or false.
bool profileValue(const std::string& line, const char* key, std::string* value) {
  // The colon must stand exactly at the key's length, which lets the comparison of that many
  // characters cover the whole name: "Path-x: a" does not match "path". For "Path: Mail\n" the
  // colon is at 4, the value starts at 6 and ends before the line break, giving "Mail".
  size_t colon = line.find(':');
  if (colon == std::string::npos || colon != strlen(key) ||
      strncasecmp(line.c_str(), key, colon) != 0)
    return false;
  size_t start = line.find_first_not_of(" \t", colon + 1);
  if (start == std::string::npos) start = line.size();
  *value = line.substr(start, line.find_first_of(" \t\r\n", start) - start);
  return true;
}

// The mail directory: the profile's Path (relative to HOME unless absolute), else HOME.
std::string mailDirectory(const char* home) {
  // The result points into m_find's static string; each return copies it into a new string, so a
  // later lookup cannot change the directory.
  const char* path = m_find("path");
  if (!path || !*path) return home;
  if (path[0] == '/') return path;
  return std::string(home) + "/" + path;
}

bool isDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A folder name refile and this code agree on: relative, no "." or ".." component, not empty.
bool folderNameUsable(const std::string& name) {
  if (name.empty() || name[0] == '/') return false;
  size_t at = 0;
  // The bound includes name.size() so that a trailing slash is caught: for "a/" the second round
  // starts at 2, finds an empty part and refuses the name. For "a" the next start is 2, past the
  // size of 1, and the loop ends.
  while (at <= name.size()) {
    size_t end = name.find('/', at);
    if (end == std::string::npos) end = name.size();
    std::string part = name.substr(at, end - at);
    if (part.empty() || part == "." || part == "..") return false;
    at = end + 1;
  }
  return true;
}

// Creates the folder below the mail directory, component by component.
bool createFolder(std::string directory, const std::string& name) {
  // Relies on folderNameUsable having refused empty and ".." parts. With "a/b", `directory` grows
  // to "<mail>/a" and then "<mail>/a/b", each made before the next is looked at.
  size_t at = 0;
  while (at < name.size()) {
    size_t end = name.find('/', at);
    if (end == std::string::npos) end = name.size();
    directory += "/" + name.substr(at, end - at);
    at = end + 1;
    struct stat st;
    if (stat(directory.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) continue;
      mesgPane(MESG_ERROR, 0, "Cannot create folder --\n\tmail path `%s' is not a directory.",
               directory.c_str());
      return false;
    }
    if (errno != ENOENT) {
      mesgPane(MESG_ERROR, 0, "Cannot stat directory `%s':\n\t%s.", directory.c_str(),
               mesgErrorText(errno));
      return false;
    }
    // Mail is private: the mode MH itself gives new folders.
    if (mkdir(directory.c_str(), 0700) != 0 && errno != EEXIST) {
      mesgPane(MESG_ERROR, 0, "Cannot create folder `%s':\n\t%s.", directory.c_str(),
               mesgErrorText(errno));
      return false;
    }
  }
  return true;
}

// Makes sure the folder directory exists, asking before creating it.
bool folderReady(const std::string& mailDir, const std::string& name) {
  std::string folderDir = mailDir + "/" + name;
  struct stat st;
  if (stat(folderDir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return true;
    mesgPane(MESG_ERROR, 0, "Path `%s' is not a folder.", folderDir.c_str());
    return false;
  }
  // Any stat failure leads to this question, not just a missing folder; createFolder then stats
  // each component again and reports errors other than ENOENT.
  std::string question = errorBufferFormat("No such folder `%s';\nCreate it?", folderDir.c_str());
  if (!screenConfirmationBox(question, nullptr, nullptr, false)) return false;
  return createFolder(mailDir, name);
}

bool readWhole(const char* path, std::string* text) {
  UniqueFd fd(open(path, O_RDONLY | O_CLOEXEC));
  if (fd.fd < 0) return false;
  char buffer[8192];
  for (;;) {
    ssize_t n = read(fd.fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    text->append(buffer, static_cast<size_t>(n));
  }
}

// Opens the RMAIL file for appending; *fresh tells that it needs the file header (it is new or
// empty), *created that this call made it.
bool openRmailFile(const char* fileName, UniqueFd* fd, bool* fresh, bool* created) {
  *created = false;
  // Opened without O_CREAT so that a missing file shows as ENOENT and the user can be asked first.
  fd->fd = open(fileName, O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY);
  if (fd->fd < 0 && errno == ENOENT) {
    std::string question = errorBufferFormat("No such RMAIL file `%s'.\nCreate it?", fileName);
    if (!screenConfirmationBox(question, nullptr, nullptr, false)) return false;
    // O_EXCL makes *created certain: if the file appeared while the question was open, this fails
    // and is reported, so RMAILrefile never unlinks a file that someone else made.
    fd->fd = open(fileName, O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
    *created = fd->fd >= 0;
  }
  if (fd->fd < 0) {
    mesgPane(MESG_ERROR, 0, "Cannot open RMAIL file `%s'\n\tfor writing: %s.", fileName,
             mesgErrorText(errno));
    return false;
  }
  // When fstat fails or the target is no regular file, it counts as not fresh and gets no file
  // header.
  struct stat st;
  *fresh = *created || (fstat(fd->fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0);
  return true;
}

// The regular file test is needed because a directory with search permission also passes X_OK.
bool isExecutableFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string mhProgram(const char* name, const char* mhPath, const char* searchPath,
                      const char* const* fallbackDirs) {
  if (mhPath && *mhPath) return std::string(mhPath) + "/" + name;
  std::vector<std::string> dirs;
  for (const char* p = searchPath ? searchPath : ""; *p;) {
    const char* end = strchrnul(p, ':');
    // Only absolute entries are kept: "/bin::x:/usr/bin" gives "/bin" and "/usr/bin".
    if (*p == '/') dirs.emplace_back(p, end);
    p = *end ? end + 1 : end;
  }
  for (const char* const* d = fallbackDirs; d && *d; ++d) dirs.emplace_back(*d);
  for (const std::string& dir : dirs) {
    std::string candidate = dir + "/" + name;
    if (isExecutableFile(candidate)) return candidate;
  }
  return name;
}

const char* m_find(const char* key) {
  static std::string value;
  std::string profile;
  if (const char* mh = environment("MH")) {
    profile = mh;
  } else if (const char* home = environment("HOME")) {
    profile = std::string(home) + "/.mh_profile";
  } else {
    return nullptr;
  }
  UniqueFile file(fopen(profile.c_str(), "re"));
  if (!file) return nullptr;
  char* line = nullptr;
  size_t capacity = 0;
  bool found = false;
  // Stops at the first line that has the key; later lines with the same key have no effect.
  while (!found && getline(&line, &capacity, file.get()) >= 0)
    found = profileValue(line, key, &value);
  // getline may have allocated the buffer even when it read nothing, so it is freed on both
  // outcomes.
  free(line);
  return found ? value.c_str() : nullptr;
}

int MHrefile(const char* folder, const char* articleFile) {
  const char* home = environment("HOME");
  if (!home) return 0;
  std::string mailDir = mailDirectory(home);
  if (!isDirectory(mailDir)) {
    mesgPane(MESG_ERROR, 0, "No Mail directory `%s'.", mailDir.c_str());
    return 0;
  }
  // One leading "+" is dropped for the checks and the path, and put back in the argument for
  // refile; a null folder becomes an empty name, which is refused.
  std::string name = folder && folder[0] == '+' ? folder + 1 : folder ? folder : "";
  if (!folderNameUsable(name)) {
    mesgPane(MESG_ERROR, 0, "Cannot figure out folder name `%s'.", folder ? folder : "");
    return 0;
  }
  if (!folderReady(mailDir, name)) return 0;
  if (access(articleFile, F_OK) != 0) return 0;
  std::string program = mhProgram("refile", app_resources.mhPath, getenv("PATH"), MH_PROGRAM_DIRS);
  // Each argument is an element of its own, so blanks in the file or folder name do not split it.
  std::vector<std::string> argv = {program, "-f", articleFile, std::string("+") + name};
  ProcessStatus status = processRun(argv, nullptr, nullptr);
  if (processSucceeded(status)) return 1;
  mesgPane(MESG_ERROR, 0, "MH refile `%s' %s.", program.c_str(), processStatusText(status).c_str());
  return 0;
}

int RMAILrefile(const char* fileName, const char* folderName, const char* articleFile,
                long headerLength) {
  (void)folderName;
  UniqueFd fd;
  bool fresh = false, created = false;
  if (!openRmailFile(fileName, &fd, &fresh, &created)) return 0;
  std::string article;
  if (!readWhole(articleFile, &article)) {
    // Kept before closeNow and unlink, which may overwrite errno.
    int error = errno;
    fd.closeNow();
    if (created) unlink(fileName);
    mesgPane(MESG_ERROR, 0, MSG_CANT_OPEN_TEMP, articleFile, mesgErrorText(error));
    return 0;
  }
  // Clamped to the article: a negative length gives 0, and 500 for an article of 300 bytes gives
  // 300.
  size_t header = headerLength < 0 ? 0 : std::min(static_cast<size_t>(headerLength), article.size());
  std::string message = fresh ? RMAIL_FILE_HEADER : "";
  message += "\f\n1,,\n";
  message.append(article, 0, header);
  message += "\n*** EOOH ***\n";
  message += article;
  message += '\037';
  bool restored = true;
  int error = 0;
  bool ok = saveAppendAndClose(&fd, message, &restored, &error);
  if (ok) return 1;
  // Only a file made by this call is removed, and only when nothing of the record can be left in
  // it; after a failed close `restored` is false and the file stays.
  if (created && restored) unlink(fileName);
  mesgPane(MESG_ERROR, 0, "Cannot write to RMAIL file `%s':\n\t%s.", fileName, mesgErrorText(error));
  return 0;
}
