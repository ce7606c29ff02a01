/*
 * Exercises an open-addressing hash table whose collisions go to the next slots, first in tables
 * small enough to work out by hand and then against std::unordered_map with a million keys. The
 * small tests pick integer keys whose home slot is the key modulo the table size, so they can
 * predict where entries land and read slot states directly. The large ones use seeded generators,
 * so a failure repeats on the next run. Integers travel through the void* keys and values by way
 * of word and number, and intTable builds the table that the integer tests share.
 */
#include "model/hash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "support/freed_counts.h"

namespace {

// The integer itself becomes the pointer's bits, so such a key or value must never be dereferenced
// or freed.
void* word(intptr_t n) { return reinterpret_cast<void*>(n); }
intptr_t number(const void* w) { return reinterpret_cast<intptr_t>(w); }
// Drops const only to fit the insert signature. Use it for literals only in a table created
// without a key-freeing function.
void* text(const char* s) { return const_cast<char*>(s); }

// hash_int_compare is passed twice, once for keys and once for values; the value comparison is
// what lets hash_table_delete pick entries by value. With no free functions, destroying the table
// leaves keys and values alone.
HashTable* intTable(int n) {
  return hash_table_create(n, hash_int_calc, hash_int_compare, hash_int_compare, nullptr,
                           nullptr);
}

// The number of slots in each state.
int slotsIn(const HashTable* t, unsigned char state) {
  int n = 0;
  for (int i = 0; i < t->size; ++i) n += t->slots[i].state == state;
  return n;
}

// The size is the smallest power of two strictly above twice n, and at least 2: 15 needs more than
// 30 and gets 32, while 16 needs more than 32 and gets 64. bits is one more than the base-two
// logarithm, so 32 slots give 6.
TEST(Hash, CreationSizesTheTableForTwiceTheEntries) {
  static const struct {
    int n;
    int size;
    int bits;
  } cases[] = {{0, 2, 2}, {1, 4, 3}, {10, 32, 6}, {15, 32, 6}, {16, 64, 7}, {1000, 2048, 12}};
  for (const auto& c : cases) {
    HashTable* t = intTable(c.n);
    EXPECT_EQ(t->size, c.size) << "n=" << c.n;
    EXPECT_EQ(t->bits, c.bits) << "n=" << c.n;
    EXPECT_EQ(slotsIn(t, HASH_SLOT_EMPTY), c.size) << "n=" << c.n;
    hash_table_destroy(t);
  }
}

// Each byte is shifted left by a running amount that grows by the step and wraps at the bit count,
// and the results are XORed and cut to the table size. For "abc" in 32 slots the shifts are 0, 4
// and 2 (8 less 6), giving 97, 1568 and 396; their low five bits are 1, 0 and 12, hence slot 13.
TEST(Hash, StringHashShiftsEachByteByTheSizesStep) {
  // Expected slots worked out by hand from the shift steps: 4 for 6, 5 and 21 bits, 5 for 4 and
  // 8 bits (where 4 divides the bits).
  static const struct {
    int size;
    const char* key;
    int slot;
  } cases[] = {
      {32, "", 0},           {32, "a", 1},           {32, "ab", 1},
      {32, "abc", 13},       {32, "comp.lang.c", 4}, {32, "\xe5\xe4\xf6", 29},
      {8, "abcd", 1},        {16, "hello", 6},       {128, "misc.test", 37},
      {2, "zz", 0},          {1 << 20, "<123@x.example>", 424988},
  };
  // Alternating sizes: the step is chosen again whenever the size changes.
  for (int round = 0; round < 2; ++round) {
    for (const auto& c : cases) {
      // Recomputes bits as the table does: 32 halves five times before reaching 1, giving 6.
      int bits = 1;
      for (int s = c.size; s > 1; s >>= 1) ++bits;
      EXPECT_EQ(hash_string_calc(c.size, bits, c.key), c.slot) << c.size << " " << c.key;
    }
  }
}

TEST(Hash, IntHashAndComparison) {
  EXPECT_EQ(hash_int_calc(32, 6, word(70)), 6);
  EXPECT_EQ(hash_int_calc(32, 6, word(-3)), 29) << "a negative key still lands in the table";
  EXPECT_EQ(hash_int_compare(word(5), word(5)), 0);
  // Subtracting the keys would overflow at these extremes and could turn the sign round, so the
  // order has to come from real comparisons.
  EXPECT_LT(hash_int_compare(word(INTPTR_MIN), word(1)), 0);
  EXPECT_GT(hash_int_compare(word(INTPTR_MAX), word(-1)), 0);
  EXPECT_EQ(hash_string_compare("abc", "abc"), 0);
  EXPECT_NE(hash_string_compare("abc", "abd"), 0);
}

TEST(Hash, CheckedInsertRefusesADuplicateKey) {
  HashTable* t = hash_table_create(4, hash_string_calc, hash_string_compare, nullptr, nullptr,
                                   nullptr);
  // A separate array with the same text, so a duplicate is recognised by content and not by
  // address.
  char again[] = "key";
  EXPECT_EQ(hash_table_insert(t, text("key"), word(1), 1), 1);
  EXPECT_EQ(hash_table_insert(t, again, word(2), 1), 0);
  EXPECT_EQ(hash_table_insert(t, again, word(3), 0), 1);
  // With the duplicate let in by the unchecked insert, a plain lookup still returns the entry
  // added first.
  EXPECT_EQ(number(hash_table_retrieve(t, "key", nullptr)), 1);
  EXPECT_EQ(hash_table_retrieve(t, "other", nullptr), HASH_NO_VALUE);
  hash_table_destroy(t);
}

TEST(Hash, IteratorFetchesEveryEntryOfAKeyInTurn) {
  HashTable* t = intTable(10);
  // Keys 3, 35 and 67 share home slot 3; 4 sits in their chain too.
  const intptr_t entries[][2] = {{3, 30}, {35, 350}, {3, 31}, {4, 40}, {67, 670}, {3, 32}};
  // With 32 slots these fill 3 to 8 in order: 35 is pushed to slot 4, so key 4 finds its home
  // taken and ends in 6. The walk for key 3 must therefore step over foreign keys to reach slots 5
  // and 8.
  for (const auto& e : entries) ASSERT_EQ(hash_table_insert(t, word(e[0]), word(e[1]), 0), 1);
  // -1 starts a new walk; each call leaves the position in it for the next one.
  int it = -1;
  std::vector<intptr_t> values;
  void* v;
  while ((v = hash_table_retrieve(t, word(3), &it)) != HASH_NO_VALUE) values.push_back(number(v));
  EXPECT_EQ(values, (std::vector<intptr_t>{30, 31, 32}));
  // The loop has already received HASH_NO_VALUE once; asking again must not wrap round to the
  // first entry.
  EXPECT_EQ(hash_table_retrieve(t, word(3), &it), HASH_NO_VALUE) << "past the last entry";
  it = -1;
  EXPECT_EQ(number(hash_table_retrieve(t, word(67), &it)), 670);
  hash_table_destroy(t);
}

TEST(Hash, DeleteWithoutAValueRemovesEveryEntryOfTheKey) {
  HashTable* t = intTable(10);
  for (intptr_t v : {30, 31, 32}) hash_table_insert(t, word(3), word(v), 0);
  // Lands in slot 6, behind the three entries of key 3 that are about to go.
  hash_table_insert(t, word(35), word(350), 0);
  hash_table_delete(t, word(3), HASH_NO_VALUE);
  EXPECT_EQ(hash_table_retrieve(t, word(3), nullptr), HASH_NO_VALUE);
  EXPECT_EQ(number(hash_table_retrieve(t, word(35), nullptr)), 350);
  // 35 moved back to its home slot; nothing is left marked deleted.
  EXPECT_EQ(t->slots[3].state, HASH_SLOT_USED);
  EXPECT_EQ(number(t->slots[3].key), 35);
  EXPECT_EQ(slotsIn(t, HASH_SLOT_DELETED), 0);
  EXPECT_EQ(slotsIn(t, HASH_SLOT_USED), 1);
  hash_table_destroy(t);
}

TEST(Hash, DeleteWithAValueRemovesOnlyMatchingEntries) {
  HashTable* t = intTable(10);
  for (intptr_t v : {30, 31, 30, 32}) hash_table_insert(t, word(3), word(v), 0);
  hash_table_delete(t, word(3), word(30));
  int it = -1;
  std::vector<intptr_t> values;
  void* v;
  while ((v = hash_table_retrieve(t, word(3), &it)) != HASH_NO_VALUE) values.push_back(number(v));
  // Deletion may move the surviving entries, so their order in the chain is not part of the check.
  std::sort(values.begin(), values.end());
  EXPECT_EQ(values, (std::vector<intptr_t>{31, 32}));
  hash_table_delete(t, word(3), word(99));
  EXPECT_EQ(slotsIn(t, HASH_SLOT_USED), 2) << "no entry has that value";
  hash_table_destroy(t);
}

TEST(Hash, DeletingTheOnlyEntryOfAChainEmptiesItsSlot) {
  HashTable* t = intTable(10);
  hash_table_insert(t, word(7), word(1), 1);
  hash_table_delete(t, word(7), HASH_NO_VALUE);
  // Slot 8 is empty, so no chain runs through slot 7 and no deleted mark is needed.
  EXPECT_EQ(t->slots[7].state, HASH_SLOT_EMPTY);
  hash_table_delete(t, word(7), HASH_NO_VALUE);  // absent: nothing happens
  EXPECT_EQ(slotsIn(t, HASH_SLOT_EMPTY), t->size);
  hash_table_destroy(t);
}

TEST(Hash, ADeletedSlotInsideAChainKeepsTheChainReachable) {
  HashTable* t = intTable(10);
  hash_table_insert(t, word(3), word(1), 0);   // slot 3
  hash_table_insert(t, word(4), word(2), 0);   // slot 4
  hash_table_insert(t, word(35), word(3), 0);  // home 3, lands in 5
  hash_table_delete(t, word(4), HASH_NO_VALUE);
  EXPECT_EQ(number(hash_table_retrieve(t, word(35), nullptr)), 3);
  // An empty slot ends a search, so emptying slot 4 would cut off key 35 in slot 5.
  EXPECT_EQ(t->slots[4].state, HASH_SLOT_DELETED);
  hash_table_destroy(t);
}

TEST(Hash, DeleteAndDestroyFreeKeysAndValues) {
  // The counters are shared globals, so they must be cleared before the table frees anything.
  freedKeys = freedValues = 0;
  HashTable* t = hash_table_create(10, hash_string_calc, hash_string_compare, nullptr, countFreedKey,
                                   countFreedValue);
  // The table frees its keys, so each entry needs its own heap copy, even for equal text.
  char* stored = strdup("dup");
  hash_table_insert(t, stored, word(1), 0);
  hash_table_insert(t, strdup("dup"), word(2), 0);
  hash_table_insert(t, strdup("keep"), word(3), 0);
  // The caller's key is the stored one, freed by the first match: the walk must not use it.
  hash_table_delete(t, stored, HASH_NO_VALUE);
  EXPECT_EQ(freedKeys, 2);
  EXPECT_EQ(freedValues, 2);
  hash_table_destroy(t);
  EXPECT_EQ(freedKeys, 3);
  EXPECT_EQ(freedValues, 3);
  hash_table_destroy(nullptr);
}

TEST(Hash, AFullTableRefusesInsteadOfProbingForEver) {
  HashTable* t = intTable(0);  // two slots
  EXPECT_EQ(hash_table_insert(t, word(1), word(1), 0), 1);
  EXPECT_EQ(hash_table_insert(t, word(2), word(2), 0), 1);
  // Key 3 has home slot 1, taken by key 1, and slot 0 holds key 2. No empty slot is left to stop
  // the probe, so insert, lookup and delete must each give up after one lap.
  EXPECT_EQ(hash_table_insert(t, word(3), word(3), 0), 0);
  EXPECT_EQ(hash_table_retrieve(t, word(5), nullptr), HASH_NO_VALUE);
  hash_table_delete(t, word(5), HASH_NO_VALUE);
  EXPECT_EQ(number(hash_table_retrieve(t, word(2), nullptr)), 2);
  hash_table_destroy(t);
}

// A million integer keys (the article numbers of the thread index) inserted, partly deleted,
// partly inserted again, checked against an unordered_map after each stage.
TEST(Hash, MillionIntegerKeysMatchAnUnorderedMap) {
  constexpr int N = 1000000;
  std::mt19937 rng(4711);
  HashTable* t = intTable(N);
  std::unordered_map<intptr_t, intptr_t> model;
  model.reserve(N);
  std::vector<intptr_t> keys;
  keys.reserve(N);
  while (static_cast<int>(keys.size()) < N * 3 / 4) {
    intptr_t k = rng() % (N * 8);
    int inserted = hash_table_insert(t, word(k), word(k * 3 + 1), 1);
    // The model is updated only after this check, so its count tells whether the key was already
    // present when the insert ran.
    ASSERT_EQ(inserted, model.count(k) ? 0 : 1) << k;
    if (inserted) {
      model[k] = k * 3 + 1;
      keys.push_back(k);
    }
  }
  std::shuffle(keys.begin(), keys.end(), rng);
  for (size_t i = 0; i < keys.size() / 2; ++i) {
    hash_table_delete(t, word(keys[i]), HASH_NO_VALUE);
    model.erase(keys[i]);
  }
  while (static_cast<int>(model.size()) < N * 5 / 8) {
    intptr_t k = rng() % (N * 8);
    // A key still present would make the checked insert return 0 and fail the assertion.
    if (model.count(k)) continue;
    ASSERT_EQ(hash_table_insert(t, word(k), word(k * 3 + 1), 1), 1);
    model[k] = k * 3 + 1;
    keys.push_back(k);
  }
  // keys still holds the deleted ones, so this also proves their absence. A key deleted and drawn
  // again appears twice, which only repeats its lookup.
  for (intptr_t k : keys) {
    auto found = model.find(k);
    void* v = hash_table_retrieve(t, word(k), nullptr);
    ASSERT_EQ(v, found == model.end() ? HASH_NO_VALUE : word(found->second)) << k;
  }
  // Lookups alone would miss stray entries left behind; the count of used slots does not.
  ASSERT_EQ(slotsIn(t, HASH_SLOT_USED), static_cast<int>(model.size()));
  hash_table_destroy(t);
}

// A million message-id strings (the keys of the thread table), checked the same way.
TEST(Hash, MillionStringKeysMatchAnUnorderedMap) {
  constexpr int N = 1000000;
  std::mt19937 rng(1993);
  std::vector<std::string> ids(N);
  for (int i = 0; i < N; ++i)
    ids[i] = "<" + std::to_string(rng()) + "." + std::to_string(i) + "@news.example.org>";
  HashTable* t = hash_table_create(N, hash_string_calc, hash_string_compare, nullptr, nullptr,
                                   nullptr);
  std::unordered_map<std::string, intptr_t> model;
  model.reserve(N);
  for (int i = 0; i < N; ++i) {
    // The table keeps pointers into ids, so the vector is filled beforehand and must not change
    // until the table is destroyed. The index inside each id makes it unique, so no insert is
    // refused.
    ASSERT_EQ(hash_table_insert(t, ids[i].data(), word(i), 1), 1);
    model[ids[i]] = i;
  }
  std::vector<int> order(N);
  for (int i = 0; i < N; ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), rng);
  for (int n = 0; n < N / 2; ++n) {
    hash_table_delete(t, ids[order[n]].c_str(), HASH_NO_VALUE);
    model.erase(ids[order[n]]);
  }
  for (int i = 0; i < N; ++i) {
    auto found = model.find(ids[i]);
    void* v = hash_table_retrieve(t, ids[i].c_str(), nullptr);
    ASSERT_EQ(v, found == model.end() ? HASH_NO_VALUE : word(found->second)) << ids[i];
  }
  hash_table_destroy(t);
}

// Numbered subjects, the keys that pile up under the traditional hash, stay close to their home
// slots under the mixing one.
TEST(Hash, MixingStringHashKeepsNumberedKeysApart) {
  constexpr int N = 200000;
  std::vector<std::string> subjects(N);
  for (int i = 0; i < N; ++i) subjects[i] = "binary.rar part " + std::to_string(i) + " of 200000";
  HashTable* t = hash_table_create(N, hash_string_mix_calc, hash_string_compare, nullptr,
                                   nullptr, nullptr);
  for (int i = 0; i < N; ++i) ASSERT_EQ(hash_table_insert(t, subjects[i].data(), word(i), 1), 1);
  long displacement = 0;
  for (int i = 0; i < N; ++i) {
    int home = hash_string_mix_calc(t->size, t->bits, subjects[i].c_str());
    ASSERT_GE(home, 0);
    ASSERT_LT(home, t->size);
    int it = -1;
    ASSERT_EQ(number(hash_table_retrieve(t, subjects[i].c_str(), &it)), i);
    // After a hit, it holds the slot found. Adding the size handles chains that wrap past the end:
    // home 524287 and slot 1 in 524288 slots give a distance of 2.
    displacement += (it - home + t->size) % t->size;
  }
  EXPECT_LT(static_cast<double>(displacement) / N, 2.0);
  hash_table_destroy(t);
  // Clearing the lowest bit leaves 0 only for slots 0 and 1, the whole range of the smallest
  // table.
  EXPECT_EQ(hash_string_mix_calc(2, 2, "x") & ~1, 0);
}

}  // namespace
