#pragma once

// The article file cache: a fixed number of slots, each naming one temporary file, with a total
// size limit and round-robin reuse of slots.  Articles are shown, saved, included and
// prefetched from these files.
//
// A file is owned by exactly one caller variable, its cell: a `FileCacheEntry*` that the caller
// keeps and whose address it hands to file_cache_file_open or file_cache_file_copy.  Whenever
// the cache releases or deletes an entry it sets that cell to null, so the owner sees that its
// file is gone and fetches it again.  The cache deletes on its own only idle files (used,
// neither locked nor open); a locked or open file goes only when its owner destroys it or at
// exit.
//
// Files are created exclusively (O_CREAT|O_EXCL, mode 0600) through utTempnam, in the
// program's private temporary directory when it exists.
//
// Every operation needs a cache; passing none is a programming error.

#include <cstdint>
#include <cstdio>
#include <string>

// Slot states.
constexpr uint8_t CACHE_LOCKED = 1;  // in use by its owner, never deleted by the cache
constexpr uint8_t CACHE_OPEN = 2;    // being written
constexpr uint8_t CACHE_USED = 4;    // the slot holds a file

struct FileCacheEntry {
  std::string name;  // path of the file; empty while the slot is unused
  long size = 0;     // bytes, recorded when the file was closed (0 while being written)
  uint8_t state = 0;
  FileCacheEntry** owner = nullptr;  // the caller's cell, or none
};

struct FileCacheRecord {
  const char* directory = nullptr;  // not owned; may be none
  const char* prefix = nullptr;     // not owned
  FileCacheEntry* entries = nullptr;  // `capacity` slots
  long next = 0;                      // where the search for a slot starts
  long capacity = 0;
  long sizeLimit = 0;  // total bytes allowed for the files; 0 means no limit
  unsigned long total = 0;  // sum of the recorded sizes of the files in use
};

// The program's one cache, made at start-up (prefix "zaf") and destroyed on exit; null before
// and after.
extern FileCacheRecord* FileCache;

// A new cache for files in `directory` named "<prefix>...".  `capacity` 0 (or less) means 100
// slots; `sizeLimit` 0 (or less) means no limit.  The strings are not copied and must outlive
// the cache.
FileCacheRecord* file_cache_create(const char* directory, const char* prefix, long capacity,
                                   long sizeLimit);

// Deletes every idle file.  1 when the cache was freed as well; 0 when some files are still
// locked or open (they stay, with their cells, and nothing is freed).
int file_cache_destroy(FileCacheRecord* cache);

// For the exit paths: deletes every file of the cache whatever its state and frees the cache.
// The cells are not touched (their owners may be gone already).
void file_cache_destroy_at_exit(FileCacheRecord* cache);

// A writable stream on a new empty file in the next free slot (an unused slot, or an idle one
// whose file is deleted and whose owner's cell is cleared), starting the search at `next`.  The
// entry that `*cell` held before is released first.  On success `*cell` points to the new
// entry, which is CACHE_USED + CACHE_OPEN; the caller writes, closes the stream itself (fclose)
// and then calls file_cache_file_close.  Null (and `*cell` null) when every slot is locked or
// open, or no file can be created even after deleting idle files.
[[nodiscard]] FILE* file_cache_file_open(FileCacheRecord* cache, FileCacheEntry** cell);

// After the caller closed the stream: the entry becomes locked (no longer open), its size is
// read from the file system and recorded, and the limits are enforced (idle files deleted while
// the total exceeds the limit).  1; 0 when the file cannot be examined (size not recorded).
int file_cache_file_close(FileCacheRecord* cache, FileCacheEntry* entry);

// Releases the entry, deletes its file and marks the slot unused.  No entry: nothing.
void file_cache_file_destroy(FileCacheRecord* cache, FileCacheEntry* entry);

// Clears CACHE_LOCKED and CACHE_OPEN, clears the owner's cell and forgets the owner; the file
// stays until its slot is reused or room is needed.  No entry: nothing.
void file_cache_file_release(FileCacheRecord* cache, FileCacheEntry* entry);

// Set / clear CACHE_LOCKED.  No entry: nothing.
void file_cache_file_lock(FileCacheRecord* cache, FileCacheEntry* entry);
void file_cache_file_unlock(FileCacheRecord* cache, FileCacheEntry* entry);

// The entry's file path, valid while the entry holds the file; null for no entry.
const char* file_cache_file_name(FileCacheRecord* cache, FileCacheEntry* entry);

// Makes a locked copy of the source's file in a new entry for `cell`.  The source cannot be
// deleted while the copy is made.  The copy is written into the new file as created, never by
// re-creating its name.  `*cell` gets the new entry, or null when there is no source file, no
// slot, or the copy fails.
void file_cache_file_copy(FileCacheRecord* cache, FileCacheEntry* source, FileCacheEntry** cell);

// Deletes idle files, the most recently opened first, until the total is within the limit and
// at least `wanted` bytes were freed.  1 if any file was deleted, else 0.
int file_cache_free_space(FileCacheRecord* cache, long wanted);

// The cache's directory (may be null).
const char* file_cache_dir_get(FileCacheRecord* cache);

// A new unique file name from utTempnam(directory, prefix); the file is created (empty) with
// it.  Owned: free() it.  Null when no name could be made.
char* file_cache_name_get(FileCacheRecord* cache);
