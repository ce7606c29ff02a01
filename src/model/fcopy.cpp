#include "model/fcopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/tempnam.h"

namespace {

class FcopyFd {
 public:
  explicit FcopyFd(int fd) : fd_(fd) {}
  ~FcopyFd() {
    if (fd_ >= 0) close(fd_);
  }
  FcopyFd(const FcopyFd&) = delete;
  FcopyFd& operator=(const FcopyFd&) = delete;
  int get() const { return fd_; }
  // Closes now, reporting the result (a failed close can mean lost data).
  int closeNow() {
    int r = close(fd_);
    fd_ = -1;
    return r;
  }

 private:
  int fd_;
};

bool fcopyWriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// The permission bits for the copy: the existing target's, else the source's.
mode_t fcopyMode(const char* target, int sourceFd) {
  struct stat st;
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
      if (errno == EINTR) continue;
      return -1;
    }
    if (!fcopyWriteAll(out, buf, static_cast<size_t>(n))) return -1;
  }
}

}  // namespace

int fcopyInto(const char* source, int fd) {
  FcopyFd in(open(source, O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return -1;
  return fcopyCopyFd(in.get(), fd);
}

int fcopy(const char* source, const char* target) {
  FcopyFd in(open(source, O_RDONLY | O_CLOEXEC));
  if (in.get() < 0) return -1;
  int tmpFd = -1;
  char* tmpName = utTempFile(target, &tmpFd);
  if (!tmpName) return -1;
  FcopyFd out(tmpFd);
  if (tmpFd < 0) {
    int saved = errno;
    free(tmpName);
    errno = saved;
    return -1;
  }
  mode_t mode = fcopyMode(target, in.get());
  bool ok = fcopyCopyFd(in.get(), out.get()) == 0 && fchmod(out.get(), mode) == 0 &&
            out.closeNow() == 0 && rename(tmpName, target) == 0;
  int saved = errno;
  if (!ok) unlink(tmpName);
  free(tmpName);
  errno = saved;
  return ok ? 0 : -1;
}
