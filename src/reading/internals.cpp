#include "reading/internals.h"

#include <regex.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/screenwidth.h"

#include "core/avl.h"
#include "core/mesg.h"
#include "core/resources.h"
#include "core/screen.h"
#include "core/utils.h"
#include "model/artstruct.h"
#include "nntp/server.h"
#include "reading/killfile.h"

namespace {

constexpr const char* STATUS_SUBSCRIBED = "subscribed  ";
constexpr const char* STATUS_UNSUBSCRIBED = "unsubscribed";
constexpr const char* STATUS_IGNORED = "ignored     ";
// Where a group name starts in a line of the newsgroup-mode list.
constexpr std::size_t NAME_COLUMN = 15;

char* inCopyOut(const std::string& text) { return utStrdup(text.c_str()); }

bool inInNewsrc(const Newsgroup* g) {
  return g->newsrc != NOT_IN_NEWSRC && g->newsrc < MaxGroupNumber && Newsrc[g->newsrc] == g;
}

// Appends printf-formatted text; most lines fit the stack buffer and are formatted once.
void inAppendf(std::string* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void inAppendf(std::string* out, const char* format, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, format);
  va_list again;
  va_copy(again, ap);
  int n = vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  if (n >= 0 && static_cast<std::size_t>(n) < sizeof buf) {
    out->append(buf, static_cast<std::size_t>(n));
  } else if (n > 0) {
    std::size_t old = out->size();
    out->resize(old + static_cast<std::size_t>(n) + 1);
    vsnprintf(out->data() + old, static_cast<std::size_t>(n) + 1, format, again);
    out->resize(old + static_cast<std::size_t>(n));
  }
  va_end(again);
}

// Every group of NewsGroupTable in ascending name order.
template <class F>
void inEachGroupByName(F&& visit) {
  avl_each_value(NewsGroupTable, [&visit](void* value) { visit(static_cast<Newsgroup*>(value)); });
}

// A compiled regular expression in the program's syntax, searched for anywhere in a name.
struct InRegex {
  re_pattern_buffer buffer{};
  bool compiled = false;
  ~InRegex() {
    if (compiled) regfree(&buffer);
  }
  // Null on success, else the matcher's error text.
  const char* compile(const char* pattern) {
    const char* err = re_compile_pattern(pattern, strlen(pattern), &buffer);
    compiled = err == nullptr;
    return err;
  }
  bool search(const char* text) {
    int len = static_cast<int>(strlen(text));
    return re_search(&buffer, text, len, 0, len, nullptr) >= 0;
  }
};

// The group name of the list line starting at `line` (empty when the line is shorter).
std::string_view inLineGroup(std::string_view text, std::size_t line) {
  std::size_t eol = text.find('\n', line);
  if (eol == std::string_view::npos) eol = text.size();
  if (eol - line <= NAME_COLUMN) return {};
  std::string_view rest = text.substr(line + NAME_COLUMN, eol - line - NAME_COLUMN);
  return rest.substr(0, rest.find_first_of(" \n"));
}

void inSetName(char** name, std::string_view value) {
  free(*name);
  *name = utStrdup(std::string(value).c_str());
}

// Subscribes a group already placed: asks the server for its numbers and builds its list.
void inSubscribeGroup(Newsgroup* g) {
  if (g->status & GROUP_SUBSCRIBED) return;
  long first = 0, last = 0, count = 0;
  if (getgroup(g, &first, &last, &count, true) != 0) return;
  g->status |= GROUP_SUBSCRIBED;
  articleArrayResync(g, first, last, count);
  (void)updateArticleArray(g, false);
}

// The group of an add operation, reported when unknown.
Newsgroup* inGroupToPlace(const char* name) {
  Newsgroup* g = nullptr;
  if (!name || !verifyGroup(name, &g, false) || !g) {
    mesgPane(MESG_ERROR, 0, "Newsgroup `%s' does not exist.", name ? name : "");
    return nullptr;
  }
  return g;
}

// Places `g` at index `to` of Newsrc (moving it when it is already there; an index counted as
// if it were not).  False when the order is full (reported).
bool inPlaceAt(Newsgroup* g, uint32_t to) {
  if (inInNewsrc(g)) newsrcRemove(g->newsrc);
  return newsrcInsert(std::min(to, MaxGroupNumber), g);
}

// The part shared by the add operations after the group has its place.
void inSetSubscription(Newsgroup* g, bool subscribed) {
  g->status = static_cast<uint8_t>(g->status & ~GROUP_IGNORED);
  if (subscribed)
    inSubscribeGroup(g);
  else
    g->status = static_cast<uint8_t>(g->status & ~GROUP_SUBSCRIBED);
}

// The group `after` of addToNewsrcAfterGroup, offering to read the full list when it is not
// known yet; none (reported) when it cannot be found.
Newsgroup* inFindAfterGroup(const char* after) {
  Newsgroup* other = newsGroupTableLookup(after);
  if (!other && active_read == 0) {
    errorBufferFormat("Newsgroup `%s' not found in cache.\nRetrieve newsgroup list to find it?",
                      after);
    if (screenConfirmationBox(error_buffer, "yes", "no", true) &&
        (!verifyGroup(after, &other, false) || !other))
      other = nullptr;
  }
  if (!other) mesgPane(MESG_ERROR, 0, "Newsgroup `%s' does not exist.", after);
  return other;
}

// The watchUnread list, compiled once.
struct InWatchList {
  bool computed = false;
  RegexpList expressions;
};

InWatchList WatchList;

}  // namespace

bool watchingGroup(const char* groupName) {
  if (!WatchList.computed) {
    WatchList.computed = true;
    WatchList.expressions = parseRegexpList(app_resources.watchUnread, "watchUnread");
  }
  if (groupName == nullptr) return false;
  if (WatchList.expressions.empty()) return true;
  return regexpListMatches(WatchList.expressions, groupName);
}

void watchingGroupReset() {
  freeRegexpList(&WatchList.expressions);
  WatchList = InWatchList();
}

long groupUnreadCount(Newsgroup* g) {
  if (!g->articles || g->last < g->first || (g->first == 0 && g->last == 0)) return 0;
  return artListCount(g, 1, g->last, ART_READ | ART_MISSING, 0);
}

long groupAvailableCount(Newsgroup* g) {
  if (!g->articles || g->last < g->first || (g->first == 0 && g->last == 0)) return 0;
  return artListCount(g, 1, g->last, ART_MISSING, 0);
}

long unreadNews() {
  long total = 0;
  for (uint32_t i = 0; i < MaxGroupNumber; ++i) {
    Newsgroup* g = Newsrc[i];
    if ((g->status & GROUP_SUBSCRIBED) && watchingGroup(g->name)) total += groupUnreadCount(g);
  }
  return total;
}

char* unreadGroups(int lineLength, bool all) {
  int w = std::max(0, lineLength - 41);
  std::string out;
  for (uint32_t i = 0; i < MaxGroupNumber; ++i) {
    Newsgroup* g = Newsrc[i];
    if (!(g->status & GROUP_SUBSCRIBED)) continue;
    long u = groupUnreadCount(g);
    if (u == 0 && !all) continue;
    long a = groupAvailableCount(g);
    long old = a - u;
    inAppendf(&out, "%6s %7s %*s %4ld article%1.1s +%6ld old", u > 0 ? "Unread" : "",
              a > 0 ? "news in" : "", -(w + screenExtraBytes(g->name)), g->name, u, u == 1 ? " " : "s", old);
    out.push_back('\n');
  }
  return inCopyOut(out);
}

char* getStatusString(int lineWidth, bool alphabetical, const char* pattern) {
  InRegex regex;
  bool filtered = pattern && *pattern;
  if (filtered) {
    if (const char* err = regex.compile(pattern)) {
      mesgPane(MESG_ERROR, 0, "Error in regular expression `%s':\n\t%s.", pattern, err);
      return nullptr;
    }
  }
  int statusWidth = static_cast<int>(std::max(
      {strlen(STATUS_SUBSCRIBED), strlen(STATUS_UNSUBSCRIBED), strlen(STATUS_IGNORED)}));
  int nameWidth = std::max(0, lineWidth - statusWidth - 1);
  std::string out;
  auto line = [&](Newsgroup* g, const char* word) {
    if (filtered && !regex.search(g->name)) return;
    inAppendf(&out, "%*s %s", -(nameWidth + screenExtraBytes(g->name)), g->name, word);
    out.push_back('\n');
  };
  auto placedWord = [](const Newsgroup* g) {
    return g->status & GROUP_SUBSCRIBED ? STATUS_SUBSCRIBED : STATUS_UNSUBSCRIBED;
  };
  if (alphabetical) {
    inEachGroupByName([&](Newsgroup* g) {
      line(g, g->status & GROUP_IGNORED ? STATUS_IGNORED : placedWord(g));
    });
  } else {
    for (uint32_t i = 0; i < MaxGroupNumber; ++i) line(Newsrc[i], placedWord(Newsrc[i]));
    inEachGroupByName([&](Newsgroup* g) {
      if (g->status & GROUP_IGNORED) line(g, STATUS_IGNORED);
    });
  }
  return inCopyOut(out);
}

char* newGroups() {
  std::string out;
  inEachGroupByName([&](Newsgroup* g) {
    if (!(g->status & GROUP_NEW)) return;
    out += g->name;
    out.push_back('\n');
  });
  return out.empty() ? nullptr : inCopyOut(out);
}

bool clearNew(const char* name) {
  Newsgroup* g = name ? newsGroupTableLookup(name) : nullptr;
  if (!g) return false;
  g->status = static_cast<uint8_t>(g->status & ~GROUP_NEW);
  return true;
}

long getNearbyNewsgroup(const char* textArg, char** name) {
  std::string_view text = textArg ? textArg : "";
  if (!*name || !**name) {
    inSetName(name, text.empty() ? std::string_view() : inLineGroup(text, 0));
    return 0;
  }
  Newsgroup* target = newsGroupTableLookup(*name);
  if (!target) {
    inSetName(name, {});
    return 0;
  }
  std::string_view wanted = *name;
  for (std::size_t line = 0; line < text.size();) {
    if (inLineGroup(text, line) == wanted) return static_cast<long>(line);
    std::size_t eol = text.find('\n', line);
    line = eol == std::string_view::npos ? text.size() : eol + 1;
  }
  for (std::size_t line = 0; line < text.size();) {
    std::string lineGroup(inLineGroup(text, line));
    Newsgroup* g = lineGroup.empty() ? nullptr : newsGroupTableLookup(lineGroup.c_str());
    if (g && g->newsrc >= target->newsrc) {
      inSetName(name, lineGroup);
      return static_cast<long>(line);
    }
    std::size_t eol = text.find('\n', line);
    line = eol == std::string_view::npos ? text.size() : eol + 1;
  }
  inSetName(name, {});
  return 0;
}

void subscribe() {
  Newsgroup* g = CurrentGroup;
  if (!g || (g->status & GROUP_SUBSCRIBED)) return;
  if (g->status & GROUP_IGNORED) {
    (void)addToNewsrcEnd(g->name, true);
    return;
  }
  inSubscribeGroup(g);
}

void unsubscribe() {
  Newsgroup* g = CurrentGroup;
  if (!g) return;
  if (g->status & GROUP_IGNORED) {
    (void)addToNewsrcEnd(g->name, false);
    return;
  }
  g->status = static_cast<uint8_t>(g->status & ~GROUP_SUBSCRIBED);
}

OrderResult addToNewsrcBeginning(const char* name, bool subscribed) {
  Newsgroup* g = inGroupToPlace(name);
  if (!g || !inPlaceAt(g, 0)) return OrderResult::Refused;
  inSetSubscription(g, subscribed);
  return OrderResult::Done;
}

OrderResult addToNewsrcEnd(const char* name, bool subscribed) {
  Newsgroup* g = inGroupToPlace(name);
  if (!g || !inPlaceAt(g, NOT_IN_NEWSRC)) return OrderResult::Refused;
  inSetSubscription(g, subscribed);
  return OrderResult::Done;
}

OrderResult addToNewsrcAfterGroup(const char* name, const char* after, bool subscribed) {
  Newsgroup* g = inGroupToPlace(name);
  if (!g) return OrderResult::Refused;
  Newsgroup* other = inFindAfterGroup(after ? after : "");
  if (!other) return OrderResult::Refused;
  if (!inInNewsrc(other)) {
    mesgPane(MESG_ERROR, 0, "Newsgroup `%s' is not in your .newsrc file.", after);
    return OrderResult::Refused;
  }
  uint32_t p = other->newsrc;
  if (!inInNewsrc(g) || g->newsrc > p + 1) {
    if (!inPlaceAt(g, p + 1)) return OrderResult::Refused;
  } else if (g->newsrc <= p) {
    // Taking the group out moves the other one down by one: it ends right after it.
    if (!inPlaceAt(g, p)) return OrderResult::Refused;
  }
  inSetSubscription(g, subscribed);
  return OrderResult::Done;
}

std::string subscribeBlockAfter(const std::vector<std::string>& names, const char* after) {
  std::string placed;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const char* anchor = i == 0 ? after : placed.empty() ? nullptr : placed.c_str();
    const char* name = names[i].c_str();
    OrderResult result = anchor != nullptr ? addToNewsrcAfterGroup(name, anchor, true)
                                           : addToNewsrcBeginning(name, true);
    if (result == OrderResult::Done) placed = names[i];
  }
  return placed;
}

OrderResult removeFromNewsrc(const char* name) {
  Newsgroup* g = name ? newsGroupTableLookup(name) : nullptr;
  if (!g) {
    mesgPane(MESG_ERROR, 0, "Newsgroup `%s' does not exist.", name ? name : "");
    return OrderResult::Refused;
  }
  if (inInNewsrc(g)) newsrcRemove(g->newsrc);
  g->newsrc = NOT_IN_NEWSRC;
  g->status = static_cast<uint8_t>((g->status | GROUP_IGNORED) & ~(GROUP_SUBSCRIBED | GROUP_NEW));
  return OrderResult::Done;
}

OrderResult ignoreGroup(const char* name) {
  Newsgroup* g = name ? newsGroupTableLookup(name) : nullptr;
  if (!g) {
    mesgPane(MESG_ERROR, 0, "Newsgroup `%s' does not exist.", name ? name : "");
    return OrderResult::Refused;
  }
  if (inInNewsrc(g)) return removeFromNewsrc(name);
  g->status = static_cast<uint8_t>((g->status | GROUP_IGNORED) & ~GROUP_SUBSCRIBED);
  return OrderResult::Done;
}

void catchUp() {
  Newsgroup* g = CurrentGroup;
  if (!g || g->last < g->first) return;
  artListSet(g);
  artListEditRange(g, g->first, g->last, [](ArtStruct* run) {
    if (run->status & ART_KEEP_UNREAD)
      run->status = static_cast<uint16_t>(run->status & ~(ART_KEEP_UNREAD | ART_READ));
    else
      run->status |= ART_READ;
  });
}

void markArticleAsRead(long n) {
  if (!CurrentGroup) return;
  artListSet(CurrentGroup);
  artListStatusRange(CurrentGroup, n, n, ART_KEEP_UNREAD, ART_READ);
}

void markArticleAsUnread(long n) {
  if (!CurrentGroup) return;
  artListSet(CurrentGroup);
  artListStatusRange(CurrentGroup, n, n, ART_READ, ART_KEEP_UNREAD);
}

void articleArrayResync(Newsgroup* g, long first, long last, long count) {
  // The count is only an estimate: a server may say 0 for a group that has articles.  Only
  // numbers that leave no article make the group empty.
  if (last < first || (count == 0 && last == 0)) {
    if (last < first && first <= g->last) {
      // "Empty" below numbers the server gave before: an INN reader process answers so for a
      // while about a group created after it started, whose first article has arrived.  Only
      // what lies below the low mark is gone for sure; entering the group finds out the rest,
      // instead of every article up to the old last being taken as read for good.
      if (first > g->first) {
        if (g->articles) artListBlankRange(g, g->first, first - 1, ART_BELOW_FIRST);
        g->first = first;
      }
      return;
    }
    artListFree(g);
    g->first = g->last + 1;
    return;
  }
  if (last == 0) return;
  first = std::max(first, g->first);
  last = std::max(last, g->last);
  if (!g->articles) {
    g->first = first;
    g->last = last;
    artListSet(g);
    return;
  }
  artListBlankRange(g, g->first, first - 1, ART_BELOW_FIRST);
  artListBlankRange(g, std::max(g->last + 1, first), last, 0);
  g->first = first;
  g->last = last;
}

namespace {

// True when a range of the list lies beyond the group's last article.
bool inRangesBeyondLast(const Newsgroup* g) {
  for (const NewsrcRange* r = g->newsrcRanges; r; r = r->next) {
    if (r->low > g->last) return true;
    if (r->kind == NEWSRC_RANGE && r->high > g->last) return true;
  }
  return false;
}

// Asks the server for the group's numbers and reconciles; false when that failed.
bool inRefreshFromServer(Newsgroup* g) {
  long first = 0, last = 0, count = 0;
  if (getgroup(g, &first, &last, &count, false) != 0) return false;
  articleArrayResync(g, first, last, count);
  g->fromCache = false;
  return true;
}

void inDropRanges(Newsgroup* g) {
  newsrcRangesFree(g->newsrcRanges);
  g->newsrcRanges = nullptr;
}

}  // namespace

bool updateArticleArray(Newsgroup* g, bool force) {
  if (g->last == 0) return true;
  if (!force && !(g->status & GROUP_SUBSCRIBED)) {
    artListFree(g);
    return true;
  }
  while (g->last < g->first) {
    if (!g->fromCache) {
      artListFree(g);
      return true;
    }
    if (!inRefreshFromServer(g)) return false;
  }
  artListSet(g);
  // A range beyond the last article means the group was renumbered.  Checking every range
  // before applying any gives the same list as applying them in order and starting again.
  while (inRangesBeyondLast(g)) {
    if (g->fromCache) {
      if (!inRefreshFromServer(g)) return false;
      artListSet(g);
      continue;
    }
    mesgPane(MESG_ERROR, 0,
             "Article numbering problem.\n\tMarking all articles in newsgroup `%s' unread.",
             g->name);
    artListFree(g);
    artListSet(g);
    inDropRanges(g);
    return true;
  }
  for (const NewsrcRange* r = g->newsrcRanges; r; r = r->next) {
    long low = r->low;
    long high = r->kind == NEWSRC_RANGE ? r->high : r->low;
    if (r->kind != NEWSRC_RANGE && low < g->first) continue;
    low = std::max(low, g->first);
    if (low <= high) artListStatusRange(g, low, high, 0xFFFF, ART_READ | ART_KILL_CHECKED);
  }
  inDropRanges(g);
  return true;
}
