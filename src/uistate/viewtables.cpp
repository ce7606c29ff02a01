/*
 * Keeps two tables keyed by opaque widget pointers and answers what the caller has to switch or
 * restore. The redisplay part counts nested batches and remembers whether drawing is off, so begin
 * and end calls have to pair up. The cursor part hands out indices on find and insert, which
 * release takes back. In both, a null pointer marks a free entry.
 */
#include "uistate/viewtables.h"

#include <vector>

namespace {

struct RedisplayEntry {
  const void* widget = nullptr;  // null: a free entry
  int count = 0;
  bool disabled = false;
};

RedisplayEntry RedisplayTable[REDISPLAY_TABLE_SIZE];

RedisplayEntry* findEntry(const void* view) {
  // Null would otherwise match a free entry.
  if (view == nullptr) return nullptr;
  for (auto& e : RedisplayTable) {
    if (e.widget == view) return &e;
  }
  return nullptr;
}

struct CursorRecord {
  const void* widget = nullptr;  // null: a free entry
  unsigned long cursor = 0;
};

std::vector<CursorRecord> cursors;
size_t current_position = 0;

// The first index from current_position to the end, then from the start, whose widget is `w`.
int searchFrom(const void* w) {
  size_t n = cursors.size();
  for (size_t k = 0; k < n; ++k) {
    // The modulo also covers current_position one past the last entry, where a hit on that entry
    // leaves it.
    size_t i = (current_position + k) % n;
    if (cursors[i].widget == w) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace

void redisplayBatchBegin(const void* view) {
  if (view == nullptr) return;
  RedisplayEntry* e = findEntry(view);
  if (e == nullptr) {
    for (auto& free : RedisplayTable) {
      if (free.widget == nullptr) {
        e = &free;
        break;
      }
    }
    // The table is full: while the view has no entry, its change and end calls answer false.
    if (e == nullptr) return;
    *e = RedisplayEntry{view, 0, false};
  }
  ++e->count;
}

bool redisplayBatchBeforeChange(const void* view) {
  RedisplayEntry* e = findEntry(view);
  if (e == nullptr || e->disabled) return false;
  e->disabled = true;
  return true;
}

bool redisplayBatchEnd(const void* view) {
  RedisplayEntry* e = findEntry(view);
  if (e == nullptr) return false;
  // For begin, begin, change, end, end, the first end lowers the count to 1 and answers false; the
  // second frees the entry and answers true, because the change had set disabled.
  if (--e->count > 0) return false;
  bool wasDisabled = e->disabled;
  *e = RedisplayEntry();
  return wasDisabled;
}

bool redisplayBatchDisplay(const void* view) {
  RedisplayEntry* e = findEntry(view);
  if (e == nullptr || !e->disabled) return false;
  e->disabled = false;
  return true;
}

void redisplayBatchForget(const void* view) {
  RedisplayEntry* e = findEntry(view);
  if (e != nullptr) *e = RedisplayEntry();
}

int redisplayBatchCount(const void* view) {
  RedisplayEntry* e = findEntry(view);
  return e == nullptr ? 0 : e->count;
}

void redisplayBatchReset() {
  for (auto& e : RedisplayTable) e = RedisplayEntry();
}

int cursorTableFind(const void* widget) {
  if (widget == nullptr) return -1;
  int i = searchFrom(widget);
  if (i >= 0) current_position = static_cast<size_t>(i) + 1;
  return i;
}

int cursorTableInsert(const void* widget, unsigned long savedCursor) {
  // Searching for null finds a released entry to reuse.
  int i = searchFrom(nullptr);
  if (i < 0) {
    cursors.push_back(CursorRecord());
    i = static_cast<int>(cursors.size()) - 1;
  }
  cursors[static_cast<size_t>(i)] = CursorRecord{widget, savedCursor};
  current_position = static_cast<size_t>(i) + 1;
  return i;
}

unsigned long cursorTableRelease(int index) {
  if (index < 0 || static_cast<size_t>(index) >= cursors.size()) return 0;
  CursorRecord& r = cursors[static_cast<size_t>(index)];
  unsigned long saved = r.cursor;
  // The entry is emptied but not erased, so the indices of other records stay valid.
  r = CursorRecord();
  return saved;
}

size_t cursorTableUsed() {
  size_t n = 0;
  for (const auto& r : cursors) n += r.widget != nullptr;
  return n;
}

void cursorTableReset() {
  cursors.clear();
  current_position = 0;
}
