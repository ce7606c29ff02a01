#include "model/hash.h"

#include <cstring>
#include <vector>

namespace {

int next(const HashTable* table, int index) { return (index + 1) & (table->size - 1); }

int home(const HashTable* table, const void* key) {
  // A hash function that strays outside the table is folded back into it.
  return table->hash(table->size, table->bits, key) & (table->size - 1);
}

bool valueMatches(const HashTable* table, void* wanted, void* stored) {
  if (wanted == HASH_NO_VALUE) return true;
  if (table->valueCompare) return table->valueCompare(wanted, stored) == 0;
  return wanted == stored;
}

void freeEntry(const HashTable* table, HashSlot& slot) {
  if (table->keyFree) table->keyFree(slot.key);
  if (table->valueFree) table->valueFree(slot.value);
}

// After a deletion, slots marked deleted just before the empty slot that ends a probe chain
// end no chain any more: they become empty again.
void clearDeletedBefore(HashTable* table, int emptyIndex) {
  int index = (emptyIndex - 1) & (table->size - 1);
  for (int steps = 0; steps < table->size && table->slots[index].state == HASH_SLOT_DELETED;
       ++steps) {
    table->slots[index].state = HASH_SLOT_EMPTY;
    index = (index - 1) & (table->size - 1);
  }
}

// The string hash's shift step, chosen for the table size of the previous call.
int stringStepSize = 0;
int stringStep = 4;

int stringStepFor(int bits) {
  for (int c = 4; c <= 11; ++c) {
    int step = c % 8;
    if (step != 0 && bits % step != 0) return step;
  }
  return 4;
}

}  // namespace

HashTable* hash_table_create(int n, HashCalc hash, HashCompare compare,
                             HashCompare valueCompare, HashFree keyFree, HashFree valueFree) {
  if (n < 0) n = 0;
  long long wanted = 2LL * (static_cast<long long>(n) + 1);
  int size = 1;
  int bits = 1;
  // Sizes stay within int: 2^30 slots is the most a table can have.
  while (size < wanted && size < (1 << 30)) {
    size <<= 1;
    ++bits;
  }
  HashSlot* slots = new HashSlot[size];
  memset(slots, 0, sizeof(HashSlot) * size);
  return new HashTable{size, bits, hash, compare, valueCompare, keyFree, valueFree, slots};
}

int hash_table_insert(HashTable* table, void* key, void* value, int check) {
  int index = home(table, key);
  for (int steps = 0; table->slots[index].state != HASH_SLOT_EMPTY; ++steps) {
    // Deleted slots are not reused, so a table can run out of empty slots: refuse rather than
    // probe for ever.
    if (steps >= table->size) return 0;
    HashSlot& slot = table->slots[index];
    if (check && slot.state == HASH_SLOT_USED && table->compare(key, slot.key) == 0) return 0;
    index = next(table, index);
  }
  table->slots[index] = HashSlot{key, value, HASH_SLOT_USED};
  return 1;
}

void* hash_table_retrieve(HashTable* table, const void* key, int* iterator) {
  int index;
  if (!iterator || *iterator == -1 || *iterator < 0 || *iterator >= table->size)
    index = home(table, key);
  else
    index = next(table, *iterator);
  for (int steps = 0; steps < table->size; ++steps) {
    HashSlot& slot = table->slots[index];
    if (slot.state == HASH_SLOT_EMPTY) break;
    if (slot.state == HASH_SLOT_USED && table->compare(key, slot.key) == 0) {
      if (iterator) *iterator = index;
      return slot.value;
    }
    index = next(table, index);
  }
  return HASH_NO_VALUE;
}

void hash_table_delete(HashTable* table, const void* key, void* value) {
  // The removed entries are freed only after the walk: the caller's key may be the stored one.
  std::vector<HashSlot> removed;
  int index = home(table, key);
  int steps = 0;
  for (; steps < table->size; ++steps) {
    HashSlot& slot = table->slots[index];
    if (slot.state == HASH_SLOT_EMPTY) break;
    if (slot.state == HASH_SLOT_USED) {
      if (table->compare(key, slot.key) == 0 && valueMatches(table, value, slot.value)) {
        slot.state = HASH_SLOT_DELETED;
        if (table->keyFree || table->valueFree) removed.push_back(slot);
      } else {
        // An entry whose home slot was just freed moves back there, keeping chains short.
        HashSlot& homeSlot = table->slots[home(table, slot.key)];
        if (homeSlot.state == HASH_SLOT_DELETED) {
          homeSlot = slot;
          slot.state = HASH_SLOT_DELETED;
        }
      }
    }
    index = next(table, index);
  }
  if (steps < table->size) clearDeletedBefore(table, index);
  for (HashSlot& slot : removed) freeEntry(table, slot);
}

void hash_table_destroy(HashTable* table) {
  if (!table) return;
  for (int i = 0; i < table->size; ++i)
    if (table->slots[i].state == HASH_SLOT_USED) freeEntry(table, table->slots[i]);
  delete[] table->slots;
  delete table;
}

int hash_string_calc(int size, int bits, const void* key) {
  if (size != stringStepSize) {
    stringStepSize = size;
    stringStep = stringStepFor(bits);
  }
  uint32_t h = 0;
  int position = 0;
  for (const unsigned char* p = static_cast<const unsigned char*>(key); *p; ++p) {
    h ^= static_cast<uint32_t>(*p) << position;
    position = (position + stringStep) % bits;
  }
  return static_cast<int>(h % static_cast<uint32_t>(size));
}

int hash_string_mix_calc(int size, int bits, const void* key) {
  (void)bits;
  // FNV-1a over the bytes, then the MurmurHash3 finalizer, so that keys differing in a single
  // character land far apart.
  uint32_t h = 2166136261u;
  for (const unsigned char* p = static_cast<const unsigned char*>(key); *p; ++p) {
    h ^= *p;
    h *= 16777619u;
  }
  h ^= h >> 16;
  h *= 0x85ebca6bu;
  h ^= h >> 13;
  h *= 0xc2b2ae35u;
  h ^= h >> 16;
  return static_cast<int>(h & static_cast<uint32_t>(size - 1));
}

int hash_string_compare(const void* a, const void* b) {
  return strcmp(static_cast<const char*>(a), static_cast<const char*>(b));
}

int hash_int_calc(int size, int bits, const void* key) {
  (void)bits;
  intptr_t slot = reinterpret_cast<intptr_t>(key) % size;
  // Keys are article numbers, never negative; a negative one must still land inside the table.
  return static_cast<int>(slot < 0 ? slot + size : slot);
}

int hash_int_mix_calc(int size, int bits, const void* key) {
  (void)bits;
  // The SplitMix64 finalizer: every bit of the number reaches the low bits taken.
  uint64_t h = static_cast<uint64_t>(reinterpret_cast<intptr_t>(key));
  h ^= h >> 30;
  h *= 0xbf58476d1ce4e5b9ull;
  h ^= h >> 27;
  h *= 0x94d049bb133111ebull;
  h ^= h >> 31;
  return static_cast<int>(h & static_cast<uint64_t>(size - 1));
}

int hash_int_compare(const void* a, const void* b) {
  intptr_t x = reinterpret_cast<intptr_t>(a);
  intptr_t y = reinterpret_cast<intptr_t>(b);
  // The sign of a - b: the difference itself need not fit an int.
  return x < y ? -1 : (x > y ? 1 : 0);
}

uint64_t hashBytes(const char* data, size_t length) {
  uint64_t h = 0x9e3779b97f4a7c15ull ^ length;
  for (; length >= 8; data += 8, length -= 8) {
    uint64_t word;
    memcpy(&word, data, 8);
    h = (h ^ word) * 0xff51afd7ed558ccdull;
    h ^= h >> 29;
  }
  uint64_t word = 0;
  memcpy(&word, data, length);
  h = (h ^ word) * 0xc4ceb9fe1a85ec53ull;
  h ^= h >> 32;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 29;
  return h;
}
