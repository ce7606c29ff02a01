// Sending finished articles: posting with "POST" and mailing through the mailer command, and the
// line wrapping both use.
#include "nntp/server.h"

#include <cstring>

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The wrapping state: the line being collected, characters pushed back after a break (they are
// read again before the rest of the text), and the threshold of the current paragraph.
struct Wrapper {
  const char* text;
  size_t at = 0;
  std::string pending;
  size_t pendingAt = 0;
  std::string line;
  size_t threshold;
  size_t length;
  const char* prefix;
  size_t prefixLength;
  std::vector<std::string> lines;

  bool atEnd() const { return pendingAt == pending.size() && text[at] == '\0'; }
  char peek() const { return pendingAt < pending.size() ? pending[pendingAt] : text[at]; }
  void take() {
    if (pendingAt < pending.size())
      ++pendingAt;
    else
      ++at;
  }

  // Breaks the full line before the character `next` (not yet taken), which counts as the
  // position just after the line's last character.
  void breakLine(char next) {
    threshold = length;
    size_t p = 0;
    for (size_t i = length; i >= 1; --i) {
      char c = i < line.size() ? line[i] : (i == line.size() ? next : '\0');
      if (isBlank(c)) {
        p = i;
        break;
      }
    }
    bool hardCut = p == 0;
    size_t cut = hardCut ? std::min(length, line.size()) : std::min(p, line.size());
    std::string rest = line.substr(cut) + pending.substr(pendingAt);
    line.resize(cut);
    // A prefix as long as the line would leave no room for text (and never make progress).
    bool quoted = prefixLength > 0 && prefixLength < length &&
                  line.compare(0, prefixLength, prefix) == 0;
    lines.push_back(std::move(line));
    line.clear();
    pending = std::move(rest);
    pendingAt = 0;
    if (!hardCut) {
      while (!atEnd() && isBlank(peek())) take();
      if (!atEnd() && peek() == '\n') {
        // The break fell just before a line end: nothing continues, so no continuation line
        // (and no lone prefix) is started.
        take();
        return;
      }
    }
    if (quoted) line.assign(prefix, prefixLength);
  }

  void run() {
    while (!atEnd()) {
      char c = peek();
      if (c == '\n') {
        take();
        if (line.empty()) threshold = 0;  // an empty line: the next paragraph starts over
        lines.push_back(std::move(line));
        line.clear();
        continue;
      }
      size_t limit = threshold ? threshold : initialThreshold;
      if (line.size() >= limit) {
        breakLine(c);
        continue;
      }
      take();
      line.push_back(c);
    }
    if (!line.empty()) lines.push_back(std::move(line));
  }

  size_t initialThreshold = 0;
};

std::vector<std::string> splitLines(const char* text) {
  std::vector<std::string> lines;
  const char* p = text;
  while (*p) {
    const char* newline = strchr(p, '\n');
    if (!newline) {
      lines.emplace_back(p);
      break;
    }
    lines.emplace_back(p, newline);
    p = newline + 1;
  }
  return lines;
}

}  // namespace

std::vector<std::string> wrapTextWith(const char* text, int breakLength, int lineLength,
                                      const char* includePrefix) {
  if (!text) return {};
  if (breakLength <= 0 || lineLength <= 0) return splitLines(text);
  Wrapper w;
  w.text = text;
  w.initialThreshold = static_cast<size_t>(breakLength);
  w.threshold = 0;
  w.length = static_cast<size_t>(lineLength);
  w.prefix = includePrefix ? includePrefix : "";
  w.prefixLength = strlen(w.prefix);
  w.run();
  return std::move(w.lines);
}
