#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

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

// Whether the group counts for the unread-news icon: true for every group when the watchUnread
// resource is unset or none of its expressions is valid, otherwise when one of them is found in
// the name.  The list is read and compiled on the first call (invalid words are reported) and
// kept for the run.  False for no name.
bool watchingGroup(const char* groupName);

// Forgets the compiled list, so the next call reads the resource again; for tests.
void watchingGroupReset();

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

// What a change of the .newsrc order did.
enum class OrderResult {
  Done,     // the group is placed (or taken out) as asked
  Refused,  // refused and reported, nothing changed
};

// Move the named group (or add it, when it is not in Newsrc) to the front, to the end, or right
// after the group `after`, and subscribe or unsubscribe it.  Refused for an unknown group,
// `after` unknown or not in Newsrc, or the order full.
OrderResult addToNewsrcBeginning(const char* name, bool subscribed);
OrderResult addToNewsrcEnd(const char* name, bool subscribed);
OrderResult addToNewsrcAfterGroup(const char* name, const char* after, bool subscribed);

// Subscribes the named groups and moves them (or adds them), in their order, into Newsrc as one
// block: the first right after the group `after` (at the front when `after` is null), each
// further one right after the last one placed.  A group refused by the add operations (reported)
// stays where it was; the next one goes after the last one placed, or to the front while none
// is placed.  The name of the last group placed; empty when none was.
std::string subscribeBlockAfter(const std::vector<std::string>& names, const char* after);

// Takes the group out of the .newsrc order and marks it ignored; Refused for an unknown group.
OrderResult ignoreGroup(const char* name);
// Takes the group out of Newsrc (ignored, unsubscribed, not new); Refused as above.
OrderResult removeFromNewsrc(const char* name);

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

// ---- Entering groups and article access ----
// A group goes from its .newsrc state to a readable one in stages (numbers from the server, the
// current article, header lists, kill files, threads).  The stages run all at once, or one
// bounded step per call for a background caller that keeps the stage counter.

struct ArtStruct;
struct FileCacheEntry;

// Flags of enterNewsgroup.
constexpr int ENTER_SETUP = 0x01;         // set the group up for reading
constexpr int ENTER_UNREAD_ONLY = 0x02;   // never fall back to read articles
constexpr int ENTER_UNSUBSCRIBED = 0x04;  // an unsubscribed group may be entered
constexpr int ENTER_SUBSCRIBE = 0x08;     // and is subscribed on entry
constexpr int ENTER_PATTERN = 0x10;       // a name that is no group may be a regular expression

// The setup stages.
constexpr int STAGE_GROUP = 1;        // numbers from the server, article list reconciled
constexpr int STAGE_CURRENT = 2;      // the current article, without availability checks
constexpr int STAGE_SUBJECTS = 3;     // ... the header stages 3 to 10:
constexpr int STAGE_AUTHORS = 4;      //     subjects, authors, line counts, newsgroups,
constexpr int STAGE_LINES = 5;        //     dates, message-ids, references, xrefs
constexpr int STAGE_NEWSGROUPS = 6;
constexpr int STAGE_DATES = 7;
constexpr int STAGE_IDS = 8;
constexpr int STAGE_REFS = 9;
constexpr int STAGE_XREFS = 10;
constexpr int STAGE_KILL = 11;        // kill files, then the current article checked again
constexpr int STAGE_THREAD = 12;      // thread links

// The prefetcher's marks (set by the prefetching of the next group): a prefetch is being
// finished synchronously (no chunk limits then), and the group completely prefetched, if any.
extern bool FinishingPrefetch;
extern Newsgroup* PrefetchedGroup;

// Adaptive step sizes: at least CHUNK_MIN; after a step of t whole seconds that did not finish,
// doubled when t is 0, else divided by t.  For threading the base is the number of articles the
// step processed.  Header fetching, the search for the current article and threading each keep
// their own size.
constexpr long CHUNK_MIN = 5;
long adaptChunkSize(long size, long seconds);
extern long HeaderChunkSize;
extern long CurrentChunkSize;
extern long ThreadChunkSize;

// Kill files on entry to a group.  The articles examined run from above the local kill file's
// "THRU" value (and not below the current article) to the last one, leaving out those already
// kill-checked; a checked article is never matched again.  The step size of bounded work starts
// at CHUNK_MIN for each group anew and adapts like the others.
extern long KillChunkSize;
// Reads the group's local and the global kill file and applies them to the group's new
// articles: false when the caller must come back (bounded work left, or the files need header
// kinds not fetched yet: the group's fetch bits then show which), true when done or when there
// is nothing to do.
bool checkKillFiles(Newsgroup* group, bool bounded);
// Applies the local and then the global kill file to the new articles (at most *chunk of them,
// when given: *chunk then becomes the number examined) and marks them kill-checked.  True when
// the last article was reached.
bool killArticles(Newsgroup* group, long* chunk);

// What enterNewsgroup did.  Only the Entered... results make the group CurrentGroup (and save
// its read-state snapshot).  The values are the numbers an internal-error message shows.
enum class EnterResult {
  Failed = -1,           // no such group (nor a pattern match), or it could not be taken on
                         // (.newsrc, server)
  NoArticles = 0,        // the group has no articles
  Entered = 1,           // entered, the current article unread (without ENTER_SETUP: made current)
  NoUnread = 2,          // with ENTER_UNREAD_ONLY: the group has no unread article
  Refused = 3,           // the group is unsubscribed and ENTER_UNSUBSCRIBED is not given
  EnteredRead = 4,       // entered, the current article read (never with ENTER_UNREAD_ONLY)
  EnteredNoCurrent = 5,  // entered, no current article: none could be had (never with
                         // ENTER_UNREAD_ONLY)
};
// Enters the group `name` (flags above).
[[nodiscard]] EnterResult enterNewsgroup(const char* name, int flags);
// CurrentGroup becomes none.
void exitNewsgroup();
// Drops the per-article data of a group being left: texts, files and thread links go, read,
// printed, missing, saved, kill-checked and cross-post marks stay; snapshot and thread table go.
void releaseNewsgroupResources(Newsgroup* group);

// Runs the setup stages: all of them with no stage counter, else the one in *stage (which may be
// moved back or ahead when the kill stage or the re-check asks for it).  `from`/`to` bound the
// header and thread stages (0: the current article, the last).  True when the work asked for is
// complete.
bool setUpGroupIncremental(Newsgroup* group, int* stage, bool updateLast, bool kill,
                           bool unreadOnly, bool thread, long from, long to);
// The header stage *stage (every header stage with none) for from..to; true when done.
bool fetchHeadersIncremental(Newsgroup* group, int* stage, long from, long to, bool unreadOnly,
                             bool withNewsgroups);
// Finds the current article: the first unread one from the start (onlyShow moves the start
// towards the end), else (without unreadOnly) the newest existing one, else last + 1.  With
// `checkAvailable` only articles the server can supply count.  Given `found`, the search stops
// after `chunk` articles failed the check (found false, current unchanged; call again).  True
// when current changed and is not beyond last.
bool setCurrentArticle(Newsgroup* group, bool unreadOnly, bool checkAvailable,
                       bool* found = nullptr, long chunk = 0);
// Whether article n can be shown: its display file is cached in plain form, or the server still
// has its subject.
bool articleIsAvailable(Newsgroup* group, long n);

// What fetching an article for display gave.
enum class ArticleFetch {
  Shown,         // its display file is there: *file and *question are set
  NotAvailable,  // the server cannot supply it (it becomes missing)
};

// Fetches article n for display (or reuses its cached display file): Shown with the record's
// cell in *file (entry locked) and the question line in *question (valid until the next call),
// the article marked read (unless marked to stay unread) and its cross-posted copies marked;
// NotAvailable when it is not available (it becomes missing).
ArticleFetch getArticle(Newsgroup* group, long n, FileCacheEntry*** file, const char** question);
// Fetches the display file of article n ahead of its showing, without marking it read; an
// article the server cannot supply becomes missing.  True when its file is there.
bool prefetchArticleFile(Newsgroup* group, long n);
// Flip the full-header, rotation or translation form of the current article of CurrentGroup and
// fetch it again; results as getArticle (a failure is reported).
ArticleFetch toggleHeaders(FileCacheEntry*** file, const char** question);
ArticleFetch toggleRotation(FileCacheEntry*** file, const char** question);
ArticleFetch toggleXlation(FileCacheEntry*** file, const char** question);
// Fetches article n in its plain display form ahead of time (unless it has one already), its
// cache entry left unlocked; the article's marks are kept.  False when it is not available.
bool fetchAheadDisplayFile(Newsgroup* group, long n);
// Fetches the Xref header of article n into its record ahead of time (unless it has it, or its
// cross-posts were handled), so that showing the article asks the server nothing more.
void fetchAheadXref(Newsgroup* group, long n);
// Releases the display file of the current article of a completely prefetched group.
void freePrefetchedGroupArticle();
// Marks the cross-posted copies of article n read in the other subscribed groups.
void handleXref(Newsgroup* group, long n);
// Calls `each` with the group name and article number of every "group:number" word of an Xref
// value (the first word, the host, is skipped; words whose number cannot be read too).
void xrefEntries(const std::string& xref,
                 const std::function<void(const std::string& group, long number)>& each);

// Back to the state at program start (chunk sizes, prefetch marks, background work); for tests.
void enterReset();

// ---- Subject index lines and navigation ----

// The article just above the first index line (the backwards walk continues from it), and its
// copy kept while a search runs.
extern long NextPreviousArticle;
extern long justInCase;

// n = 0: computes the layout of an index of `width` columns for the group and returns the line
// length L in columns (at most 199 unless the fixed columns need more).  A line holds the read
// and the saved mark, a blank, the number right-aligned, then subject, line count and author,
// each after a blank (lineArticleNumber reads the number back).  n >= 1: writes article
// n's line (L columns on screen including its newline, then a NUL) into `buffer` (at least
// subjectIndexLineBytes(L) bytes) and returns its length in bytes: L when the line is plain
// ASCII, more when a decoded subject or author holds characters of several bytes.
int subjectIndexLine(int width, char* buffer, Newsgroup* group, long n, bool threaded);
// The buffer size an index line of L columns may need.
inline int subjectIndexLineBytes(int length) { return 4 * length + 1; }

// Thread links for the articles from..to: `which` ART_LISTED threads the listed articles, any
// other value the unread ones.  With a stage counter only STAGE_THREAD works, one bounded step
// per call; true when done.
bool threadIncremental(Newsgroup* group, int* stage, long from, long to, uint16_t which);
// Clears (full) or repairs the thread links from `start` on and threads the listed articles.
void rethreadGroup(Newsgroup* group, long start, bool full);
// Comparison of article numbers stored in a thread table: negative, 0 or positive.
int art_num_compare(const void* a, const void* b);

// The stripped subject of article n of CurrentGroup (valid until the next call), or none.
const char* getSubject(long n);
// The author text of article n of CurrentGroup (owned by its record), or none.
const char* getAuthor(long n);
// The subject without reply prefixes, "(was ...)" remarks and trailing white space; a buffer
// valid until the next call.
const char* subjectStrip(const char* subject);

// The next article above the index (walking backwards from NextPreviousArticle), or 0.
long getPrevNumber();
// Its index line (not threaded), valid until the next call, or none.
const char* getPrevSubject(int width);
void startSearch();
void failedSearch();
// True when n lies between first and last of CurrentGroup.
bool checkArticle(long n);

// How fillUpArray ended.
enum class FillUp {
  Done,
  Aborted,  // by the user (only when `abortable`)
};
// Fetches every header stage for from..to (to 0: last), for read articles too.
FillUp fillUpArray(Newsgroup* group, long from, long to, bool abortable, bool withNewsgroups);
// The number in `group` of the article with this message-id (from its Xref): -1 not in this
// group (or out of its range), -2 no such article, 0 failure.
long getArticleNumberFromIdXref(Newsgroup* group, const char* messageId);
// The first message-id of a References text, or none; a buffer valid until the next call.
const char* getFirstReference(const char* references);
// The question line shown above article n (just marked read); valid until the next call.
const char* buildQuestion(Newsgroup* group, long n);

// Back to the state at program start (layout, walk position, thread steps); for tests.
void indexReset();
