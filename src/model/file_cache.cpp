#include "model/file_cache.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>

#include "core/tempnam.h"
#include "model/fcopy.h"

FileCacheRecord* FileCache = nullptr;

namespace {

constexpr long FILE_CACHE_DEFAULT_CAPACITY = 100;

bool fileCacheIdle(const FileCacheEntry& e) {
  return (e.state & CACHE_USED) && !(e.state & (CACHE_LOCKED | CACHE_OPEN));
}

bool fileCacheBusy(const FileCacheEntry& e) { return e.state & (CACHE_LOCKED | CACHE_OPEN); }

// Whether `entry` is one of the cache's slots.
bool fileCacheHolds(const FileCacheRecord* cache, const FileCacheEntry* entry) {
  std::less<const FileCacheEntry*> before;
  return entry && !before(entry, cache->entries) && before(entry, cache->entries + cache->capacity);
}

// Step 1 of opening: the first slot from `next` on that is unused or idle; -1 when every slot
// is locked or open.
long fileCacheFindSlot(const FileCacheRecord* cache) {
  for (long i = 0; i < cache->capacity; ++i) {
    long slot = (cache->next + i) % cache->capacity;
    if (!fileCacheBusy(cache->entries[slot])) return slot;
  }
  return -1;
}

// Creates the slot's file, making room in ever larger steps while creation fails; the open
// descriptor, or -1.
int fileCacheCreate(FileCacheRecord* cache, std::string* name) {
  long wanted = 1;
  for (;;) {
    int fd = -1;
    char* made = utTempnam(cache->directory, cache->prefix, &fd);
    if (!made) return -1;  // no name can be made
    if (fd >= 0) {
      *name = made;
      free(made);
      return fd;
    }
    free(made);
    if (!file_cache_free_space(cache, wanted)) return -1;
    wanted = wanted > std::numeric_limits<long>::max() / 2 ? wanted : wanted * 2;
  }
}

// Whether the cache is within its limit; a negative limit counts as none.
bool fileCacheWithinLimit(const FileCacheRecord* cache) {
  return cache->sizeLimit <= 0 || cache->total <= static_cast<unsigned long>(cache->sizeLimit);
}

}  // namespace

FileCacheRecord* file_cache_create(const char* directory, const char* prefix, long capacity,
                                   long sizeLimit) {
  FileCacheRecord* cache = new FileCacheRecord;
  cache->directory = directory;
  cache->prefix = prefix;
  cache->capacity = capacity > 0 ? capacity : FILE_CACHE_DEFAULT_CAPACITY;
  cache->sizeLimit = sizeLimit > 0 ? sizeLimit : 0;
  cache->entries = new FileCacheEntry[cache->capacity];
  return cache;
}

int file_cache_destroy(FileCacheRecord* cache) {
  long remaining = 0;
  for (long i = 0; i < cache->capacity; ++i) {
    FileCacheEntry& e = cache->entries[i];
    if (fileCacheIdle(e))
      file_cache_file_destroy(cache, &e);
    else if (e.state & CACHE_USED)
      ++remaining;
  }
  if (remaining > 0) return 0;
  delete[] cache->entries;
  delete cache;
  return 1;
}

void file_cache_destroy_at_exit(FileCacheRecord* cache) {
  if (!cache) return;
  for (long i = 0; i < cache->capacity; ++i) {
    FileCacheEntry& e = cache->entries[i];
    if ((e.state & CACHE_USED) && !e.name.empty()) unlink(e.name.c_str());
  }
  delete[] cache->entries;
  delete cache;
}

FILE* file_cache_file_open(FileCacheRecord* cache, FileCacheEntry** cell) {
  // A cell owns one file: the one it held before is given back (it stays as an idle file).
  if (fileCacheHolds(cache, *cell) && (*cell)->owner == cell) file_cache_file_release(cache, *cell);
  *cell = nullptr;
  long slot = fileCacheFindSlot(cache);
  if (slot < 0) return nullptr;
  FileCacheEntry& e = cache->entries[slot];
  if (e.state & CACHE_USED) file_cache_file_destroy(cache, &e);
  std::string name;
  int fd = fileCacheCreate(cache, &name);
  if (fd < 0) return nullptr;
  FILE* stream = fdopen(fd, "w+");
  if (!stream) {
    close(fd);
    unlink(name.c_str());
    return nullptr;
  }
  e.name = std::move(name);
  e.size = 0;
  e.state = CACHE_USED | CACHE_OPEN;
  e.owner = cell;
  *cell = &e;
  cache->next = (slot + 1) % cache->capacity;
  return stream;
}

int file_cache_file_close(FileCacheRecord* cache, FileCacheEntry* entry) {
  entry->state = static_cast<uint8_t>((entry->state & ~CACHE_OPEN) | CACHE_LOCKED);
  struct stat st;
  if (stat(entry->name.c_str(), &st) != 0) return 0;
  // Closing twice must not count the file twice.
  cache->total -= static_cast<unsigned long>(entry->size);
  entry->size = static_cast<long>(st.st_size);
  cache->total += static_cast<unsigned long>(entry->size);
  file_cache_free_space(cache, 0);
  return 1;
}

void file_cache_file_destroy(FileCacheRecord* cache, FileCacheEntry* entry) {
  if (!entry) return;
  file_cache_file_release(cache, entry);
  if (!entry->name.empty()) unlink(entry->name.c_str());
  entry->name.clear();
  entry->name.shrink_to_fit();
  cache->total -= static_cast<unsigned long>(entry->size);
  entry->size = 0;
  entry->state = 0;
}

void file_cache_file_release(FileCacheRecord* cache, FileCacheEntry* entry) {
  (void)cache;
  if (!entry) return;
  entry->state = static_cast<uint8_t>(entry->state & ~(CACHE_LOCKED | CACHE_OPEN));
  // Only while the cell still refers to this entry: its owner may have reused it.
  if (entry->owner && *entry->owner == entry) *entry->owner = nullptr;
  entry->owner = nullptr;
}

void file_cache_file_lock(FileCacheRecord* cache, FileCacheEntry* entry) {
  (void)cache;
  if (entry) entry->state |= CACHE_LOCKED;
}

void file_cache_file_unlock(FileCacheRecord* cache, FileCacheEntry* entry) {
  (void)cache;
  if (entry) entry->state = static_cast<uint8_t>(entry->state & ~CACHE_LOCKED);
}

const char* file_cache_file_name(FileCacheRecord* cache, FileCacheEntry* entry) {
  (void)cache;
  if (!entry || entry->name.empty()) return nullptr;
  return entry->name.c_str();
}

void file_cache_file_copy(FileCacheRecord* cache, FileCacheEntry* source, FileCacheEntry** cell) {
  if (!source || source->name.empty()) {
    *cell = nullptr;
    return;
  }
  // Copying into the cell that owns the source: the cell gives the source up first.
  if (*cell == source && source->owner == cell) file_cache_file_release(cache, source);
  // The source stays locked until the copy is complete, so that making room cannot delete it.
  uint8_t saved = source->state;
  source->state |= CACHE_LOCKED;
  FILE* stream = file_cache_file_open(cache, cell);
  if (!stream) {
    source->state = saved;
    *cell = nullptr;
    return;
  }
  FileCacheEntry* copy = *cell;
  bool ok = fcopyInto(source->name.c_str(), fileno(stream)) == 0;
  ok = (fclose(stream) == 0) && ok;
  source->state = saved;
  if (!ok || !file_cache_file_close(cache, copy)) {
    file_cache_file_destroy(cache, copy);
    *cell = nullptr;
  }
}

int file_cache_free_space(FileCacheRecord* cache, long wanted) {
  long freed = 0;
  bool deleted = false;
  // Backwards from the most recently opened slot; `next` itself, the oldest, is reused next.
  for (long i = 1; i < cache->capacity; ++i) {
    if (fileCacheWithinLimit(cache) && freed >= wanted) break;
    FileCacheEntry& e = cache->entries[(cache->next - i + cache->capacity) % cache->capacity];
    if (!fileCacheIdle(e)) continue;
    freed = e.size > std::numeric_limits<long>::max() - freed ? std::numeric_limits<long>::max()
                                                              : freed + e.size;
    file_cache_file_destroy(cache, &e);
    deleted = true;
  }
  return deleted ? 1 : 0;
}

const char* file_cache_dir_get(FileCacheRecord* cache) { return cache->directory; }

char* file_cache_name_get(FileCacheRecord* cache) {
  return utTempnam(cache->directory, cache->prefix);
}
