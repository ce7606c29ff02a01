/*
 * Tests reading and writing the variable lines, `&name value`, of a cache file that also holds
 * group lines and other text. The usual path is to build a list with var_set_value, write it with
 * var_write_file, then compare the file's text or read it back with var_read_file and flatten it
 * with contents(). The fixture's `file` and `dir` and the fake Information window's text are what
 * the tests inspect afterwards. Lists obtained from either call are released with var_free.
 */
#include "model/varfile.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/mesg.h"
#include "core/resources.h"
#include "core/zaf.h"
#include "fakes/screen_fake.h"
#include "model/cache_fixture.h"

namespace {

class VarFileTest : public CacheFileTest {
 protected:
  // The files of the directory other than the cache file (left-over temporary files).
  std::vector<std::string> strayFiles() {
    std::vector<std::string> names;
    // Paths compare by spelling, not by what they refer to, so `file` has to be written as
    // dir.path plus a name or the cache file itself would count as stray.
    for (auto& entry : std::filesystem::directory_iterator(dir.path))
      if (entry.path() != file) names.push_back(entry.path().string());
    return names;
  }
};

using Vars = std::vector<std::pair<std::string, std::string>>;

Vars contents(const VarEntry* list) {
  Vars out;
  for (const VarEntry* entry = list; entry && entry->name; ++entry)
    out.emplace_back(entry->name, entry->value ? entry->value : "<none>");
  return out;
}

TEST_F(VarFileTest, ReadsVariableLinesOnly) {
  // Long enough to exceed the reader's line limit. A reader that took the line in pieces could
  // mistake the tail `&inner value` for a line of its own, yet only `after` may come back.
  const std::string big(6000, 'x');
  static const struct {
    const char* name;
    std::string text;
    Vars expected;
  } cases[] = {
      {"date, blank line and active lines",
       "&newgroups_date 230101 120000 GMT\n\nAcomp.lang.misc 1203 1100 y\nAalt.test 5 1 n\n",
       {{"newgroups_date", "230101 120000 GMT"}}},
      {"value runs to the line end", "&a b  c \n", {{"a", "b  c "}}},
      {"no blank: not a variable", "&novalue\n", {}},
      {"empty value", "&empty \n", {{"empty", ""}}},
      {"last line without newline", "&x 1\n&y 2", {{"x", "1"}, {"y", "2"}}},
      {"later line of a name wins on reading", "&x 1\n&x 2\n", {{"x", "2"}}},
      {"an overlong line, even one hiding a variable past the limit",
       "&big " + big + "&inner value\n&after ok\n", {{"after", "ok"}}},
  };
  for (const auto& c : cases) {
    writeCache(c.text);
    VarEntry* list = var_read_file(file.c_str());
    // A file without variables still gives a list, an empty one; null is kept for a file that
    // could not be opened.
    ASSERT_NE(list, nullptr) << c.name;
    EXPECT_EQ(contents(list), c.expected) << c.name;
    var_free(list);
  }
  EXPECT_TRUE(FakeInfoWindowText.empty());
}

TEST_F(VarFileTest, MissingFileIsSilentUnreadableIsReported) {
  EXPECT_EQ(var_read_file(file.c_str()), nullptr);
  EXPECT_TRUE(FakeInfoWindowText.empty());
  writeCache("");
  // A path below a regular file fails with "Not a directory" rather than "No such file", and does
  // so even for root, whom permission bits would not stop.
  std::string below = file + "/inside";
  EXPECT_EQ(var_read_file(below.c_str()), nullptr);
  EXPECT_NE(FakeInfoWindowText.find("Cannot open file `" + below + "':\n\tNot a directory."),
            std::string::npos)
      << FakeInfoWindowText;
}

TEST_F(VarFileTest, WritingKeepsOtherLinesAndReplacesInPlace) {
  static const struct {
    const char* name;
    const char* before;  // null: no file
    Vars set;
    const char* after;
  } cases[] = {
      {"replace in place",
       "&newgroups_date 230101 120000 GMT\n\nAcomp.lang.misc 1203 1100 y\nAalt.test 5 1 n\n",
       {{"newgroups_date", "240202 080000 GMT"}},
       "&newgroups_date 240202 080000 GMT\n\nAcomp.lang.misc 1203 1100 y\nAalt.test 5 1 n\n"},
      {"only the first line of a name stays", "Ax 1 1 y\n&d old\n&d older\nrest\n",
       {{"d", "new"}}, "Ax 1 1 y\n&d new\nrest\n"},
      {"unlisted variables and odd lines stay", "&other 1\n&nospace\n#comment\n",
       {{"d", "v"}}, "&other 1\n&nospace\n#comment\n&d v\n"},
      {"new file", nullptr, {{"a", "1"}, {"b", "2"}}, "&a 1\n&b 2\n"},
      {"last line without newline", "Agroup 1 1 y", {{"a", "1"}}, "Agroup 1 1 y\n&a 1\n"},
      {"a line break in a value cannot start a line", "", {{"a", "1\nAevil 1 1 y"}},
       "&a 1\n"},
  };
  for (const auto& c : cases) {
    // Clears the previous case's result, so that a case with a null `before` really starts without
    // a file.
    std::filesystem::remove(file);
    if (c.before) writeCache(c.before);
    VarEntry* list = nullptr;
    for (auto& [name, value] : c.set) var_set_value(&list, name.c_str(), value.c_str());
    EXPECT_TRUE(var_write_file(list, file.c_str())) << c.name;
    // In the line break case the value "1\nAevil 1 1 y" is cut at the break and leaves just `&a
    // 1`; otherwise its rest would read as a group line.
    EXPECT_EQ(readCache(), c.after) << c.name;
    EXPECT_TRUE(strayFiles().empty()) << c.name;
    var_free(list);
  }
}

TEST_F(VarFileTest, NoListWritesNothing) {
  EXPECT_TRUE(var_write_file(nullptr, file.c_str()));
  EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(VarFileTest, RoundTripThroughTheFile) {
  writeCache("Acomp.lang.misc 1203 1100 y\n");
  VarEntry* list = nullptr;
  var_set_value(&list, "newgroups_date", "240202 080000 GMT");
  var_set_value(&list, "other", "x y");
  ASSERT_TRUE(var_write_file(list, file.c_str()));
  VarEntry* read = var_read_file(file.c_str());
  // Compares order as well as values, and shows that the group line already in the file does not
  // turn up as a variable.
  EXPECT_EQ(contents(read), contents(list));
  EXPECT_EQ(valueOf(read, "newgroups_date"), "240202 080000 GMT");
  EXPECT_EQ(valueOf(read, "unknown"), std::nullopt);
  var_free(read);
  var_free(list);
}

TEST_F(VarFileTest, SetAndGet) {
  VarEntry* list = nullptr;
  EXPECT_EQ(valueOf(list, "a"), std::nullopt);
  var_set_value(&list, "a", "1");
  var_set_value(&list, "b", nullptr);
  var_set_value(&list, "a", "2");
  // Setting `a` again replaces its value where it stands, so it stays ahead of `b`. The null value
  // keeps its entry in the list, although valueOf reports it like an unknown name.
  EXPECT_EQ(contents(list), (Vars{{"a", "2"}, {"b", "<none>"}}));
  EXPECT_EQ(valueOf(list, "a"), "2");
  EXPECT_EQ(valueOf(list, "b"), std::nullopt);
  var_free(list);
  var_free(nullptr);
}

TEST_F(VarFileTest, NoTemporaryFileLeavesTheOldFile) {
  // With the directory missing, the write already fails at opening the temporary file, which the
  // message checked below confirms.
  std::string missing = dir.path + "/no/such/dir/.zafcache";
  VarEntry* list = nullptr;
  var_set_value(&list, "a", "1");
  EXPECT_FALSE(var_write_file(list, missing.c_str()));
  EXPECT_NE(FakeInfoWindowText.find("Cannot open temporary file `"), std::string::npos)
      << FakeInfoWindowText;
  var_free(list);
}

// A write that fails half-way (the file size limit stands in for a full disk) leaves the old
// file as it was and no temporary file behind.
TEST_F(VarFileTest, FailedWriteLeavesTheOldFile) {
  const std::string before = "&newgroups_date 230101 120000 GMT\nAcomp.lang.misc 1203 1100 y\n";
  writeCache(before);
  VarEntry* list = nullptr;
  var_set_value(&list, "newgroups_date", std::string(200000, '9').c_str());
  // Starts as true so that the check for false also proves the write ran and reported its failure.
  bool ok = true;
  // The 200000-digit value cannot fit in 4096 bytes, so the temporary file opens but cannot be
  // completed; hence the message differs from the one for a failed open.
  ASSERT_TRUE(testWithFileSizeLimit(4096, [&] { ok = var_write_file(list, file.c_str()); }));
  EXPECT_FALSE(ok);
  EXPECT_EQ(readCache(), before);
  EXPECT_TRUE(strayFiles().empty());
  EXPECT_NE(FakeInfoWindowText.find("Error writing to file `"), std::string::npos)
      << FakeInfoWindowText;
  var_free(list);
}

}  // namespace
