// Fuzz target for the MIME body walker: any bytes as the body of an article under any of a few
// Content-Types (multipart with a fixed boundary, alternative, flowed text, none), and as a
// whole article for the part list, give a result without a crash or undefined behaviour, and:
//   - a body without a Content-Type, in plain ASCII, is shown exactly as it came;
//   - re-flowed lines fit the view unless they hold one word;
//   - every part listed has a unique number, and its content taken out has the listed size.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "core/resources.h"
#include "reading/mimepart.h"
#include "mime_walk.h"
#include "fuzz_target.h"

namespace {

const char* const Types[] = {"", "multipart/mixed; boundary=b", "multipart/alternative; boundary=\"b\"",
                             "text/plain; format=flowed; delsp=yes", "text/plain; format=flowed",
                             "multipart/digest; boundary=b", "text/plain; charset=koi8-r",
                             "application/octet-stream; name=x"};


void checkFlowed(const std::string& shown, int width) {
  size_t at = 0;
  while (at < shown.size()) {
    size_t nl = shown.find('\n', at);
    if (nl == std::string::npos) nl = shown.size();
    std::string_view line(shown.data() + at, nl - at);
    size_t depth = 0;
    while (depth < line.size() && line[depth] == '>') ++depth;
    size_t prefix = depth > 0 && depth < line.size() && line[depth] == ' ' ? depth + 1 : depth;
    if (line.substr(prefix).find(' ') != std::string_view::npos)
      fuzzCheck(mimeDisplayWidth(line) <= std::max<size_t>(static_cast<size_t>(width), prefix + 10));
    at = nl + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  resourcesSetDefaults(&app_resources);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int choice = 0;
  std::string input;
  if (!fuzzChoiceAndText(data, size, &choice, &input)) return 0;
  mimeSetDisplayCharset(choice & 0x80 ? "UTF-8" : nullptr);
  int width = 20 + (choice & 0x3f);
  const char* type = Types[choice & 7];
  const char* encoding = FuzzTransferEncodings[(choice >> 3) & 3];

  std::string shown = walkBody(input, type, encoding, width);
  if (!*type && !*encoding && mimeIsAscii(input)) fuzzCheck(shown == input);
  if (type[0] == 't' && std::string_view(type).find("flowed") != std::string_view::npos &&
      !*encoding && mimeIsAscii(input))
    checkFlowed(shown, width);

  std::vector<MimePartInfo> parts = mimeArticleParts(input);
  std::set<std::string> numbers;
  for (size_t i = 0; i < parts.size() && i < 8; ++i) {
    fuzzCheck(numbers.insert(parts[i].number).second);
    std::string content;
    MimePartInfo info;
    fuzzCheck(mimeArticlePart(input, parts[i].number, &content, &info));
    fuzzCheck(static_cast<long long>(content.size()) == parts[i].size && info.size == parts[i].size);
  }
  mimeSetDisplayCharset(nullptr);
  return 0;
}
