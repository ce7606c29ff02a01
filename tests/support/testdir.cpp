/*
 * Gives tests a scratch directory, file helpers, and ways to make writing fail. TestDir saves
 * three environment variables, points them at its new directory and reverses both steps when it
 * goes, using testRemoveTree for the files. The file helpers record a gtest failure or return a
 * result, so a test can go on to its own checks. TestMount and testWithFileSizeLimit produce full
 * or read-only conditions for a limited scope.
 */
#include "support/testdir.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

TestDir::TestDir()
    : saved_{{"HOME", false, ""}, {"DOTDIR", false, ""}, {"TMPDIR", false, ""}} {
  // Always under /tmp: TMPDIR may still point at an earlier test's directory.
  char tmpl[] = "/tmp/zaf-test.XXXXXX";
  // Returning here leaves path empty, which tells the destructor that no variable was changed and
  // nothing is to be removed.
  if (!mkdtemp(tmpl)) {
    ADD_FAILURE() << "cannot create a scratch directory in /tmp: " << strerror(errno);
    return;
  }
  path = tmpl;
  for (Saved& s : saved_) {
    // The value is copied before setenv, which may invalidate the pointer from getenv. was_set
    // tells an unset variable from an empty one.
    const char* v = getenv(s.name);
    s.was_set = v != nullptr;
    if (v) s.value = v;
    setenv(s.name, path.c_str(), 1);
  }
}

TestDir::~TestDir() {
  if (path.empty()) return;
  for (const Saved& s : saved_) {
    if (s.was_set)
      setenv(s.name, s.value.c_str(), 1);
    else
      unsetenv(s.name);
  }
  // Only the presence of the variable counts, so an empty value keeps the directory too. The
  // environment has been restored by then.
  if (getenv("ZAF_KEEP_TESTDIR")) {
    fprintf(stderr, "kept scratch directory %s\n", path.c_str());
    return;
  }
  if (!testRemoveTree(path)) ADD_FAILURE() << "cannot remove scratch directory " << path;
}

std::string testPath(const TestDir& dir, const std::string& relative) {
  return dir.path + "/" + relative;
}

bool testWriteFile(const std::string& path, const std::string& content, mode_t mode) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) {
    ADD_FAILURE() << "cannot create " << path << ": " << strerror(errno);
    return false;
  }
  size_t done = 0;
  while (done < content.size()) {
    ssize_t n = write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ADD_FAILURE() << "cannot write " << path << ": " << strerror(errno);
      close(fd);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  fchmod(fd, mode);  // the umask must not change what the test asked for
  // Some filesystems report a failed write only at close, so its result counts as well.
  if (close(fd) != 0) {
    ADD_FAILURE() << "cannot write " << path << ": " << strerror(errno);
    return false;
  }
  return true;
}

std::string testReadFile(const std::string& path, bool* ok) {
  std::string text;
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (ok) *ok = fd >= 0;
  if (fd < 0) return text;
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // A read error midway returns the text read so far, with *ok false.
    if (n < 0 && ok) *ok = false;
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return text;
}

void testExpectUntouched(const std::string& path, bool directory, const std::string& content,
                         const std::string& what) {
  if (directory) {
    struct stat st;
    EXPECT_TRUE(stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) << what;
    rmdir(path.c_str());
  } else {
    EXPECT_EQ(testReadFile(path), content) << what;
  }
}

// lstat does not follow links, so a dangling symbolic link counts as existing.
bool testFileExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// A path that is already missing counts as removed. lstat makes a symbolic link be unlinked
// itself, leaving its target alone.
bool testRemoveTree(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  if (S_ISDIR(st.st_mode)) {
    chmod(path.c_str(), 0700);  // a test may have made it read-only
    if (DIR* d = opendir(path.c_str())) {
      while (dirent* e = readdir(d)) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
        // The result can be ignored: an entry that stays behind makes the rmdir below fail.
        testRemoveTree(path + "/" + e->d_name);
      }
      closedir(d);
    }
    return rmdir(path.c_str()) == 0;
  }
  return unlink(path.c_str()) == 0;
}

TestMount::TestMount(const std::string& at, const char* size) : where(at) {
  // A failure is not checked here, since the directory may exist already; if it is missing, the
  // mount fails and mounted stays false.
  mkdir(where.c_str(), 0755);
  std::string options = std::string("size=") + size;
  mounted = mount("tmpfs", where.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

TestMount::~TestMount() {
  // MNT_DETACH takes the mount out of the tree even while a file on it is still open.
  if (mounted) umount2(where.c_str(), MNT_DETACH);
}

bool TestMount::remountReadOnly() {
  return mounted &&
         mount(nullptr, where.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

std::string testName(const std::string& text) {
  std::string name = text;
  for (char& c : name)
    if (!isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

bool testWithFileSizeLimit(size_t bytes, const std::function<void()>& write) {
  // By default this signal ends the process; ignored, it lets the write fail with EFBIG.
  signal(SIGXFSZ, SIG_IGN);
  rlimit saved{};
  if (getrlimit(RLIMIT_FSIZE, &saved) != 0) return false;
  rlimit small = saved;
  // Only the soft limit is lowered. The hard limit stays, so an unprivileged process can raise the
  // soft one again afterwards.
  small.rlim_cur = bytes;
  if (setrlimit(RLIMIT_FSIZE, &small) != 0) return false;
  write();
  setrlimit(RLIMIT_FSIZE, &saved);
  return true;
}
