// The scratch directory fixture points the environment at a fresh directory and undoes it all.

#include "support/testdir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

namespace {

// Starts with one variable set and one unset, so both ways of restoring are exercised. The inner
// scope runs the destructor before the last checks.
TEST(TestDir, PointsEnvironmentAtFreshDirectoryAndRestoresIt) {
  setenv("HOME", "/home/before", 1);
  unsetenv("DOTDIR");
  // Outlives dir, so the removal can be checked afterwards.
  std::string path;
  {
    TestDir dir;
    ASSERT_FALSE(dir.path.empty());
    path = dir.path;
    for (const char* name : {"HOME", "DOTDIR", "TMPDIR"}) {
      ASSERT_NE(getenv(name), nullptr) << name;
      EXPECT_EQ(std::string(getenv(name)), dir.path) << name;
    }
    ASSERT_TRUE(testWriteFile(testPath(dir, ".newsrc"), "zaf.test.alpha: 1-3\n", 0600));
    EXPECT_EQ(testReadFile(testPath(dir, ".newsrc")), "zaf.test.alpha: 1-3\n");
    struct stat st;
    ASSERT_EQ(stat(testPath(dir, ".newsrc").c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A read-only subdirectory with a file in it must not stop the clean-up.
    ASSERT_EQ(mkdir(testPath(dir, "ro").c_str(), 0700), 0);
    ASSERT_TRUE(testWriteFile(testPath(dir, "ro/f"), "x"));
    // Made read-only last, since mode 0500 would keep an ordinary user from creating the file.
    ASSERT_EQ(chmod(testPath(dir, "ro").c_str(), 0500), 0);
  }
  EXPECT_FALSE(testFileExists(path));
  EXPECT_EQ(std::string(getenv("HOME")), "/home/before");
  EXPECT_EQ(getenv("DOTDIR"), nullptr);
}

TEST(TestDir, ReadingAMissingFileSaysSo) {
  TestDir dir;
  // Starts true, so only the call can make it false.
  bool ok = true;
  EXPECT_EQ(testReadFile(testPath(dir, "missing"), &ok), "");
  EXPECT_FALSE(ok);
}

TEST(TestDir, NamesKeepLettersAndDigitsOnly) {
  EXPECT_EQ(testName("zaf.test.alpha"), "zaf_test_alpha");
  // The comma and the space after it each become an underscore; runs are not merged.
  EXPECT_EQ(testName("width 80, threads-on"), "width_80__threads_on");
  EXPECT_EQ(testName("\xe4\xf6"), "__");
}

}  // namespace
