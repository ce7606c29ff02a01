// The X side of the logic's screen requests.
#include "core/screen.h"

#include "core/InfoDialog.h"
#include "core/error_hnds_x.h"
#include "core/resources_x.h"
#include "ui/InfoLine.h"
#include "ui/xthelper.h"

void screenInfoWindowAppend(const std::string& text) {
  InfoDialogCreate(TopLevel);
  displayMesgString(text.c_str());
}

size_t screenInfoWindowLength() { return MesgLength(); }

void screenInfoLine(const std::string& text, bool flush) {
  if (!TopInfoLine) return;
  InfoLineSet(TopInfoLine, text.c_str());
  if (flush) xthHandlePendingExposeEvents();
}

long screenTopInfoLineId() { return reinterpret_cast<long>(TopInfoLine); }

void screenMapMainWindow() {
  if (TopLevel && XtIsRealized(TopLevel)) XMapWindow(XtDisplay(TopLevel), XtWindow(TopLevel));
}

void screenExitDialog(const std::string& message) { ehRunExitDialog(message.c_str()); }

bool screenRetryDialog(const std::string& message) { return ehRunRetryDialog(message.c_str()); }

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
