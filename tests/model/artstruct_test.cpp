/*
 * Exercises a newsgroup's article list, which stores consecutive articles of equal state as one
 * node: a run reaches from its start to the number before the next node, and the last one to the
 * group's last. Tests change it by splitting out an article, editing it and merging it back, by
 * replacing an article with an edited copy, or by editing a span. They then compare the list as
 * text and check that no equal neighbours remain. Random sequences are held against simpler
 * models, and large groups bound time and memory. The final tests cover the global .newsrc order
 * and the freeing of range lists.
 */
#include "model/artstruct.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <map>
#include <random>
#include <string>
#include <filesystem>
#include <vector>

#include "model/file_cache.h"

namespace {

// A group with the given numbers and an article list built from them.
struct ListGroup {
  // Owned by this struct: the destructor frees the group together with its list, so node pointers
  // from a test end with it.
  Newsgroup* group;
  ListGroup(long first, long last) : group(newsgroupNew("comp.lang.misc", first, last, false)) {
    artListSet(group);
  }
  ~ListGroup() { newsgroupFree(group); }

  // Article `n`, stored with a display-file cell (empty) as a shown article has.
  ArtStruct* withFileCell(long n) {
    // The split comes first, so that the cell belongs to article n alone and not to the whole run
    // around it.
    ArtStruct* node = artStructGet(group, n, true);
    // The list frees the cell later, so it comes from calloc; zeroed, it refers to no cache entry.
    // Cells are compared by address, which keeps this node apart from its neighbours when
    // artStructSet tries to merge.
    node->file = static_cast<FileCacheEntry**>(calloc(1, sizeof(FileCacheEntry*)));
    node->status |= ART_HAVE_FILE;
    artStructSet(group, &node);
    return node;
  }
};

// The list as "start-end:status" runs (status in hex); the tail ends at the group's last.
std::string runs(Newsgroup* group) {
  std::string out;
  long first = 0, last = 0;
  // Both calls fill in first and last. A node stores just its start, so the end has to be worked
  // out from the next node or from the group.
  for (ArtStruct* node = artListFirst(group, &first, &last); node;
       node = artStructNext(group, node, &first, &last)) {
    char buf[64];
    if (first == last)
      snprintf(buf, sizeof buf, "%ld:%x", first, node->status);
    else
      snprintf(buf, sizeof buf, "%ld-%ld:%x", first, last, node->status);
    if (!out.empty()) out += ' ';
    out += buf;
  }
  return out;
}

// Checks the structural invariants: ordered links, back links, no equal neighbours.
void expectCanonical(Newsgroup* group) {
  ArtStruct* previous = nullptr;
  // Follows the raw links rather than the traversal functions, so the check itself leaves the
  // group's cursor alone.
  for (ArtStruct* node = group->articles; node; node = node->next) {
    EXPECT_EQ(node->previous, previous);
    if (previous) {
      EXPECT_LT(previous->start, node->start);
      EXPECT_FALSE(artsame(previous, node)) << "equal neighbours at " << node->start;
    }
    previous = node;
  }
}

bool sameText(const char* a, const char* b) {
  // Null equals null alone and differs from an empty text; strcmp runs when both are present.
  return (!a || !b) ? a == b : strcmp(a, b) == 0;
}

void markStatus(Newsgroup* group, long n, uint16_t status) {
  // The three steps of a single change: split the article out, edit it, hand it back for merging.
  // Between the first and the last the list may hold equal neighbours. artStructSet takes the
  // address of the pointer because a merge can free the node and put another in its place.
  ArtStruct* node = artStructGet(group, n, true);
  // Assigns the whole status instead of adding bits, so a mark of 0 returns an article to its
  // fresh state and lets it rejoin its run.
  node->status = status;
  artStructSet(group, &node);
}

TEST(ArtList, BuildsFromTheGroupNumbers) {
  // Numbers below the group's first become one run with ART_BELOW_FIRST, 0x209, which includes the
  // read bit 1 and the missing bit 8. A group that starts at 1 has no such run. The largest case
  // would not finish if building cost anything per article.
  static const struct {
    long first, last;
    const char* expected;
  } cases[] = {
      {100, 150, "1-99:209 100-150:0"},
      {1, 150, "1-150:0"},
      {2, 2, "1:209 2:0"},
      {1, LONG_MAX / 2, "1-4611686018427387903:0"},
  };
  for (const auto& c : cases) {
    ListGroup g(c.first, c.last);
    EXPECT_EQ(g.group->cursor, g.group->articles);
    EXPECT_EQ(runs(g.group), c.expected) << c.first << "-" << c.last;
  }
}

TEST(ArtList, SetOnAnExistingListDoesNothing) {
  ListGroup g(100, 150);
  markStatus(g.group, 120, ART_READ);
  // Article 120 was marked first because a rebuilt list would lose the mark and show 100-150:0.
  artListSet(g.group);
  EXPECT_EQ(runs(g.group), "1-99:209 100-119:0 120:1 121-150:0");
}

// Each case marks the listed articles with the given status, one after another, on a list
// 1-99 (0x209) 100-150 (0), and expects the resulting runs.
TEST(ArtList, SingleArticleChangesSplitAndMerge) {
  static const struct {
    const char* name;
    std::vector<std::pair<long, uint16_t>> marks;
    const char* expected;
  } cases[] = {
      {"middle", {{120, ART_READ}}, "1-99:209 100-119:0 120:1 121-150:0"},
      {"middle and back", {{120, ART_READ}, {120, 0}}, "1-99:209 100-150:0"},
      {"first of run", {{100, ART_READ}}, "1-99:209 100:1 101-150:0"},
      {"last of list", {{150, ART_READ}}, "1-99:209 100-149:0 150:1"},
      {"merge with head", {{100, ART_BELOW_FIRST}}, "1-100:209 101-150:0"},
      {"neighbours join", {{120, ART_READ}, {122, ART_READ}, {121, ART_READ}},
       "1-99:209 100-119:0 120-122:1 123-150:0"},
      {"gap closes to one run",
       {{120, ART_READ}, {121, ART_READ}, {120, 0}, {121, 0}},
       "1-99:209 100-150:0"},
      {"whole run", {{149, ART_READ}, {150, ART_READ}}, "1-99:209 100-148:0 149-150:1"},
      {"head article", {{1, 0}}, "1:0 2-99:209 100-150:0"},
      {"head ends meet", {{99, 0}}, "1-98:209 99-150:0"},
  };
  // A new group for each case, so marks do not add up across cases.
  for (const auto& c : cases) {
    ListGroup g(100, 150);
    // Traced for "neighbours join": 120 and 122 become runs of their own with 121 between them;
    // marking 121 makes it equal to both sides, and the three nodes become 120-122:1. Merging must
    // therefore look at the previous and at the next node.
    for (auto [n, status] : c.marks) markStatus(g.group, n, status);
    EXPECT_EQ(runs(g.group), c.expected) << c.name;
    expectCanonical(g.group);
  }
}

TEST(ArtList, SplitOfASingleArticleNodeReturnsItUnchanged) {
  ListGroup g(100, 150);
  markStatus(g.group, 120, ART_READ);
  ArtStruct* node = artStructGet(g.group, 120, false);
  size_t before = artListNodeCount(g.group);
  // Article 120 is already a run of its own, so asking for a split gives back the same node and
  // adds none.
  EXPECT_EQ(artStructGet(g.group, 120, true), node);
  EXPECT_EQ(artListNodeCount(g.group), before);
}

TEST(ArtList, GetBeyondLastGrowsTheTailAndMergesBack) {
  ListGroup g(100, 150);
  ArtStruct* tail = artStructGet(g.group, 150, false);
  // 155 lies beyond the last article. The split still makes a node for it, a copy of the tail, so
  // two equal neighbours exist until artStructSet is called.
  ArtStruct* grown = artStructGet(g.group, 155, true);
  EXPECT_NE(grown, tail);
  EXPECT_EQ(grown->start, 155);
  EXPECT_EQ(grown->previous, tail);
  EXPECT_EQ(grown->next, nullptr);
  EXPECT_TRUE(artsame(grown, tail));
  artStructSet(g.group, &grown);
  // After the merge the caller's pointer names the surviving node, the run that starts at 100; the
  // node made for 155 is gone.
  EXPECT_EQ(grown, artStructGet(g.group, 100, false));
  EXPECT_EQ(runs(g.group), "1-99:209 100-150:0");

  ArtStruct* changed = artStructGet(g.group, 155, true);
  changed->status = ART_READ;
  artStructSet(g.group, &changed);
  // The end of the last run comes from group->last, so it is raised before printing; otherwise the
  // tail would print as 155-150. Articles 151 to 154 fall to the run before it.
  g.group->last = 155;
  EXPECT_EQ(runs(g.group), "1-99:209 100-154:0 155:1");
}

TEST(ArtList, GetWithoutSplitFindsTheCoveringRun) {
  ListGroup g(100, 150);
  markStatus(g.group, 120, ART_READ);
  // Marking 120 leaves runs starting at 1, 100, 120 and 121. A number far past the end, such as
  // 9999, gives the last run when no split is asked for.
  static const struct {
    long n;
    long start;
  } cases[] = {{1, 1}, {99, 1}, {100, 100}, {119, 100}, {120, 120},
               {121, 121}, {150, 121}, {9999, 121}};
  // Forwards, backwards and from a far cursor.
  for (int pass = 0; pass < 3; ++pass)
    for (size_t i = 0; i < std::size(cases); ++i) {
      // The second pass takes the table from its end: with 8 cases, i = 0 picks index 7.
      const auto& c = cases[pass == 1 ? std::size(cases) - 1 - i : i];
      // A null cursor must be accepted too: it is a hint for the lookup and not a precondition.
      if (pass == 2) g.group->cursor = nullptr;
      ArtStruct* node = artStructGet(g.group, c.n, false);
      EXPECT_EQ(node->start, c.start) << c.n;
      // A lookup moves the cursor to the node found, even when it changes nothing in the list.
      EXPECT_EQ(g.group->cursor, node);
    }
}

TEST(ArtList, TraversalReportsRangesAndCursor) {
  ListGroup g(100, 150);
  long first = 0, last = 0;
  ArtStruct* head = artListFirst(g.group, &first, &last);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(last, 99);
  ArtStruct* tail = artListLast(g.group, &first, &last);
  EXPECT_EQ(first, 100);
  EXPECT_EQ(last, 150);
  // artListLast leaves the cursor null, while artStructPrevious below sets it to the node it
  // returns. Code that relies on the cursor has to know which call came last.
  EXPECT_EQ(g.group->cursor, nullptr);
  EXPECT_EQ(artStructPrevious(g.group, tail, &first, &last), head);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(last, 99);
  EXPECT_EQ(g.group->cursor, head);
  EXPECT_EQ(artStructPrevious(g.group, head), nullptr);
  EXPECT_EQ(artStructNext(g.group, tail), nullptr);

  // First 1 and last 0 describe a group without articles; no list is built here, and both ends
  // must then come back as null.
  Newsgroup* empty = newsgroupNew("empty", 1, 0, false);
  EXPECT_EQ(artListFirst(empty), nullptr);
  EXPECT_EQ(artListLast(empty), nullptr);
  newsgroupFree(empty);
}

TEST(ArtList, Sameness) {
  char subject1[] = "Re: hello", subject2[] = "Re: hello";
  // A zero ends a list of children, so an empty list is an array holding just the zero, which is
  // not the same as no array.
  int32_t kids1[] = {5, 6, 0}, kids2[] = {5, 6, 0}, kids3[] = {6, 5, 0}, none[] = {0};
  // Both entries are null, so the two cells differ in nothing but their address.
  FileCacheEntry* entry = nullptr;
  FileCacheEntry** cellA = &entry;
  FileCacheEntry* entry2 = nullptr;
  FileCacheEntry** cellB = &entry2;
  static const ArtStruct base{};
  struct Case {
    const char* name;
    ArtStruct a, b;
    bool same;
  };
  ArtStruct s1 = base, s2 = base;
  s1.subject = subject1;
  s2.subject = subject2;
  ArtStruct k1 = base, k2 = base, k3 = base, k0 = base;
  k1.children = kids1;
  k2.children = kids2;
  k3.children = kids3;
  k0.children = none;
  ArtStruct f1 = base, f2 = base;
  f1.file = cellA;
  f2.file = cellB;
  ArtStruct st = base;
  st.status = ART_READ;
  ArtStruct p = base;
  p.parent = 7;
  ArtStruct numbered = base;
  numbered.start = 99;
  // Sameness decides which neighbours may merge, so it covers what a merge would lose: texts by
  // content, children in their order, file cells by address, status and parent. The article number
  // must not count, since neighbours differ in it by nature.
  const Case cases[] = {
      {"blank", base, base, true},
      {"equal texts, other strings", s1, s2, true},
      {"text only in one", s1, base, false},
      {"equal children", k1, k2, true},
      {"children order", k1, k3, false},
      {"empty children vs none", k0, base, false},
      {"other file cell", f1, f2, false},
      {"status", st, base, false},
      {"parent", p, base, false},
      {"numbers do not count", numbered, base, true},
  };
  for (const auto& c : cases) EXPECT_EQ(artsame(&c.a, &c.b), c.same) << c.name;
  EXPECT_FALSE(artsame(nullptr, &base));
  EXPECT_FALSE(artsame(&base, nullptr));
}

TEST(ArtList, Children) {
  // Allocated with calloc because freeartstruct releases the node itself along with its children.
  ArtStruct* node = static_cast<ArtStruct*>(calloc(1, sizeof(ArtStruct)));
  EXPECT_EQ(artStructNumChildren(node), 0);
  artStructRemoveChild(node, 4);
  EXPECT_EQ(node->children, nullptr);
  artStructAddChild(node, 4);
  artStructAddChild(node, 9);
  // Children are kept in the order added, and duplicates stay: the list is now 4, 9, 4.
  artStructAddChild(node, 4);
  EXPECT_EQ(artStructNumChildren(node), 3);
  artStructRemoveChild(node, 8);
  EXPECT_EQ(artStructNumChildren(node), 3);
  // Takes out the first match alone: 4, 9, 4 becomes 9, 4. Removing 8 before, which is absent,
  // changed nothing.
  artStructRemoveChild(node, 4);
  ASSERT_EQ(artStructNumChildren(node), 2);
  EXPECT_EQ(node->children[0], 9);
  EXPECT_EQ(node->children[1], 4);
  artStructRemoveChild(node, 9);
  artStructRemoveChild(node, 4);
  // After the last child goes, the array remains with just its ending zero. Such a node is not the
  // same as one that never had children, so the two would not merge.
  ASSERT_NE(node->children, nullptr);
  EXPECT_EQ(node->children[0], 0);
  freeartstruct(node);
}

TEST(ArtList, SplitCopiesTextsAndMergeFreesThem) {
  ListGroup g(1, 10);
  ArtStruct* run = artStructGet(g.group, 1, false);
  // Written without a split, so the text applies to all of 1-10. It is duplicated because the list
  // frees its texts.
  run->subject = strdup("same");
  artStructAddChild(run, 3);
  ArtStruct* five = artStructGet(g.group, 5, true);
  // Both parts of a split need their own text and children, because a later merge frees one of the
  // two nodes with what it holds.
  ASSERT_NE(five->subject, run->subject);
  EXPECT_STREQ(five->subject, "same");
  EXPECT_NE(five->children, run->children);
  EXPECT_EQ(runs(g.group), "1-4:0 5:0 6-10:0");
  // Article 5 is unchanged, so it joins the runs on both sides: three nodes become one again.
  artStructSet(g.group, &five);
  EXPECT_EQ(runs(g.group), "1-10:0");
  // The sanitizer build proves nothing was freed twice or leaked.
}

// Pattern (b): a template copied from a multi-article run hands over pointers that the run's
// other part still holds; the list must copy them rather than share them.
TEST(ArtList, ReplaceWithATemplateFromARun) {
  ListGroup g(1, 10);
  ArtStruct* run = artStructGet(g.group, 1, false);
  run->subject = strdup("topic");
  // A plain struct copy: its subject pointer is the one held by the run 1-10.
  ArtStruct copy = *artStructGet(g.group, 5, false);
  copy.status = ART_READ;
  ArtStruct* node = artStructGet(g.group, 5, false);
  // Article 5 is split out, and node is moved on to the new node. Articles 1-4 still hold the text
  // the template points to, which is why node needs its own copy.
  artStructReplace(g.group, &node, &copy, 5);
  EXPECT_EQ(runs(g.group), "1-4:0 5:1 6-10:0");
  ArtStruct* four = artStructGet(g.group, 4, false);
  EXPECT_NE(node->subject, four->subject);
  EXPECT_STREQ(node->subject, "topic");
  // New texts in the template pass to the list without a copy.
  ArtStruct fresh = *node;
  char* subject = strdup("new topic");
  fresh.subject = subject;
  artStructReplace(g.group, &node, &fresh, 5);
  // Here the pointer itself is taken over, so the caller must not free subject after the call.
  EXPECT_EQ(node->subject, subject);
  // A template equal to the node changes nothing.
  ArtStruct same = *node;
  // The template still points to the node's own text, so replacing must notice the equality before
  // it frees anything.
  EXPECT_EQ(artStructReplace(g.group, &node, &same, 5), node);
  EXPECT_EQ(runs(g.group), "1-4:0 5:1 6-10:0");
}

TEST(ArtList, ReplaceDropsTheDisplayFileMarkWithTheCell) {
  ListGroup g(1, 10);
  ArtStruct* node = g.withFileCell(3);
  ArtStruct copy = *node;
  // The copy drops the cell but keeps ART_HAVE_FILE in its status. Replacing clears that bit as
  // well; a bit left behind would keep article 3 from rejoining its neighbours in 1-10.
  copy.file = nullptr;
  artStructReplace(g.group, &node, &copy, 3);
  EXPECT_EQ(node->file, nullptr);
  EXPECT_EQ(node->status & ART_HAVE_FILE, 0);
  EXPECT_EQ(runs(g.group), "1-10:0");
}

TEST(ArtList, SplitKeepsTheFileCellWithItsArticle) {
  ListGroup g(1, 3);
  // Article 3 is the last of the group, so its node is the tail and also covers any number beyond,
  // such as 8.
  ArtStruct* three = g.withFileCell(3);
  // The node split off for 8 copies the tail but may take neither the cell nor its mark: the cell
  // would then have two owners.
  ArtStruct* later = artStructGet(g.group, 8, true);
  EXPECT_EQ(later->file, nullptr);
  EXPECT_EQ(later->status & ART_HAVE_FILE, 0);
  EXPECT_NE(three->file, nullptr);
}

// Each case edits a span of the list 1-99 (0x209) 100-150 (0), after marking 120 read.
TEST(ArtList, SpanOperations) {
  // The bits in clear go first, then those in set are added. An article already in the wanted
  // state does not cause a split: clearing the missing bit over 1 to 100 turns 0x209 into 0x201
  // for the head, while 100 had no such bit and stays in its run.
  static const struct {
    const char* name;
    long low, high;
    uint16_t clear, set;
    const char* expected;
  } cases[] = {
      {"inside a run", 130, 140, 0, ART_READ,
       "1-99:209 100-119:0 120:1 121-129:0 130-140:1 141-150:0"},
      {"joins a run", 121, 125, 0, ART_READ, "1-99:209 100-119:0 120-125:1 126-150:0"},
      {"both sides join", 100, 119, 0, ART_READ, "1-99:209 100-120:1 121-150:0"},
      {"everything read", 100, 150, 0, ART_READ, "1-99:209 100-150:1"},
      {"clearing everything", 1, 150, 0xffff, 0, "1-150:0"},
      {"to the end", 140, 150, 0, ART_READ, "1-99:209 100-119:0 120:1 121-139:0 140-150:1"},
      {"beyond the end", 145, 160, 0, ART_READ, "1-99:209 100-119:0 120:1 121-144:0 145-150:1"},
      {"no change", 100, 110, ART_READ, 0, "1-99:209 100-119:0 120:1 121-150:0"},
      {"empty span", 110, 100, 0, ART_READ, "1-99:209 100-119:0 120:1 121-150:0"},
      {"from the head", 1, 100, ART_MISSING, 0, "1-99:201 100-119:0 120:1 121-150:0"},
  };
  for (const auto& c : cases) {
    ListGroup g(100, 150);
    markStatus(g.group, 120, ART_READ);
    // Traced for "both sides join": 100 to 119 become 1 and equal 120, giving 100-120:1, while the
    // run below stays apart with its 0x209. A span whose low exceeds its high is empty and changes
    // nothing.
    artListStatusRange(g.group, c.low, c.high, c.clear, c.set);
    expectCanonical(g.group);
    EXPECT_EQ(runs(g.group), c.expected) << c.name;
  }
}

TEST(ArtList, BlankRangeDropsTexts) {
  ListGroup g(1, 20);
  // Each of the four articles gets a text of its own, so they cannot merge: 1-4, 5, 6, 7, 8 and
  // 9-20 make six nodes.
  for (long n = 5; n <= 8; ++n) {
    ArtStruct* node = artStructGet(g.group, n, true);
    node->subject = strdup(std::to_string(n).c_str());
    node->status = ART_LISTED;
    artStructSet(g.group, &node);
  }
  EXPECT_EQ(artListNodeCount(g.group), 6u);
  // The span ends inside the run 9-20, which is cut after 10. The rest becomes equal once the
  // texts are dropped, so one node replaces the first five and the cut-off part.
  artListBlankRange(g.group, 1, 10, ART_BELOW_FIRST);
  EXPECT_EQ(runs(g.group), "1-10:209 11-20:0");
  EXPECT_EQ(artStructGet(g.group, 6, false)->subject, nullptr);
}

TEST(ArtList, CountsPerRun) {
  ListGroup g(100, 150);
  markStatus(g.group, 120, ART_READ);
  // The mask selects bits and the last argument is the value they must have. Of the 51 articles
  // from 100 to 150, all but 120 have neither bit, which gives 50.
  EXPECT_EQ(artListCount(g.group, 100, 150, ART_READ | ART_MISSING, 0), 50);
  // 99 articles below the first, whose 0x209 contains the read bit, plus article 120.
  EXPECT_EQ(artListCount(g.group, 1, 150, ART_READ, ART_READ), 100);
  EXPECT_EQ(artListCount(g.group, 120, 120, ART_READ, ART_READ), 1);
  // A mask of 0 would match any article, so the 0 comes from the empty span.
  EXPECT_EQ(artListCount(g.group, 121, 120, 0, 0), 0);
}

// The list against a plain per-article model: random single changes (both caller patterns),
// span edits and counts, with the whole state compared after each step.
TEST(ArtList, RandomOperationsMatchAPerArticleModel) {
  const long first = 40, last = 400;
  const uint16_t bits[] = {ART_READ, ART_MISSING, ART_KEEP_UNREAD, ART_LISTED};
  const char* subjects[] = {nullptr, "a", "b"};
  for (unsigned seed = 1; seed <= 12; ++seed) {
    // A fixed seed repeats the same run, so the seed in a failure message is enough to reproduce
    // it.
    std::mt19937 rng(seed);
    ListGroup g(first, last);
    struct State {
      uint16_t status;
      std::string subject;  // "" for none
    };
    std::map<long, State> model;
    for (long n = 1; n <= last; ++n) model[n] = {uint16_t(n < first ? ART_BELOW_FIRST : 0), ""};
    // Both ends are included, so pick(0, 4) yields the five operations below.
    auto pick = [&](long lo, long hi) { return std::uniform_int_distribution<long>(lo, hi)(rng); };
    for (int step = 0; step < 400; ++step) {
      int op = int(pick(0, 4));
      long n = pick(1, last);
      uint16_t bit = bits[pick(0, 3)];
      if (op == 0) {
        // First caller pattern: split, edit in place, merge back. The toggled bit leads to splits
        // as well as to merges.
        ArtStruct* node = artStructGet(g.group, n, true);
        node->status ^= bit;
        artStructSet(g.group, &node);
        model[n].status ^= bit;
      } else if (op == 1) {
        // Second caller pattern: no split, a copy of the run's node, and a replacement for n
        // alone.
        ArtStruct* node = artStructGet(g.group, n, false);
        ArtStruct copy = *node;
        const char* s = subjects[pick(0, 2)];
        // With equal text the copy keeps the run's own pointer, which the list must duplicate;
        // otherwise it brings a new string that the list takes over. Both kinds of ownership are
        // covered this way.
        if (sameText(copy.subject, s)) {
        } else {
          copy.subject = s ? strdup(s) : nullptr;
        }
        copy.status = uint16_t(copy.status | bit);
        artStructReplace(g.group, &node, &copy, n);
        model[n].status |= bit;
        model[n].subject = s ? s : "";
      } else if (op == 2 || op == 3) {
        // Spans are cut at the last article because the model has no entries beyond it.
        long hi = std::min(last, n + pick(0, 60));
        uint16_t clear = op == 2 ? bit : 0, set = op == 3 ? bit : 0;
        artListStatusRange(g.group, n, hi, clear, set);
        for (long k = n; k <= hi; ++k) model[k].status = uint16_t((model[k].status & ~clear) | set);
      } else {
        long hi = std::min(last, n + pick(0, 60));
        long expected = 0;
        for (long k = n; k <= hi; ++k) expected += (model[k].status & bit) ? 1 : 0;
        ASSERT_EQ(artListCount(g.group, n, hi, bit, bit), expected) << "seed " << seed;
      }
      // Comparing takes a lookup for each of the 400 articles, so it runs at every twentieth step
      // and after the last one.
      if (step % 20 == 0 || step == 399) {
        expectCanonical(g.group);
        g.group->cursor = nullptr;
        for (long k = 1; k <= last; ++k) {
          // Looks up k or its mirror image at random, for example 1 or 400, so the cursor jumps
          // between near and far places. These lookups must leave the list as it is, which the
          // comparison after them confirms.
          ArtStruct* node = artStructGet(g.group, long(pick(0, 1)) ? k : last + 1 - k, false);
          (void)node;
        }
        for (long k = 1; k <= last; ++k) {
          ArtStruct* node = artStructGet(g.group, k, false);
          ASSERT_EQ(node->status, model[k].status) << "seed " << seed << " article " << k;
          // The model writes a missing text as an empty string, which is unambiguous because no
          // subject used here is empty.
          ASSERT_EQ(node->subject ? node->subject : "", model[k].subject)
              << "seed " << seed << " article " << k;
        }
      }
    }
  }
}

// The edits the reading code makes over whole groups, each as a function of one article's
// state: catching up, releasing a group's data, blanking expired or new numbers, and the
// .newsrc read mark.
struct SpanEdit {
  const char* name;
  // Called once per run, so its result may depend on the node's state but not on an article
  // number. It may free texts the node owns.
  void (*edit)(ArtStruct* run);
};
const SpanEdit SpanEdits[] = {
    {"catch up",
     [](ArtStruct* a) {
       // An article kept unread loses both bits and ends up unread without the protection; any
       // other becomes read.
       if (a->status & ART_KEEP_UNREAD)
         a->status &= ~(ART_KEEP_UNREAD | ART_READ);
       else
         a->status |= ART_READ;
     }},
    {"release",
     [](ArtStruct* a) {
       artStructClear(a, ART_READ | ART_PRINTED | ART_MISSING | ART_SAVED | ART_KILL_CHECKED |
                             ART_XREF_DONE);
     }},
    {"expired",
     [](ArtStruct* a) {
       // Drops what the node holds; the status is assigned afterwards, so the second argument does
       // not influence the outcome.
       artStructClear(a, 0);
       a->status = ART_BELOW_FIRST;
     }},
    {"newsrc read", [](ArtStruct* a) { a->status = ART_READ | ART_KILL_CHECKED; }},
};

// Fills a list with a random mix of states and subjects, the same for the same seed.
void randomList(Newsgroup* group, unsigned seed) {
  // Two groups with equal numbers and equal seed receive identical lists, which the comparison of
  // span edits rests on.
  std::mt19937 rng(seed);
  const uint16_t bits[] = {ART_READ, ART_KEEP_UNREAD, ART_LISTED, ART_SAVED, ART_MISSING};
  const char* subjects[] = {nullptr, "x", "y"};
  for (int i = 0; i < 150; ++i) {
    long n = std::uniform_int_distribution<long>(1, group->last)(rng);
    ArtStruct* node = artStructGet(group, n, true);
    node->status ^= bits[rng() % 5];
    const char* subject = subjects[rng() % 3];
    // The node was split out and owns its text, so the old one is freed before the pointer is
    // overwritten.
    free(node->subject);
    node->subject = subject ? strdup(subject) : nullptr;
    artStructSet(group, &node);
  }
}

std::string articles(Newsgroup* group, long low, long high) {
  // The runs show status and boundaries, and the characters after them add one subject per
  // article, with "-" for none. Together they reveal a text that moved to a wrong article even
  // when the runs look alike.
  std::string out = runs(group) + "\n";
  for (long n = low; n <= high; ++n) {
    ArtStruct* node = artStructGet(group, n, false);
    out += node->subject ? node->subject : "-";
  }
  return out;
}

// Each edit over a span, run by run, against the same edit made article by article through
// copies and artStructReplace.
TEST(ArtList, SpanEditsMatchArticleByArticleReplacing) {
  const long first = 20, last = 260;
  for (const SpanEdit& e : SpanEdits)
    for (unsigned seed = 1; seed <= 8; ++seed) {
      // A generator of its own, so the choice of the span does not disturb the sequence that fills
      // the lists.
      std::mt19937 rng(seed * 31);
      long low = std::uniform_int_distribution<long>(1, last)(rng);
      long high = std::min(last, low + std::uniform_int_distribution<long>(0, 120)(rng));
      ListGroup perRun(first, last), perArticle(first, last);
      randomList(perRun.group, seed);
      randomList(perArticle.group, seed);
      // Cuts the runs at both ends of the span and edits whole nodes; the loop below reaches the
      // same state one article at a time.
      artListEditRange(perRun.group, low, high, e.edit);
      for (long n = low; n <= high; ++n) {
        ArtStruct* node = artStructGet(perArticle.group, n, false);
        ArtStruct copy = *node;
        // The struct copy shares the text with the run in the list, and an edit that frees it
        // there would leave the list with a dangling pointer. Subjects are the one owned field
        // randomList fills, so nothing else needs copying.
        for (char* ArtStruct::*field : {&ArtStruct::subject}) {
          // The edit frees what it drops; work on a private copy of the texts.
          copy.*field = copy.*field ? strdup(copy.*field) : nullptr;
        }
        e.edit(&copy);
        if (artsame(node, &copy)) {
          // Nothing takes over the private copy when the edit changed nothing, so it is freed
          // here; otherwise artStructReplace receives it.
          free(copy.subject);
          continue;
        }
        artStructReplace(perArticle.group, &node, &copy, n);
      }
      expectCanonical(perRun.group);
      EXPECT_EQ(articles(perRun.group, 1, last), articles(perArticle.group, 1, last))
          << e.name << " seed " << seed << " span " << low << "-" << high;
    }
}

TEST(ArtList, FileCellsGoBackToTheCache) {
  char pattern[] = "/tmp/zafcellsXXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  // The cache is global, so the current one is kept aside and put back at the end.
  FileCacheRecord* saved = FileCache;
  FileCache = file_cache_create(pattern, "zaf", 4, 0);
  {
    ListGroup g(1, 10);
    ArtStruct* node = artStructGet(g.group, 4, true);
    node->file = static_cast<FileCacheEntry**>(calloc(1, sizeof(FileCacheEntry*)));
    FILE* out = file_cache_file_open(FileCache, node->file);
    ASSERT_NE(out, nullptr);
    fputs("article\n", out);
    // The caller closes the stream, then tells the cache that the file is complete; 1 means that
    // the cache accepted it.
    fclose(out);
    ASSERT_EQ(file_cache_file_close(FileCache, *node->file), 1);
    node->status |= ART_HAVE_FILE;
    artStructSet(g.group, &node);
    ArtStruct* other = artStructGet(g.group, 7, true);
    // A base file hangs on its own field and has no status bit set here, so it has to be released
    // without the help of a mark.
    other->baseFile = static_cast<FileCacheEntry**>(calloc(1, sizeof(FileCacheEntry*)));
    out = file_cache_file_open(FileCache, other->baseFile);
    ASSERT_NE(out, nullptr);
    fclose(out);
    ASSERT_EQ(file_cache_file_close(FileCache, *other->baseFile), 1);
    artStructSet(g.group, &other);
    // While the list holds them the files are locked: the cache cannot go.
    FileCacheEntry* entry = *node->file;
    EXPECT_TRUE(entry->state & CACHE_LOCKED);
    artListBlankRange(g.group, 1, 5, ART_READ);
    EXPECT_FALSE(entry->state & CACHE_LOCKED);
    EXPECT_EQ(entry->owner, nullptr);
    // 6, 7 and 8-10 share the status 0 but stay separate: article 7 still holds its base file
    // cell, and cells take part in the comparison.
    EXPECT_EQ(runs(g.group), "1-5:1 6:0 7:0 8-10:0");
  }  // the list is freed with article 7's cell
  // Succeeds because the block above has ended: freeing the list released article 7's file, and a
  // locked file would keep the cache from going.
  EXPECT_EQ(file_cache_destroy(FileCache), 1);
  FileCache = saved;
  std::filesystem::remove_all(pattern);
}

double secondsFor(const std::function<void()>& work) {
  // The steady clock does not jump when the system time is set.
  auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// 200,000 articles each with its own subject, touched in a scattered order, then walked run by
// run: no step may cost more than a logarithm.
TEST(ArtList, LargeGroupRandomAccessIsFast) {
  const long count = 200000;
  ListGroup g(1, count);
  std::vector<long> order(count);
  for (long i = 0; i < count; ++i) order[i] = i + 1;
  // Scattered order makes the cursor useless as a hint. Following links for each lookup would pass
  // tens of thousands of nodes on average, billions of steps for the whole loop.
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  double seconds = secondsFor([&] {
    for (long n : order) {
      ArtStruct* node = artStructGet(g.group, n, true);
      node->subject = strdup(std::to_string(n).c_str());
      artStructSet(g.group, &node);
    }
    std::shuffle(order.begin(), order.end(), std::mt19937(8));
    for (long n : order) {
      ArtStruct copy = *artStructGet(g.group, n, false);
      copy.status |= ART_READ;
      // Fetched a second time, as callers do that keep just a copy and look the node up again
      // before replacing.
      ArtStruct* node = artStructGet(g.group, n, false);
      artStructReplace(g.group, &node, &copy, n);
    }
    artListStatusRange(g.group, 1, count, ART_READ, 0);
    EXPECT_EQ(artListCount(g.group, 1, count, ART_READ, 0), count);
  });
  // Distinct subjects prevent merging, so the list stays at one node per article even after the
  // status is equal everywhere.
  EXPECT_EQ(artListNodeCount(g.group), size_t(count));
  EXPECT_LT(seconds, 20.0);
  RecordProperty("seconds", std::to_string(seconds));
}

#if defined(__SANITIZE_ADDRESS__)
// With the address sanitizer malloc is replaced and mallinfo2 would not see its blocks, so the
// figure comes from the sanitizer runtime.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

// Bytes in use on the heap, from whichever allocator the build uses.
size_t heapInUse() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  // Large blocks (an index's slot array) come from mmap and count apart from the arena.
  struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
#endif
}

// A server claiming articles 1 to 2^31-1: nothing may allocate or loop per article.
TEST(ArtList, AbsurdSpanCostsNothing) {
  const long last = 2147483647L;
  ListGroup g(1, last);
  size_t heapBefore = heapInUse();
  double seconds = secondsFor([&] {
    // The whole group is one run, so this changes a single node instead of two billion articles.
    artListStatusRange(g.group, 1, last, 0, ART_READ);
    // Splits out 1073741823 and leaves three runs, of which the middle one is the single unread
    // article.
    markStatus(g.group, last / 2, 0);
    EXPECT_EQ(artListCount(g.group, 1, last, ART_READ, 0), 1);
    // Covers the unread article as well, and ART_BELOW_FIRST contains the read bit, so no unread
    // article is left. The last ten, from 2147483638, keep their plain read status.
    artListBlankRange(g.group, 1, last - 10, ART_BELOW_FIRST);
    EXPECT_EQ(artListCount(g.group, 1, last, ART_READ, 0), 0);
  });
  EXPECT_EQ(runs(g.group), "1-2147483637:209 2147483638-2147483647:1");
  EXPECT_LT(seconds, 1.0);
  // Two nodes are left at the end, so a few kilobytes of growth are ample; a byte per article
  // would already take 2 GB.
  EXPECT_LT(heapInUse(), heapBefore + 4096);
}

// The memory figures of the model: a group record with its name and table node, and one list
// node with its index entry.  Printed for the record; bounded so a per-article cost shows.
TEST(ArtList, MemoryPerGroupAndPerNode) {
  size_t start = heapInUse();
  newsGroupTableCreate();
  const int groups = 100000;
  for (int i = 0; i < groups; ++i) {
    // The prefix has 15 characters and most numbers have five digits, which makes the 20
    // characters named in the printed line.
    std::string name = "comp.lang.group" + std::to_string(i);
    ASSERT_TRUE(newsGroupTableEnter(newsgroupNew(name.c_str(), 1, 1000, false)));
  }
  // Measured while the table still stands, since freeing it returns the memory.
  double perGroup = double(heapInUse() - start) / groups;
  newsGroupTableFree();
  const long articles = 200000;
  ListGroup g(1, articles);
  size_t before = heapInUse();
  // Marking the odd numbers makes neighbours differ everywhere: each article needs its own node,
  // the worst case for the list.
  for (long n = 1; n <= articles; n += 2) artListStatusRange(g.group, n, n, 0, ART_READ);
  ASSERT_EQ(artListNodeCount(g.group), size_t(articles));
  double perNode = double(heapInUse() - before) / articles;
  printf("memory: %.0f bytes per group (20-character name), %.0f bytes per article node "
         "(without header texts)\n",
         perGroup, perNode);
  EXPECT_LT(perGroup, 256);
  EXPECT_LT(perNode, 256);
}

TEST(NewsrcOrder, SizedFromTheFullCountAndChecksBeforeStoring) {
  // The order array and its counters are global, so the test starts from an empty state whatever
  // ran before it.
  newsrcArrayFree();
  const uint32_t groups = 70000;  // beyond 16 bits
  checkNewsrcSize(groups);
  EXPECT_EQ(NewsrcCapacity, groups);
  // A smaller request does not shrink the array, so entries already stored keep their place.
  checkNewsrcSize(10);
  EXPECT_EQ(NewsrcCapacity, groups);
  std::vector<Newsgroup*> made;
  // Five groups more than were reserved, so appending has to enlarge the array by itself.
  for (uint32_t i = 0; i < groups + 5; ++i) {
    made.push_back(newsgroupNew(("g" + std::to_string(i)).c_str(), 1, 0, false));
    ASSERT_TRUE(newsrcAppend(made.back()));
  }
  EXPECT_EQ(MaxGroupNumber, groups + 5);
  EXPECT_GE(NewsrcCapacity, groups + 5);
  // A group knows its own position, and the array must agree with it; 69999 would not fit in 16
  // bits.
  EXPECT_EQ(made[69999]->newsrc, 69999u);
  EXPECT_EQ(Newsrc[groups + 4], made.back());

  // The groups behind position 5 move down by one, and their stored positions must follow: made[6]
  // goes from 6 to 5. The removed group is marked as absent but not freed.
  newsrcRemove(5);
  EXPECT_EQ(made[5]->newsrc, NOT_IN_NEWSRC);
  EXPECT_EQ(made[6]->newsrc, 5u);
  // Inserting at the front moves every other group up: made[0] to 1, and made[6] from 5 back to 6.
  ASSERT_TRUE(newsrcInsert(0, made[5]));
  EXPECT_EQ(made[5]->newsrc, 0u);
  EXPECT_EQ(made[0]->newsrc, 1u);
  EXPECT_EQ(made[6]->newsrc, 6u);
  EXPECT_EQ(Newsrc[0], made[5]);
  EXPECT_EQ(MaxGroupNumber, groups + 5);

  // A full order refuses before it stores anything.
  uint32_t saved = MaxGroupNumber;
  Newsgroup* extra = newsgroupNew("one.too.many", 1, 0, false);
  // Pretends that the order is full. NOT_IN_NEWSRC marks a group without a position, so it cannot
  // be used as a count or index. The array is far smaller than this number, and a store before the
  // check would write outside it.
  MaxGroupNumber = NOT_IN_NEWSRC - 1;
  EXPECT_FALSE(newsrcAppend(extra));
  EXPECT_EQ(extra->newsrc, NOT_IN_NEWSRC);
  EXPECT_EQ(MaxGroupNumber, NOT_IN_NEWSRC - 1);
  // The true count is restored before the array is freed.
  MaxGroupNumber = saved;

  // Frees the array but not the groups, which the test releases itself below.
  newsrcArrayFree();
  EXPECT_EQ(MaxGroupNumber, 0u);
  EXPECT_EQ(NewsrcCapacity, 0u);
  EXPECT_EQ(Newsrc, nullptr);
  newsgroupFree(extra);
  for (Newsgroup* group : made) newsgroupFree(group);
}

// A range list may mix nodes allocated alone with blocks of nodes (the parser's); freeing it
// releases each allocation once (the sanitizer build checks for leaks and double frees).
TEST(Newsgroups, RangeListsOfBlocksAndSingleNodesAreFreedWhole) {
  auto single = [](long low) {
    // Zeroed memory leaves blockNodes at 0, the sign of a node allocated alone.
    auto* r = static_cast<NewsrcRange*>(calloc(1, sizeof(NewsrcRange)));
    r->kind = NEWSRC_SINGLE;
    r->low = low;
    return r;
  };
  NewsrcRange* block = static_cast<NewsrcRange*>(calloc(3, sizeof(NewsrcRange)));
  // Just the first node of a block carries the size; the others are zero like single nodes, though
  // they may not be freed on their own.
  block[0].blockNodes = 3;
  block[0].next = &block[1];
  block[1].next = &block[2];
  NewsrcRange* head = single(1);
  head->next = block;
  // The way on to the next allocation is stored in the block's last node, so freeing has to read
  // it before the block goes. The chain is one single node, a block of three and another single
  // node: five nodes in three allocations.
  block[2].next = single(9);
  long count = 0;
  for (const NewsrcRange* r = head; r; r = r->next) ++count;
  EXPECT_EQ(count, 5);
  newsrcRangesFree(head);
  // A group without ranges has a null list, which must be accepted.
  newsrcRangesFree(nullptr);
}

TEST(Newsgroups, InitialValues) {
  // No article list is built by newsgroupNew: articles stays null until artListSet runs. The last
  // argument ends up in fromCache.
  Newsgroup* group = newsgroupNew("comp.lang.misc", 1100, 1203, true);
  EXPECT_STREQ(group->name, "comp.lang.misc");
  EXPECT_EQ(group->newsrc, NOT_IN_NEWSRC);
  EXPECT_EQ(group->status, GROUP_IGNORED);
  EXPECT_EQ(group->first, 1100);
  EXPECT_EQ(group->last, 1203);
  EXPECT_EQ(group->current, 0);
  EXPECT_TRUE(group->fromCache);
  EXPECT_EQ(group->articles, nullptr);
  EXPECT_EQ(group->newsrcRanges, nullptr);
  newsgroupFree(group);
}

}  // namespace
