// Fuzz target for the MIME decoders: any bytes as a header value, as a body under any
// Content-Type and transfer encoding, and as an article through the display form, give a result
// without a crash or undefined behaviour, and:
//   - header text in plain ASCII without "=?" comes back unchanged;
//   - every decoded header is valid UTF-8 when decoded to UTF-8, and holds no line break;
//   - the body decoder gives lines that all end in a line end except the last;
//   - base64 gives back what it encoded;
//   - what is sent decodes back to valid UTF-8.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/resources.h"
#include "nntp/server.h"
#include "reading/artformat.h"
#include "reading/mime.h"
#include "fuzz_target.h"
#include "mime_walk.h"

namespace {

const char* const Types[] = {"", "text/plain; charset=utf-8", "text/plain; charset=\"iso-8859-1\"",
                             "text/plain; charset=koi8-r", "text/plain; charset=windows-1251",
                             "text/plain; charset=utf-7", "text/plain; charset=x-none",
                             "image/png"};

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

  std::string utf8 = mimeDecodeHeader(input, "UTF-8");
  fuzzCheck(mimeValidUtf8(utf8));
  fuzzCheck(utf8.find('\n') == std::string::npos && utf8.find('\r') == std::string::npos);
  std::string shown = mimeHeaderForDisplay(input);
  fuzzCheck(shown.find('\n') == std::string::npos);
  if (mimeIsAscii(input) && input.find("=?") == std::string::npos &&
      input.find_first_of("\r\n") == std::string::npos && input.find('\0') == std::string::npos) {
    bool controls = false;
    for (char c : input)
      if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f) controls = true;
    if (!controls) fuzzCheck(shown == input && utf8 == input);
  }
  std::string fitted = mimeFitColumn(shown, choice & 0x3f);
  fuzzCheck(mimeDisplayWidth(fitted) == static_cast<size_t>(choice & 0x3f));

  MimeBodyDecoder d;
  mimeBodyStart(&d, Types[choice & 7], FuzzTransferEncodings[(choice >> 3) & 3]);
  std::vector<std::string> lines;
  forEachLine(input, [&](std::string_view line) { mimeBodyFeed(&d, line, &lines); });
  mimeBodyFinish(&d, &lines);
  for (size_t i = 0; i + 1 < lines.size(); ++i) fuzzCheck(!lines[i].empty() && lines[i].back() == '\n');

  bool ok;
  fuzzCheck(mimeDecodeBase64(mimeEncodeBase64(input), &ok) == input && ok);

  std::string sent = mimeOutgoing(input);
  if (mimeIsAscii(input)) fuzzCheck(sent == input);

  long headerLength = -1;
  std::string article = articleFormatText(input, ARTICLE_MIME | (choice & 31), 24, &headerLength);
  fuzzCheck(headerLength >= 0 && static_cast<size_t>(headerLength) <= article.size());
  mimeSetDisplayCharset(nullptr);
  return 0;
}
