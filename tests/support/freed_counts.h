#pragma once

// Counting frees: the free functions a table test hands to a container that owns its keys and
// values (the balanced tree, the hash table), so that the test can count what it gave back.
//
//   freedKeys = freedValues = 0;
//   avl_free_table(table, countFreedKey, countFreedValue);
//   EXPECT_EQ(freedKeys, 100);

#include <cstdlib>

inline int freedKeys = 0;
inline int freedValues = 0;
// Frees a key made by malloc or strdup, counting it.
inline void countFreedKey(void* key) {
  ++freedKeys;
  std::free(key);
}
// Counts a value (the tests' values are not allocated).
inline void countFreedValue(void*) { ++freedValues; }
