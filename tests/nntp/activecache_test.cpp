/*
 * Checks how the group list is saved to and loaded from a cache file that other writers share.
 * Active lines start with `A` and hold name, last number, first number and posting flag; lines of
 * other kinds must survive a write and are not taken for groups on a read. Reading fills the
 * global newsgroup table and its count and reports bad entries in the information window, so the
 * tests look at all three. Writing is checked by comparing the whole file text, by a round trip
 * together with the variable writer, and by a write made to fail halfway.
 */
#include "nntp/activecache.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/mesg.h"
#include "core/resources.h"
#include "core/zaf.h"
#include "fakes/screen_fake.h"
#include "model/artstruct.h"
#include "model/cache_fixture.h"
#include "model/varfile.h"
#include "support/testdir.h"

namespace {

// Helper groups go straight into the table, so the pointers a test holds are good only until the
// table is created anew.
class ActiveCacheTest : public CacheFileTest {
 protected:
  // Groups made for writing; freed with the table.
  Newsgroup* group(const char* name, long first, long last, uint8_t posting) {
    Newsgroup* g = newsgroupNew(name, first, last, false);
    // ORed in, so the status bits set by newsgroupNew stay.
    g->status |= posting;
    EXPECT_TRUE(newsGroupTableEnter(g));
    return g;
  }
};

TEST_F(ActiveCacheTest, ReadsCachedGroupsAndSkipsTheRest) {
  writeCache(
      "&newgroups_date 230101 120000 GMT\n"
      "\n"
      "Acomp.lang.misc 1203 1100 y\n"
      "Aalt.test 5 0 m\n"
      "Ajunk.group 10 1 x\n"
      "Aoneword\n"
      "Bcomp.not.a.group 3 1 y\n");
  active_cache_read(file.c_str());
  EXPECT_EQ(ActiveGroupsCount, 2);
  Newsgroup* misc = newsGroupTableLookup("comp.lang.misc");
  ASSERT_NE(misc, nullptr);
  EXPECT_EQ(misc->first, 1100);
  EXPECT_EQ(misc->last, 1203);
  EXPECT_TRUE(misc->fromCache);
  EXPECT_EQ(misc->status & (GROUP_POSTABLE | GROUP_MODERATED), GROUP_POSTABLE);
  Newsgroup* test = newsGroupTableLookup("alt.test");
  ASSERT_NE(test, nullptr);
  // The file gives first as 0; the reader raises it to 1, so the group holds 1 to 5.
  EXPECT_EQ(test->first, 1);
  // Flag `m` sets both bits: a moderated group counts as postable too.
  EXPECT_EQ(test->status & (GROUP_POSTABLE | GROUP_MODERATED), GROUP_POSTABLE | GROUP_MODERATED);
  EXPECT_EQ(newsGroupTableLookup("junk.group"), nullptr);
  EXPECT_EQ(newsGroupTableLookup("comp.not.a.group"), nullptr);
  // Only the one-word line is reported, once, with the whole line.
  const std::string report = "Skipping bogus active cache entry `Aoneword'.";
  size_t at = FakeInfoWindowText.find(report);
  EXPECT_NE(at, std::string::npos) << FakeInfoWindowText;
  EXPECT_EQ(FakeInfoWindowText.find(report, at + 1), std::string::npos);
  EXPECT_EQ(FakeInfoWindowText.find("junk.group"), std::string::npos);
}

// Numbers that cannot be taken are reported as any bogus entry; a group cached with good
// numbers keeps them.
TEST_F(ActiveCacheTest, RefusedNumbersAreBogusEntries) {
  // The second line names a group already read, so its refused last number must leave 1203 in
  // place. The third has 20 digits, more than a 64-bit long can hold, and the fourth has negative
  // numbers.
  writeCache(
      "Acomp.lang.misc 1203 1100 y\n"
      "Acomp.lang.misc 9223372036854775807 1100 y\n"
      "Anum.max 99999999999999999999 1 y\n"
      "Abeta -5 -10 y\n");
  active_cache_read(file.c_str());
  Newsgroup* misc = newsGroupTableLookup("comp.lang.misc");
  ASSERT_NE(misc, nullptr);
  EXPECT_EQ(misc->last, 1203);
  for (const char* entry : {"Acomp.lang.misc 9223372036854775807 1100 y",
                            "Anum.max 99999999999999999999 1 y", "Abeta -5 -10 y"})
    EXPECT_NE(FakeInfoWindowText.find(std::string("Skipping bogus active cache entry `") + entry + "'."),
              std::string::npos)
        << entry << "\n" << FakeInfoWindowText;
  // A new name with refused numbers still gets into the table, as an empty group with last 0.
  ASSERT_NE(newsGroupTableLookup("num.max"), nullptr);
  EXPECT_EQ(newsGroupTableLookup("num.max")->last, 0);
}

TEST_F(ActiveCacheTest, MissingFileIsNormal) {
  active_cache_read(file.c_str());
  EXPECT_EQ(ActiveGroupsCount, 0);
  EXPECT_TRUE(FakeInfoWindowText.empty());
}

TEST_F(ActiveCacheTest, WritingReplacesOnlyTheActiveLines) {
  // One group for each flag the writer can produce: `y`, `m` and, with no posting bits, `n`.
  Newsgroup* groups[] = {
      group("comp.lang.misc", 1100, 1203, GROUP_POSTABLE),
      group("alt.mod", 1, 5, GROUP_POSTABLE | GROUP_MODERATED),
      group("local.ro", 7, 9, 0),
  };
  static const struct {
    const char* name;
    const char* before;  // null: no file
    uint32_t count;
    // When false, old active lines are still dropped but no new ones are added, whatever the
    // count.
    bool writeActive;
    const char* after;
  } cases[] = {
      {"replaces old active lines",
       "&newgroups_date 230101 120000 GMT\n\nAold.group 1 1 y\n#other\nAold.two 2 1 n\n", 3,
       true,
       "&newgroups_date 230101 120000 GMT\n\n#other\n"
       "Acomp.lang.misc 1203 1100 y\nAalt.mod 5 1 m\nAlocal.ro 9 7 n\n"},
      {"the first count groups only", nullptr, 1, true, "Acomp.lang.misc 1203 1100 y\n"},
      {"cacheActive off removes them", "&v 1\nAold.group 1 1 y\n\n", 3, false, "&v 1\n\n"},
      {"last line without newline", "&v 1", 1, true, "&v 1\nAcomp.lang.misc 1203 1100 y\n"},
  };
  for (const auto& c : cases) {
    // Removes the file of the previous case, so that a null `before` really starts without one.
    std::filesystem::remove(file);
    if (c.before) writeCache(c.before);
    EXPECT_EQ(active_cache_write(file.c_str(), groups, c.count, c.writeActive), 0) << c.name;
    EXPECT_EQ(readCache(), c.after) << c.name;
  }
}

// Both writers in the order the .newsrc writer uses, then a fresh start from the file.
TEST_F(ActiveCacheTest, RoundTripWithVariables) {
  const int count = 20000;
  std::vector<Newsgroup*> groups;
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    names.push_back("hier" + std::to_string(i % 50) + ".group" + std::to_string(i));
    // The numbers differ from group to group, so a mix-up would show: i = 3 gives first 4, last 16
    // and, being a multiple of 3, no posting.
    groups.push_back(group(names.back().c_str(), i + 1, 2 * i + 10, i % 3 ? GROUP_POSTABLE : 0));
  }
  writeCache("#kept\n");
  VarEntry* vars = nullptr;
  var_set_value(&vars, "newgroups_date", "240202 080000 GMT");
  ASSERT_TRUE(var_write_file(vars, file.c_str()));
  ASSERT_EQ(active_cache_write(file.c_str(), groups.data(), count, true), 0);
  // The second variable write comes after the active lines are in the file; it must replace the
  // date and keep all 20000 of them.
  var_set_value(&vars, "newgroups_date", "250303 090000 GMT");
  ASSERT_TRUE(var_write_file(vars, file.c_str()));
  var_free(vars);

  // The expected lines are built now because recreating the table frees the groups they are taken
  // from.
  std::vector<std::string> expected;
  for (Newsgroup* g : groups)
    expected.push_back(g->name + std::string(" ") + std::to_string(g->last) + " " +
                       std::to_string(g->first) + (g->status & GROUP_POSTABLE ? " y" : " n"));
  groups.clear();
  newsGroupTableCreate();  // frees the groups written
  active_cache_read(file.c_str());
  ASSERT_EQ(ActiveGroupsCount, count);
  for (int i = 0; i < count; ++i) {
    Newsgroup* g = newsGroupTableLookup(names[i].c_str());
    ASSERT_NE(g, nullptr) << names[i];
    std::string line = g->name + std::string(" ") + std::to_string(g->last) + " " +
                       std::to_string(g->first) + (g->status & GROUP_POSTABLE ? " y" : " n");
    ASSERT_EQ(line, expected[i]);
    EXPECT_TRUE(g->fromCache);
  }
  VarEntry* read = var_read_file(file.c_str());
  EXPECT_EQ(valueOf(read, "newgroups_date"), "250303 090000 GMT");
  var_free(read);
  // Searching backwards from position 0 can match only at the very start of the file. The kept
  // line, a single date line and the first active line must follow each other directly.
  EXPECT_EQ(readCache().rfind("#kept\n&newgroups_date 250303 090000 GMT\nA", 0), 0u);
}

TEST_F(ActiveCacheTest, FailedWriteLeavesTheOldFile) {
  std::vector<Newsgroup*> groups;
  // Each line takes about 40 bytes, so 500 groups need some 20000, far over the 4096 allowed
  // below, while the old file fits easily.
  for (int i = 0; i < 500; ++i)
    groups.push_back(group(("some.rather.long.group.name." + std::to_string(i)).c_str(), 1, 100,
                           GROUP_POSTABLE));
  const std::string before = "&newgroups_date 230101 120000 GMT\nAcomp.lang.misc 1203 1100 y\n";
  writeCache(before);
  // Starts as the success value, so the -1 expected later can only come from the call.
  int result = 0;
  ASSERT_TRUE(testWithFileSizeLimit(4096, [&] {
    result = active_cache_write(file.c_str(), groups.data(), uint32_t(groups.size()), true);
  }));
  EXPECT_EQ(result, -1);
  EXPECT_EQ(readCache(), before);
  EXPECT_NE(FakeInfoWindowText.find("Error writing to file `"), std::string::npos)
      << FakeInfoWindowText;
  // Only the old cache file may remain; a partly written file left beside it would make the count
  // 2.
  size_t files = 0;
  for (auto& entry : std::filesystem::directory_iterator(dir.path)) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 1u);
}

}  // namespace
