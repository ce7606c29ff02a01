/*
 * Keeps the displayed index text and its number lookup in step while lines are cut out or put in
 * front. A lookup goes from article number to slot, from slot to line by counting live slots
 * before it, and from line to offset by multiplication, or by walking when line lengths differ.
 * Changes must therefore go through these functions, since editing the text alone would leave the
 * slots behind. The collecting of lines and the scrolling rule stand apart and don't touch the
 * index.
 */
#include "uistate/artIndex.h"

#include <utility>

#include "uistate/cursor.h"

namespace {

// Slots count from 0 and tree nodes from 1. Adding the lowest set bit, `i & (~i + 1)`, leads to
// the next node that covers the slot: in a tree of 8, slot 4 updates nodes 5, 6 and 8.
void treeAdd(std::vector<int>* tree, long slot, int delta) {
  for (size_t i = static_cast<size_t>(slot) + 1; i <= tree->size(); i += i & (~i + 1))
    (*tree)[i - 1] += delta;
}

// Live slots below `slot`.
long treeBefore(const std::vector<int>& tree, long slot) {
  long sum = 0;
  // Starting at `slot` itself leaves that slot out of the sum. For slot 5, node 5 gives slot 4 and
  // node 4 gives slots 0 to 3.
  for (size_t i = static_cast<size_t>(slot); i > 0; i -= i & (~i + 1)) sum += tree[i - 1];
  return sum;
}

// The numbers of the lines, in line order.
std::vector<long> lineNumbers(const std::string& text) {
  std::vector<long> numbers;
  for (long pos = 0; pos < static_cast<long>(text.size());) {
    numbers.push_back(lineArticleNumber(text, pos));
    if (!moveCursor(true, text, &pos)) break;
  }
  return numbers;
}

// Whether every line has the same length, which is then recorded.
void measureLines(SubjectIndex* index, size_t lines) {
  index->lineLength = 0;
  if (index->text.empty()) return;
  size_t first = index->text.find('\n');
  if (first == std::string::npos) return;
  long length = static_cast<long>(first) + 1;
  // "ab\ncd\n" with 2 lines gives length 3 and size 6, which fits. The size alone proves nothing,
  // so the newline at each multiple is checked as well.
  if (static_cast<long>(index->text.size()) != length * static_cast<long>(lines)) return;
  for (size_t at = first; at < index->text.size(); at += static_cast<size_t>(length))
    if (index->text[at] != '\n') return;
  index->lineLength = length;
}

// New slots for the lines with these numbers, room for `front` lines put in front later.
void assignSlots(SubjectIndex* index, const std::vector<long>& numbers, long front) {
  index->base = front;
  index->slotOf.clear();
  index->slotOf.reserve(numbers.size());
  // The `front` slots start dead and count as no line until a prepend takes them.
  index->live.assign(static_cast<size_t>(front) + numbers.size(), 0);
  // A Fenwick tree of ones from `front` on, built in linear time.
  std::vector<int>& tree = index->live;
  for (size_t i = static_cast<size_t>(front); i < tree.size(); ++i) tree[i] += 1;
  for (size_t i = 1; i <= tree.size(); ++i) {
    // Nodes are visited in rising order, so a node's sum is complete before it is passed to its
    // parent.
    size_t parent = i + (i & (~i + 1));
    if (parent <= tree.size()) tree[parent - 1] += tree[i - 1];
  }
  long slot = front;
  for (long n : numbers) index->slotOf[n] = slot++;
}

long lineCount(const SubjectIndex& index) { return static_cast<long>(index.slotOf.size()); }

}  // namespace

void subjectIndexSet(SubjectIndex* index, std::string text, std::vector<long> order) {
  index->text = std::move(text);
  if (order.empty()) order = lineNumbers(index->text);
  measureLines(index, order.size());
  // Spare room in front lets later prepends avoid renumbering: 100 lines get 25 + 16 = 41 free
  // slots.
  assignSlots(index, order, static_cast<long>(order.size() / 4) + 16);
}

void subjectIndexClear(SubjectIndex* index) { subjectIndexSet(index, std::string(), {}); }

long subjectIndexFind(SubjectIndex* index, long number) {
  auto it = index->slotOf.find(number);
  if (it == index->slotOf.end()) return -1;
  long line = treeBefore(index->live, it->second);
  if (index->lineLength > 0) {
    long pos = line * index->lineLength;
    if (pos < static_cast<long>(index->text.size()) &&
        lineArticleNumber(index->text, pos) == number)
      return pos;
  }
  // Lines of different lengths: walk to the line.
  long pos = 0;
  for (long i = 0; i < line; ++i)
    if (!moveCursor(true, index->text, &pos)) return -1;
  return lineArticleNumber(index->text, pos) == number ? pos : -1;
}

void subjectIndexRemoveLine(SubjectIndex* index, long pos) {
  moveBeginning(index->text, &pos);
  if (pos >= static_cast<long>(index->text.size())) return;
  auto it = index->slotOf.find(lineArticleNumber(index->text, pos));
  if (it != index->slotOf.end()) {
    // The slot goes dead but is not reused or closed up, so later lines keep theirs and simply
    // count one line fewer before them.
    treeAdd(&index->live, it->second, -1);
    index->slotOf.erase(it);
  }
  long before = static_cast<long>(index->text.size());
  removeLine(&index->text, &pos);
  if (index->lineLength > 0 && before - static_cast<long>(index->text.size()) != index->lineLength)
    index->lineLength = 0;
}

void subjectIndexPrepend(SubjectIndex* index, const std::string& lines,
                         const std::vector<long>& numbers) {
  if (lines.empty()) return;
  index->text.insert(0, lines);
  long added = static_cast<long>(numbers.size());
  // The text already holds the new lines here, so reading the numbers back from it covers old and
  // new alike.
  if (added > index->base) {
    // No room left in front: every line gets a new slot.
    std::vector<long> all = lineNumbers(index->text);
    measureLines(index, all.size());
    assignSlots(index, all, static_cast<long>(all.size() / 2) + 16);
    return;
  }
  // With base 41 and 3 new lines, they take slots 38, 39 and 40 in reading order, and base becomes
  // 38.
  index->base -= added;
  long slot = index->base;
  for (long n : numbers) {
    index->slotOf[n] = slot;
    treeAdd(&index->live, slot++, 1);
  }
  // The new lines may differ in length from the old ones, so the fast offset calculation has to be
  // justified again.
  measureLines(index, static_cast<size_t>(lineCount(*index)));
}

std::string ReverseLines::joined() const {
  size_t size = 0;
  for (const std::string& l : lines) size += l.size();
  std::string out;
  out.reserve(size);
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) out += *it;
  return out;
}

std::vector<long> ReverseLines::joinedNumbers() const {
  return std::vector<long>(numbers.rbegin(), numbers.rend());
}

ScrollLimits scrollLimits(int lines, int minLines, int maxLines, int defaultLines) {
  ScrollLimits l{minLines, maxLines, defaultLines};
  // The order matters, as each limit is fitted to the one settled before it. For 20 lines with min
  // 0, max -3 and default 25, max becomes 17, min 1 and default 17.
  if (l.max < 0) l.max = lines + l.max;
  if (l.min < 1) l.min = 1;
  if (l.max > lines) l.max = lines;
  if (l.min > l.max) l.min = l.max;
  if (l.def < l.min) l.def = l.min;
  if (l.def > l.max) l.def = l.max;
  return l;
}

long subjectScrollTop(const std::string& text, long top, long cursor, int lines,
                      const ScrollLimits& limits, int direction) {
  if (lines <= 0) return top;
  bool mustScroll = false;
  long from = top;
  if (cursor < top) {
    from = cursor;
    mustScroll = true;
  }
  // The cursor's line in the view, counted no further than one past its bottom.
  int n = 1;
  for (long pos = from; pos < cursor && n <= lines;) {
    if (!moveCursor(true, text, &pos)) break;
    if (pos <= cursor) ++n;
  }
  if (n > lines) {
    mustScroll = true;
    n = lines;
  }
  // A cursor that is in view and within the limits leaves the view alone.
  if (!(n < limits.min || n > limits.max) && !mustScroll) return top;
  long newTop = cursor;
  moveBeginning(text, &newTop);
  // Going up `def` - 1 lines puts the cursor on row `def` of the view, or higher up when the text
  // begins sooner.
  for (int i = 1; i < limits.def && newTop > 0; ++i) moveCursor(false, text, &newTop);
  // At the end of the index the view is filled from the bottom.
  for (;;) {
    int below = 0;
    for (long pos = newTop; below < lines && pos < static_cast<long>(text.size());) {
      ++below;
      if (!moveCursor(true, text, &pos)) break;
    }
    // Each pass moves the top up one line until the view is full. A text shorter than the view
    // ends with top 0.
    if (below >= lines || newTop == 0) break;
    long up = newTop;
    if (!moveCursor(false, text, &up)) break;
    newTop = up;
  }
  if (newTop == top) return top;
  // A cursor outside the view overrides the direction, or it would stay out of sight.
  if (mustScroll || direction == -1 || (direction == 1 && newTop > top) ||
      (direction == 0 && newTop < top))
    return newTop;
  return top;
}
