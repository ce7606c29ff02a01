/*
 * Wraps POSIX descriptor calls so that each descriptor has one owner, and builds on that the
 * reading, writing and replacing of whole files. A replacement passes through create, fill, fsync,
 * rename and directory flush in that order; the first of the steps up to the rename that fails
 * ends it and is recorded in the result. That result can then go to the reporting function, which
 * turns the recorded stage into a message.
 */
#include "core/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "core/mesg.h"
#include "core/mesg_strings.h"
#include "core/tempnam.h"

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  // Without this test a self-move would close the descriptor and keep -1.
  if (this != &other) {
    closeNow();
    fd = other.release();
  }
  return *this;
}

UniqueFd::~UniqueFd() { closeNow(); }

int UniqueFd::release() { return std::exchange(fd, -1); }

int UniqueFd::closeNow() {
  if (fd < 0) return 0;
  // The field becomes -1 before close runs, so the destructor cannot close the same number again,
  // even when close fails.
  return close(release());
}

bool utWriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // After a partial write only the rest is tried again: 4096 of 10000 bytes written leaves 5904.
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool utReadFile(const char* name, std::string* text, int* error) {
  if (name == nullptr) {
    *error = ENOENT;
    return false;
  }
  UniqueFd fd(open(name, O_RDONLY | O_CLOEXEC));
  if (fd.fd < 0) {
    *error = errno;
    return false;
  }
  // A failed open leaves the caller's text untouched; a read error later on leaves the part read
  // so far.
  text->clear();
  char buffer[8192];
  for (;;) {
    ssize_t n = read(fd.fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = errno;
      return false;
    }
    if (n == 0) return true;
    text->append(buffer, static_cast<size_t>(n));
  }
}

void utSyncDirectoryOf(const std::string& path) {
  std::string::size_type slash = path.rfind('/');
  // "a" gives ".", "/a" gives "/" and "/x/a" gives "/x".
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  UniqueFd d(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (d.fd >= 0) fsync(d.fd);
}

TempFileGuard::~TempFileGuard() {
  if (!path.empty() && !keep) unlink(path.c_str());
}

ReplaceResult utReplaceFile(const std::string& target, mode_t mode,
                            const std::function<bool(int fd)>& write) {
  ReplaceResult result;
  UniqueFd fd;
  // Created exclusively: nothing someone else placed at the name is ever written.
  char* name = utTempFile(target.c_str(), &fd.fd);
  int createError = name ? errno : ENAMETOOLONG;
  if (name) {
    result.tempPath = name;
    free(name);
  }
  if (fd.fd < 0) {
    result.stage = REPLACE_CREATE;
    result.error = createError;
    return result;
  }
  // The guard exists only once creation has succeeded, so a failed creation never unlinks a file
  // it did not make.
  TempFileGuard temp;
  temp.path = result.tempPath;
  // The flush comes before the rename, so that a crash cannot leave the target's name on
  // incomplete data.
  if (!write(fd.fd) || fsync(fd.fd) < 0) {
    result.stage = REPLACE_WRITE;
    result.error = errno;
    return result;
  }
  if (rename(temp.path.c_str(), target.c_str()) < 0) {
    result.stage = REPLACE_RENAME;
    result.error = errno;
    return result;
  }
  temp.keep = true;
  // The final bits only now: a copy left by a kill before the rename stays private (0600, as
  // created), while the file in place gets its bits at once.  The data are on the disk already;
  // the close cannot lose them any more.
  (void)fchmod(fd.fd, mode);
  (void)fd.closeNow();
  utSyncDirectoryOf(target);
  return result;
}

bool utReplaceReported(const ReplaceResult& result, const char* target) {
  const char* temp = result.tempPath.c_str();
  switch (result.stage) {
    case REPLACE_DONE:
      return true;
    case REPLACE_CREATE:
      break;
    case REPLACE_WRITE:
      mesgPane(MESG_ERROR, 0, "Error writing to file `%s':\n\t%s.", temp,
               mesgErrorText(result.error));
      break;
    case REPLACE_RENAME:
      mesgPane(MESG_ERROR, 0, "Error renaming temporary file `%s'\n\tto file `%s':\n\t%s.", temp,
               target, mesgErrorText(result.error));
      break;
  }
  return false;
}

void utRemoveStaleCopies(const std::string& target) {
  std::vector<std::string> removed;
  (void)utTempFileRemoveStale(target.c_str(), &removed);
  // With nothing removed the list is empty and no message appears.
  for (const std::string& name : removed)
    mesgPane(MESG_INFO, 0, "Removed `%s', left by an interrupted write.", name.c_str());
}
