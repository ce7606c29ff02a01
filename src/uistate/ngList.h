#pragma once

// The newsgroup-mode list, built without a display.  The text is exactly the one unreadGroups
// builds, but a group's line is formatted again only when its counts changed, and a changed
// list reaches the view as the one range that differs, so that a list of many thousand groups
// is not rebuilt and redrawn in full after every command.

#include <string>

struct Newsgroup;

// The newsgroup-mode list for a view of `lineLength` columns (with `all`, also the subscribed
// groups without unread articles), as unreadGroups(lineLength, all) gives it.
std::string ngListBuild(int lineLength, bool all);

// The line length to build the list with for a view of `columns` columns: at most what makes the
// name column as wide as the longest subscribed group name, so that on a wide window the counts
// stay beside the names instead of drifting to the right edge.
int ngListColumns(int columns);

// The line the group has in that list (newline included), or empty when it has none (not
// subscribed, not in the .newsrc order, or no unread articles without `all`).
std::string ngListLine(Newsgroup* group, int lineLength, bool all);

// Forgets the remembered lines (the group records they belong to may be gone); for start-up
// retries and tests.
void ngListReset();

// The one range in which two texts differ: shown[left, shownRight) is to be replaced by
// wanted[left, wantedRight).  The range starts at a line start.  False when they are equal.
struct TextChange {
  long left = 0;
  long shownRight = 0;
  long wantedRight = 0;
};
bool textDifference(const std::string& shown, const std::string& wanted, TextChange* change);
