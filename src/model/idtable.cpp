#include "model/idtable.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/utils.h"
#include "model/artstruct.h"
#include "model/textstore.h"

struct IdTable {
  size_t size;      // slots
  size_t entries;   // used slots
  char** keys;      // none: empty
  uint32_t* numbers;
};

namespace {

uint64_t hashOf(const char* text, size_t length) {
  // FNV-1a on 64 bits, then a final mix: ids built from counters differ in few characters.
  uint64_t h = 0xcbf29ce484222325ull;
  for (size_t i = 0; i < length; ++i) {
    h ^= static_cast<unsigned char>(text[i]);
    h *= 0x100000001b3ull;
  }
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  return h;
}

size_t homeOf(const IdTable* table, const char* text, size_t length) {
  return static_cast<size_t>((static_cast<unsigned __int128>(hashOf(text, length)) * table->size) >> 64);
}

bool keyIs(const char* key, const char* text, size_t length) {
  return strncmp(key, text, length) == 0 && key[length] == '\0';
}

}  // namespace

IdTable* idTableCreate(size_t entries) {
  auto* table = static_cast<IdTable*>(utCalloc(1, sizeof(IdTable)));
  table->size = entries + entries / 2 + 8;
  table->keys = static_cast<char**>(utCalloc(table->size, sizeof(char*)));
  table->numbers = static_cast<uint32_t*>(utMalloc(table->size * sizeof(uint32_t)));
  return table;
}

bool idTableAdd(IdTable* table, const char* id, long number) {
  if (!table || !id || !*id || number < 1 || number > ARTICLE_NUMBER_MAX) return false;
  if (table->entries + 1 >= table->size) return false;
  size_t length = strlen(id);
  for (size_t i = homeOf(table, id, length);; i = i + 1 == table->size ? 0 : i + 1) {
    if (!table->keys[i]) {
      table->keys[i] = artTextCopy(id);
      table->numbers[i] = static_cast<uint32_t>(number);
      ++table->entries;
      return true;
    }
    if (keyIs(table->keys[i], id, length)) return true;
  }
}

long idTableFind(const IdTable* table, const char* id, size_t length) {
  if (!table || table->entries == 0) return -1;
  for (size_t i = homeOf(table, id, length); table->keys[i]; i = i + 1 == table->size ? 0 : i + 1)
    if (keyIs(table->keys[i], id, length)) return table->numbers[i];
  return -1;
}

void idTableFree(IdTable* table) {
  if (!table) return;
  for (size_t i = 0; i < table->size; ++i) artTextFree(table->keys[i]);
  free(table->keys);
  free(table->numbers);
  free(table);
}
