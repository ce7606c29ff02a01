#include "uistate/ngList.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "core/screenwidth.h"
#include "model/artstruct.h"
#include "reading/internals.h"

namespace {

// The layout of a line.
#define NG_LINE_FORMAT "%6s %7s %*s %4ld article%1.1s +%6ld old"

// One remembered line: the counts and width it was made from, and the text.
struct CachedLine {
  long unread = -1;
  long available = -1;
  int width = -1;
  std::string name;
  std::string text;
};

std::unordered_map<const Newsgroup*, CachedLine> Lines;

// The line of a group with the given counts, as the newsgroup-mode list lays it out.
void formatLine(const Newsgroup* group, int width, long unread, long available, std::string* out) {
  long old = available - unread;
  const char* unreadWord = unread > 0 ? "Unread" : "";
  const char* newsWord = available > 0 ? "news in" : "";
  const char* plural = unread == 1 ? " " : "s";
  // A name of characters of several bytes is padded by its columns on screen.
  width += screenExtraBytes(group->name);
  char small[256];
  int n = std::snprintf(small, sizeof small, NG_LINE_FORMAT, unreadWord, newsWord, -width, group->name,
                        unread, plural, old);
  if (n < 0) n = 0;
  if (static_cast<size_t>(n) < sizeof small) {
    out->assign(small, static_cast<size_t>(n));
  } else {
    out->resize(static_cast<size_t>(n) + 1);
    std::snprintf(out->data(), out->size(), NG_LINE_FORMAT, unreadWord, newsWord, -width, group->name,
                  unread, plural, old);
    out->resize(static_cast<size_t>(n));
  }
  out->push_back('\n');
}

// The group's line for the given unread count: formatted again only when something changed.
const std::string& lineFor(Newsgroup* group, int width, long unread) {
  long available = groupAvailableCount(group);
  CachedLine& c = Lines[group];
  if (c.unread != unread || c.available != available || c.width != width ||
      c.name != group->name) {
    c.unread = unread;
    c.available = available;
    c.width = width;
    c.name = group->name;
    formatLine(group, width, unread, available, &c.text);
  }
  return c.text;
}

bool listed(const Newsgroup* group) {
  return group->newsrc != NOT_IN_NEWSRC && group->newsrc < MaxGroupNumber &&
         Newsrc[group->newsrc] == group && (group->status & GROUP_SUBSCRIBED) != 0;
}

}  // namespace

std::string ngListBuild(int lineLength, bool all) {
  int width = std::max(0, lineLength - 41);
  std::string out;
  for (uint32_t i = 0; i < MaxGroupNumber; ++i) {
    Newsgroup* group = Newsrc[i];
    if ((group->status & GROUP_SUBSCRIBED) == 0) continue;
    long unread = groupUnreadCount(group);
    if (unread == 0 && !all) continue;
    out += lineFor(group, width, unread);
  }
  return out;
}

int ngListColumns(int columns) {
  size_t widest = 0;
  for (uint32_t i = 0; i < MaxGroupNumber; ++i) {
    const Newsgroup* group = Newsrc[i];
    if (group->status & GROUP_SUBSCRIBED) widest = std::max(widest, screenWidth(group->name));
  }
  long capped = static_cast<long>(widest) + 41;
  return capped < columns ? static_cast<int>(capped) : columns;
}

std::string ngListLine(Newsgroup* group, int lineLength, bool all) {
  if (group == nullptr || !listed(group)) return std::string();
  long unread = groupUnreadCount(group);
  if (unread == 0 && !all) return std::string();
  return lineFor(group, std::max(0, lineLength - 41), unread);
}

void ngListReset() { Lines.clear(); }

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
