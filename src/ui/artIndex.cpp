/*
 * Keeps a subject index as one string of lines beside a vector of article numbers in the same
 * order, so a line can be found from its number. The table from number to line is only marked
 * stale by a change, and the next lookup rebuilds it. When the lines share one length a position
 * is a multiplication, otherwise the text is walked. The scrolling functions at the end hold no
 * state: they work out a new top position from the text and the measures of the view.
 */
#include "ui/artIndex.h"

#include <utility>

#include "ui/cursor.h"

namespace {

// The line index of the line starting at `pos`: from the common line length when the line
// there carries the number the order says, else by counting line ends.
long lineIndexAt(const SubjectIndex& index, long pos) {
  if (index.lineLength > 0 && pos % index.lineLength == 0) {
    long i = pos / index.lineLength;
    if (i < static_cast<long>(index.order.size()) &&
        index.order[static_cast<size_t>(i)] == lineArticleNumber(index.text, pos))
      return i;
  }
  long i = 0;
  for (long p = 0; p < pos && p < static_cast<long>(index.text.size()); ++p)
    if (index.text[static_cast<size_t>(p)] == '\n') ++i;
  return i;
}

// Whether every line has the same length, which is then recorded.
void measureLines(SubjectIndex* index) {
  index->lineLength = 0;
  if (index->text.empty()) return;
  size_t first = index->text.find('\n');
  if (first == std::string::npos) return;
  long length = static_cast<long>(first) + 1;
  // The last line must end in a newline too: three lines of 81 need exactly 243 characters. Any
  // mismatch leaves the length at 0, which sends lookups to the slow walk.
  if (static_cast<long>(index->text.size()) != length * static_cast<long>(index->order.size()))
    return;
  for (size_t at = first; at < index->text.size(); at += static_cast<size_t>(length))
    if (index->text[at] != '\n') return;
  index->lineLength = length;
}

void rebuildTable(SubjectIndex* index) {
  index->lineOf.clear();
  index->lineOf.reserve(index->order.size());
  long i = 0;
  for (long n : index->order) index->lineOf.emplace(n, i++);
  index->tableStale = false;
}

}  // namespace

void subjectIndexSet(SubjectIndex* index, std::string text, std::vector<long> order) {
  index->text = std::move(text);
  index->order.clear();
  if (order.empty()) {
    // Without a given order the numbers are read from the lines themselves.
    for (long pos = 0; pos < static_cast<long>(index->text.size());) {
      index->order.push_back(lineArticleNumber(index->text, pos));
      if (!moveCursor(true, index->text, &pos)) break;
    }
  } else {
    index->order.assign(order.begin(), order.end());
  }
  measureLines(index);
  index->tableStale = true;
}

void subjectIndexClear(SubjectIndex* index) { subjectIndexSet(index, std::string(), {}); }

long subjectIndexFind(SubjectIndex* index, long number) {
  if (index->tableStale) rebuildTable(index);
  auto it = index->lineOf.find(number);
  if (it == index->lineOf.end()) return -1;
  long line = it->second;
  if (index->lineLength > 0) {
    long pos = line * index->lineLength;
    // The line must carry the wanted number, or the position is not used and the walk below
    // decides.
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
  // The line's index has to be worked out while the text still holds the line. The common length
  // stays valid, since taking out one whole line keeps the others equal.
  long i = lineIndexAt(*index, pos);
  if (i < static_cast<long>(index->order.size()))
    index->order.erase(index->order.begin() + i);
  removeLine(&index->text, &pos);
  index->tableStale = true;
}

void subjectIndexPrepend(SubjectIndex* index, const std::string& lines,
                         const std::vector<long>& numbers) {
  // The caller gives one number per line, in line order; with no lines the numbers are ignored.
  if (lines.empty()) return;
  index->text.insert(0, lines);
  index->order.insert(index->order.begin(), numbers.begin(), numbers.end());
  measureLines(index);
  index->tableStale = true;
}

std::string ReverseLines::joined() const {
  size_t size = 0;
  for (const std::string& l : lines) size += l.size();
  std::string out;
  out.reserve(size);
  // The lines were collected last first, so both joins run backwards and keep text and numbers in
  // step.
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) out += *it;
  return out;
}

std::vector<long> ReverseLines::joinedNumbers() const {
  return std::vector<long>(numbers.rbegin(), numbers.rend());
}

ScrollLimits scrollLimits(int lines, int minLines, int maxLines, int defaultLines) {
  ScrollLimits l{minLines, maxLines, defaultLines};
  // A negative maximum counts back from the view's height: 20 lines and -3 give 17. The maximum is
  // settled first because the other two are clipped to it.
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
  // A cursor between the minimum and maximum line of the view causes no scrolling.
  if (!(n < limits.min || n > limits.max) && !mustScroll) return top;
  long newTop = cursor;
  moveBeginning(text, &newTop);
  // A default of 5 puts the top four lines above the cursor, or at the start of the text if that
  // comes sooner.
  for (int i = 1; i < limits.def && newTop > 0; ++i) moveCursor(false, text, &newTop);
  // At the end of the index the view is filled from the bottom.
  for (;;) {
    int below = 0;
    for (long pos = newTop; below < lines && pos < static_cast<long>(text.size());) {
      ++below;
      if (!moveCursor(true, text, &pos)) break;
    }
    if (below >= lines || newTop == 0) break;
    long up = newTop;
    if (!moveCursor(false, text, &up)) break;
    newTop = up;
  }
  if (newTop == top) return top;
  // Direction 1 accepts only a later top, 0 only an earlier one and -1 either; a cursor outside
  // the view overrides this.
  if (mustScroll || direction == -1 || (direction == 1 && newTop > top) ||
      (direction == 0 && newTop < top))
    return newTop;
  return top;
}
