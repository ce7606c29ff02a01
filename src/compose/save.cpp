// Saving articles: the save directory, save file names, and appending an article to a file.
#include "compose/save.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

#include "core/files.h"
#include "core/mesg.h"
#include "core/mesg_strings.h"
#include "core/resources.h"
#include "core/utils.h"
#include "model/artstruct.h"
#include "model/file_cache.h"
#include "nntp/server.h"

namespace {

std::string_view trimmed(const char* text) {
  std::string_view s = text ? text : "";
  while (!s.empty() && isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// True when the relative name has no empty, "." or ".." component that could lead out of the
// directory it is joined to.
bool staysBelow(std::string_view name) {
  if (name.empty() || name.front() == '/') return false;
  while (!name.empty()) {
    size_t slash = name.find('/');
    std::string_view part = name.substr(0, slash);
    if (part == "..") return false;
    name = slash == std::string_view::npos ? std::string_view() : name.substr(slash + 1);
  }
  return true;
}

bool groupNameUsable(const char* group) {
  return group && *group && !strchr(group, '/') && strcmp(group, ".") != 0 &&
         strcmp(group, "..") != 0;
}

std::string capitalized(const char* group) {
  std::string name = group;
  if (islower(static_cast<unsigned char>(name[0])))
    name[0] = static_cast<char>(toupper(static_cast<unsigned char>(name[0])));
  return name;
}

// The whole content of the file: false with errno set on a failure.
bool readWhole(const char* path, std::string* out) {
  UniqueFd fd(open(path, O_RDONLY | O_CLOEXEC));
  if (fd.fd < 0) return false;
  char block[5120];
  for (;;) {
    ssize_t n = read(fd.fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out->append(block, static_cast<size_t>(n));
  }
}

// The value of the Path header within the header part of `article`, or none.
bool pathHeader(std::string_view article, std::string* path) {
  size_t at = 0;
  while (at < article.size()) {
    size_t end = article.find('\n', at);
    std::string_view line = article.substr(at, end == std::string_view::npos ? end : end - at);
    if (line.empty()) return false;
    if (line.substr(0, 6) == "Path: ") {
      *path = std::string(line.substr(6));
      return true;
    }
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return false;
}

// The text appended for the article, laid out as the save modes say.
std::string savedText(std::string_view article, long headerLength, long number,
                      const char* group, bool existed) {
  int modes = app_resources.saveModeFlags;
  bool mailbox = modes & SAVE_MAILBOX;
  std::string out;
  if (mailbox) {
    std::string path;
    if (pathHeader(article, &path)) {
      time_t now = time(nullptr);
      char stamp[64];
      if (!ctime_r(&now, stamp)) strcpy(stamp, "?\n");
      std::string_view when = stamp;
      if (!when.empty() && when.back() == '\n') when.remove_suffix(1);
      out += "From " + path + " " + std::string(when) + "\n";
    }
  } else if (existed && (modes & SAVE_FORMFEED)) {
    out += '\014';
  }
  out += "Article: " + std::to_string(number) + " of " + group + "\n";
  std::string_view text = article;
  if (!(modes & SAVE_HEADERS)) {
    size_t body = headerLength > 0 ? static_cast<size_t>(headerLength) : 0;
    text = body < text.size() ? text.substr(body) : std::string_view();
  }
  if (!mailbox) {
    out += text;
  } else {
    size_t at = 0;
    while (at < text.size()) {
      size_t end = text.find('\n', at);
      size_t stop = end == std::string_view::npos ? text.size() : end + 1;
      std::string_view line = text.substr(at, stop - at);
      if (line.substr(0, 5) == "From ") out += '>';
      out += line;
      at = stop;
    }
  }
  out += "\n\n";
  return out;
}

void releaseCell(FileCacheEntry** cell) {
  if (!cell) return;
  if (*cell) file_cache_file_release(FileCache, *cell);
  free(cell);
}

}  // namespace

int createNewsDir() {
  if (app_resources.expandedSaveDir) return 1;
  const char* dir = app_resources.saveDir ? app_resources.saveDir : "";
  const char* expanded = *dir ? utTildeExpand(dir) : nullptr;
  if (!expanded || !*expanded) {
    mesgPane(MESG_ERROR, 0, "Cannot expand directory `%s'.", dir);
    return 0;
  }
  std::string path = expanded;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    int error = 0;
    if (mkdir(path.c_str(), 0777) != 0) {
      error = errno;
      // An existing name that is no directory cannot hold the files.
      if (error == EEXIST && (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)))
        error = ENOTDIR;
      else if (error == EEXIST)
        error = 0;
    }
    if (error) {
      mesgPane(MESG_ERROR, 0, "Cannot create save directory `%s':\n\t%s.", dir,
               mesgErrorText(error));
      return 0;
    }
  }
  app_resources.expandedSaveDir = strdup(path.c_str());
  return 1;
}

std::string buildFileName(const char* nameText, const char* directory, const char* groupName) {
  std::string_view name = trimmed(nameText);
  if (!name.empty() && (name.front() == '/' || name.front() == '~')) {
    const char* expanded = utTildeExpand(std::string(name).c_str());
    return expanded ? std::string(expanded) : std::string();
  }
  if (!directory || !*directory || !groupNameUsable(groupName)) return std::string();
  std::string file = name.empty() ? capitalized(groupName) : std::string(name);
  if (!staysBelow(file)) return std::string();
  std::string place = directory;
  if (!(app_resources.saveModeFlags & SAVE_ONEDIR)) {
    place += "/";
    place += groupName;
    mkdir(place.c_str(), 0777);
  }
  return place + "/" + file;
}

int saveArticle(const char* nameText, Newsgroup* group, long article, bool printing) {
  if (!group) return 0;
  std::string name(trimmed(nameText));
  if (!name.empty() && (name[0] == '|' || name[0] == '+' || name[0] == '@')) {
    mesgPane(MESG_ERROR, 0, "Saving to `%s' is not available in this version.", name.c_str());
    return 0;
  }
  ArtStruct* node = artStructGet(group, article, true);
  int options = ARTICLE_FULL_HEADERS;
  if (node->status & ART_ROT13) options |= ARTICLE_ROT13;
  if (node->status & ART_TRANSLATED) options |= ARTICLE_XLATE;
  long headerLength = 0;
  FileCacheEntry** cell = getarticle(group, article, &headerLength, options);
  if (!cell || !*cell) {
    releaseCell(cell);
    mesgPane(MESG_ERROR, 0, MSG_ARTICLE_NOT_AVAILABLE, static_cast<int>(article));
    return 0;
  }
  int result = 0;
  std::string target;
  if (createNewsDir()) target = buildFileName(name.c_str(), app_resources.expandedSaveDir, group->name);
  std::string text;
  const char* cached = file_cache_file_name(FileCache, *cell);
  if (!app_resources.expandedSaveDir) {
    // reported by createNewsDir
  } else if (target.empty()) {
    mesgPane(MESG_ERROR, 0, "Cannot figure out file name `%s'.", name.c_str());
  } else if (!cached || !readWhole(cached, &text)) {
    mesgPane(MESG_ERROR, 0, "Cannot open article file `%s':\n\t%s.", cached ? cached : "",
             mesgErrorText(errno));
  } else {
    struct stat st;
    bool existed = stat(target.c_str(), &st) == 0;
    UniqueFd out(open(target.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666));
    if (out.fd < 0) {
      mesgPane(MESG_ERROR, 0, "Cannot %s file `%s':\n\t%s.", existed ? "append to" : "create",
               target.c_str(), mesgErrorText(errno));
    } else {
      errorBufferFormat(existed ? "Appending article %ld to file `%s'..."
                                : "Saving article %ld in file `%s'...",
                        article, target.c_str());
      std::string shown = error_buffer;
      info(shown.c_str(), true);
      bool written = utWriteAll(out.fd, savedText(text, headerLength, article, group->name, existed));
      int error = errno;
      if (out.closeNow() < 0 && written) {
        written = false;
        error = errno;
      }
      info((shown + (written ? " done" : " aborted")).c_str(), false);
      if (written) {
        result = 1;
      } else {
        mesgPane(MESG_ERROR, 0, "Error writing to file `%s':\n\t%s.", target.c_str(),
                 mesgErrorText(error));
      }
    }
  }
  releaseCell(cell);
  node = artStructGet(group, article, true);
  if (result) node->status |= printing ? ART_PRINTED : ART_SAVED;
  artStructSet(group, &node);
  return result;
}

void saveReset() {
  free(app_resources.expandedSaveDir);
  app_resources.expandedSaveDir = nullptr;
}
