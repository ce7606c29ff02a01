#pragma once

// What happens to groups while the user reads: unread counts, the texts of the group-list
// modes, subscriptions, the .newsrc order (Newsrc), marking articles of the current group, and
// bringing a group's article list in line with the server's numbers and its .newsrc ranges.
// Nothing here writes the .newsrc; the modes call updatenewsrc at their check-points.
//
// Texts handed out as `char*` are malloc'ed; the caller frees them with free().

struct Newsgroup;

// ---- Counts ----

// Articles of the group that are neither read nor missing; 0 without an article list or when
// the group has no articles.
long groupUnreadCount(Newsgroup* group);
// Articles of the group that exist (read or not); 0 as above.
long groupAvailableCount(Newsgroup* group);

// The unread articles of all subscribed Newsrc groups that are watched (watchingGroup).
long unreadNews();

// ---- The texts of the group lists ----

// The newsgroup-mode list: one line per subscribed Newsrc group with unread articles (every
// subscribed group when `all`), in order, each ended by a newline.  The name starts after the
// first 15 characters of a line and is padded to lineLength - 41 (at least 0).
char* unreadGroups(int lineLength, bool all);

// The all-groups list: each group's name padded to lineWidth - 13 and its status word
// ("subscribed  ", "unsubscribed", "ignored     "); the Newsrc groups in order and then the
// ignored ones by name, or with `alphabetical` every group by name.  With a `pattern` (a
// regular expression searched for in the name) only the matching groups.  None when the
// pattern does not compile (reported).
char* getStatusString(int lineWidth, bool alphabetical, const char* pattern);

// The names of the groups not yet placed by the user (GROUP_NEW), one per line by name; none
// when there are none.
char* newGroups();

// Clears GROUP_NEW of the named group; false when there is no such group.
bool clearNew(const char* name);

// The offset in a newsgroup-mode list `text` of the line of the group *name, or, when it is not
// listed, of the first line whose group comes at or after it in Newsrc (then *name becomes that
// group's name).  No name: *name becomes the first line's group, 0.  An unknown group, or no
// such line: *name becomes empty, 0.  *name is malloc'ed (in and out).
long getNearbyNewsgroup(const char* text, char** name);

// ---- Subscriptions and the .newsrc order ----

// Subscribes CurrentGroup (an ignored group is first placed at the end of Newsrc).  The server
// is asked for the group's numbers; when that fails the group stays unsubscribed.
void subscribe();
// Unsubscribes CurrentGroup (an ignored group is placed at the end of Newsrc, unsubscribed).
void unsubscribe();

// Move the named group (or add it, when it is not in Newsrc) to the front, to the end, or right
// after the group `after`, and subscribe or unsubscribe it.  1 done; -1 refused and reported
// (unknown group, `after` unknown or not in Newsrc, the order full), with nothing changed.
int addToNewsrcBeginning(const char* name, bool subscribed);
int addToNewsrcEnd(const char* name, bool subscribed);
int addToNewsrcAfterGroup(const char* name, const char* after, bool subscribed);

// Takes the group out of the .newsrc order and marks it ignored; 1, or -1 for an unknown group
// (reported).
int ignoreGroup(const char* name);
// Takes the group out of Newsrc (ignored, unsubscribed, not new); 1, or -1 as above.
int removeFromNewsrc(const char* name);

// ---- Marking articles of CurrentGroup ----

// Every article from first to last becomes read, except those the user marked unread: they stay
// unread and lose the mark.
void catchUp();
// Article n becomes read (and loses the unread mark).
void markArticleAsRead(long n);
// Article n becomes unread and keeps so when displayed again.
void markArticleAsUnread(long n);

// ---- The article list against the server and the .newsrc ----

// Brings the group's numbers and article list in line with the server's (numbers never move
// backwards; count 0 or last < first empties the group).
void articleArrayResync(Newsgroup* group, long first, long last, long count);

// Builds the group's article list and applies its .newsrc ranges (which are then dropped).
// Without `force` an unsubscribed group gets no list and keeps its ranges.  A range beyond the
// group's last article means renumbering: numbers from the cache are checked with the server,
// otherwise every article becomes unread (reported).  False when the server could not be asked.
[[nodiscard]] bool updateArticleArray(Newsgroup* group, bool force);
