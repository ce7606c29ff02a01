// MIME for reading and sending: RFC 2047 encoded words in header fields, quoted-printable and
// base64 bodies, and character sets converted with iconv.
//
// Everything here works on bytes and never fails hard: input that cannot be decoded is shown as
// it was received, bytes that are not valid in their character set are replaced, and an unknown
// character set leaves its text as it is.  Text in plain ASCII comes back unchanged.
#ifndef ZAF_READING_MIME_H
#define ZAF_READING_MIME_H

#include <string>
#include <string_view>
#include <vector>

// The character set the window shows: UTF-8 in a UTF-8 locale, otherwise ISO-8859-1 (the
// default), in which characters it has no place for are transliterated ("EUR" for the euro
// sign, plain quotes for typographic ones) or become '?'.  Setting it also sets the rule by
// which text is measured on screen (core/screenwidth.h).
const char* mimeDisplayCharset();
void mimeSetDisplayCharset(const char* charset);
// The character set taken for 8-bit text that declares none and is not valid UTF-8.
const char* mimeFallbackCharset();
void mimeSetFallbackCharset(const char* charset);

// True when `text` is entirely 7-bit.
bool mimeIsAscii(std::string_view text);
// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or code points past
// U+10FFFF).
bool mimeValidUtf8(std::string_view text);

// `text` converted from charset `from` to charset `to`.  Bytes that are invalid in `from`
// become the replacement character (U+FFFD, or '?' where `to` has none); characters `to` cannot
// hold are transliterated or become '?'.  An unknown charset on either side: the text comes back
// unchanged and *known (when given) is false.
std::string mimeConvert(std::string_view text, const char* from, const char* to,
                        bool* known = nullptr);

// The bytes of a quoted-printable text; `header` selects the encoded-word form, in which '_'
// stands for a blank.  Malformed escapes are kept as they are.
std::string mimeDecodeQuotedPrintable(std::string_view text, bool header);
// The bytes of a base64 text; characters outside the alphabet are skipped.  False in *ok when
// the text does not end on a whole group or holds something after its padding.
std::string mimeDecodeBase64(std::string_view text, bool* ok);
std::string mimeEncodeBase64(std::string_view bytes);

// A header field's value for showing in charset `to`: encoded words decoded (adjacent ones
// joined without the white space between them), other 8-bit text taken as UTF-8 when it is valid
// UTF-8 and as the fallback charset otherwise.  Malformed encoded words and those in an unknown
// charset are left as they are.  Line breaks and other control characters become blanks.
std::string mimeDecodeHeader(std::string_view value, const char* to);
// True when `text` needs no decoding: ASCII only, no "=?".
bool mimePlainHeader(const char* text);
// The same for the window's charset; text of only ASCII without "=?" comes back at once.
std::string mimeHeaderForDisplay(std::string_view value);

// Columns that `text` takes on screen in the window's charset (screenWidth).
size_t mimeDisplayWidth(std::string_view text);
// `text` cut or padded with blanks to exactly `width` columns on screen, never cut inside a
// character (screenFit).
std::string mimeFitColumn(std::string_view text, int width);

// Transfer encodings of a body.
enum MimeEncoding { MIME_IDENTITY, MIME_QUOTED_PRINTABLE, MIME_BASE64 };

// The decoder of one article body: fed the body's lines as they come, it gives the lines to show.
struct MimeBodyDecoder {
  bool started = false;
  bool text = true;           // a text type (or none given): decoded and converted
  int encoding = MIME_IDENTITY;
  std::string charset;        // declared charset, lower case; empty when none is declared
  std::string pending;        // decoded bytes not yet ending in a line end
  std::string quad;           // base64 characters of a group not yet complete
  bool base64Ended = false;   // padding seen
};

// Sets up the decoder from the values of the Content-Type and Content-Transfer-Encoding fields
// (empty when absent).
void mimeBodyStart(MimeBodyDecoder* d, std::string_view contentType, std::string_view encoding);
// One raw body line (its line end included when it has one).
void mimeBodyFeed(MimeBodyDecoder* d, std::string_view line, std::vector<std::string>* out);
// The end of the body: whatever is still held back.
void mimeBodyFinish(MimeBodyDecoder* d, std::vector<std::string>* out);

// The parameter `name` of a structured field value such as a Content-Type (lower-case name,
// quotes removed), or empty.
std::string mimeParameter(std::string_view value, std::string_view name);

// A message as it is sent.  Text in plain ASCII is returned unchanged.  Otherwise the body is
// made UTF-8 (text that is not valid UTF-8 is taken as the window's charset), declared with
// MIME-Version, Content-Type and Content-Transfer-Encoding (8bit, or quoted-printable when a line
// is too long for 8bit) unless the message declares its own Content-Type, and the header words
// that are not ASCII are sent as RFC 2047 encoded words.
std::string mimeOutgoing(std::string_view message);

#endif
