// The X side of the logic's screen requests.
#include "core/screen.h"

#include "core/InfoDialog.h"
#include "core/error_hnds_x.h"
#include "core/resources_x.h"
#include "ui/InfoLine.h"
#include "ui/dialogs.h"
#include "ui/modes.h"
#include "ui/xthelper.h"

void screenInfoWindowAppend(const std::string& text) {
  InfoDialogCreate(TopLevel);
  displayMesgString(text.c_str());
}

size_t screenInfoWindowLength() { return MesgLength(); }

void screenInfoLine(const std::string& text, bool flush) {
  // With no info line widget the text is dropped without a trace.
  if (!TopInfoLine) return;
  InfoLineSet(TopInfoLine, text.c_str());
  // Paints the new text now, even if the caller goes on working without returning to the event
  // loop. Key and button events stay queued, so no user command starts in the middle of that work.
  if (flush) xthHandlePendingExposeEvents();
}

long screenTopInfoLineId() { return reinterpret_cast<long>(TopInfoLine); }

void screenMapMainWindow() {
  // Before realization the shell has no window to map, so the request is skipped.
  if (TopLevel && XtIsRealized(TopLevel)) XMapWindow(XtDisplay(TopLevel), XtWindow(TopLevel));
}

void screenExitDialog(const std::string& message) { ehRunExitDialog(message.c_str()); }

bool screenRetryDialog(const std::string& message) { return ehRunRetryDialog(message.c_str()); }

bool screenPasswordBox(const std::string& prompt, std::string* password) {
  return PasswordBox(TopLevel, prompt.c_str(), password);
}

bool screenConfirmationBox(const std::string& message, const char* firstLabel,
                           const char* secondLabel, bool firstConfirms) {
  return ConfirmationBox(TopLevel, message.c_str(), firstLabel, secondLabel, firstConfirms);
}

bool abortP() {
  // This dispatches key and button events too, so callbacks can run inside this call and change
  // state the caller holds. The flag is read only afterwards, so that an abort raised by one of
  // them counts at once.
  xthHandleAllPendingEvents();
  return ZAFAbort != 0;
}
