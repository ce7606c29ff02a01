/*
 * Both entry points open the source and run one read-and-write loop, either into the caller's
 * descriptor or into a replacement for the target.
 */
#include "model/fcopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/files.h"

namespace {

// The permission bits for the copy: the existing target's, else the source's.
mode_t fcopyMode(const char* target, int sourceFd) {
  struct stat st;
  // lstat does not follow links, so a symbolic link at the target falls through to the source's
  // mode. Set-id and sticky bits come only from a replaced target: a 04755 source gives 0755.
  if (lstat(target, &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
  if (fstat(sourceFd, &st) == 0) return st.st_mode & 0777;
  return 0600;
}

int fcopyCopyFd(int in, int out) {
  char buf[65536];
  for (;;) {
    ssize_t n = read(in, buf, sizeof buf);
    if (n == 0) return 0;
    if (n < 0) {
      // A signal before any data was read is no failure; read again.
      if (errno == EINTR) continue;
      return -1;
    }
    if (!utWriteAll(out, std::string_view(buf, static_cast<size_t>(n)))) return -1;
  }
}

}  // namespace

int fcopyInto(const char* source, int fd) {
  UniqueFd in(open(source, O_RDONLY | O_CLOEXEC));
  if (in.fd < 0) return -1;
  // Only the source is closed here; fd stays open for the caller.
  return fcopyCopyFd(in.fd, fd);
}

int fcopy(const char* source, const char* target) {
  UniqueFd in(open(source, O_RDONLY | O_CLOEXEC));
  if (in.fd < 0) return -1;
  ReplaceResult result = utReplaceFile(target, fcopyMode(target, in.fd),
                                       [&](int out) { return fcopyCopyFd(in.fd, out) == 0; });
  if (result.stage == REPLACE_DONE) return 0;
  errno = result.error;
  return -1;
}
