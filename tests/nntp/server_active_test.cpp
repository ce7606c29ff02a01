// The active list: the line format, the name lists, "LIST", "NEWGROUPS", "DATE" and the lookup
// with its fall-back fetch, against the scripted server and the private INN instance.
#include <gtest/gtest.h>

#include <cstring>
#include <climits>
#include <map>
#include <regex>

#include "core/avl.h"
#include "model/varfile.h"
#include "nntp/session_fixture.h"
#include "support/inn_server.h"

namespace {

// Gives each test an empty group table and no cache variables. Both are globals, so they are
// cleared before and after the test; otherwise a group or a stored date from one test would change
// the counts and the commands sent in the next.
class ActiveTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    activeReset();
    newsGroupTableCreate();
    var_free(cache_variables);
    // Cleared after var_free because var_set_value later takes this pointer's address and would
    // otherwise build on freed memory.
    cache_variables = nullptr;
  }
  void TearDown() override {
    SessionTest::TearDown();
    newsGroupTableFree();
    var_free(cache_variables);
    cache_variables = nullptr;
    activeReset();
  }

  // Parses a copy, since parse_active_line takes a writable buffer and the tests print the line
  // afterwards. The tests below pin the results: 0 for a skipped line, 1 for a bogus one, 2 for a
  // group entered now, 3 for a group already known.
  int parse(const std::string& text, Newsgroup** group = nullptr) {
    std::string copy = text;
    return parse_active_line(copy.data(), false, group);
  }

  // name -> "last first flag" of every group in the table.
  std::map<std::string, std::string> table() {
    std::map<std::string, std::string> all;
    AvlGenerator* gen = avl_init_gen(NewsGroupTable, AVL_FORWARD);
    void* value;
    while (avl_gen(gen, nullptr, &value)) {
      auto* g = static_cast<Newsgroup*>(value);
      std::string line = unparse_active_line(g);
      // Cuts off the name and the blank after it: "zaf.test.alpha 7 1 y" is stored as "7 1 y".
      all[g->name] = line.substr(strlen(g->name) + 1);
    }
    avl_free_gen(gen);
    return all;
  }
};

// The line gives the last number before the first, while the table gives first, then last. In
// "zaf.test.empty 0 0 y" the first number 0 becomes 1, so an empty group has first = last + 1, the
// same form as "10 11".
TEST_F(ActiveTest, ParseAcceptedLines) {
  static const struct {
    const char* line;
    const char* name;
    long first, last;
    uint8_t bits;
  } cases[] = {
      {"comp.lang.misc 1203 1100 y", "comp.lang.misc", 1100, 1203, GROUP_POSTABLE},
      {"comp.lang.mod 1203 1100 m", "comp.lang.mod", 1100, 1203, GROUP_POSTABLE | GROUP_MODERATED},
      {"  zaf.test.alpha 0000000007 0000000001 n", "zaf.test.alpha", 1, 7, 0},
      {"zaf.test.empty 0 0 y", "zaf.test.empty", 1, 0, GROUP_POSTABLE},
      {"de.alt.b\xc3\xa4r 5 2 yes", "de.alt.b\xc3\xa4r", 2, 5, GROUP_POSTABLE},
      // Numbers as strtol reads them: signs, other white space, long digit strings.
      {"zaf.test.signs +12 +3 y", "zaf.test.signs", 3, 12, GROUP_POSTABLE},
      {"zaf.test.tab 12\t 3\ty", "zaf.test.tab", 3, 12, GROUP_POSTABLE},
      {"zaf.test.long 0000000000000002147483647 00000000000000000000001 n", "zaf.test.long", 1,
       2147483647L, 0},
      // The largest article number; an empty group's first is its last + 1.
      {"zaf.test.top 2147483647 2147483647 n", "zaf.test.top", 2147483647L, 2147483647L, 0},
      {"zaf.test.drained 10 11 y", "zaf.test.drained", 11, 10, GROUP_POSTABLE},
  };
  for (const auto& c : cases) {
    Newsgroup* group = nullptr;
    ASSERT_EQ(parse(c.line, &group), 2) << c.line;
    ASSERT_NE(group, nullptr);
    EXPECT_STREQ(group->name, c.name);
    EXPECT_EQ(group->first, c.first) << c.line;
    EXPECT_EQ(group->last, c.last) << c.line;
    // A newly entered group starts out as GROUP_IGNORED, whatever its flag; the flag adds the
    // posting bits alone.
    EXPECT_EQ(group->status, GROUP_IGNORED | c.bits) << c.line;
    EXPECT_EQ(newsGroupTableLookup(c.name), group);
  }
  EXPECT_EQ(ActiveGroupsCount, 10);
  // Seen again: the known group, its posting bits from the new line.
  Newsgroup* group = nullptr;
  EXPECT_EQ(parse("comp.lang.misc 1300 1100 m", &group), 3);
  EXPECT_EQ(group->status, GROUP_IGNORED | GROUP_POSTABLE | GROUP_MODERATED);
  EXPECT_EQ(ActiveGroupsCount, 10);
  // The flag changed from y to m, but the last number is still 1203 and not 1300, because the
  // group is not subscribed.
  EXPECT_STREQ(unparse_active_line(group), "comp.lang.misc 1203 1100 m");
}

// A known group's numbers follow the server only while it is subscribed.
TEST_F(ActiveTest, KnownGroupsNumbers) {
  Newsgroup *sub = nullptr, *unsub = nullptr;
  ASSERT_EQ(parse("zaf.test.sub 7 1 y", &sub), 2);
  ASSERT_EQ(parse("zaf.test.unsub 7 1 y", &unsub), 2);
  sub->status = GROUP_SUBSCRIBED | GROUP_POSTABLE;
  // Set by hand so that the check below can see the parser clear it when it takes numbers from the
  // server.
  sub->fromCache = true;
  EXPECT_EQ(parse("zaf.test.sub 9 3 y"), 3);
  EXPECT_EQ(parse("zaf.test.unsub 9 3 y"), 3);
  EXPECT_EQ(sub->first, 3);
  EXPECT_EQ(sub->last, 9);
  EXPECT_FALSE(sub->fromCache);
  EXPECT_EQ(unsub->first, 1);
  EXPECT_EQ(unsub->last, 7);
}

// Result 0 is for lines passed over on purpose (aliases, the flags j and x, names with certain
// characters), result 1 for lines that make no sense. An unknown flag such as q is bogus, not
// skipped.
TEST_F(ActiveTest, ParseSkippedAndBogusLines) {
  static const struct {
    std::string line;
    int result;
  } cases[] = {
      {"zaf.alias 1 1 =zaf.test.alpha", 0},
      {"zaf.junked 1 1 j", 0},
      {"zaf.removed 1 1 x", 0},
      {"zaf!bang 1 1 y", 0},
      {"zaf:colon 1 1 y", 0},
      {"zaf,comma 1 1 y", 0},
      {"zaf\ttab 1 1 y", 0},
      {"onlyoneword", 1},
      {"zaf.test.alpha 7", 1},
      {"zaf.test.alpha seven 1 y", 1},
      {"zaf.unknown.flag 5 1 q", 1},
      // Names that would become unsafe file names are bogus.
      {"zaf/etc/passwd 1 1 y", 1},
      {"zaf..up 1 1 y", 1},
      {".. 1 1 y", 1},
      {". 1 1 y", 1},
      {".zaf.hidden 1 1 y", 1},
      {"zaf.trailing. 1 1 y", 1},
      {"zaf.\x01.control 1 1 y", 1},
      {"zaf.del\x7f 1 1 y", 1},
      {"zaf." + std::string(300, 'l') + " 1 1 y", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(parse(c.line), c.result) << c.line;
  // Neither kind of line may leave an entry in the table. This differs from lines with a usable
  // name and refused numbers, which the next test covers.
  EXPECT_EQ(ActiveGroupsCount, 0);
  // A name of 204 characters is accepted where the one of 304 above was bogus, so the limit lies
  // somewhere between.
  EXPECT_EQ(parse("zaf." + std::string(200, 'l') + " 1 1 y"), 2);
}

// Numbers beyond the largest article number (20 digits saturate to LONG_MAX), negative or
// inverted make a bogus line.  A group not known yet is entered without numbers, so that its
// .newsrc line keeps its place; a known group keeps its numbers and its list.
TEST_F(ActiveTest, NumbersThatCannotBeTakenMakeABogusLine) {
  static const char* const refused[] = {
      "num.max 9223372036854775807 1 y",
      "num.twenty 99999999999999999999 1 y",
      "num.firsttwenty 5 12345678901234567890 y",
      "num.above 2147483648 1 y",
      "num.firstabove 2147483647 2147483648 m",
      "beta -5 -10 y",
      "num.negative -1 1 n",
      "num.inverted 5 10 y",
  };
  for (const char* line : refused) {
    Newsgroup* group = nullptr;
    EXPECT_EQ(parse(line, &group), 1) << line;
    EXPECT_EQ(group, nullptr) << line;
    // The name is the text up to the first blank, which each line in the list has.
    std::string name(line, strchr(line, ' '));
    Newsgroup* entered = newsGroupTableLookup(name.c_str());
    ASSERT_NE(entered, nullptr) << line;
    // First 1 and last 0 is the empty range, so none of the refused numbers got into the entry;
    // fromCache stays set because the server has given no usable numbers yet.
    EXPECT_EQ(entered->first, 1) << line;
    EXPECT_EQ(entered->last, 0) << line;
    EXPECT_TRUE(entered->fromCache) << line;
    // The mask leaves the posting bits out of the comparison, as the lines carry different flags.
    EXPECT_EQ(entered->status & GROUP_IGNORED, GROUP_IGNORED) << line;
  }
  EXPECT_EQ(ActiveGroupsCount, int(std::size(refused)));

  Newsgroup* sub = nullptr;
  ASSERT_EQ(parse("zaf.test.sub 7 3 y", &sub), 2);
  sub->status = GROUP_SUBSCRIBED | GROUP_POSTABLE;
  artListSet(sub);
  // Marks articles 3 and 4 as read, to give the list a content that a rebuilt or shifted list
  // would lose.
  artListStatusRange(sub, 3, 4, 0, ART_READ);
  // The last line is inverted: 11 is beyond last + 1 = 10, the highest first number that an empty
  // group may have.
  for (const char* line : {"zaf.test.sub 9223372036854775807 3 m", "zaf.test.sub 9 -2 n",
                           "zaf.test.sub 9 11 n"}) {
    EXPECT_EQ(parse(line), 1) << line;
    EXPECT_EQ(sub->first, 3) << line;
    EXPECT_EQ(sub->last, 7) << line;
    // The refused lines carry m and n, yet the group stays postable: a bogus line changes neither
    // the numbers nor the flag.
    EXPECT_EQ(sub->status, GROUP_SUBSCRIBED | GROUP_POSTABLE) << line;
    // The count of 4 over 1 to 7 fits articles 1 and 2, which lie below the first number 3,
    // together with the marked 3 and 4.
    EXPECT_EQ(artListCount(sub, 1, 7, ART_READ, ART_READ), 4) << line;
  }
}

// The LIST and NEWGROUPS readers report such lines through the bogus-entry message.
TEST_F(ActiveTest, ListAndNewGroupsReportRefusedNumbers) {
  // Without a stored date the check would just remember the server's date and never send
  // NEWGROUPS.
  var_set_value(&cache_variables, "newgroups_date", "240101 000000 GMT");
  ScriptServer server({opening({"< LIST", "> 215 list follows", "> num.max 9223372036854775807 1 y",
                                "> zaf.test.alpha 7 1 y", "> .", "< DATE", "> 111 20261222114700",
                                "< NEWGROUPS 240101 000000 GMT", "> 231 New newsgroups follow",
                                "> beta -5 -10 y", "> num.inverted 5 10 y", "> ."})});
  useServer(server);
  start_server();
  // The argument picks the command: false reads the full list, true asks for new groups. The order
  // has to follow the script, LIST before DATE and NEWGROUPS.
  getactive(false);
  getactive(true);
  for (const char* line : {"num.max 9223372036854775807 1 y", "beta -5 -10 y", "num.inverted 5 10 y"})
    EXPECT_TRUE(contains(infoWindow(), std::string("Skipping bogus active file entry `") + line + "'."))
        << line << "\n" << infoWindow();
  EXPECT_EQ(newsGroupTableLookup("zaf.test.alpha")->last, 7);
  // The entry made for a refused line keeps its place but is not announced as a new group.
  EXPECT_FALSE(newsGroupTableLookup("beta")->status & GROUP_NEW);
  // The four are num.max, zaf.test.alpha, beta and num.inverted; refused lines count too.
  EXPECT_EQ(ActiveGroupsCount, 4);
}

TEST_F(ActiveTest, ValidAndIgnoreListsCompiledOnce) {
  // Commas and blanks both separate entries. The last one does not compile, and the two before it
  // must go on working.
  app_resources.validNewsgroups = "^zaf\\.test\\., ^comp\\. [unclosed";
  app_resources.ignoreNewsgroups = "\\.big$";
  static const struct {
    const char* name;
    bool ignored;
  } cases[] = {
      {"zaf.test.alpha", false}, {"comp.lang.c", false},   {"zaf.test.big", true},
      {"alt.zaf.test.x", true},  {"zaf.testing", true},    {"comp.big", true},
  };
  // A name has to match a valid entry and no ignore entry. "comp.big" passes the first list but
  // ends in ".big"; "zaf.testing" fails because the pattern wants a dot after "test";
  // "alt.zaf.test.x" fails at the anchor.
  for (const auto& c : cases) EXPECT_EQ(is_ignored_newsgroup(c.name), c.ignored) << c.name;
  EXPECT_TRUE(contains(infoWindow(), "Regular expression error\n\tin validNewsgroups list entry `[unclosed'"));
  // The lists are read once: later changes of the settings have no effect, and the bad entry
  // is reported once.
  app_resources.validNewsgroups = nullptr;
  EXPECT_TRUE(is_ignored_newsgroup("alt.zaf.test.x"));
  size_t reports = 0;
  for (const std::string& entry : FakeInfoWindow) reports += contains(entry, "[unclosed");
  EXPECT_EQ(reports, 1u);
  // The parser skips ignored groups silently.
  EXPECT_EQ(parse("zaf.test.big 5000 1 y"), 0);
  EXPECT_EQ(parse("zaf.test.alpha 7 1 y"), 2);
}

// A 14-digit answer loses its century and is split after the day: 20261222114700 gives "261222
// 114700 GMT". Extra blanks before the digits do no harm. Too few digits, a letter among them or
// another response code make newgroupsDate use the local clock.
TEST_F(ActiveTest, ServerDateOrTheLocalClock) {
  static const struct {
    const char* answer;
    const char* date;  // null: the local clock's form
  } cases[] = {
      {"111 20261222114700", "261222 114700 GMT"},
      {"111   19991231235959", "991231 235959 GMT"},
      {"111 2026122211", nullptr},
      {"111 20261222x14700", nullptr},
      {"500 What?", nullptr},
  };
  // Only the form is checked, since the clock's value differs from run to run.
  const std::regex clock("[0-9]{6} [0-9]{6} GMT");
  for (const auto& c : cases) {
    serverReset();
    ScriptServer server({opening({"< DATE", std::string("> ") + c.answer})});
    useServer(server);
    start_server();
    std::string date = newgroupsDate();
    if (c.date)
      EXPECT_EQ(date, c.date) << c.answer;
    else
      EXPECT_TRUE(std::regex_match(date, clock)) << c.answer << " gave " << date;
    // Ends the session before this round's server is destroyed, as the server's destructor waits
    // for the script to finish and reports mismatches.
    stop_server();
  }
}

TEST_F(ActiveTest, ListCutOffOnceIsReadAgainWhole) {
  // With this set, groups first met in a full list are marked GROUP_NEW, which is checked below.
  app_resources.fullNewsrc = true;
  const Script list = {"> zaf.test.alpha 7 1 y", "> zaf.test.beta 3 1 m", "> junk 0 1 n"};
  Script broken = {"< LIST", "> 215 list follows", list[0], list[1], "drop"};
  Script whole = {"< LIST", "> 215 list follows"};
  whole.insert(whole.end(), list.begin(), list.end());
  whole.push_back("> .");
  // One script per connection: the drop in the first forces a reconnect, and LIST is then sent
  // again from the start.
  ScriptServer server({opening(broken), opening(whole)});
  useServer(server);
  start_server();
  getactive(false);
  EXPECT_EQ(active_read, 1);
  // Two groups arrive in both attempts, yet the count is 3 and not 5: the second reading finds
  // them known.
  EXPECT_EQ(ActiveGroupsCount, 3);
  EXPECT_EQ(table(), (std::map<std::string, std::string>{
                         {"junk", "0 1 n"}, {"zaf.test.alpha", "7 1 y"}, {"zaf.test.beta", "3 1 m"}}));
  // Groups first seen in the broken attempt are new just the same.
  EXPECT_TRUE(newsGroupTableLookup("zaf.test.alpha")->status & GROUP_NEW);
  EXPECT_TRUE(contains(infoWindow(), LOST));
  EXPECT_GE(NewsrcCapacity, 3u);
  EXPECT_EQ(FakeInfoLines.back(), "Getting list of newsgroups... done");
}

// One retry is allowed. When the second attempt breaks off as well, the program ends with an error
// instead of working from a partial list.
TEST_F(ActiveTest, ListCutOffTwiceNeverCountsAsComplete) {
  // The server lives in the child alone: a forked copy of its sockets would keep the
  // connections open.
  auto cutTwice = [this] {
    Script broken = {"< LIST", "> 215 list follows", "> zaf.test.alpha 7 1 y", "drop"};
    ScriptServer server({opening(broken), opening(broken)});
    useServer(server);
    // Sends the fatal message to standard error, which is where EXPECT_EXIT looks for its pattern.
    ZAFState = 0;
    start_server();
    getactive(false);
  };
  EXPECT_EXIT(cutTwice(), testing::ExitedWithCode(255),
              "Request was: `LIST'\n        Failing response was: `\\(connection lost");
}

TEST_F(ActiveTest, FirstNewGroupsCheckOnlyRemembersTheDate) {
  ScriptServer server({opening({"< DATE", "> 111 20261222114700"})});
  useServer(server);
  start_server();
  getactive(true);
  char* stored = var_get_value(cache_variables, "newgroups_date");
  ASSERT_NE(stored, nullptr);
  EXPECT_STREQ(stored, "261222 114700 GMT");
  // var_get_value hands over a string that the caller frees.
  free(stored);
  stop_server();
  // The script has no NEWGROUPS step, so sending that command would show up here as a mismatch.
  EXPECT_TRUE(server.mismatches().empty());
}

TEST_F(ActiveTest, NewGroupsSinceTheStoredDate) {
  var_set_value(&cache_variables, "newgroups_date", "240101 000000 GMT");
  Newsgroup* known = nullptr;
  // Entered by the parser and never placed in the .newsrc, which is what makes it count as new
  // below.
  ASSERT_EQ(parse("zaf.test.alpha 7 1 y", &known), 2);
  ScriptServer server({opening({"< DATE", "> 111 20261222114700",
                                "< NEWGROUPS 240101 000000 GMT", "> 231 New newsgroups follow",
                                "> zaf.test.alpha 7 1 y", "> zaf.test.fresh 0 1 y", "> ."})});
  useServer(server);
  start_server();
  getactive(true);
  EXPECT_TRUE(newsGroupTableLookup("zaf.test.fresh")->status & GROUP_NEW);
  // A known group not placed in the .newsrc is new as well; the date moves on.
  EXPECT_TRUE(known->status & GROUP_NEW);
  char* stored = var_get_value(cache_variables, "newgroups_date");
  EXPECT_STREQ(stored, "261222 114700 GMT");
  free(stored);
  // NEWGROUPS brings in part of the groups, so it must not pass for a full list.
  EXPECT_EQ(active_read, 0);
}

// A stored date of the wrong form is treated like a missing one: the server's date replaces it and
// no NEWGROUPS goes out.
TEST_F(ActiveTest, MalformedStoredDateIsNotSent) {
  var_set_value(&cache_variables, "newgroups_date", "yesterday at noon");
  ScriptServer server({opening({"< DATE", "> 111 20261222114700"})});
  useServer(server);
  start_server();
  getactive(true);
  char* stored = var_get_value(cache_variables, "newgroups_date");
  EXPECT_STREQ(stored, "261222 114700 GMT");
  free(stored);
  stop_server();
  EXPECT_TRUE(server.mismatches().empty());
}

TEST_F(ActiveTest, VerifyGroupFetchesTheListOnce) {
  ScriptServer server({opening({"< LIST", "> 215 list follows", "> zaf.test.alpha 7 1 y", "> ."})});
  useServer(server);
  start_server();
  Newsgroup* group = nullptr;
  // With true as the last argument the lookup stays within the table and gives 0, although the
  // server could supply the group. With false, a miss fetches the list and looks again.
  EXPECT_EQ(verifyGroup("zaf.test.alpha", &group, true), 0);
  EXPECT_EQ(verifyGroup("zaf.test.alpha", &group, false), 1);
  EXPECT_STREQ(group->name, "zaf.test.alpha");
  EXPECT_TRUE(contains(infoWindow(), "Newsgroup `zaf.test.alpha' not found in cache.\n\tRetrieving newsgroup list to find it."));
  // The full list has been read now: a missing group is not fetched again.
  EXPECT_EQ(verifyGroup("zaf.test.nothere", &group, false), 0);
  stop_server();
  // The script answers a single LIST; a second one, for the missing group, would be recorded as a
  // mismatch.
  EXPECT_TRUE(server.mismatches().empty());
}

// ---- Against the private INN instance ----

class InnActiveTest : public ActiveTest {
 protected:
  void SetUp() override {
    ActiveTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(useInn());
    useNntpPort(inn->port);
  }
  // The server's own list, read with a plain command.
  std::map<std::string, std::string> serverList() {
    std::map<std::string, std::string> all;
    std::string response;
    EXPECT_EQ(get_list_from_server("LIST", &response, [&](char* line) {
                if (!line) return;
                char name[512];
                long last, first;
                char flag;
                if (sscanf(line, "%511s %ld %ld %c", name, &last, &first, &flag) == 4)
                  all[name] = std::to_string(last) + " " + std::to_string(first ? first : 1) + " " +
                              flag;
              }),
              1);
    return all;
  }
};

TEST_F(InnActiveTest, ListFillsTheTableWithEveryGroup) {
  start_server();
  getactive(false);
  std::map<std::string, std::string> expected = serverList();
  EXPECT_EQ(table(), expected);
  EXPECT_EQ(expected.at(INN_GROUP_ALPHA), "7 1 y");
  EXPECT_EQ(expected.at(INN_GROUP_BIG), "5000 1 y");
  EXPECT_EQ(expected.at(INN_GROUP_MODERATED), "0 1 m");
  EXPECT_EQ(ActiveGroupsCount, static_cast<int>(expected.size()));
  EXPECT_EQ(active_read, 1);
}

TEST_F(InnActiveTest, ValidAndIgnoreListsFilterTheList) {
  app_resources.validNewsgroups = "^zaf\\.test\\.";
  // The entry "moderated" has no anchor, so it matches anywhere in a name, while the other matches
  // one whole name.
  app_resources.ignoreNewsgroups = "^zaf\\.test\\.big$ moderated";
  start_server();
  getactive(false);
  std::map<std::string, std::string> got = table();
  EXPECT_EQ(got.count(INN_GROUP_ALPHA), 1u);
  EXPECT_EQ(got.count(INN_GROUP_READONLY), 1u);
  EXPECT_EQ(got.count(INN_GROUP_BIG), 0u);
  EXPECT_EQ(got.count(INN_GROUP_MODERATED), 0u);
  EXPECT_EQ(got.count("junk"), 0u);
  for (const auto& [name, numbers] : got) EXPECT_EQ(name.rfind("zaf.test.", 0), 0u) << name;
}

// NEWGROUPS finds exactly the groups created after the remembered date.
TEST_F(InnActiveTest, NewGroupsFindsTheGroupCreatedSince) {
  app_resources.fullNewsrc = false;  // so that the full list marks nothing new
  // Dates count in whole seconds: a group another test of the process made just before would
  // be as new as the date remembered below.
  sleep(1);
  start_server();
  getactive(false);
  getactive(true);  // the first check remembers the server's date
  char* before = var_get_value(cache_variables, "newgroups_date");
  ASSERT_NE(before, nullptr);
  sleep(1);
  ASSERT_TRUE(innCreateGroup(*inn, "zaf.test.created.now"));
  getactive(true);
  std::vector<std::string> fresh;
  AvlGenerator* gen = avl_init_gen(NewsGroupTable, AVL_FORWARD);
  void* value;
  while (avl_gen(gen, nullptr, &value)) {
    auto* g = static_cast<Newsgroup*>(value);
    if (g->status & GROUP_NEW) fresh.push_back(g->name);
  }
  avl_free_gen(gen);
  EXPECT_EQ(fresh, (std::vector<std::string>{"zaf.test.created.now"}));
  char* after = var_get_value(cache_variables, "newgroups_date");
  EXPECT_STRNE(after, before);
  free(before);
  free(after);
}

// A posting with dot-stuffed and long lines comes back from the server with its headers intact,
// its leading dots restored and its long lines wrapped.
TEST_F(InnActiveTest, PostedArticleComesBackWhole) {
  app_resources.breakLength = 80;
  app_resources.lineLength = 72;
  std::string id = "<zaf-post-" + std::to_string(getpid()) + "@zaf.test>";
  std::string long_line;
  for (int i = 0; i < 20; ++i) long_line += "word" + std::to_string(i) + " ";
  long_line.pop_back();
  // A group of the test's own: the fixture groups keep their counts for the other tests of a
  // process that shares the server.
  const char* group = "zaf.session.posted";
  ASSERT_TRUE(innCreateGroup(*inn, group));
  std::string article = "Newsgroups: zaf.session.posted\nFrom: Tester <tester@zaf.test>\n"
                        "Subject: posted by the session test\nMessage-ID: " + id + "\n\n"
                        ".leading dot\n..two dots\n.\n" + long_line + "\nlast line\n";
  start_server();
  std::string error;
  ASSERT_EQ(postArticle(article.c_str(), true, &error), 1) << error;

  long first, last, count;
  Newsgroup* posted = newsgroupNew(group, 1, 1, false);
  ASSERT_EQ(getgroup(posted, &first, &last, &count, true), 0);
  EXPECT_EQ(last, 1);
  std::vector<std::string> lines;
  std::string response;
  ASSERT_EQ(get_list_from_server("ARTICLE " + std::to_string(last), &response,
                                 [&](char* line) {
                                   if (line) lines.push_back(line);
                                 }),
            1);
  auto blank = std::find(lines.begin(), lines.end(), "");
  ASSERT_NE(blank, lines.end());
  std::vector<std::string> header(lines.begin(), blank), body(blank + 1, lines.end());
  for (const char* h : {"Newsgroups: zaf.session.posted", "From: Tester <tester@zaf.test>",
                        "Subject: posted by the session test"}) {
    EXPECT_NE(std::find(header.begin(), header.end(), h), header.end()) << h;
  }
  EXPECT_NE(std::find(header.begin(), header.end(), "Message-ID: " + id), header.end());
  std::vector<std::string> wrapped = wrapText((long_line + "\n").c_str());
  ASSERT_EQ(wrapped.size(), 2u);
  std::vector<std::string> expected = {".leading dot", "..two dots", "."};
  expected.insert(expected.end(), wrapped.begin(), wrapped.end());
  expected.push_back("last line");
  EXPECT_EQ(body, expected);
  for (const std::string& line : body) EXPECT_LE(line.size(), 80u);
  newsgroupFree(posted);
}

}  // namespace
