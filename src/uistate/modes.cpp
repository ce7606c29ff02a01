/*
 * Keeps the current mode and command state in globals, and computes geometry, texts and list steps
 * from plain arguments. The functions below the reset take the mode as a parameter and leave the
 * globals alone. Geometry runs from string to GeometryParse to FrameArgs, and a malformed string
 * leaves the FrameArgs untouched. List iteration builds on the line functions of cursor.h;
 * iterator and string change together, so a caller repeats the step until it returns false.
 */
#include "uistate/modes.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "core/screenwidth.h"
#include "uistate/cursor.h"

int CurrentMode = MODE_NONE;
int PreviousMode = MODE_NONE;
int inCommand = 0;
int inSubCommand = 0;
int ZAFAbort = 0;

void abortSet() { ZAFAbort = 1; }
void abortClear() { ZAFAbort = 0; }

void modesReset() {
  CurrentMode = PreviousMode = MODE_NONE;
  inCommand = inSubCommand = 0;
  ZAFAbort = 0;
}

// The table is directed: add mode can only be left for the newsgroup list, and no row leads back
// to MODE_NONE. An unlisted pair, such as none to article, is refused.
bool modeTransitionAllowed(int previous, int current) {
  if (previous == current) return true;
  static const struct {
    int previous, current;
  } allowed[] = {
      {MODE_NONE, MODE_ADD},          {MODE_NONE, MODE_NEWSGROUP},
      {MODE_ADD, MODE_NEWSGROUP},     {MODE_NEWSGROUP, MODE_ARTICLE},
      {MODE_NEWSGROUP, MODE_ADD},     {MODE_NEWSGROUP, MODE_ALL_GROUPS},
      {MODE_ARTICLE, MODE_NEWSGROUP}, {MODE_ALL_GROUPS, MODE_NEWSGROUP},
      {MODE_ARTICLE, MODE_ALL_GROUPS}, {MODE_ALL_GROUPS, MODE_ARTICLE},
  };
  for (const auto& t : allowed) {
    if (t.previous == previous && t.current == current) return true;
  }
  return false;
}

std::vector<std::string> splitButtonList(const char* list) {
  std::vector<std::string> words;
  if (list == nullptr) return words;
  const char* p = list;
  while (*p != '\0') {
    // Separators are skipped as a run, so "a,, b" gives two words and no empty one; after trailing
    // separators the length is 0 and nothing is added.
    size_t skip = std::strspn(p, ", \t\n");
    p += skip;
    size_t len = std::strcspn(p, ", \t\n");
    if (len > 0) words.emplace_back(p, len);
    p += len;
  }
  return words;
}

// The mode is tested before the flag, so a command of another mode never asks, whatever
// confirmFlags holds.
int confirmDecision(int currentMode, int mode, int confirmFlags, int flag) {
  if (currentMode != mode) return CONFIRM_DO_NOTHING;
  if ((confirmFlags & flag) == 0) return CONFIRM_RUN_NOW;
  return CONFIRM_ASK;
}

namespace {

// An optionally signed decimal number at *p; false when there are no digits.
bool readInteger(const char** p, long* value) {
  const char* s = *p;
  bool negative = false;
  if (*s == '+' || *s == '-') {
    negative = *s == '-';
    ++s;
  }
  if (!std::isdigit(static_cast<unsigned char>(*s))) return false;
  long v = 0;
  while (std::isdigit(static_cast<unsigned char>(*s))) {
    // Once the value reaches 1000000, further digits are consumed but dropped, which keeps it far
    // from overflow: 12345678 reads as 1234567.
    if (v < 1000000) v = v * 10 + (*s - '0');
    ++s;
  }
  *value = negative ? -v : v;
  *p = s;
  return true;
}

// Expects *p at a sign. The sign is returned apart from the value because -0 differs from +0: it
// means flush with the far edge.
bool readOffset(const char** p, bool* negative, int* value) {
  *negative = **p == '-';
  ++*p;
  long v;
  if (!readInteger(p, &v)) return false;
  *value = static_cast<int>(*negative ? -v : v);
  return true;
}

}  // namespace

bool parseGeometry(const char* geometry, GeometryParse* out) {
  *out = GeometryParse();
  if (geometry == nullptr || *geometry == '\0') return false;
  // Parsing fills a local copy, so a string that fails halfway, such as "600x", leaves *out in its
  // reset state.
  GeometryParse g;
  const char* p = geometry;
  if (*p == '=') ++p;
  long v;
  if (*p != '+' && *p != '-' && *p != 'x' && *p != 'X') {
    if (!readInteger(&p, &v) || v < 0) return false;
    g.width = static_cast<unsigned>(v);
    g.hasWidth = true;
  }
  if (*p == 'x' || *p == 'X') {
    ++p;
    if (!readInteger(&p, &v) || v < 0) return false;
    g.height = static_cast<unsigned>(v);
    g.hasHeight = true;
  }
  if (*p == '+' || *p == '-') {
    if (!readOffset(&p, &g.xNegative, &g.x)) return false;
    g.hasX = true;
    if (*p == '+' || *p == '-') {
      if (!readOffset(&p, &g.yNegative, &g.y)) return false;
      g.hasY = true;
    }
  }
  if (*p != '\0') return false;
  *out = g;
  return g.hasX || g.hasY || g.hasWidth || g.hasHeight;
}

void applyMainFrameGeometry(const char* geometry, int screenWidth, int screenHeight,
                            FrameArgs* args) {
  GeometryParse g;
  if (!parseGeometry(geometry, &g)) return;
  // Size goes first because negative offsets subtract the final width and height. On a screen 1280
  // wide, "600x400-10+20" gives x = 1280 - 10 - 600 = 670.
  if (g.hasWidth) args->width = static_cast<int>(g.width);
  if (g.hasHeight) args->height = static_cast<int>(g.height);
  if (g.hasX) args->x = g.xNegative ? screenWidth + g.x - args->width : g.x;
  if (g.hasY) args->y = g.yNegative ? screenHeight + g.y - args->height : g.y;
}

void centerOverPointer(int px, int py, int width, int height, int screenWidth, int screenHeight,
                       int* x, int* y) {
  int nx = px - width / 2;
  int ny = py - height / 2;
  if (nx + width > screenWidth) nx = screenWidth - width;
  if (ny + height > screenHeight) ny = screenHeight - height;
  // The lower bound comes last so that it wins for a window larger than the screen: a width of
  // 1400 on 1280 can give -120 above, and 0 here.
  if (nx < 0) nx = 0;
  if (ny < 0) ny = 0;
  *x = nx;
  *y = ny;
}

namespace {

// The part of the range [a, a + n) that [b, b + m) covers.
long coveredLength(int a, int n, int b, int m) {
  long from = std::max(a, b);
  long to = std::min(static_cast<long>(a) + n, static_cast<long>(b) + m);
  // Without this test, ranges that lie apart would give negative lengths, and two of those
  // multiplied in besideMainWindow would look like a real overlap. [0, 100) and [80, 130) give 20.
  return to > from ? to - from : 0;
}

}  // namespace

void besideMainWindow(int mainX, int mainY, int mainWidth, int mainHeight, int width, int height,
                      int screenWidth, int screenHeight, int gap, int* x, int* y) {
  const int candidates[4][2] = {
      {mainX + mainWidth + gap, mainY},   // right
      {mainX - gap - width, mainY},       // left
      {mainX, mainY + mainHeight + gap},  // below
      {mainX, mainY - gap - height},      // above
  };
  long bestCover = -1;
  for (const auto& c : candidates) {
    int cx = c[0], cy = c[1];
    bool fits = cx >= 0 && cy >= 0 && cx + width <= screenWidth && cy + height <= screenHeight;
    if (fits) {
      *x = cx;
      *y = cy;
      return;
    }
    // This is only the fallback position; a later candidate that fits unmoved still overwrites it
    // and ends the search.
    cx = std::max(0, std::min(cx, screenWidth - width));
    cy = std::max(0, std::min(cy, screenHeight - height));
    long cover = coveredLength(mainX, mainWidth, cx, width) *
                 coveredLength(mainY, mainHeight, cy, height);
    // Strictly less, so on equal cover the earlier candidate stays.
    if (bestCover < 0 || cover < bestCover) {
      bestCover = cover;
      *x = cx;
      *y = cy;
    }
  }
}

std::string infoLineText(const char* text) {
  std::string s = text != nullptr ? text : "";
  for (char& c : s) {
    if (c == '\n' || c == '\t') c = ' ';
  }
  return s;
}

// Newlines are kept here, unlike in infoLineText, because dialogWindowTitle cuts the text at the
// first one.
std::string dialogTitleText(const char* text) {
  std::string s = text != nullptr ? text : "";
  for (char& c : s) {
    if (c == '\t') c = ' ';
  }
  return s;
}

// Closing colons, question marks and blanks are stripped in any mix: "Delete group? \nSure"
// becomes "ZAF: Delete group".
std::string dialogWindowTitle(const char* text) {
  std::string s = dialogTitleText(text);
  size_t end = s.find('\n');
  if (end != std::string::npos) s.resize(end);
  while (!s.empty() && (s.back() == ':' || s.back() == '?' || s.back() == ' ')) s.pop_back();
  return s.empty() ? "ZAF" : "ZAF: " + s;
}

bool isCancelLabel(const char* label) {
  if (label == nullptr) return false;
  for (const char* word : {"Abort", "Cancel", "No"})
    if (strcasecmp(label, word) == 0) return true;
  return false;
}

std::string nonButtonInfoText(const char* text) {
  std::string s = text != nullptr ? text : "";
  if (s.size() > 127) s.resize(screenCut(s, 127));
  return s;
}

bool listIteratorStep(ListIterator* it, std::string* string, bool isGroup, int mode, bool remove,
                      std::string* item, long* removedAt) {
  *removedAt = -1;
  if (it->position >= it->end) return false;
  long pos = it->position;
  if (isGroup) {
    currentGroup(mode, *string, item, pos);
  } else {
    *item = std::to_string(lineArticleNumber(*string, pos));
  }
  if (remove) {
    // The line is measured before the cut changes the string, and from the position, which
    // therefore has to be a line start. With position 0, end 10 and a first line of 5 characters
    // including its newline, end becomes 5 and position stays 0, now at the following line.
    long next = pos;
    if (moveCursor(true, *string, &next)) {
      it->end -= next - pos;
    } else {
      it->end = pos;
    }
    removeLine(string, &pos);
    *removedAt = pos;
    it->position = pos;
  } else {
    long next = pos;
    if (moveCursor(true, *string, &next)) {
      it->position = next;
    } else {
      // No further line: a position past the end makes the next call return false.
      it->position = it->end + 1;
    }
  }
  return true;
}

std::string namedGroupsText(const std::vector<std::string>& names, long count) {
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += ", ";
    text += names[i];
  }
  // The count includes the names given: three names and a count of 5 add " and 2 more".
  long more = count - static_cast<long>(names.size());
  if (more > 0) text += " and " + std::to_string(more) + " more";
  return text;
}

std::string rescanResultText(long newArticles) {
  if (newArticles <= 0) return "Rescan: no new articles";
  return "Rescan: " + std::to_string(newArticles) + (newArticles == 1 ? " new article" : " new articles");
}

std::string selectResultText(long groups) {
  return "Selected " + std::to_string(groups) + (groups == 1 ? " group" : " groups");
}

std::string mainWindowTitle(const char* base, const char* server, long unread) {
  std::string title = base != nullptr && *base != '\0' ? base : "zaf";
  if (server != nullptr && *server != '\0') title += std::string(": ") + server;
  title += " - " + std::to_string(unread < 0 ? 0 : unread) + " unread";
  return title;
}
