#pragma once

// The placing of add mode, without a display: the groups of a range of lines of the add-mode
// list go into the .newsrc order, and their lines leave the list.

#include <string>

// Places the group of each line of `list` from `left` while left < `right` (stopping at an
// empty line): its new mark is cleared, then status 2 ignores it; otherwise the first group
// goes after `afterGroup` (when given), else to the beginning (`first`) or the end, and every
// further group right after the one placed before it; status 1 subscribes.  A placement that
// fails stops there (the failing operation has reported why).  The placed lines, which are
// consecutive from `left`, are cut out of `list`; the result is their total length.
long addPlaceGroups(std::string* list, long left, long right, bool first, const char* afterGroup,
                    int status);
