/*
 * Exercises the creation of temporary files and of the private directory that can hold them.
 * utTempnam picks a directory, builds a name from prefix, three-letter counter and process number,
 * and creates the file; utTempFile does the like beside a given file. Once utPrivateTmpDirCreate
 * has made a private directory, utTempnam puts its files there, whatever TMPDIR or the argument
 * say, until utPrivateTmpDirRemove deletes it. Counters and private directory are state of the
 * module that lasts between calls, so the fixture calls utPrivateTmpDirRemove around each test and
 * the expected names count from the start.
 */
#include "core/tempnam.h"
#include "support/world.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

struct Freer {
  // The names come back as malloc memory owned by the caller, so they need free, not delete;
  // unique_ptr skips the call for a null name.
  void operator()(char* p) const { free(p); }
};
using Owned = std::unique_ptr<char, Freer>;

bool exists(const std::string& path) {
  struct stat st;
  // lstat does not follow links, so a dangling link counts as existing and a link is never
  // mistaken for its target.
  return lstat(path.c_str(), &st) == 0;
}

std::string pidPart() {
  char text[32];
  // Zeros pad the number to five digits, 42 giving "a00042"; a longer number is kept whole.
  snprintf(text, sizeof text, "a%05ld", static_cast<long>(getpid()));
  return text;
}

// A fresh directory per test, with TMPDIR pointing at it and the module at its start.
class Tempnam : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    utPrivateTmpDirRemove();
  }
  void TearDown() override {
    // The reverse of SetUp: the private directory lies inside the scratch directory, so it goes
    // while the base fixture still stands.
    utPrivateTmpDirRemove();
    WorldTest::TearDown();
  }
};

TEST_F(Tempnam, FirstNameIsBAAAndTheFileIsCreatedPrivately) {
  Owned name(utTempnam(nullptr, "zaf"));
  ASSERT_TRUE(name);
  EXPECT_EQ(std::string(name.get()), dir.path + "/zafBAA" + pidPart());
  struct stat st;
  ASSERT_EQ(lstat(name.get(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 0);
  // A null prefix adds nothing to the name, and the counter carries on from the call before, from
  // BAA to CAA.
  Owned second(utTempnam(nullptr, nullptr));
  EXPECT_EQ(std::string(second.get()), dir.path + "/CAA" + pidPart());
}

TEST_F(Tempnam, DirectoryIsTmpdirThenTheArgumentThenTmpNeverTheWorkingDirectory) {
  std::string other = dir.path + "/other";
  ASSERT_EQ(mkdir(other.c_str(), 0700), 0);
  std::string plainFile = dir.path + "/plain";
  testWriteFile(plainFile, "x");
  std::string missing = dir.path + "/missing";
  // The working directory belongs to the whole process, so it is saved here and restored at the
  // end for the tests that follow.
  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // `other` is writable, so a fallback to the working directory would succeed in the last case and
  // show up as the wrong directory.
  ASSERT_EQ(chdir(other.c_str()), 0);

  const struct {
    const char* tmpdir;  // null: unset
    std::string argument;
    std::string expectedDir;
  } cases[] = {
      {dir.path.c_str(), other, dir.path + "/"},               // TMPDIR wins
      {missing.c_str(), other + "/", other + "/"},   // TMPDIR unusable: the argument, one "/"
      {plainFile.c_str(), other, other + "/"},       // a plain file is no directory
      {nullptr, missing, "/tmp/"},                   // then /tmp, not the working directory
  };
  for (const auto& c : cases) {
    if (c.tmpdir)
      setenv("TMPDIR", c.tmpdir, 1);
    else
      unsetenv("TMPDIR");
    Owned name(utTempnam(c.argument.c_str(), "p"));
    ASSERT_TRUE(name);
    std::string got = name.get();
    // The part up to and including the last slash is compared, so a doubled slash after the
    // directory would fail too.
    EXPECT_EQ(got.substr(0, got.rfind('/') + 1), c.expectedDir) << c.argument;
    EXPECT_TRUE(exists(got)) << got;
    // This file alone lies outside the scratch directory, so it is removed by hand.
    if (c.expectedDir == "/tmp/") unlink(got.c_str());
  }
  ASSERT_EQ(chdir(cwd), 0);
}

TEST_F(Tempnam, PlantedFilesAndLinksAreNeverOpened) {
  // The first three names the counter will give are taken beforehand: BAA by a plain file, CAA by
  // a dangling link, DAA by a link to an existing file. The call has to step over all three and
  // arrive at EAA.
  std::string planted = dir.path + "/zafBAA" + pidPart();
  testWriteFile(planted, "planted");
  std::string target = dir.path + "/target";
  std::string link = dir.path + "/zafCAA" + pidPart();
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  std::string existingTarget = dir.path + "/victim";
  testWriteFile(existingTarget, "victim");
  std::string link2 = dir.path + "/zafDAA" + pidPart();
  ASSERT_EQ(symlink(existingTarget.c_str(), link2.c_str()), 0);

  int fd = -1;
  Owned name(utTempnam(nullptr, "zaf", &fd));
  ASSERT_TRUE(name);
  EXPECT_EQ(std::string(name.get()), dir.path + "/zafEAA" + pidPart());
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "mine", 4), 4);
  close(fd);
  EXPECT_EQ(testReadFile(planted), "planted");
  EXPECT_FALSE(exists(target)) << "a dangling link must not create its target";
  EXPECT_EQ(testReadFile(existingTarget), "victim");
  // What went in through the descriptor comes out under the name, so both refer to the same new
  // file.
  EXPECT_EQ(testReadFile(name.get()), "mine");
}

TEST_F(Tempnam, DescriptorIsCloseOnExec) {
  int fd = -1;
  Owned name(utTempnam(nullptr, "zaf", &fd));
  ASSERT_GE(fd, 0);
  // With this flag a program started by exec does not inherit the open file.
  EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
  // The access mode is a small number inside the flags, not a bit of its own, so it is masked out
  // and compared.
  EXPECT_EQ(fcntl(fd, F_GETFL) & O_ACCMODE, O_RDWR);
  close(fd);
  Owned other(utTempFile((dir.path + "/file").c_str(), &fd));
  ASSERT_GE(fd, 0);
  EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
  close(fd);
}

// The odometer's first letter runs fastest from A to Z and carries into the second, which
// carries into the third (the 26th name is ABA); only the third goes on past Z, through the
// small letters and the digits.  Every name is new and made of letters and digits only.
TEST_F(Tempnam, OdometerCountsLikeAnOdometer) {
  const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::set<std::string> seen;
  std::string prefix = dir.path + "/z";
  // Counting starts at 1 because AAA is never handed out. The end, 18257, lies past two steps of
  // the third letter beyond Z: its name is FAb.
  for (int i = 1; i <= 26 * 26 * 27 + 5; ++i) {
    Owned name(utTempnam(nullptr, "z"));
    ASSERT_TRUE(name);
    std::string letters = std::string(name.get()).substr(prefix.size(), 3);
    // The number is written in base 26, lowest digit first. For 28 the digits are 2, 1 and 0,
    // which gives CBA; the third is not reduced, so 17576 / 676 = 26 picks the small a.
    std::string expected = {alphabet[i % 26], alphabet[(i / 26) % 26], alphabet[i / (26 * 26)]};
    ASSERT_EQ(letters, expected) << i;
    if (i == 26) {
      EXPECT_EQ(letters, "ABA");
    }
    if (i == 26 * 26 * 26) {
      EXPECT_EQ(letters, "AAa");
    }
    ASSERT_TRUE(seen.insert(letters).second) << letters;
    // With the file gone again, nothing on disk blocks a name from coming twice; the counter alone
    // must keep them different.
    unlink(name.get());
  }
}

TEST_F(Tempnam, FailureLeavesTheNameForTheMessage) {
  ASSERT_NE(utPrivateTmpDirCreate(dir.path.c_str()), nullptr);
  std::string priv = utPrivateTmpDir();
  ASSERT_EQ(rmdir(priv.c_str()), 0);  // gone behind the program's back
  // Starts at 0, a valid descriptor, so the -1 below must have been written by the call.
  int fd = 0;
  Owned name(utTempnam(nullptr, "zaf", &fd));
  // A name comes back although no file was made; callers must therefore judge success by the
  // descriptor or errno, not by the pointer.
  ASSERT_TRUE(name);
  EXPECT_EQ(fd, -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(std::string(name.get()).substr(0, priv.size()), priv);
}

// A run killed with its private directory in place: the next start removes that directory
// with what it holds, and nothing of a live run or of another name.
TEST_F(Tempnam, PrivateDirectoriesOfKilledRunsAreRemoved) {
  // A process number no process has: a child that has ended and been reaped.
  pid_t child = fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  ASSERT_EQ(waitpid(child, nullptr, 0), child);
  // The pattern of a private directory is "zaf-", the process number, "-" and six characters.
  // `dead` fits and its process is gone; `live` names this process; `other` has five characters at
  // the end; `plain` fits but is a file.
  std::string dead = dir.path + "/zaf-" + std::to_string(child) + "-aB3dE9";
  std::string live = dir.path + "/zaf-" + std::to_string(getpid()) + "-xY7zQ1";
  std::string other = dir.path + "/zaf-" + std::to_string(child) + "-short";
  std::string plain = dir.path + "/zaf-" + std::to_string(child) + "-fIlE00";
  for (const std::string& d : {dead, live, other}) ASSERT_EQ(mkdir(d.c_str(), 0700), 0) << d;
  // A nested directory with a file in it: rmdir refuses a directory that is not empty, so the
  // removal has to work from the inside out.
  ASSERT_EQ(mkdir((dead + "/sub").c_str(), 0700), 0);
  ASSERT_TRUE(testWriteFile(dead + "/.N-1-.zafcache-host", "half an article"));
  ASSERT_TRUE(testWriteFile(dead + "/sub/x", "x"));
  ASSERT_TRUE(testWriteFile(plain, "a file of that name is no directory of ours"));
  std::vector<std::string> removed;
  // The result is the number of directories removed, and their paths are added to the vector.
  EXPECT_EQ(utPrivateTmpDirRemoveStale(dir.path.c_str(), &removed), 1);
  EXPECT_EQ(removed, std::vector<std::string>{dead});
  EXPECT_FALSE(exists(dead));
  EXPECT_TRUE(exists(live));
  EXPECT_TRUE(exists(other));
  EXPECT_TRUE(exists(plain));
  // The directory this run makes carries its own process number.
  ASSERT_NE(utPrivateTmpDirCreate(dir.path.c_str()), nullptr);
  std::string made = utPrivateTmpDir();
  // The compared length is the directory, 5 for "/zaf-", the digits of the number and 1 for the
  // last dash; the random ending is left out.
  EXPECT_EQ(made.substr(0, dir.path.size() + 5 + std::to_string(getpid()).size() + 1),
            dir.path + "/zaf-" + std::to_string(getpid()) + "-");
  utPrivateTmpDirRemove();
  // utPrivateTmpDirRemove deletes just the directory this run made, so the planted ones are
  // cleared by hand.
  rmdir(live.c_str());
  rmdir(other.c_str());
}

TEST_F(Tempnam, TempFileIsBesideTheFileAndSkipsTakenNames) {
  std::string file = dir.path + "/.newsrc";
  // The form is a dot, a counter from 0, the process number and the file's own name. The link
  // occupies counter 0, so the call must move on to 1 without following it.
  std::string taken = dir.path + "/.0-" + std::to_string(getpid()) + "-.newsrc";
  ASSERT_EQ(symlink((dir.path + "/elsewhere").c_str(), taken.c_str()), 0);
  Owned name(utTempFile(file.c_str()));
  ASSERT_TRUE(name);
  EXPECT_EQ(std::string(name.get()), dir.path + "/.1-" + std::to_string(getpid()) + "-.newsrc");
  EXPECT_FALSE(exists(dir.path + "/elsewhere"));
  struct stat st;
  ASSERT_EQ(lstat(name.get(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  unlink(name.get());
}

TEST_F(Tempnam, TempFileNames) {
  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // A relative name is resolved against the working directory, so this keeps the new file inside
  // the scratch directory.
  ASSERT_EQ(chdir(dir.path.c_str()), 0);
  std::string pid = std::to_string(getpid());
  Owned relative(utTempFile("newsrc"));
  ASSERT_TRUE(relative);
  // A name without a slash gets "./" as its directory.
  EXPECT_EQ(std::string(relative.get()), "./.0-" + pid + "-newsrc");
  Owned sub(utTempFile((dir.path + "/a.b").c_str()));
  // The counter is shared by all files: a.b gets 1 although its name with 0 is free.
  EXPECT_EQ(std::string(sub.get()), dir.path + "/.1-" + pid + "-a.b");
  ASSERT_EQ(chdir(cwd), 0);
  std::string tooLong(PATH_MAX, 'x');
  // Cleared first, so the value checked below comes from this call and not from an earlier
  // failure.
  errno = 0;
  EXPECT_EQ(utTempFile(tooLong.c_str()), nullptr);
  EXPECT_EQ(errno, ENAMETOOLONG);
  EXPECT_EQ(utTempnam(nullptr, tooLong.c_str()), nullptr);
}

TEST_F(Tempnam, PrivateDirectoryHoldsTheFilesAndGoesWithThem) {
  // The trailing slash must not be doubled: the check below allows one slash before "zaf".
  const char* made = utPrivateTmpDirCreate((dir.path + "/").c_str());
  ASSERT_NE(made, nullptr);
  std::string priv = made;
  EXPECT_EQ(priv.substr(0, dir.path.size() + 4), dir.path + "/zaf");
  // Comparing two char pointers compares addresses, so the second call has to return the very same
  // string.
  EXPECT_EQ(utPrivateTmpDirCreate(dir.path.c_str()), made) << "a second call keeps the first";
  struct stat st;
  ASSERT_EQ(stat(priv.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // The argument does not exist and TMPDIR is usable, yet the file goes to the private directory,
  // which outranks both.
  Owned name(utTempnam("/nonexistent", "zaf"));
  EXPECT_EQ(std::string(name.get()), priv + "/zafBAA" + pidPart());
  // Contents of every kind, among them a link to a file outside that must survive.
  std::string outside = dir.path + "/outside";
  testWriteFile(outside, "keep");
  ASSERT_EQ(symlink(outside.c_str(), (priv + "/link").c_str()), 0);
  // This link leads back to the scratch directory; a removal that followed it would delete
  // `outside` and everything beside it.
  ASSERT_EQ(symlink(dir.path.c_str(), (priv + "/dirlink").c_str()), 0);
  ASSERT_EQ(mkdir((priv + "/sub").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((priv + "/sub/deeper").c_str(), 0700), 0);
  testWriteFile(priv + "/sub/deeper/f", "x");
  // One file left over out of these would make the final rmdir fail.
  for (int i = 0; i < 300; ++i) testWriteFile(priv + "/many" + std::to_string(i), "x");

  utPrivateTmpDirRemove();
  EXPECT_FALSE(exists(priv));
  EXPECT_EQ(utPrivateTmpDir(), nullptr);
  EXPECT_EQ(testReadFile(outside), "keep");
  utPrivateTmpDirRemove();  // a second time: nothing
  Owned after(utTempnam(nullptr, "zaf"));
  EXPECT_EQ(std::string(after.get()).substr(0, dir.path.size() + 1), dir.path + "/");
}

TEST_F(Tempnam, AForkedChildLeavesThePrivateDirectoryAlone) {
  ASSERT_NE(utPrivateTmpDirCreate(dir.path.c_str()), nullptr);
  std::string priv = utPrivateTmpDir();
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // fork copies the module's state, so the child also knows the directory, but the removal
    // belongs to the process that made it.
    utPrivateTmpDirRemove();
    _exit(0);
  }
  int status = 0;
  // The child must have finished before the check, or the directory could still be there merely
  // because nothing had run yet.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(exists(priv));
  utPrivateTmpDirRemove();
  EXPECT_FALSE(exists(priv));
}

TEST_F(Tempnam, UnusableTmpDirGivesNoPrivateDirectory) {
  errno = 0;
  EXPECT_EQ(utPrivateTmpDirCreate((dir.path + "/missing").c_str()), nullptr);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(utPrivateTmpDir(), nullptr);
}

}  // namespace
