#pragma once

// The subject index of article mode as a display-free record: the text shown (one line per
// listed article, every line ended by "\n"), the article number of each line in line order, and
// a number-to-line table so that the line of an article is found without reading the text.
// Also the scrolling rule of the index view and the arithmetic of its settings.

#include <string>
#include <unordered_map>
#include <vector>

struct SubjectIndex {
  std::string text;     // what the subject view shows
  long lineLength = 0;  // the length of every line (its newline included); 0 when they differ
  // Every line has a slot, numbered in line order and never moved: the lines of the index as
  // set take the slots from `base` on, lines put in front take the slots below it.  A line's
  // place is the number of live slots before its slot (a Fenwick tree over the slots), so a
  // line cut out costs no renumbering of the lines after it.
  std::unordered_map<long, long> slotOf;  // article number -> slot
  std::vector<int> live;                  // the Fenwick tree of live slots
  long base = 0;                          // the lowest slot in use
};

// Replaces the index by `text` with the numbers of its lines (`order`, one per line).  Without
// an order the numbers are read from the lines.
void subjectIndexSet(SubjectIndex* index, std::string text, std::vector<long> order = {});

// Empties the index.
void subjectIndexClear(SubjectIndex* index);

// The offset of the line of article `number`; -1 when it has none.
long subjectIndexFind(SubjectIndex* index, long number);

// Cuts the line holding `pos` out of the index; `pos` then designates the following line.
void subjectIndexRemoveLine(SubjectIndex* index, long pos);

// Puts `lines` (whole index lines, in the order they are to be shown) in front of the index;
// `numbers` are their article numbers in the same order.
void subjectIndexPrepend(SubjectIndex* index, const std::string& lines,
                         const std::vector<long>& numbers);

// Lines collected by a walk backwards, last one first: joined once, in reading order.
struct ReverseLines {
  std::vector<std::string> lines;   // in the order collected (the newest first line last)
  std::vector<long> numbers;
  void add(const std::string& line, long number) {
    lines.push_back(line);
    numbers.push_back(number);
  }
  // Drops the line collected last.
  void dropLast() {
    if (lines.empty()) return;
    lines.pop_back();
    numbers.pop_back();
  }
  // The lines in reading order (the last collected first) and their numbers.
  std::string joined() const;
  std::vector<long> joinedNumbers() const;
};

// The index settings minLines, maxLines, defaultLines made fit for a view of `lines` lines: a
// negative max counts from the bottom, min at least 1, max at most the view, min at most max,
// def between min and max.
struct ScrollLimits {
  int min, max, def;
};
ScrollLimits scrollLimits(int lines, int minLines, int maxLines, int defaultLines);

// The scrolling rule of the index: the view of `lines` lines starts at `top`; the cursor line
// starts at `cursor`.  `direction` 1 forward, 0 backward, -1 a jump.  Returns the top the view
// should have (`top` itself when it must not move).  Forward moves never scroll the view back and
// backward moves never scroll it forward.
long subjectScrollTop(const std::string& text, long top, long cursor, int lines,
                      const ScrollLimits& limits, int direction);
