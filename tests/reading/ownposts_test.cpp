// The user's own postings: remembered by message-id, marked read where they arrive, forgotten
// once marked, against a scripted server.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "model/artstruct.h"
#include "nntp/session_fixture.h"
#include "reading/ownposts.h"

namespace {

// Checks the store of the user's postings against a group table built by hand and a server that
// follows a script. SetUp empties the store and enters two subscribed groups, whose last article
// numbers, 9 and 10, decide which Xref entries are within reach. A test remembers ids, composes
// the expected conversation from xref() and GROUP lines, hands it to serve(), and then lets
// ownPostsMarkArrived() ask. The results are read from the article status bits and the remaining
// list, and finish() checks the conversation itself.
class OwnPostsTest : public SessionTest {
 protected:
  Newsgroup* one = nullptr;
  Newsgroup* two = nullptr;

  void SetUp() override {
    SessionTest::SetUp();
    ownPostsReset();
    newsGroupTableCreate();
    one = group("zaf.test.one", 9, GROUP_SUBSCRIBED);
    two = group("zaf.test.two", 10, GROUP_SUBSCRIBED);
  }
  void TearDown() override {
    ownPostsReset();
    newsGroupTableFree();
    SessionTest::TearDown();
  }
  Newsgroup* group(const char* name, long last, uint8_t status) {
    Newsgroup* g = newsgroupNew(name, 1, last, false);
    g->status = status;
    EXPECT_TRUE(newsGroupTableEnter(g));
    return g;
  }
  static bool read(Newsgroup* g, long n) {
    // The lookup needs the group's article list, which newsgroupNew() alone is not relied on to
    // make; marks set earlier must survive this call.
    artListSet(g);
    return artStructGet(g, n, false)->status & ART_READ;
  }
  // A session with a server that goes through `talk` after the opening.
  void serve(const Script& talk) {
    server = std::make_unique<ScriptServer>(std::vector<Script>{opening(talk)});
    useServer(*server);
    start_server();
  }
  // Ends the session: the server heard what its script expected.
  void finish() {
    stop_server();
    // The message after << is evaluated only on failure, so front() is not reached on an empty
    // list.
    EXPECT_TRUE(server->mismatches().empty()) << server->mismatches().front();
  }
  std::unique_ptr<ScriptServer> server;

  static Script xref(const char* id, const char* entries) {
    return {std::string("< XHDR xref ") + id, "> 221 xref follows",
            std::string("> ") + id + " news.zaf.test " + entries, "> ."};
  }
};

TEST_F(OwnPostsTest, OnlyWellFormedIdsWithGroupsAreRememberedAndTheOldestGoFirst) {
  // One flaw a row: no id, no angle brackets, a space inside, no @, no groups, and a group list of
  // separators only.
  const struct {
    const char* id;
    const char* groups;
  } ignored[] = {{"", "zaf.test.one"},         {"p1@zaf.test", "zaf.test.one"},
                 {"<p1 x@zaf.test>", "zaf.test.one"}, {"<p1zaf.test>", "zaf.test.one"},
                 {"<p1@zaf.test>", ""},        {"<p1@zaf.test>", " , \n"}};
  for (const auto& c : ignored) {
    ownPostsRemember(c.id, c.groups);
    EXPECT_EQ(ownPostsList(), "") << c.id << " / " << c.groups;
  }
  // Three more than fit: p0 to p34 go in, so p0, p1 and p2 are pushed out and p3 becomes the
  // oldest.
  for (size_t i = 0; i < OWN_POSTS_MAX + 3; ++i)
    ownPostsRemember("<p" + std::to_string(i) + "@zaf.test>", "zaf.test.one");
  std::string list = ownPostsList();
  EXPECT_EQ(list.substr(0, 13), "<p3@zaf.test>") << list;
  EXPECT_EQ(list.substr(list.size() - 14), "<p34@zaf.test>") << list;
  EXPECT_TRUE(ownPostsWaiting(one));
  EXPECT_FALSE(ownPostsWaiting(two));
  // A null group asks whether anything is waited for in any group.
  EXPECT_TRUE(ownPostsWaiting(nullptr));
}

TEST_F(OwnPostsTest, ArrivedPostingsAreMarkedReadInEachGroupAndThenForgotten) {
  ownPostsRemember("<p1@zaf.test>", "zaf.test.one, zaf.test.two");
  ownPostsRemember("<p2@zaf.test>", "zaf.test.one");
  ownPostsRemember("<p3@zaf.test>", "zaf.test.two");
  ownPostsRemember("<p4@zaf.test>", "no.such.group");
  // GROUP is scripted once for zaf.test.one: the second pass starts with that group still
  // selected, and sends GROUP only to move to zaf.test.two.
  Script talk = {"< GROUP zaf.test.one", "> 211 9 1 9 zaf.test.one"};
  // Entering zaf.test.one: p1 is there and in zaf.test.two beyond the numbers known of it; p2
  // has not arrived yet.
  for (const Script& s : {xref("<p1@zaf.test>", "zaf.test.one:8 zaf.test.two:12"),
                          Script{"< XHDR xref <p2@zaf.test>", "> 430 No such article"},
  // A rescan later: zaf.test.two reaches 12.
                          xref("<p1@zaf.test>", "zaf.test.one:8 zaf.test.two:12"),
                          Script{"< XHDR xref <p2@zaf.test>", "> 430 No such article"},
                          Script{"< GROUP zaf.test.two", "> 211 12 1 12 zaf.test.two"},
                          xref("<p3@zaf.test>", "zaf.test.two:11 zaf.test.gone:4")})
    talk.insert(talk.end(), s.begin(), s.end());
  serve(talk);
  EXPECT_EQ(ownPostsMarkArrived(one), 1);
  EXPECT_TRUE(read(one, 8));
  EXPECT_FALSE(read(one, 7));
  // p1 stays because its number 12 in zaf.test.two is above the known last, 10; p3 and p4 name
  // other groups and were not asked for.
  EXPECT_EQ(ownPostsList(), "<p1@zaf.test> <p2@zaf.test> <p3@zaf.test> <p4@zaf.test>");
  // Stands in for the rescan, bringing article 12 within the group's range.
  two->last = 12;
  EXPECT_EQ(ownPostsMarkArrived(nullptr), 3);
  EXPECT_TRUE(read(two, 12));
  EXPECT_TRUE(read(two, 11));
  EXPECT_FALSE(read(two, 10));
  // Only the one that has not arrived is still waited for; the one to no known group is gone.
  EXPECT_EQ(ownPostsList(), "<p2@zaf.test>");
  EXPECT_FALSE(ownPostsWaiting(two));
  finish();
}

TEST_F(OwnPostsTest, GroupsNotSubscribedAreNotWaitedFor) {
  Newsgroup* other = group("zaf.test.other", 3, 0);
  ownPostsRemember("<p1@zaf.test>", "zaf.test.one,zaf.test.other");
  Script talk = {"< GROUP zaf.test.one", "> 211 9 1 9 zaf.test.one"};
  // Number 5 lies past the last known article, 3, which would keep p1 waiting if zaf.test.other
  // were subscribed.
  Script s = xref("<p1@zaf.test>", "zaf.test.one:9 zaf.test.other:5");
  talk.insert(talk.end(), s.begin(), s.end());
  serve(talk);
  EXPECT_EQ(ownPostsMarkArrived(one), 1);
  EXPECT_TRUE(read(one, 9));
  // No article list was made for the unsubscribed group.
  EXPECT_EQ(other->articles, nullptr);
  EXPECT_EQ(ownPostsList(), "");
  finish();
}

}  // namespace
