#pragma once

// A height-balanced binary search tree keyed by opaque machine words.  It holds the table of all
// newsgroups by name, the header names to show or hide and the per-group kill-file tables, and
// offers ordered iteration.
//
// Keys and values are words (`void*`): a pointer, or an integer cast to one.  The tree never
// copies or frees them on its own; avl_delete hands the stored key and value back and
// avl_free_table calls the free functions it is given.  Nodes, tables and generators are taken
// with new and released by avl_delete, avl_free_table and avl_free_gen.
//
// Equal keys are allowed: insert always adds a node and goes right on equality, so equal keys
// iterate in the order they were inserted.

// Negative if a sorts before b, 0 if equal, positive if after.
using AvlCompare = int (*)(const void* a, const void* b);
// Releases a key or a value; `free` itself fits.
using AvlFree = void (*)(void* word);

struct AvlNode {
  AvlNode* left;   // smaller keys
  AvlNode* right;  // greater or equal keys
  void* key;
  void* value;
  int height;  // 0 for a leaf; an absent child counts as -1
};

struct AvlTable {
  AvlNode* root;
  AvlCompare compare;
  int count;  // number of nodes
};

// An iteration in progress: every node of the table in the chosen order, taken when the
// generator was made.  The table must not change while a generator is in use.
struct AvlGenerator;

constexpr int AVL_FORWARD = 0;   // ascending order
constexpr int AVL_BACKWARD = 1;  // descending order

// Plain byte-wise comparison of two NUL-terminated strings (strcmp), the comparison every table
// of the program uses.
int avl_strcmp(const void* a, const void* b);

// A new empty table; release it with avl_free_table.
AvlTable* avl_init_table(AvlCompare compare);

// Finds the first node on the search path whose key compares equal to `key`: 1 and its value
// stored in `*value` (when given), or 0 when there is none.
int avl_lookup(AvlTable* table, const void* key, void** value);

// Adds a new node, also when an equal key exists.  1 if an equal key was met on the way down,
// 0 if not, -1 if no node could be allocated (nothing added).
int avl_insert(AvlTable* table, void* key, void* value);

// Removes the first node on the search path whose key compares equal to `*key`: 1, with the
// node's stored key in `*key` and its value in `*value` (when given), so the caller can free
// them; 0 when there is none.
int avl_delete(AvlTable* table, void** key, void** value);

// Starts an iteration in `direction` (AVL_FORWARD or AVL_BACKWARD); release with avl_free_gen.
AvlGenerator* avl_init_gen(AvlTable* table, int direction);

// Hands out the next node's key and value (each when its place is given): 1, or 0 at the end.
int avl_gen(AvlGenerator* gen, void** key, void** value);

void avl_free_gen(AvlGenerator* gen);

int avl_count(const AvlTable* table);

// Calls `visit(value)` with each node's value in ascending key order; a null table has none.
// `visit` must not insert into or delete from the table.
template <class Visit>
void avl_each_value(AvlTable* table, Visit&& visit) {
  if (!table) return;
  AvlGenerator* gen = avl_init_gen(table, AVL_FORWARD);
  void* value = nullptr;
  while (avl_gen(gen, nullptr, &value)) visit(value);
  avl_free_gen(gen);
}

// Frees every node (children before their parent, each node's key and value through the
// functions given, either may be null), then the table.  A null table is ignored.
void avl_free_table(AvlTable* table, AvlFree keyFree, AvlFree valueFree);

// Checks the balance invariant of every node (heights of the subtrees differ by at most one, the
// stored height is one more than the greater) and that the node count matches: true when it holds.
bool avl_check(const AvlTable* table);
