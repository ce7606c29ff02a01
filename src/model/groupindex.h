#pragma once

// A hash index of groups by name, kept beside NewsGroupTable so that finding a group by its
// name costs one probe instead of a walk down the tree comparing names.  The tree stays the
// table: it holds every group and gives the ordered iteration; the index only answers lookups,
// and answers them exactly as the tree would.
//
// The index holds pointers to the groups and reads their `name`; it never owns or frees a
// group.  Open addressing with linear probing over a power-of-two slot array that doubles
// before it is 70% full.

#include <cstddef>
#include <cstdint>

struct Newsgroup;
struct GroupIndex;

// What groupIndexFind found.
enum GroupIndexResult {
  GROUP_INDEX_ABSENT = 0,   // no group of that name was added
  GROUP_INDEX_FOUND = 1,    // exactly one group of that name was added: it is in *group
  GROUP_INDEX_SEVERAL = 2,  // several were added; which one a lookup means is the tree's to say
};

// A new empty index; release it with groupIndexFree (a null index is ignored there).
GroupIndex* groupIndexCreate();
void groupIndexFree(GroupIndex* index);

// Adds a group under its own name (which must not change while it is indexed).  Adding a
// second group of an existing name marks that name GROUP_INDEX_SEVERAL.
void groupIndexAdd(GroupIndex* index, Newsgroup* group);

// Looks the name up; *group is set for GROUP_INDEX_FOUND only.
int groupIndexFind(const GroupIndex* index, const char* name, Newsgroup** group);

// The number of groups added (names added twice counted twice).
size_t groupIndexCount(const GroupIndex* index);

// Lookups announced ahead.  Fed every name some lookups before it is looked up, in the order of
// the lookups, it fetches into the cache the slot of the name just fed, the record found in the
// slot of a name fed a few names earlier (that slot has arrived by then) and the name text of
// a record found earlier still, so that the lookups themselves rarely wait for memory.  A hint
// only: it changes nothing, and a name never looked up costs nothing but the fetches.
struct GroupIndexAhead {
  static constexpr unsigned RING = 8;
  uint32_t hashes[RING] = {};
  unsigned fed = 0;
};
void groupIndexPrefetch(const GroupIndex* index, GroupIndexAhead* ahead, const char* name,
                        size_t length);
