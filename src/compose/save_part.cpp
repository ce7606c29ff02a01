// Saving one MIME part of an article: its decoded content under its own name, made safe, in
// the save directory.
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "compose/save.h"
#include "core/files.h"
#include "core/mesg.h"
#include "core/mesg_strings.h"
#include "core/resources.h"
#include "core/utils.h"
#include "model/file_cache.h"
#include "nntp/server.h"
#include "reading/mimepart.h"

namespace {

// Counted in bytes. It leaves room under the usual 255-byte limit of a file name for the "-<n>"
// that numbered() adds.
constexpr size_t PART_NAME_MAX = 200;
// The first try is the plain name, so the added numbers run from 1 to 99.
constexpr int PART_NAME_TRIES = 100;

// The article as received, read whole; false (reported) when it is not available.
bool rawArticle(Newsgroup* group, long article, std::string* text) {
  FileCacheEntry** cell = nullptr;
  if (get_base_article(group, article, &cell) != 1 || !cell || !*cell) {
    mesgPane(MESG_ERROR, 0, MSG_ARTICLE_NOT_AVAILABLE, static_cast<int>(article));
    return false;
  }
  bool ok = readArticleFile(file_cache_file_name(FileCache, *cell), text);
  // The read's result is kept first, so the cell is unlocked whether or not the read worked.
  file_cache_file_unlock(FileCache, *cell);
  return ok;
}

// `name` with "-<n>" put before its extension ("report.bin" -> "report-1.bin").
std::string numbered(const std::string& name, int n) {
  size_t dot = name.rfind('.');
  // A dot in first place starts no extension: ".profile" becomes ".profile-1", while "a.tar.gz"
  // becomes "a.tar-1.gz".
  if (dot == std::string::npos || dot == 0) return name + "-" + std::to_string(n);
  return name.substr(0, dot) + "-" + std::to_string(n) + name.substr(dot);
}

// Creates a new file for the part in `directory`; false with errno when none could be made.
bool createPartFile(const std::string& directory, const std::string& name, UniqueFd* fd,
                    std::string* path) {
  // On failure `*path` keeps the last name tried, which the caller's message shows.
  for (int n = 0; n < PART_NAME_TRIES; ++n) {
    *path = directory + "/" + (n == 0 ? name : numbered(name, n));
    // O_EXCL makes the check and the creation one step: a name already taken, even by a dangling
    // link, fails with EEXIST, so no existing file is overwritten.
    fd->fd = open(path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                  0666);
    if (fd->fd >= 0) return true;
    // Only a taken name is worth another number; a missing directory or a lack of permission would
    // fail for the next name too.
    if (errno != EEXIST) return false;
  }
  errno = EEXIST;
  return false;
}

}  // namespace

// Keeps what follows the last slash or backslash, so "../../.bashrc" is first cut to ".bashrc" and
// then, without its leading dot, to "bashrc".
std::string saveSafePartName(std::string_view name, std::string_view number) {
  size_t slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  std::string out;
  for (char c : name) {
    // With a signed char, bytes from 0x80 up would be negative, pass the test for control
    // characters and turn UTF-8 letters into '_'.
    unsigned char u = static_cast<unsigned char>(c);
    // `out` stays empty until a character is kept, so a whole run of leading dots and blanks goes
    // and the result cannot be "." or "..".
    if (out.empty() && (c == '.' || c == ' ' || c == '\t')) continue;
    out += u < 0x20 || u == 0x7f ? '_' : c;
  }
  while (!out.empty() && (out.back() == ' ' || out.back() == '\t')) out.pop_back();
  if (out.size() > PART_NAME_MAX) {
    // Moves back to the start of a UTF-8 character so that none is split: with a three-byte
    // character at 199 to 201, byte 200 is a continuation byte and the cut becomes 199.
    size_t cut = PART_NAME_MAX;
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xc0) == 0x80) --cut;
    out.resize(cut);
  }
  // Reached for a missing name and for one of dots and blanks only: "..." in part "2" gives
  // "part-2".
  if (out.empty()) out = "part-" + std::string(number);
  return out;
}

bool saveArticleParts(Newsgroup* group, long article, std::vector<MimePartInfo>* parts) {
  std::string text;
  if (!group || !rawArticle(group, article, &text)) return false;
  *parts = mimeSaveableParts(mimeArticleParts(text));
  return true;
}

int saveArticlePart(Newsgroup* group, long article, const char* number, std::string* savedAs) {
  std::string text;
  if (!group || !rawArticle(group, article, &text)) return 0;
  std::string content;
  MimePartInfo part;
  if (!number || !mimeArticlePart(text, number, &content, &part)) {
    mesgPane(MESG_ERROR, 0, "Article %ld has no part %s.", article, number ? number : "");
    return 0;
  }
  // This must come before the file is created, as it sets the expandedSaveDir used below.
  if (!createNewsDir()) return 0;
  std::string name = saveSafePartName(part.name, part.number);
  UniqueFd fd;
  std::string path;
  if (!createPartFile(app_resources.expandedSaveDir, name, &fd, &path)) {
    mesgPane(MESG_ERROR, 0, "Cannot %s file `%s':\n\t%s.", MSG_CREATE, path.c_str(),
             mesgErrorText(errno));
    return 0;
  }
  std::string line = errorBufferFormat("Saving part %s of article %ld in file `%s'...",
                                       part.number.c_str(), article, path.c_str());
  info(line.c_str(), true);
  bool ok = utWriteAll(fd.fd, content);
  // Taken at once, because the calls that follow may change errno.
  int error = errno;
  // The close is checked because a delayed write error may show only here. After a failed write
  // the destructor of `fd` closes the file.
  if (ok && fd.closeNow() != 0) {
    ok = false;
    error = errno;
  }
  line += std::string(" ") + (ok ? MSG_DONE : MSG_ABORTED);
  info(line.c_str(), true);
  if (!ok) {
    // The file was newly created by this call, so removing the incomplete copy destroys nothing
    // that was there before.
    unlink(path.c_str());
    mesgPane(MESG_ERROR, 0, MSG_WRITE_ERROR, path.c_str(), mesgErrorText(error));
    return 0;
  }
  if (savedAs) *savedAs = path;
  return 1;
}
