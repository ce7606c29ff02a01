#include "model/artstruct.h"
#include "model/textstore.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <unordered_set>
#include <vector>

#include <sanitizer/asan_interface.h>

#include "core/avl.h"
#include "core/mesg.h"
#include "core/utils.h"
#include "model/file_cache.h"
#include "model/groupindex.h"
#include "model/hash.h"
#include "model/idtable.h"

AvlTable* NewsGroupTable = nullptr;
int ActiveGroupsCount = 0;
Newsgroup** Newsrc = nullptr;
uint32_t MaxGroupNumber = 0;
uint32_t NewsrcCapacity = 0;
Newsgroup* CurrentGroup = nullptr;

// The nodes of one list by their `start`, so that a number far from the cursor is found in
// logarithmic time.
// The entries sit in sorted blocks of at most 2 * BLOCK: a few bytes per node, and adding or
// removing one costs at most a block's and the block list's length.
struct ArtIndex {
  // The entries are the nodes themselves, ordered by their `start` (a node's start changes only
  // while it is out of the index).
  using Entry = ArtStruct*;
  static constexpr size_t BLOCK = 256;
  std::vector<std::vector<Entry>> blocks;

  // The block where `start` is or belongs: the last whose first entry is not above it.
  size_t blockFor(long start) const {
    size_t low = 0, high = blocks.size();
    while (high - low > 1) {
      size_t middle = low + (high - low) / 2;
      if (blocks[middle].front()->start <= start)
        low = middle;
      else
        high = middle;
    }
    return low;
  }
  static std::vector<Entry>::iterator find(std::vector<Entry>& block, long start) {
    return std::lower_bound(block.begin(), block.end(), start,
                            [](const Entry& e, long s) { return e->start < s; });
  }
  void set(long start, ArtStruct* node) {
    if (blocks.empty()) {
      blocks.push_back({node});
      return;
    }
    // Articles mostly come in ascending order: a node after the last one is appended.
    bool after = blocks.back().back()->start < start;
    size_t b = after ? blocks.size() - 1 : blockFor(start);
    std::vector<Entry>& block = blocks[b];
    auto it = after ? block.end() : find(block, start);
    if (it != block.end() && (*it)->start == start) {
      *it = node;
      return;
    }
    block.insert(it, node);
    if (block.size() > 2 * BLOCK) {
      std::vector<Entry> upper(block.begin() + BLOCK, block.end());
      block.resize(BLOCK);
      block.shrink_to_fit();
      blocks.insert(blocks.begin() + static_cast<long>(b) + 1, std::move(upper));
    }
  }
  // Removes the entry of `start` (only when it names `node`, if one is given).
  void erase(long start, const ArtStruct* node = nullptr) {
    if (blocks.empty()) return;
    size_t b = blockFor(start);
    std::vector<Entry>& block = blocks[b];
    auto it = find(block, start);
    if (it == block.end() || (*it)->start != start || (node && *it != node)) return;
    block.erase(it);
    if (block.empty()) blocks.erase(blocks.begin() + static_cast<long>(b));
  }
  // The node of the greatest start not above n, or none.
  ArtStruct* atOrBelow(long n) {
    if (blocks.empty() || blocks.front().front()->start > n) return nullptr;
    std::vector<Entry>& block = blocks[blockFor(n)];
    auto it = std::upper_bound(block.begin(), block.end(), n,
                               [](long s, const Entry& e) { return s < e->start; });
    return *--it;
  }
  ArtStruct* last() const { return blocks.empty() ? nullptr : blocks.back().back(); }
  void clear() { blocks.clear(); }
};

namespace {

// The owned text fields of a node, for the loops that copy, compare, free or hand them over.
char* ArtStruct::*const TextFields[] = {
    &ArtStruct::subject,    &ArtStruct::from, &ArtStruct::author, &ArtStruct::lines,
    &ArtStruct::newsgroups, &ArtStruct::date, &ArtStruct::id,     &ArtStruct::xref,
    &ArtStruct::references,
};

// Texts are stored texts or malloc'ed strings (model/textstore.h): a copy is another holder.
char* dupText(const char* text) { return artTextCopy(text); }

bool sameText(const char* a, const char* b) {
  if (!a || !b) return a == b;
  return a == b || strcmp(a, b) == 0;
}

int32_t* dupChildren(const int32_t* children) {
  if (!children) return nullptr;
  size_t n = 0;
  while (children[n]) ++n;
  int32_t* copy = artChildrenAlloc(n + 1);
  memcpy(copy, children, (n + 1) * sizeof(int32_t));
  return copy;
}

bool sameChildren(const int32_t* a, const int32_t* b) {
  if (!a || !b) return a == b;
  size_t i = 0;
  for (; a[i] && b[i]; ++i)
    if (a[i] != b[i]) return false;
  return a[i] == b[i];
}

// Gives the cell's entry back to the cache (which clears the cell), then frees the cell.
void releaseCell(FileCacheEntry** cell) {
  if (!cell) return;
  if (*cell) file_cache_file_release(FileCache, *cell);
  free(cell);
}

// Nodes come from blocks aligned to their size, so that a node's block is found from its
// address; each block keeps a list of its free slots and goes back to the system once none of
// its nodes is in use (unless it is the only block with room).  Free slots are poisoned in
// sanitizer builds.
constexpr size_t NODE_BLOCK = size_t(256) * 1024;

struct NodeBlock {
  NodeBlock* previous;  // in the list of blocks with room
  NodeBlock* next;
  ArtStruct* free;      // free slots, linked through their first word
  uint32_t live;
  uint32_t bumped;      // slots handed out at least once
};

constexpr size_t NODE_SLOTS_AT = (sizeof(NodeBlock) + alignof(ArtStruct) - 1) & ~(alignof(ArtStruct) - 1);
constexpr uint32_t NODE_SLOTS = uint32_t((NODE_BLOCK - NODE_SLOTS_AT) / sizeof(ArtStruct));

struct NodePool {
  std::unordered_set<uintptr_t> blocks;
  NodeBlock* withRoom = nullptr;
};

// Never destroyed: nodes may be freed by static destructors and exit-time checks.
NodePool& nodePool() {
  static NodePool* pool = new NodePool;
  return *pool;
}

ArtStruct* slotOf(NodeBlock* block, uint32_t i) {
  return reinterpret_cast<ArtStruct*>(reinterpret_cast<char*>(block) + NODE_SLOTS_AT) + i;
}

bool hasRoom(const NodeBlock* block) { return block->free || block->bumped < NODE_SLOTS; }

void linkWithRoom(NodePool& pool, NodeBlock* block) {
  block->previous = nullptr;
  block->next = pool.withRoom;
  if (pool.withRoom) pool.withRoom->previous = block;
  pool.withRoom = block;
}

void unlinkWithRoom(NodePool& pool, NodeBlock* block) {
  if (block->previous)
    block->previous->next = block->next;
  else
    pool.withRoom = block->next;
  if (block->next) block->next->previous = block->previous;
  block->previous = block->next = nullptr;
}

ArtStruct* newNode() { return artStructNew(); }

}  // namespace

size_t artStructBlockBytes() { return nodePool().blocks.size() * NODE_BLOCK; }

namespace {

void freeNode(ArtStruct* node) {
  NodePool& pool = nodePool();
  uintptr_t base = reinterpret_cast<uintptr_t>(node) & ~(uintptr_t(NODE_BLOCK) - 1);
  if (!pool.blocks.count(base)) {
    free(node);
    return;
  }
  auto* block = reinterpret_cast<NodeBlock*>(base);
  bool wasFull = !hasRoom(block);
  *reinterpret_cast<ArtStruct**>(node) = block->free;
  block->free = node;
  ASAN_POISON_MEMORY_REGION(node, sizeof(ArtStruct));
  --block->live;
  if (wasFull) linkWithRoom(pool, block);
  if (block->live == 0 && (block->previous || block->next)) {
    unlinkWithRoom(pool, block);
    pool.blocks.erase(base);
    ASAN_UNPOISON_MEMORY_REGION(block, NODE_BLOCK);
    utPagesRelease(block, NODE_BLOCK);
  }
}

// A copy of the node's state for a split.  The file cells stay with the original: they hold
// one article's text, and the copy stands for other articles.
ArtStruct* copyNode(const ArtStruct* node, long start) {
  ArtStruct* copy = newNode();
  *copy = *node;
  for (auto field : TextFields) copy->*field = dupText(node->*field);
  copy->children = dupChildren(node->children);
  copy->baseFile = nullptr;
  copy->file = nullptr;
  copy->status &= ~ART_HAVE_FILE;
  copy->start = start;
  copy->previous = copy->next = nullptr;
  return copy;
}

ArtIndex& byStart(Newsgroup* group) {
  if (!group->index) group->index = new ArtIndex;
  return *group->index;
}

void linkAfter(Newsgroup* group, ArtStruct* node, ArtStruct* added) {
  added->previous = node;
  added->next = node->next;
  if (node->next) node->next->previous = added;
  node->next = added;
  byStart(group).set(added->start, added);
}

void linkBefore(Newsgroup* group, ArtStruct* node, ArtStruct* added) {
  added->next = node;
  added->previous = node->previous;
  if (node->previous)
    node->previous->next = added;
  else
    group->articles = added;
  node->previous = added;
  byStart(group).set(added->start, added);
}

void unlink(Newsgroup* group, ArtStruct* node) {
  if (node->previous)
    node->previous->next = node->next;
  else
    group->articles = node->next;
  if (node->next) node->next->previous = node->previous;
  byStart(group).erase(node->start, node);
  if (group->cursor == node) group->cursor = nullptr;
}

// Frees what `gone` holds that `keeper` does not share, then `gone` itself (already unlinked).
// Their file cells are the same (the nodes were the same), so they stay with the keeper.
void freeMerged(ArtStruct* gone, const ArtStruct* keeper) {
  // A stored text counts each holder, so `gone` lets go of its own even when the keeper holds
  // the same one; a malloc'ed text the two share stays with the keeper.
  for (auto field : TextFields)
    if (gone->*field != keeper->*field || artTextIsStored(gone->*field)) artTextFree(gone->*field);
  if (gone->children != keeper->children) artTextFree(reinterpret_cast<char*>(gone->children));
  if (gone->file != keeper->file) releaseCell(gone->file);
  if (gone->baseFile != keeper->baseFile) releaseCell(gone->baseFile);
  freeNode(gone);
}

// Removes node->next, which is the same as node, keeping node.
void absorbNext(Newsgroup* group, ArtStruct* node) {
  ArtStruct* gone = node->next;
  unlink(group, gone);
  freeMerged(gone, node);
}

bool covers(const ArtStruct* node, long n) {
  return node->start <= n && (!node->next || node->next->start > n);
}

// The node covering n: the head for numbers below it, the tail for numbers beyond it.
ArtStruct* locate(Newsgroup* group, long n) {
  ArtStruct* c = group->cursor ? group->cursor : group->articles;
  if (covers(c, n)) return c;
  if (c->next && covers(c->next, n)) return c->next;
  // Walks in steps of two articles (threading: each article, then its parent).
  if (c->next && c->next->next && covers(c->next->next, n)) return c->next->next;
  if (c->previous && covers(c->previous, n)) return c->previous;
  ArtStruct* found = byStart(group).atOrBelow(n);
  return found ? found : group->articles;
}

// Makes sure a node starts exactly at n and returns it.  A number below the head gets a new
// head with the old head's state.
ArtStruct* splitAt(Newsgroup* group, long n) {
  ArtStruct* node = locate(group, n);
  if (node->start == n) return node;
  ArtStruct* copy = copyNode(node, n);
  if (n < node->start)
    linkBefore(group, node, copy);
  else
    linkAfter(group, node, copy);
  return copy;
}

// Whether the node covering n also covers numbers after it.
bool coversAfter(const Newsgroup* group, const ArtStruct* node, long n) {
  return node->next ? node->next->start > n + 1 : n < group->last;
}

// Reports a node's range as the traversal operations do.
void reportRange(const Newsgroup* group, const ArtStruct* node, long* first, long* last) {
  if (!node) return;
  if (first) *first = node->start ? node->start : group->first;
  if (last) *last = node->next ? node->next->start - 1 : group->last;
}

}  // namespace

// ---- Groups ----

namespace {

// Group records are taken from blocks rather than one by one.  A server's list makes 100,000
// of them in a row, each with its name and a table node; with the records out of the way the
// names and nodes, which every table walk reads, lie densely together (a third fewer cache and
// page misses when the list is entered).  Records live for the run; a freed one is kept for
// reuse, and is poisoned meanwhile in sanitizer builds so that a use after its free still shows.
constexpr size_t GROUP_BLOCK_RECORDS = 1024;

struct GroupRecordPool {
  std::vector<Newsgroup*> blocks;
  size_t usedInBlock = GROUP_BLOCK_RECORDS;  // in the newest block
  std::vector<Newsgroup*> freed;
};

// Never destroyed, so that the blocks stay reachable until the very end of the process (a leak
// check at exit runs after the static destructors).
GroupRecordPool& recordPool() {
  static GroupRecordPool* pool = new GroupRecordPool;
  return *pool;
}

// A zero-filled record.
Newsgroup* groupRecordTake() {
  GroupRecordPool& pool = recordPool();
  Newsgroup* record;
  if (!pool.freed.empty()) {
    record = pool.freed.back();
    pool.freed.pop_back();
  } else {
    if (pool.usedInBlock == GROUP_BLOCK_RECORDS) {
      // Blocks are never given back: records are not freed while the program reads news.
      auto* block = static_cast<Newsgroup*>(utMalloc(GROUP_BLOCK_RECORDS * sizeof(Newsgroup)));
      ASAN_POISON_MEMORY_REGION(block, GROUP_BLOCK_RECORDS * sizeof(Newsgroup));
      pool.blocks.push_back(block);
      pool.usedInBlock = 0;
    }
    record = pool.blocks.back() + pool.usedInBlock++;
  }
  ASAN_UNPOISON_MEMORY_REGION(record, sizeof(Newsgroup));
  memset(static_cast<void*>(record), 0, sizeof(Newsgroup));
  return record;
}

void groupRecordGive(Newsgroup* record) {
  ASAN_POISON_MEMORY_REGION(record, sizeof(Newsgroup));
  recordPool().freed.push_back(record);
}

}  // namespace

Newsgroup* newsgroupNew(const char* name, long first, long last, bool fromCache) {
  Newsgroup* group = groupRecordTake();
  group->name = utStrdup(name);
  group->newsrc = NOT_IN_NEWSRC;
  group->status = GROUP_IGNORED;
  group->first = first;
  group->last = last;
  group->fromCache = fromCache;
  return group;
}

void newsgroupFree(Newsgroup* group) {
  if (!group) return;
  artListFree(group);
  newsrcRangesFree(group->newsrcRanges);
  idTableFree(group->threadTable);
  free(group->name);
  groupRecordGive(group);
}

void newsrcRangesFree(NewsrcRange* ranges) {
  while (ranges) {
    // The other nodes of a block follow its first node in the list and go with it.
    NewsrcRange* after = ranges->next;
    for (uint32_t i = 1; i < ranges->blockNodes && after; ++i) after = after->next;
    free(ranges);
    ranges = after;
  }
}

namespace {

// The name index of NewsGroupTable: every record of the tree, entered with it.
GroupIndex* NewsGroupIndex = nullptr;

// The index of NewsGroupTable, rebuilt from the tree should the two ever disagree in size (a
// change made to the tree behind the table functions' back).
GroupIndex* newsGroupIndex() {
  if (NewsGroupIndex && groupIndexCount(NewsGroupIndex) == size_t(avl_count(NewsGroupTable)))
    return NewsGroupIndex;
  groupIndexFree(NewsGroupIndex);
  NewsGroupIndex = groupIndexCreate();
  avl_each_value(NewsGroupTable,
                 [](void* group) { groupIndexAdd(NewsGroupIndex, static_cast<Newsgroup*>(group)); });
  return NewsGroupIndex;
}

}  // namespace

void newsGroupTableFree() {
  // The keys are the records' own names, freed with the records.
  avl_free_table(NewsGroupTable, nullptr,
                 [](void* group) { newsgroupFree(static_cast<Newsgroup*>(group)); });
  NewsGroupTable = nullptr;
  groupIndexFree(NewsGroupIndex);
  NewsGroupIndex = nullptr;
  ActiveGroupsCount = 0;
  CurrentGroup = nullptr;
}

void newsGroupTableCreate() {
  newsGroupTableFree();
  NewsGroupTable = avl_init_table(avl_strcmp);
  NewsGroupIndex = groupIndexCreate();
}

Newsgroup* newsGroupTableLookup(const char* name) {
  if (!NewsGroupTable) return nullptr;
  Newsgroup* group = nullptr;
  switch (groupIndexFind(newsGroupIndex(), name, &group)) {
    case GROUP_INDEX_FOUND:
      return group;
    case GROUP_INDEX_SEVERAL: {
      // Equal names: the tree decides which record a lookup finds.
      void* found = nullptr;
      return avl_lookup(NewsGroupTable, name, &found) ? static_cast<Newsgroup*>(found) : nullptr;
    }
    default:
      return nullptr;
  }
}

void newsGroupTablePrefetch(const char* name, size_t length) {
  static GroupIndexAhead ahead;
  if (NewsGroupTable) groupIndexPrefetch(newsGroupIndex(), &ahead, name, length);
}

bool newsGroupTableEnter(Newsgroup* group) {
  if (!NewsGroupTable) NewsGroupTable = avl_init_table(avl_strcmp);
  GroupIndex* index = newsGroupIndex();
  if (avl_insert(NewsGroupTable, group->name, group) < 0) return false;
  groupIndexAdd(index, group);
  ++ActiveGroupsCount;
  return true;
}

// ---- The .newsrc order ----

void checkNewsrcSize(uint32_t n) {
  if (NewsrcCapacity >= n) return;
  Newsrc = static_cast<Newsgroup**>(utRealloc(Newsrc, size_t(n) * sizeof(Newsgroup*)));
  NewsrcCapacity = n;
}

namespace {

bool newsrcHasRoom(const Newsgroup* group) {
  if (MaxGroupNumber < NOT_IN_NEWSRC - 1) return true;
  mesgPane(MESG_ERROR, 0, "Cannot add newsgroup `%s' to the .newsrc order:\n\tit holds %u groups.",
           group->name, unsigned(MaxGroupNumber));
  return false;
}

void newsrcMakeRoom() {
  if (MaxGroupNumber < NewsrcCapacity) return;
  uint64_t wanted = NewsrcCapacity ? uint64_t(NewsrcCapacity) * 2 : 64;
  if (wanted > NOT_IN_NEWSRC - 1) wanted = NOT_IN_NEWSRC - 1;
  checkNewsrcSize(uint32_t(wanted));
}

}  // namespace

bool newsrcAppend(Newsgroup* group) { return newsrcInsert(MaxGroupNumber, group); }

bool newsrcInsert(uint32_t i, Newsgroup* group) {
  if (!newsrcHasRoom(group)) return false;
  if (i > MaxGroupNumber) i = MaxGroupNumber;
  newsrcMakeRoom();
  memmove(Newsrc + i + 1, Newsrc + i, size_t(MaxGroupNumber - i) * sizeof(Newsgroup*));
  Newsrc[i] = group;
  ++MaxGroupNumber;
  for (uint32_t k = i; k < MaxGroupNumber; ++k) Newsrc[k]->newsrc = k;
  return true;
}

void newsrcRemove(uint32_t i) {
  if (i >= MaxGroupNumber) return;
  Newsrc[i]->newsrc = NOT_IN_NEWSRC;
  memmove(Newsrc + i, Newsrc + i + 1, size_t(MaxGroupNumber - i - 1) * sizeof(Newsgroup*));
  --MaxGroupNumber;
  for (uint32_t k = i; k < MaxGroupNumber; ++k) Newsrc[k]->newsrc = k;
}

void newsrcArrayFree() {
  free(Newsrc);
  Newsrc = nullptr;
  NewsrcCapacity = 0;
  MaxGroupNumber = 0;
}

// ---- The article list ----

void artListInit(Newsgroup* group) {
  group->articles = nullptr;
  group->cursor = nullptr;
}

void artListSet(Newsgroup* group) {
  if (group->articles) return;
  if (group->index) group->index->clear();
  ArtStruct* node = newNode();
  node->start = group->first;
  group->articles = node;
  byStart(group).set(node->start, node);
  if (group->first > 1) {
    ArtStruct* below = newNode();
    below->start = 1;
    below->status = ART_BELOW_FIRST;
    linkBefore(group, node, below);
  }
  group->cursor = group->articles;
}

void artListFree(Newsgroup* group) {
  ArtStruct* node = group->articles;
  while (node) {
    ArtStruct* next = node->next;
    freeartstruct(node);
    node = next;
  }
  delete group->index;
  group->index = nullptr;
  group->articles = nullptr;
  group->cursor = nullptr;
}

ArtStruct* artListFirst(Newsgroup* group, long* first, long* last) {
  ArtStruct* head = group->articles;
  if (head) {
    if (first) *first = head->start;
    if (last) *last = head->next ? head->next->start - 1 : group->last;
    group->cursor = head;
  }
  return head;
}

ArtStruct* artListLast(Newsgroup* group, long* first, long* last) {
  ArtStruct* tail = group->articles ? byStart(group).last() : nullptr;
  if (tail) {
    if (first) *first = tail->start ? tail->start : group->first;
    if (last) *last = group->last;
  }
  group->cursor = nullptr;
  return tail;
}

ArtStruct* artStructNext(Newsgroup* group, ArtStruct* node, long* first, long* last) {
  ArtStruct* next = node ? node->next : nullptr;
  reportRange(group, next, first, last);
  if (next) group->cursor = next;
  return next;
}

ArtStruct* artStructPrevious(Newsgroup* group, ArtStruct* node, long* first, long* last) {
  ArtStruct* previous = node ? node->previous : nullptr;
  reportRange(group, previous, first, last);
  if (previous) group->cursor = previous;
  return previous;
}

ArtStruct* artStructGet(Newsgroup* group, long n, bool split) {
  if (!group->articles) artListSet(group);
  ArtStruct* node = locate(group, n);
  if (split) {
    if (n < node->start) node = splitAt(group, n);
    if (coversAfter(group, node, n)) linkAfter(group, node, copyNode(node, n + 1));
    if (node->start < n) node = splitAt(group, n);
  }
  group->cursor = node;
  return node;
}

bool artsame(const ArtStruct* a, const ArtStruct* b) {
  if (!a || !b) return false;
  // The fields held in the records first: neighbours in a thread differ in their parents,
  // which spares reading their texts.
  if (a->status != b->status || a->parent != b->parent || a->file != b->file ||
      a->baseFile != b->baseFile)
    return false;
  for (auto field : TextFields)
    if (!sameText(a->*field, b->*field)) return false;
  return sameChildren(a->children, b->children);
}

ArtStruct* artStructSet(Newsgroup* group, ArtStruct** nodep) {
  ArtStruct* node = *nodep;
  if (node->previous && artsame(node, node->previous)) {
    node = node->previous;
    absorbNext(group, node);
  }
  if (node->next && artsame(node, node->next)) {
    // The next node survives with this node's start, as the merge keeps the later record.
    ArtStruct* next = node->next;
    long start = node->start;
    unlink(group, node);
    freeMerged(node, next);
    ArtIndex& index = byStart(group);
    index.erase(next->start);
    next->start = start;
    index.set(start, next);
    node = next;
  }
  *nodep = node;
  group->cursor = node;
  return node;
}

namespace {

// Whether a neighbour of the node still holds this pointer: a template copied from a run that
// was split carries pointers that the run's other part keeps.
template <class T>
bool neighbourHolds(const ArtStruct* node, T ArtStruct::*field, T pointer) {
  if (!pointer) return false;
  return (node->previous && node->previous->*field == pointer) ||
         (node->next && node->next->*field == pointer);
}

}  // namespace

ArtStruct* artStructReplace(Newsgroup* group, ArtStruct** nodep, const ArtStruct* value, long n) {
  if (artsame(*nodep, value)) return *nodep;
  ArtStruct* node = artStructGet(group, n, true);
  node->status = value->status;
  for (auto field : TextFields) {
    if (node->*field == value->*field) continue;
    artTextFree(node->*field);
    node->*field = neighbourHolds(node, field, value->*field) ? dupText(value->*field)
                                                               : value->*field;
  }
  if (node->children != value->children) {
    artTextFree(reinterpret_cast<char*>(node->children));
    node->children = neighbourHolds(node, &ArtStruct::children, value->children)
                         ? dupChildren(value->children)
                         : value->children;
  }
  node->parent = value->parent;
  if (node->file != value->file) {
    releaseCell(node->file);
    node->status &= ~ART_HAVE_FILE;
    node->file = neighbourHolds(node, &ArtStruct::file, value->file) ? nullptr : value->file;
  }
  if (node->baseFile != value->baseFile) {
    releaseCell(node->baseFile);
    node->baseFile =
        neighbourHolds(node, &ArtStruct::baseFile, value->baseFile) ? nullptr : value->baseFile;
  }
  *nodep = node;
  return artStructSet(group, nodep);
}

ArtStruct* artStructNew() {
  NodePool& pool = nodePool();
  NodeBlock* block = pool.withRoom;
  if (!block) {
    block = static_cast<NodeBlock*>(utPagesAligned(NODE_BLOCK));
    *block = NodeBlock{nullptr, nullptr, nullptr, 0, 0};
    ASAN_POISON_MEMORY_REGION(slotOf(block, 0), NODE_SLOTS * sizeof(ArtStruct));
    pool.blocks.insert(reinterpret_cast<uintptr_t>(block));
    linkWithRoom(pool, block);
  }
  ArtStruct* node;
  if (block->free) {
    node = block->free;
    ASAN_UNPOISON_MEMORY_REGION(node, sizeof(ArtStruct));
    block->free = *reinterpret_cast<ArtStruct**>(node);
  } else {
    node = slotOf(block, block->bumped++);
    ASAN_UNPOISON_MEMORY_REGION(node, sizeof(ArtStruct));
  }
  ++block->live;
  if (!hasRoom(block)) unlinkWithRoom(pool, block);
  memset(static_cast<void*>(node), 0, sizeof(ArtStruct));
  return node;
}

int32_t* artChildrenAlloc(size_t entries) {
  return static_cast<int32_t*>(artBlobStore(entries * sizeof(int32_t)));
}

void freeartstruct(ArtStruct* node) {
  if (!node) return;
  releaseCell(node->file);
  releaseCell(node->baseFile);
  for (auto field : TextFields) artTextFree(node->*field);
  artTextFree(reinterpret_cast<char*>(node->children));
  freeNode(node);
}

void artStructAddChild(ArtStruct* node, long n) {
  int count = artStructNumChildren(node);
  int32_t* grown = artChildrenAlloc(size_t(count) + 2);
  if (count) memcpy(grown, node->children, size_t(count) * sizeof(int32_t));
  grown[count] = static_cast<int32_t>(n);
  grown[count + 1] = 0;
  artTextFree(reinterpret_cast<char*>(node->children));
  node->children = grown;
}

void artStructRemoveChild(ArtStruct* node, long n) {
  if (!node->children) return;
  int32_t* c = node->children;
  size_t i = 0;
  while (c[i] && c[i] != n) ++i;
  if (!c[i]) return;
  for (; c[i]; ++i) c[i] = c[i + 1];
}

int artStructNumChildren(const ArtStruct* node) {
  int count = 0;
  if (node->children)
    while (node->children[count]) ++count;
  return count;
}

// ---- Spans ----

void artStructClear(ArtStruct* node, uint16_t keep) {
  for (auto field : TextFields) {
    artTextFree(node->*field);
    node->*field = nullptr;
  }
  releaseCell(node->file);
  releaseCell(node->baseFile);
  node->file = node->baseFile = nullptr;
  artTextFree(reinterpret_cast<char*>(node->children));
  node->children = nullptr;
  node->parent = 0;
  node->status &= keep & ~ART_HAVE_FILE;
}

void artListEditRange(Newsgroup* group, long low, long high, ArtRunEdit edit, void* closure) {
  if (high < low) return;
  if (!group->articles) artListSet(group);
  // Cut the runs at the span's ends, exactly where single-article splits would cut them.
  ArtStruct* begin = locate(group, low);
  if (begin->start != low) begin = splitAt(group, low);
  ArtStruct* end = locate(group, high);
  if (coversAfter(group, end, high)) linkAfter(group, end, copyNode(end, high + 1));
  ArtStruct* after = end->next;
  for (ArtStruct* run = begin; run != after; run = run->next) edit(run, closure);
  // Merge equal neighbours from the run before the span to the run after it.
  ArtStruct* node = begin->previous ? begin->previous : begin;
  while (node != after && node->next) {
    if (artsame(node, node->next)) {
      bool last = node->next == after;
      if (last) after = after->next;
      absorbNext(group, node);
      if (last) break;
      continue;
    }
    node = node->next;
  }
  group->cursor = locate(group, high);
}

void artListBlankRange(Newsgroup* group, long low, long high, uint16_t status) {
  artListEditRange(group, low, high, [status](ArtStruct* run) {
    artStructClear(run, 0);
    run->status = status;
  });
}

void artListStatusRange(Newsgroup* group, long low, long high, uint16_t clear, uint16_t set) {
  artListEditRange(group, low, high, [clear, set](ArtStruct* run) {
    run->status = uint16_t((run->status & ~clear) | set);
  });
}

long artListCount(Newsgroup* group, long low, long high, uint16_t mask, uint16_t value) {
  if (high < low || !group->articles) return 0;
  long count = 0;
  for (ArtStruct* node = locate(group, low); node; node = node->next) {
    long from = node == group->articles ? low : std::max(node->start, low);
    if (from > high) break;
    long to = node->next ? std::min(node->next->start - 1, high) : high;
    if ((node->status & mask) == value && to >= from) count += to - from + 1;
  }
  return count;
}

size_t artListNodeCount(const Newsgroup* group) {
  size_t count = 0;
  for (const ArtStruct* node = group->articles; node; node = node->next) ++count;
  return count;
}
