/*
 * Loads the groups' cached active lines from a file and writes them back, sharing that file with
 * lines of other kinds. The first character tells them apart: an entry is 'A' followed by the
 * active line, so reading passes over everything else and rewriting copies it through.
 */
#include "nntp/activecache.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/mesg.h"
#include "core/mesg_strings.h"
#include "model/artstruct.h"
#include "model/varfile.h"
#include "nntp/server.h"

void active_cache_read(const char* file) {
  FILE* in = fopen(file, "r");
  if (!in) {
    if (errno != ENOENT) {
      mesgPane(MESG_ERROR, 0, "Cannot open file `%s':\n\t%s.", file, mesgErrorText(errno));
    }
    return;
  }
  char* buffer = nullptr;
  size_t capacity = 0;
  ssize_t length;
  std::string whole;
  while ((length = getline(&buffer, &capacity, in)) >= 0) {
    if (length > 0 && buffer[length - 1] == '\n') buffer[--length] = '\0';
    if (buffer[0] != 'A') continue;
    // Copied before parse_active_line gets the writable buffer, so that the message below can
    // quote the entry with its 'A'.
    whole.assign(buffer, size_t(length));
    int result = parse_active_line(buffer + 1, true, nullptr);
    // Results 0, 2 and 3 pass silently; after a report the loop goes on with the next line.
    if (result == 1)
      mesgPane(MESG_ERROR, 0, "Skipping bogus active cache entry `%s'.", whole.c_str());
    else if (result != 0 && result != 2 && result != 3)
      mesgPane(MESG_ERROR, 0, "Internal ZAF error: unknown response %d from %s in %s.", result,
               "parse_active_line", "active_cache_read");
  }
  free(buffer);
  fclose(in);
}

int active_cache_write(const char* file, Newsgroup* const* groups, uint32_t count,
                       bool writeActive) {
  bool ok = var_rewrite_file(
      file,
      [](FILE* out, std::string_view line) {
        // Old entries are dropped here whatever writeActive says; when it is false, the file ends
        // up with none.
        if (!line.empty() && line[0] == 'A') return;
        fprintf(out, "%.*s\n", int(line.size()), line.data());
      },
      [&](FILE* out) {
        if (!writeActive) return;
        for (uint32_t i = 0; i < count; ++i)
          fprintf(out, "%c%s\n", 'A', unparse_active_line(groups[i]));
      },
      true);
  return ok ? 0 : -1;
}
