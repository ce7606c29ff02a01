#pragma once

#include <cstddef>

// Article texts kept in large shared blocks rather than one allocation each: a stored text costs
// its characters and a four-byte count of its holders.  Texts that repeat from article to article
// (subjects, authors, line counts) can be stored once for all their holders.  A block goes back
// to the system when the last text in it is released.
//
// A text field of an article record holds either a stored text or a malloc'ed string; the
// functions below tell them apart, so either kind may be released or copied through them.

// A stored copy of `text` (none for none).  With `shared` an equal text already stored is
// reused (another holder counted).  Texts too long for a block come back malloc'ed.
char* artTextStore(const char* text, bool shared);
// Room for `bytes` bytes of other data (aligned for 32-bit words, uninitialised) kept the same
// way, with one holder; artTextFree gives it back.  Too long for a block: malloc'ed.
void* artBlobStore(size_t bytes);
// Another holder of `text`: the same stored text, counted once more; a malloc'ed text is
// duplicated.  None for none.
char* artTextCopy(const char* text);
// Releases one holder of a stored text, or frees a malloc'ed one.  Nothing for none.
void artTextFree(char* text);
// True when `text` is a stored text.
bool artTextIsStored(const char* text);
// Bytes held by the blocks (for reports and tests).
size_t artTextStoreBytes();
