// Replacing a file whole or not at all, for every writer that uses it: under a full filesystem,
// a read-only one and a failing writer the old file stays as it was and nothing is left beside
// it; a writer killed at any moment leaves the old or the new file.
#include "core/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "fakes/screen_fake.h"
#include "model/fcopy.h"
#include "model/varfile.h"
#include "support/killed_writer.h"
#include "support/testdir.h"

namespace {

std::vector<std::string> names(const std::string& directory) {
  std::vector<std::string> out;
  if (DIR* d = opendir(directory.c_str())) {
    while (dirent* e = readdir(d))
      if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) out.push_back(e->d_name);
    closedir(d);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// One user of the replacing writer: writes `text` over `target` (a source file beside it may
// be made); true on success.
struct Writer {
  const char* name;
  std::function<bool(const std::string& target, const std::string& text)> write;
};

const Writer WRITERS[] = {
    {"utReplaceFile",
     [](const std::string& target, const std::string& text) {
       return utReplaceFile(target, 0644, [&](int fd) { return utWriteAll(fd, text); }).stage ==
              REPLACE_DONE;
     }},
    {"fcopy",
     [](const std::string& target, const std::string& text) {
       // The source lives outside the directory under test.
       std::string source = std::string(getenv("TMPDIR")) + "/source";
       return testWriteFile(source, text) && fcopy(source.c_str(), target.c_str()) == 0;
     }},
    {"var_write_file",
     [](const std::string& target, const std::string& text) {
       VarEntry* list = nullptr;
       var_set_value(&list, "value", text.c_str());
       bool ok = var_write_file(list, target.c_str());
       var_free(list);
       return ok;
     }},
};

class FilesTest : public TestDirTest {
 protected:
  void SetUp() override { fakeScreenReset(); }
};

TEST_F(FilesTest, FailuresLeaveTheOldFileWhole) {
  const std::string big(200000, 'x');
  for (const Writer& w : WRITERS) {
    for (const char* failure : {"full", "read-only"}) {
      SCOPED_TRACE(std::string(w.name) + ", " + failure + " filesystem");
      TestMount small(dir.path + "/small-" + w.name + "-" + failure, "64k");
      ASSERT_TRUE(small.mounted) << "this test needs a filesystem of its own (run as root)";
      std::string target = small.where + "/file";
      ASSERT_TRUE(w.write(target, "old\n"));
      std::string old = testReadFile(target);
      if (std::string(failure) == "read-only") {
        ASSERT_TRUE(small.remountReadOnly());
      }
      EXPECT_FALSE(w.write(target, big));
      EXPECT_EQ(testReadFile(target), old);
      EXPECT_EQ(names(small.where), std::vector<std::string>{"file"});
    }
  }
}

TEST_F(FilesTest, FailingWriteLeavesNothingBehind) {
  std::string target = dir.path + "/file";
  ASSERT_TRUE(testWriteFile(target, "old\n", 0640));
  ReplaceResult r = utReplaceFile(target, 0600, [](int fd) {
    (void)utWriteAll(fd, "half");
    errno = EIO;
    return false;
  });
  EXPECT_EQ(r.stage, REPLACE_WRITE);
  EXPECT_EQ(r.error, EIO);
  EXPECT_EQ(testReadFile(target), "old\n");
  EXPECT_EQ(names(dir.path), std::vector<std::string>{"file"});

  r = utReplaceFile(target, 0640, [](int fd) { return utWriteAll(fd, "new\n"); });
  EXPECT_EQ(r.stage, REPLACE_DONE);
  EXPECT_EQ(testReadFile(target), "new\n");
  struct stat st;
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(FilesTest, KilledWriterLeavesTheOldOrTheNewFile) {
  std::string target = dir.path + "/file";
  const std::string a(3 << 20, 'a'), b(3 << 20, 'b');
  ASSERT_TRUE(testWriteFile(target, a));
  std::mt19937 rng(5);
  for (int round = 0; round < 15; ++round) {
    ASSERT_NO_FATAL_FAILURE(killWriterAtRandom(rng, 30000000, [&] {
      for (int i = 0;; ++i) {
        const std::string& text = i % 2 ? a : b;
        if (utReplaceFile(target, 0644, [&](int fd) { return utWriteAll(fd, text); }).stage !=
            REPLACE_DONE)
          return;
      }
    }));
    std::string now = testReadFile(target);
    ASSERT_TRUE(now == a || now == b) << "round " << round << ": " << now.size() << " bytes";
  }
}

// A writer killed while it writes leaves a copy only its owner can read; the file keeps its
// mode.
TEST_F(FilesTest, CopyLeftByAKilledWriterIsPrivate) {
  std::string target = dir.path + "/file";
  ASSERT_TRUE(testWriteFile(target, "old\n", 0644));
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    (void)utReplaceFile(target, 0644, [](int fd) {
      (void)utWriteAll(fd, "half");
      raise(SIGKILL);
      return true;
    });
    _exit(1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(testReadFile(target), "old\n");
  std::vector<std::string> left = names(dir.path);
  ASSERT_EQ(left.size(), 2u);
  for (const std::string& name : left) {
    struct stat st;
    ASSERT_EQ(stat((dir.path + "/" + name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, name == "file" ? 0644u : 0600u) << name;
  }
}

}  // namespace
