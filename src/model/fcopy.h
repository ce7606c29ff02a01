#pragma once

// Copying files.

// Copies the file `source` to `target`, replacing an existing target.  The new content is
// written to a new file created exclusively beside the target, which is then renamed over it, so
// the target is never truncated in place or half written and a symbolic link planted at its
// name is replaced, not followed.  The copy takes the mode of the target it replaces, else that
// of the source.  0 on success; a negative value on failure (errno tells why; the target is then
// unchanged).
[[nodiscard]] int fcopy(const char* source, const char* target);

// Appends the content of the file `source` to the open descriptor `fd` (read from the start,
// written at fd's position).  0 on success; a negative value on failure (errno tells why).
[[nodiscard]] int fcopyInto(const char* source, int fd);
