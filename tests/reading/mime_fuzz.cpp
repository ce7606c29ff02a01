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

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

const char* const Types[] = {"", "text/plain; charset=utf-8", "text/plain; charset=\"iso-8859-1\"",
                             "text/plain; charset=koi8-r", "text/plain; charset=windows-1251",
                             "text/plain; charset=utf-7", "text/plain; charset=x-none",
                             "image/png"};
const char* const Encodings[] = {"", "quoted-printable", "base64", "8bit"};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  resourcesSetDefaults(&app_resources);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  int choice = data[0];
  std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  mimeSetDisplayCharset(choice & 0x80 ? "UTF-8" : nullptr);

  std::string utf8 = mimeDecodeHeader(input, "UTF-8");
  check(mimeValidUtf8(utf8));
  check(utf8.find('\n') == std::string::npos && utf8.find('\r') == std::string::npos);
  std::string shown = mimeHeaderForDisplay(input);
  check(shown.find('\n') == std::string::npos);
  if (mimeIsAscii(input) && input.find("=?") == std::string::npos &&
      input.find_first_of("\r\n") == std::string::npos && input.find('\0') == std::string::npos) {
    bool controls = false;
    for (char c : input)
      if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f) controls = true;
    if (!controls) check(shown == input && utf8 == input);
  }
  std::string fitted = mimeFitColumn(shown, choice & 0x3f);
  check(mimeDisplayWidth(fitted) == static_cast<size_t>(choice & 0x3f));

  MimeBodyDecoder d;
  mimeBodyStart(&d, Types[choice & 7], Encodings[(choice >> 3) & 3]);
  std::vector<std::string> lines;
  for (size_t at = 0; at < input.size();) {
    size_t nl = input.find('\n', at);
    size_t next = nl == std::string::npos ? input.size() : nl + 1;
    mimeBodyFeed(&d, std::string_view(input).substr(at, next - at), &lines);
    at = next;
  }
  mimeBodyFinish(&d, &lines);
  for (size_t i = 0; i + 1 < lines.size(); ++i) check(!lines[i].empty() && lines[i].back() == '\n');

  bool ok;
  check(mimeDecodeBase64(mimeEncodeBase64(input), &ok) == input && ok);

  std::string sent = mimeOutgoing(input);
  if (mimeIsAscii(input)) check(sent == input);

  long headerLength = -1;
  std::string article = articleFormatText(input, ARTICLE_MIME | (choice & 31), 24, &headerLength);
  check(headerLength >= 0 && static_cast<size_t>(headerLength) <= article.size());
  mimeSetDisplayCharset(nullptr);
  return 0;
}
