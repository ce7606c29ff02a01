#pragma once

// The active cache: with cacheActive on, the cache file also keeps the active lines of the
// user's groups, each as "A" followed by the line, so that start-up can skip the server's full
// list.  Other lines of the file (variables, anything else) are kept unchanged.

#include <cstdint>

struct Newsgroup;

// Enters every cached group of the file into NewsGroupTable (new groups marked fromCache).  A
// missing file is normal; a file that cannot be opened is reported; a malformed line is
// reported as "Skipping bogus active cache entry `%s'." and skipped.
void active_cache_read(const char* file);
// Rewrites the file without its old "A" lines and, when writeActive is true, with one "A" line
// for each of the first `count` groups, in order.  0 on success, -1 on failure (reported; the
// old file is left intact).
[[nodiscard]] int active_cache_write(const char* file, Newsgroup* const* groups, uint32_t count,
                                     bool writeActive);
