#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "model/idtable.h"
#include "model/textstore.h"

namespace {

TEST(TextStore, SharedTextsStayFoundWhileOthersGo) {
  // Enough texts to grow the table of shared texts several times; every third is released,
  // then each survivor must still be the one an equal text finds, and a released one new.
  std::vector<std::string> texts;
  for (int i = 0; i < 5000; ++i) texts.push_back("Re: part " + std::to_string(i * 7919 % 10007));
  std::vector<char*> stored;
  for (const std::string& t : texts) stored.push_back(artTextStore(t.c_str(), true));
  for (size_t i = 0; i < stored.size(); i += 3) artTextFree(stored[i]);
  for (size_t i = 0; i < stored.size(); ++i) {
    char* again = artTextStore(texts[i].c_str(), true);
    EXPECT_STREQ(again, texts[i].c_str());
    if (i % 3 != 0) {
      EXPECT_EQ(again, stored[i]) << texts[i];
    }
    artTextFree(again);
  }
  for (size_t i = 0; i < stored.size(); ++i)
    if (i % 3 != 0) artTextFree(stored[i]);
}

TEST(TextStore, BlobsAreStoredAndReleased) {
  size_t before = artTextStoreBytes();
  auto* words = static_cast<int32_t*>(artBlobStore(3 * sizeof(int32_t)));
  ASSERT_TRUE(artTextIsStored(reinterpret_cast<char*>(words)));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(words) % alignof(int32_t), 0u);
  words[0] = 5;
  words[1] = -1;
  words[2] = 0;
  char* text = artTextStore("after", false);
  EXPECT_EQ(words[0], 5);
  EXPECT_EQ(words[1], -1);
  artTextFree(reinterpret_cast<char*>(words));
  artTextFree(text);
  // A blob too long for a block comes from malloc and is freed the same way.
  void* big = artBlobStore(size_t(1) << 20);
  EXPECT_FALSE(artTextIsStored(static_cast<char*>(big)));
  artTextFree(static_cast<char*>(big));
  EXPECT_LE(artTextStoreBytes(), before + (size_t(1) << 20));
}

// Articles and their ids for the id table.
struct Ids {
  std::map<long, std::string> byNumber;
  static const char* idOf(void* closure, long n) {
    auto& ids = static_cast<Ids*>(closure)->byNumber;
    auto it = ids.find(n);
    return it == ids.end() ? nullptr : it->second.c_str();
  }
};

TEST(IdTable, FindsEachIdByItsCharactersAndKeepsTheFirstNumber) {
  Ids ids;
  const long count = 20000;
  for (long n = 1; n <= count; ++n) ids.byNumber[n] = "<zaf-" + std::to_string(n) + "@zaf.test>";
  ids.byNumber[count + 1] = "<zaf-7@zaf.test>";  // a second article with the same id
  IdTable* table = idTableCreate(size_t(count + 1), Ids::idOf, &ids);
  for (auto& [n, id] : ids.byNumber) EXPECT_TRUE(idTableAdd(table, id.c_str(), n));
  for (long n = 1; n <= count; ++n) {
    // The id as a part of a References line, not terminated after it.
    std::string refs = "<a@b> " + ids.byNumber[n] + " <c@d>";
    EXPECT_EQ(idTableFind(table, refs.c_str() + 6, ids.byNumber[n].size()), n);
  }
  EXPECT_EQ(idTableFind(table, "<zaf-7@zaf.test>", 16), 7);
  struct Miss {
    const char* id;
    size_t length;
  } misses[] = {{"<zaf-0@zaf.test>", 16}, {"<zaf-1@zaf.test", 15}, {"<zaf-1@zaf.test>x", 17},
                {"", 0}, {"<zaf-20001@zaf.test>", 20}};
  for (const Miss& m : misses) EXPECT_EQ(idTableFind(table, m.id, m.length), -1) << m.id;
  EXPECT_FALSE(idTableAdd(table, "", 5));
  EXPECT_FALSE(idTableAdd(table, "<x@y>", 0));
  idTableFree(table);
  idTableFree(nullptr);
}

TEST(IdTable, RefusesMoreThanItWasMadeFor) {
  Ids ids;
  IdTable* table = idTableCreate(2, Ids::idOf, &ids);
  long n = 1;
  for (; n <= 100; ++n) {
    ids.byNumber[n] = "<" + std::to_string(n) + "@x>";
    if (!idTableAdd(table, ids.byNumber[n].c_str(), n)) break;
  }
  EXPECT_LT(n, 100);
  // What went in is still found.
  for (long k = 1; k < n; ++k)
    EXPECT_EQ(idTableFind(table, ids.byNumber[k].c_str(), ids.byNumber[k].size()), k);
  idTableFree(table);
}

}  // namespace
