#include <dirent.h>
#include <pwd.h>
#include <sched.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#include "app/startup.h"
#include "core/mesg.h"
#include "core/resources.h"
#include "core/tempnam.h"
#include "core/zaf.h"
#include "fakes/screen_fake.h"
#include "model/varfile.h"
#include "support/subprocess.h"
#include "support/world.h"

namespace {

// `text` as a regular expression that matches exactly it.
std::string quoteRegex(const std::string& text) {
  std::string quoted;
  for (char c : text) {
    if (std::string(".[]{}()\\*+?^$|").find(c) != std::string::npos) quoted += '\\';
    quoted += c;
  }
  return quoted;
}

// Runs `body` in a child process whose standard error is a pipe (which no file size limit cuts
// short); the child's exit status, and what it wrote to standard error in *err.
template <typename Body>
int inChild(Body body, std::string* err) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    dup2(fds[1], 2);
    _exit(body());
  }
  close(fds[1]);
  char buffer[512];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) > 0) err->append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class LockTest : public LockWorldTest {
 protected:
  void SetUp() override {
    LockWorldTest::SetUp();
    host = lockHostName();
    self = host + " " + std::to_string(getpid()) + "\n";
  }
  std::string host, self;
};

TEST_F(LockTest, NoLockFileIsCreatedWithHostAndProcess) {
  checkLock();
  EXPECT_EQ(testReadFile(lock), self);
  removeLock();
  EXPECT_NE(access(lock.c_str(), F_OK), 0);
}

TEST_F(LockTest, StaleLockOfThisHostIsReplaced) {
  testWriteFile(lock, host + " " + std::to_string(testDeadPid()) + "\n");
  checkLock();
  EXPECT_EQ(testReadFile(lock), self);
}

TEST_F(LockTest, LocksHeldElsewhereEndTheStart) {
  TestLiveChild holder;
  const pid_t live = holder.pid;
  int dead = testDeadPid();
  // The file's content and what the message names: the host word and the number that followed
  // it, the host's control characters made visible.
  static const struct {
    std::string content;
    std::string host;
    int pid;
  } cases[] = {
      {"elsewhere.example.org " + std::to_string(dead) + "\n", "elsewhere.example.org", dead},
      {host + " " + std::to_string(live) + "\n", host, live},
      {"\x1b]0;owned\x07\x1b[2Jhost " + std::to_string(dead) + "\n", "^[]0;owned^G^[[2Jhost",
       dead},
  };
  for (const auto& c : cases) {
    testWriteFile(lock, c.content);
    std::string expected = "A ZAF of yours is running on " + c.host + " as process " +
                           std::to_string(c.pid) +
                           ".\nIf it is no longer running, remove the file \"" + lock + "\".\n";
    EXPECT_EXIT(checkLock(), ::testing::ExitedWithCode(255), "^" + quoteRegex(expected) + "$")
        << c.content;
    EXPECT_EQ(testReadFile(lock), c.content);  // the other instance's file stays
  }
}

// A lock that names no host and process (left empty by a full disk, cut short by a kill,
// garbage) blocks nobody: it is reported and replaced.
TEST_F(LockTest, LocksThatNameNobodyAreReportedAndReplaced) {
  static const std::string cases[] = {
      "",
      "\n",
      "garbage\n",
      "garbage",
      host + "\n",
      host + " 12",  // no newline: the write was cut short
      host + " 12x\n",
      host + " -5\n",
      host + " 0\n",
      host + " 99999999999999999999\n",
      std::string(200, 'h') + " 12\n",
      " 12\n",
      std::string("\0\0\0\0", 4),
  };
  for (const std::string& content : cases) {
    testWriteFile(lock, content);
    testing::internal::CaptureStderr();
    checkLock();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(testReadFile(lock), self) << content;
    EXPECT_NE(err.find("The lock file `" + lock + "' names no host and process:\n\tit is "
                       "stale and is replaced.\n"),
              std::string::npos)
        << content << ": " << err;
    removeLock();
  }
}

// A lock that cannot be read (here a directory) is neither honoured nor removed: the start goes
// on without one and says so.
TEST_F(LockTest, UnreadableLockIsReportedAndLeftAlone) {
  ASSERT_EQ(mkdir(lock.c_str(), 0755), 0);
  testing::internal::CaptureStderr();
  checkLock();
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Cannot read the lock file `" + lock +
                     "':\n\tIs a directory.\n\tStarting without a lock.\n"),
            std::string::npos)
      << err;
  struct stat st;
  EXPECT_TRUE(stat(lock.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
  rmdir(lock.c_str());
}

// A lock naming this host and this very process number was left by an earlier process that had
// the same number (after a restart): it is stale, not a lock held by a live process.
TEST_F(LockTest, LockNamingThisProcessIsStale) {
  testWriteFile(lock, self);
  checkLock();
  EXPECT_EQ(testReadFile(lock), self);
}

// A lock that cannot be written whole is not left behind, and the start goes on without one.
TEST_F(LockTest, ShortWriteRemovesTheLockAndSaysWhy) {
  std::string small = dir.path + "/small";
  ASSERT_EQ(mkdir(small.c_str(), 0755), 0);
  bool mounted = mount("tmpfs", small.c_str(), "tmpfs", 0, "size=16k") == 0;
  std::string fullLock = small + "/.zaflock";
  if (mounted) {
    // Fill the small filesystem to the last block.
    std::ofstream filler(small + "/filler");
    std::string block(4096, 'x');
    while (filler.write(block.data(), block.size()) && filler.flush()) {
    }
  }
  const struct {
    const char* what;
    std::string lock;
    rlim_t sizeLimit;  // RLIM_INFINITY: none
    const char* reason;
  } cases[] = {
      {"a file size limit of 4 bytes", lock, 4, "File too large"},
      {"a full filesystem", fullLock, RLIM_INFINITY, "No space left on device"},
  };
  for (const auto& c : cases) {
    if (c.sizeLimit == RLIM_INFINITY && !mounted) continue;  // mounting needs root
    app_resources.lockFile = c.lock.c_str();
    std::string err;
    int status = inChild(
        [&] {
          signal(SIGXFSZ, SIG_IGN);
          rlimit limit = {c.sizeLimit, c.sizeLimit};
          if (c.sizeLimit != RLIM_INFINITY) setrlimit(RLIMIT_FSIZE, &limit);
          checkLock();
          return 7;  // the start goes on
        },
        &err);
    EXPECT_EQ(status, 7) << c.what;
    EXPECT_NE(err.find("Cannot write the lock file `" + c.lock + "':\n\t" + c.reason +
                       ".\n\tIt was removed; starting without a lock.\n"),
              std::string::npos)
        << c.what << ": " << err;
    EXPECT_NE(access(c.lock.c_str(), F_OK), 0) << c.what;
  }
  if (mounted) umount2(small.c_str(), MNT_DETACH);
  rmdir(small.c_str());
}

TEST_F(LockTest, EmptyLockFileSettingMeansNoLock) {
  app_resources.lockFile = "";
  checkLock();
  removeLock();
  DIR* d = opendir(dir.path.c_str());
  int entries = 0;
  while (readdir(d)) ++entries;
  closedir(d);
  EXPECT_EQ(entries, 2);  // . and ..
}

TEST_F(LockTest, UncreatableLockIsSilentlySkipped) {
  std::string missing = dir.path + "/no/such/dir.path/lock";
  app_resources.lockFile = missing.c_str();
  checkLock();
  EXPECT_NE(access(missing.c_str(), F_OK), 0);
}

// A user id the password database does not know.
uid_t unknownUid() {
  uid_t unknown = 54321;
  while (getpwuid(unknown)) ++unknown;
  return unknown;
}

// Makes this process a user the password database does not know: root changes its user id,
// anybody else maps an unknown id in a user namespace of its own.  False when neither works.
bool becomeUnknownUser() {
  uid_t unknown = unknownUid();
  if (geteuid() == 0) return setgid(unknown) == 0 && setuid(unknown) == 0;
  uid_t outer = geteuid();
  if (unshare(CLONE_NEWUSER) != 0) return false;
  std::ofstream("/proc/self/setgroups") << "deny";
  std::ofstream(std::string("/proc/self/uid_map")) << unknown << " " << outer << " 1\n";
  return getuid() == unknown;
}

// Without a home directory (HOME unset or empty, and no entry in the password database) the
// start stops with the reason, before any file is looked for in "/".
TEST_F(LockTest, NoHomeDirectoryStopsTheStart) {
  app_resources.lockFile = "~/.zaflock";
  for (const char* home : {static_cast<const char*>(nullptr), ""}) {
    auto start = [&] {
      if (!becomeUnknownUser()) {
        fprintf(stderr, "cannot become an unknown user\n");
        exit(3);
      }
      if (home)
        setenv("HOME", home, 1);
      else
        unsetenv("HOME");
      checkLock();
      exit(4);
    };
    EXPECT_EXIT(start(), ::testing::ExitedWithCode(255),
                "^" + quoteRegex("zaf: Cannot find your home directory:\n\tHOME is not set and "
                                 "the password database has no entry for user " +
                                 std::to_string(unknownUid()) + ".\n") +
                    "$")
        << (home ? "empty HOME" : "unset HOME");
  }
}

// A temporary directory that cannot hold the private directory is reported, and the private
// directory is made in /tmp instead (never in the working directory).
TEST_F(LockTest, BadTemporaryDirectoryIsReportedAndTmpTakesItsPlace) {
  std::string plainFile = dir.path + "/plain";
  testWriteFile(plainFile, "x");
  std::string missing = dir.path + "/missing";
  const struct {
    std::string tmpDir;
    std::string placedIn;
    std::string report;  // "": none
  } cases[] = {
      {dir.path, dir.path, ""},
      {missing, "/tmp",
       "Cannot make a private directory in the temporary directory `" + missing +
           "':\n\tNo such file or directory.\n\tUsing /tmp instead.\n"},
      {plainFile, "/tmp",
       "Cannot make a private directory in the temporary directory `" + plainFile +
           "':\n\tNot a directory.\n\tUsing /tmp instead.\n"},
  };
  for (const auto& c : cases) {
    testing::internal::CaptureStderr();
    std::string made = makePrivateTmpDir(c.tmpDir.c_str());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(made.substr(0, c.placedIn.size() + 4), c.placedIn + "/zaf") << c.tmpDir;
    EXPECT_EQ(utPrivateTmpDir() ? utPrivateTmpDir() : "", made) << c.tmpDir;
    if (c.report.empty())
      EXPECT_EQ(err, "") << c.tmpDir;
    else
      EXPECT_NE(err.find(c.report), std::string::npos) << c.tmpDir << ": " << err;
    utPrivateTmpDirRemove();
  }
  unlink(plainFile.c_str());
}

class CacheFileTest : public WorldTest {
 protected:
  void TearDown() override {
    var_free(cache_variables);
    cache_variables = nullptr;
    WorldTest::TearDown();
  }
};

// The copies of the cache file that writers killed before their rename left beside it are
// removed when the file is first read, and said so: exactly the writer's names for the file in
// use, this user's, of processes that no longer exist.  The file itself is read as before.
TEST_F(CacheFileTest, LeftOverCopiesOfKilledWritersAreRemoved) {
  app_resources.nntpServer = "news.zaf.test";
  const std::string base = ".zafcache-news.zaf.test";
  ASSERT_TRUE(testWriteFile(dir.path + "/" + base, "&newgroups_date 20240101 000000\n"));
  std::string dead = std::to_string(testDeadPid());
  std::string self = std::to_string(getpid());
  const struct {
    std::string name;
    bool removed;
  } cases[] = {
      {".0-" + dead + "-" + base, true},
      {".12-" + dead + "-" + base, true},
      {".0-" + self + "-" + base, false},  // this process is alive
      {".0-" + dead + "-.zafcache", false},  // the copy of another file
      {".0-" + dead + "-" + base + ".old", false},
      {"0-" + dead + "-" + base, false},
      {".0-" + dead + base, false},
      {"notes", false},
  };
  for (const auto& c : cases) ASSERT_TRUE(testWriteFile(dir.path + "/" + c.name, "&half\n"));
  // Another user's file of the name is left too (only root can make one).
  std::string theirs = ".1-" + dead + "-" + base;
  ASSERT_TRUE(testWriteFile(dir.path + "/" + theirs, "&theirs\n"));
  bool chowned = chown((dir.path + "/" + theirs).c_str(), 65534, 65534) == 0;

  readCacheFile();
  EXPECT_EQ(cache_file, dir.path + "/" + base);
  char* date = var_get_value(cache_variables, "newgroups_date");
  EXPECT_STREQ(date, "20240101 000000");
  free(date);
  for (const auto& c : cases) {
    std::string path = dir.path + "/" + c.name;
    EXPECT_EQ(access(path.c_str(), F_OK) == 0, !c.removed) << c.name;
    std::string report = "Removed `" + path + "', left by an interrupted write.";
    EXPECT_EQ(std::count_if(FakeInfoWindow.begin(), FakeInfoWindow.end(),
                            [&](const std::string& m) { return m.find(report) != std::string::npos; }),
              c.removed ? 1 : 0)
        << c.name;
  }
  EXPECT_EQ(access((dir.path + "/" + theirs).c_str(), F_OK) == 0, chowned);
}

TEST(StartUp, CacheLimits) {
  static const struct {
    int files, size, wantFiles, wantSize;
  } cases[] = {{9, -1, 10, 1}, {10, 0, 10, 0}, {50, 100, 50, 100}, {-3, -50, 10, 1}};
  for (const auto& c : cases) {
    app_resources.cacheFilesMaxFiles = c.files;
    app_resources.cacheFilesMaxSize = c.size;
    applyCacheLimits();
    EXPECT_EQ(app_resources.cacheFilesMaxFiles, c.wantFiles) << c.files;
    EXPECT_EQ(app_resources.cacheFilesMaxSize, c.wantSize) << c.size;
  }
  resourcesSetDefaults(&app_resources);
}

TEST(StartUp, ApplicationDefaultsVersionCheck) {
  static const struct {
    const char* installed;
    size_t messages;
  } cases[] = {{nullptr, 1}, {"0.0.1-old", 2}, {"1.0", 0}};
  for (const auto& c : cases) {
    fakeScreenReset();
    mesgReset();
    ZAFState = STATE_DISPLAY_UP;
    checkAppDefaultsVersion(c.installed, "1.0");
    EXPECT_EQ(FakeInfoWindow.size(), c.messages) << (c.installed ? c.installed : "(unset)");
    if (c.messages) {
      EXPECT_NE(FakeInfoWindowText.find("The current ZAF Application Defaults file is not "
                                        "installed.\n\tAs a result"),
                std::string::npos);
    }
  }
  fakeScreenReset();
  mesgReset();
  checkAppDefaultsVersion("0.0.1-old", "1.0");
  ASSERT_EQ(FakeInfoWindow.size(), 2u);
  EXPECT_EQ(FakeInfoWindow[1],
            "\n          Installed Application Defaults file version is `0.0.1-old'.\n\tZAF "
            "executable version is `1.0'.");
  ZAFState = 0;
}

}  // namespace
