// The order of the subject index: the setting, every criterion and their combinations, against
// a plain model on random groups; the start-up parse and the fetch bits of new groups.
#include "reading/sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "app/startup.h"
#include "core/screenwidth.h"
#include "core/utils.h"
#include "model/hash.h"
#include "reading/getdate2.h"
#include "reading/internals.h"
#include "reading/mime.h"
#include "reading/reading_fixture.h"
#include "support/utf8_display.h"

namespace {

using Order = std::vector<long>;
using Slots = std::vector<ArtSortKind>;

constexpr ArtSortKind NONE = ART_SORT_NONE, SUBJECT = ART_SORT_SUBJECT, DATE = ART_SORT_DATE,
                      THREAD = ART_SORT_THREAD, AUTHOR = ART_SORT_AUTHOR,
                      NUMBER = ART_SORT_NUMBER;

// A copy of the global sort_list in slot order. A setting fills the slots from the last one
// backwards, so "subject date" reads back as {NONE, DATE, SUBJECT}.
Slots slots() { return Slots(std::begin(sort_list), std::end(sort_list)); }

// Overwrites sort_list from its first slot. Nothing checks the length, so `s` must not hold more
// kinds than sort_list has slots; the callers pass three.
void setSlots(const Slots& s) { std::copy(s.begin(), s.end(), sort_list); }

class SortTest : public ReadingTest {
 protected:
  void SetUp() override {
    ReadingTest::SetUp();
    // The tests that compare whole index lines expect only number, subject and author in them.
    app_resources.displayLineCount = false;
  }

  // The texts are borrowed: groupWith copies them, so they need to live only until it returns.
  struct Article {
    long number;
    const char* subject;
    const char* author;
    const char* date;
    const char* id;
    const char* references;
  };

  // A group whose articles 1..last exist and are listed, with these texts (null: none).
  Newsgroup* groupWith(const char* name, long last, const std::vector<Article>& articles) {
    Newsgroup* g = addGroup(name, 1, last);
    // One group is indexed under several settings in turn, so it gets the bits of both "date" and
    // "thread", the two settings that need any (see HeadersTheSettingNeeds).
    g->fetch = FETCH_DATES | FETCH_IDS | FETCH_REFS | FETCH_THREADS;
    artListSet(g);
    for (const Article& a : articles) {
      // A record that is to be changed is fetched with `true` and handed back with artStructSet;
      // the tests that only look at a link fetch it with `false`.
      ArtStruct* node = artStructGet(g, a.number, true);
      // strdup must not be given null, and a missing header has to stay null in the record.
      auto copy = [](const char* s) { return s ? strdup(s) : nullptr; };
      node->subject = copy(a.subject);
      node->author = copy(a.author);
      node->date = copy(a.date);
      node->id = copy(a.id);
      node->references = copy(a.references);
      artStructSet(g, &node);
    }
    // The fourth argument holds the bits to clear, the fifth those to set. The whole range is
    // listed, including articles for which `articles` has no entry.
    artListStatusRange(g, 1, last, 0, ART_LISTED);
    return g;
  }

  // The index of the whole group under `setting`: the order of its lines, checked against the
  // text (every line as wide on screen as an index line is long, each line's number the one
  // reported).
  Order indexOrder(Newsgroup* g, const char* setting, int width = 80) {
    // Parsing changes only the slots it fills: "date" over {THREAD, DATE, SUBJECT} leaves {THREAD,
    // DATE, DATE}, and a null setting changes nothing. Without the reset the previous setting
    // would show through.
    art_sort_reset();
    art_sort_parse_sortlist(setting);
    // getSubjects takes no group argument; it works on CurrentGroup.
    CurrentGroup = g;
    Order order;
    char* text = getSubjects(width, g->first, true, &order);
    // The length of an index line, its newline included: at width 20 with one-digit numbers that
    // is 5 columns for the number, 9 for the subject and 6 for the rest.
    size_t length = static_cast<size_t>(subjectIndexLine(width, nullptr, g, 0, false));
    // The number column is as wide as the group's highest number and starts at offset 3.
    int digits = utDigits(g->last);
    std::string_view rest(text);
    size_t line = 0;
    for (size_t end; (end = rest.find('\n')) != std::string_view::npos; ++line) {
      std::string_view shown = rest.substr(0, end + 1);
      EXPECT_EQ(screenWidth(shown), length) << setting << " line " << line;
      // Surplus lines are still counted but not looked up in `order`; the count after the loop
      // reports them.
      if (line < order.size()) {
        EXPECT_EQ(atol(std::string(shown.substr(3, size_t(digits))).c_str()), order[line])
            << setting << " line " << line;
      }
      rest.remove_prefix(end + 1);
    }
    EXPECT_EQ(line, order.size()) << setting;
    // Text left over here would be a last line without its newline, which the loop does not see.
    EXPECT_TRUE(rest.empty()) << setting;
    free(text);
    return order;
  }
};

// ---- The setting ----

TEST_F(SortTest, ParsingTheSetting) {
  // Words are separated by commas or white space and match in any letter case. "off" clears all
  // slots and ends the parse, so the "date" in "subject off date" has no effect. An unknown word
  // is reported and skipped without using a slot. Once three slots are filled, any further word is
  // one too many, even "off", and the three stay.
  static const struct {
    Slots before;
    const char* text;
    Slots after;
    const char* message;  // in the Information window, or none
  } cases[] = {
      {{NONE, NONE, NONE}, "subject", {NONE, NONE, SUBJECT}, nullptr},
      {{NONE, NONE, NONE}, "on", {NONE, NONE, SUBJECT}, nullptr},
      {{NONE, NONE, NONE}, "TRUE", {NONE, NONE, SUBJECT}, nullptr},
      {{NONE, NONE, NONE}, "1", {NONE, NONE, SUBJECT}, nullptr},
      {{NONE, NONE, NONE}, "subject date", {NONE, DATE, SUBJECT}, nullptr},
      {{NONE, NONE, NONE}, "Date,\tThread\nauthor", {AUTHOR, THREAD, DATE}, nullptr},
      {{NONE, NONE, NONE}, "number", {NONE, NONE, NUMBER}, nullptr},
      {{NONE, NONE, NONE}, "subject,date thread extra", {THREAD, DATE, SUBJECT},
       "Too many subject sort types specified."},
      {{NONE, NONE, NONE}, "subject date thread off", {THREAD, DATE, SUBJECT},
       "Too many subject sort types specified."},
      {{NONE, NONE, NONE}, "thread bogus date", {NONE, DATE, THREAD},
       "Unknown subject sort type: bogus"},
      {{THREAD, DATE, SUBJECT}, "subject off date", {NONE, NONE, NONE}, nullptr},
      {{THREAD, DATE, SUBJECT}, "0", {NONE, NONE, NONE}, nullptr},
      {{THREAD, DATE, SUBJECT}, "date", {THREAD, DATE, DATE}, nullptr},
      {{THREAD, DATE, SUBJECT}, "", {THREAD, DATE, SUBJECT}, nullptr},
      {{THREAD, DATE, SUBJECT}, nullptr, {THREAD, DATE, SUBJECT}, nullptr},
  };
  for (const auto& c : cases) {
    const char* text = c.text ? c.text : "(null)";
    // Messages pile up in the window, so one from an earlier case would spoil the check for an
    // empty window.
    fakeInfoWindowClear();
    setSlots(c.before);
    art_sort_parse_sortlist(c.text);
    EXPECT_EQ(slots(), c.after) << text;
    if (c.message)
      EXPECT_TRUE(hasText(infoWindow(), c.message)) << text << ": " << infoWindow();
    else
      EXPECT_EQ(infoWindow(), "") << text;
  }
}

// Checks both ends of the same rule: what the sort module says it needs, and the fetch bits a
// group gets when it is created from an active line.
TEST_F(SortTest, HeadersTheSettingNeeds) {
  // "thread" needs the ids and references as well, since the links are made from them. The bits of
  // several criteria add up, and subject, author and number need none.
  static const struct {
    const char* setting;
    bool dates, threads;
    uint8_t fetch;
  } cases[] = {
      {"off", false, false, 0},
      {"subject author number", false, false, 0},
      {"date", true, false, FETCH_DATES},
      {"thread", false, true, FETCH_THREADS | FETCH_IDS | FETCH_REFS},
      {"subject thread date", true, true, FETCH_DATES | FETCH_THREADS | FETCH_IDS | FETCH_REFS},
  };
  for (const auto& c : cases) {
    art_sort_reset();
    art_sort_parse_sortlist(c.setting);
    EXPECT_EQ(art_sort_need_dates(), c.dates) << c.setting;
    EXPECT_EQ(art_sort_need_threads(), c.threads) << c.setting;
    // A group first seen in the active list fetches what the setting needs, and nothing more.
    std::string line = std::string("zaf.sort.") + std::to_string(&c - cases) + " 10 1 y";
    Newsgroup* g = nullptr;
    // The index of the case is part of the name, so each line announces a group not yet in the
    // table. `c` must be a reference for that, as the index is its address minus the start of
    // `cases`.
    ASSERT_EQ(parse_active_line(line.data(), false, &g), 2) << c.setting;
    EXPECT_EQ(g->fetch, c.fetch) << c.setting;
  }
}

// The setting travels from the resource through settleResources into sort_list, where "thread",
// named first, takes the last slot.
TEST_F(SortTest, StartUpParsesTheResource) {
  AppResources r;
  resourcesSetDefaults(&r);
  r.sortedSubjects = "thread, date";
  settleResources(&r);
  EXPECT_EQ(slots(), (Slots{NONE, DATE, THREAD}));
  resourcesRelease(&r);
}

// ---- The criteria on a small group ----

TEST_F(SortTest, OrdersOfTheIndex) {
  // Two threads and a stray article: 1 <- 3 <- 6, 1 <- 5; 2 <- 4; 7 alone.
  Newsgroup* g = groupWith(
      "zaf.sort.small", 8,
      {{1, "Apples", "Alice", "Mon, 04 Mar 2024 10:00:00 GMT", "<1@s>", nullptr},
       {2, "Bananas are yellow and long, even longer", "Bob", "Mon, 04 Mar 2024 09:00:00 GMT",
        "<2@s>", nullptr},
       {3, "Re: apples", "Carol", "Mon, 04 Mar 2024 11:00:00 GMT", "<3@s>", "<1@s>"},
       {4, "Re: BANANAS ARE YELLOW AND LONG, even shorter", "Alice",
        "Mon, 04 Mar 2024 08:00:00 GMT", "<4@s>", "<2@s>"},
       {5, "re: Re:  Apples (was: Pears)", "Bob", "Mon, 04 Mar 2024 12:00:00 GMT", "<5@s>",
        "<1@s>"},
       {6, "Re: Apples", "Alice", "Mon, 04 Mar 2024 07:00:00 GMT", "<6@s>", "<1@s> <3@s>"},
       {7, "Cherries", "Carol", "not a date at all", "<7@s>", "<elsewhere@x>"},
       {8, "Apples", "Bob", nullptr, "<8@s>", nullptr}});
  // The last criterion is applied first and each earlier one keeps the order it finds within its
  // groups, so the first word weighs most. For "author subject" the subjects give 1 3 5 6 8 2 4 7;
  // grouping that by author gives Alice 1 6 4, Carol 3 7, Bob 5 8 2. Groups stand in order of
  // first appearance, not of the alphabet, which is why Carol precedes Bob.
  static const struct {
    const char* setting;
    Order order;
  } cases[] = {
      {"off", {1, 2, 3, 4, 5, 6, 7, 8}},
      {nullptr, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"number", {1, 2, 3, 4, 5, 6, 7, 8}},
      // Subjects equal up to their 24th character, in letter case and after reply prefixes.
      {"subject", {1, 3, 5, 6, 8, 2, 4, 7}},
      {"on", {1, 3, 5, 6, 8, 2, 4, 7}},
      // Unparsable and missing dates first (as time 0), equal ones in their previous order.
      {"date", {7, 8, 6, 4, 2, 1, 3, 5}},
      {"author", {1, 4, 6, 2, 5, 8, 3, 7}},
      // Threads by their lowest-numbered member, each depth first, children as linked.
      {"thread", {1, 3, 6, 5, 2, 4, 7, 8}},
      // By subject, the groups in the order of their earliest-dated member, members by date.
      {"subject date", {7, 8, 6, 1, 3, 5, 4, 2}},
      // The subject grouping applied first is destroyed by the dates.
      {"date subject", {8, 7, 6, 4, 2, 1, 3, 5}},
      {"thread date", {7, 8, 1, 3, 6, 5, 2, 4}},
      {"date number", {7, 8, 6, 4, 2, 1, 3, 5}},
      {"number date", {1, 2, 3, 4, 5, 6, 7, 8}},
      {"author subject", {1, 6, 4, 3, 7, 5, 8, 2}},
  };
  // All cases share one group, so anything one setting left behind in its records would show up in
  // the next order.
  for (const auto& c : cases)
    EXPECT_EQ(indexOrder(g, c.setting), c.order) << (c.setting ? c.setting : "(null)");
}

TEST_F(SortTest, SubjectsAreGroupedByTheirFirst24CharactersNotBytes) {
  // 1 and 3 share their first 12 Cyrillic letters (24 bytes), 4 answers 1: in a UTF-8 display
  // only 1 and 4 go together; with a byte a character, 24 bytes are the 24 characters.
  Newsgroup* g = groupWith("zaf.sort.cyrillic", 4,
                           {{1, "Длинная тема: вопрос 1", "x", nullptr, "<1@c>", nullptr},
                            {2, "Другое", "x", nullptr, "<2@c>", nullptr},
                            {3, "Длинная тема: вопрос 2", "x", nullptr, "<3@c>", nullptr},
                            {4, "Re: Длинная тема: вопрос 1", "x", nullptr, "<4@c>", nullptr}});
  // With a byte a character the key ends at the colon: 14 bytes, a space, 8 bytes and the colon
  // make 24. The differing digits at the end are not reached, so 1, 3 and 4 share a key.
  EXPECT_EQ(indexOrder(g, "subject"), (Order{1, 3, 4, 2}));
  screenSetUtf8(true);
  // Counted in characters the whole subject is only 22 long, so the final 1 or 2 takes part and 3
  // falls into a group of its own.
  EXPECT_EQ(indexOrder(g, "subject"), (Order{1, 4, 2, 3}));
  // The display mode is global and would carry over into later tests.
  screenSetUtf8(false);
}

TEST_F(SortTest, LinesOfDecodedTextOfSeveralBytesKeepTheirOrder) {
  // Subjects (decoded, as the records hold them) of one, two and three bytes a character in one
  // index: lines of different byte lengths, each 40 columns on screen, each in its place.
  Utf8Display utf8;
  ASSERT_TRUE(utf8.ok());
  Newsgroup* g = groupWith("zaf.sort.utf8", 4,
                           {{1, "Бета", "x", nullptr, "<1@u>", nullptr},
                            {2, "Alpha", "x", nullptr, "<2@u>", nullptr},
                            {3, "日本", "x", nullptr, "<3@u>", "<2@u>"},
                            {4, "Gamma", "x", nullptr, "<4@u>", "<1@u>"}});
  art_sort_parse_sortlist("thread");
  CurrentGroup = g;
  Order order;
  char* text = getSubjects(40, 1, true, &order);
  EXPECT_EQ(order, (Order{1, 4, 2, 3}));
  std::vector<std::string> lines;
  for (const char* p = text; *p;) {
    const char* end = strchr(p, '\n');
    ASSERT_NE(end, nullptr);
    // The newline stays on the line because it counts as one of the 40 columns.
    lines.emplace_back(p, end + 1);
    p = end + 1;
  }
  ASSERT_EQ(lines.size(), 4u);
  const char* subjects[] = {"Бета", " Gamma", "Alpha", " 日本"};
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(screenWidth(lines[i]), 40u) << lines[i];
    // Three blanks, one digit and a blank come before the subject, all of one byte, so the byte
    // offset 5 holds in every line. The leading blank of " Gamma" and " 日本" is the indentation of
    // a reply.
    EXPECT_EQ(lines[i].compare(5, strlen(subjects[i]), subjects[i]), 0) << lines[i];
    EXPECT_EQ(atol(lines[i].c_str() + 2), order[i]);
  }
  free(text);
}

TEST_F(SortTest, OnlyListedArticlesFromTheStartOn) {
  Newsgroup* g = groupWith("zaf.sort.listed", 6,
                           {{1, "a", "x", nullptr, "<1@l>", nullptr},
                            {2, "b", "x", nullptr, "<2@l>", "<1@l>"},
                            {3, "c", "x", nullptr, "<3@l>", "<1@l> <2@l>"},
                            {4, "d", "x", nullptr, "<4@l>", "<1@l>"},
                            {5, "e", "x", nullptr, "<5@l>", "<1@l> <2@l> <3@l>"},
                            {6, "f", "x", nullptr, "<6@l>", nullptr}});
  art_sort_parse_sortlist("thread");
  CurrentGroup = g;
  Order order;
  free(getSubjects(40, 1, true, &order));
  // The last reference is the parent: 5 hangs under 3, 3 under 2, and 4 directly under 1, so 4
  // comes after the whole branch of 2.
  EXPECT_EQ(order, (Order{1, 2, 3, 5, 4, 6}));
  // From 2 on, with 3 gone from the index: the links to 1 and to 3 go, 5 is threaded again
  // under the reference before 3.
  artListStatusRange(g, 3, 3, ART_LISTED, 0);
  char* text = getSubjects(40, 2, false, &order);
  EXPECT_EQ(order, (Order{2, 5, 4, 6}));
  // Article 1 is still listed but lies before the start, so it is reported here instead of in the
  // index.
  EXPECT_EQ(NextPreviousArticle, 1);
  EXPECT_EQ(artStructGet(g, 5, false)->parent, 2);
  // The only reference of 4 is article 1, now out of range, so 4 becomes the top of its own
  // thread.
  EXPECT_EQ(artStructGet(g, 4, false)->parent, 0);
  // 2 has lost its parent too, so its subject is no longer indented.
  EXPECT_EQ(std::string(text, 7), "   2 b ");
  free(text);
  // The empty index.
  artListStatusRange(g, 1, 6, ART_LISTED, 0);
  text = getSubjects(40, 1, true, &order);
  // An empty index is an empty string, not null, and the order left from the call before is
  // emptied.
  EXPECT_STREQ(text, "");
  EXPECT_TRUE(order.empty());
  free(text);
}

TEST_F(SortTest, IndentationFollowsTheThreadsOnlyWhenThreadSorting) {
  Newsgroup* g = groupWith("zaf.sort.indent", 3,
                           {{1, "a", "x", nullptr, "<1@i>", nullptr},
                            {2, "b", "x", nullptr, "<2@i>", "<1@i>"},
                            {3, "c", "x", nullptr, "<3@i>", "<2@i>"}});
  // Width 20: subject column 9, author column 3.
  auto line = [](long n, const std::string& subject) {
    return "   " + std::to_string(n) + " " + subject + std::string(9 - subject.size(), ' ') +
           "  x  \n";
  };
  // "thread" runs first on purpose: the records then hold parent links when "subject" is tried,
  // and these must not indent anything. The three subjects differ, so both settings give the order
  // 1 2 3 and only the indentation, one blank a level, can change.
  for (const char* setting : {"thread", "subject"}) {
    art_sort_reset();
    art_sort_parse_sortlist(setting);
    CurrentGroup = g;
    // The order is optional; null asks for the text alone.
    char* text = getSubjects(20, 1, true, nullptr);
    bool threaded = std::string(setting) == "thread";
    EXPECT_EQ(text, line(1, "a") + line(2, threaded ? " b" : "b") + line(3, threaded ? "  c" : "c"))
        << setting;
    free(text);
  }
}

TEST_F(SortTest, DatesFarApartCompareCorrectly) {
  // Differences beyond the range of an int: a subtraction would turn some of them round.
  const char* dates[] = {"01 Jan 2999 00:00:00 GMT", "01 Jan 1970 00:00:05 GMT",
                         "19 Jan 2038 03:14:08 GMT", "01 Jan garbage",
                         "13 Dec 1901 20:45:52 GMT", "01 Jan 2100 00:00:00 GMT",
                         "01 Jan 2000 00:00:00 GMT"};
  std::vector<Article> articles;
  for (long n = 1; n <= 7; ++n) articles.push_back({n, "s", "a", dates[n - 1], nullptr, nullptr});
  Newsgroup* g = groupWith("zaf.sort.far", 7, articles);
  // 4 is unparsable and 5 lies before 1970 (time 0): both first, in their previous order.
  EXPECT_EQ(indexOrder(g, "date"), (Order{4, 5, 2, 7, 3, 6, 1}));
  app_resources.complainAboutBadDates = true;
  fakeInfoWindowClear();
  // Run again only for its messages; the order was checked above.
  indexOrder(g, "date");
  EXPECT_TRUE(hasText(infoWindow(), "Unparseable date (article 4 in zaf.sort.far):\n"))
      << infoWindow();
  // Article 5 also sorts as time 0, but its date can be parsed, so it earns no complaint.
  EXPECT_FALSE(hasText(infoWindow(), "article 5 ")) << infoWindow();
}

// The links are set by hand, so art_sort_doit is called directly; getSubjects would thread the
// articles again from their references.
TEST_F(SortTest, ParentLoopsAndDisagreeingLinksLoseNoArticle) {
  Newsgroup* g = groupWith("zaf.sort.loops", 5, {});
  // 1 and 2 name each other as parent; 4 names 3 as parent but 3 does not list it; 5 is 3's
  // child twice.
  auto link = [&](long n, long parent, std::vector<long> children) {
    ArtStruct* node = artStructGet(g, n, true);
    node->parent = parent;
    for (long c : children) artStructAddChild(node, c);
    artStructSet(g, &node);
  };
  link(1, 2, {2});
  link(2, 1, {1});
  link(3, 0, {5, 5});
  link(4, 3, {});
  link(5, 3, {});
  art_sort_parse_sortlist("thread");
  Order order;
  free(art_sort_doit(g, 1, 5, 80, &order));
  // Each article appears exactly once: the climb from 1 to 2 and back to 1 ends, the second
  // mention of 5 is ignored, and 4, which no child list leads to, is still placed.
  EXPECT_EQ(order, (Order{2, 1, 3, 5, 4}));
}

// ---- Random groups against a plain model ----

struct ModelArticle {
  // What the sort sees of a listed article, already reduced: the subject stripped of reply
  // prefixes, cut to 24 characters and in lower case, and the date as 0 when it cannot be parsed.
  long number;
  std::string subjectKey;
  std::string author;
  time_t date;
  long parent;  // nearest listed ancestor, 0 none
};

using Model = std::vector<ModelArticle>;

// Brings equal keys together, the groups in order of first appearance and the members in their
// previous order. Keys b, a, b have first positions b=0 and a=1, so the result is b, b, a.
Model modelGroupBy(const Model& in, std::string ModelArticle::*key) {
  std::map<std::string, size_t> first;
  // emplace leaves an existing key alone, so the position of the first member is the one kept.
  for (size_t i = 0; i < in.size(); ++i) first.emplace(in[i].*key, i);
  Model out = in;
  std::stable_sort(out.begin(), out.end(), [&](const ModelArticle& a, const ModelArticle& b) {
    return first[a.*key] < first[b.*key];
  });
  return out;
}

// Lays out whole threads depth first. Each parent must itself be in `in` and there must be no
// loops: a missing parent would give a null pointer from byNumber, and a loop would never end.
Model modelThreads(const Model& in) {
  std::map<long, const ModelArticle*> byNumber;
  std::map<long, std::vector<long>> children;  // ascending: linked in one pass by number
  // The pointers refer into `in`, which is not changed while they are used.
  for (const ModelArticle& a : in) byNumber[a.number] = &a;
  for (const auto& [n, a] : byNumber)
    if (a->parent) children[a->parent].push_back(n);
  Model out;
  std::map<long, bool> placed;
  // A lambda cannot call itself by name, so it is passed to itself as `self`.
  auto walk = [&](auto&& self, long n) -> void {
    placed[n] = true;
    out.push_back(*byNumber[n]);
    for (long c : children[n]) self(self, c);
  };
  // The first member met fixes the place of its whole thread. With "thread date" on the small
  // group above, 6 is the first dated article; climbing 6, 3, 1 puts 1 3 6 5 at that point, and
  // the later members are skipped as placed.
  for (const ModelArticle& a : in) {
    if (placed[a.number]) continue;
    long top = a.number;
    while (byNumber[top]->parent) top = byNumber[top]->parent;
    walk(walk, top);
  }
  return out;
}

Model modelSort(Model m, const std::vector<std::string>& criteria) {
  // Backwards, so that the first criterion is applied last and dominates. This works only because
  // every step keeps the order of articles it finds equal.
  for (auto it = criteria.rbegin(); it != criteria.rend(); ++it) {
    if (*it == "subject") m = modelGroupBy(m, &ModelArticle::subjectKey);
    if (*it == "author") m = modelGroupBy(m, &ModelArticle::author);
    if (*it == "thread") m = modelThreads(m);
    if (*it == "date")
      std::stable_sort(m.begin(), m.end(),
                       [](const ModelArticle& a, const ModelArticle& b) { return a.date < b.date; });
    if (*it == "number")
      std::stable_sort(m.begin(), m.end(), [](const ModelArticle& a, const ModelArticle& b) {
        return a.number < b.number;
      });
  }
  return m;
}

TEST_F(SortTest, RandomGroupsAgainstAModel) {
  const std::vector<std::string> kinds = {"subject", "date", "thread", "author", "number"};
  const char* subjects[] = {"Alpha", "alpha", "Re: ALPHA", "Beta", "A subject longer than "
                            "twenty-four", "A subject longer than twenty-four characters", ""};
  // The fixed seed gives the same groups on each run, so a failing round can be repeated.
  std::mt19937 random(12);
  for (int round = 0; round < 40; ++round) {
    long last = 1 + long(random() % 300);
    std::string name = "zaf.sort.random" + std::to_string(round);
    std::vector<Article> articles;
    std::vector<std::string> texts;  // keeps the texts alive until the group has them
    // Three texts are added for each article, and the articles hold pointers into them. Growing
    // the vector would move the strings and leave those pointers dangling.
    texts.reserve(size_t(last) * 3);
    std::vector<long> parentOf(size_t(last) + 1, 0);
    std::vector<bool> listed(size_t(last) + 1, false);
    for (long n = 1; n <= last; ++n) {
      // About one article in five is taken out of the index, which leaves gaps in the threads.
      listed[size_t(n)] = random() % 5 != 0;
      // A parent always has a lower number, from 1 to n - 1, so no loops arise. Article 1 is
      // excluded because the modulus would be 0.
      if (n > 1 && random() % 3 != 0) parentOf[size_t(n)] = 1 + long(random() % (n - 1));
      // References: the whole chain of ancestors, oldest first, with an outside one before.
      std::string refs = "<outside@x>";
      std::vector<long> chain;
      // Collected from the nearest ancestor upwards and written in reverse: if 6 answers 3 and 3
      // answers 1, the references of 6 are "<outside@x> <1@r> <3@r>".
      for (long a = parentOf[size_t(n)]; a; a = parentOf[size_t(a)]) chain.push_back(a);
      for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        refs += " <" + std::to_string(*it) + "@r>";
      texts.push_back("<" + std::to_string(n) + "@r>");
      const char* id = texts.back().c_str();
      texts.push_back(refs);
      const char* references = texts.back().c_str();
      // With only four days many dates are equal, which tests that ties keep their order.
      int day = 1 + int(random() % 4);
      texts.push_back(random() % 10 == 0 ? std::string("garbage")
                                         : "0" + std::to_string(day) + " Jan 2024 12:00:00 GMT");
      const char* date = texts.back().c_str();
      // "ann" and "Ann" count as two authors, since the model compares authors exactly, unlike
      // subjects.
      static const char* const authors[] = {"ann", "Ann", "bob", "", "carl"};
      articles.push_back(
          {n, subjects[random() % 7], authors[random() % 5], date, id, references});
    }
    Newsgroup* g = groupWith(name.c_str(), last, articles);
    Model model;
    for (const Article& a : articles) {
      if (!listed[size_t(a.number)]) {
        // groupWith has listed all articles, so the ones left out are removed from the index
        // afterwards, and the model never sees them.
        artListStatusRange(g, a.number, a.number, ART_LISTED, 0);
        continue;
      }
      std::string key = subjectStrip(a.subject);
      // The subjects here are ASCII, so 24 bytes are 24 characters. The two long ones agree up to
      // "a subject longer than tw" and share a key.
      key = key.substr(0, 24);
      // tolower is undefined for negative values, which a plain char can hold.
      for (char& ch : key) ch = char(tolower(static_cast<unsigned char>(ch)));
      // Unlisted ancestors are passed over: if 6 answers 3, 3 answers 1 and 3 is not listed, 6
      // belongs under 1. This also meets the condition of modelThreads that a parent be present.
      long p = parentOf[size_t(a.number)];
      while (p && !listed[size_t(p)]) p = parentOf[size_t(p)];
      time_t date = std::string(a.date) == "garbage" ? 0 : get_date(a.date);
      model.push_back({a.number, key, a.author, date, p});
    }
    std::vector<std::string> criteria;
    std::string setting;
    // One to three criteria, never more than there are slots. The same one may be drawn twice.
    for (int k = 0, count = 1 + int(random() % 3); k < count; ++k) {
      criteria.push_back(kinds[random() % kinds.size()]);
      setting += criteria.back() + " ";
    }
    Order want;
    for (const ModelArticle& a : modelSort(model, criteria)) want.push_back(a.number);
    EXPECT_EQ(indexOrder(g, setting.c_str()), want) << "round " << round << ": " << setting;
  }
}

// ---- The tables' hashes ----

// The mean distance of the used slots from their home slots.
double meanDisplacement(const HashTable* t) {
  long used = 0, distance = 0;
  for (int i = 0; i < t->size; ++i) {
    if (t->slots[i].state != HASH_SLOT_USED) continue;
    // The mask stands for a modulo, which requires a table size that is a power of two.
    int home = t->hash(t->size, t->bits, t->slots[i].key) & (t->size - 1);
    // Adding the size before masking handles probes that wrapped past the end: slot 1 with home 7
    // in a table of 8 gives (1 - 7 + 8) & 7 = 2.
    distance += (i - home + t->size) & (t->size - 1);
    ++used;
  }
  return used ? double(distance) / double(used) : 0;
}

// Multiples of a large power of two have the same low bits, and the low bits select the slot.
// Without mixing, such keys would crowd into few home slots and the mean displacement would grow
// far beyond 2.
TEST(SortHash, MixedIntegerHashSpreadsStridedNumbers) {
  static const struct {
    long stride;
  } cases[] = {{1}, {2}, {1024}, {4096}, {65536}};
  for (const auto& c : cases) {
    // Keys and values are plain integers stored in the pointers, so they own no memory.
    HashTable* t = hash_table_create(5000, hash_int_mix_calc, hash_int_compare, nullptr, nullptr,
                                     nullptr);
    for (long k = 1; k <= 5000; ++k)
      ASSERT_EQ(hash_table_insert(t, reinterpret_cast<void*>(k * c.stride),
                                  reinterpret_cast<void*>(k), 1), 1);
    EXPECT_LT(meanDisplacement(t), 2.0) << "stride " << c.stride;
    // A sample of eleven keys, 1, 500, 999 up to 4991; each must give back its own `k`, not merely
    // some entry.
    for (long k = 1; k <= 5000; k += 499)
      EXPECT_EQ(reinterpret_cast<intptr_t>(
                    hash_table_retrieve(t, reinterpret_cast<void*>(k * c.stride), nullptr)),
                k);
    hash_table_destroy(t);
  }
}

}  // namespace
