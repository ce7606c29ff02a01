#include "ui/background.h"

#include <X11/Intrinsic.h>
#include <poll.h>

#include <chrono>

#include "core/fiber.h"
#include "core/zaf.h"
#include "nntp/clientlib.h"
#include "nntp/server.h"
#include "reading/prefetch.h"
#include "ui/artMode.h"
#include "ui/ngMode.h"
#include "ui/resources_x.h"
#include "uistate/modes.h"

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
// A command that needs the connection while background work waits in the middle of an
// exchange hurries that work: it may wait for the server as long as the server keeps sending
// (at most HURRY_SILENCE_MS of silence, HURRY_TOTAL_MS in all); then the exchange is given up
// and the connection dropped, and the command reconnects.
constexpr long HURRY_SILENCE_MS = 100;
constexpr long HURRY_TOTAL_MS = 1000;

// The waiting fiber's watch: its descriptor, and the timer of a server that stays silent.
XtInputId WaitInput = 0;
XtIntervalId WaitTimer = 0;
XtIntervalId ResumeLater = 0;
// Called on the main side once the fiber's work has ended.
void (*FiberDone)() = nullptr;
// The result of the last background step run on the fiber.
bool StepFinished = true;

long nowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

Boolean backgroundWork(XtPointer);

void unwatchFiber() {
  if (WaitInput != 0) XtRemoveInput(WaitInput);
  if (WaitTimer != 0) XtRemoveTimeOut(WaitTimer);
  if (ResumeLater != 0) XtRemoveTimeOut(ResumeLater);
  WaitInput = 0;
  WaitTimer = 0;
  ResumeLater = 0;
}

void watchFiber();

XtIntervalId DoneLater = 0;
void doneLater(XtPointer, XtIntervalId*) {
  DoneLater = 0;
  void (*done)() = FiberDone;
  FiberDone = nullptr;
  if (done) done();
}

// After the fiber ran: it waits again (watch it), or its work has ended.
void fiberRan(bool ended) {
  if (!ended) {
    watchFiber();
    return;
  }
  // Whatever the work gave up ends with it.
  if (!inCommand) serverGiveUpEnd();
  void (*done)() = FiberDone;
  FiberDone = nullptr;
  if (done) done();
}

void resumeFiber(FiberWake why) {
  unwatchFiber();
  fiberRan(fiberResume(why));
}

void fiberInput(XtPointer, int*, XtInputId*);

void resumeWhenIdle(XtPointer, XtIntervalId*) {
  ResumeLater = 0;
  fiberInput(nullptr, nullptr, nullptr);
}

void fiberInput(XtPointer, int*, XtInputId*) {
  if (inCommand) {
    // Never in the middle of a command: go on once it is over.
    if (WaitInput != 0) XtRemoveInput(WaitInput);
    WaitInput = 0;
    if (ResumeLater == 0) ResumeLater = XtAppAddTimeOut(TopContext, 10, resumeWhenIdle, nullptr);
    return;
  }
  resumeFiber(FIBER_READY);
}

void fiberTimedOut(XtPointer, XtIntervalId*) {
  WaitTimer = 0;
  resumeFiber(FIBER_TIMEOUT);
}

void watchFiber() {
  unwatchFiber();
  if (!fiberWaiting()) return;
  XtPointer mask = (fiberWaitEvents() & POLLOUT) ? (XtPointer)XtInputWriteMask
                                                      : (XtPointer)XtInputReadMask;
  WaitInput = XtAppAddInput(TopContext, fiberWaitFd(), mask, fiberInput, nullptr);
  WaitTimer = XtAppAddTimeOut(TopContext, static_cast<unsigned long>(ServerTimeout) * 1000,
                              fiberTimedOut, nullptr);
}

void runBackgroundStep() { StepFinished = backgroundStep(); }

void workWanted() {
  if (WorkId == 0 && RetryId == 0) WorkId = XtAppAddWorkProc(TopContext, backgroundWork, nullptr);
}

// The step that waited has ended: the work goes on while there is more.
void stepDone() {
  if (!StepFinished) workWanted();
}

void retryLater(XtPointer, XtIntervalId*) {
  RetryId = 0;
  if (WorkId == 0) WorkId = XtAppAddWorkProc(TopContext, backgroundWork, nullptr);
}

Boolean backgroundWork(XtPointer) {
  if (inCommand || fiberWaiting()) {
    WorkId = 0;
    if (RetryId == 0) RetryId = XtAppAddTimeOut(TopContext, COMMAND_WAIT_MS, retryLater, nullptr);
    return True;
  }
  long started = nowUs();
  for (;;) {
    if (!backgroundRunOnFiber(runBackgroundStep, stepDone)) {
      // The step waits for the server; its end registers the work again.
      WorkId = 0;
      return True;
    }
    if (StepFinished) break;
    if (inCommand || nowUs() - started >= WORK_CALL_MS * 1000 ||
        (XtAppPending(TopContext) & XtIMXEvent))
      return False;
  }
  WorkId = 0;
  return True;
}

void groupChanged(const char* name) {
  if (CurrentMode == MODE_NEWSGROUP) redrawNewsgroupTextWidget(name, false);
  // Article mode's list of groups (for the next-group command) is made again when next needed.
  resetArticleNewsgroupsList();
}

void prefetchUnderCursor() {
  if (CurrentMode == MODE_NEWSGROUP) doPrefetch(nullptr, nullptr, nullptr, nullptr);
}

}  // namespace

bool backgroundRunOnFiber(void (*work)(), void (*done)()) {
  if (fiberActive() || fiberWaiting()) return false;
  if (DoneLater != 0) {
    XtRemoveTimeOut(DoneLater);
    doneLater(nullptr, nullptr);
  }
  if (!fiberAvailable()) {
    work();
    return true;
  }
  FiberDone = done;
  bool ended = fiberStart(work);
  if (!ended) {
    watchFiber();
    return false;
  }
  FiberDone = nullptr;
  if (!inCommand) serverGiveUpEnd();
  return true;
}

bool backgroundBusy() { return fiberWaiting(); }

bool backgroundSettled() {
  return WorkId == 0 && RetryId == 0 && DoneLater == 0 && !fiberActive() && !fiberWaiting();
}

void backgroundSettle() {
  if (fiberActive() || !fiberWaiting()) return;
  unwatchFiber();
  bool givenUp = serverGivenUp();
  serverHurryStart(HURRY_SILENCE_MS, HURRY_TOTAL_MS);
  bool ended = fiberResume(FIBER_HURRY);
  serverHurryEnd();
  // The exchanges the hurried work gave up were its own.
  if (!givenUp) serverGiveUpEnd();
  if (!ended) {
    watchFiber();
    return;
  }
  // What follows the work (a redraw, a change of mode) waits until the command that hurried it
  // is over.
  if (FiberDone && DoneLater == 0) DoneLater = XtAppAddTimeOut(TopContext, 0, doneLater, nullptr);
}

void backgroundInstall() {
  Background.wanted = workWanted;
  Background.groupChanged = groupChanged;
  Background.prefetchUnderCursor = prefetchUnderCursor;
  Background.settle = backgroundSettle;
  ServerBeforeCommand = backgroundSettle;
}
