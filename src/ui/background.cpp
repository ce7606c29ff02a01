#include "ui/background.h"

#include <X11/Intrinsic.h>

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
  if (!backgroundStep()) return False;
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
