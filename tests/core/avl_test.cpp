#include "core/avl.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/freed_counts.h"

namespace {

void* word(intptr_t n) { return reinterpret_cast<void*>(n); }
intptr_t number(void* w) { return reinterpret_cast<intptr_t>(w); }
void* text(const char* s) { return const_cast<char*>(s); }

// Every key of the table in the generator's order.
std::vector<std::string> keysInOrder(AvlTable* table, int direction) {
  std::vector<std::string> keys;
  AvlGenerator* gen = avl_init_gen(table, direction);
  void* key;
  while (avl_gen(gen, &key, nullptr)) keys.push_back(static_cast<const char*>(key));
  avl_free_gen(gen);
  return keys;
}

struct TableGuard {
  AvlTable* table = avl_init_table(avl_strcmp);
  ~TableGuard() { avl_free_table(table, nullptr, nullptr); }
};

TEST(Avl, SevenAscendingKeysMakeAPerfectTree) {
  TableGuard t;
  const char* keys[] = {"a", "b", "c", "d", "e", "f", "g"};
  for (const char* k : keys) EXPECT_EQ(avl_insert(t.table, text(k), nullptr), 0) << k;
  ASSERT_NE(t.table->root, nullptr);
  EXPECT_STREQ(static_cast<const char*>(t.table->root->key), "d");
  EXPECT_EQ(t.table->root->height, 2);
  EXPECT_STREQ(static_cast<const char*>(t.table->root->left->key), "b");
  EXPECT_STREQ(static_cast<const char*>(t.table->root->right->key), "f");
  EXPECT_EQ(t.table->root->left->left->height, 0);
  EXPECT_TRUE(avl_check(t.table));
  EXPECT_EQ(avl_count(t.table), 7);
}

// Each insertion order that needs one of the four rotations ends with b at the root.
TEST(Avl, EveryRotationKindRebalancesThreeKeys) {
  static const char* const orders[][3] = {
      {"a", "b", "c"}, {"c", "b", "a"}, {"a", "c", "b"}, {"c", "a", "b"}};
  for (const auto& order : orders) {
    TableGuard t;
    for (const char* k : order) avl_insert(t.table, text(k), nullptr);
    std::string name = std::string(order[0]) + order[1] + order[2];
    EXPECT_STREQ(static_cast<const char*>(t.table->root->key), "b") << name;
    EXPECT_EQ(t.table->root->height, 1) << name;
    EXPECT_TRUE(avl_check(t.table)) << name;
    EXPECT_EQ(keysInOrder(t.table, AVL_FORWARD), (std::vector<std::string>{"a", "b", "c"}));
  }
}

TEST(Avl, DuplicateKeysAreKeptInInsertionOrder) {
  TableGuard t;
  char first[] = "same";
  char second[] = "same";
  EXPECT_EQ(avl_insert(t.table, first, word(1)), 0);
  EXPECT_EQ(avl_insert(t.table, second, word(2)), 1);
  EXPECT_EQ(avl_count(t.table), 2);
  void* value = nullptr;
  ASSERT_EQ(avl_lookup(t.table, "same", &value), 1);
  EXPECT_EQ(number(value), 1);

  AvlGenerator* gen = avl_init_gen(t.table, AVL_BACKWARD);
  void* key;
  std::vector<intptr_t> values;
  while (avl_gen(gen, &key, &value)) {
    EXPECT_STREQ(static_cast<const char*>(key), "same");
    values.push_back(number(value));
  }
  avl_free_gen(gen);
  EXPECT_EQ(values, (std::vector<intptr_t>{2, 1}));
}

TEST(Avl, DeletingANodeWithTwoChildrenPromotesTheLargestLeftKey) {
  TableGuard t;
  const char* keys[] = {"d", "b", "f", "a", "c", "e", "g"};
  for (const char* k : keys) avl_insert(t.table, text(k), word(k[0]));
  void* key = text("d");
  void* value = nullptr;
  ASSERT_EQ(avl_delete(t.table, &key, &value), 1);
  EXPECT_EQ(key, text(keys[0])) << "the stored key is handed back";
  EXPECT_EQ(number(value), 'd');
  EXPECT_STREQ(static_cast<const char*>(t.table->root->key), "c");
  EXPECT_TRUE(avl_check(t.table));
  EXPECT_EQ(keysInOrder(t.table, AVL_FORWARD),
            (std::vector<std::string>{"a", "b", "c", "e", "f", "g"}));
  key = text("d");
  EXPECT_EQ(avl_delete(t.table, &key, nullptr), 0);
  EXPECT_EQ(avl_count(t.table), 6);
}

TEST(Avl, AbsentKeysAndEmptyTables) {
  TableGuard t;
  AvlGenerator* gen = avl_init_gen(t.table, AVL_FORWARD);
  EXPECT_EQ(avl_gen(gen, nullptr, nullptr), 0);
  avl_free_gen(gen);
  void* value = word(7);
  EXPECT_EQ(avl_lookup(t.table, "x", &value), 0);
  EXPECT_EQ(number(value), 7) << "a failed lookup leaves the place alone";
  void* key = text("x");
  EXPECT_EQ(avl_delete(t.table, &key, nullptr), 0);
  avl_insert(t.table, text("m"), nullptr);
  key = text("m");
  EXPECT_EQ(avl_delete(t.table, &key, nullptr), 1);
  EXPECT_EQ(t.table->root, nullptr);
  EXPECT_EQ(avl_count(t.table), 0);
}

// avl_each_value visits every value once, in ascending key order (duplicates in insertion
// order), and nothing for an empty or a null table.
TEST(Avl, EachValueVisitsValuesInKeyOrder) {
  TableGuard t;
  std::vector<intptr_t> seen;
  avl_each_value(t.table, [&seen](void* v) { seen.push_back(number(v)); });
  avl_each_value(nullptr, [&seen](void* v) { seen.push_back(number(v)); });
  EXPECT_TRUE(seen.empty());
  const char* keys[] = {"m", "c", "x", "a", "m", "e"};
  for (intptr_t i = 0; i < 6; ++i) avl_insert(t.table, text(keys[i]), word(i));
  avl_each_value(t.table, [&seen](void* v) { seen.push_back(number(v)); });
  EXPECT_EQ(seen, (std::vector<intptr_t>{3, 1, 5, 0, 4, 2}));
}

TEST(Avl, FreeTableReleasesEveryKeyAndValue) {
  freedKeys = freedValues = 0;
  AvlTable* table = avl_init_table(avl_strcmp);
  for (int i = 0; i < 100; ++i) avl_insert(table, strdup(std::to_string(i % 60).c_str()), word(i));
  avl_free_table(table, countFreedKey, countFreedValue);
  EXPECT_EQ(freedKeys, 100);
  EXPECT_EQ(freedValues, 100);
  avl_free_table(nullptr, countFreedKey, countFreedValue);
}

int compareNumbers(const void* a, const void* b) {
  intptr_t x = number(const_cast<void*>(a));
  intptr_t y = number(const_cast<void*>(b));
  return x < y ? -1 : (x > y ? 1 : 0);
}

std::vector<intptr_t> numbersInOrder(AvlTable* table, int direction) {
  std::vector<intptr_t> keys;
  keys.reserve(avl_count(table));
  AvlGenerator* gen = avl_init_gen(table, direction);
  void* key;
  while (avl_gen(gen, &key, nullptr)) keys.push_back(number(key));
  avl_free_gen(gen);
  return keys;
}

// A million keys with duplicates (the keys are numbers, so the test measures the tree, not
// string handling), inserted, looked up, half deleted in a random order and iterated in both
// directions, checked against a multimap at every stage; then the table is emptied.
TEST(Avl, MillionKeysMatchAMultimap) {
  constexpr int N = 1000000;
  std::mt19937 rng(20240601);
  std::vector<intptr_t> keys(N);
  for (auto& k : keys) k = rng() % (N * 4);  // about 12% repeat a key

  AvlTable* table = avl_init_table(compareNumbers);
  std::multimap<intptr_t, intptr_t> model;
  for (int i = 0; i < N; ++i) {
    auto at = model.lower_bound(keys[i]);
    bool seen = at != model.end() && at->first == keys[i];
    ASSERT_EQ(avl_insert(table, word(keys[i]), word(i)), seen ? 1 : 0);
    model.emplace_hint(model.upper_bound(keys[i]), keys[i], i);
  }
  ASSERT_EQ(avl_count(table), N);
  ASSERT_TRUE(avl_check(table));

  // Deletion: half of the keys in a random order; the value handed back is one of that key's.
  std::vector<int> order(N);
  for (int i = 0; i < N; ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), rng);
  for (int n = 0; n < N / 2; ++n) {
    intptr_t k = keys[order[n]];
    void* key = word(k);
    void* value = nullptr;
    ASSERT_EQ(avl_delete(table, &key, &value), 1) << k;
    ASSERT_EQ(number(key), k);
    auto range = model.equal_range(k);
    auto it = range.first;
    while (it != range.second && it->second != number(value)) ++it;
    ASSERT_NE(it, range.second) << "value " << number(value) << " is not one of " << k;
    model.erase(it);
  }
  ASSERT_EQ(avl_count(table), static_cast<int>(model.size()));
  ASSERT_TRUE(avl_check(table));

  // Lookups: a key still present is found, a key deleted as often as inserted is not.
  for (int n = 0; n < N; n += 3) {
    intptr_t k = keys[order[n]];
    ASSERT_EQ(avl_lookup(table, word(k), nullptr), model.count(k) > 0 ? 1 : 0) << k;
  }

  // Ordered iteration, ascending and descending.
  std::vector<intptr_t> expected;
  expected.reserve(model.size());
  for (const auto& [k, v] : model) expected.push_back(k);
  ASSERT_EQ(numbersInOrder(table, AVL_FORWARD), expected);
  std::reverse(expected.begin(), expected.end());
  ASSERT_EQ(numbersInOrder(table, AVL_BACKWARD), expected);

  // Emptying the table keeps it balanced to the end.
  for (int n = N / 2; n < N; ++n) {
    void* key = word(keys[order[n]]);
    ASSERT_EQ(avl_delete(table, &key, nullptr), 1);
    if (n % 100000 == 0) {
      ASSERT_TRUE(avl_check(table));
    }
  }
  EXPECT_EQ(avl_count(table), 0);
  EXPECT_EQ(table->root, nullptr);
  avl_free_table(table, nullptr, nullptr);
}

}  // namespace

namespace {

// strcmp behind another function: the tree then takes its general comparison path.
int plainStrcmp(const void* a, const void* b) {
  return strcmp(static_cast<const char*>(a), static_cast<const char*>(b));
}

// True when both subtrees have the same shape, keys, values and heights.
bool sameTree(const AvlNode* a, const AvlNode* b) {
  if (!a || !b) return a == b;
  return a->key == b->key && a->value == b->value && a->height == b->height &&
         sameTree(a->left, b->left) && sameTree(a->right, b->right);
}

// Tables ordered by avl_strcmp compare keys their own way (skipping shared prefixes); random
// inserts, lookups and deletes of names with long shared prefixes and many repeats (some
// being prefixes of others, and bytes above 127) must give exactly what the general path
// gives with the same order: the same results after every step and the same tree.
TEST(Avl, StringTablesBehaveLikeAnyOtherComparison) {
  std::mt19937 rng(77);
  std::vector<std::string> pool;
  for (int i = 0; i < 400; ++i) {
    std::string name = "comp.os";
    int parts = static_cast<int>(rng() % 5);
    for (int p = 0; p < parts; ++p) name += "." + std::string(1, "ab\xe9z"[rng() % 4]) + std::to_string(rng() % 3);
    pool.push_back(name);
  }
  AvlTable* fast = avl_init_table(avl_strcmp);
  AvlTable* general = avl_init_table(plainStrcmp);
  for (int step = 0; step < 20000; ++step) {
    char* key = const_cast<char*>(pool[rng() % pool.size()].c_str());
    int op = static_cast<int>(rng() % 4);
    if (op <= 1) {
      void* value = word(step);
      ASSERT_EQ(avl_insert(fast, key, value), avl_insert(general, key, value)) << step;
    } else if (op == 2) {
      void* a = nullptr;
      void* b = nullptr;
      ASSERT_EQ(avl_lookup(fast, key, &a), avl_lookup(general, key, &b)) << step;
      ASSERT_EQ(a, b) << step;
    } else {
      void* ka = key;
      void* kb = key;
      void* a = nullptr;
      void* b = nullptr;
      ASSERT_EQ(avl_delete(fast, &ka, &a), avl_delete(general, &kb, &b)) << step;
      ASSERT_EQ(a, b) << step;
    }
  }
  EXPECT_GT(avl_count(fast), 1000);
  EXPECT_TRUE(avl_check(fast));
  EXPECT_TRUE(sameTree(fast->root, general->root));
  avl_free_table(fast, nullptr, nullptr);
  avl_free_table(general, nullptr, nullptr);
}

}  // namespace
