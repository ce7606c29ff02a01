#include "core/tempnam.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/utils.h"

namespace {

// The odometer's letters: the first two run from A to Z; the third goes on past Z through the
// small letters and the digits (never punctuation or bytes outside ASCII), then wraps.
constexpr char ODOMETER_DIGITS[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr int ODOMETER_BASES[3] = {26, 26, sizeof ODOMETER_DIGITS - 1};
constexpr int ODOMETER_NAMES = ODOMETER_BASES[0] * ODOMETER_BASES[1] * ODOMETER_BASES[2];

// utTempFile gives up after this many names in a row that are taken.
constexpr int TEMPFILE_TRIES = 10000;

int Odometer[3] = {0, 0, 0};
long TempFileCounter = 0;

// The private directory lives in a fixed buffer so that removing it needs no allocation (it may
// run on the way out of a fault).
char PrivateDir[PATH_MAX] = "";
pid_t PrivateDirOwner = 0;

// The first letter is the fastest; the third wraps round to the start of the whole sequence.
void advanceOdometer() {
  for (int i = 0; i < 3; ++i) {
    if (++Odometer[i] < ODOMETER_BASES[i]) return;
    Odometer[i] = 0;
  }
}

std::string odometerText() {
  std::string text(3, ' ');
  for (int i = 0; i < 3; ++i) text[i] = ODOMETER_DIGITS[Odometer[i]];
  return text;
}

bool usableDirectory(const char* dir) {
  struct stat st;
  return dir && *dir && stat(dir, &st) == 0 && S_ISDIR(st.st_mode) &&
         access(dir, W_OK | X_OK) == 0;
}

std::string tempnamDirectory(const char* directory) {
  if (PrivateDir[0]) return PrivateDir;
  if (const char* env = getenv("TMPDIR"); usableDirectory(env)) return env;
  if (usableDirectory(directory)) return directory;
  // Never the working directory: files with login cookies or article text do not belong there.
  return "/tmp/";
}

// Creates `name` exclusively: a descriptor, or -1 with errno set (EEXIST: the name is taken, by
// anything, including a symbolic link, which is never followed).
int createExclusive(const std::string& name) {
  return open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

// Hands the created file over: the descriptor to the caller, or closed; the name as an owned
// copy.  errno survives for a failed creation.
char* handOver(const std::string& name, int created, int* fd) {
  int saved = errno;
  if (fd)
    *fd = created;
  else if (created >= 0)
    close(created);
  char* copy = utStrdup(name.c_str());
  errno = saved;
  return copy;
}

// Creates the first of up to `tries` names from `nextName` that does not exist yet and hands
// it over (the last name tried, with -1, when none could be created); null with ENAMETOOLONG
// when a name is too long for a path.
template <typename NextName>
char* createFirstFree(int tries, int* fd, NextName nextName) {
  std::string name;
  int created = -1;
  for (int t = 0; t < tries; ++t) {
    name = nextName();
    if (name.size() >= PATH_MAX) {
      errno = ENAMETOOLONG;
      return nullptr;
    }
    created = createExclusive(name);
    if (created >= 0 || errno != EEXIST) break;
  }
  return handOver(name, created, fd);
}

// Removes everything inside the directory open at `dirFd`; `depth` bounds the recursion.
// Uses only system calls that allocate nothing.
void removeContents(int dirFd, int depth) {
  struct LinuxDirent64 {
    ino64_t d_ino;
    off64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
  };
  alignas(8) char buffer[4096];
  // Entries removed while reading may make a pass miss some: read again until a pass finds
  // nothing left to remove.
  for (int pass = 0; pass < 64; ++pass) {
    bool removedAny = false;
    lseek(dirFd, 0, SEEK_SET);
    for (;;) {
      ssize_t n = getdents64(dirFd, buffer, sizeof buffer);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        auto* entry = reinterpret_cast<LinuxDirent64*>(buffer + at);
        at += entry->d_reclen;
        const char* name = entry->d_name;
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
        if (unlinkat(dirFd, name, 0) == 0) {
          removedAny = true;
          continue;
        }
        if (errno != EISDIR || depth >= 16) continue;
        int sub = openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0) continue;
        removeContents(sub, depth + 1);
        close(sub);
        if (unlinkat(dirFd, name, AT_REMOVEDIR) == 0) removedAny = true;
      }
    }
    if (!removedAny) return;
  }
}

// Whether `entry` is exactly a name utTempFile gives for the base name `base`:
// ".<counter>-<pid>-<base>" with both numbers in plain decimal; the pid is stored in *pid.
bool tempFileNameOf(const char* entry, const std::string& base, long* pid) {
  if (entry[0] != '.') return false;
  const char* p = entry + 1;
  auto digits = [&](long* value) {
    const char* start = p;
    long n = 0;
    for (; *p >= '0' && *p <= '9' && p - start < 18; ++p) n = n * 10 + (*p - '0');
    *value = n;
    // Decimal as std::to_string writes it: no leading zero.
    return p > start && *p == '-' && !(start[0] == '0' && p - start > 1);
  };
  long counter = 0;
  if (!digits(&counter)) return false;
  ++p;
  if (!digits(pid) || *pid <= 0) return false;
  ++p;
  return base == p;
}

bool processGone(long pid) {
  return pid > INT_MAX || (kill(static_cast<pid_t>(pid), 0) < 0 && errno == ESRCH);
}

// Whether the entry `name` of the directory open at `dirFd`, left by the process `pid`, may be
// removed: that process is gone and the entry is this user's, of the file type `type` (S_IFREG,
// S_IFDIR), never a link.
bool staleOwnEntry(int dirFd, const char* name, long pid, mode_t type) {
  if (!processGone(pid)) return false;
  struct stat st;
  return fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && (st.st_mode & S_IFMT) == type &&
         st.st_uid == geteuid();
}

// Calls `removeEntry(dirFd, name)` for each entry of the directory `dir`: the number of entries
// it removed (said by returning true), 0 when the directory cannot be read.
template <typename RemoveEntry>
int removeEntriesOf(const std::string& dir, RemoveEntry removeEntry) {
  DIR* d = opendir(dir.c_str());
  if (!d) return 0;
  int count = 0;
  int dirFd = dirfd(d);
  while (const dirent* e = readdir(d))
    if (removeEntry(dirFd, e->d_name)) ++count;
  closedir(d);
  return count;
}

}  // namespace

int utTempFileRemoveStale(const char* name, std::vector<std::string>* removed) {
  std::string path = name ? name : "";
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  if (base.empty()) return 0;
  return removeEntriesOf(dir, [&](int dirFd, const char* entry) {
    long pid = 0;
    // Only this user's plain files: never a link, a directory, or what another user put there.
    if (!tempFileNameOf(entry, base, &pid) || !staleOwnEntry(dirFd, entry, pid, S_IFREG) ||
        unlinkat(dirFd, entry, 0) != 0)
      return false;
    if (removed) removed->push_back((slash == std::string::npos ? "" : dir + "/") + entry);
    return true;
  });
}

const char* utPrivateTmpDirCreate(const char* tmpDir) {
  if (PrivateDir[0]) return PrivateDir;
  std::string base = tmpDir && *tmpDir ? tmpDir : "/tmp";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  // The process number in the name tells a later run whether the directory's owner still
  // lives (utPrivateTmpDirRemoveStale).
  std::string pattern = (base == "/" ? "" : base) + "/zaf-" + std::to_string(getpid()) + "-XXXXXX";
  if (pattern.size() >= sizeof PrivateDir) {
    errno = ENAMETOOLONG;
    return nullptr;
  }
  memcpy(PrivateDir, pattern.c_str(), pattern.size() + 1);
  if (!mkdtemp(PrivateDir)) {
    PrivateDir[0] = '\0';
    return nullptr;
  }
  PrivateDirOwner = getpid();
  return PrivateDir;
}

namespace {

// The process number of a private directory's name "zaf-<pid>-XXXXXX"; false for any other name.
bool privateDirNameOf(const char* entry, long* pid) {
  if (strncmp(entry, "zaf-", 4) != 0) return false;
  const char* p = entry + 4;
  const char* start = p;
  long n = 0;
  for (; *p >= '0' && *p <= '9' && p - start < 18; ++p) n = n * 10 + (*p - '0');
  if (p == start || *p != '-' || (start[0] == '0' && p - start > 1)) return false;
  ++p;
  for (int i = 0; i < 6; ++i, ++p) {
    if (!isalnum(static_cast<unsigned char>(*p))) return false;
  }
  *pid = n;
  return *p == '\0';
}

}  // namespace

int utPrivateTmpDirRemoveStale(const char* tmpDir, std::vector<std::string>* removed) {
  std::string base = tmpDir && *tmpDir ? tmpDir : "/tmp";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return removeEntriesOf(base, [&](int parent, const char* entry) {
    long pid = 0;
    if (!privateDirNameOf(entry, &pid) || !staleOwnEntry(parent, entry, pid, S_IFDIR))
      return false;
    int dirFd = openat(parent, entry, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd < 0) return false;
    removeContents(dirFd, 0);
    close(dirFd);
    if (unlinkat(parent, entry, AT_REMOVEDIR) != 0) return false;
    if (removed) removed->push_back((base == "/" ? "" : base) + "/" + entry);
    return true;
  });
}

const char* utPrivateTmpDir() { return PrivateDir[0] ? PrivateDir : nullptr; }

void utPrivateTmpDirRemove() {
  if (!PrivateDir[0] || getpid() != PrivateDirOwner) return;
  int saved = errno;
  int dirFd = open(PrivateDir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dirFd >= 0) {
    removeContents(dirFd, 0);
    close(dirFd);
  }
  rmdir(PrivateDir);
  PrivateDir[0] = '\0';
  errno = saved;
}

char* utTempnam(const char* directory, const char* prefix, int* fd) {
  std::string dir = tempnamDirectory(directory);
  if (dir.empty() || dir.back() != '/') dir += '/';
  char pid[32];
  snprintf(pid, sizeof pid, "a%05ld", static_cast<long>(getpid()));
  return createFirstFree(ODOMETER_NAMES, fd, [&] {
    advanceOdometer();
    return dir + (prefix ? prefix : "") + odometerText() + pid;
  });
}

char* utTempFile(const char* name, int* fd) {
  std::string path = name ? name : "";
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "./" : path.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  if (dir.size() >= PATH_MAX - 2 || dir.size() + base.size() + 20 >= PATH_MAX) {
    errno = ENAMETOOLONG;
    return nullptr;
  }
  return createFirstFree(TEMPFILE_TRIES, fd, [&] {
    return dir + "." + std::to_string(TempFileCounter++) + "-" +
           std::to_string(static_cast<long>(getpid())) + "-" + base;
  });
}

void utTempnamReset() {
  Odometer[0] = Odometer[1] = Odometer[2] = 0;
  TempFileCounter = 0;
}
