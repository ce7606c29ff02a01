#pragma once

// The display form of a whole body, fed to the walker line by line as reading feeds it.

#include <string>
#include <string_view>
#include <vector>

#include "reading/mimepart.h"

inline std::string walkBody(const std::string& body, const char* type, const char* encoding,
                            int width) {
  MimeWalker w;
  mimeWalkStart(&w, type, encoding, width);
  std::vector<std::string> out;
  for (size_t at = 0; at < body.size();) {
    size_t nl = body.find('\n', at);
    size_t next = nl == std::string::npos ? body.size() : nl + 1;
    mimeWalkFeed(&w, std::string_view(body).substr(at, next - at), &out);
    at = next;
  }
  mimeWalkFinish(&w, &out);
  std::string shown;
  for (const std::string& l : out) shown += l;
  return shown;
}
