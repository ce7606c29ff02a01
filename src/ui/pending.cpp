// Least forms of operations other parts of the program provide; each is a weak definition that
// the real one replaces at link time.
#include "ui/pending.h"

#include <cstdint>

#include "core/mesg.h"
#include "model/artstruct.h"
#include "newsrc/newsrcfile.h"
#include "nntp/server.h"
#include "reading/internals.h"
#include "ui/modes.h"

#define ZAF_WEAK __attribute__((weak))

ZAF_WEAK int enterNewsgroup(const char* name, int flags) {
  Newsgroup* group = name != nullptr ? newsGroupTableLookup(name) : nullptr;
  if (group == nullptr) return -1;
  if ((group->status & GROUP_SUBSCRIBED) == 0 && (flags & 0x04) == 0) return 3;
  CurrentGroup = group;
  if ((flags & 0x08) != 0 && (group->status & GROUP_SUBSCRIBED) == 0) subscribe();
  if ((flags & 0x01) == 0) return 1;
  // Setting the group up for reading belongs to the article stage; here only the counts.
  if (group->last < group->first || group->last == 0) {
    CurrentGroup = nullptr;
    return 0;
  }
  if (groupUnreadCount(group) > 0) return 1;
  if ((flags & 0x02) != 0) CurrentGroup = nullptr;
  return 2;
}

ZAF_WEAK void exitNewsgroup() { CurrentGroup = nullptr; }

ZAF_WEAK void rescanServer(bool full) {
  (void)full;
  if (!updatenewsrc()) mesgPane(MESG_ERROR, 0, "%s", "Cannot update the newsrc file");
  getactive(false);
  for (uint32_t i = 0; i < MaxGroupNumber; ++i) {
    Newsgroup* group = Newsrc[i];
    if ((group->status & GROUP_SUBSCRIBED) == 0 || group == CurrentGroup) continue;
    long first = 0, last = 0, count = 0;
    if (getgroup(group, &first, &last, &count, false) == 0)
      articleArrayResync(group, first, last, count);
  }
}

ZAF_WEAK void prefetchGroup(const char* name) { (void)name; }

ZAF_WEAK void cancelPrefetch() {}

ZAF_WEAK long unreadNews() {
  long total = 0;
  for (uint32_t i = 0; i < MaxGroupNumber; ++i) {
    Newsgroup* group = Newsrc[i];
    if ((group->status & GROUP_SUBSCRIBED) != 0 && watchingGroup(group->name))
      total += groupUnreadCount(group);
  }
  return total;
}

namespace {

void notYet() { info("Composing messages is not available in this version", false); }

}  // namespace

ZAF_WEAK void gripe() { notYet(); }
ZAF_WEAK void post(bool) { notYet(); }
ZAF_WEAK void post_and_mail(bool) { notYet(); }
ZAF_WEAK void mail() { notYet(); }
ZAF_WEAK bool pendingCompositionP() { return false; }
