// Article mode, the work procedures: fetching the next unread article ahead in the
// background, and building the index again once a resize is over.  They only schedule and
// take one step at a time; the fetch itself runs on the background fiber.
#include <X11/Intrinsic.h>

#include "ui/resources_x.h"
#include "model/artstruct.h"
#include "nntp/server.h"
#include "reading/prefetch.h"
#include "ui/Text.h"
#include "ui/artMode_internal.h"
#include "ui/background.h"
#include "uistate/cursor.h"
#include "uistate/modes.h"
#include "ui/composeWindow.h"

namespace artmode {

namespace {

struct ArtWorkState {
  // A rebuild waiting for the configure events to end.
  XtWorkProcId resizeWork = 0;
  // Fetching the next article in the background: the article, and the pending step.
  long prefetchTarget = 0;
  XtWorkProcId prefetchWork = 0;
  XtIntervalId prefetchRetry = 0;
  // The article fetched ahead, on the background fiber: the fetch never holds the event loop
  // while the server is slow.
  long prefetchArticle = 0;
};
ArtWorkState ArtWork;

Boolean prefetchStep(XtPointer);

void prefetchArticleOnFiber() { prefetchNextArticle(ArtWork.prefetchArticle); }

void prefetchLater(XtPointer, XtIntervalId*) {
  ArtWork.prefetchRetry = 0;
  if (ArtWork.prefetchTarget != 0 && ArtWork.prefetchWork == 0)
    ArtWork.prefetchWork = XtAppAddWorkProc(TopContext, prefetchStep, nullptr);
}

// One step: one article.  Work procedures run only when no event waits, so a key press waits
// at most for the one article being fetched.
Boolean prefetchStep(XtPointer) {
  ArtWork.prefetchWork = 0;
  if (ArtWork.prefetchTarget == 0 || !inArticleMode()) return True;
  if (inCommand) {
    // Never in the middle of a command's own exchange with the server.
    if (ArtWork.prefetchRetry == 0)
      ArtWork.prefetchRetry = XtAppAddTimeOut(TopContext, 100, prefetchLater, nullptr);
    return True;
  }
  if (backgroundBusy()) {
    // Other background work waits for the server: this comes after it.
    if (ArtWork.prefetchRetry == 0)
      ArtWork.prefetchRetry = XtAppAddTimeOut(TopContext, 100, prefetchLater, nullptr);
    return True;
  }
  ArtWork.prefetchArticle = ArtWork.prefetchTarget;
  ArtWork.prefetchTarget = 0;
  if (ArtWork.prefetchArticle != CurrentGroup->current)
    (void)backgroundRunOnFiber(prefetchArticleOnFiber, nullptr);
  return True;
}


// Configure events come in bursts while the window is resized: the index is rebuilt once
// they are over, and only when the width in characters changed.
Boolean resizeStep(XtPointer) {
  ArtWork.resizeWork = 0;
  if (!inArticleMode() || ArtNav.currentArticle == 0 || inCommand) return True;
  if (subjectColumns() == Art.builtColumns) return True;
  rebuildShownIndex(false);
  setSensitive("artResort", false);
  Art.listSorted = true;
  return True;
}

}  // namespace

void cancelArticlePrefetch() {
  ArtWork.prefetchTarget = 0;
  if (ArtWork.prefetchWork != 0) XtRemoveWorkProc(ArtWork.prefetchWork);
  ArtWork.prefetchWork = 0;
  if (ArtWork.prefetchRetry != 0) XtRemoveTimeOut(ArtWork.prefetchRetry);
  ArtWork.prefetchRetry = 0;
}

// Looks for the next unread line after the current one (a bounded look) and fetches its
// article in the background, from a server fast enough for it.
void fetchNextUnreadAhead() {
  cancelArticlePrefetch();
  if (!inArticleMode() || !FastServer) return;
  long pos = insertionLine();
  for (int looked = 0; looked < 1000 && moveCursor(true, Art.index.text, &pos) && pos < indexSize();
       ++looked) {
    if (Art.index.text[static_cast<size_t>(pos)] == ' ') {
      ArtWork.prefetchTarget = lineArticleNumber(Art.index.text, pos);
      ArtWork.prefetchWork = XtAppAddWorkProc(TopContext, prefetchStep, nullptr);
      return;
    }
  }
}

void resizeSubjectText(Widget, XtPointer, XEvent* event, Boolean*) {
  if (event->type != ConfigureNotify || ArtNav.currentArticle == 0 || ArtWork.resizeWork != 0)
    return;
  ArtWork.resizeWork = XtAppAddWorkProc(TopContext, resizeStep, nullptr);
}

}  // namespace artmode
