#pragma once

// A fixed-size hash table with open addressing and linear probing, keyed by opaque machine words.
// It holds the subject and thread indexes built while sorting and threading articles.
//
// Keys and values are words (`void*`): a pointer, or an integer cast to one
// (reinterpret_cast<void*>(intptr_t{n})).  The table never copies them; it frees them only
// through the key-free and value-free functions given at creation, when an entry is deleted or
// the table destroyed.  The table and its slots are taken with new and released by
// hash_table_destroy.
//
// The table never grows: it is sized for the number of entries the caller says it will insert,
// which keeps at least half of the slots empty.

#include <cstddef>
#include <cstdint>

// The result of a failed retrieval, and the value argument of hash_table_delete that means
// "every value".  A stored value of -1 therefore cannot be told from absence.
inline void* const HASH_NO_VALUE = reinterpret_cast<void*>(intptr_t{-1});

// The slot of `key` in a table of `size` slots (0 .. size-1); `bits` is 1 + log2(size).
using HashCalc = int (*)(int size, int bits, const void* key);
// 0 when the two keys (or values) are equal.
using HashCompare = int (*)(const void* a, const void* b);
// Releases a key or a value; `free` itself fits.
using HashFree = void (*)(void* word);

constexpr unsigned char HASH_SLOT_EMPTY = 0;
constexpr unsigned char HASH_SLOT_USED = 1;
constexpr unsigned char HASH_SLOT_DELETED = 2;

struct HashSlot {
  void* key;
  void* value;
  unsigned char state;  // HASH_SLOT_EMPTY, HASH_SLOT_USED or HASH_SLOT_DELETED
};

struct HashTable {
  int size;  // number of slots, a power of two
  int bits;  // 1 + log2(size)
  HashCalc hash;
  HashCompare compare;
  HashCompare valueCompare;  // may be null: delete with a value then matches by identity
  HashFree keyFree;          // may be null
  HashFree valueFree;        // may be null
  HashSlot* slots;           // size entries
};

// A table for `n` entries: the smallest power of two of at least 2 * (n + 1) slots, all empty.
// Release it with hash_table_destroy.
HashTable* hash_table_create(int n, HashCalc hash, HashCompare compare,
                             HashCompare valueCompare, HashFree keyFree, HashFree valueFree);

// Adds the entry: 1.  With `check` set, an entry whose key compares equal refuses the insertion:
// 0.  A table without an empty slot left also refuses (0).
int hash_table_insert(HashTable* table, void* key, void* value, int check);

// The value of the first entry whose key compares equal, or HASH_NO_VALUE.  With `iterator`
// given: when it holds -1 the search starts at the key's home slot, otherwise after the slot it
// holds; the slot found is stored back, so repeated calls fetch every entry of that key in turn.
void* hash_table_retrieve(HashTable* table, const void* key, int* iterator);

// Removes every entry whose key compares equal and, unless `value` is HASH_NO_VALUE, whose value
// compares equal too; their keys and values go to the free functions.
void hash_table_delete(HashTable* table, const void* key, void* value);

// Frees every entry's key and value through the free functions, then the table.  Null is ignored.
void hash_table_destroy(HashTable* table);

// Hash and comparison for NUL-terminated string keys.  hash_string_calc is the traditional
// shift-and-xor hash: keys that differ only in a few characters (numbered subjects such as
// "part 017 of 250", message-ids made from a counter) share few hash bits and pile up in long
// probe chains, a few hundred probes per lookup at 200,000 keys.  hash_string_mix_calc spreads
// such keys evenly (under one probe on average at any size); tables of many similar keys
// should use it.  Both suit any table size.
int hash_string_calc(int size, int bits, const void* key);
int hash_string_mix_calc(int size, int bits, const void* key);
int hash_string_compare(const void* a, const void* b);

// Hash and comparison for integer keys (non-negative article numbers cast to words).
// hash_int_calc is the key modulo the size: ideal for a dense run of numbers, but numbers that
// share a stride with the size (every 1024th article) all land on one slot.  hash_int_mix_calc
// spreads any set of numbers evenly; tables of numbers that need not be dense should use it.
int hash_int_calc(int size, int bits, const void* key);
int hash_int_mix_calc(int size, int bits, const void* key);
int hash_int_compare(const void* a, const void* b);

// A 64-bit hash of `length` bytes, taken a word at a time, for tables of texts outside the
// fixed-size table above (the text store's shared texts, threading's message-ids).
uint64_t hashBytes(const char* data, size_t length);
