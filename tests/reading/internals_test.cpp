// Group status, the group-list texts, subscriptions and the .newsrc order, and marking.
#include "reading/internals.h"

#include <memory>

#include "core/resources.h"
#include "newsrc/newsrc_world.h"

namespace {

using Text = std::unique_ptr<char, decltype(&free)>;

// Takes over text released with free, which the unique_ptr does at the end of the full expression
// when the result is only passed on to str. str copies the characters into a std::string before
// that happens.
Text own(char* text) { return Text(text, &free); }
// A null result becomes "(none)", so a comparison with expected text fails with a readable message
// instead of constructing a std::string from a null pointer.
std::string str(const Text& t) { return t ? t.get() : "(none)"; }

// Shared helpers for tests that need groups in a known Newsrc order. Groups come from addGroup
// with a first and last article number, and place then puts them into the order. A group that is
// added but not placed stays ignored.
class GroupStatus : public NewsrcWorld {
 protected:
  // Places groups in Newsrc as a read .newsrc would, subscribed unless the name ends in '!'.
  void place(std::initializer_list<const char*> names) {
    for (const char* entry : names) {
      std::string name = entry;
      bool sub = name.back() != '!';
      if (!sub) name.pop_back();
      Newsgroup* g = newsGroupTableLookup(name.c_str());
      // A group the test added earlier keeps its own article range; only names not yet known are
      // created here, with articles 1 to 10.
      if (!g) g = addGroup(name.c_str(), 1, 10);
      // A fatal assertion returns only from place, not from the calling test, which then goes on
      // with a partly filled Newsrc.
      ASSERT_TRUE(newsrcAppend(g));
      g->status = static_cast<uint8_t>(g->status & ~(GROUP_IGNORED | GROUP_NEW));
      if (sub) {
        g->status |= GROUP_SUBSCRIBED;
        // Gives the group an article list, without which its unread count is 0. Groups marked with
        // '!' get none here.
        artListSet(g);
      }
    }
  }

  // The group's ranges as the .newsrc writer puts them after its name: " 1-9,12".
  static std::string written(Newsgroup* g) {
    std::string out;
    newsrcFormatGroup(g, &out);
    return out;
  }

  // The Newsrc order as "a b c", checking that every entry knows its index.
  static std::string order() {
    std::string out;
    // Walks the whole table, so a move that shifts entries without updating their stored index
    // fails here even when the names are in the right order.
    for (uint32_t i = 0; i < MaxGroupNumber; ++i) {
      EXPECT_EQ(Newsrc[i]->newsrc, i) << Newsrc[i]->name;
      out += (i ? " " : "") + std::string(Newsrc[i]->name);
    }
    return out;
  }
};

TEST_F(GroupStatus, UnreadCountsFollowTheArticleList) {
  Newsgroup* g = addGroup("comp.a", 5, 40);
  EXPECT_EQ(groupUnreadCount(g), 0) << "no list: no count";
  place({"comp.a"});
  // Both ends of the range count: 5 to 40 is 36 articles.
  EXPECT_EQ(groupUnreadCount(g), 36);
  EXPECT_EQ(groupAvailableCount(g), 36);
  markArticleSpan(g, 5, 9);
  markArticleSpan(g, 12, 12);
  // Marking 5 to 9 and then 12 reads six articles, so 36 falls to 30, while the available count
  // does not depend on what was read.
  EXPECT_EQ(groupUnreadCount(g), 30);
  EXPECT_EQ(groupAvailableCount(g), 36);
  // The first range starts at 1 although the group starts at 5, because numbers below the first
  // article are written as read.
  EXPECT_EQ(written(g), " 1-9,12");
}

// Apart from the name, a line takes 41 characters here: 15 for the prefix and 26 for the counts.
// The name column gets the rest, so length 50 leaves 9, just enough for "comp.many", and 52 leaves
// 11. At 40 nothing is left, so names go unpadded, the columns no longer line up and the lines run
// past the requested length.
TEST_F(GroupStatus, NewsgroupModeLinesAreLaidOutInColumns) {
  Newsgroup* one = addGroup("comp.one", 1, 2);
  addGroup("comp.none", 1, 3);
  addGroup("comp.unsub", 1, 3);
  Newsgroup* many = addGroup("comp.many", 1, 30);
  place({"comp.one", "comp.none", "comp.unsub!", "comp.many"});
  markArticleSpan(one, 1, 1);
  // Reads the group to its end, so it is listed only when all is true, with 0 articles and a blank
  // in place of "Unread".
  markArticleSpan(newsGroupTableLookup("comp.none"), 1, 3);
  markArticleSpan(many, 1, 10);
  static const struct {
    int lineLength;
    bool all;
    const char* text;
  } cases[] = {
      {50, false,
       "Unread news in comp.one     1 article  +     1 old\n"
       "Unread news in comp.many   20 articles +    10 old\n"},
      {40, false,
       "Unread news in comp.one    1 article  +     1 old\n"
       "Unread news in comp.many   20 articles +    10 old\n"},
      {52, true,
       "Unread news in comp.one       1 article  +     1 old\n"
       "       news in comp.none      0 articles +     3 old\n"
       "Unread news in comp.many     20 articles +    10 old\n"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(str(own(unreadGroups(c.lineLength, c.all))), c.text) << c.lineLength << c.all;
  EXPECT_EQ(str(own(unreadGroups(80, false))).find("comp.one"), 15u);
  // A line fills the line length exactly, also a very long one.
  EXPECT_EQ(str(own(unreadGroups(80, false))).find('\n'), 80u);
  // With the 41 fixed characters taken off, the name column here is 1000 wide.
  EXPECT_EQ(str(own(unreadGroups(1041, false))).find('\n'), 1041u);
  watchingGroupReset();
  // comp.one gives 1 and comp.many gives 20; comp.none is fully read.
  EXPECT_EQ(unreadNews(), 21) << "unsubscribed groups do not count";
  app_resources.watchUnread = "many$";
  // The watch expressions are kept after their first use, so a changed resource takes effect only
  // after a reset. With "many$" only the 20 articles of comp.many remain.
  watchingGroupReset();
  EXPECT_EQ(unreadNews(), 20);
  app_resources.watchUnread = nullptr;
  watchingGroupReset();
}

// Without sorting, placed groups come first in Newsrc order and the ignored ones follow by name,
// even though z.ignored was added first. Width 22 is 9 for the longest name, one space and 12 for
// "unsubscribed".
TEST_F(GroupStatus, AllGroupsListInOrderOrByName) {
  addGroup("z.ignored", 1, 3);
  addGroup("a.ignored", 1, 3);
  place({"m.sub", "b.unsub!", "k.sub"});
  EXPECT_EQ(str(own(getStatusString(22, false, nullptr))),
            "m.sub     subscribed  \n"
            "b.unsub   unsubscribed\n"
            "k.sub     subscribed  \n"
            "a.ignored ignored     \n"
            "z.ignored ignored     \n");
  EXPECT_EQ(str(own(getStatusString(22, true, nullptr))),
            "a.ignored ignored     \n"
            "b.unsub   unsubscribed\n"
            "k.sub     subscribed  \n"
            "m.sub     subscribed  \n"
            "z.ignored ignored     \n");
  EXPECT_EQ(str(own(getStatusString(22, true, "^[ak]\\."))),
            "a.ignored ignored     \n"
            "k.sub     subscribed  \n");
  EXPECT_EQ(str(own(getStatusString(22, true, "sub$"))),
            "b.unsub   unsubscribed\n"
            "k.sub     subscribed  \n"
            "m.sub     subscribed  \n");
  // An expression that does not compile gives a null result and a message. Only the start of the
  // message is compared, since the rest is the regex library's own error text.
  EXPECT_EQ(getStatusString(22, true, "a\\("), nullptr);
  ASSERT_FALSE(messages().empty());
  EXPECT_EQ(messages().back().rfind("Error in regular expression `a\\(':\n\t", 0), 0u)
      << messages().back();
}

TEST_F(GroupStatus, NewGroupsByNameAndClearNew) {
  // With no new groups the result is null, not an empty string.
  EXPECT_EQ(newGroups(), nullptr);
  addGroup("n.two", 1, 3)->status |= GROUP_NEW;
  addGroup("n.one", 1, 3)->status |= GROUP_NEW;
  addGroup("n.old", 1, 3);
  EXPECT_EQ(str(own(newGroups())), "n.one\nn.two\n");
  EXPECT_TRUE(clearNew("n.one"));
  // The return value tells whether the group was found; an unknown name gives false.
  EXPECT_FALSE(clearNew("n.unknown"));
  EXPECT_EQ(str(own(newGroups())), "n.two\n");
}

TEST_F(GroupStatus, NearbyGroupFollowsTheNewsrcOrder) {
  place({"g.a", "g.b", "g.c", "g.d"});
  markArticleSpan(newsGroupTableLookup("g.b"), 1, 10);
  // g.b is fully read and so missing from this text, which lists g.a, g.c and g.d. The offsets
  // expected below are positions in it.
  Text list = own(unreadGroups(60, false));
  std::string text = str(list);
  long lineC = static_cast<long>(text.find("Unread news in g.c"));
  static const struct {
    const char* name;
    long offset;
    const char* after;
  } cases[] = {
      {"g.c", lineC, "g.c"},
      {"g.b", lineC, "g.c"},  // just read to its end: the next listed group
      {"", 0, "g.a"},
      {"no.such", 0, ""},
  };
  for (const auto& c : cases) {
    // The name is passed by address and may come back as a different string, so it must start on
    // the heap; whatever pointer is left afterwards is freed here.
    char* name = strdup(c.name);
    EXPECT_EQ(getNearbyNewsgroup(list.get(), &name), c.offset) << c.name;
    EXPECT_STREQ(name, c.after) << c.name;
    free(name);
  }
  // Nothing after g.d is listed now. The search does not turn back to g.a or g.c but gives offset
  // 0 and an empty name.
  markArticleSpan(newsGroupTableLookup("g.d"), 1, 10);
  char* name = strdup("g.d");
  list = own(unreadGroups(60, false));
  EXPECT_EQ(getNearbyNewsgroup(list.get(), &name), 0);
  EXPECT_STREQ(name, "");
  free(name);
}

// In each case x exists but is not in Newsrc, and zz does not exist at all. Moving a after d takes
// a out first, which shifts b, c and d one place forward, and gives "b c d a e". Placing a group
// after itself succeeds and changes nothing, while a target that is not in Newsrc, such as x, is
// refused and leaves the order as it was.
TEST_F(GroupStatus, OrderOperationsMoveAndAdd) {
  static const struct {
    int op;  // 0 beginning, 1 end, 2 after
    const char* name;
    const char* after;
    OrderResult result;
    const char* order;
  } cases[] = {
      {0, "c", nullptr, OrderResult::Done, "c a b d e"},
      {0, "a", nullptr, OrderResult::Done, "a b c d e"},
      {0, "x", nullptr, OrderResult::Done, "x a b c d e"},
      {1, "b", nullptr, OrderResult::Done, "a c d e b"},
      {1, "e", nullptr, OrderResult::Done, "a b c d e"},
      {1, "x", nullptr, OrderResult::Done, "a b c d e x"},
      {2, "a", "d", OrderResult::Done, "b c d a e"},
      {2, "e", "b", OrderResult::Done, "a b e c d"},
      {2, "c", "b", OrderResult::Done, "a b c d e"},
      {2, "b", "b", OrderResult::Done, "a b c d e"},
      {2, "a", "e", OrderResult::Done, "b c d e a"},
      {2, "x", "c", OrderResult::Done, "a b c x d e"},
      {2, "x", "e", OrderResult::Done, "a b c d e x"},
      {0, "zz", nullptr, OrderResult::Refused, "a b c d e"},
      {2, "a", "zz", OrderResult::Refused, "a b c d e"},
      {2, "zz", "a", OrderResult::Refused, "a b c d e"},
      {2, "a", "x", OrderResult::Refused, "a b c d e"},
  };
  for (const auto& c : cases) {
    addGroup("x", 1, 10);
    place({"a", "b", "c", "d", "e"});
    OrderResult r = c.op == 0   ? addToNewsrcBeginning(c.name, false)
                    : c.op == 1 ? addToNewsrcEnd(c.name, false)
                                : addToNewsrcAfterGroup(c.name, c.after, false);
    EXPECT_EQ(r, c.result) << c.op << " " << c.name;
    EXPECT_EQ(order(), c.order) << c.op << " " << c.name;
    if (r == OrderResult::Done) {
      Newsgroup* g = newsGroupTableLookup(c.name);
      // All five placed groups started out subscribed, so passing false also takes the
      // subscription away from a group that is merely moved.
      EXPECT_FALSE(g->status & (GROUP_IGNORED | GROUP_SUBSCRIBED)) << c.name;
    }
    // Every case needs the starting order back. The framework runs these two only once around the
    // whole test, so they are called by hand, ending with SetUp to leave a live fixture for the
    // final TearDown.
    TearDown();
    SetUp();
  }
}

TEST_F(GroupStatus, OrderOperationsReportWhatIsRefused) {
  addGroup("x", 1, 10);
  place({"a", "b"});
  EXPECT_EQ(addToNewsrcEnd("zz", false), OrderResult::Refused);
  EXPECT_EQ(addToNewsrcAfterGroup("a", "x", false), OrderResult::Refused);
  EXPECT_EQ(messages(), (std::vector<std::string>{"Newsgroup `zz' does not exist.",
                                                  "Newsgroup `x' is not in your .newsrc file."}));
  // Before the group list was read from the server, the user is asked about an unknown group.
  active_read = 0;
  // Queues the answer before the call that asks; declining leaves the group unknown, so the
  // request is refused and a stays where it was.
  FakeConfirmAnswers.push_back(false);
  EXPECT_EQ(addToNewsrcAfterGroup("a", "new.group", false), OrderResult::Refused);
  EXPECT_EQ(FakeConfirmations, std::vector<std::string>{"Newsgroup `new.group' not found in "
                                                        "cache.\nRetrieve newsgroup list to find it?"});
  EXPECT_EQ(messages().back(), "Newsgroup `new.group' does not exist.");
  EXPECT_EQ(order(), "a b");
}

// Each group goes after the one placed before it, so the block keeps the order of the names given,
// not their Newsrc order. With c and a after e, c moves first to give "a b d e c", then a follows
// c to give "b d e c a". A null target means the front, and an empty result means nothing was
// placed.
TEST_F(GroupStatus, ABlockMovesInItsOrderAfterAGroupOrToTheFront) {
  static const struct {
    std::vector<std::string> names;
    const char* after;
    const char* placed;  // the last group placed
    const char* order;
    int refused;         // groups reported as refused
  } cases[] = {
      {{"d", "e"}, "a", "e", "a d e b c", 0},
      {{"d", "e"}, nullptr, "e", "d e a b c", 0},
      {{"c", "a"}, "e", "a", "b d e c a", 0},
      {{"b", "c"}, "a", "c", "a b c d e", 0},
      // A refused group is skipped: the next goes after the last one placed, or to the front.
      {{"d", "zz", "e"}, "a", "e", "a d e b c", 1},
      {{"zz", "d"}, "a", "d", "d a b c e", 1},
      {{"d"}, "zz", "", "a b c d e", 1},
      {{}, "a", "", "a b c d e", 0},
  };
  for (const auto& c : cases) {
    place({"a", "b", "c", "d", "e"});
    std::string label = c.order;
    EXPECT_EQ(subscribeBlockAfter(c.names, c.after), c.placed) << label;
    EXPECT_EQ(order(), c.order) << label;
    EXPECT_EQ(messages().size(), static_cast<size_t>(c.refused)) << label;
    for (const std::string& name : c.names) {
      if (Newsgroup* g = newsGroupTableLookup(name.c_str())) {
        EXPECT_EQ(g->status & (GROUP_SUBSCRIBED | GROUP_IGNORED), GROUP_SUBSCRIBED) << name;
      }
    }
    TearDown();
    SetUp();
  }
}

TEST_F(GroupStatus, SubscriptionStates) {
  Newsgroup* ignored = addGroup("i.group", 1, 10);
  ignored->status |= GROUP_NEW;
  place({"s.group", "u.group!"});
  Newsgroup* s = newsGroupTableLookup("s.group");
  // Unsubscribing a placed group only clears the bit; an ignored one is placed at the end.
  CurrentGroup = s;
  unsubscribe();
  EXPECT_FALSE(s->status & GROUP_SUBSCRIBED);
  CurrentGroup = ignored;
  unsubscribe();
  EXPECT_EQ(order(), "s.group u.group i.group");
  EXPECT_FALSE(ignored->status & (GROUP_SUBSCRIBED | GROUP_IGNORED));
  EXPECT_TRUE(ignored->status & GROUP_NEW) << "placing leaves the new mark to add mode";
  // Ignoring and removing take the group out of the order.
  EXPECT_EQ(ignoreGroup("s.group"), OrderResult::Done);
  EXPECT_EQ(order(), "u.group i.group");
  EXPECT_EQ(s->newsrc, NOT_IN_NEWSRC);
  // Comparing all three bits at once shows that ignored is set and that subscribed and new are
  // both clear.
  EXPECT_EQ(s->status & (GROUP_IGNORED | GROUP_SUBSCRIBED | GROUP_NEW), GROUP_IGNORED);
  // Removal ends in the same state as ignoring: out of the order, marked ignored and no longer
  // new.
  EXPECT_EQ(removeFromNewsrc("i.group"), OrderResult::Done);
  EXPECT_EQ(order(), "u.group");
  EXPECT_EQ(ignored->status & (GROUP_IGNORED | GROUP_NEW), GROUP_IGNORED);
  EXPECT_EQ(ignoreGroup("no.such"), OrderResult::Refused);
  EXPECT_EQ(removeFromNewsrc("no.such"), OrderResult::Refused);
  EXPECT_EQ(messages().back(), "Newsgroup `no.such' does not exist.");
}

TEST_F(GroupStatus, CatchUpKeepsArticlesMarkedUnread) {
  place({"c.group"});
  CurrentGroup = newsGroupTableLookup("c.group");
  markArticleAsRead(3);
  EXPECT_EQ(groupUnreadCount(CurrentGroup), 9);
  markArticleAsUnread(3);
  // Article 7 was never read, yet marking it unread still matters, because it protects the article
  // from the next catch-up.
  markArticleAsUnread(7);
  EXPECT_EQ(groupUnreadCount(CurrentGroup), 10);
  catchUp();
  EXPECT_EQ(groupUnreadCount(CurrentGroup), 2);
  for (long n : {3L, 7L}) {
    ArtStruct* node = artStructGet(CurrentGroup, n, false);
    // The first catch-up passes over 3 and 7 but uses up their keep-unread mark, so the second one
    // reads them and the whole range 1 to 10 is written as read.
    EXPECT_EQ(node->status & (ART_READ | ART_KEEP_UNREAD), 0) << n;
  }
  catchUp();
  EXPECT_EQ(groupUnreadCount(CurrentGroup), 0);
  EXPECT_EQ(written(CurrentGroup), " 1-10");
}

TEST_F(GroupStatus, ResyncNeverMovesNumbersBackwards) {
  Newsgroup* g = addGroup("r.group", 10, 20);
  place({"r.group"});
  markArticleSpan(g, 10, 12);
  // The arguments after the group are the first number, the last number and the article count.
  // Articles 10 and 11 drop out, 12 is already read, and 21 to 25 arrive unread.
  articleArrayResync(g, 12, 25, 14);
  EXPECT_EQ(g->first, 12);
  EXPECT_EQ(g->last, 25);
  EXPECT_EQ(groupUnreadCount(g), 13);  // 13..25
  EXPECT_EQ(written(g), " 1-12");
  // Both numbers are lower than the known ones, so neither end of the range changes.
  articleArrayResync(g, 5, 15, 3);
  EXPECT_EQ(g->first, 12);
  EXPECT_EQ(g->last, 25);
  // A count of 0 with articles in the numbers is only the estimate lagging behind: they stay.
  articleArrayResync(g, 12, 26, 0);
  EXPECT_EQ(g->last, 26);
  EXPECT_EQ(groupUnreadCount(g), 14);  // 13..26
  // "Empty" with a low mark inside the known numbers (an INN reader process on a group made
  // after it started): only what lies below the low mark goes.
  articleArrayResync(g, 20, 19, 0);
  EXPECT_EQ(g->first, 20);
  EXPECT_EQ(g->last, 26);
  EXPECT_EQ(groupUnreadCount(g), 7);  // 20..26
  // The low mark 30 lies beyond the last known article 26, so the whole list goes and first
  // becomes 27, one past the last.
  articleArrayResync(g, 30, 29, 0);
  EXPECT_EQ(g->articles, nullptr);
  EXPECT_EQ(g->first, 27);
  EXPECT_EQ(groupUnreadCount(g), 0);
}

// The compiled watch list outlives a single test, so it is reset on both sides. In TearDown the
// resource is cleared before the reset, so that no later test starts from an expression set here.
class WatchingGroupTest : public ::testing::Test {
 protected:
  void SetUp() override { watchingGroupReset(); }
  void TearDown() override {
    app_resources.watchUnread = nullptr;
    watchingGroupReset();
  }
};

TEST_F(WatchingGroupTest, WithoutAListEveryGroupIsWatched) {
  app_resources.watchUnread = nullptr;
  EXPECT_TRUE(watchingGroup("rec.arts"));
  // A null name is not watched, even when there is no list to restrict the groups.
  EXPECT_FALSE(watchingGroup(nullptr));
}

TEST_F(WatchingGroupTest, ExpressionsMatchAnywhereUnlessAnchored) {
  // A comma separates the expressions, and the space after it is not part of the second one. The
  // first needs a literal dot but may match inside a name, as in de.comp.os; the second is tied to
  // the start, which rules out misc.alt.binaries.
  app_resources.watchUnread = "comp\\., ^alt.bin";
  EXPECT_TRUE(watchingGroup("comp.lang.misc"));
  EXPECT_TRUE(watchingGroup("de.comp.os"));
  EXPECT_TRUE(watchingGroup("alt.binaries"));
  EXPECT_FALSE(watchingGroup("rec.arts"));
  EXPECT_FALSE(watchingGroup("misc.alt.binaries"));
}

TEST_F(WatchingGroupTest, TheListIsReadOnceAndInvalidWordsAreDropped) {
  app_resources.watchUnread = "[invalid";
  EXPECT_TRUE(watchingGroup("rec.arts"));  // nothing valid: every group
  app_resources.watchUnread = "comp";      // not read again during the run
  // Had "comp" been read, rec.arts would no longer match; the true result shows that the first,
  // empty outcome is still in use.
  EXPECT_TRUE(watchingGroup("rec.arts"));
}

}  // namespace
