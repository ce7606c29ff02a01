/*
 * Runs the file cache and fcopy against real files and checks pointers, counters and the directory
 * contents together. A test passes the address of its own entry pointer, the cell, and the cache
 * fills it on open and sets it to null when the entry is taken away. An entry is open while being
 * written, locked after the cache's close, and idle once unlocked, when its file may be deleted to
 * make room. Tests save file names and entry pointers before the step that clears the cell,
 * because afterwards the cell no longer leads to them.
 */
#include "model/file_cache.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/tempnam.h"
#include "model/fcopy.h"
#include "support/world.h"

namespace {

// The base world's scratch directory (TMPDIR points at it), with the program's private
// temporary directory made inside it, where the cache's files must land.
class FileCacheTest : public WorldTest {
 protected:
  // Any earlier private directory is dropped first so that the new one is made under this test's
  // scratch directory. The path is copied into a string, so it stays usable whatever later happens
  // to the returned pointer.
  void SetUp() override {
    WorldTest::SetUp();
    utPrivateTmpDirRemove();
    const char* made = utPrivateTmpDirCreate(dir.path.c_str());
    ASSERT_NE(made, nullptr);
    private_ = made;
  }
  // The private directory lies inside the base world's scratch directory, so it is removed before
  // the base class tears down.
  void TearDown() override {
    utPrivateTmpDirRemove();
    WorldTest::TearDown();
  }

  // The names in `path` (by default the private directory), sorted.
  std::vector<std::string> files(const std::string& path = "") const {
    std::vector<std::string> names;
    // A directory that cannot be opened gives an empty list, so a check that no files are left
    // also passes when the directory itself is gone.
    if (DIR* d = opendir((path.empty() ? private_ : path).c_str())) {
      while (struct dirent* e = readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
          names.push_back(e->d_name);
      closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // Opens a file for `cell`, writes `bytes` bytes and closes it: the entry is then locked.
  FileCacheEntry* writeFile(FileCacheRecord* cache, FileCacheEntry** cell, size_t bytes,
                            char fill = 'x') {
    FILE* f = file_cache_file_open(cache, cell);
    if (!f) return nullptr;
    std::string content(bytes, fill);
    fwrite(content.data(), 1, content.size(), f);
    // The stream must be closed before the cache's close: fclose flushes stdio's buffer, and the
    // cache, which is not given the stream, can then record the full size.
    fclose(f);
    EXPECT_EQ(file_cache_file_close(cache, *cell), 1);
    return *cell;
  }

  // Writes a file and unlocks it: an idle file the cache may delete.
  FileCacheEntry* writeIdleFile(FileCacheRecord* cache, FileCacheEntry** cell, size_t bytes) {
    // The cache's close leaves the entry locked, so becoming idle takes a separate unlock. From
    // then on a later open may delete the file and clear the cell.
    FileCacheEntry* e = writeFile(cache, cell, bytes);
    file_cache_file_unlock(cache, e);
    return e;
  }

  // Binary mode keeps the bytes unchanged for comparison. A file that cannot be opened reads as an
  // empty string.
  static std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // Uses lstat, so a symbolic link counts as existing even if its target does not.
  static bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
  }

  // Path of the private directory, without a trailing slash: tests add "/zaf" to form the expected
  // prefix and cut size() + 1 characters to get a bare file name.
  std::string private_;
};

TEST_F(FileCacheTest, OpenCreatesPrivateFileAndCloseLocksAndRecordsSize) {
  FileCacheRecord* cache = file_cache_create(dir.path.c_str(), "zaf", 0, 0);
  // A requested capacity of 0 gives the default of 100 entries.
  EXPECT_EQ(cache->capacity, 100);
  FileCacheEntry* cell = nullptr;
  FILE* f = file_cache_file_open(cache, &cell);
  ASSERT_NE(f, nullptr);
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->state, CACHE_USED | CACHE_OPEN);
  // The entry points back at the caller's variable. Through this link the cache can clear the cell
  // later, even in calls that receive only the entry.
  EXPECT_EQ(cell->owner, &cell);
  std::string name = file_cache_file_name(cache, cell);
  // rfind with start position 0 can match only at the beginning, so this is a prefix test.
  EXPECT_EQ(name.rfind(private_ + "/zaf", 0), 0u) << name;
  struct stat st;
  ASSERT_EQ(stat(name.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 0);
  fputs("Subject: hello\n\nbody\n", f);
  fclose(f);
  EXPECT_EQ(file_cache_file_close(cache, cell), 1);
  EXPECT_EQ(cell->state, CACHE_USED | CACHE_LOCKED);
  // 14 characters of header, two newlines, "body" and a final newline: 14 + 2 + 4 + 1 = 21.
  EXPECT_EQ(cell->size, 21);
  EXPECT_EQ(cache->total, 21u);
  // Closing again does not count the file twice.
  EXPECT_EQ(file_cache_file_close(cache, cell), 1);
  EXPECT_EQ(cache->total, 21u);
  EXPECT_EQ(readAll(name), "Subject: hello\n\nbody\n");
  // The entry is passed by value, so the cell can only become null through the entry's owner link.
  file_cache_file_destroy(cache, cell);
  EXPECT_EQ(cell, nullptr);
  EXPECT_FALSE(exists(name));
  EXPECT_EQ(cache->total, 0u);
  EXPECT_EQ(file_cache_destroy(cache), 1);
}

TEST_F(FileCacheTest, FullOfLockedFilesOpenFailsThenReusesTheUnlockedSlot) {
  FileCacheRecord* cache = file_cache_create(dir.path.c_str(), "zaf", 10, 0);
  FileCacheEntry* cells[10] = {};
  for (auto& c : cells) ASSERT_NE(writeFile(cache, &c, 10), nullptr);
  FileCacheEntry* extra = nullptr;
  EXPECT_EQ(file_cache_file_open(cache, &extra), nullptr);
  EXPECT_EQ(extra, nullptr);
  EXPECT_EQ(files().size(), 10u);

  // The slot pointer and the file name are saved now, because reusing the slot clears cells[3] and
  // deletes the file.
  FileCacheEntry* slot3 = cells[3];
  std::string oldName = file_cache_file_name(cache, slot3);
  file_cache_file_unlock(cache, cells[3]);
  FILE* f = file_cache_file_open(cache, &extra);
  ASSERT_NE(f, nullptr);
  fclose(f);
  EXPECT_EQ(extra, slot3);
  EXPECT_EQ(cells[3], nullptr) << "the former owner's cell is cleared";
  EXPECT_FALSE(exists(oldName));
  EXPECT_EQ(files().size(), 10u);
  for (int i = 0; i < 10; ++i) {
    if (i != 3) {
      EXPECT_NE(cells[i], nullptr);
    }
  }
  // Nine entries are still locked and the reused one was never closed through the cache, so the
  // at-exit variant is needed to remove their files.
  file_cache_destroy_at_exit(cache);
}

TEST_F(FileCacheTest, SizeLimitDeletesTheMostRecentIdleFileFirst) {
  FileCacheRecord* cache = file_cache_create(dir.path.c_str(), "zaf", 10, 1000);
  FileCacheEntry *a = nullptr, *b = nullptr, *c = nullptr;
  writeIdleFile(cache, &a, 600);
  std::string aName = file_cache_file_name(cache, a);
  writeIdleFile(cache, &b, 300);
  std::string bName = file_cache_file_name(cache, b);
  EXPECT_EQ(cache->total, 900u);
  // 600 + 300 + 200 = 1100 exceeds the limit of 1000. Dropping either idle file would be enough;
  // the test requires the newer one, b, to go, which leaves 1100 - 300 = 800.
  writeFile(cache, &c, 200);
  EXPECT_EQ(b, nullptr);
  EXPECT_FALSE(exists(bName));
  EXPECT_NE(a, nullptr);
  EXPECT_TRUE(exists(aName));
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->state, CACHE_USED | CACHE_LOCKED);
  EXPECT_EQ(cache->total, 800u);
  EXPECT_LE(cache->total, 1000u);
  file_cache_destroy_at_exit(cache);
}

// Many files through a small cache: the idle ones never exceed the limit, locked and open files
// are never deleted, and the total always equals the files on disk.
TEST_F(FileCacheTest, ManyFilesStayWithinTheLimitAndSpareLockedOnes) {
  FileCacheRecord* cache = file_cache_create(dir.path.c_str(), "zaf", 8, 5000);
  FileCacheEntry* cells[40] = {};
  FileCacheEntry* pinned = nullptr;
  writeFile(cache, &pinned, 3000);  // stays locked throughout
  std::string pinnedName = file_cache_file_name(cache, pinned);
  FileCacheEntry* writing = nullptr;
  FILE* open = file_cache_file_open(cache, &writing);  // stays open throughout
  ASSERT_NE(open, nullptr);
  for (int i = 0; i < 40; ++i) {
    // Sizes grow from 100 to 100 + 37 * 39 = 1543 bytes. Two of the eight slots are held
    // throughout, so 40 files pass through the other six and both the slot count and the size
    // limit force deletions.
    writeIdleFile(cache, &cells[i], 100 + 37 * i);
    unsigned long onDisk = 0;
    for (const std::string& name : files()) {
      struct stat st;
      ASSERT_EQ(stat((private_ + "/" + name).c_str(), &st), 0);
      onDisk += st.st_size;
    }
    EXPECT_EQ(cache->total, onDisk) << "after file " << i;
    // The bound allows the idle files the full 5000 bytes on top of the 3000 locked ones. The open
    // file adds nothing, since nothing is written to it.
    EXPECT_LE(cache->total, 5000u + 3000u) << "after file " << i;
    EXPECT_EQ(pinned->state, CACHE_USED | CACHE_LOCKED);
    EXPECT_EQ(writing->state, CACHE_USED | CACHE_OPEN);
  }
  EXPECT_TRUE(exists(pinnedName));
  // Every cell still set names a file that exists; the others were cleared.
  for (FileCacheEntry* cell : cells) {
    if (cell) {
      EXPECT_TRUE(exists(file_cache_file_name(cache, cell)));
    }
  }
  fclose(open);
  file_cache_destroy_at_exit(cache);
}

TEST_F(FileCacheTest, ReleaseClearsTheCellButKeepsTheFileUntilReuse) {
  // With two slots, a and b fill the cache and c has to reuse one. The size limit of 0 deletes
  // nothing here, so only slot reuse can remove the released file.
  FileCacheRecord* cache = file_cache_create(dir.path.c_str(), "zaf", 2, 0);
  FileCacheEntry *a = nullptr, *b = nullptr, *c = nullptr;
  FileCacheEntry* entry = writeFile(cache, &a, 10);
  std::string name = file_cache_file_name(cache, entry);
  // Release cuts the link in both directions and drops the lock, which leaves an idle file without
  // an owner. Destroying the entry would delete the file at once.
  file_cache_file_release(cache, a);
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(entry->owner, nullptr);
  EXPECT_EQ(entry->state, CACHE_USED);
  EXPECT_TRUE(exists(name));
  writeFile(cache, &b, 10);
  EXPECT_TRUE(exists(name));
  writeFile(cache, &c, 10);  // wraps round to the released slot
  EXPECT_FALSE(exists(name));
  EXPECT_EQ(c, entry);
  file_cache_destroy_at_exit(cache);
}

// A cell owns one file: opening into a cell that holds one gives the old one up, and deleting the
// old one later leaves the cell alone.
TEST_F(FileCacheTest, ReopeningACellGivesUpItsOldFile) {
  // Three slots leave a free one for the second file, so the first entry is not reused and its
  // fields can still be checked.
  FileCacheRecord* cache = file_cache_create(dir.path.c_str(), "zaf", 3, 0);
  FileCacheEntry* cell = nullptr;
  FileCacheEntry* first = writeFile(cache, &cell, 10);
  FileCacheEntry* second = writeFile(cache, &cell, 10);
  ASSERT_NE(first, second);
  EXPECT_EQ(cell, second);
  EXPECT_EQ(first->owner, nullptr);
  EXPECT_EQ(first->state, CACHE_USED);
  // The first entry has no owner any more. If it still pointed at the cell, deleting it would wipe
  // the pointer to the second file.
  file_cache_file_destroy(cache, first);
  EXPECT_EQ(cell, second);
  file_cache_destroy_at_exit(cache);
}

TEST_F(FileCacheTest, DestroyKeepsLockedFilesAndDeletesIdleOnes) {
  FileCacheRecord* cache = file_cache_create(dir.path.c_str(), "zaf", 5, 0);
  FileCacheEntry *locked = nullptr, *idle1 = nullptr, *idle2 = nullptr;
  writeFile(cache, &locked, 10);
  writeIdleFile(cache, &idle1, 10);
  writeIdleFile(cache, &idle2, 10);
  std::string lockedName = file_cache_file_name(cache, locked);
  // A result of 0 means that a locked file kept the cache alive: its entry is still read and
  // unlocked below, and a second call then finishes the job and returns 1.
  EXPECT_EQ(file_cache_destroy(cache), 0);
  EXPECT_EQ(idle1, nullptr);
  EXPECT_EQ(idle2, nullptr);
  EXPECT_EQ(files(), std::vector<std::string>{lockedName.substr(private_.size() + 1)});
  EXPECT_EQ(locked->state, CACHE_USED | CACHE_LOCKED);
  file_cache_file_unlock(cache, locked);
  EXPECT_EQ(file_cache_destroy(cache), 1);
  EXPECT_TRUE(files().empty());
}

TEST_F(FileCacheTest, DestroyAtExitLeavesNoFileBehind) {
  FileCacheRecord* cache = file_cache_create(dir.path.c_str(), "zaf", 5, 0);
  FileCacheEntry *locked = nullptr, *idle = nullptr, *open = nullptr, *copy = nullptr;
  writeFile(cache, &locked, 10);
  writeIdleFile(cache, &idle, 10);
  file_cache_file_copy(cache, locked, &copy);
  FILE* f = file_cache_file_open(cache, &open);
  ASSERT_NE(f, nullptr);
  // Only the stream is closed; the cache is not told, so this entry is still open. Together with
  // the locked, idle and copied ones, the exit path meets every state.
  fclose(f);
  EXPECT_EQ(files().size(), 4u);
  file_cache_destroy_at_exit(cache);
  EXPECT_TRUE(files().empty());
}

TEST_F(FileCacheTest, CopyMakesALockedCopyOfTheContent) {
  FileCacheRecord* cache = file_cache_create(dir.path.c_str(), "zaf", 5, 0);
  FileCacheEntry *source = nullptr, *copy = nullptr;
  FILE* f = file_cache_file_open(cache, &source);
  ASSERT_NE(f, nullptr);
  std::string content = "From: a@b\n\n" + std::string(200000, 'q') + "\n";
  fwrite(content.data(), 1, content.size(), f);
  fclose(f);
  file_cache_file_close(cache, source);
  file_cache_file_copy(cache, source, &copy);
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(copy, source);
  EXPECT_EQ(copy->owner, &copy);
  EXPECT_EQ(copy->state, CACHE_USED | CACHE_LOCKED);
  EXPECT_EQ(copy->size, static_cast<long>(content.size()));
  // The content is 11 + 200000 + 1 = 200012 bytes, and the source and its copy both count, giving
  // 400024.
  EXPECT_EQ(cache->total, 2 * content.size());
  std::string copyName = file_cache_file_name(cache, copy);
  EXPECT_EQ(readAll(copyName), content);
  struct stat st;
  ASSERT_EQ(stat(copyName.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(source->state, CACHE_USED | CACHE_LOCKED) << "the source's state is restored";
  // No source: the cell becomes none.
  FileCacheEntry* none = source;
  file_cache_file_copy(cache, nullptr, &none);
  EXPECT_EQ(none, nullptr);
  file_cache_destroy_at_exit(cache);
}

// The slot the round-robin search would reuse next holds the idle source: it must be spared.
TEST_F(FileCacheTest, CopySparesAnIdleSourceInTheNextSlot) {
  FileCacheRecord* cache = file_cache_create(dir.path.c_str(), "zaf", 2, 0);
  FileCacheEntry *source = nullptr, *other = nullptr, *copy = nullptr;
  FILE* f = file_cache_file_open(cache, &source);
  fputs("the article\n", f);
  fclose(f);
  file_cache_file_close(cache, source);
  file_cache_file_unlock(cache, source);
  writeIdleFile(cache, &other, 10);
  ASSERT_EQ(cache->next, 0);  // the source's slot comes next
  std::string sourceName = file_cache_file_name(cache, source);
  // The search starts at slot 0, which holds the idle source. It has to pass over it and take slot
  // 1, which clears the cell of the other file.
  file_cache_file_copy(cache, source, &copy);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(source, nullptr);
  EXPECT_TRUE(exists(sourceName));
  EXPECT_EQ(source->state, CACHE_USED) << "idle again after the copy";
  EXPECT_EQ(other, nullptr) << "the other idle file made room";
  EXPECT_EQ(readAll(file_cache_file_name(cache, copy)), "the article\n");
  // With every other slot locked there is no room: the copy fails and the source survives.
  FileCacheEntry* second = nullptr;
  file_cache_file_copy(cache, source, &second);
  EXPECT_EQ(second, nullptr);
  EXPECT_TRUE(exists(sourceName));
  file_cache_destroy_at_exit(cache);
}

TEST_F(FileCacheTest, FailedCopyLeavesTheCellEmptyAndNoFile) {
  FileCacheRecord* cache = file_cache_create(dir.path.c_str(), "zaf", 5, 0);
  FileCacheEntry *source = nullptr, *copy = nullptr;
  writeFile(cache, &source, 50);
  unlink(file_cache_file_name(cache, source));  // gone behind the cache's back
  file_cache_file_copy(cache, source, &copy);
  EXPECT_EQ(copy, nullptr);
  // The test itself removed the source's file, so an empty directory shows that the failed copy
  // left none of its own.
  EXPECT_TRUE(files().empty());
  EXPECT_EQ(cache->total, 50u);  // only the source's recorded size
  file_cache_destroy_at_exit(cache);
}

// When no file can be created the cache deletes idle files to make room, then gives up; locked
// files are kept.
TEST_F(FileCacheTest, OpenFailsWhenNoFileCanBeCreated) {
  FileCacheRecord* cache = file_cache_create(dir.path.c_str(), "zaf", 10, 0);
  FileCacheEntry *locked = nullptr, *idle1 = nullptr, *idle2 = nullptr, *fresh = nullptr;
  writeFile(cache, &locked, 10);
  writeIdleFile(cache, &idle1, 10);
  writeIdleFile(cache, &idle2, 10);

  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  struct rlimit low = saved;
  // Only the soft limit is lowered, so it can be raised again afterwards. A small value lets the
  // loop below use up the descriptors quickly.
  low.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<int> fds;
  for (int fd; (fd = open("/dev/null", O_RDONLY)) >= 0;) fds.push_back(fd);
  FILE* f = file_cache_file_open(cache, &fresh);
  // The descriptors are given back before the checks, because files() needs one to read the
  // directory.
  for (int fd : fds) close(fd);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);

  EXPECT_EQ(f, nullptr);
  EXPECT_EQ(fresh, nullptr);
  EXPECT_EQ(idle1, nullptr);
  EXPECT_EQ(idle2, nullptr);
  ASSERT_NE(locked, nullptr);
  EXPECT_EQ(files().size(), 1u);
  f = file_cache_file_open(cache, &fresh);  // descriptors back: works again
  ASSERT_NE(f, nullptr);
  fclose(f);
  file_cache_destroy_at_exit(cache);
}

TEST_F(FileCacheTest, NameGetMakesNewEmptyPrivateFiles) {
  FileCacheRecord* cache = file_cache_create(dir.path.c_str(), "zaf", 5, 0);
  // This returns the directory given at creation, although the files themselves are made in the
  // private directory beneath it.
  EXPECT_STREQ(file_cache_dir_get(cache), dir.path.c_str());
  char* a = file_cache_name_get(cache);
  char* b = file_cache_name_get(cache);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_STRNE(a, b);
  struct stat st;
  EXPECT_EQ(std::string(a).rfind(private_ + "/zaf", 0), 0u) << a;
  ASSERT_EQ(stat(a, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 0);
  // The caller owns what it was given: the test deletes the files and frees the name strings
  // itself.
  unlink(a);
  unlink(b);
  free(a);
  free(b);
  EXPECT_EQ(file_cache_destroy(cache), 1);
}

TEST_F(FileCacheTest, FcopyReplacesTheTargetWithoutFollowingLinks) {
  std::string source = dir.path + "/source", target = dir.path + "/target", victim = dir.path + "/victim";
  std::ofstream(source) << "new content\n";
  // The old content is longer than the new, so a copy that overwrote without shortening the file
  // would leave a visible tail.
  std::ofstream(target) << "old content that is longer\n";
  chmod(target.c_str(), 0640);
  ASSERT_EQ(fcopy(source.c_str(), target.c_str()), 0);
  EXPECT_EQ(readAll(target), "new content\n");
  struct stat st;
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u) << "the replaced target's mode is kept";

  // A symbolic link at the target's name is replaced, the file it points to untouched.
  std::ofstream(victim) << "keep me\n";
  // symlink fails if the name already exists, so the target is removed first.
  unlink(target.c_str());
  ASSERT_EQ(symlink(victim.c_str(), target.c_str()), 0);
  ASSERT_EQ(fcopy(source.c_str(), target.c_str()), 0);
  EXPECT_EQ(readAll(victim), "keep me\n");
  // lstat examines the name itself. With stat, a link left in place would also look like a regular
  // file, because the victim is one.
  ASSERT_EQ(lstat(target.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(readAll(target), "new content\n");

  // A missing source fails and leaves the target as it was; no scratch file is left.
  EXPECT_LT(fcopy((dir.path + "/missing").c_str(), target.c_str()), 0);
  EXPECT_EQ(readAll(target), "new content\n");
  std::vector<std::string> left = files(dir.path);
  // The private directory also lies in the scratch directory, so its name is taken out before the
  // listing is compared.
  left.erase(std::remove(left.begin(), left.end(), private_.substr(dir.path.size() + 1)), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"source", "target", "victim"}));
  // A target in a missing directory fails.
  EXPECT_LT(fcopy(source.c_str(), (dir.path + "/no/such/file").c_str()), 0);
}

}  // namespace
