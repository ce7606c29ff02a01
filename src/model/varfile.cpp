/*
 * Reads and rewrites a line-based file of named variables, leaving lines it does not recognise as
 * they are. Reading splits each variable line and enters it through var_set_value, which builds an
 * array closed by an entry without a name. Writing goes through var_rewrite_file, which streams
 * the old file line by line into a replacement and then lets the caller append. The `written` flag
 * of the entries links those two steps: the line pass sets it, and the append pass writes whatever
 * is still unset.
 */
#include "model/varfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/files.h"
#include "core/mesg.h"
#include "core/mesg_strings.h"
#include "core/tempnam.h"
#include "core/utils.h"

std::string cache_file;
VarEntry* cache_variables = nullptr;

namespace {

// Lines longer than this are never taken for variables (and are copied unchanged).
constexpr size_t VAR_LINE_MAX = 5119;

using File = UniqueFile;

// The old file for reading; none when it does not exist (`*failed` stays false) or cannot be
// opened (reported, `*failed` set).
File openOld(const char* file, bool* failed) {
  *failed = false;
  File in(fopen(file, "r"));
  if (!in && errno != ENOENT) {
    mesgPane(MESG_ERROR, 0, "Cannot open file `%s':\n\t%s.", file, mesgErrorText(errno));
    *failed = true;
  }
  return in;
}

// Calls `line` with each line of the stream, without its newline.
void eachLine(FILE* in, const std::function<void(std::string_view)>& line) {
  // getline reuses and regrows this one buffer, so a view handed to `line` is valid only during
  // that call.
  char* buffer = nullptr;
  size_t capacity = 0;
  ssize_t length;
  while ((length = getline(&buffer, &capacity, in)) >= 0) {
    std::string_view text(buffer, size_t(length));
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    line(text);
  }
  free(buffer);
}

// A variable line: "&" name blank value, of a length a variable may have.  Sets name and value.
bool splitVariable(std::string_view line, std::string_view* name, std::string_view* value) {
  if (line.size() > VAR_LINE_MAX || line.empty() || line[0] != '&') return false;
  // The first blank splits the line, so a value may hold blanks itself: in "&sort by date" the
  // blank is at 5, the name is the 4 characters "sort" and the value "by date".
  size_t blank = line.find(' ');
  if (blank == std::string_view::npos) return false;
  *name = line.substr(1, blank - 1);
  *value = line.substr(blank + 1);
  return true;
}

VarEntry* findEntry(VarEntry* list, std::string_view name) {
  for (VarEntry* entry = list; entry && entry->name; ++entry)
    if (name == entry->name) return entry;
  return nullptr;
}

// A copy of the value as one line: a line break would end the variable and start another line.
char* copyValue(const char* value) {
  return value ? utStrndup(value, strcspn(value, "\r\n")) : nullptr;
}

void writeVariable(FILE* out, const VarEntry* entry) {
  // A value of none is written as an empty one, so the difference is lost in the file.
  fprintf(out, "%c%s %s\n", '&', entry->name, entry->value ? entry->value : "");
}

}  // namespace

bool var_rewrite_file(const char* file, const std::function<void(FILE*, std::string_view)>& copy,
                      const std::function<void(FILE*)>& finish, bool renameNotice) {
  // The old file is read first: a failure there is reported as such, not as a write error.
  bool failed = false;
  File in = openOld(file, &failed);
  if (failed) return false;
  bool readFailed = false;
  int writeError = 0;
  ReplaceResult result = utReplaceFile(file, 0600, [&](int fd) {
    // The stream gets a duplicate because fclose closes its descriptor, while `fd` still belongs
    // to utReplaceFile.
    UniqueFd copyFd(dup(fd));
    File out(copyFd.fd >= 0 ? fdopen(copyFd.fd, "w") : nullptr);
    if (!out) return false;
    copyFd.release();
    if (in) {
      eachLine(in.get(), [&](std::string_view line) { copy(out.get(), line); });
      // The line loop also ends on a read error; without this check a cut-off copy would replace
      // the old file.
      if (ferror(in.get())) {
        readFailed = true;
        mesgPane(MESG_ERROR, 0, "Cannot open file `%s':\n\t%s.", file, mesgErrorText(errno));
        return false;
      }
    }
    finish(out.get());
    bool written = fflush(out.get()) == 0 && !ferror(out.get());
    // Saved before fclose, which may change errno; a close error counts only when the flush
    // succeeded, so the first failure is the one reported.
    writeError = errno;
    if (fclose(out.release()) != 0 && written) {
      written = false;
      writeError = errno;
    }
    errno = writeError;
    return written;
  });
  // A failed read was reported already; it is what failed the write.
  if (result.stage == REPLACE_WRITE && readFailed) return false;
  if (result.stage == REPLACE_RENAME && renameNotice)
    fprintf(stderr, "rename(%s, %s) failed\n", result.tempPath.c_str(), file);
  if (result.stage == REPLACE_CREATE) {
    mesgPane(MESG_ERROR, 0, "Cannot open temporary file `%s':\n\t%s.",
             result.tempPath.empty() ? file : result.tempPath.c_str(), mesgErrorText(result.error));
    return false;
  }
  return utReplaceReported(result, file);
}

VarEntry* var_read_write_file(const char* file, VarEntry* list) {
  if (!list) {
    bool failed = false;
    File in = openOld(file, &failed);
    if (!in) return nullptr;
    // One zeroed entry is the end mark, so an existing file without variables gives an empty list
    // rather than none.
    VarEntry* read = static_cast<VarEntry*>(utCalloc(1, sizeof(VarEntry)));
    eachLine(in.get(), [&](std::string_view line) {
      std::string_view name, value;
      if (!splitVariable(line, &name, &value)) return;
      // The array may move as it grows, hence the address of `read`. When a name repeats, its last
      // line wins.
      var_set_value(&read, std::string(name).c_str(), std::string(value).c_str());
    });
    return read;
  }
  // Flags left from an earlier write would make listed variables vanish from the file.
  for (VarEntry* entry = list; entry->name; ++entry) entry->written = false;
  bool ok = var_rewrite_file(
      file,
      [list](FILE* out, std::string_view line) {
        std::string_view name, value;
        VarEntry* entry = splitVariable(line, &name, &value) ? findEntry(list, name) : nullptr;
        if (!entry) {
          fprintf(out, "%.*s\n", int(line.size()), line.data());
        } else if (!entry->written) {
          writeVariable(out, entry);
          entry->written = true;
        }
      },
      [list](FILE* out) {
        for (VarEntry* entry = list; entry->name; ++entry)
          if (!entry->written) {
            writeVariable(out, entry);
            entry->written = true;
          }
      },
      false);
  return ok ? list : nullptr;
}

VarEntry* var_read_file(const char* file) { return var_read_write_file(file, nullptr); }

bool var_write_file(VarEntry* list, const char* file) {
  // Passing none on would make var_read_write_file read the file instead of writing it.
  if (!list) return true;
  return var_read_write_file(file, list) != nullptr;
}

char* var_get_value(const VarEntry* list, const char* name) {
  const VarEntry* entry = findEntry(const_cast<VarEntry*>(list), name);
  return entry && entry->value ? utStrdup(entry->value) : nullptr;
}

void var_set_value(VarEntry** list, const char* name, const char* value) {
  if (VarEntry* entry = findEntry(*list, name)) {
    // The old value goes before the new one is copied, so `value` must not point into it.
    free(entry->value);
    entry->value = copyValue(value);
    return;
  }
  // Two extra places are for the new entry and the end mark: with 2 variables the array grows to
  // 4, the new one at index 2 and the mark at 3.
  size_t count = 0;
  if (*list)
    while ((*list)[count].name) ++count;
  *list = static_cast<VarEntry*>(utRealloc(*list, (count + 2) * sizeof(VarEntry)));
  (*list)[count] = VarEntry{utStrdup(name), copyValue(value), false};
  (*list)[count + 1] = VarEntry{nullptr, nullptr, false};
}

void var_free(VarEntry* list) {
  if (!list) return;
  for (VarEntry* entry = list; entry->name; ++entry) {
    free(entry->name);
    free(entry->value);
  }
  free(list);
}
