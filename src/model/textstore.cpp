#include "model/textstore.h"

#include "core/utils.h"
#include "model/hash.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace {

// Blocks are aligned to their size, so a text's block is found from its address.
constexpr size_t BLOCK_SIZE = size_t(1) << 20;
// Longer texts are malloc'ed: a block holds many texts.
constexpr size_t STORED_MAX = BLOCK_SIZE / 16;

struct Block {
  uint32_t live;  // texts in the block still held
  uint32_t used;  // bytes used, this header included
};

// Each text: its holder count (the top bit marks a shared text), then its characters and NUL,
// padded to the count's alignment.
constexpr uint32_t SHARED_BIT = 0x80000000u;
constexpr size_t HEADER = sizeof(uint32_t);

std::unordered_set<uintptr_t> Blocks;
Block* Current = nullptr;

// The shared texts, for finding an equal one: open addressing over the texts' addresses (a
// word per slot, at most half of the slots used), so that a text repeated by few articles costs
// little more than its characters.
struct SharedTable {
  std::vector<char*> slots;  // none: empty; the size is a power of two
  size_t used = 0;

  static size_t hashOf(std::string_view text) {
    return static_cast<size_t>(hashBytes(text.data(), text.size()));
  }
  size_t mask() const { return slots.size() - 1; }
  // The slot holding the text, or the empty slot where it belongs.
  size_t slotFor(std::string_view text) const {
    size_t i = hashOf(text) & mask();
    while (slots[i] && !(strncmp(slots[i], text.data(), text.size()) == 0 && slots[i][text.size()] == '\0'))
      i = (i + 1) & mask();
    return i;
  }
  char* find(std::string_view text) const {
    if (slots.empty()) return nullptr;
    return slots[slotFor(text)];
  }
  void grow() {
    std::vector<char*> old(slots.empty() ? 1024 : slots.size() * 2, nullptr);
    old.swap(slots);
    for (char* text : old)
      if (text) slots[slotFor(text)] = text;
  }
  void insert(char* text) {
    if (2 * (used + 1) > slots.size()) grow();
    slots[slotFor(text)] = text;
    ++used;
  }
  // Removes the text (present), moving later texts of its probe sequence back into the gap.
  void erase(char* text) {
    size_t gap = slotFor(text);
    if (!slots[gap]) return;
    slots[gap] = nullptr;
    --used;
    for (size_t i = (gap + 1) & mask(); slots[i]; i = (i + 1) & mask()) {
      size_t home = hashOf(slots[i]) & mask();
      // The text may fill the gap unless its home lies after the gap, up to its own slot.
      bool stays = gap <= i ? (gap < home && home <= i) : (gap < home || home <= i);
      if (stays) continue;
      slots[gap] = slots[i];
      slots[i] = nullptr;
      gap = i;
    }
  }
};

SharedTable Shared;

// The block found last: texts are mostly looked at in long series from one block.
uintptr_t LastBlock = 0;

Block* blockOf(const char* text) {
  uintptr_t base = reinterpret_cast<uintptr_t>(text) & ~(uintptr_t(BLOCK_SIZE) - 1);
  if (base == LastBlock) return reinterpret_cast<Block*>(base);
  if (!Blocks.count(base)) return nullptr;
  LastBlock = base;
  return reinterpret_cast<Block*>(base);
}

uint32_t* countOf(char* text) { return reinterpret_cast<uint32_t*>(text - HEADER); }

// Room for `size` bytes after a holder count of 1.
char* placeRoom(size_t size, bool shared) {
  size_t need = (HEADER + size + HEADER - 1) & ~(HEADER - 1);
  if (!Current || Current->used + need > BLOCK_SIZE) {
    void* memory = utPagesAligned(BLOCK_SIZE);
    Current = static_cast<Block*>(memory);
    Current->live = 0;
    Current->used = (sizeof(Block) + HEADER - 1) & ~(HEADER - 1);
    Blocks.insert(reinterpret_cast<uintptr_t>(memory));
  }
  char* at = reinterpret_cast<char*>(Current) + Current->used;
  Current->used += static_cast<uint32_t>(need);
  ++Current->live;
  *reinterpret_cast<uint32_t*>(at) = 1 | (shared ? SHARED_BIT : 0);
  return at + HEADER;
}

char* place(std::string_view text, bool shared) {
  char* stored = placeRoom(text.size() + 1, shared);
  memcpy(stored, text.data(), text.size());
  stored[text.size()] = '\0';
  return stored;
}

}  // namespace

char* artTextStore(const char* text, bool shared) {
  if (!text) return nullptr;
  std::string_view view(text);
  if (view.size() > STORED_MAX) return strdup(text);
  if (shared) {
    if (char* found = Shared.find(view)) {
      ++*countOf(found);
      return found;
    }
  }
  char* stored = place(view, shared);
  if (shared) Shared.insert(stored);
  return stored;
}

void* artBlobStore(size_t bytes) {
  if (bytes > STORED_MAX) return malloc(bytes ? bytes : 1);
  return placeRoom(bytes, false);
}

char* artTextCopy(const char* text) {
  if (!text) return nullptr;
  if (!blockOf(text)) return strdup(text);
  char* stored = const_cast<char*>(text);
  ++*countOf(stored);
  return stored;
}

void artTextFree(char* text) {
  if (!text) return;
  Block* block = blockOf(text);
  if (!block) {
    free(text);
    return;
  }
  uint32_t* count = countOf(text);
  if (((*count - 1) & ~SHARED_BIT) != 0) {
    --*count;
    return;
  }
  if (*count & SHARED_BIT) Shared.erase(text);
  *count = 0;
  if (--block->live != 0) return;
  if (block == Current) {
    Current->used = (sizeof(Block) + HEADER - 1) & ~(HEADER - 1);
    return;
  }
  Blocks.erase(reinterpret_cast<uintptr_t>(block));
  if (LastBlock == reinterpret_cast<uintptr_t>(block)) LastBlock = 0;
  utPagesRelease(block, BLOCK_SIZE);
}

bool artTextIsStored(const char* text) { return text && blockOf(text); }

size_t artTextStoreBytes() { return Blocks.size() * BLOCK_SIZE; }
