#pragma once

// A fresh scratch directory per test, with HOME, DOTDIR and TMPDIR pointed at it.
//
//   TEST_F(TestDirTest, WritesNewsrc) {
//     testWriteFile(testPath(dir, ".newsrc"), "zaf.test.alpha: 1-3\n");
//     ...
//     EXPECT_EQ(testReadFile(testPath(dir, ".newsrc")), "...");
//   }
//
// or, without the fixture, a `TestDir dir;` local in the test.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <sys/types.h>

// Made by its constructor (mkdtemp under /tmp, mode 0700; HOME, DOTDIR and TMPDIR set to it) and
// undone by its destructor (the variables restored as they were, the tree removed, read-only
// subdirectories included).  A failure to create it is recorded as a test failure and leaves
// path empty.
struct TestDir {
  std::string path;
  TestDir();
  ~TestDir();
  TestDir(const TestDir&) = delete;
  TestDir& operator=(const TestDir&) = delete;

 private:
  struct Saved {
    const char* name;
    bool was_set;
    std::string value;
  };
  Saved saved_[3];
};

// A gtest fixture holding a TestDir named `dir`.
class TestDirTest : public ::testing::Test {
 protected:
  TestDir dir;
};

// dir.path + "/" + relative.
std::string testPath(const TestDir& dir, const std::string& relative);

// Writes content to path (creating or truncating it) with the given mode.  Records a test
// failure and returns false when it cannot.
bool testWriteFile(const std::string& path, const std::string& content, mode_t mode = 0644);

// The whole content of path; "" (and *ok false, if given) when it cannot be read.
std::string testReadFile(const std::string& path, bool* ok = nullptr);

// A file the program refused to replace is as it was: still a directory when `directory` (it is
// removed then, for the next case), else a file holding `content`.  `what` names the case.
void testExpectUntouched(const std::string& path, bool directory, const std::string& content,
                         const std::string& what);

// text as a test or parameter name: every character but letters and digits becomes '_'
// ("zaf.test.alpha" -> "zaf_test_alpha").
std::string testName(const std::string& text);

// Runs `write` with the file size limit at `bytes` (SIGXFSZ ignored: a write past it fails as
// on a full disk), then puts the limit back.  False, without running it, when the limit cannot
// be set.
bool testWithFileSizeLimit(size_t bytes, const std::function<void()>& write);

// True when path exists (any kind of file).
bool testFileExists(const std::string& path);

// Removes path and everything below it, making directories writable first.  True when gone.
bool testRemoveTree(const std::string& path);

// A small filesystem of its own (tmpfs of `size`, e.g. "64k") mounted at `where`, which is made
// when missing; unmounted by the destructor.  `mounted` is false when mounting is impossible
// here (not root).  remountReadOnly makes it refuse every write.
struct TestMount {
  std::string where;
  bool mounted = false;
  TestMount(const std::string& where, const char* size);
  ~TestMount();
  TestMount(const TestMount&) = delete;
  TestMount& operator=(const TestMount&) = delete;
  bool remountReadOnly();
};
