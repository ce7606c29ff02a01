#include "ui/ngList.h"

#include <algorithm>

bool textDifference(const std::string& shown, const std::string& wanted, TextChange* change) {
  if (shown == wanted) return false;
  size_t common = std::min(shown.size(), wanted.size());
  size_t prefix = 0;
  while (prefix < common && shown[prefix] == wanted[prefix]) ++prefix;
  // Back to the start of the first differing line.
  while (prefix > 0 && shown[prefix - 1] != '\n') --prefix;
  size_t suffix = 0;
  size_t room = common - prefix;
  while (suffix < room && shown[shown.size() - 1 - suffix] == wanted[wanted.size() - 1 - suffix])
    ++suffix;
  // Keep the suffix to whole lines: it must begin right after a newline (or at the end).
  while (suffix > 0 && suffix < shown.size() && shown[shown.size() - suffix - 1] != '\n') --suffix;
  change->left = static_cast<long>(prefix);
  change->shownRight = static_cast<long>(shown.size() - suffix);
  change->wantedRight = static_cast<long>(wanted.size() - suffix);
  return true;
}
