#include "model/groupindex.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core/avl.h"
#include "model/artstruct.h"

namespace {

// What the tree itself finds for a name.
Newsgroup* treeLookup(const char* name) {
  void* value = nullptr;
  if (!NewsGroupTable || !avl_lookup(NewsGroupTable, name, &value)) return nullptr;
  return static_cast<Newsgroup*>(value);
}

struct TableGuard {
  TableGuard() { newsGroupTableCreate(); }
  ~TableGuard() { newsGroupTableFree(); }
};

TEST(GroupIndex, FindsAddedNamesAndMarksRepeatedOnes) {
  GroupIndex* index = groupIndexCreate();
  Newsgroup* a = newsgroupNew("comp.lang.c", 1, 10, false);
  Newsgroup* b = newsgroupNew("comp.lang.c++", 1, 10, false);
  Newsgroup* again = newsgroupNew("comp.lang.c", 1, 10, false);
  Newsgroup* found = nullptr;
  EXPECT_EQ(groupIndexFind(index, "comp.lang.c", &found), GROUP_INDEX_ABSENT);
  groupIndexAdd(index, a);
  groupIndexAdd(index, b);
  EXPECT_EQ(groupIndexFind(index, "comp.lang.c", &found), GROUP_INDEX_FOUND);
  EXPECT_EQ(found, a);
  EXPECT_EQ(groupIndexFind(index, "comp.lang.c++", &found), GROUP_INDEX_FOUND);
  EXPECT_EQ(found, b);
  EXPECT_EQ(groupIndexFind(index, "comp.lang", &found), GROUP_INDEX_ABSENT);
  EXPECT_EQ(groupIndexFind(index, "", &found), GROUP_INDEX_ABSENT);
  groupIndexAdd(index, again);
  EXPECT_EQ(groupIndexFind(index, "comp.lang.c", &found), GROUP_INDEX_SEVERAL);
  EXPECT_EQ(groupIndexCount(index), 3u);
  groupIndexFree(index);
  for (Newsgroup* g : {a, b, again}) newsgroupFree(g);
}

// Random names (many sharing long prefixes, some entered twice, so the table holds equal keys),
// looked up after every step: the table's lookup always finds what the tree finds, across
// growth of the index and across freeing and re-creating the table.
TEST(GroupIndex, TableLookupAgreesWithTheTree) {
  std::mt19937 rng(2024);
  for (int round = 0; round < 3; ++round) {
    TableGuard table;
    std::vector<std::string> names;
    auto randomName = [&] {
      std::string name = "alt.x";
      int parts = 1 + static_cast<int>(rng() % 4);
      for (int p = 0; p < parts; ++p) name += "." + std::to_string(rng() % 50);
      return name;
    };
    for (int step = 0; step < 3000; ++step) {
      std::string name = !names.empty() && rng() % 10 == 0 ? names[rng() % names.size()]
                                                           : randomName();
      ASSERT_TRUE(newsGroupTableEnter(newsgroupNew(name.c_str(), 1, 5, false)));
      names.push_back(name);
      // Announced lookups are hints only, whether the names come or not.
      std::string hinted = rng() % 2 ? names[rng() % names.size()] : randomName();
      newsGroupTablePrefetch(hinted.data(), hinted.size());
      for (int probe = 0; probe < 3; ++probe) {
        std::string asked = probe == 0 ? name : probe == 1 ? names[rng() % names.size()] : randomName();
        ASSERT_EQ(newsGroupTableLookup(asked.c_str()), treeLookup(asked.c_str()))
            << "round " << round << " step " << step << " name " << asked;
      }
    }
    EXPECT_EQ(ActiveGroupsCount, 3000);
    for (const std::string& name : names)
      ASSERT_EQ(newsGroupTableLookup(name.c_str()), treeLookup(name.c_str())) << name;
  }
  EXPECT_EQ(newsGroupTableLookup("alt.x.1"), nullptr);
}

// A change made to the tree directly, bypassing the table functions, is not missed by the index.
TEST(GroupIndex, FollowsTheTreeChangedBehindItsBack) {
  TableGuard table;
  Newsgroup* known = newsgroupNew("news.known", 1, 5, false);
  ASSERT_TRUE(newsGroupTableEnter(known));
  ASSERT_EQ(newsGroupTableLookup("news.known"), known);
  Newsgroup* sneaked = newsgroupNew("news.sneaked", 1, 5, false);
  ASSERT_GE(avl_insert(NewsGroupTable, sneaked->name, sneaked), 0);
  EXPECT_EQ(newsGroupTableLookup("news.sneaked"), sneaked);
  void* key = const_cast<char*>("news.known");
  void* value = nullptr;
  ASSERT_EQ(avl_delete(NewsGroupTable, &key, &value), 1);
  newsgroupFree(static_cast<Newsgroup*>(value));
  EXPECT_EQ(newsGroupTableLookup("news.known"), nullptr);
  EXPECT_EQ(newsGroupTableLookup("news.sneaked"), sneaked);
}

}  // namespace
