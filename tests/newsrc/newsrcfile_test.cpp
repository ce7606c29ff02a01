// Reading, writing and the back-up copy of the .newsrc against real files: creation, failures
// that must leave the old file whole (a full filesystem, a read-only directory, a failing
// rename), a writer killed at random moments, changes made by another program, and a large
// round trip.
#include "newsrc/newsrcfile.h"

#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <dirent.h>
#include <time.h>

#include <random>

#include "newsrc_world.h"
#include "reading/internals.h"
#include "support/killed_writer.h"
#include "support/subprocess.h"

namespace {

class NewsrcFileTest : public NewsrcWorld {
 protected:
  std::vector<std::string> mounts;

  void TearDown() override {
    for (auto it = mounts.rbegin(); it != mounts.rend(); ++it) umount2(it->c_str(), MNT_DETACH);
    NewsrcWorld::TearDown();
  }

  // One message was reported: it starts with `start` and holds `part`.
  static void expectOneMessage(const std::string& start, const std::string& part) {
    std::vector<std::string> reported = messages();
    ASSERT_EQ(reported.size(), 1u) << testing::PrintToString(reported);
    EXPECT_EQ(reported[0].rfind(start, 0), 0u) << reported[0];
    EXPECT_NE(reported[0].find(part), std::string::npos) << reported[0];
  }

  // The names in `directory` other than "." and "..".
  static std::vector<std::string> listDir(const std::string& directory) {
    std::vector<std::string> names;
    DIR* d = opendir(directory.c_str());
    if (!d) return names;
    while (dirent* e = readdir(d))
      if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) names.push_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
  }

  // A small filesystem of its own at dir/small; false when mounting is impossible here.
  bool mountSmall(const char* size) {
    std::string where = dir + "/small";
    mkdir(where.c_str(), 0755);
    std::string options = std::string("size=") + size;
    if (mount("tmpfs", where.c_str(), "tmpfs", 0, options.c_str()) != 0) return false;
    mounts.push_back(where);
    return true;
  }

  // Points the .newsrc (and its back-up) into `directory`.
  void useDirectory(const std::string& directory) {
    newsrcPath = directory + "/.newsrc";
    backupPath = directory + "/.oldnewsrc";
    app_resources.newsrcFile = newsrcPath.c_str();
    app_resources.saveNewsrcFile = backupPath.c_str();
  }

  // `n` groups, read from a .newsrc that lists them all (every third unsubscribed).
  std::string readGroups(int n, const char* prefix = "g") {
    std::string text;
    for (int i = 0; i < n; ++i) {
      std::string name = std::string(prefix) + ".group" + std::to_string(i);
      addGroup(name.c_str(), 1, 1000);
      text += name + (i % 3 ? ": 1-500,502,600-700\n" : "! 1-10,20\n");
    }
    writeNewsrc(text);
    EXPECT_TRUE(readnewsrc());
    return text;
  }
};

TEST_F(NewsrcFileTest, MissingNewsrcIsCreatedReadAndBackedUp) {
  addGroup("news.announce.newusers", 1, 10);
  ASSERT_TRUE(readnewsrc());
  EXPECT_EQ(readFile(newsrcPath), "news.announce.newusers:\n");
  EXPECT_EQ(readFile(backupPath), "news.announce.newusers:\n");
  ASSERT_EQ(MaxGroupNumber, 1u);
  EXPECT_TRUE(Newsrc[0]->status & GROUP_SUBSCRIBED);
  EXPECT_EQ(messages(), std::vector<std::string>{"Creating .newsrc file `" + newsrcPath +
                                                 "' for you."});
}

TEST_F(NewsrcFileTest, NewsrcThatCannotBeCreatedFailsTheRead) {
  useDirectory(dir + "/missing");
  EXPECT_FALSE(readnewsrc());
  EXPECT_EQ(messages().back(), "Cannot create .newsrc file `" + newsrcPath +
                                   "':\n\tNo such file or directory.");
  EXPECT_FALSE(NewsrcFile) << "the name is resolved again by the next attempt";
}

TEST_F(NewsrcFileTest, CreatedNewsrcWithUnknownGroupGivesEmptyOrderAndNoWrite) {
  ASSERT_TRUE(readnewsrc());
  EXPECT_EQ(MaxGroupNumber, 0u);
  ASSERT_EQ(messages().size(), 2u);
  EXPECT_EQ(messages()[1],
            "Newsgroup `news.announce.newusers' does not exist.\n\tRemoving it from your .newsrc "
            "file.");
  struct stat before;
  ASSERT_EQ(stat(newsrcPath.c_str(), &before), 0);
  ASSERT_TRUE(updatenewsrc());
  EXPECT_EQ(readFile(newsrcPath), "news.announce.newusers:\n");
  EXPECT_EQ(listDir(dir), (std::vector<std::string>{".newsrc", ".oldnewsrc"}));
}

TEST_F(NewsrcFileTest, ServerSpecificNewsrcIsUsedWhenItExists) {
  addGroup("g.one", 1, 10);
  setenv("NNTPSERVER", "news.example", 1);
  writeFile(newsrcPath + "-news.example", "g.one: 1-4\n");
  writeNewsrc("g.one: 1\n");
  bool read = readnewsrc();
  unsetenv("NNTPSERVER");
  ASSERT_TRUE(read);
  EXPECT_TRUE(isLongNewsrcFile());
  EXPECT_EQ(*NewsrcFile, newsrcPath + "-news.example");
  EXPECT_EQ(readFile(backupPath + "-news.example"), "g.one: 1-4\n");
  EXPECT_NE(access(backupPath.c_str(), F_OK), 0);
  markArticleSpan(Newsrc[0], 5, 6);
  ASSERT_TRUE(updatenewsrc());
  EXPECT_EQ(readFile(newsrcPath + "-news.example"), "g.one: 1-6\n");
  EXPECT_EQ(readFile(newsrcPath), "g.one: 1\n");
}

TEST(BackupNameTest, AnotherNewsrcKeepsItsBackupBesideIt) {
  const struct {
    const char* newsrc;
    const char* save;
    const char* backup;
  } cases[] = {
      {"~/.newsrc", "~/.oldnewsrc", "~/.oldnewsrc"},  // the default pair stays
      {"~/.newsrc-work", "~/.oldnewsrc", "~/.oldnewsrc-work"},
      {"/tmp/x/.newsrc", "~/.oldnewsrc", "/tmp/x/.oldnewsrc"},
      {"/tmp/x/news.rc", "~/.oldnewsrc", "/tmp/x/news.rc.old"},
      {"test-newsrc", "~/.oldnewsrc", "test-newsrc.old"},  // relative: beside it, under DOTDIR
      {"/tmp/x/news.rc", "/tmp/y/saved", "/tmp/y/saved"},  // a back-up named by the user stays
      {"~/.newsrc", "/tmp/y/saved", "/tmp/y/saved"},
      {"/tmp/x/", "~/.oldnewsrc", "~/.oldnewsrc"},
  };
  for (const auto& c : cases) EXPECT_EQ(backupNewsrcName(c.newsrc, c.save), c.backup) << c.newsrc;
}

TEST_F(NewsrcFileTest, ReadingAnotherNewsrcLeavesTheUsersBackupAlone) {
  addGroup("g.one", 1, 10);
  writeFile(dir + "/.oldnewsrc", "the user's backup\n");
  writeFile(dir + "/.newsrc-test", "g.one: 1-3\n");
  app_resources.newsrcFile = "~/.newsrc-test";
  app_resources.saveNewsrcFile = "~/.oldnewsrc";
  ASSERT_TRUE(readnewsrc());
  EXPECT_EQ(readFile(dir + "/.oldnewsrc"), "the user's backup\n");
  EXPECT_EQ(readFile(dir + "/.oldnewsrc-test"), "g.one: 1-3\n");

  // The default pair keeps its default back-up.
  freeNewsrc();
  NewsrcFile.reset();
  writeFile(dir + "/.newsrc", "g.one: 1-5\n");
  app_resources.newsrcFile = "~/.newsrc";
  ASSERT_TRUE(readnewsrc());
  EXPECT_EQ(readFile(dir + "/.oldnewsrc"), "g.one: 1-5\n");
}

TEST_F(NewsrcFileTest, DerivedBackupNameTakesTheServerSuffixOfTheNewsrc) {
  addGroup("g.one", 1, 10);
  writeFile(dir + "/.oldnewsrc-news.example", "the user's backup\n");
  setenv("NNTPSERVER", "news.example", 1);
  writeFile(dir + "/.newsrc-test-news.example", "g.one: 1-4\n");
  app_resources.newsrcFile = "~/.newsrc-test";
  app_resources.saveNewsrcFile = "~/.oldnewsrc";
  bool read = readnewsrc();
  unsetenv("NNTPSERVER");
  ASSERT_TRUE(read);
  EXPECT_EQ(readFile(dir + "/.oldnewsrc-test-news.example"), "g.one: 1-4\n");
  EXPECT_EQ(readFile(dir + "/.oldnewsrc-news.example"), "the user's backup\n");
}

TEST_F(NewsrcFileTest, UnreadableFilesFailTheRead) {
  static const struct {
    const char* text;
    const char* message;  // %s is the .newsrc path
  } cases[] = {
      {"", ".newsrc file `%s' is empty.\n\tAborting."},
      {"g.one: 1\ng.two: 2", "Cannot parse .newsrc file `%s' --\n\terror on line 2."},
      {"\n", "Cannot parse .newsrc file `%s' --\n\terror on line 1."},
  };
  for (const auto& c : cases) {
    addGroup("g.one", 1, 10);
    addGroup("g.two", 1, 10);
    writeNewsrc(c.text);
    EXPECT_FALSE(readnewsrc()) << c.text;
    EXPECT_EQ(MaxGroupNumber, 0u);
    std::string expected = c.message;
    expected.replace(expected.find("%s"), 2, newsrcPath);
    ASSERT_FALSE(messages().empty());
    EXPECT_EQ(messages().back(), expected);
    EXPECT_NE(access(backupPath.c_str(), F_OK), 0) << "no back-up of an unread file";
    TearDown();
    SetUp();
  }
}

// A .newsrc that cannot be read as a stream (here a directory) ends the program as the scanner's
// read error does, through the exit path.
TEST_F(NewsrcFileTest, ReadErrorEndsTheProgram) {
  ASSERT_EQ(mkdir(newsrcPath.c_str(), 0755), 0);
  EXPECT_EXIT(
      {
        ZAFState = 0;
        (void)readnewsrc();
        _exit(3);
      },
      ::testing::ExitedWithCode(255), "input in flex scanner failed");
}

// With the window up, a fatal scanner error is shown in the exit dialog too, not only on standard
// error; the lock goes and the .newsrc stays as it was.
TEST_F(NewsrcFileTest, FatalScannerErrorsShowTheExitDialog) {
  std::string lock = dir + "/.zaflock";
  app_resources.lockFile = lock.c_str();
  const std::string hugeName(100 * 1024, 'n');
  const struct {
    const char* what;
    bool directory;
    std::string content;
    const char* scanner;  // the scanner's line on standard error
    const char* reason;   // what the dialog says after the file name
  } cases[] = {
      {"a directory", true, "", "input in flex scanner failed",
       "input in flex scanner failed: Is a directory"},
      {"a 100 KB group name", false, "g.one: 1-3\n" + hugeName + ": 1-5\n",
       "input buffer overflow, can't enlarge buffer because scanner uses REJECT",
       "input buffer overflow, can't enlarge buffer because scanner uses REJECT"},
      {"a 9000-character group name", false, std::string(9000, 'n') + ": 1\n",
       "token too large, exceeds YYLMAX", "token too large, exceeds YYLMAX"},
  };
  for (const auto& c : cases) {
    if (c.directory)
      ASSERT_EQ(mkdir(newsrcPath.c_str(), 0755), 0);
    else
      writeNewsrc(c.content);
    auto start = [] {
      checkLock();
      ZAFState = STATE_DISPLAY_UP;
      // What the exit dialog was asked, said on the way out.
      atexit([] {
        for (const std::string& d : FakeExitDialogs) fprintf(stderr, "dialog: %s|\n", d.c_str());
      });
      (void)readnewsrc();
      _exit(3);
    };
    std::string dialog = "Cannot read .newsrc file `" + newsrcPath + "':\n\t" + c.reason + ".";
    std::string expected = std::string(c.scanner) + "\ndialog: " + dialog + "|\n";
    std::string quoted;  // as a regular expression that matches exactly it
    for (char ch : expected) {
      if (strchr(".[]{}()\\*+?^$|", ch)) quoted += '\\';
      quoted += ch;
    }
    EXPECT_EXIT(start(), ::testing::ExitedWithCode(255), "^" + quoted + "$") << c.what;
    EXPECT_NE(access(lock.c_str(), F_OK), 0) << c.what << ": the lock was left";
    testExpectUntouched(newsrcPath, c.directory, c.content, c.what);
    EXPECT_EQ(listDir(dir), std::vector<std::string>(c.directory ? 0 : 1, ".newsrc")) << c.what;
  }
}

TEST_F(NewsrcFileTest, FailedBackupFailsTheRead) {
  addGroup("g.one", 1, 10);
  writeNewsrc("g.one: 1-3\n");
  std::string backup = dir + "/missing-dir/backup";
  app_resources.saveNewsrcFile = backup.c_str();
  EXPECT_FALSE(readnewsrc());
  EXPECT_EQ(MaxGroupNumber, 0u);
  ASSERT_FALSE(messages().empty());
  EXPECT_EQ(messages().back().rfind("Cannot open .newsrc save file `" + backup +
                                        "'\n\tfor writing: No such file or directory.",
                                    0),
            0u)
      << messages().back();
}

TEST_F(NewsrcFileTest, LargeRoundTripKeepsRangesOptionsAndOrder) {
  std::mt19937 rng(7);
  std::string text = "options -q -z\n";
  for (int i = 0; i < 30000; ++i) {
    // Names in an order that is not the alphabetical one.
    std::string name = "grp." + std::to_string((i * 7919) % 30000) + ".x";
    long last = 1000 + static_cast<long>(rng() % 100000);
    addGroup(name.c_str(), 1, last);
    std::string list;
    long n = 1 + static_cast<long>(rng() % 50);
    for (int k = 0; k < 6 && n < last; ++k) {
      long hi = std::min(last, n + static_cast<long>(rng() % 400));
      list += (list.empty() ? " " : ",") + std::to_string(n);
      if (hi > n) list += "-" + std::to_string(hi);
      n = hi + 2 + static_cast<long>(rng() % 300);
    }
    text += name + (i % 4 ? ":" : "!") + list + "\n";
  }
  writeNewsrc(text);
  ASSERT_TRUE(readnewsrc());
  EXPECT_EQ(MaxGroupNumber, 30000u);
  ASSERT_TRUE(updatenewsrc());
  EXPECT_EQ(readFile(newsrcPath), text);
  EXPECT_EQ(readFile(backupPath), text);
}

TEST_F(NewsrcFileTest, WriteKeepsPermissionsAndALinkedNewsrcStaysLinked) {
  std::string real = dir + "/dotfiles-newsrc";
  writeFile(real, "g.one: 1\n");
  ASSERT_EQ(chmod(real.c_str(), 0640), 0);
  ASSERT_EQ(symlink(real.c_str(), newsrcPath.c_str()), 0);
  addGroup("g.one", 1, 10);
  ASSERT_TRUE(readnewsrc());
  markArticleSpan(Newsrc[0], 1, 4);
  ASSERT_TRUE(updatenewsrc());
  struct stat st;
  ASSERT_EQ(lstat(newsrcPath.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(readFile(real), "g.one: 1-4\n");
  ASSERT_EQ(stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(NewsrcFileTest, FullFilesystemLeavesTheOldNewsrcWhole) {
  bool small = mountSmall("64k");
  if (small) useDirectory(dir + "/small");
  std::string old = readGroups(200);
  ASSERT_LT(old.size(), 20000u);
  // Grow the text beyond what the filesystem (or the file size limit) can take.
  for (int i = 0; i < 3000; ++i) {
    std::string name = "big.group.with.a.long.name." + std::to_string(i);
    ASSERT_EQ(addToNewsrcEnd(addGroup(name.c_str(), 1, 9)->name, false), OrderResult::Done);
  }
  rlimit saved{};
  if (!small) {
    // No mount possible here: the same ENOSPC-like refusal from the file size limit.
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit lim = saved;
    lim.rlim_cur = 64 * 1024;
    signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &lim);
  }
  FakeInfoWindow.clear();
  bool ok = updatenewsrc();
  if (!small) setrlimit(RLIMIT_FSIZE, &saved);
  EXPECT_FALSE(ok);
  EXPECT_EQ(readFile(newsrcPath), old);
  EXPECT_EQ(listDir(small ? dir + "/small" : dir),
            (std::vector<std::string>{".newsrc", ".oldnewsrc"}));
  expectOneMessage("Error writing to file `",
                   small ? "No space left on device." : "File too large.");
}

TEST_F(NewsrcFileTest, ReadOnlyDirectoryLeavesTheOldNewsrcWhole) {
  ASSERT_TRUE(mountSmall("256k")) << "this test needs a filesystem of its own (run as root)";
  std::string small = dir + "/small";
  useDirectory(small);
  std::string old = readGroups(50);
  ASSERT_EQ(mount(nullptr, small.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
  FakeInfoWindow.clear();
  EXPECT_FALSE(updatenewsrc());
  EXPECT_EQ(readFile(newsrcPath), old);
  expectOneMessage("Cannot open .newsrc temporary file `" + small + "/.",
                   "\n\tfor writing: Read-only file system.");
}

TEST_F(NewsrcFileTest, FailingRenameLeavesTheOldNewsrcWhole) {
  std::string old = readGroups(50);
  // A file mounted over the .newsrc cannot be replaced by a rename (EBUSY).
  std::string over = dir + "/over";
  writeFile(over, old);
  ASSERT_EQ(mount(over.c_str(), newsrcPath.c_str(), nullptr, MS_BIND, nullptr), 0)
      << "this test needs to bind-mount a file (run as root)";
  mounts.push_back(newsrcPath);
  markArticleSpan(Newsrc[1], 1, 900);
  FakeConfirmAnswers.push_back(true);  // the mounted file counts as changed
  FakeInfoWindow.clear();
  EXPECT_FALSE(updatenewsrc());
  EXPECT_EQ(readFile(newsrcPath), old);
  expectOneMessage("Error renaming temporary file `" + dir + "/.",
                   "'\n\tto file `" + newsrcPath + "':\n\tDevice or resource busy.");
  EXPECT_EQ(listDir(dir), (std::vector<std::string>{".newsrc", ".oldnewsrc", "over"}));
}

// A writer killed at any moment leaves the old or the new file, never a part of one.
TEST_F(NewsrcFileTest, KilledWriterLeavesTheOldOrTheNewFile) {
  readGroups(60000);
  std::string textA = formatted();
  Newsrc[5]->status ^= GROUP_SUBSCRIBED;
  std::string textB = formatted();
  Newsrc[5]->status ^= GROUP_SUBSCRIBED;
  ASSERT_TRUE(updatenewsrc());
  ASSERT_EQ(readFile(newsrcPath), textA);
  std::mt19937 rng(11);
  int sawA = 0, sawB = 0;
  for (int round = 0; round < 25; ++round) {
    // The last child's write is not a change by another program.
    ASSERT_EQ(stat(newsrcPath.c_str(), &lastStat), 0);
    ASSERT_NO_FATAL_FAILURE(killWriterAtRandom(rng, 40000000, [] {
      do Newsrc[5]->status ^= GROUP_SUBSCRIBED;
      while (updatenewsrc());
    }));
    std::string now = readFile(newsrcPath);
    ASSERT_TRUE(now == textA || now == textB) << "round " << round << ": " << now.size()
                                              << " bytes, not the old or the new file";
    (now == textA ? sawA : sawB)++;
  }
  EXPECT_GT(sawA + sawB, 0);
  // The copies the killed writers left are private to the user, and the next start removes
  // them; the .newsrc and its back-up are all that is left.
  for (const std::string& name : listDir(dir)) {
    struct stat st;
    ASSERT_EQ(stat((dir + "/" + name).c_str(), &st), 0);
    if (name != ".newsrc" && name != ".oldnewsrc") {
      EXPECT_EQ(st.st_mode & 07777, 0600u) << name;
    }
  }
  freeNewsrc();
  newsrcReset();
  ASSERT_TRUE(readnewsrc());
  EXPECT_EQ(listDir(dir), (std::vector<std::string>{".newsrc", ".oldnewsrc"}));
}

// At start-up the copies of the .newsrc and of its back-up that a writer killed before its
// rename left are removed: exactly the writer's names, of processes that no longer exist.
TEST_F(NewsrcFileTest, LeftOverCopiesOfKilledWritersAreRemoved) {
  addGroup("g.one", 1, 10);
  writeNewsrc("g.one: 1-3\n");
  TestLiveChild holder;
  const pid_t live = holder.pid;
  std::string dead = std::to_string(testDeadPid());
  std::string self = std::to_string(getpid());
  const struct {
    std::string name;
    bool removed;
  } cases[] = {
      {".0-" + dead + "-.newsrc", true},
      {".17-" + dead + "-.newsrc", true},
      {".0-" + dead + "-.oldnewsrc", true},
      {".0-" + std::to_string(live) + "-.newsrc", false},  // its writer may still be at work
      {".0-" + self + "-.newsrc", false},
      {".0-99999999999-.newsrc", true},                      // no process can have that number
      {".0-" + dead + "-.newsrc-news", false},               // another file's copy
      {".0-" + dead + "-.newsrc.keep", false},
      {".0-" + dead + "-newsrc", false},
      {"0-" + dead + "-.newsrc", false},
      {".x-" + dead + "-.newsrc", false},
      {".01-" + dead + "-.newsrc", false},
      {".0--" + dead + "-.newsrc", false},
      {".0-" + dead + ".newsrc", false},
  };
  for (const auto& c : cases) writeFile(dir + "/" + c.name, std::string(1000, 'x'));
  // Only plain files are removed: a link or a directory of that name stays.
  std::string link = ".1-" + dead + "-.newsrc";
  std::string subdir = ".2-" + dead + "-.newsrc";
  ASSERT_EQ(symlink((dir + "/.newsrc").c_str(), (dir + "/" + link).c_str()), 0);
  ASSERT_EQ(mkdir((dir + "/" + subdir).c_str(), 0700), 0);
  ASSERT_TRUE(readnewsrc());
  std::vector<std::string> expected = {".newsrc", ".oldnewsrc", link, subdir};
  for (const auto& c : cases)
    if (!c.removed) expected.push_back(c.name);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listDir(dir), expected);
  EXPECT_EQ(readFile(newsrcPath), "g.one: 1-3\n");
  std::vector<std::string> reported = messages();
  for (const auto& c : cases) {
    std::string report = "Removed `" + dir + "/" + c.name + "', left by an interrupted write.";
    EXPECT_EQ(std::count(reported.begin(), reported.end(), report), c.removed ? 1 : 0) << c.name;
  }
}

TEST_F(NewsrcFileTest, ChangeByAnotherProgramIsNotOverwrittenSilently) {
  readGroups(5);
  // Between the read and the first write, and between two writes.
  for (int round = 0; round < 2; ++round) {
    if (round == 1) {
      ASSERT_TRUE(updatenewsrc());
    }
    writeNewsrc("g.group0! 1-10,20\ng.group1: 1-999\n");  // same second, other size
    FakeConfirmations.clear();
    FakeConfirmAnswers.push_back(true);
    ASSERT_TRUE(updatenewsrc());
    ASSERT_EQ(FakeConfirmations.size(), 1u) << "round " << round;
    EXPECT_EQ(FakeConfirmations[0], "Newsrc file " + newsrcPath + "\nhas been modified; overwrite it?");
    EXPECT_EQ(readFile(newsrcPath), formatted());
  }
  // Without a change no question is asked.
  FakeConfirmations.clear();
  ASSERT_TRUE(updatenewsrc());
  EXPECT_TRUE(FakeConfirmations.empty());
  // Answering no ends the program without writing.
  std::string theirs = "g.group0! 1-10,20\n";
  writeNewsrc(theirs);
  EXPECT_EXIT(
      {
        FakeConfirmAnswers.push_back(false);
        (void)updatenewsrc();
        _exit(3);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(readFile(newsrcPath), theirs);
}

TEST_F(NewsrcFileTest, UnwritableCacheFileDoesNotBlockTheNewsrc) {
  readGroups(3);
  cache_file = dir + "/no-such-dir/.zafcache";
  markArticleSpan(Newsrc[1], 1, 1000);
  FakeInfoWindow.clear();
  EXPECT_TRUE(updatenewsrc());
  EXPECT_EQ(readFile(newsrcPath), formatted());
  EXPECT_NE(readFile(newsrcPath).find("g.group1: 1-1000\n"), std::string::npos);
  EXPECT_FALSE(messages().empty()) << "the cache failure is reported";
}

TEST_F(NewsrcFileTest, BackupCopyReplacesTheOldCopyWhole) {
  writeFile(backupPath, "old backup\n");
  writeFile(dir + "/source", "g.one: 1-5\n");
  ASSERT_TRUE(copyNewsrcFile((dir + "/source").c_str(), backupPath.c_str()));
  EXPECT_EQ(readFile(backupPath), "g.one: 1-5\n");
  EXPECT_FALSE(copyNewsrcFile((dir + "/absent").c_str(), backupPath.c_str()));
  EXPECT_EQ(readFile(backupPath), "g.one: 1-5\n");
  EXPECT_EQ(messages().back(), "Cannot open .newsrc file `" + dir +
                                   "/absent'\n\tfor copying: No such file or directory.");
  EXPECT_FALSE(copyNewsrcFile((dir + "/source").c_str(), ""));
}

// ---- The writer against the reader: a randomized round trip ----

namespace roundtrip {

// Names the reader's rules treat differently: a single letter, a leading digit or dash (only at
// line start), the word of the options line, bytes above ASCII, plus signs.
const char* const ODD_NAMES[] = {"a", "3com.misc", "-lead.dash", "options", "alt.b\xc3\xa4r",
                                 "comp.lang.c++", "x"};

long pick(std::mt19937& rng, long low, long high) {
  return std::uniform_int_distribution<long>(low, high)(rng);
}

// An article number as a server or a .newsrc may hold it: small, near the largest article
// number, or (in a .newsrc only) near the largest number a .newsrc may hold.
long someNumber(std::mt19937& rng, bool newsrcOnly) {
  switch (pick(rng, 0, newsrcOnly ? 5 : 3)) {
    case 0:
      return 0;
    case 1:
    case 2:
      return pick(rng, 1, 1200);
    case 3:
      return ARTICLE_NUMBER_MAX - pick(rng, 0, 50);
    case 4:
      return LONG_MAX - pick(rng, 0, 3);
    default:
      return ARTICLE_NUMBER_MAX + pick(rng, 1, 3);
  }
}

// The numbers of a group's active line ("last first"): ordinary, empty (first = last + 1, also
// 0 0), reaching the largest article number, or ones the list reader refuses (beyond it, 20
// digits, negative, inverted), which leave the group without numbers.
std::string someActiveNumbers(std::mt19937& rng) {
  static const char* const refused[] = {"9223372036854775807 1", "99999999999999999999 1",
                                        "2147483648 2147483647", "-5 -10", "5 10", "7 -1"};
  long first, last;
  switch (pick(rng, 0, 5)) {
    case 0:
      last = pick(rng, 0, 1200);
      first = last + 1;
      break;
    case 1:
      first = pick(rng, 1, 3) == 1 ? 1 : ARTICLE_NUMBER_MAX - pick(rng, 0, 100);
      last = ARTICLE_NUMBER_MAX;
      break;
    case 2:
      return refused[pick(rng, 0, std::size(refused) - 1)];
    default:
      first = pick(rng, 1, 600);
      last = first + pick(rng, 0, 600);
      break;
  }
  return std::to_string(last) + " " + std::to_string(first);
}

// A read list as a .newsrc holds it: singles and ranges in any order, backwards ranges too.
std::string someReadList(std::mt19937& rng) {
  std::string list;
  long count = pick(rng, 0, 6);
  for (long i = 0; i < count; ++i) {
    list += list.empty() ? " " : ",";
    list += std::to_string(someNumber(rng, true));
    if (pick(rng, 0, 1)) list += "-" + std::to_string(someNumber(rng, true));
  }
  return list;
}

// Whether the group holds article n as read: its list where it has one, else its kept read
// list, else (no read list at all) every existing article.
bool holdsRead(Newsgroup* g, long n) {
  if (g->articles) {
    if (n < g->first) return true;
    return artStructGet(g, n, false)->status & (ART_READ | ART_MISSING);
  }
  if (!g->newsrcRanges) return n <= g->last;
  for (const NewsrcRange* r = g->newsrcRanges; r; r = r->next) {
    long high = r->kind == NEWSRC_RANGE ? r->high : r->low;
    if (r->low <= n && n <= high) return true;
  }
  return false;
}

// The numbers worth asking about: the group's ends, both sides of every run or range edge
// inside them, and a few at random.
std::vector<long> probes(Newsgroup* g, std::mt19937& rng) {
  std::vector<long> at = {g->first, g->last};
  auto edge = [&](long n) {
    if (n > ARTICLE_NUMBER_MAX + 1) return;  // beyond every group's articles
    for (long d : {-1L, 0L, 1L})
      if (n + d >= g->first && n + d <= g->last) at.push_back(n + d);
  };
  for (const ArtStruct* node = g->articles; node; node = node->next) edge(node->start);
  for (const NewsrcRange* r = g->newsrcRanges; r; r = r->next) {
    edge(r->low);
    edge(r->high);
  }
  for (int i = 0; i < 10; ++i) at.push_back(pick(rng, g->first, g->last));
  return at;
}

// The read list a group keeps without an article list, each element as (low, high); no read
// list at all counts as every existing article read.
std::vector<std::pair<long, long>> keptList(const Newsgroup* g) {
  std::vector<std::pair<long, long>> kept;
  if (!g->newsrcRanges && g->last != 0) kept.emplace_back(1, g->last);
  for (const NewsrcRange* r = g->newsrcRanges; r; r = r->next)
    kept.emplace_back(r->low, r->kind == NEWSRC_RANGE ? r->high : r->low);
  return kept;
}

struct GroupState {
  std::string name;
  bool subscribed;
  std::vector<std::pair<long, bool>> marks;   // (article, held as read) of existing articles
  bool hasList;
  std::vector<std::pair<long, long>> kept;
};

std::vector<GroupState> stateOf(std::mt19937& rng, std::vector<std::vector<long>>* asked) {
  std::vector<GroupState> all;
  bool choose = asked->empty();
  for (uint32_t i = 0; i < MaxGroupNumber; ++i) {
    Newsgroup* g = Newsrc[i];
    if (choose) asked->push_back(g->first <= g->last ? probes(g, rng) : std::vector<long>{});
    GroupState s{g->name, (g->status & GROUP_SUBSCRIBED) != 0, {}, g->articles != nullptr, {}};
    for (long n : (*asked)[i]) s.marks.emplace_back(n, holdsRead(g, n));
    // A kept read list must survive, except for a group the server reports as never having had
    // an article, which keeps nothing.
    if (!g->articles && (g->last != 0 || g->fromCache)) s.kept = keptList(g);
    all.push_back(s);
  }
  return all;
}

}  // namespace roundtrip

// Random .newsrc states (groups from active lines with absurd numbers, empty groups, huge
// ranges, read marks changed as reading does, numbers moving on) are written and read back: the reader takes every line
// without a message and ends in the same state, and writing that state again gives the same
// text.
TEST_F(NewsrcFileTest, WrittenStateReadsBackTheSame) {
  using namespace roundtrip;
  for (unsigned seed = 1; seed <= 1000; ++seed) {
    std::mt19937 rng(seed);
    freeNewsrc();
    newsGroupTableFree();
    newsGroupTableCreate();
    std::string text;
    int groups = static_cast<int>(pick(rng, 1, 16));
    for (int i = 0; i < groups; ++i) {
      std::string name = pick(rng, 0, 3) == 0 ? ODD_NAMES[pick(rng, 0, std::size(ODD_NAMES) - 1)]
                                              : "zaf.rt." + std::to_string(i);
      if (newsGroupTableLookup(name.c_str())) name += ".again" + std::to_string(i);
      std::string active = name + " " + someActiveNumbers(rng) + " y";
      int entered = parse_active_line(active.data(), false, nullptr);
      ASSERT_TRUE(entered == 1 || entered == 2) << active;
      text += name + (pick(rng, 0, 2) ? ":" : "!") + someReadList(rng) + "\n";
    }
    ASSERT_EQ(rcParseString(text), 0) << text;
    // Reading changes the state as the program does: unsubscribed groups entered, marks set
    // and cleared, catching up, the server's numbers moving on.
    for (uint32_t i = 0; i < MaxGroupNumber; ++i) {
      Newsgroup* g = Newsrc[i];
      if (!(g->status & GROUP_SUBSCRIBED) && pick(rng, 0, 3) == 0) {
        ASSERT_TRUE(updateArticleArray(g, true));
      }
      if (pick(rng, 0, 2) == 0 && g->last > 0 && g->last < ARTICLE_NUMBER_MAX) {
        long last = std::min(ARTICLE_NUMBER_MAX, g->last + pick(rng, 0, 300));
        long first = std::min(last + 1, g->first + pick(rng, 0, 200));
        articleArrayResync(g, first, last, pick(rng, 0, 4) ? last - first + 1 : 0);
      }
      if (!g->articles || g->first > g->last) continue;
      for (int k = pick(rng, 0, 4); k > 0; --k) {
        long low = pick(rng, g->first, g->last);
        long high = std::min(g->last, low + pick(rng, 0, 40));
        static const uint16_t edits[][2] = {
            {0, ART_READ}, {ART_READ, 0}, {0, ART_MISSING}, {ART_READ, ART_KEEP_UNREAD}};
        const uint16_t* e = edits[pick(rng, 0, 3)];
        artListStatusRange(g, low, high, e[0], e[1]);
      }
      if (pick(rng, 0, 6) == 0) {
        CurrentGroup = g;
        catchUp();
        CurrentGroup = nullptr;
      }
    }
    std::vector<std::vector<long>> asked;
    std::vector<GroupState> before = stateOf(rng, &asked);
    std::string written = formatted();

    freeNewsrc();
    fakeScreenReset();
    mesgReset();
    ASSERT_EQ(rcParseString(written), 0) << "seed " << seed << "\n" << written;
    EXPECT_TRUE(FakeInfoWindow.empty())
        << "seed " << seed << "\n" << written << "\n" << FakeInfoWindowText;
    std::vector<GroupState> after = stateOf(rng, &asked);
    ASSERT_EQ(after.size(), before.size()) << "seed " << seed << "\n" << written;
    for (size_t i = 0; i < before.size(); ++i) {
      const GroupState &b = before[i], &a = after[i];
      EXPECT_EQ(a.name, b.name) << "seed " << seed;
      EXPECT_EQ(a.subscribed, b.subscribed) << "seed " << seed << " " << b.name;
      EXPECT_EQ(a.marks, b.marks) << "seed " << seed << " " << b.name << "\n" << written;
      if (!b.hasList) {
        EXPECT_EQ(a.kept, b.kept) << "seed " << seed << " " << b.name << "\n" << written;
      }
    }
    EXPECT_EQ(formatted(), written) << "seed " << seed;
    if (HasFailure()) break;
  }
}

}  // namespace
