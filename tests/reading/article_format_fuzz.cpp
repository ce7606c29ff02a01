// Fuzz target for the display form of articles: any bytes, formatted with any options, page
// height and header filter, give a result without a crash or undefined behaviour, and:
//   - the header length ends on a line boundary of the result (or at its end);
//   - all header lines with no body option give the article back unchanged (but for NUL bytes,
//     shown as "^@");
//   - rotating the body twice gives the article back.
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

#include "core/avl.h"
#include "core/resources.h"
#include "nntp/server.h"
#include "reading/artformat.h"
#include "fuzz_target.h"

namespace {

AvlTable* Tree = nullptr;

// The article as the display form shows it unchanged: NUL bytes as "^@".
std::string withNulShown(const std::string& raw) {
  std::string out;
  for (char c : raw) {
    if (c == '\0')
      out += "^@";
    else
      out += c;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
  tzset();
  resourcesSetDefaults(&app_resources);
  Tree = avl_init_table(avl_strcmp);
  for (const char* name : {"path", "date", "subject", "x-"})
    avl_insert(Tree, const_cast<char*>(name), reinterpret_cast<void*>(1));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  int options = data[0] & 31;
  long pageHeight = static_cast<int8_t>(data[1]);  // negative and 0 included
  int filter = data[2];
  std::string raw(reinterpret_cast<const char*>(data + 3), size - 3);
  app_resources.headerTree = filter & 1 ? Tree : nullptr;
  app_resources.headerMode = filter & 2 ? LEAVE_HEADERS : STRIP_HEADERS;
  app_resources.displayLocalTime = filter & 4;

  long headerLength = -1;
  std::string shown = articleFormatText(raw, options, pageHeight, &headerLength);
  fuzzCheck(headerLength >= 0 && static_cast<size_t>(headerLength) <= shown.size());
  fuzzCheck(headerLength == 0 || static_cast<size_t>(headerLength) == shown.size() ||
        shown[headerLength - 1] == '\n');
  // Local dates may be relative to the clock ("fortnight ago"), which can tick in between.
  if (!app_resources.displayLocalTime)
    fuzzCheck(articleFormatText(raw, options, pageHeight, nullptr) == shown);

  std::string unchanged = withNulShown(raw);
  fuzzCheck(articleFormatText(raw, ARTICLE_FULL_HEADERS, pageHeight, nullptr) == unchanged);
  std::string rotated = articleFormatText(raw, ARTICLE_FULL_HEADERS | ARTICLE_ROT13, 24, nullptr);
  fuzzCheck(articleFormatText(rotated, ARTICLE_FULL_HEADERS | ARTICLE_ROT13, 24, nullptr) == unchanged);
  app_resources.headerTree = nullptr;
  return 0;
}
