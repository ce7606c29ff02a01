// The X side of the logic's screen requests.
#include "core/screen.h"

void screenInfoWindowAppend(const std::string& text) { (void)text; }

size_t screenInfoWindowLength() { return 0; }

void screenInfoLine(const std::string& text, bool flush) {
  (void)text;
  (void)flush;
}

long screenTopInfoLineId() { return 0; }

void screenMapMainWindow() {}

void screenExitDialog(const std::string& message) { (void)message; }

bool screenRetryDialog(const std::string& message) {
  (void)message;
  return false;
}

// Until the dialogs exist the prompt counts as aborted.
bool screenPasswordBox(const std::string& prompt, std::string* password) {
  (void)prompt;
  (void)password;
  return false;
}

// Until the dialogs exist the question counts as answered with the safe default.
bool screenConfirmationBox(const std::string& message, const char* firstLabel,
                           const char* secondLabel, bool firstConfirms) {
  (void)message;
  (void)firstLabel;
  (void)secondLabel;
  (void)firstConfirms;
  return false;
}
