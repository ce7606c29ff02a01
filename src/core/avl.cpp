#include "core/avl.h"

#include <cstring>
#include <new>
#include <vector>

struct AvlGenerator {
  AvlTable* table;
  std::vector<AvlNode*> nodes;
  size_t next;
};

namespace {

// The links passed on the way down: the root link and each child link taken.  A height-balanced
// tree of height 64 would need more than 10^13 nodes, far beyond any memory.
constexpr int AVL_MAX_PATH = 64;

struct AvlPath {
  AvlNode** links[AVL_MAX_PATH];
  int count = 0;

  void push(AvlNode** link) { links[count++] = link; }
};

int height(const AvlNode* node) { return node ? node->height : -1; }

void computeHeight(AvlNode* node) {
  int hl = height(node->left);
  int hr = height(node->right);
  node->height = (hl > hr ? hl : hr) + 1;
}

// A child link of a node: &AvlNode::left or &AvlNode::right.
using AvlSide = AvlNode* AvlNode::*;

// Restores the balance of the subtree at `link` whose `heavy` side is two taller than its
// `light` side: a single rotation towards the light side, or a double one when the heavy child
// leans to the light side.  Heavy &AvlNode::right is a left rotation, &AvlNode::left a right one.
void rotate(AvlNode** link, AvlSide heavy, AvlSide light) {
  AvlNode* a = *link;
  AvlNode* b = a->*heavy;
  AvlNode* top;
  if (height(b->*light) <= height(b->*heavy)) {
    top = b;
    a->*heavy = b->*light;
    b->*light = a;
  } else {
    top = b->*light;
    a->*heavy = top->*light;
    b->*light = top->*heavy;
    top->*heavy = b;
    top->*light = a;
    computeHeight(b);
  }
  *link = top;
  computeHeight(a);
  computeHeight(top);
}

// Walks the remembered links deepest first, rotating where a node is out of balance and storing
// new heights; an unchanged height means nothing above can change.
void rebalance(AvlPath& path) {
  while (--path.count >= 0) {
    AvlNode* node = *path.links[path.count];
    int hl = height(node->left);
    int hr = height(node->right);
    if (hr - hl < -1) {
      rotate(path.links[path.count], &AvlNode::left, &AvlNode::right);
    } else if (hr - hl > 1) {
      rotate(path.links[path.count], &AvlNode::right, &AvlNode::left);
    } else {
      int h = (hl > hr ? hl : hr) + 1;
      if (h == node->height) break;
      node->height = h;
    }
  }
}

// Detaches the rightmost node of the subtree at `link`, its left child taking its place, and
// rebalances the links passed to reach it.
AvlNode* detachRightmost(AvlNode** link) {
  AvlPath path;
  AvlNode* node = *link;
  while (node->right) {
    path.push(link);
    link = &node->right;
    node = *link;
  }
  *link = node->left;
  rebalance(path);
  return node;
}

void collect(AvlNode* node, int direction, std::vector<AvlNode*>& out) {
  // Recursion depth is the tree's height, at most a few dozen.
  if (!node) return;
  collect(direction == AVL_FORWARD ? node->left : node->right, direction, out);
  out.push_back(node);
  collect(direction == AVL_FORWARD ? node->right : node->left, direction, out);
}

void freeNodes(AvlNode* node, AvlFree keyFree, AvlFree valueFree) {
  if (!node) return;
  freeNodes(node->left, keyFree, valueFree);
  freeNodes(node->right, keyFree, valueFree);
  if (keyFree) keyFree(node->key);
  if (valueFree) valueFree(node->value);
  delete node;
}

// The height of a correct subtree, or -2 when it breaks the invariant; `count` adds its nodes.
int checkNode(const AvlNode* node, int& count) {
  if (!node) return -1;
  ++count;
  int hl = checkNode(node->left, count);
  int hr = checkNode(node->right, count);
  if (hl < -1 || hr < -1) return -2;
  if (hr - hl > 1 || hl - hr > 1) return -2;
  int h = (hl > hr ? hl : hr) + 1;
  return h == node->height ? h : -2;
}

// Compares keys along one search path.  For tables ordered by avl_strcmp it skips the prefix
// the key is known to share with every node still below: the shorter of its common prefixes
// with the nearest nodes passed on either side (all keys below sort between those two).
// Group names share long prefixes ("comp.os.linux."), so this saves most of each comparison.
// Only the sign of the result is used.
struct AvlSearch {
  AvlCompare compare;
  const void* key;
  bool strings;
  size_t sharedBelow = 0;  // with the last node the walk went right of
  size_t sharedAbove = 0;  // with the last node the walk went left of

  AvlSearch(const AvlTable* table, const void* k)
      : compare(table->compare), key(k), strings(table->compare == avl_strcmp) {}

  int with(const void* nodeKey) {
    if (!strings) return compare(key, nodeKey);
    const unsigned char* a = static_cast<const unsigned char*>(key);
    const unsigned char* b = static_cast<const unsigned char*>(nodeKey);
    size_t i = sharedBelow < sharedAbove ? sharedBelow : sharedAbove;
    while (a[i] && a[i] == b[i]) ++i;
    int diff = int(a[i]) - int(b[i]);
    // Equal keys go right, like greater ones.
    if (diff < 0)
      sharedAbove = i;
    else
      sharedBelow = i;
    return diff;
  }
};

// For string keys: starts fetching the keys of both children while the node's own key is
// compared, so that the walk waits for memory about once per level instead of twice.  Inlined
// by force: GCC takes a function made only of prefetches for one without effect and drops its
// calls.
[[gnu::always_inline]] inline void prefetchChildKeys(const AvlSearch& search, const AvlNode* node) {
  if (!search.strings) return;
  if (node->left) __builtin_prefetch(node->left->key);
  if (node->right) __builtin_prefetch(node->right->key);
}

}  // namespace

int avl_strcmp(const void* a, const void* b) {
  return strcmp(static_cast<const char*>(a), static_cast<const char*>(b));
}

AvlTable* avl_init_table(AvlCompare compare) { return new AvlTable{nullptr, compare, 0}; }

int avl_lookup(AvlTable* table, const void* key, void** value) {
  AvlSearch search(table, key);
  AvlNode* node = table->root;
  while (node) {
    prefetchChildKeys(search, node);
    int diff = search.with(node->key);
    if (diff == 0) {
      if (value) *value = node->value;
      return 1;
    }
    node = diff < 0 ? node->left : node->right;
  }
  return 0;
}

int avl_insert(AvlTable* table, void* key, void* value) {
  AvlPath path;
  AvlNode** link = &table->root;
  int equal = 0;
  AvlSearch search(table, key);
  while (AvlNode* node = *link) {
    path.push(link);
    prefetchChildKeys(search, node);
    int diff = search.with(node->key);
    if (diff == 0) equal = 1;
    link = diff < 0 ? &node->left : &node->right;
  }
  AvlNode* fresh = new (std::nothrow) AvlNode{nullptr, nullptr, key, value, 0};
  if (!fresh) return -1;
  *link = fresh;
  rebalance(path);
  ++table->count;
  return equal;
}

int avl_delete(AvlTable* table, void** key, void** value) {
  AvlPath path;
  AvlNode** link = &table->root;
  AvlNode* node;
  AvlSearch search(table, *key);
  for (;;) {
    node = *link;
    if (!node) return 0;
    int diff = search.with(node->key);
    if (diff == 0) break;
    path.push(link);
    link = diff < 0 ? &node->left : &node->right;
  }
  *key = node->key;
  if (value) *value = node->value;
  if (!node->left) {
    *link = node->right;
  } else {
    // The largest key of the left subtree takes the node's place; its height is marked bogus so
    // that the rebalancing below recomputes it.
    AvlNode* rightmost = detachRightmost(&node->left);
    rightmost->left = node->left;
    rightmost->right = node->right;
    rightmost->height = -2;
    *link = rightmost;
    path.push(link);
  }
  delete node;
  rebalance(path);
  --table->count;
  return 1;
}

AvlGenerator* avl_init_gen(AvlTable* table, int direction) {
  AvlGenerator* gen = new AvlGenerator{table, {}, 0};
  gen->nodes.reserve(table->count);
  collect(table->root, direction, gen->nodes);
  return gen;
}

int avl_gen(AvlGenerator* gen, void** key, void** value) {
  // The end test follows the table's count, as the generator is only valid on an unchanged
  // table; the bound on the array keeps a misuse from reading past it.
  if (gen->next == static_cast<size_t>(gen->table->count) || gen->next >= gen->nodes.size())
    return 0;
  AvlNode* node = gen->nodes[gen->next++];
  if (key) *key = node->key;
  if (value) *value = node->value;
  return 1;
}

void avl_free_gen(AvlGenerator* gen) { delete gen; }

int avl_count(const AvlTable* table) { return table->count; }

void avl_free_table(AvlTable* table, AvlFree keyFree, AvlFree valueFree) {
  if (!table) return;
  freeNodes(table->root, keyFree, valueFree);
  delete table;
}

bool avl_check(const AvlTable* table) {
  int count = 0;
  int h = checkNode(table->root, count);
  return h >= -1 && count == table->count;
}
