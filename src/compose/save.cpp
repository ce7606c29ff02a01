#include "compose/save.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>

#include "compose/refile.h"
#include "core/files.h"
#include "core/mesg.h"
#include "core/mesg_strings.h"
#include "core/process.h"
#include "core/resources.h"
#include "core/tempnam.h"
#include "core/utils.h"
#include "model/artstruct.h"
#include "model/file_cache.h"
#include "nntp/server.h"
#include "reading/artformat.h"

namespace {

#define CANT_FIGURE_FILE "Cannot figure out file name `%s'."

// ---- The save text ----

// One integer conversion of a save text, "%" already read: flags, width, precision, length
// modifiers and the conversion letter.  False (nothing consumed) when the directive is not one.
bool formatInteger(const char** at, long article, std::string* out) {
  // Parsing moves a copy of the position, so a directive that turns out not to be an integer
  // conversion leaves *at and *out unchanged and saveFormatName can copy its "%" as text.
  const char* p = *at;
  bool left = false, zero = false, plus = false, space = false;
  // Flags may come in any order and repeat; "#" is accepted without effect.
  for (; *p && strchr("-0+ #", *p); ++p) {
    left |= *p == '-';
    zero |= *p == '0';
    plus |= *p == '+';
    space |= *p == ' ';
  }
  size_t width = 0, precision = 0;
  bool hasPrecision = false;
  // Capping at every digit keeps a long number from overflowing or asking for huge padding:
  // "%99999d" goes 9, 99, 999, 1023, 1023.
  for (; *p >= '0' && *p <= '9'; ++p) width = std::min<size_t>(width * 10 + (*p - '0'), SAVE_TEXT_MAX);
  if (*p == '.') {
    // Remembered apart from the value, because even a "." without digits turns off zero padding
    // below.
    hasPrecision = true;
    for (++p; *p >= '0' && *p <= '9'; ++p)
      precision = std::min<size_t>(precision * 10 + (*p - '0'), SAVE_TEXT_MAX);
  }
  while (*p && strchr("hljzt", *p)) ++p;
  if (*p != 'd' && *p != 'i' && *p != 'u') return false;
  // The digits are made without the sign so that padding zeros can go between the two.
  std::string digits = std::to_string(article < 0 ? -static_cast<long long>(article) : article);
  if (hasPrecision && digits.size() < precision) digits.insert(0, precision - digits.size(), '0');
  std::string sign = article < 0 ? "-" : plus ? "+" : space ? " " : "";
  size_t used = sign.size() + digits.size();
  // Zeros count towards the width only without "-" and without a precision, as in printf. For -42,
  // "%05d" has used = 3 and inserts two zeros, giving "-0042"; for 7, "%08.3d" gives "007" after
  // five blanks.
  if (width > used && !left && zero && !hasPrecision) {
    digits.insert(0, width - used, '0');
    used = width;
  }
  std::string number = sign + digits;
  // Blanks go behind the number for "-" and before it otherwise: 42 with "%-6d" is followed by
  // four.
  if (width > used) number.insert(left ? number.size() : 0, width - used, ' ');
  *out += number;
  *at = p + 1;
  return true;
}

// ---- The article ----

// The article in its saving form: a cache file of its own (every header line, rotated or
// translated as the record says) and the position where its body starts.
struct SavedCopy {
  // Owned by this object and released with free, even when the cell holds no entry, as can happen
  // after a failed fetch.
  FileCacheEntry** cell = nullptr;
  long headerLength = 0;
  SavedCopy() = default;
  // Not copyable, because two copies would destroy the same entry and free the same cell twice.
  SavedCopy(const SavedCopy&) = delete;
  SavedCopy& operator=(const SavedCopy&) = delete;
  ~SavedCopy() {
    if (!cell) return;
    if (*cell) file_cache_file_destroy(FileCache, *cell);
    free(cell);
  }
  // Dereferences the cell, so it may be called only after fetchSavedCopy returned true.
  const char* path() const { return file_cache_file_name(FileCache, *cell); }
};

// The two status bits are tested independently, so both options can be set together. After a false
// return the destructor of *copy still releases whatever getarticle gave.
bool fetchSavedCopy(Newsgroup* group, long article, SavedCopy* copy) {
  uint16_t status = artStructGet(group, article, false)->status;
  int options = ARTICLE_FULL_HEADERS;
  if (status & ART_ROT13) options |= ARTICLE_ROT13;
  if (status & ART_TRANSLATED) options |= ARTICLE_XLATE;
  copy->cell = getarticle(group, article, &copy->headerLength, options);
  return copy->cell && *copy->cell;
}


// The bit is added to the status, so printing an article that was saved before keeps its ART_SAVED
// mark.
void markArticle(Newsgroup* group, long article, bool printing) {
  ArtStruct* node = artStructGet(group, article, true);
  node->status |= printing ? ART_PRINTED : ART_SAVED;
  artStructSet(group, &node);
}

// The progress line of a save, to which its outcome is appended.
struct Progress {
  // Kept because finish shows the whole line again with the word behind it; show must therefore
  // come first.
  std::string text;
  void show(std::string line) {
    text = std::move(line);
    info(text.c_str(), true);
  }
  void finish(const char* word) {
    std::string line = text + " " + word;
    info(line.c_str(), true);
  }
};

// ---- Pipes ----

// The pipes of one save command that have not ended: the article whose command runs, and those
// waiting for their turn.
struct PipeQueue {
  SaveMarked marked;
  std::deque<SavePipeArticle> waiting;
  bool running = false;
};

// Every queue with a command running or waiting; a queue leaves the list after its last end.
// The end handlers hold their queue too, so that a queue forgotten here (saveReset) stays valid
// for them.
std::vector<std::shared_ptr<PipeQueue>> PipeQueues;

// A private copy of the article for a command's standard input: a temporary file, removed at
// once, open for reading from its start.  The command reads it whatever becomes of the article's
// own file (the cache may delete it), and however long it waits before reading.  False, reported,
// when it cannot be made.
bool articleInput(const std::string& text, UniqueFd* input) {
  int fd = -1;
  char* made = utTempnam(app_resources.tmpDir, "zaf", &fd);
  TempFileGuard file;
  file.path = made ? made : "";
  free(made);
  UniqueFd writer(fd);
  if (writer.fd < 0) {
    mesgPane(MESG_ERROR, 0, "Cannot open temporary file `%s':\n\t%s.", file.path.c_str(),
             mesgErrorText(errno));
    return false;
  }
  if (!utWriteAll(writer.fd, text) || writer.closeNow() != 0) {
    mesgPane(MESG_ERROR, 0, MSG_WRITE_ERROR, file.path.c_str(), mesgErrorText(errno));
    return false;
  }
  input->fd = open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (input->fd < 0) {
    mesgPane(MESG_ERROR, 0, "Cannot open temporary file `%s':\n\t%s.", file.path.c_str(),
             mesgErrorText(errno));
    return false;
  }
  return true;
}

// Starts the shell command line `command` reading `input`; `onEnd` (may be empty) is told of its
// end.  False, reported, when it could not be started.
bool startPipe(const std::string& command, const UniqueFd& input, ProcessEndHandler onEnd) {
  ProcessOptions options;
  options.input = PROCESS_DESCRIPTOR;
  options.inputFd = input.fd;
  options.output = PROCESS_INHERIT;
  ProcessStatus status;
  // The command line is the user's own; the article goes only to its standard input.
  if (!processStartWatched(processShellCommand(command), options, std::move(onEnd), &status)) {
    mesgPane(MESG_ERROR, 0, "Cannot execute command `%s' (`popen' failed).", command.c_str());
    return false;
  }
  return true;
}

void pipeEnded(const std::shared_ptr<PipeQueue>& queue, const SavePipeArticle& pipe,
               const ProcessStatus& status);

// Starts the next waiting article of `queue`, passing over those whose command cannot be
// started; the queue is dropped when none is left.
void startNextPipe(const std::shared_ptr<PipeQueue>& queue) {
  queue->running = false;
  while (!queue->waiting.empty()) {
    SavePipeArticle pipe = std::move(queue->waiting.front());
    queue->waiting.pop_front();
    info(errorBufferFormat("Piping article %ld into command `%s'...", pipe.article,
                           pipe.command.c_str()),
         true);
    UniqueFd input;
    bool copied = articleInput(pipe.text, &input);
    // The copy is all the command needs.
    std::string().swap(pipe.text);
    if (copied && startPipe(pipe.command, input, [queue, pipe](const ProcessStatus& status) {
          pipeEnded(queue, pipe, status);
        })) {
      queue->running = true;
      return;
    }
  }
  std::erase(PipeQueues, queue);
}

void pipeEnded(const std::shared_ptr<PipeQueue>& queue, const SavePipeArticle& pipe,
               const ProcessStatus& status) {
  std::string line = "Command `" + pipe.command + "' for article " + std::to_string(pipe.article) +
                     " " + processStatusText(status);
  info(line.c_str(), true);
  if (processSucceeded(status)) {
    markArticle(pipe.group, pipe.article, pipe.printing);
    if (queue->marked) queue->marked(pipe.group, pipe.article, pipe.printing);
  } else {
    mesgPane(MESG_ERROR, 0, "%s.", line.c_str());
  }
  startNextPipe(queue);
}

// ---- Files ----

// The sender of the mailbox separator line: the article's Path (its first word), else the
// address of its From line, else "unknown", so that every saved article starts a message.
std::string mailboxSender(std::string_view header) {
  std::string path, from;
  for (size_t at = 0; at < header.size();) {
    size_t end = header.find('\n', at);
    if (end == std::string_view::npos) end = header.size();
    std::string_view line = header.substr(at, end - at);
    at = end + 1;
    auto valueOf = [&line](const char* name, std::string* value) {
      size_t n = strlen(name);
      // The first field of a name that has a value wins; later ones are ignored.
      if (!value->empty() || line.size() < n || strncasecmp(line.data(), name, n) != 0) return;
      std::string_view rest = line.substr(n);
      size_t start = rest.find_first_not_of(" \t");
      if (start != std::string_view::npos) *value = std::string(rest.substr(start));
    };
    valueOf("Path:", &path);
    valueOf("From:", &from);
  }
  // One word: a mail reader takes the separator's second word for the sender.
  auto firstWord = [](const std::string& text) { return text.substr(0, text.find_first_of(" \t\r")); };
  if (!path.empty()) return firstWord(path);
  size_t open = from.find('<');
  // In "X <user>" the brackets are at 2 and 7, so 7 - 2 - 1 = 4 characters are taken. Without a
  // ">" the count becomes huge and substr stops at the end of the text.
  if (open != std::string::npos) from = from.substr(open + 1, from.find('>', open) - open - 1);
  from = firstWord(from);
  return from.empty() ? "unknown" : from;
}

// `text` with ">" before every line that begins with "From ".
std::string escapeFromLines(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 64);
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    // The end includes the line break, so lines are copied with their own endings and a last line
    // without one stays that way.
    end = end == std::string_view::npos ? text.size() : end + 1;
    // Case and the blank both matter: "From here" gets the ">", while "From: x" and ">From here"
    // do not. Near the end compare looks at fewer than five characters, which cannot match.
    if (text.compare(at, 5, "From ") == 0) out += '>';
    out.append(text.substr(at, end - at));
    at = end;
  }
  return out;
}

// What one save appends to a file, laid out as the save mode says.
std::string savedRecord(std::string_view article, long headerLength, Newsgroup* group, long n,
                        bool existed) {
  int flags = app_resources.saveModeFlags;
  // Clamped to the article, because substr throws when its start lies beyond the end.
  size_t bodyAt = headerLength < 0 ? 0 : std::min(static_cast<size_t>(headerLength), article.size());
  std::string_view content = (flags & SAVE_HEADERS) ? article : article.substr(bodyAt);
  std::string record;
  if (flags & SAVE_MAILBOX) {
    time_t now = time(nullptr);
    char date[32] = "";
    ctime_r(&now, date);
    // ctime_r ends its text with a line break, which would split the separator line before the one
    // added below.
    date[strcspn(date, "\n")] = '\0';
    record = "From " + mailboxSender(article.substr(0, bodyAt)) + " " + date + "\n";
  } else if (existed && (flags & SAVE_FORMFEED)) {
    record = "\f";
  }
  // Written in every mode. In a mailbox it follows the separator directly and, having the shape of
  // a header line, goes before the article's own headers when SAVE_HEADERS is set.
  record += errorBufferFormat("Article: %ld of %s\n", n, group->name);
  record += (flags & SAVE_MAILBOX) ? escapeFromLines(content) : std::string(content);
  // Leaves an empty line behind the record, as the mailbox format expects before the next "From "
  // line.
  record += "\n\n";
  return record;
}

// Opens the file for appending, creating it when missing (*existed tells which).  False with
// the report "Cannot append to / create file".
bool openTarget(const char* file, UniqueFd* fd, bool* existed) {
  // The file may appear or vanish between the two opens. Creating with O_EXCL keeps *existed
  // truthful: EEXIST means someone else made the file, and the next round opens it for appending.
  // Three rounds bound the loop.
  for (int attempt = 0; attempt < 3; ++attempt) {
    fd->fd = open(file, O_WRONLY | O_APPEND | O_CLOEXEC | O_NOCTTY);
    *existed = true;
    if (fd->fd >= 0 || errno != ENOENT) break;
    fd->fd = open(file, O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    *existed = false;
    if (fd->fd >= 0 || errno != EEXIST) break;
  }
  if (fd->fd >= 0) return true;
  // *existed describes the last open tried, so it also picks the wording.
  mesgPane(MESG_ERROR, 0, "Cannot %s file `%s':\n\t%s.", *existed ? MSG_APPEND_TO : MSG_CREATE,
           file, mesgErrorText(errno));
  return false;
}

// The file that `name` stands for in the save directory of `group` (buildFileName); false when
// there is none (reported).
bool saveFileOf(const std::string& name, const Newsgroup* group, std::string* file) {
  const char* built = buildFileName(name.c_str(), app_resources.saveDir, group->name);
  if (!built) {
    mesgPane(MESG_ERROR, 0, CANT_FIGURE_FILE, name.c_str());
    return false;
  }
  *file = built;
  return true;
}

SaveResult saveToFile(const std::string& name, Newsgroup* group, long article,
                      const SavedCopy& copy, bool printing) {
  std::string file;
  if (!saveFileOf(name, group, &file)) return SAVE_FAILED;
  std::string text;
  if (!readArticleFile(copy.path(), &text)) return SAVE_FAILED;
  UniqueFd fd;
  bool existed = false;
  if (!openTarget(file.c_str(), &fd, &existed)) return SAVE_FAILED;
  Progress progress;
  progress.show(errorBufferFormat(existed ? "Appending article %ld to file `%s'..."
                                          : "Saving article %ld in file `%s'...",
                                  article, file.c_str()));
  std::string record = savedRecord(text, copy.headerLength, group, article, existed);
  bool restored = true;
  int error = 0;
  bool ok = saveAppendAndClose(&fd, record, &restored, &error);
  if (!ok && !existed && restored) unlink(file.c_str());
  progress.finish(ok ? MSG_DONE : MSG_ABORTED);
  if (!ok) {
    mesgPane(MESG_ERROR, 0, MSG_WRITE_ERROR, file.c_str(), mesgErrorText(error));
    if (!restored)
      mesgPane(MESG_ERROR | MESG_SAME_LINE, 0, "The file may end in part of article %ld.", article);
    return SAVE_FAILED;
  }
  markArticle(group, article, printing);
  return SAVE_DONE;
}

// ---- MH and RMAIL ----

SaveResult refileToMh(const std::string& folder, Newsgroup* group, long article,
                      const SavedCopy& copy, bool printing) {
  int ok = MHrefile(folder.c_str(), copy.path());
  std::string line = errorBufferFormat("MH refile to folder %s %s", folder.c_str(),
                                       ok ? MSG_DONE : "failed");
  info(line.c_str(), true);
  if (ok) markArticle(group, article, printing);
  return ok ? SAVE_DONE : SAVE_FAILED;
}

SaveResult refileToRmail(const std::string& rest, Newsgroup* group, long article,
                         const SavedCopy& copy, bool printing) {
  std::string file;
  if (!saveFileOf(rest, group, &file)) return SAVE_FAILED;
  int ok = RMAILrefile(file.c_str(), rest.c_str(), copy.path(), copy.headerLength);
  std::string line = errorBufferFormat("RMAIL refile to folder %s %s", rest.c_str(),
                                       ok ? MSG_DONE : "failed");
  info(line.c_str(), true);
  if (ok) markArticle(group, article, printing);
  return ok ? SAVE_DONE : SAVE_FAILED;
}

// The rest of a save string after its first character, without surrounding blanks.
std::string restOf(const std::string& text) {
  // The text must not be empty; saveCopy has looked at its first character before. utTrimSpaces
  // takes a writable buffer, so it gets this local copy.
  std::string rest = text.substr(1);
  return utTrimSpaces(rest.data());
}

// A pipe: the article joins `pipes`, or runs through its command at once.
SaveResult pipeArticle(const std::string& command, Newsgroup* group, long article,
                       const SavedCopy& copy, bool printing, SavePipes* pipes) {
  SavePipeArticle pipe;
  pipe.group = group;
  pipe.article = article;
  pipe.printing = printing;
  pipe.command = command;
  if (!readArticleFile(copy.path(), &pipe.text)) return SAVE_FAILED;
  SavePipes alone;
  SavePipes* to = pipes ? pipes : &alone;
  to->waiting.push_back(std::move(pipe));
  if (!pipes) savePipesRun(&alone);
  return SAVE_STARTED;
}

SaveResult saveCopy(const std::string& text, Newsgroup* group, long article,
                    const SavedCopy& copy, bool printing, SavePipes* pipes) {
  char first = text.empty() ? '\0' : text[0];
  if (first == '|') {
    std::string command = restOf(text);
    if (command.empty()) {
      mesgPane(MESG_ERROR, 0, "No command to pipe article %ld into.", article);
      return SAVE_FAILED;
    }
    return pipeArticle(command, group, article, copy, printing, pipes);
  }
  if (first == '+') return refileToMh(text, group, article, copy, printing);
  if (!createNewsDir()) return SAVE_FAILED;
  if (first == '@') return refileToRmail(restOf(text), group, article, copy, printing);
  return saveToFile(text, group, article, copy, printing);
}

// The checks buildFileName makes on the names it joins to the save directory.
bool groupNameIsFileName(const char* name) {
  return name && *name && !strchr(name, '/') && strcmp(name, ".") != 0 && strcmp(name, "..") != 0;
}

// Only a component of exactly two dots is refused: "a/../b" fails, "a/..b" passes. Empty
// components and "." do not climb, so they are let through.
bool staysBelow(const char* name) {
  for (const char* p = name; *p;) {
    const char* end = strchrnul(p, '/');
    if (end - p == 2 && p[0] == '.' && p[1] == '.') return false;
    p = *end ? end + 1 : end;
  }
  return true;
}

}  // namespace

bool readArticleFile(const char* path, std::string* text) {
  UniqueFd fd(open(path, O_RDONLY | O_CLOEXEC));
  bool ok = fd.fd >= 0;
  char buffer[8192];
  while (ok) {
    ssize_t n = read(fd.fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // Zero is the end of the file and counts as success, a negative count as failure. *text is
    // appended to and may hold part of the article when false is returned.
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    text->append(buffer, static_cast<size_t>(n));
  }
  if (!ok) mesgPane(MESG_ERROR, 0, MSG_CANT_OPEN_ARTICLE, path, mesgErrorText(errno));
  return ok;
}

SaveResult saveArticle(const char* name, Newsgroup* group, long article, bool printing,
                       SavePipes* pipes) {
  if (!group) return SAVE_FAILED;
  std::string copyOfName = name ? name : "";
  std::string text = utTrimSpaces(copyOfName.data());
  SavedCopy copy;
  if (!fetchSavedCopy(group, article, &copy)) {
    mesgPane(MESG_ERROR, 0, MSG_ARTICLE_NOT_AVAILABLE, static_cast<int>(article));
    return SAVE_FAILED;
  }
  return saveCopy(text, group, article, copy, printing, pipes);
}

SaveResult saveArticleByNumber(const char* name, long article, bool printing, SavePipes* pipes) {
  return saveArticle(name, CurrentGroup, article, printing, pipes);
}

std::string saveFormatName(const char* text, long article) {
  std::string out;
  const char* p = text ? text : "";
  // The limit is tested before each piece, and one conversion can overshoot it: "a%2000d" makes 1
  // + 1023 = 1024 characters, which the resize below cuts to 1023.
  while (*p && out.size() < SAVE_TEXT_MAX) {
    if (*p != '%') {
      out += *p++;
    } else if (p[1] == '%') {
      out += '%';
      p += 2;
    } else {
      const char* at = p + 1;
      if (formatInteger(&at, article, &out))
        p = at;
      else
        out += *p++;
    }
  }
  if (out.size() > SAVE_TEXT_MAX) out.resize(SAVE_TEXT_MAX);
  return out;
}

// Without a print command the result is "| ", which is trimmed to "|" and ends in the report that
// there is no command.
std::string savePrintString() {
  return std::string("| ") + (app_resources.printCommand ? app_resources.printCommand : "");
}

SaveResult saveArticleWithText(const char* text, long article, bool printing, SavePipes* pipes) {
  std::string name = saveFormatName(text, article);
  return saveArticleByNumber(name.c_str(), article, printing, pipes);
}

void savePipesRun(SavePipes* pipes) {
  std::vector<SavePipeArticle> waiting;
  waiting.swap(pipes->waiting);
  if (waiting.empty()) return;
  auto queue = std::make_shared<PipeQueue>();
  queue->marked = pipes->marked;
  for (SavePipeArticle& pipe : waiting) queue->waiting.push_back(std::move(pipe));
  PipeQueues.push_back(queue);
  startNextPipe(queue);
}

size_t savePipesPending() {
  size_t n = 0;
  for (const auto& queue : PipeQueues) n += queue->waiting.size() + (queue->running ? 1 : 0);
  return n;
}

void savePipesAtExit() {
  std::vector<std::shared_ptr<PipeQueue>> queues;
  queues.swap(PipeQueues);
  for (const auto& queue : queues) {
    for (const SavePipeArticle& pipe : queue->waiting) {
      UniqueFd input;
      if (articleInput(pipe.text, &input)) (void)startPipe(pipe.command, input, nullptr);
    }
    queue->waiting.clear();
  }
}

void saveReset() {
  free(app_resources.expandedSaveDir);
  app_resources.expandedSaveDir = nullptr;
  PipeQueues.clear();
}

const char* buildFileName(const char* name, const char* directory, const char* groupName) {
  static std::string result;
  std::string path;
  // Such a name is taken without looking at the directory, the group or ".." components.
  if (name && (name[0] == '/' || name[0] == '~')) {
    path = name;
  } else {
    bool fromGroup = !name || !*name;
    bool oneDir = app_resources.saveModeFlags & SAVE_ONEDIR;
    if (!directory || !*directory) return nullptr;
    // The group name is checked only where it becomes part of the path: as the file name or as the
    // subdirectory. A given name under SAVE_ONEDIR needs no group.
    if ((fromGroup || !oneDir) && !groupNameIsFileName(groupName)) return nullptr;
    if (!fromGroup && !staysBelow(name)) return nullptr;
    const char* expanded = utTildeExpand(directory);
    if (!expanded) return nullptr;
    path = expanded;
    if (!oneDir) {
      path += std::string("/") + groupName;
      // The result is ignored because the directory usually exists already, and another failure
      // shows when the file is opened. Only this last level is made; the save directory itself
      // must be there, which createNewsDir sees to in saveCopy.
      if (path.size() <= SAVE_NAME_MAX) (void)mkdir(path.c_str(), 0755);
    }
    std::string last = fromGroup ? groupName : name;
    // For group "comp.lang.c" and directory "/news" the file is "/news/Comp.lang.c" with
    // SAVE_ONEDIR, else "/news/comp.lang.c/Comp.lang.c". last is not empty here, as
    // groupNameIsFileName has accepted it.
    if (fromGroup && last[0] >= 'a' && last[0] <= 'z') last[0] = static_cast<char>(last[0] - 'a' + 'A');
    path += "/" + last;
  }
  const char* expanded = utTildeExpand(path.c_str());
  if (!expanded || strlen(expanded) > SAVE_NAME_MAX) return nullptr;
  result = expanded;
  return result.c_str();
}

bool saveAppendWhole(int fd, std::string_view data, bool* restored) {
  if (restored) *restored = true;
  struct stat before;
  // The size has to be taken before the first byte is written. If a write to a 5000-byte file
  // stops after 200 of 900 bytes, ftruncate brings it back to 5000; without a known size *restored
  // is false.
  bool sized = fstat(fd, &before) == 0;
  if (utWriteAll(fd, data)) return true;
  // Saved because ftruncate may overwrite it, and callers report the reason for the failed write.
  int error = errno;
  // Nothing can be taken back from a device or a pipe; a regular file is cut to its old end.
  bool cut = sized && (!S_ISREG(before.st_mode) || ftruncate(fd, before.st_size) == 0);
  if (restored) *restored = cut;
  errno = error;
  return false;
}

bool saveAppendAndClose(UniqueFd* fd, std::string_view data, bool* restored, int* error) {
  bool ok = saveAppendWhole(fd->fd, data, restored);
  *error = errno;
  if (ok && fd->closeNow() != 0) {
    ok = false;
    *error = errno;
    *restored = false;
  }
  return ok;
}
