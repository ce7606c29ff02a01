/*
 * Keeps one group's read marks in a single file-wide record and can put them back later. Saving
 * walks the article nodes and stores the read stretches as merged spans; restoring replays those
 * spans and clears the gaps between them. A successful restore uses the snapshot up, so a second
 * one needs a new save.
 */
#include "model/snapshot.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "model/artstruct.h"

namespace {

// The read marks as the spans of read articles between first and last, in order: the cost
// follows the number of runs in the list, never the numbers the server claims.
struct Snapshot {
  bool saved = false;
  std::string name;
  long first = 0;
  long last = 0;
  std::vector<std::pair<long, long>> read;
};

Snapshot TheSnapshot;

void discard() {
  TheSnapshot.saved = false;
  TheSnapshot.name.clear();
  TheSnapshot.read.clear();
  TheSnapshot.read.shrink_to_fit();
}

void addRead(long from, long to) {
  auto& read = TheSnapshot.read;
  // Adjoining spans merge: 1-4 followed by 5-9 becomes 1-9.
  if (!read.empty() && read.back().second + 1 == from)
    read.back().second = to;
  else
    read.emplace_back(from, to);
}

}  // namespace

void groupSnapshotSave(Newsgroup* group) {
  discard();
  TheSnapshot.saved = true;
  TheSnapshot.name = group->name;
  TheSnapshot.first = group->first;
  TheSnapshot.last = group->last;
  if (group->last < group->first) return;
  for (ArtStruct* node = artStructGet(group, group->first, false); node; node = node->next) {
    long from = std::max(node->start, group->first);
    if (from > group->last) break;
    // A node covers the articles up to the next node's start, and the last one runs to the group's
    // end.
    long to = node->next ? std::min(node->next->start - 1, group->last) : group->last;
    if (node->status & ART_READ) addRead(from, to);
  }
}

bool groupSnapshotRestore(Newsgroup* group) {
  if (!TheSnapshot.saved || TheSnapshot.name != group->name ||
      TheSnapshot.first != group->first || TheSnapshot.last != group->last)
    return false;
  // With articles 1-10 and 3-5 saved as read, this clears 1-2, sets 3-5 and clears 6-10.
  long next = group->first;
  for (auto [from, to] : TheSnapshot.read) {
    artListStatusRange(group, next, from - 1, ART_READ, 0);
    artListStatusRange(group, from, to, 0, ART_READ);
    next = to + 1;
  }
  artListStatusRange(group, next, group->last, ART_READ, 0);
  discard();
  return true;
}

void groupSnapshotFree(Newsgroup* group) {
  if (TheSnapshot.saved && TheSnapshot.name == group->name) discard();
}
