#pragma once

// The display form of a whole body, fed to the walker line by line as reading feeds it; and the
// line splitting for the body decoder.

#include <string>
#include <string_view>
#include <vector>

#include "reading/mimepart.h"

// Hands `feed` each line of `text` with its line end (the last one may have none).
template <class Feed>
void forEachLine(const std::string& text, Feed feed) {
  for (size_t at = 0; at < text.size();) {
    size_t nl = text.find('\n', at);
    size_t next = nl == std::string::npos ? text.size() : nl + 1;
    feed(std::string_view(text).substr(at, next - at));
    at = next;
  }
}

inline std::string walkBody(const std::string& body, const char* type, const char* encoding,
                            int width) {
  MimeWalker w;
  mimeWalkStart(&w, type, encoding, width);
  std::vector<std::string> out;
  forEachLine(body, [&](std::string_view line) { mimeWalkFeed(&w, line, &out); });
  mimeWalkFinish(&w, &out);
  std::string shown;
  for (const std::string& l : out) shown += l;
  return shown;
}
