/*
 * Moves a span of lines out of a newline-separated list of new groups and places the groups named
 * there in Newsrc, then checks the length cut, the text left over and the resulting order. The
 * fixture's world() sets up both kinds of group, and order() turns Newsrc into one string to
 * compare. The groups live in shared tables, so a test that runs several cases rebuilds them
 * before each one.
 */
#include "uistate/addPlace.h"

#include "newsrc/newsrc_world.h"
#include "reading/internals.h"

namespace {

class AddPlaceTest : public NewsrcWorld {
 protected:
  // Groups placed in Newsrc (subscribed), then new groups waiting to be placed.
  void world(std::initializer_list<const char*> placed, std::initializer_list<const char*> fresh) {
    for (const char* name : placed) {
      Newsgroup* g = addGroup(name, 1, 10);
      ASSERT_TRUE(newsrcAppend(g));
      g->status = GROUP_SUBSCRIBED;
    }
    for (const char* name : fresh) {
      Newsgroup* g = addGroup(name, 1, 10);
      g->status = GROUP_IGNORED | GROUP_NEW;
    }
  }

  static std::string order() {
    std::string out;
    for (uint32_t i = 0; i < MaxGroupNumber; ++i) {
      out += (i ? " " : "") + std::string(Newsrc[i]->name);
      if (!(Newsrc[i]->status & GROUP_SUBSCRIBED)) out += "!";
    }
    return out;
  }
};

// Subscribing asks the server for the group's numbers; these cases place groups unsubscribed
// or ignore them, which needs no server.
TEST_F(AddPlaceTest, ABlockKeepsItsOrderWhereverItGoes) {
  static const struct {
    bool first;
    const char* after;
    int status;
    const char* order;
  } cases[] = {
      {true, nullptr, 0, "b! c! x y"},
      {false, nullptr, 0, "x y b! c!"},
      {false, "x", 0, "x b! c! y"},
      {false, nullptr, 2, "x y"},
  };
  for (const auto& c : cases) {
    freeNewsrc();
    newsGroupTableCreate();
    world({"x", "y"}, {"a", "b", "c", "d"});
    std::string list = "a\nb\nc\nd\n";
    // Lines here are two characters long, so offsets 2 to 6 cover b and c, and the length cut is
    // 4.
    long cut = addPlaceGroups(&list, 2, 6, c.first, c.after, c.status);
    EXPECT_EQ(cut, 4) << c.order;
    EXPECT_EQ(list, "a\nd\n") << c.order;
    EXPECT_EQ(order(), c.order);
    EXPECT_FALSE(newsGroupTableLookup("b")->status & GROUP_NEW) << c.order;
    // Ignored groups leave the list and stop being new, yet they do not enter Newsrc.
    if (c.status == 2) {
      EXPECT_TRUE(newsGroupTableLookup("c")->status & GROUP_IGNORED);
    }
  }
}

TEST_F(AddPlaceTest, AFailedPlacementStopsAtItsGroup) {
  world({"x"}, {"a", "c"});  // "b" is not a known group
  std::string list = "a\nb\nc\n";
  // The span holds three lines, but b fails, so just the 2 characters of a are cut, and c stays in
  // the list, still marked new.
  long cut = addPlaceGroups(&list, 0, 6, false, nullptr, 0);
  EXPECT_EQ(cut, 2);
  EXPECT_EQ(list, "b\nc\n");
  EXPECT_EQ(order(), "x a!");
  EXPECT_TRUE(newsGroupTableLookup("c")->status & GROUP_NEW);
}

TEST_F(AddPlaceTest, AfterAGroupWithAnEmptyNameNothingIsPlaced) {
  world({"x"}, {"a"});
  std::string list = "a\n";
  // An empty name is not the same as null: null places at the end of Newsrc, while an empty name
  // matches no placed group.
  EXPECT_EQ(addPlaceGroups(&list, 0, 2, false, "", 0), 0);
  EXPECT_EQ(list, "a\n");
  EXPECT_EQ(order(), "x");
}

TEST_F(AddPlaceTest, ManyGroupsAllLeaveTheListInOrder) {
  // More groups than a 16-bit .newsrc index could hold: every one is placed, none dropped.
  const int count = 70000;
  std::string list;
  char name[32];
  for (int i = 0; i < count; ++i) {
    snprintf(name, sizeof name, "bulk.g%06d", i);
    Newsgroup* g = addGroup(name, 1, 2);
    g->status = GROUP_IGNORED | GROUP_NEW;
    list += name;
    list += '\n';
  }
  long length = static_cast<long>(list.size());
  EXPECT_EQ(addPlaceGroups(&list, 0, length, false, nullptr, 0), length);
  EXPECT_TRUE(list.empty());
  ASSERT_EQ(MaxGroupNumber, static_cast<uint32_t>(count));
  EXPECT_STREQ(Newsrc[0]->name, "bulk.g000000");
  EXPECT_STREQ(Newsrc[count - 1]->name, "bulk.g069999");
  EXPECT_EQ(newGroups(), nullptr);
}

}  // namespace
