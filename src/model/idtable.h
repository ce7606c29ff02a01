#pragma once

// Message-ids to article numbers, for linking a group's threads: open addressing over compact
// slots (two words each, about 1.5 slots per entry).  The table holds each
// id through the text store (model/textstore.h): a stored text costs no copy, just one more
// holder, so the table stays valid whatever happens to the records meanwhile.

#include <cstddef>

struct IdTable;

// A table for at most `entries` ids.
IdTable* idTableCreate(size_t entries);
// Adds the id (not none, not empty) for article `number` (1 .. ARTICLE_NUMBER_MAX).  An id
// already present keeps its first number.  False when the table is full or the arguments are
// unusable.
bool idTableAdd(IdTable* table, const char* id, long number);
// The number of the id given by its `length` characters (not necessarily terminated), or -1.
long idTableFind(const IdTable* table, const char* id, size_t length);
// Releases the table and its holds on the ids.  None is ignored.
void idTableFree(IdTable* table);
