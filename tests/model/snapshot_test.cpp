/*
 * Checks that the read marks a group had when it was saved can be put back after later changes.
 * One snapshot exists at a time, shared by all groups and tied to the group's name and its first
 * and last numbers; a successful restore uses it up. The tests change articles singly or by range
 * between saving and restoring, then compare the runs of the article list, or each article, with
 * the expected state. Two tests also bound the time taken.
 */
#include "model/snapshot.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "model/artstruct.h"

namespace {

// Builds the article list along with the group and takes both down again. The snapshot goes first,
// because groupSnapshotFree needs the group to tell whose snapshot to drop, and none should be
// left over for the next test.
struct SnapshotGroup {
  Newsgroup* group;
  SnapshotGroup(const char* name, long first, long last)
      : group(newsgroupNew(name, first, last, false)) {
    artListSet(group);
  }
  ~SnapshotGroup() {
    groupSnapshotFree(group);
    newsgroupFree(group);
  }
};

// Writes each node as its article numbers and its status in hex, so unread articles 10 to 17 come
// out as 10-17:0. The walk keeps its place in first and last, so both go back into artStructNext.
// Equal neighbours left in separate nodes would show up as separate runs.
std::string runs(Newsgroup* group) {
  std::string out;
  long first = 0, last = 0;
  for (ArtStruct* node = artListFirst(group, &first, &last); node;
       node = artStructNext(group, node, &first, &last)) {
    if (!out.empty()) out += ' ';
    out += std::to_string(first);
    if (last != first) out += "-" + std::to_string(last);
    char status[8];
    snprintf(status, sizeof status, ":%x", node->status);
    out += status;
  }
  return out;
}

// Replaces the whole status, so 0 also clears marks set earlier. The node goes to artStructSet by
// address and is not used after that.
void setStatus(Newsgroup* group, long n, uint16_t status) {
  ArtStruct* node = artStructGet(group, n, true);
  node->status = status;
  artStructSet(group, &node);
}

// Group 10-17 (head 1-9 read and missing).  Marks before saving, changes after, the runs after
// restoring: only ART_READ comes back, other marks made since stay.
TEST(GroupSnapshot, RestoresTheReadMarksOfEntry) {
  using Marks = std::vector<std::pair<long, uint16_t>>;
  static const struct {
    const char* name;
    Marks before, after;
    const char* expected;
  } cases[] = {
      {"nothing read, nothing changed", {}, {}, "1-9:209 10-17:0"},
      {"reading is undone", {}, {{12, ART_READ}, {17, ART_READ}}, "1-9:209 10-17:0"},
      {"last article read stays read", {{17, ART_READ}}, {{17, 0}}, "1-9:209 10-16:0 17:1"},
      {"first article", {{10, ART_READ}}, {{10, 0}, {11, ART_READ}}, "1-9:209 10:1 11-17:0"},
      {"unread marks are undone", {{13, ART_READ}, {14, ART_READ}}, {{13, 0}},
       "1-9:209 10-12:0 13-14:1 15-17:0"},
      {"other marks stay", {}, {{15, ART_READ | ART_SAVED}},
       "1-9:209 10-14:0 15:40 16-17:0"},
      {"all read", {{10, ART_READ}, {11, ART_READ}, {12, ART_READ}, {13, ART_READ},
                    {14, ART_READ}, {15, ART_READ}, {16, ART_READ}, {17, ART_READ}},
       {{16, 0}}, "1-9:209 10-17:1"},
  };
  for (const auto& c : cases) {
    SnapshotGroup g("news.test", 10, 17);
    for (auto [n, s] : c.before) setStatus(g.group, n, s);
    groupSnapshotSave(g.group);
    for (auto [n, s] : c.after) setStatus(g.group, n, s);
    // In the case of other marks, article 15 goes from 0 to 41 hex and comes back as 40: ART_READ
    // is cleared and ART_SAVED kept.
    EXPECT_TRUE(groupSnapshotRestore(g.group)) << c.name;
    EXPECT_EQ(runs(g.group), c.expected) << c.name;
    // The snapshot is gone after a restore.
    setStatus(g.group, 11, ART_KEEP_UNREAD);
    EXPECT_FALSE(groupSnapshotRestore(g.group)) << c.name;
  }
}

TEST(GroupSnapshot, RefusesAnyOtherGroupOrNumbers) {
  static const struct {
    const char* name;
    const char* group;
    long first, last;
  } cases[] = {
      {"other group", "news.other", 10, 17},
      {"first moved", "news.test", 11, 17},
      {"last moved", "news.test", 10, 18},
  };
  for (const auto& c : cases) {
    SnapshotGroup saved("news.test", 10, 17);
    groupSnapshotSave(saved.group);
    SnapshotGroup target(c.group, 10, 17);
    setStatus(target.group, 12, ART_READ);
    // Only the two numbers move; the list was built for 10-17, so its runs are compared with
    // themselves, not with a fixed text.
    target.group->first = c.first;
    target.group->last = c.last;
    std::string before = runs(target.group);
    EXPECT_FALSE(groupSnapshotRestore(target.group)) << c.name;
    EXPECT_EQ(runs(target.group), before) << c.name;
  }
}

TEST(GroupSnapshot, FreeOnlyForItsGroup) {
  SnapshotGroup a("news.a", 1, 5), b("news.b", 1, 5);
  groupSnapshotSave(a.group);
  groupSnapshotFree(b.group);
  setStatus(a.group, 3, ART_READ);
  EXPECT_TRUE(groupSnapshotRestore(a.group));
  EXPECT_EQ(runs(a.group), "1-5:0");
  groupSnapshotSave(a.group);
  groupSnapshotFree(a.group);
  EXPECT_FALSE(groupSnapshotRestore(a.group));
  // A new save replaces the old one.
  groupSnapshotSave(a.group);
  groupSnapshotSave(b.group);
  // The refused restore of a must leave the snapshot alone, since the next line still restores b
  // from it.
  EXPECT_FALSE(groupSnapshotRestore(a.group));
  EXPECT_TRUE(groupSnapshotRestore(b.group));
}

// Random read states against a plain per-article bitmap of the marks at entry.
TEST(GroupSnapshot, RandomStatesMatchAPerArticleBitmap) {
  const long first = 30, last = 300;
  for (unsigned seed = 1; seed <= 20; ++seed) {
    std::mt19937 rng(seed);
    auto pick = [&](long lo, long hi) { return std::uniform_int_distribution<long>(lo, hi)(rng); };
    SnapshotGroup g("news.random", first, last);
    for (int i = 0; i < 60; ++i) {
      long lo = pick(first, last), hi = std::min(last, lo + pick(0, 20));
      artListStatusRange(g.group, lo, hi, 0, pick(0, 1) ? ART_READ : ART_LISTED);
    }
    std::vector<bool> bitmap(last + 1);
    for (long n = first; n <= last; ++n)
      bitmap[n] = artStructGet(g.group, n, false)->status & ART_READ;
    groupSnapshotSave(g.group);
    std::vector<uint16_t> other(last + 1);
    for (int i = 0; i < 60; ++i) {
      long n = pick(first, last);
      uint16_t status = uint16_t(pick(0, 1) ? ART_READ : 0) | uint16_t(pick(0, 1) ? ART_SAVED : 0);
      setStatus(g.group, n, status);
    }
    // Taken after the changes and before the restore, as these marks have to survive it unchanged.
    for (long n = first; n <= last; ++n)
      other[n] = artStructGet(g.group, n, false)->status & ~ART_READ;
    ASSERT_TRUE(groupSnapshotRestore(g.group));
    for (long n = first; n <= last; ++n) {
      uint16_t status = artStructGet(g.group, n, false)->status;
      ASSERT_EQ(bool(status & ART_READ), bitmap[n]) << "seed " << seed << " article " << n;
      ASSERT_EQ(status & ~ART_READ, other[n]) << "seed " << seed << " article " << n;
    }
  }
}

// A bitmap of 2147483647 articles would take 256 MiB, and visiting them singly too many steps, so
// saving and restoring have to work on runs; here three are enough.
TEST(GroupSnapshot, AbsurdSpanCostsNothing) {
  SnapshotGroup g("news.huge", 1, 2147483647L);
  setStatus(g.group, 1000, ART_READ);
  auto start = std::chrono::steady_clock::now();
  groupSnapshotSave(g.group);
  artListStatusRange(g.group, 1, 2147483647L, 0, ART_READ);
  EXPECT_TRUE(groupSnapshotRestore(g.group));
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(runs(g.group), "1-999:0 1000:1 1001-2147483647:0");
  EXPECT_LT(seconds, 1.0);
}

// The opposite extreme: with every odd article read, no two neighbours are alike and each of the
// 200000 articles needs its own node. The restore has to bring all of them back, 100000 of them
// read.
TEST(GroupSnapshot, LargeGroupIsFast) {
  const long count = 200000;
  SnapshotGroup g("news.large", 1, count);
  for (long n = 1; n <= count; n += 2) setStatus(g.group, n, ART_READ);
  auto start = std::chrono::steady_clock::now();
  groupSnapshotSave(g.group);
  artListStatusRange(g.group, 1, count, ART_READ, 0);
  EXPECT_TRUE(groupSnapshotRestore(g.group));
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(artListCount(g.group, 1, count, ART_READ, ART_READ), count / 2);
  EXPECT_EQ(artListNodeCount(g.group), size_t(count));
  EXPECT_LT(seconds, 10.0);
}

}  // namespace
