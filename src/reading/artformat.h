#pragma once

// The display form of an article: the raw article the server connection fetched
// (nntp/server.h get_base_article) with its header lines filtered (leaveHeaders, stripHeaders),
// its date in local time, MIME decoded, rotated, translated, form feeds and overstrikes
// handled, in a second cache file.

#include <string>

#include "reading/mimepart.h"

struct FileCacheEntry;
struct Newsgroup;

// Option bits of getarticle.
constexpr int ARTICLE_FULL_HEADERS = 1;  // every header line unchanged (no filter, no dates)
constexpr int ARTICLE_XLATE = 2;         // body through utXlate
constexpr int ARTICLE_ROT13 = 4;         // body letters rotated by 13
constexpr int ARTICLE_PAGEBREAKS = 8;    // a form feed starting a body line fills the page
constexpr int ARTICLE_BACKSPACES = 16;   // overstrikes removed from body lines
// Encoded words in header fields decoded, the body's transfer encoding undone and its charset
// converted to the window's (reading/mime.h); in a multipart body the text parts shown and the
// others listed, format=flowed text re-flowed to server_line_width (reading/mimepart.h).  An
// article in plain ASCII is not changed by it.
constexpr int ARTICLE_MIME = 32;

// Lines per page for the form-feed expansion; 24 at start, always at least 1.
extern long server_page_height;
// Sets server_page_height; a height below 1 is refused (false) and changes nothing.
bool serverSetPageHeight(long lines);
// Characters a line of the article view holds, for re-flowed text; 78 at start.
extern long server_line_width;
// Sets server_line_width; a width below 20 is refused (false) and changes nothing.
bool serverSetLineWidth(long columns);

// The display form of the article: a new cell (owned by the caller, its entry locked) of a cache
// file holding the article formatted with `options`; *headerLength receives the number of
// characters before the body.  None when the article is not available.
FileCacheEntry** getarticle(Newsgroup* group, long number, long* headerLength, int options);

// The display form of one article, line by line, for getarticle and for tests.  Feed each line
// of the raw article with its newline (the last may lack it); what to write goes to *out.
struct ArticleFormatter {
  int options = 0;
  long pageHeight = 24;
  long lineWidth = 78;
  bool inHeader = true;
  bool keepField = true;   // verdict of the last header field, for its continuation lines
  long lines = 0;          // lines written so far
  long characters = 0;     // characters written so far, line ends included
  long headerLength = -1;  // characters before the body; -1 until the body starts
  // With ARTICLE_MIME: the kept lines of the header field being read (shown when it ends), the
  // Content-Type and Content-Transfer-Encoding values seen, and the walk through the body.
  std::string field;
  int mimeField = 0;  // the field being read: 1 Content-Type, 2 Content-Transfer-Encoding
  std::string contentType, transferEncoding;
  MimeWalker body;
};
void articleFormatLine(ArticleFormatter* formatter, std::string* line, std::string* out);
// After the last line: what the formatter still holds back (*out, possibly empty).
void articleFormatFinish(ArticleFormatter* formatter, std::string* out);
// The whole display form of `raw` (header lines, an empty line, the body; LF line ends).
std::string articleFormatText(const std::string& raw, int options, long pageHeight,
                              long* headerLength);
