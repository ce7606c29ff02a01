/*
 * Turns a block of list lines into a chain of .newsrc operations, each placed group serving as the
 * anchor of the next, then erases the finished lines together.
 */
#include "uistate/addPlace.h"

#include "reading/internals.h"
#include "uistate/cursor.h"
#include "uistate/modes.h"

long addPlaceGroups(std::string* list, long left, long right, bool first, const char* afterGroup,
                    int status) {
  long p = left;
  std::string name, previous;
  bool placed = false;
  while (p < right) {
    currentGroup(MODE_ADD, *list, &name, p);
    if (name.empty()) break;
    clearNew(name.c_str());
    OrderResult result;
    bool subscribed = status == 1;
    if (status == 2) {
      result = ignoreGroup(name.c_str());
    } else if (placed) {
      result = addToNewsrcAfterGroup(name.c_str(), previous.c_str(), subscribed);
    } else if (afterGroup != nullptr) {
      result = addToNewsrcAfterGroup(name.c_str(), afterGroup, subscribed);
    } else if (first) {
      result = addToNewsrcBeginning(name.c_str(), subscribed);
    } else {
      result = addToNewsrcEnd(name.c_str(), subscribed);
    }
    // Leaving before `p` advances keeps the failing group's line in the list.
    if (result != OrderResult::Done) break;
    p = lineAfter(*list, p);
    previous.swap(name);
    placed = true;
  }
  // With `left` 10, two placed lines of 8 characters and a failing third, `p` is 26 and 16
  // characters go; the third line then starts at 10.
  long cut = p - left;
  // One cut for the whole block: cutting line by line would move the rest of a long list once
  // per group.
  if (cut > 0) list->erase(static_cast<size_t>(left), static_cast<size_t>(cut));
  return cut;
}
