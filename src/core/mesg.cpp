#include "core/mesg.h"
#include "core/mesg_strings.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <utility>

#include "core/resources.h"
#include "core/screen.h"
#include "core/screenwidth.h"
#include "core/utils.h"
#include "core/zaf.h"

char error_buffer[ERROR_BUFFER_SIZE];

namespace {

// Text kept of the last info text: 127 characters on screen.
constexpr size_t INFO_KEEP = 127;
// Informational messages routed to the info line are cut to this many characters.
constexpr size_t INFO_STRING_MAX = 511;

int previousName = 0;
bool introductionShown = false;
int nameCounter = 0;

std::string lastInfoText;
long lastInfoLine = 0;
bool lastInfoValid = false;
bool inInfo = false;

const char INTRODUCTION[] = MSG_INFO_INTRODUCTION;

// The messages of one kind in the current operation: how many were shown and how many only
// counted, with the last of those and its name.
struct KindCount {
  long shown = 0;
  long hidden = 0;
  std::string last;
  int name = 0;
};
std::map<std::string, KindCount> Kinds;
// Kinds told apart per operation; beyond that, new kinds share one count.
constexpr size_t KINDS_MAX = 1000;
// The previous message was only counted: its continuations are not shown either.
bool PreviousHidden = false;

// True when the message goes over its kind's limit and is only counted.
bool hiddenByKind(int asked, int name, const char* format, const std::string& message) {
  if ((asked & (MESG_APPEND | MESG_SAME_LINE)) && PreviousHidden) return true;
  std::string kind = strcmp(format, "%s") == 0 ? message : std::string(format);
  if (Kinds.size() >= KINDS_MAX && Kinds.find(kind) == Kinds.end()) kind.clear();
  KindCount& count = Kinds[kind];
  PreviousHidden = count.shown >= MESG_KIND_LIMIT;
  if (!PreviousHidden) {
    ++count.shown;
    return false;
  }
  ++count.hidden;
  count.last = message;
  count.name = name;
  return true;
}

// `text` on one line: its line breaks and tabs become blanks, runs of them one blank.
std::string oneLine(const std::string& text) {
  std::string line;
  for (char c : text) {
    bool blank = c == '\n' || c == '\t' || c == ' ';
    if (blank && !line.empty() && line.back() == ' ') continue;
    line.push_back(blank ? ' ' : c);
  }
  return line;
}

std::string formatV(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  char small[512];
  int n = vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (n < 0) return std::string();
  if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
  std::string text(static_cast<size_t>(n) + 1, '\0');
  vsnprintf(text.data(), text.size(), format, args);
  text.resize(static_cast<size_t>(n));
  return text;
}

// The ctime form of `now` without its line break: "Wed Jun 30 21:49:08 1993".
std::string ctimeText(time_t now) {
  char buffer[64];
  if (!ctime_r(&now, buffer)) return std::string(24, '?');
  std::string text(buffer);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

std::string messagePrefix(int type, const std::string& clock) {
  if (screenInfoWindowLength() == 0) {
    std::string prefix = clock + ": ";
    if (!introductionShown) {
      introductionShown = true;
      prefix += INTRODUCTION;
      prefix += "\n--------\n";
      prefix += clock + ": ";
    }
    return prefix;
  }
  if (type & MESG_APPEND) return std::string();
  if (type & MESG_SAME_LINE) return "\n          ";
  return "\n--------\n" + clock + ": ";
}

}  // namespace

char* errorBufferFormat(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vsnprintf(error_buffer, sizeof error_buffer, format, args);
  va_end(args);
  return error_buffer;
}

void mesgPane(int type, int name, const char* format, ...) {
  int asked = type;
  if (name != 0 && name == previousName) type |= MESG_SAME_LINE;
  previousName = name;

  va_list args;
  va_start(args, format);
  std::string message = formatV(format, args);
  va_end(args);

  std::string now = ctimeText(time(nullptr));
  if (!(ZAFState & STATE_DISPLAY_UP)) {
    // Messages carry outside text (file names, file contents, server replies).
    fprintf(stderr, "%-24.24s: %s\n", now.c_str(), utVisible(message, true).c_str());
    return;
  }
  if ((type & MESG_INFO) && !app_resources.info) {
    if (message.size() > INFO_STRING_MAX) message.resize(screenCutBytes(message, INFO_STRING_MAX));
    info(message.c_str(), true);
    return;
  }
  if (hiddenByKind(asked, name, format, message)) return;
  std::string clock = now.size() >= 19 ? now.substr(11, 8) : now;
  std::string prefix = messagePrefix(type, clock);
  screenInfoWindowAppend(prefix + message);
  if (type & MESG_ERROR) screenInfoWindowToFront();
}

const char MESG_LOG_DROPPED[] = "(Older messages were removed.)";

void mesgEndOperation() {
  std::map<std::string, KindCount> ended;
  ended.swap(Kinds);
  PreviousHidden = false;
  for (const auto& [kind, count] : ended) {
    if (count.hidden == 0) continue;
    mesgPane(MESG_WARNING, count.name,
             "%ld more messages of this kind were not shown; the last one was:\n\t%s",
             count.hidden, oneLine(count.last).c_str());
  }
  // The reports themselves start the next operation's counts afresh.
  Kinds.clear();
}

size_t mesgLogCut(const std::string& text, size_t keep) {
  if (text.size() <= keep) return 0;
  size_t from = text.size() - keep;
  size_t message = text.find("\n--------\n", from);
  if (message != std::string::npos) return message;
  size_t line = text.find('\n', from);
  return line != std::string::npos ? line : from;
}

int newMesgPaneName() {
  nameCounter = static_cast<int>(static_cast<unsigned>(nameCounter) + 1u);
  if (nameCounter == 0) nameCounter = 1;
  return nameCounter;
}

void info(const char* text, bool flush) {
  if (inInfo) return;
  inInfo = true;
  if (!text) text = "";
  if (!(ZAFState & STATE_DISPLAY_UP)) {
    fprintf(stderr, "ZAF: %s\n", utVisible(text, true).c_str());
  } else {
    long line = screenTopInfoLineId();
    if (!(lastInfoValid && line == lastInfoLine && lastInfoText == text)) {
      lastInfoText.assign(text, screenCut(std::string_view(text, strnlen(text, 4 * INFO_KEEP)), INFO_KEEP));
      lastInfoLine = line;
      lastInfoValid = true;
      if (line != 0) screenInfoLine(text, flush);
    }
  }
  inInfo = false;
}

void mesgReset() {
  previousName = 0;
  Kinds.clear();
  PreviousHidden = false;
  introductionShown = false;
  nameCounter = 0;
  lastInfoText.clear();
  lastInfoLine = 0;
  lastInfoValid = false;
  inInfo = false;
}
