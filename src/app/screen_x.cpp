// The X side of the logic's screen requests.
#include "core/screen.h"

#include "app/InfoDialog.h"
#include "app/error_hnds_x.h"
#include "core/mesg.h"
#include "ui/InfoLine.h"
#include "ui/dialogs.h"
#include "ui/resources_x.h"
#include "ui/xthelper.h"
#include "uistate/modes.h"

namespace {

// The messages of the current operation, shown together when control is back in the event loop:
// each change of the window's text costs a redisplay, so the messages of an operation make one.
std::string PendingLog;
// The pending text went over the log's bound and was cut: it replaces the window's text.
bool PendingReplacesLog = false;
bool FlushQueued = false;
// An error is among the pending messages: the window comes to the front.
bool PendingToFront = false;

Boolean flushPendingLog(XtPointer) {
  FlushQueued = false;
  mesgEndOperation();
  bool toFront = PendingToFront;
  PendingToFront = false;
  if (PendingLog.empty()) return True;
  InfoDialogCreate(TopLevel);
  std::string text;
  text.swap(PendingLog);
  displayMesgLog(text, PendingReplacesLog);
  PendingReplacesLog = false;
  if (toFront) InfoDialogToFront();
  return True;
}

}  // namespace

void screenInfoWindowAppend(const std::string& text) {
  PendingLog += text;
  if (PendingLog.size() > MESG_LOG_MAX) {
    PendingLog = MESG_LOG_DROPPED + PendingLog.substr(mesgLogCut(PendingLog, MESG_LOG_MAX / 2));
    PendingReplacesLog = true;
  }
  if (!FlushQueued) {
    FlushQueued = true;
    XtAppAddWorkProc(TopContext, flushPendingLog, nullptr);
  }
}

void screenInfoWindowToFront() { PendingToFront = true; }

size_t screenInfoWindowLength() {
  return (PendingReplacesLog ? 0 : MesgLength()) + PendingLog.size();
}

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

bool screenPasswordBox(const std::string& prompt, std::string* password) {
  return PasswordBox(TopLevel, prompt.c_str(), password);
}

bool screenTextBox(const std::string& prompt, const std::string& initial, std::string* answer) {
  return TextBox(TopLevel, prompt.c_str(), initial.c_str(), answer);
}

bool screenConfirmationBox(const std::string& message, const char* firstLabel,
                           const char* secondLabel, bool firstConfirms, ConfirmEscape escape) {
  return ConfirmationBox(TopLevel, message.c_str(), firstLabel, secondLabel, firstConfirms,
                         escape);
}

int screenChoiceBox(const std::string& message, const std::vector<std::string>& labels) {
  if (!TopLevel || !XtIsRealized(TopLevel) || labels.empty()) return static_cast<int>(labels.size());
  const char* m = message.c_str();
  switch (labels.size()) {
    case 1:
      return ChoiceBox(TopLevel, m, 1, labels[0].c_str());
    case 2:
      return ChoiceBox(TopLevel, m, 2, labels[0].c_str(), labels[1].c_str());
    default:
      return ChoiceBox(TopLevel, m, 3, labels[0].c_str(), labels[1].c_str(), labels[2].c_str());
  }
}

bool abortP() {
  xthHandleAllPendingEvents();
  return ZAFAbort != 0;
}
