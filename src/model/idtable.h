#pragma once

// Message-ids to article numbers, for linking a group's threads: open addressing over one word
// per slot (a 32-bit hash tag and the article number; about 1.5 slots per entry).  The ids
// themselves stay where they are, in the articles' records: the table asks for an article's id
// through `idOf` whenever a tag agrees, so it holds no copy of any.

#include <cstddef>

struct IdTable;

// The current message-id of article `number` (none when it has none).
using IdTableIdOf = const char* (*)(void* closure, long number);

// A table for at most `entries` ids, reading them through idOf(closure, number).
IdTable* idTableCreate(size_t entries, IdTableIdOf idOf, void* closure);
// Adds article `number` (1 .. ARTICLE_NUMBER_MAX) under its id `id` (not none, not empty).  An
// id already present keeps its first number.  False when the table is full or the arguments
// are unusable.
bool idTableAdd(IdTable* table, const char* id, long number);
// The number of the id given by its `length` characters (not necessarily terminated), or -1.
long idTableFind(const IdTable* table, const char* id, size_t length);
// The same, for callers that look up or add many ids in a row: the hash of an id, a hint that
// the slot of that hash will be wanted soon (its memory is fetched meanwhile, so that the misses
// of several look-ups overlap), and adding or finding with the hash already taken.
unsigned long long idTableHash(const char* id, size_t length);
void idTablePrefetch(const IdTable* table, unsigned long long hash);
bool idTableAddHashed(IdTable* table, const char* id, size_t length, unsigned long long hash,
                      long number);
long idTableFindHashed(const IdTable* table, const char* id, size_t length,
                       unsigned long long hash);
// Releases the table.  None is ignored.
void idTableFree(IdTable* table);
