// The structure of a MIME article body: multipart bodies (RFC 2046) walked part by part, nested
// ones included.  For showing, the text/plain parts are decoded and converted (reading/mime.h),
// format=flowed text (RFC 3676) is re-flowed to the view's width, and every other part is
// listed with its type, name and size.  For saving, one part's decoded content is taken out.
//
// Like the rest of the MIME code this never fails hard: a missing boundary, a part without an
// end or a malformed header leave the text as it came, and nothing is lost from the raw article.
#ifndef ZAF_READING_MIMEPART_H
#define ZAF_READING_MIMEPART_H

#include <string>
#include <string_view>
#include <vector>

#include "reading/mime.h"

// One leaf part of an article.
struct MimePartInfo {
  std::string number;  // "1" for a body of one part; "2", "2.1" ... in multipart bodies
  std::string type;    // lower-case "type/subtype"
  std::string name;    // the file name it gives (decoded, in the window's charset), or empty
  long long size = 0;  // bytes of the decoded content
  bool shown = false;  // shown as text in the article view
};

// Most multipart levels inside one another that are walked; deeper ones are listed as parts.
constexpr int MIME_DEPTH_MAX = 16;

// The walk through one article body, fed line by line.
struct MimeWalker {
  // One multipart level.
  struct Level {
    std::string boundary;
    std::string number;      // the multipart's own part number ("" for the whole body)
    bool alternative = false;
    bool digest = false;
    bool shownText = false;  // an alternative already shown
    int parts = 0;
  };
  enum State { PREAMBLE, HEADER, BODY, EPILOGUE };

  int width = 78;             // columns of the view, for format=flowed text
  std::vector<Level> levels;
  int state = BODY;
  // The part being read: its header fields (unfolded values) and what was decided from them.
  std::string field;          // the header field being read
  std::string contentType, transferEncoding, disposition;
  MimePartInfo part;
  bool leaf = false;          // the current part is a leaf being read
  bool multipartBody = false; // the body is multipart (a part list is shown at all)
  bool raw = false;           // shown as received (a body of one part that is not text)
  MimeBodyDecoder text;       // the decoder of a shown text part
  // format=flowed
  bool flowed = false, delSp = false;
  std::string paragraph;
  int quoteDepth = 0;
  bool inParagraph = false;
  // Content of a part that is not shown: decoding state, for its size and for saving.
  int encoding = MIME_IDENTITY;
  std::string quad;
  bool base64Ended = false;
  bool heldLineEnd = false;   // a line end that belongs to the boundary if one follows
  // Output: whether the last line shown lacks its line end; the text parts shown so far; the
  // lines before the first boundary (shown only when no boundary comes).
  bool lineOpen = false;
  int shownParts = 0;
  // The positions in the caller's output of the lines that list parts (the program's own
  // text, not the article's); the caller clears it when it has taken the lines.
  std::vector<size_t> listingLines;
  std::vector<std::string> preamble;
  MimeBodyDecoder preambleText;
  // With `wanted`, the decoded content of that part goes to *content, and every leaf part's
  // record to *parts when it is given.
  std::string wanted;
  std::string* content = nullptr;
  std::vector<MimePartInfo>* parts = nullptr;
  bool found = false;
};

// Starts the walk of a body whose article header has these Content-Type and
// Content-Transfer-Encoding values (empty when absent); `width` is the view's width in
// characters (below 20: 78).
void mimeWalkStart(MimeWalker* w, std::string_view contentType, std::string_view encoding,
                   int width);
// One raw body line (its line end included when it has one); the lines to show go to *out.
void mimeWalkFeed(MimeWalker* w, std::string_view line, std::vector<std::string>* out);
// The end of the body: what is still held back.
void mimeWalkFinish(MimeWalker* w, std::vector<std::string>* out);

// The leaf parts of the raw article `article` (header lines, an empty line, the body).
std::vector<MimePartInfo> mimeArticleParts(std::string_view article);
// The decoded content of the part numbered `number` of the raw article into *content, its
// record into *info; false when it has no such part.
bool mimeArticlePart(std::string_view article, std::string_view number, std::string* content,
                     MimePartInfo* info);

// The parts a user may want to save: those not shown as text, and shown ones that give a name.
std::vector<MimePartInfo> mimeSaveableParts(const std::vector<MimePartInfo>& parts);

// The line that lists a part in the article view, e.g. `[Attachment 2: image/png, "dot.png", 68
// bytes]`.
std::string mimePartLine(const MimePartInfo& part, bool withSize);

#endif
