#include "ui/background.h"

#include <X11/Intrinsic.h>

#include <chrono>

#include "core/resources_x.h"
#include "core/zaf.h"
#include "reading/prefetch.h"
#include "ui/modes.h"
#include "ui/ngMode.h"

namespace {

XtWorkProcId WorkId = 0;
XtIntervalId RetryId = 0;
// While a command runs (a dialog's own event loop included) the work waits this long and looks
// again, rather than spinning through the work procedure.
constexpr unsigned long COMMAND_WAIT_MS = 100;
// One call of the work procedure runs background steps back to back for about this long, and
// stops sooner when the user's input (or any other event of the display) is waiting: a key
// press waits for one step at most.  A few steps per call save the toolkit's round through its
// event sources between two short steps (a group of the rescan is one).
constexpr long WORK_CALL_MS = 20;

long nowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

Boolean backgroundWork(XtPointer);

void retryLater(XtPointer, XtIntervalId*) {
  RetryId = 0;
  if (WorkId == 0) WorkId = XtAppAddWorkProc(TopContext, backgroundWork, nullptr);
}

Boolean backgroundWork(XtPointer) {
  if (inCommand) {
    WorkId = 0;
    if (RetryId == 0) RetryId = XtAppAddTimeOut(TopContext, COMMAND_WAIT_MS, retryLater, nullptr);
    return True;
  }
  long started = nowUs();
  for (;;) {
    if (backgroundStep()) break;
    if (inCommand || nowUs() - started >= WORK_CALL_MS * 1000 ||
        (XtAppPending(TopContext) & XtIMXEvent))
      return False;
  }
  WorkId = 0;
  return True;
}

void workWanted() {
  if (WorkId == 0 && RetryId == 0) WorkId = XtAppAddWorkProc(TopContext, backgroundWork, nullptr);
}

void groupChanged(const char* name) {
  if (CurrentMode == MODE_NEWSGROUP) redrawNewsgroupTextWidget(name, false);
}

void prefetchUnderCursor() {
  if (CurrentMode == MODE_NEWSGROUP) doPrefetch(nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

void backgroundInstall() {
  Background.wanted = workWanted;
  Background.groupChanged = groupChanged;
  Background.prefetchUnderCursor = prefetchUnderCursor;
}
