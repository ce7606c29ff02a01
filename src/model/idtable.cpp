/*
 * Finds article numbers by message-id in an array of words that each pack half of a 64-bit hash
 * with a number. Adding and finding walk the same path: the hash gives a home slot and a tag, and
 * slots are tried in turn until the id or an empty slot turns up. Only a matching tag makes the
 * walk read an id through the callback, so an indexed article's id must stay unchanged.
 */
#include "model/idtable.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/utils.h"
#include "model/artstruct.h"
#include "model/hash.h"

struct IdTable {
  size_t size;     // slots
  size_t entries;  // used slots
  // Per slot: the low half of the id's hash and the article number (0: empty).
  uint64_t* slots;
  IdTableIdOf idOf;
  void* closure;
};

namespace {

struct Probe {
  size_t home;
  uint32_t tag;
};

// Scales the hash to 0 .. size-1 by its high bits, so the size need not be a power of two: hash
// 2^63 with 23 slots gives home 11. The tag takes the low bits, which still tell neighbours apart.
Probe probeOf(const IdTable* table, uint64_t h) {
  return {static_cast<size_t>((static_cast<unsigned __int128>(h) * table->size) >> 64),
          static_cast<uint32_t>(h)};
}

// Whether the slot's article has the id.
bool holds(const IdTable* table, uint64_t slot, const char* text, size_t length) {
  const char* id = table->idOf(table->closure, long(slot & 0xFFFFFFFFu));
  // The text need not be terminated; the final test rejects an id that merely begins with it.
  return id && strncmp(id, text, length) == 0 && id[length] == '\0';
}

size_t nextSlot(const IdTable* table, size_t i) { return i + 1 == table->size ? 0 : i + 1; }

}  // namespace

IdTable* idTableCreate(size_t entries, IdTableIdOf idOf, void* closure) {
  auto* table = static_cast<IdTable*>(utCalloc(1, sizeof(IdTable)));
  table->size = entries + entries / 2 + 8;
  table->slots = static_cast<uint64_t*>(utCalloc(table->size, sizeof(uint64_t)));
  table->idOf = idOf;
  table->closure = closure;
  return table;
}

unsigned long long idTableHash(const char* id, size_t length) { return hashBytes(id, length); }

void idTablePrefetch(const IdTable* table, unsigned long long hash) {
  if (table) __builtin_prefetch(&table->slots[probeOf(table, hash).home]);
}

bool idTableAddHashed(IdTable* table, const char* id, size_t length, unsigned long long hash,
                      long number) {
  if (!table || !id || !*id || number < 1 || number > ARTICLE_NUMBER_MAX) return false;
  // One slot must stay empty, since an empty slot is what ends a search for an absent id. Asking
  // for 10 entries gives 23 slots, of which 22 can fill.
  if (table->entries + 1 >= table->size) return false;
  Probe probe = probeOf(table, hash);
  for (size_t i = probe.home;; i = nextSlot(table, i)) {
    uint64_t slot = table->slots[i];
    if (slot == 0) {
      // The number is at least 1, so a used slot is never zero, even with a zero tag.
      table->slots[i] = uint64_t(probe.tag) << 32 | uint64_t(number);
      ++table->entries;
      return true;
    }
    if (uint32_t(slot >> 32) == probe.tag && holds(table, slot, id, length)) return true;
  }
}

bool idTableAdd(IdTable* table, const char* id, long number) {
  if (!id) return false;
  size_t length = strlen(id);
  return idTableAddHashed(table, id, length, hashBytes(id, length), number);
}

long idTableFindHashed(const IdTable* table, const char* id, size_t length,
                       unsigned long long hash) {
  if (!table || table->entries == 0) return -1;
  Probe probe = probeOf(table, hash);
  for (size_t i = probe.home;; i = nextSlot(table, i)) {
    uint64_t slot = table->slots[i];
    if (slot == 0) return -1;
    if (uint32_t(slot >> 32) == probe.tag && holds(table, slot, id, length))
      return long(slot & 0xFFFFFFFFu);
  }
}

long idTableFind(const IdTable* table, const char* id, size_t length) {
  return idTableFindHashed(table, id, length, hashBytes(id, length));
}

void idTableFree(IdTable* table) {
  if (!table) return;
  free(table->slots);
  free(table);
}
