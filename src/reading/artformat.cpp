/*
 * Turns a raw article into display text one line at a time, from one cache file into another in
 * getarticle or from a string in articleFormatText. Both set up an ArticleFormatter, pass the
 * lines in order to articleFormatLine and end with articleFormatFinish, which gives out what MIME
 * handling still holds. The formatter carries the state between lines: whether the header is still
 * going on, whether the current field is kept, and the running line and character counts. With
 * ARTICLE_MIME, header fields are held until complete and the body goes through the MIME walk
 * before the per-line steps.
 */
#include "reading/artformat.h"

#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/avl.h"
#include "core/error_hnds.h"
#include "core/mesg.h"
#include "core/mesg_strings.h"
#include "core/resources.h"
#include "core/utils.h"
#include "model/artstruct.h"
#include "model/file_cache.h"
#include "nntp/server.h"
#include "reading/getdate2.h"
#include "reading/mime.h"

long server_page_height = 24;

long server_line_width = 78;

// A refused width returns false and leaves the old one in force. Each formatter copies the value
// when it is set up, so a change reaches only articles formatted afterwards.
bool serverSetLineWidth(long columns) {
  if (columns < 20) return false;
  server_line_width = columns;
  return true;
}

bool serverSetPageHeight(long lines) {
  if (lines < 1) return false;
  server_page_height = lines;
  return true;
}

namespace {

// Whether a header field of this (lower-case) name is shown.
bool headerShown(const std::string& name) {
  // The tree is read two ways: under LEAVE_HEADERS it names the fields to show, otherwise the
  // fields to hide. With no tree nothing counts as listed, so LEAVE_HEADERS shows no field and the
  // other mode shows them all.
  void* value = nullptr;
  bool listed = app_resources.headerTree && avl_lookup(app_resources.headerTree, name.c_str(), &value);
  return app_resources.headerMode == LEAVE_HEADERS ? listed : !listed;
}

// Replaces the date after "Date: " by its local-time form; the line keeps its line end.  A date
// with a NUL byte in it is left alone (it is no date, and the bytes after the NUL must stay).
void localiseDate(std::string* line) {
  size_t end = line->size();
  bool newline = end > 0 && (*line)[end - 1] == '\n';
  if (newline) --end;
  if (end <= 6) return;
  std::string date = line->substr(6, end - 6);
  if (date.find('\0') != std::string::npos) return;
  // The local form can be longer than the original, hence the 64 spare bytes. A line end left by
  // the conversion is dropped below, so that the line gets back exactly the one it had.
  std::vector<char> converted(date.size() + 64);
  tconvert(converted.data(), converted.size(), date.c_str());
  std::string text = converted.data();
  if (!text.empty() && text.back() == '\n') text.pop_back();
  if (newline) text += '\n';
  line->replace(6, std::string::npos, text);
}

// Judges one header line; false when it is dropped.
bool judgeHeaderLine(ArticleFormatter* f, std::string* line) {
  if (f->options & ARTICLE_FULL_HEADERS) return true;
  // A continuation line shares the fate of the field it continues, which is why the verdict is
  // stored in keepField and not just returned.
  if (utIsBlank((*line)[0])) return f->keepField;
  size_t end = line->size();
  if (end && (*line)[end - 1] == '\n') --end;
  size_t colon = line->find(':');
  // A line without a colon, or with nothing after it, is dropped along with its continuations: in
  // "Subject:\n" the colon is at 7 and end is 8, so 7 + 1 >= 8 holds.
  if (colon == std::string::npos || colon + 1 >= end) {
    f->keepField = false;
    return false;
  }
  std::string name = line->substr(0, colon);
  utDowncase(name.data());
  f->keepField = headerShown(name);
  if (f->keepField && name == "date" && app_resources.displayLocalTime) localiseDate(line);
  return f->keepField;
}

void rotate13(std::string* line) {
  for (char& c : *line) {
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>('a' + (c - 'a' + 13) % 26);
    else if (c >= 'A' && c <= 'Z')
      c = static_cast<char>('A' + (c - 'A' + 13) % 26);
  }
}

// Each backspace removes the byte kept before it, so "_\bA" becomes "A"; one with nothing before
// it just disappears.
void removeOverstrikes(std::string* line) {
  if (line->find('\b') == std::string::npos) return;
  std::string kept;
  kept.reserve(line->size());
  for (char c : *line) {
    if (c != '\b')
      kept += c;
    else if (!kept.empty())
      kept.pop_back();
  }
  line->swap(kept);
}

// A NUL byte would end the line on screen: it is shown as the other control characters are.
void emit(ArticleFormatter* f, const std::string& text, std::string* out) {
  size_t before = out->size();
  if (text.find('\0') == std::string::npos) {
    out->append(text);
  } else {
    for (char c : text) {
      if (c == '\0')
        out->append("^@");
      else
        out->push_back(c);
    }
  }
  // One call counts as one line, even when the text has no line end, so callers must pass single
  // lines. Characters are counted as written, with a NUL as the two of "^@"; page breaks and the
  // header length rest on these counts.
  ++f->lines;
  f->characters += static_cast<long>(out->size() - before);
}

// Formats the raw file `in` into `out`.  False on a write error (*err set).
bool formatFile(FILE* in, FILE* out, ArticleFormatter* f, int* err) {
  char* buffer = nullptr;
  size_t capacity = 0;
  std::string line, text;
  bool ok = true;
  for (ssize_t n; ok && (n = getline(&buffer, &capacity, in)) >= 0;) {
    line.assign(buffer, static_cast<size_t>(n));
    articleFormatLine(f, &line, &text);
    if (!text.empty() && fwrite(text.data(), 1, text.size(), out) != text.size()) {
      *err = errno;
      ok = false;
    }
  }
  free(buffer);
  if (ok) {
    articleFormatFinish(f, &text);
    if (!text.empty() && fwrite(text.data(), 1, text.size(), out) != text.size()) {
      *err = errno;
      ok = false;
    }
  }
  return ok;
}

}  // namespace

FileCacheEntry** getarticle(Newsgroup* group, long number, long* headerLength, int options) {
  LastArticleFailure = ARTICLE_FAILURE_NONE;
  for (;;) {
    // The group is selected again on every pass, since a retry may come after the current group
    // has changed.
    if (getgroup(group, nullptr, nullptr, nullptr, true) != 0) return nullptr;
    FileCacheEntry** base = nullptr;
    int got = get_base_article(group, number, &base);
    if (got == 0 || got == ARTICLE_GIVEN_UP) return nullptr;
    FILE* in = nullptr;
    FILE* out = nullptr;
    FileCacheEntry** cell = nullptr;
    int err = got == -1 ? LastCacheErrno : 0;
    if (got == 1 && !(in = fopen(file_cache_file_name(FileCache, *base), "r"))) err = errno;
    if (in) {
      cell = newCell();
      if (!(out = file_cache_file_open(FileCache, cell))) {
        // errno is saved before free and fclose, which may change it. The unset `out` then leads
        // to the common error path below.
        err = errno;
        free(cell);
        fclose(in);
      }
    }
    if (!out) {
      if (got == 1) file_cache_file_unlock(FileCache, *base);
      ehErrorRetryZAF(errorBufferFormat("Error opening cache file in %s:\n\t%s", cacheDirectory(),
                                        mesgErrorText(err)),
                      true);
      continue;
    }
    std::string name = file_cache_file_name(FileCache, *cell);
    (void)do_chmod(out, name.c_str(), 0600);
    ArticleFormatter f;
    f.options = options;
    f.pageHeight = server_page_height;
    f.lineWidth = server_line_width;
    bool ok = formatFile(in, out, &f, &err);
    fclose(in);
    // fclose runs even after a failed write, and its result matters because buffered data may fail
    // to reach the disk only here. An earlier error keeps its own errno.
    if (fclose(out) != 0 && ok) {
      err = errno;
      ok = false;
    }
    if (ok && !file_cache_file_close(FileCache, *cell)) {
      err = errno;
      ok = false;
    }
    // From here the caller has the new cell, and the raw article is unlocked. If no empty line
    // ended the header, the whole output counts as header.
    if (ok) {
      *headerLength = f.headerLength >= 0 ? f.headerLength : f.characters;
      file_cache_file_unlock(FileCache, *base);
      return cell;
    }
    std::string message =
        errorBufferFormat("Error writing to file `%s':\n\t%s.", name.c_str(), mesgErrorText(err));
    // The incomplete cell is discarded before space is sought. When something could be freed the
    // loop tries again silently; otherwise the error is reported first.
    destroyCell(cell);
    bool freed = file_cache_free_space(FileCache, 1) != 0;
    file_cache_file_unlock(FileCache, *base);
    if (!freed) ehErrorRetryZAF(message.c_str(), true);
  }
}

namespace {

// The body processing of one display line, appended to *out.
void formatBodyLine(ArticleFormatter* f, std::string* line, std::string* out,
                    bool listing = false) {
  // The program's own lines that list MIME parts are not the author's text to rotate.
  if ((f->options & ARTICLE_ROT13) && !listing) rotate13(line);
  if ((f->options & ARTICLE_XLATE) && !listing) utXlate(line->data());
  if ((f->options & ARTICLE_PAGEBREAKS) && !line->empty() && (*line)[0] == '\f') {
    // articleFormatText passes its page height unchecked, and a height of 0 would divide by zero
    // below.
    long height = f->pageHeight < 1 ? 1 : f->pageHeight;
    // Fills up to the next multiple of the height: with height 24 and 30 lines out, 24 - 6 = 18
    // blank lines make 48. At an exact multiple a whole blank page is added.
    long blank = height - f->lines % height;
    out->append(static_cast<size_t>(blank), '\n');
    f->lines += blank;
    f->characters += blank;
    line->erase(0, 1);
  }
  if (f->options & ARTICLE_BACKSPACES) removeOverstrikes(line);
  std::string shown;
  emit(f, *line, &shown);
  out->append(shown);
}

// The lines the MIME walk gave, the part listings among them told apart.
void formatShownLines(ArticleFormatter* f, std::vector<std::string>* shown, std::string* out) {
  // The listing indexes must be in ascending order, as one forward pass matches them to the lines.
  // They refer to this batch only and are cleared afterwards, or they would mark lines of the next
  // one.
  const std::vector<size_t>& listed = f->body.listingLines;
  size_t next = 0;
  for (size_t i = 0; i < shown->size(); ++i) {
    bool listing = next < listed.size() && listed[next] == i;
    if (listing) ++next;
    formatBodyLine(f, &(*shown)[i], out, listing);
  }
  f->body.listingLines.clear();
}

bool fieldNamed(const std::string& line, const char* name) {
  size_t n = strlen(name);
  return line.size() > n && strncasecmp(line.c_str(), name, n) == 0;
}

// Notes the raw Content-Type and Content-Transfer-Encoding values, kept or not.
void noteMimeField(ArticleFormatter* f, const std::string& line) {
  if (utIsBlank(line[0])) {
    if (f->mimeField == 1) f->contentType += line;
    if (f->mimeField == 2) f->transferEncoding += line;
    return;
  }
  // Any new field ends the collecting, so continuations of other fields are not added. A repeated
  // field replaces the earlier value.
  f->mimeField = 0;
  if (fieldNamed(line, "content-type:")) {
    f->mimeField = 1;
    f->contentType = line.substr(13);
  } else if (fieldNamed(line, "content-transfer-encoding:")) {
    f->mimeField = 2;
    f->transferEncoding = line.substr(26);
  }
}

// Shows the kept lines of the field just read: as they are when they hold only ASCII and no
// encoded word, else unfolded into one line with the value decoded.
void flushField(ArticleFormatter* f, std::string* out) {
  if (f->field.empty()) return;
  std::string shown;
  // Plain fields keep their folding and count one line for each physical line; a decoded field
  // counts as one line however many it had.
  if (mimeIsAscii(f->field) && f->field.find("=?") == std::string::npos) {
    for (size_t at = 0; at < f->field.size();) {
      size_t nl = f->field.find('\n', at);
      size_t next = nl == std::string::npos ? f->field.size() : nl + 1;
      emit(f, f->field.substr(at, next - at), &shown);
      at = next;
    }
  } else {
    std::string unfolded;
    for (char c : f->field)
      if (c != '\n') unfolded += c;
    // Only the value is decoded, the name and colon stay as they are. Text that starts with a
    // blank has no field name, so it is decoded whole.
    size_t colon = utIsBlank(unfolded[0]) ? std::string::npos : unfolded.find(':');
    size_t value = colon == std::string::npos ? 0 : colon + 1;
    emit(f, unfolded.substr(0, value) + mimeHeaderForDisplay(unfolded.substr(value)) + "\n",
         &shown);
  }
  out->append(shown);
  f->field.clear();
}

}  // namespace

void articleFormatLine(ArticleFormatter* f, std::string* line, std::string* out) {
  out->clear();
  if (line->empty()) return;
  bool mime = f->options & ARTICLE_MIME;
  if (f->inHeader) {
    if (*line != "\n") {
      if (!mime) {
        if (judgeHeaderLine(f, line)) emit(f, *line, out);
        return;
      }
      // The order matters: MIME values are noted before judging can drop the line, and the
      // previous field is flushed before this one is added to f->field.
      noteMimeField(f, *line);
      if (!utIsBlank((*line)[0])) flushField(f, out);
      if (judgeHeaderLine(f, line)) f->field += *line;
      return;
    }
    if (mime) {
      // The last header field has no successor to flush it, so the empty line does. This must come
      // before headerLength is taken, because flushing adds to the character count.
      flushField(f, out);
      mimeWalkStart(&f->body, f->contentType, f->transferEncoding, static_cast<int>(f->lineWidth));
    }
    f->inHeader = false;
    f->headerLength = f->characters;
    if (mime) {  // the empty line is not part of the encoded body
      formatBodyLine(f, line, out);
      return;
    }
  }
  if (!mime) {
    formatBodyLine(f, line, out);
    return;
  }
  std::vector<std::string> shown;
  mimeWalkFeed(&f->body, *line, &shown);
  formatShownLines(f, &shown, out);
}

void articleFormatFinish(ArticleFormatter* f, std::string* out) {
  out->clear();
  if (!(f->options & ARTICLE_MIME)) return;
  // The article ended inside its header: the walk was never started, and only the last field is
  // still held.
  if (f->inHeader) {
    flushField(f, out);
    return;
  }
  std::vector<std::string> shown;
  mimeWalkFinish(&f->body, &shown);
  formatShownLines(f, &shown, out);
}

std::string articleFormatText(const std::string& raw, int options, long pageHeight,
                              long* headerLength) {
  ArticleFormatter f;
  f.options = options;
  f.pageHeight = pageHeight;
  f.lineWidth = server_line_width;
  std::string result, line, text;
  for (size_t at = 0; at < raw.size();) {
    size_t end = raw.find('\n', at);
    // The line end stays with its line, as getline leaves it in formatFile; a last line without
    // one is passed on as it is.
    end = end == std::string::npos ? raw.size() : end + 1;
    line.assign(raw, at, end - at);
    articleFormatLine(&f, &line, &text);
    result += text;
    at = end;
  }
  articleFormatFinish(&f, &text);
  result += text;
  if (headerLength) *headerLength = f.headerLength >= 0 ? f.headerLength : f.characters;
  return result;
}
