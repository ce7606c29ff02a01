#pragma once

// Small pieces for files: a descriptor and a stream that close themselves, the system's error
// text, complete writes, and replacing a file through a temporary one beside it.

#include <sys/types.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

// An open file descriptor, closed when it goes out of scope.  Move-only.
struct UniqueFd {
  int fd = -1;
  UniqueFd() = default;
  explicit UniqueFd(int f) : fd(f) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  UniqueFd(UniqueFd&& other) noexcept : fd(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  ~UniqueFd();
  // Gives the descriptor up without closing it.
  int release();
  // Closes now; the result of close(), so that a delayed write error is seen (0 when nothing
  // was open).
  int closeNow();
};

struct FileCloser {
  void operator()(FILE* f) const {
    if (f) fclose(f);
  }
};
// A stream closed when it goes out of scope; fclose(release()) where its result matters.
using UniqueFile = std::unique_ptr<FILE, FileCloser>;

// Writes all of `data` to `fd`, retrying interrupted and partial writes.  False on a failure
// (errno tells why).
[[nodiscard]] bool utWriteAll(int fd, std::string_view data);

// Reads the whole file `name` into *text (replaced).  False with errno in *error when it
// cannot be opened or read (ENOENT for no name).
[[nodiscard]] bool utReadFile(const char* name, std::string* text, int* error);

// Flushes the directory that holds `path` to the disk, so that a rename in it survives a crash.
void utSyncDirectoryOf(const std::string& path);

// A file removed when it goes out of scope, unless kept.
struct TempFileGuard {
  std::string path;
  bool keep = false;
  TempFileGuard() = default;
  TempFileGuard(const TempFileGuard&) = delete;
  TempFileGuard& operator=(const TempFileGuard&) = delete;
  ~TempFileGuard();
};

// Which step of replacing a file failed.
enum ReplaceStage { REPLACE_DONE, REPLACE_CREATE, REPLACE_WRITE, REPLACE_RENAME };

// How a replacement went: the failed step (REPLACE_DONE on success), its error number and the
// temporary file's name (for the caller's message; "" when none could be made).
struct ReplaceResult {
  ReplaceStage stage = REPLACE_DONE;
  int error = 0;
  std::string tempPath;
};

// Replaces `target` whole or not at all: a new temporary file is created exclusively beside it
// (mode 0600), `write` fills it through its descriptor (false: failed, errno telling why), it is
// flushed to the disk and renamed over `target`, then gets the permission bits `mode`, and the
// directory is flushed.  On any failure the temporary file is removed and `target` is left as
// it was; a copy left behind by a kill is only ever readable by its owner.
ReplaceResult utReplaceFile(const std::string& target, mode_t mode,
                            const std::function<bool(int fd)>& write);

// Reports a failed write ("Error writing to file `<temporary file>'") or rename ("Error
// renaming temporary file `<temporary file>' to file `<target>'") of a replacement of `target`
// as an error, in the words every file shares.  A failed creation is left to the caller, whose
// words name the kind of file.  True for REPLACE_DONE, false otherwise.
bool utReplaceReported(const ReplaceResult& result, const char* target);

// Removes the temporary copies of `target` that writers killed before their rename left beside
// it (utTempFileRemoveStale: exactly utReplaceFile's names for it, this user's plain files, of
// processes that no longer exist) and reports each: "Removed `%s', left by an interrupted
// write."  For the start-up, before the file is first read.
void utRemoveStaleCopies(const std::string& target);
