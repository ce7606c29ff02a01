#pragma once

// The in-memory news model: one Newsgroup record per group known from the active list, the
// global table and the .newsrc order that hold them, and per group its article list: a doubly
// linked, run-length list of ArtStruct nodes in which one node stands for a run of consecutive
// article numbers sharing one state.  Nothing here talks to the server or the screen, except
// that a refused .newsrc append is reported through mesgPane.
//
// Memory: group records come from blocks of records, article nodes from blocks of pages
// (artStructNew, freeartstruct); every owned text (`char*` fields) is a NUL-terminated string
// of the text store or a malloc'ed one (model/textstore.h, released with artTextFree), the
// children array likewise.  Ownership of a text handed to a node passes to the list.

#include <cstddef>
#include <cstdint>
#include <type_traits>

struct AvlTable;
struct HashTable;
struct IdTable;
struct KillFile;
struct FileCacheEntry;
struct ArtIndex;

// Group status bits (Newsgroup::status).
constexpr uint8_t GROUP_SUBSCRIBED = 0x01;  // ':' in the .newsrc; clear means '!'
constexpr uint8_t GROUP_IGNORED = 0x02;     // not in the .newsrc order
constexpr uint8_t GROUP_POSTABLE = 0x04;    // active flag y or m
constexpr uint8_t GROUP_MODERATED = 0x08;   // active flag m
constexpr uint8_t GROUP_NEW = 0x10;         // newly seen, not yet placed by the user

// Fetch bits (Newsgroup::fetch): optional header kinds fetched for the group.  Subject, From
// and (with displayLineCount) Lines are always fetched.
constexpr uint8_t FETCH_NEWSGROUPS = 0x01;
constexpr uint8_t FETCH_DATES = 0x02;
constexpr uint8_t FETCH_IDS = 0x04;
constexpr uint8_t FETCH_REFS = 0x08;
constexpr uint8_t FETCH_XREFS = 0x10;
constexpr uint8_t FETCH_KILL = 0x20;  // restart point of the kill-file stage
constexpr uint8_t FETCH_THREADS = 0x40;

// Article status bits (ArtStruct::status).
constexpr uint16_t ART_READ = 0x0001;
constexpr uint16_t ART_PRINTED = 0x0002;      // shown as P in the subject index
constexpr uint16_t ART_HAVE_FILE = 0x0004;    // `file` holds a valid display form
constexpr uint16_t ART_MISSING = 0x0008;      // below first, expired, or not supplied
constexpr uint16_t ART_FULL_HEADERS = 0x0010;
constexpr uint16_t ART_ROT13 = 0x0020;
constexpr uint16_t ART_SAVED = 0x0040;        // shown as S in the subject index
constexpr uint16_t ART_KEEP_UNREAD = 0x0080;  // marked unread: displaying it keeps it unread
constexpr uint16_t ART_TRANSLATED = 0x0100;
constexpr uint16_t ART_KILL_CHECKED = 0x0200;  // kill files already applied
constexpr uint16_t ART_LISTED = 0x0400;        // has a line in the subject index shown
constexpr uint16_t ART_SEARCH_MARK = 0x0800;   // article mode's second index mark (searches)
constexpr uint16_t ART_XREF_DONE = 0x1000;     // cross-posting marks already applied

// Largest article number (2^31 - 1, the bound of the protocol).  Numbers from the server beyond
// it, or negative, are refused where they are read, so that no arithmetic on a group's numbers
// (last + 1, the ends of runs and ranges) can overflow.
constexpr long ARTICLE_NUMBER_MAX = 2147483647L;

// True when a server's first and last article numbers of a group can be taken: both within
// 0 .. ARTICLE_NUMBER_MAX, and first at most last + 1 (an empty group's last is first - 1).
constexpr bool articleNumbersUsable(long first, long last) {
  return first >= 0 && first <= ARTICLE_NUMBER_MAX && last >= 0 && last <= ARTICLE_NUMBER_MAX &&
         first <= last + 1;
}

// The state of the numbers 1 .. first-1 when a list is built (read, missing, kill-checked).
constexpr uint16_t ART_BELOW_FIRST = ART_READ | ART_MISSING | ART_KILL_CHECKED;  // 0x0209

// `newsrc` of a group outside the .newsrc order.  Group indexes are 32 bits wide so a server
// with more than 65,535 groups fits; the .newsrc order holds at most NOT_IN_NEWSRC - 1 groups.
constexpr uint32_t NOT_IN_NEWSRC = 0xFFFFFFFFu;

// Kinds of NewsrcRange.
constexpr int32_t NEWSRC_SINGLE = 1;  // the article `low`
constexpr int32_t NEWSRC_RANGE = 2;   // `low`-`high` as written (not reordered)

// One read range of a group's .newsrc line; the list keeps the order of the line.  A list is
// freed whole, with newsrcRangesFree: the parser makes a line's list in one block, whose first
// node carries the number of nodes in it (`blockNodes`, 0 for a node allocated alone).
struct NewsrcRange {
  int32_t kind;
  uint32_t blockNodes;
  long low;
  long high;  // meaningful for NEWSRC_RANGE only
  NewsrcRange* next;
};

// One node of an article list: the run of numbers from `start` up to the next node's
// `start` - 1 (the tail: up to the group's `last`).  `baseFile` and `file` are owned
// one-word file-cache cells (malloc'ed, holding the cache entry or none); the cache clears a
// cell when it deletes its file.  `children` is an array ended by a 0 entry, taken with
// artChildrenAlloc (it lives in the text store) and given back with artTextFree.
//
// Memory: a group of 200,000 articles has about as many nodes, so the record is kept small
// (article numbers are 32 bits wide, see ARTICLE_NUMBER_MAX) and nodes are taken from blocks
// rather than one by one (artStructNew, freeartstruct).
struct ArtStruct {
  uint16_t status;
  int32_t parent;  // thread parent; 0 none; -1 only during a threading pass
  long start;
  char* subject;
  char* from;
  char* author;
  char* lines;
  FileCacheEntry** baseFile;  // the article as received
  FileCacheEntry** file;      // the article formatted for display
  char* newsgroups;
  char* date;
  char* id;
  char* references;
  char* xref;
  int32_t* children;
  ArtStruct* previous;
  ArtStruct* next;
};

// One group.  Created by newsgroupNew, lives for the whole run.  The fields `articles`,
// `cursor` and `index` belong to the list operations below; nothing else changes them.
struct Newsgroup {
  char* name;       // owned; also the key in NewsGroupTable
  uint32_t newsrc;  // index in Newsrc, or NOT_IN_NEWSRC
  uint8_t status;   // GROUP_ bits
  long first;       // lowest number the server reports (at least 1 from an active line)
  long last;        // highest number the server reports
  long current;     // current article; 0 before first entry; last + 1: none current
  NewsrcRange* newsrcRanges;  // owned; kept until the article list is built from them
  bool fromCache;             // first/last not yet confirmed by the server (from the active cache,
                              // or none taken from a refused active line)
  uint8_t fetch;              // FETCH_ bits
  IdTable* threadTable;       // message-id -> article number, only while threading
  KillFile* killFile;         // the group's local kill file (owned by the kill-file module)
  ArtStruct* articles;        // head of the article list, or none
  ArtStruct* cursor;          // node last returned by a list operation, or none
  ArtIndex* index;            // ordered index of the list's nodes by `start`, or none
};

// Every known group by name (byte-wise comparison); value = the Newsgroup record.  Read it
// freely (iteration, counting); change it only through the functions below, which keep the
// table's name index (finding a group costs one hash probe) in step with it.
extern AvlTable* NewsGroupTable;
// Number of records in NewsGroupTable.
extern int ActiveGroupsCount;
// The .newsrc order: entries 0 .. MaxGroupNumber-1; entry i has newsrc == i.
extern Newsgroup** Newsrc;
// Number of entries used in Newsrc, and the capacity of the array.
extern uint32_t MaxGroupNumber;
extern uint32_t NewsrcCapacity;
// The group being read, or none.
extern Newsgroup* CurrentGroup;

// ---- Groups and the group table ----

// A new record with the initial values: name copied, newsrc NOT_IN_NEWSRC, status
// GROUP_IGNORED, current 0, no article list, fetch 0 (the caller adds the sort's bits).
Newsgroup* newsgroupNew(const char* name, long first, long last, bool fromCache);
// Frees the record, its name, its ranges, its article list and its thread table.  The kill
// file must have been released by its owner (killFile is not touched).
void newsgroupFree(Newsgroup* group);
// Frees a range list, whether its nodes were allocated one by one or as blocks.
void newsrcRangesFree(NewsrcRange* ranges);

// Creates an empty NewsGroupTable (freeing any existing one with every record) and sets
// ActiveGroupsCount to 0.
void newsGroupTableCreate();
// Frees NewsGroupTable with every record; ActiveGroupsCount becomes 0.
void newsGroupTableFree();
// The group of that name, or none: the record avl_lookup would find in the tree, found through
// the name index.
Newsgroup* newsGroupTableLookup(const char* name);
// Announces a lookup of the name (`length` bytes, not necessarily terminated) that will come
// soon, after at most a few others announced before it: its place in the table is fetched into
// the cache meanwhile.  Changes nothing.
void newsGroupTablePrefetch(const char* name, size_t length);
// Inserts a record (keyed by its own name) and counts it; false when no node could be made.
[[nodiscard]] bool newsGroupTableEnter(Newsgroup* group);

// ---- The .newsrc order ----

// Grows Newsrc to exactly n entries when its capacity is below n.  Callers pass the full
// ActiveGroupsCount.
void checkNewsrcSize(uint32_t n);
// Appends the group at index MaxGroupNumber (growing the array when needed) and sets its
// newsrc.  The limit is checked before anything is stored: when the order is full the request
// is reported and refused (false).
[[nodiscard]] bool newsrcAppend(Newsgroup* group);
// Inserts the group at index i (0 <= i <= MaxGroupNumber), moving later entries up; refused
// like newsrcAppend.
[[nodiscard]] bool newsrcInsert(uint32_t i, Newsgroup* group);
// Removes entry i, moving later entries down; the group's newsrc becomes NOT_IN_NEWSRC.
void newsrcRemove(uint32_t i);
// Releases the array; MaxGroupNumber and the capacity become 0.
void newsrcArrayFree();

// ---- The article list ----
// Every operation that returns a node leaves it in `cursor` (artListLast clears it).  The
// optional `first`/`last` outputs report the returned node's range: its start, and the next
// node's start - 1 or the group's `last` for the tail.

// Sets articles and cursor to none (no freeing).
void artListInit(Newsgroup* group);
// Builds the list when it is empty: one node at `first` with status 0, preceded by a node at 1
// with ART_BELOW_FIRST when first > 1.  An existing list is left alone.
void artListSet(Newsgroup* group);
// Frees every node; articles and cursor become none.
void artListFree(Newsgroup* group);
ArtStruct* artListFirst(Newsgroup* group, long* first = nullptr, long* last = nullptr);
// Reports the tail's start (or the group's first when that is 0) and the group's last.
ArtStruct* artListLast(Newsgroup* group, long* first = nullptr, long* last = nullptr);
ArtStruct* artStructNext(Newsgroup* group, ArtStruct* node, long* first = nullptr,
                         long* last = nullptr);
ArtStruct* artStructPrevious(Newsgroup* group, ArtStruct* node, long* first = nullptr,
                             long* last = nullptr);
// The node covering article n (the tail for a number beyond it).  With `split` the node is
// first split so that it covers n alone; a number above the tail's range gets a node of its
// own.  O(log nodes); consecutive numbers from the cursor are O(1).
ArtStruct* artStructGet(Newsgroup* group, long n, bool split);
// Merges *node with its neighbours where they are the same; stores the node now covering the
// article back into *node and the cursor, and returns it.
ArtStruct* artStructSet(Newsgroup* group, ArtStruct** node);
// Makes article n's state equal to `value` (a record used as a template: its texts, children
// and file cells pass to the list, except those still held by a neighbouring node, which are
// copied or, for file cells, not taken).  *node is the caller's node for n.  Returns the merged
// node, also stored back into *node.
ArtStruct* artStructReplace(Newsgroup* group, ArtStruct** node, const ArtStruct* value, long n);
// True when both nodes exist and carry the same state (texts by content, cells by identity).
bool artsame(const ArtStruct* a, const ArtStruct* b);
// A zero-filled node from the node blocks; freeartstruct gives it back.
ArtStruct* artStructNew();
// Releases the node's file cells (cache release, then the cell), texts, children, and itself
// (a node from artStructNew, or one calloc'ed by the caller).
void freeartstruct(ArtStruct* node);
// Bytes held by the node blocks (for reports and tests).
size_t artStructBlockBytes();
// Room for `entries` children entries (the ending 0 included), uninitialised.
int32_t* artChildrenAlloc(size_t entries);
void artStructAddChild(ArtStruct* node, long n);
// Removes the first occurrence of n; removing the only child leaves an empty array.
void artStructRemoveChild(ArtStruct* node, long n);
int artStructNumChildren(const ArtStruct* node);

// ---- Work over spans of numbers, one run at a time ----
// These give the same list as doing the work article by article with artStructReplace, but
// their cost follows the number of runs in the span, not the number of articles.

// Called once per run of the span with the run's node, already split at the span's ends; the
// edit changes the node in place (freeing what it drops) and must depend only on the node's
// state, never on its numbers.
using ArtRunEdit = void (*)(ArtStruct* run, void* closure);
// Applies `edit` to every article from low to high (nothing when high < low), then merges.
// High may exceed the group's `last`: the tail then grows as with artStructGet.
void artListEditRange(Newsgroup* group, long low, long high, ArtRunEdit edit, void* closure);
template <class F>
void artListEditRange(Newsgroup* group, long low, long high, F&& edit) {
  artListEditRange(
      group, low, high,
      [](ArtStruct* run, void* closure) { (*static_cast<std::remove_reference_t<F>*>(closure))(run); },
      const_cast<void*>(static_cast<const void*>(&edit)));
}
// Drops the node's texts, file cells (released to the cache), parent and children, and keeps
// only the status bits in `keep`; ART_HAVE_FILE always goes.
void artStructClear(ArtStruct* node, uint16_t keep);
// Every article from low to high becomes a blank record (no texts, files, thread links) with
// exactly `status`.
void artListBlankRange(Newsgroup* group, long low, long high, uint16_t status);
// Every article from low to high: status = (status & ~clear) | set; texts are kept.
void artListStatusRange(Newsgroup* group, long low, long high, uint16_t clear, uint16_t set);
// The number of articles from low to high whose status & mask == value.
long artListCount(Newsgroup* group, long low, long high, uint16_t mask, uint16_t value);

// The number of nodes in the list (for checks and reports).
size_t artListNodeCount(const Newsgroup* group);
