/*
 * Walks an article body line by line, splits it at its multipart boundaries and gives the lines to
 * show, with a bracketed line for a part that is not shown. MimeWalker holds all the state:
 * mimeWalkStart resets it, mimeWalkFeed takes one raw line at a time, and mimeWalkFinish must come
 * last, because it closes the open part. Each line is first tested as a boundary, then handled by
 * the current state: preamble, part header, part body or epilogue. A shown part may pass through
 * two decoders, one for display and one that counts and collects its bytes. The functions that
 * take a whole article run the same walk and discard the shown lines.
 */
#include "reading/mimepart.h"

#include <strings.h>

#include <algorithm>
#include <cctype>

#include "core/utils.h"

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string lower(std::string_view text) {
  std::string out(text);
  // tolower is undefined for negative values other than EOF, so an 8-bit char has to pass through
  // unsigned char first.
  for (char& c : out) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return out;
}

// The first token of a field value ("text/plain" of "text/plain; charset=x"), lower case.
std::string valueToken(std::string_view value) {
  // Stops at a blank, a ';' or the '(' of a comment, so "Base64 (note)" gives "base64". An empty
  // or blank value gives an empty string, which startPart takes as no type declared.
  size_t b = 0;
  while (b < value.size() && isSpace(value[b])) ++b;
  size_t e = b;
  while (e < value.size() && !isSpace(value[e]) && value[e] != ';' && value[e] != '(') ++e;
  return lower(value.substr(b, e - b));
}

// `line` without its line end.
std::string_view withoutLineEnd(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// The parameters of a structured field value, names in lower case, values unquoted (case kept).
std::vector<std::pair<std::string, std::string>> parameters(std::string_view value) {
  // For 'text/plain; charset="utf-8"; format=flowed' the result is (charset, utf-8), (format,
  // flowed). Order and duplicates are kept, so a caller that assigns in a loop ends up with the
  // last value.
  std::vector<std::pair<std::string, std::string>> out;
  size_t at = 0;
  bool inQuote = false;
  // Skip the leading token up to the first ';' outside quotes.
  for (; at < value.size(); ++at) {
    if (value[at] == '"') inQuote = !inQuote;
    if (value[at] == ';' && !inQuote) break;
  }
  // At the top of each round `at` stands on a ';', and the loop ends once it reaches the end of
  // the value. Both branches below must leave it so, or the ++at would swallow a character of the
  // next name.
  while (at < value.size()) {
    ++at;  // the ';'
    while (at < value.size() && isSpace(value[at])) ++at;
    size_t eq = at;
    while (eq < value.size() && value[eq] != '=' && value[eq] != ';') ++eq;
    // A piece without '=' is not a parameter: it is skipped, and reading goes on at its ';'.
    if (eq >= value.size() || value[eq] == ';') {
      at = eq;
      continue;
    }
    std::string key = lower(value.substr(at, eq - at));
    while (!key.empty() && isSpace(key.back())) key.pop_back();
    size_t p = eq + 1;
    while (p < value.size() && isSpace(value[p])) ++p;
    std::string v;
    if (p < value.size() && value[p] == '"') {
      // Inside quotes a ';' belongs to the value and a backslash makes the next character literal,
      // so "a\"b;c" gives a"b;c. Whatever stands between the closing quote and the next ';' is
      // dropped.
      for (++p; p < value.size() && value[p] != '"'; ++p) {
        if (value[p] == '\\' && p + 1 < value.size()) ++p;
        v += value[p];
      }
      if (p < value.size()) ++p;
      while (p < value.size() && value[p] != ';') ++p;
    } else {
      size_t e = p;
      while (e < value.size() && value[e] != ';') ++e;
      v.assign(value.substr(p, e - p));
      while (!v.empty() && isSpace(v.back())) v.pop_back();
      p = e;
    }
    out.emplace_back(std::move(key), std::move(v));
    at = p;
  }
  return out;
}

// The value 0 to 15 of a hexadecimal digit, or -1, which percentDecoded uses to recognise a
// malformed escape.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%41b" gives "Ab". A '%' without two hexadecimal digits after it stays as it is, so "100%" comes
// back whole. The result is bytes in the sender's charset, not yet text for the window.
std::string percentDecoded(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hexDigit(text[i + 1]) >= 0 && hexDigit(text[i + 2]) >= 0) {
      out += static_cast<char>(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The parameter `name` of a field value in the window's charset: a plain value (encoded words
// decoded, as many programs write them), or an RFC 2231 one ("name*=charset'lang'%XX..", or in
// numbered pieces "name*0*=", "name*1=" ...).  Empty when absent.
std::string displayParameter(std::string_view value, const std::string& name) {
  auto params = parameters(value);
  std::string plain;
  bool havePlain = false;
  std::vector<std::pair<int, std::string>> pieces;  // (index, decoded bytes)
  std::string charset;
  bool extended = false;
  for (auto& [key, v] : params) {
    if (key == name) {
      plain = v;
      havePlain = true;
      continue;
    }
    // Matches the name followed by '*'. For "filename*1*" the rest is "1*": the last '*' says that
    // the text is percent-encoded, and 1 is the number of the piece.
    if (key.compare(0, name.size() + 1, name + "*") != 0) continue;
    std::string rest = key.substr(name.size() + 1);
    bool encoded = !rest.empty() && rest.back() == '*';
    if (encoded) rest.pop_back();
    int index = 0;
    if (rest.empty()) {
      encoded = true;  // "name*=": always charset'lang'text
    } else {
      // At most four digits are accepted, which keeps the index at 9999 or less, so the sum cannot
      // overflow. A piece with a longer or non-numeric index is ignored.
      if (rest.size() > 4) continue;
      for (char c : rest) {
        if (c < '0' || c > '9') {
          index = -1;
          break;
        }
        index = index * 10 + (c - '0');
      }
      if (index < 0) continue;
    }
    std::string text = v;
    if (encoded) {
      extended = true;
      // The charset and language stand in front of the first piece alone. Without two apostrophes
      // nothing is cut off and the charset stays as it was.
      if (index == 0) {
        size_t q1 = text.find('\'');
        size_t q2 = q1 == std::string::npos ? std::string::npos : text.find('\'', q1 + 1);
        if (q2 != std::string::npos) {
          charset = text.substr(0, q1);
          text = text.substr(q2 + 1);
        }
      }
      text = percentDecoded(text);
    }
    pieces.emplace_back(index, std::move(text));
  }
  // Extended or numbered pieces win over a plain value, wherever each stands in the field.
  if (!pieces.empty()) {
    // The pieces in the order of their numbers, up to the first one missing.
    std::stable_sort(pieces.begin(), pieces.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string joined;
    int expected = 0;
    // Pieces numbered 0, 1 and 3 give 0 and 1 joined: at 3 the expected number is 2, so the loop
    // stops rather than join text across a gap.
    for (auto& [index, text] : pieces) {
      if (index > expected) break;
      joined += text;
      expected = index + 1;
    }
    // Conversion waits until the pieces are joined, since a multi-byte character may be split
    // between two of them, such as %C3 at the end of one and %A9 at the start of the next. With an
    // unknown charset the joined bytes are shown as a plain header value would be.
    if (extended && !charset.empty()) {
      bool known;
      std::string shown = mimeConvert(joined, charset.c_str(), mimeDisplayCharset(), &known);
      if (known) return mimeHeaderForDisplay(shown);
    }
    return mimeHeaderForDisplay(joined);
  }
  return havePlain ? mimeHeaderForDisplay(plain) : std::string();
}

// The way by which shown lines reach `out`. It keeps lineOpen true while the last one has no line
// end, which emitOwnLine relies on, so pushing to `out` directly would break the listing.
void emit(MimeWalker* w, std::string line, std::vector<std::string>* out) {
  if (line.empty()) return;
  w->lineOpen = line.back() != '\n';
  out->push_back(std::move(line));
}

// A line that lists a part, on a line of its own.
void emitOwnLine(MimeWalker* w, std::string line, std::vector<std::string>* out) {
  // Text that ended without a line end is closed first. The index is noted after that and before
  // the push, so that it points at the listing line itself and not at the added line end.
  if (w->lineOpen) emit(w, "\n", out);
  w->listingLines.push_back(out->size());
  emit(w, std::move(line) + "\n", out);
}

// ---- format=flowed ----

void flushParagraph(MimeWalker* w, std::vector<std::string>* out) {
  // Needed because the flush is also called at the end of a shown part, where nothing may be
  // waiting.
  if (!w->inParagraph) return;
  std::string prefix = w->quoteDepth > 0 ? std::string(static_cast<size_t>(w->quoteDepth), '>') : "";
  w->inParagraph = false;
  // An empty paragraph is a blank line of the text: it is shown as the bare quote marks, without
  // the blank that otherwise follows them.
  if (w->paragraph.empty()) {
    emit(w, prefix + "\n", out);
    return;
  }
  if (!prefix.empty()) prefix += ' ';
  // Columns left for words after the quote prefix, with 10 as the least. At width 78 and depth 2
  // the prefix ">> " takes 3, leaving 75. At width 20 and depth 15 it takes 16, and lines run past
  // the width instead of shrinking to nothing.
  size_t avail = static_cast<size_t>(w->width) > prefix.size() + 10 ? w->width - prefix.size() : 10;
  std::string line;
  size_t lineWidth = 0;
  bool started = false;
  std::string_view text(w->paragraph);
  // Splits at single blanks, so two blanks in a row yield an empty word and the spacing survives
  // inside a line. The bound is <= because `at` may equal the size when the text ends in a blank.
  // For the last word `space` is the size, and at = space + 1 ends the loop.
  for (size_t at = 0; at <= text.size();) {
    size_t space = text.find(' ', at);
    if (space == std::string_view::npos) space = text.size();
    std::string_view word = text.substr(at, space - at);
    size_t wordWidth = mimeDisplayWidth(word);
    // The 1 is the blank before the word. A word wider than `avail` is not broken: it gets a line
    // of its own that runs over.
    if (started && lineWidth + 1 + wordWidth > avail) {
      emit(w, prefix + line + "\n", out);
      line.assign(word);
      lineWidth = wordWidth;
    } else {
      if (started) {
        line += ' ';
        ++lineWidth;
      }
      line.append(word);
      lineWidth += wordWidth;
    }
    started = true;
    at = space + 1;
  }
  emit(w, prefix + line + "\n", out);
  w->paragraph.clear();
}

// One line of format=flowed text (RFC 3676): a line ending in a blank goes on in the next line
// of the same quote depth; the paragraph is shown wrapped to the view's width.
void flowLine(MimeWalker* w, std::string_view line, std::vector<std::string>* out) {
  bool ended = !line.empty() && line.back() == '\n';
  if (ended) line.remove_suffix(1);
  int depth = 0;
  while (static_cast<size_t>(depth) < line.size() && line[static_cast<size_t>(depth)] == '>') ++depth;
  std::string content(line.substr(static_cast<size_t>(depth)));
  if (!content.empty() && content[0] == ' ') content.erase(0, 1);  // space-stuffing
  // The signature separator "-- " ends in a blank but is not a soft line, so the text below it is
  // not drawn into the same paragraph.
  bool signature = content == "-- ";
  bool soft = ended && !signature && !content.empty() && content.back() == ' ';
  // Has to run before quoteDepth is set, since flushParagraph builds the prefix from the old
  // depth. Otherwise the waiting text would appear with the wrong number of quote marks.
  if (w->inParagraph && depth != w->quoteDepth) flushParagraph(w, out);
  // With DelSp=yes the blank at the end just marks the soft break and is removed; without it, the
  // blank stays as the space between the joined words.
  if (soft && w->delSp) content.pop_back();
  // Bounds the memory for a body made of soft lines alone. From 16777216 bytes on, further lines
  // are left out of the shown paragraph until it is flushed; the part's size and content are not
  // affected.
  if (w->paragraph.size() < (1u << 24)) w->paragraph += content;
  w->quoteDepth = depth;
  w->inParagraph = true;
  if (!soft) flushParagraph(w, out);
}

// Hands decoded lines on and empties `lines`; their strings may have been moved from, so callers
// must not read them afterwards.
void showTextLines(MimeWalker* w, std::vector<std::string>& lines, std::vector<std::string>* out) {
  for (std::string& l : lines) {
    if (w->flowed)
      flowLine(w, l, out);
    else
      emit(w, std::move(l), out);
  }
  lines.clear();
}

// ---- Content of parts ----

void takeBytes(MimeWalker* w, std::string piece) {
  // The line end before a boundary belongs to the boundary, not to the part. So each final '\n' is
  // held back and put in front of the next piece: "a\n", "b\n" and then a boundary give "a\nb",
  // size 3. Base64 is exempt, since its line ends are not content and a decoded '\n' is real data.
  if (w->encoding != MIME_BASE64) {
    if (w->heldLineEnd) piece.insert(0, 1, '\n');
    w->heldLineEnd = !piece.empty() && piece.back() == '\n';
    if (w->heldLineEnd) piece.pop_back();
  }
  w->part.size += static_cast<long long>(piece.size());
  if (w->content && w->part.number == w->wanted) w->content->append(piece);
}

bool base64Char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/' || c == '=';
}

// The decoded bytes of one raw line of the part.
void decodeContent(MimeWalker* w, std::string_view line) {
  switch (w->encoding) {
    case MIME_BASE64: {
      if (w->base64Ended) return;
      for (char c : line)
        if (base64Char(c)) w->quad += c;
      // Only whole groups of four are decoded, and the rest waits in `quad` for the next line: of
      // 6 characters 4 are decoded and 2 stay.
      size_t whole = w->quad.size() / 4 * 4;
      size_t pad = w->quad.find('=');
      if (pad != std::string::npos && pad < whole) {
        // Ends the data after the group that holds the first '='. For "QUI=QUI=" the '=' is at 3,
        // so whole becomes (3 / 4 + 1) * 4 = 4. The later characters and lines are dropped.
        whole = (pad / 4 + 1) * 4;
        if (whole > w->quad.size()) return;  // the padded group is not complete yet
        w->base64Ended = true;
      }
      bool ok;
      takeBytes(w, mimeDecodeBase64(std::string_view(w->quad).substr(0, whole), &ok));
      w->quad.erase(0, whole);
      if (w->base64Ended) w->quad.clear();
      return;
    }
    case MIME_QUOTED_PRINTABLE: {
      bool ended = !line.empty() && line.back() == '\n';
      std::string_view body = withoutLineEnd(line);
      while (!body.empty() && utIsBlank(body.back())) body.remove_suffix(1);
      // Trailing blanks are removed before this test, because they may have been added on the way
      // and would hide the '=' of a soft break. After a soft break no '\n' is added, so the next
      // line joins on.
      bool soft = !body.empty() && body.back() == '=';
      if (soft) body.remove_suffix(1);
      std::string piece = mimeDecodeQuotedPrintable(body, false);
      if (ended && !soft) piece += '\n';
      takeBytes(w, std::move(piece));
      return;
    }
    default: {
      // CR LF becomes a single '\n', so sizes and saved content count one byte for each line end.
      bool ended = !line.empty() && line.back() == '\n';
      std::string piece(withoutLineEnd(line));
      if (ended) piece += '\n';
      takeBytes(w, std::move(piece));
      return;
    }
  }
}

// ---- Parts ----

std::string childNumber(const MimeWalker::Level& level) {
  // In the outermost multipart, whose number is empty, the parts are "1", "2" and so on; inside
  // part "2" they are "2.1", "2.2". atBoundary must have counted the part already.
  std::string k = std::to_string(level.parts);
  return level.number.empty() ? k : level.number + "." + k;
}

// True when an enclosing multipart/alternative has already shown one of its forms. Another
// text/plain part under it would repeat the message, so startPart has it listed instead.
bool textHiddenByAlternative(const MimeWalker* w) {
  for (const MimeWalker::Level& l : w->levels)
    if (l.alternative && l.shownText) return true;
  return false;
}

// Marks the innermost open multipart/alternative. The mark lives in the level and goes away when
// that level is closed.
void noteAlternativeShown(MimeWalker* w) {
  for (size_t i = w->levels.size(); i-- > 0;)
    if (w->levels[i].alternative) {
      w->levels[i].shownText = true;
      return;
    }
}

// The header of a part has been read (or, for the whole body, the article's): a nested
// multipart level or a leaf part begins.
void startPart(MimeWalker* w, std::vector<std::string>* out) {
  std::string type = valueToken(w->contentType);
  bool inDigest = !w->levels.empty() && w->levels.back().digest;
  // A part without a type is plain text, except directly inside a multipart/digest, where it is a
  // message.
  if (type.empty()) type = inDigest ? "message/rfc822" : "text/plain";
  std::string number = w->levels.empty() ? "" : childNumber(w->levels.back());
  // Multiparts nested deeper than MIME_DEPTH_MAX, or without a usable boundary, fall through and
  // are treated as a leaf, which limits how far `levels` can grow.
  if (type.compare(0, 10, "multipart/") == 0 &&
      static_cast<int>(w->levels.size()) < MIME_DEPTH_MAX) {
    // The boundary as written: no decoding applies to it.
    std::string boundary;
    for (auto& [key, v] : parameters(w->contentType))
      if (key == "boundary") boundary = v;
    if (!boundary.empty() && boundary.size() <= 200) {
      MimeWalker::Level level;
      level.boundary = boundary;
      level.number = number;
      level.alternative = type == "multipart/alternative";
      level.digest = type == "multipart/digest";
      w->levels.push_back(level);
      w->multipartBody = true;
      w->state = MimeWalker::PREAMBLE;
      w->leaf = false;
      return;
    }
  }
  w->leaf = true;
  w->state = MimeWalker::BODY;
  w->part = MimePartInfo{};
  w->part.number = number.empty() ? "1" : number;
  w->part.type = type;
  w->part.name = displayParameter(w->disposition, "filename");
  if (w->part.name.empty()) w->part.name = displayParameter(w->contentType, "name");
  std::string encoding = valueToken(w->transferEncoding);
  w->encoding = encoding == "base64"             ? MIME_BASE64
                : encoding == "quoted-printable" ? MIME_QUOTED_PRINTABLE
                                                 : MIME_IDENTITY;
  // Clears what the previous leaf left behind; a leftover group or held line end would otherwise
  // get into this part's bytes.
  w->quad.clear();
  w->base64Ended = false;
  w->heldLineEnd = false;
  w->raw = false;
  w->flowed = false;
  w->delSp = false;
  w->inParagraph = false;
  w->paragraph.clear();
  if (!w->multipartBody) {
    // A body of one part is shown as before: text decoded, anything else as received.
    w->part.shown = type.compare(0, 5, "text/") == 0;
    w->raw = !w->part.shown;
  } else {
    // In a multipart body just text/plain is shown, so an HTML part is listed as an attachment
    // even when it is the sole text.
    w->part.shown = type == "text/plain" && !textHiddenByAlternative(w);
  }
  if (!w->part.shown) return;
  noteAlternativeShown(w);
  mimeBodyStart(&w->text, w->contentType, w->transferEncoding);
  for (auto& [key, v] : parameters(w->contentType)) {
    if (key == "format") w->flowed = lower(v) == "flowed";
    if (key == "delsp") w->delSp = lower(v) == "yes";
  }
  // The first shown part has no heading; each later one gets a listing line to separate it. The
  // size is left out, since the part's body has not been read yet.
  if (w->shownParts++ > 0) emitOwnLine(w, mimePartLine(w->part, false), out);
}

// Byte decoding is skipped for a shown single-part body when nobody asked for the parts or a
// content. part.size then stays 0, and nothing lists it.
bool wantsContent(const MimeWalker* w) {
  return w->multipartBody || w->raw || w->parts || !w->wanted.empty();
}

void endLeaf(MimeWalker* w, std::vector<std::string>* out) {
  if (!w->leaf) return;
  w->leaf = false;
  // The display decoder is emptied first and the paragraph flushed after it, because the last
  // decoded lines may still add to that paragraph.
  if (w->part.shown) {
    std::vector<std::string> lines;
    mimeBodyFinish(&w->text, &lines);
    showTextLines(w, lines, out);
    flushParagraph(w, out);
  }
  if (wantsContent(w) && w->encoding == MIME_BASE64 && !w->base64Ended && !w->quad.empty()) {
    bool ok;
    std::string rest = w->quad.substr(0, w->quad.size() / 4 * 4);
    takeBytes(w, mimeDecodeBase64(rest, &ok));
  }
  if (!w->part.shown && !w->raw) emitOwnLine(w, mimePartLine(w->part, true), out);
  if (w->part.number == w->wanted) w->found = true;
  // The entry is a copy, so size and name must be final here. mimeWalkFinish therefore adds the
  // last line end before it calls endLeaf.
  if (w->parts) w->parts->push_back(w->part);
}

// The level a boundary line closes or divides: its index, or -1.  *close: "--boundary--".
int boundaryLevel(const MimeWalker* w, std::string_view line, bool* close) {
  if (line.size() < 3 || line[0] != '-' || line[1] != '-') return -1;
  // Searches from the innermost level outwards, so an outer boundary is also found while inner
  // multiparts are still open. Only blanks may follow the boundary: with boundary "abc" the line
  // "--abcd" does not match.
  for (size_t i = w->levels.size(); i-- > 0;) {
    const std::string& b = w->levels[i].boundary;
    if (line.compare(2, b.size(), b) != 0) continue;
    std::string_view rest = line.substr(2 + b.size());
    *close = rest.compare(0, 2, "--") == 0;
    if (*close) rest.remove_prefix(2);
    bool onlySpace = true;
    for (char c : rest)
      if (!isSpace(c)) onlySpace = false;
    if (onlySpace) return static_cast<int>(i);
  }
  return -1;
}

void atBoundary(MimeWalker* w, int level, bool close, std::vector<std::string>* out) {
  endLeaf(w, out);
  // Drops the levels inside the matched one, which ends inner multiparts that never had their
  // closing line.
  w->levels.resize(static_cast<size_t>(level) + 1);
  // A boundary did come, so the text kept in case none appeared is no longer needed.
  w->preamble.clear();
  if (close) {
    w->levels.pop_back();
    // Text after a closing line is dropped until a boundary of an outer level appears, or to the
    // end of the body when none is open.
    w->state = MimeWalker::EPILOGUE;
    return;
  }
  ++w->levels.back().parts;
  w->state = MimeWalker::HEADER;
  w->field.clear();
  // Starts from empty fields, or a part without its own Content-Type would take over that of the
  // part before it.
  w->contentType.clear();
  w->transferEncoding.clear();
  w->disposition.clear();
}

// Runs when a field is complete, that is, when the next one starts or the header ends, because
// folded lines may still be added until then. If a field is repeated the last one counts.
void noteField(MimeWalker* w) {
  if (w->field.empty()) return;
  size_t colon = w->field.find(':');
  if (colon != std::string::npos) {
    std::string name = lower(w->field.substr(0, colon));
    while (!name.empty() && utIsBlank(name.back())) name.pop_back();
    std::string value = w->field.substr(colon + 1);
    if (name == "content-type") w->contentType = value;
    if (name == "content-transfer-encoding") w->transferEncoding = value;
    if (name == "content-disposition") w->disposition = value;
  }
  w->field.clear();
}

void headerLine(MimeWalker* w, std::string_view line, std::vector<std::string>* out) {
  std::string_view text = withoutLineEnd(line);
  if (text.empty()) {
    noteField(w);
    startPart(w, out);
    return;
  }
  if (utIsBlank(text[0])) {
    // A line that starts with a blank continues the field; its line end is already gone, so
    // appending unfolds it. Once the field holds 65536 bytes, further continuation lines are
    // dropped.
    if (w->field.size() < 65536) w->field.append(text);
    return;
  }
  noteField(w);
  w->field.assign(text.substr(0, 65536));
}

void bodyLine(MimeWalker* w, std::string_view line, std::vector<std::string>* out) {
  if (!w->leaf) return;
  if (wantsContent(w)) decodeContent(w, line);
  if (w->part.shown) {
    std::vector<std::string> lines;
    mimeBodyFeed(&w->text, line, &lines);
    showTextLines(w, lines, out);
  } else if (w->raw) {
    emit(w, std::string(line), out);
  }
}

// The head and body of a raw article, with the Content-Type and Content-Transfer-Encoding
// values of its header.
void articleHead(std::string_view article, std::string* type, std::string* encoding,
                 size_t* bodyStart) {
  // A scratch walker, used just for the field storage that noteField works on; no body passes
  // through it.
  MimeWalker w;
  w.state = MimeWalker::HEADER;
  size_t at = 0;
  while (at < article.size()) {
    size_t nl = article.find('\n', at);
    size_t next = nl == std::string_view::npos ? article.size() : nl + 1;
    std::string_view line = withoutLineEnd(article.substr(at, next - at));
    at = next;
    // `at` is already past the blank line here, so it is the start of the body. Without a blank
    // line it reaches the article's size and the body is empty.
    if (line.empty()) break;
    if (utIsBlank(line[0])) {
      if (w.field.size() < 65536) w.field.append(line);
    } else {
      noteField(&w);
      w.field.assign(line.substr(0, 65536));
    }
  }
  noteField(&w);
  *type = w.contentType;
  *encoding = w.transferEncoding;
  *bodyStart = at;
}

void walkArticle(std::string_view article, MimeWalker* w) {
  std::string type, encoding;
  size_t at = 0;
  articleHead(article, &type, &encoding, &at);
  mimeWalkStart(w, type, encoding, 78);
  std::vector<std::string> out;
  while (at < article.size()) {
    size_t nl = article.find('\n', at);
    size_t next = nl == std::string_view::npos ? article.size() : nl + 1;
    mimeWalkFeed(w, article.substr(at, next - at), &out);
    // The results wanted here are in w->parts and w->content. The listing indexes refer to `out`
    // and mean nothing once it is emptied.
    out.clear();
    w->listingLines.clear();
    at = next;
  }
  mimeWalkFinish(w, &out);
}

}  // namespace

void mimeWalkStart(MimeWalker* w, std::string_view contentType, std::string_view encoding,
                   int width) {
  // The caller sets wanted, content and parts before the start, so they are carried over the
  // reset. contentType and encoding must not point into *w, because the reset comes before they
  // are copied.
  std::string wanted = std::move(w->wanted);
  std::string* content = w->content;
  std::vector<MimePartInfo>* parts = w->parts;
  *w = MimeWalker{};
  w->wanted = std::move(wanted);
  w->content = content;
  w->parts = parts;
  w->width = width >= 20 ? width : 78;
  w->contentType = contentType;
  w->transferEncoding = encoding;
  // startPart needs somewhere to put lines, but it writes one just from the second shown part on,
  // so nothing is lost here.
  std::vector<std::string> none;
  startPart(w, &none);
}

void mimeWalkFeed(MimeWalker* w, std::string_view line, std::vector<std::string>* out) {
  // Tested before the state, so a boundary also ends a part in the middle of its header.
  if (!w->levels.empty()) {
    bool close = false;
    int level = boundaryLevel(w, line, &close);
    if (level >= 0) {
      atBoundary(w, level, close, out);
      return;
    }
  }
  switch (w->state) {
    case MimeWalker::HEADER:
      headerLine(w, line, out);
      return;
    case MimeWalker::BODY:
      bodyLine(w, line, out);
      return;
    case MimeWalker::PREAMBLE:
      // Kept for a body whose boundary never comes: it is then shown as text.
      if (w->levels.size() == 1 && w->levels[0].parts == 0 && w->preamble.size() < 100000) {
        if (w->preamble.empty() && !w->preambleText.started) mimeBodyStart(&w->preambleText, "", "");
        mimeBodyFeed(&w->preambleText, line, &w->preamble);
      }
      return;
    default:
      return;
  }
}

void mimeWalkFinish(MimeWalker* w, std::vector<std::string>* out) {
  if (w->leaf && w->levels.empty() && w->heldLineEnd) {
    // A body of one part ends with its last line end; in a multipart body that belongs to
    // the boundary.
    w->heldLineEnd = false;
    // takeBytes still holds the last '\n', so it is added to both size and content: a body "a\n"
    // has size 2.
    w->part.size += 1;
    if (w->content && w->part.number == w->wanted) w->content->push_back('\n');
  }
  endLeaf(w, out);
  // Still true just when the outermost level is open and has had no part, so the kept preamble is
  // all there is to show.
  if (w->multipartBody && w->levels.size() == 1 && w->levels[0].parts == 0) {
    mimeBodyFinish(&w->preambleText, &w->preamble);
    for (std::string& l : w->preamble) emit(w, std::move(l), out);
    w->preamble.clear();
  }
}

std::vector<MimePartInfo> mimeArticleParts(std::string_view article) {
  std::vector<MimePartInfo> parts;
  MimeWalker w;
  w.parts = &parts;
  walkArticle(article, &w);
  return parts;
}

bool mimeArticlePart(std::string_view article, std::string_view number, std::string* content,
                     MimePartInfo* info) {
  std::vector<MimePartInfo> parts;
  content->clear();
  // One walk fills both the list and the content: takeBytes appends while the current part has the
  // wanted number. `content` must stay valid during the walk and is emptied first, so earlier text
  // is lost even on failure.
  MimeWalker w;
  w.parts = &parts;
  w.wanted = std::string(number);
  w.content = content;
  walkArticle(article, &w);
  for (const MimePartInfo& p : parts)
    if (p.number == number) {
      if (info) *info = p;
      return true;
    }
  content->clear();
  return false;
}

std::vector<MimePartInfo> mimeSaveableParts(const std::vector<MimePartInfo>& parts) {
  std::vector<MimePartInfo> out;
  // Parts that are not shown, and shown text that carries a file name; unnamed text already on
  // screen is left out.
  for (const MimePartInfo& p : parts)
    if (!p.shown || !p.name.empty()) out.push_back(p);
  return out;
}

std::string mimePartLine(const MimePartInfo& part, bool withSize) {
  // Gives, for example, [Attachment 2: image/png, "a.png", 120 bytes]. The caller adds the line
  // end.
  std::string line = "[Attachment " + part.number + ": " + part.type;
  if (!part.name.empty()) line += ", \"" + part.name + "\"";
  if (withSize) line += ", " + std::to_string(part.size) + (part.size == 1 ? " byte" : " bytes");
  return line + "]";
}
