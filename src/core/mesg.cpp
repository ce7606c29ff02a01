#include "core/mesg.h"
#include "core/mesg_strings.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "core/resources.h"
#include "core/screen.h"
#include "core/utils.h"
#include "core/zaf.h"

char error_buffer[ERROR_BUFFER_SIZE];

namespace {

// Text kept of the last info text: 127 characters.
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
    if (message.size() > INFO_STRING_MAX) message.resize(INFO_STRING_MAX);
    info(message.c_str(), true);
    return;
  }
  std::string clock = now.size() >= 19 ? now.substr(11, 8) : now;
  std::string prefix = messagePrefix(type, clock);
  screenInfoWindowAppend(prefix + message);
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
      lastInfoText.assign(text, strnlen(text, INFO_KEEP));
      lastInfoLine = line;
      lastInfoValid = true;
      if (line != 0) screenInfoLine(text, flush);
    }
  }
  inInfo = false;
}

void mesgReset() {
  previousName = 0;
  introductionShown = false;
  nameCounter = 0;
  lastInfoText.clear();
  lastInfoLine = 0;
  lastInfoValid = false;
  inInfo = false;
}
