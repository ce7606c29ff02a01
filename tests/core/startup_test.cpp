/*
 * Drives the start-up checks: the lock file that marks a running instance, the limits on cached
 * files, and the comparison of installed defaults with the program's version. The lock tests point
 * app_resources.lockFile into a scratch directory and call checkLock, which claims the file,
 * returns silently or ends the process. The other tests set globals, call one function and read
 * the outcome from app_resources or from what the screen fake recorded. Since app_resources is
 * shared by the whole process, the lock fixture and the cache test put its defaults back.
 */
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/mesg.h"
#include "core/resources.h"
#include "core/zaf.h"
#include "fakes/screen_fake.h"

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// `text` as a regular expression that matches exactly it.
std::string quoteRegex(const std::string& text) {
  std::string quoted;
  for (char c : text) {
    // A backslash goes before each special character, so "a.b" becomes "a\.b" and its dot matches
    // nothing but a dot.
    if (std::string(".[]{}()\\*+?^$|").find(c) != std::string::npos) quoted += '\\';
    quoted += c;
  }
  return quoted;
}

// A process number that no longer exists: a child that has ended and was reaped.
int deadPid() {
  pid_t pid = fork();
  if (pid == 0) _exit(0);
  // Until it is waited for, an ended child stays as a zombie and its number still counts as in
  // use.
  waitpid(pid, nullptr, 0);
  return pid;
}

class LockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array, not a
    // pointer to a literal.
    char pattern[] = "/tmp/zaf-lock-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
    lock = dir + "/.zaflock";
    resourcesSetDefaults(&app_resources);
    // The setting borrows the characters of `lock`, so that string must stay unchanged while the
    // checks run; TearDown resets the setting before it dies.
    app_resources.lockFile = lock.c_str();
    host = lockHostName();
    self = host + " " + std::to_string(getpid()) + "\n";
  }
  void TearDown() override {
    unlink(lock.c_str());
    rmdir(dir.c_str());
    resourcesSetDefaults(&app_resources);
  }
  std::string dir, lock, host, self;
};

TEST_F(LockTest, NoLockFileIsCreatedWithHostAndProcess) {
  checkLock();
  EXPECT_EQ(readFile(lock), self);
  removeLock();
  EXPECT_NE(access(lock.c_str(), F_OK), 0);
}

TEST_F(LockTest, StaleLockOfThisHostIsReplaced) {
  writeFile(lock, host + " " + std::to_string(deadPid()) + "\n");
  checkLock();
  EXPECT_EQ(readFile(lock), self);
}

TEST_F(LockTest, LocksHeldElsewhereEndTheStart) {
  pid_t live = fork();
  if (live == 0) {
    // Sleeps until the signal at the end of the test, which keeps the number in use for the whole
    // table.
    pause();
    _exit(0);
  }
  int dead = deadPid();
  // The file's content and what the message names: the host word (at most 63 characters) and
  // the number that followed it.
  static const struct {
    std::string content;
    std::string host;
    // 0 where no number follows the host word: after the 63 h's taken as the host comes another h,
    // not the 12.
    int pid;
  } cases[] = {
      {"elsewhere.example.org " + std::to_string(dead) + "\n", "elsewhere.example.org", dead},
      {host + " " + std::to_string(live) + "\n", host, live},
      {"garbage\n", "garbage", 0},
      {std::string(200, 'h') + " 12\n", std::string(63, 'h'), 0},
  };
  for (const auto& c : cases) {
    writeFile(lock, c.content);
    std::string expected = "An ZAF of yours is running on " + c.host + " as process " +
                           std::to_string(c.pid) +
                           ".\nIf it is no longer running, remove the file \"" + lock + "\".\n";
    // checkLock runs in a child process here, so its exit does not end the test run; the pattern
    // is matched against that child's standard error.
    EXPECT_EXIT(checkLock(), ::testing::ExitedWithCode(255), "^" + quoteRegex(expected) + "$")
        << c.content;
    EXPECT_EQ(readFile(lock), c.content);  // the other instance's file stays
  }
  kill(live, SIGKILL);
  waitpid(live, nullptr, 0);
}

TEST_F(LockTest, EmptyLockFileSettingMeansNoLock) {
  app_resources.lockFile = "";
  checkLock();
  removeLock();
  // Counting the whole directory also catches a lock file made under some other name.
  DIR* d = opendir(dir.c_str());
  int entries = 0;
  while (readdir(d)) ++entries;
  closedir(d);
  EXPECT_EQ(entries, 2);  // . and ..
}

TEST_F(LockTest, UncreatableLockIsSilentlySkipped) {
  std::string missing = dir + "/no/such/dir/lock";
  app_resources.lockFile = missing.c_str();
  checkLock();
  EXPECT_NE(access(missing.c_str(), F_OK), 0);
}

TEST(StartUp, CacheLimits) {
  static const struct {
    // File counts below 10 are raised to 10; negative sizes become 1, while 0 is kept. So {9, -1}
    // gives {10, 1} and {50, 100} passes unchanged.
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
    // No installed version gives one message, a different one adds a second that names both
    // versions, and an equal one gives none.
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
