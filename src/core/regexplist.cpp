/*
 * Turns a setting's words into heap-allocated compiled patterns, tries them in list order until
 * one matches, and frees them; the list holds raw pointers, so copies share the patterns and only
 * one copy may be freed.
 */
#include "core/regexplist.h"

#include <cstring>
#include <string>

#include "core/mesg.h"
#include "core/utils.h"

RegexpList parseRegexpList(const char* text, const char* listName) {
  RegexpList list;
  const char* separators = ", \t\n";
  for (const char* p = text; p != nullptr && *p != '\0';) {
    p += strspn(p, separators);
    std::string word(p, strcspn(p, separators));
    p += word.size();
    // Trailing separators leave an empty word: "a, b," gives a, b, then nothing.
    if (word.empty()) continue;
    auto* pattern = new re_pattern_buffer{};
    // One byte per character value, filled in to speed searching; regfree frees it with the
    // pattern.
    pattern->fastmap = static_cast<char*>(utMalloc(256));
    const char* error = re_compile_pattern(word.c_str(), word.size(), pattern);
    if (error != nullptr) {
      mesgPane(MESG_ERROR, 0,
               "Regular expression error\n\tin %s list entry `%s':\n\t%s; entry ignored.",
               listName, word.c_str(), error);
      regfree(pattern);
      delete pattern;
      continue;
    }
    list.push_back(pattern);
  }
  return list;
}

bool regexpListMatches(const RegexpList& list, const char* text) {
  int length = static_cast<int>(strlen(text));
  // Tries start offsets 0 through length, so matches are unanchored; -1 (no match) and -2
  // (internal error) both count as no match.
  for (re_pattern_buffer* pattern : list)
    if (re_search(pattern, text, length, 0, length, nullptr) >= 0) return true;
  return false;
}

void freeRegexpList(RegexpList* list) {
  for (re_pattern_buffer* pattern : *list) {
    regfree(pattern);
    delete pattern;
  }
  list->clear();
}
