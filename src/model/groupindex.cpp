#include "model/groupindex.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "model/artstruct.h"
#include "model/hash.h"

namespace {

// An empty slot has no group.  The hash is kept so that a probe rarely has to look at a name:
// most slots it passes belong to other names, and their hashes differ.
struct GroupIndexSlot {
  uint32_t hash;
  uint32_t several;  // more than one group of this name was added
  Newsgroup* group;
};

constexpr size_t GROUP_INDEX_INITIAL_SLOTS = 64;

// The text hash of model/hash.h; a slot keeps its low half, and the low bits pick the slot.
uint32_t groupIndexHash(const char* name, size_t length) {
  return static_cast<uint32_t>(hashBytes(name, length));
}

}  // namespace

struct GroupIndex {
  std::vector<GroupIndexSlot> slots;  // a power of two in size
  size_t used = 0;                    // slots holding a name
  size_t count = 0;                   // groups added
};

namespace {

// The position of the slot holding `name`, or of the empty slot where it would go.
size_t groupIndexProbe(const std::vector<GroupIndexSlot>& slots, const char* name,
                       uint32_t hash) {
  size_t mask = slots.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const GroupIndexSlot& slot = slots[i];
    if (!slot.group) return i;
    if (slot.hash == hash && strcmp(slot.group->name, name) == 0) return i;
  }
}

void groupIndexGrow(GroupIndex* index) {
  std::vector<GroupIndexSlot> old;
  old.swap(index->slots);
  index->slots.assign(old.empty() ? GROUP_INDEX_INITIAL_SLOTS : old.size() * 2, GroupIndexSlot{});
  size_t mask = index->slots.size() - 1;
  for (const GroupIndexSlot& slot : old) {
    if (!slot.group) continue;
    // Names are unique among the slots, so each one only needs an empty place.
    size_t i = slot.hash & mask;
    while (index->slots[i].group) i = (i + 1) & mask;
    index->slots[i] = slot;
  }
}

}  // namespace

GroupIndex* groupIndexCreate() { return new GroupIndex; }

void groupIndexFree(GroupIndex* index) { delete index; }

void groupIndexAdd(GroupIndex* index, Newsgroup* group) {
  // Below 70% full, probe runs stay a slot or two long.
  if ((index->used + 1) * 10 > index->slots.size() * 7) groupIndexGrow(index);
  uint32_t hash = groupIndexHash(group->name, strlen(group->name));
  GroupIndexSlot* slot = &index->slots[groupIndexProbe(index->slots, group->name, hash)];
  ++index->count;
  if (slot->group) {
    slot->several = 1;
    return;
  }
  *slot = GroupIndexSlot{hash, 0, group};
  ++index->used;
}

int groupIndexFind(const GroupIndex* index, const char* name, Newsgroup** group) {
  if (index->slots.empty()) return GROUP_INDEX_ABSENT;
  uint32_t hash = groupIndexHash(name, strlen(name));
  const GroupIndexSlot* slot = &index->slots[groupIndexProbe(index->slots, name, hash)];
  if (!slot->group) return GROUP_INDEX_ABSENT;
  if (slot->several) return GROUP_INDEX_SEVERAL;
  *group = slot->group;
  return GROUP_INDEX_FOUND;
}

size_t groupIndexCount(const GroupIndex* index) { return index->count; }

namespace {

// How many names back the record, and the name text, of a fed name are fetched.
constexpr unsigned AHEAD_RECORD = 3;
constexpr unsigned AHEAD_NAME = 5;

// The first used slot with that hash (the name is not compared: a hint needs no certainty).
const GroupIndexSlot* groupIndexHintSlot(const GroupIndex* index, uint32_t hash) {
  size_t mask = index->slots.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const GroupIndexSlot& slot = index->slots[i];
    if (!slot.group) return nullptr;
    if (slot.hash == hash) return &slot;
  }
}

}  // namespace

void groupIndexPrefetch(const GroupIndex* index, GroupIndexAhead* ahead, const char* name,
                        size_t length) {
  if (index->slots.empty()) return;
  constexpr unsigned RING = GroupIndexAhead::RING;
  uint32_t hash = groupIndexHash(name, length);
  ahead->hashes[ahead->fed % RING] = hash;
  __builtin_prefetch(&index->slots[hash & (index->slots.size() - 1)]);
  if (ahead->fed >= AHEAD_RECORD) {
    const GroupIndexSlot* slot = groupIndexHintSlot(index, ahead->hashes[(ahead->fed - AHEAD_RECORD) % RING]);
    if (slot) __builtin_prefetch(slot->group);
  }
  if (ahead->fed >= AHEAD_NAME) {
    const GroupIndexSlot* slot = groupIndexHintSlot(index, ahead->hashes[(ahead->fed - AHEAD_NAME) % RING]);
    if (slot) __builtin_prefetch(slot->group->name);
  }
  ++ahead->fed;
}
