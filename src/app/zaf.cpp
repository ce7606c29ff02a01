// The program's entry point: the start-up order, then the toolkit's event loop for good.
#include "app/startup.h"
#include "core/zaf.h"

#include <X11/Intrinsic.h>
#include <X11/Shell.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "app/error_hnds.h"
#include "app/error_hnds_x.h"
#include "core/mesg.h"
#include "core/process.h"
#include "core/resources.h"
#include "core/screen.h"
#include "core/version.h"
#include "model/file_cache.h"
#include "ui/Buttons.h"
#include "ui/Frame.h"
#include "ui/InfoLine.h"
#include "ui/Xmisc.h"
#include "ui/background.h"
#include "ui/busyCursor.h"
#include "ui/ngMode.h"
#include "ui/resources_x.h"
#include "ui/xthelper.h"

namespace {

void makePipe() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) == 0) {
    inchannel = ends[0];
    outchannel = ends[1];
  }
}

// The asynchronous signals are acted on here, in the event loop, never inside their handler.
void signalArrived(XtPointer, int*, XtInputId*) { ehHandlePendingSignal(); }

void watchSignals() {
  int fd = ehSignalPipeFd();
  if (fd >= 0) XtAppAddInput(TopContext, fd, (XtPointer)XtInputReadMask, signalArrived, nullptr);
}

void closeDisplayOnExec() {
  int fd = ConnectionNumber(XtDisplay(TopLevel));
  int flags = fcntl(fd, F_GETFD);
  if (flags >= 0) fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

}  // namespace

int main(int argc, char** argv) {
  connectLayers();
  makePipe();
  ZAFState = 0;

  resourcesPointAtAppDefaults();
  TopLevel = Initialize(argc, argv, checkLock, settleResources);
  closeDisplayOnExec();

  applyCacheLimits();

  ehInstallSignalHandlers();
  ehInstallErrorHandlers();
  watchSignals();

  // The program's temporary and cache files live in a private directory of tmpDir.
  FileCache = file_cache_create(makePrivateTmpDir(app_resources.tmpDir), "zaf",
                                app_resources.cacheFilesMaxFiles,
                                app_resources.cacheFilesMaxSize);

  if (app_resources.geometry) GetMainFrameSize(TopLevel, app_resources.geometry);

  CreateMainFrame(TopLevel);
  TopInfoLine = InfoLineCreate("info", "", Frame);
  BottomInfoLine = nullptr;

  createButtons();
  xmIconCreate();
  XtAddCallback(TopLevel, XtNsaveCallback, saveNewsrcCB, nullptr);
  XtAddCallback(TopLevel, XtNdieCallback, ehDieCB, nullptr);
  ZafAddCloseCallbacks(TopLevel);

  XtRealizeWidget(TopLevel);
  ZafTakeCloseProtocol(TopLevel);
  ZAFState |= STATE_DISPLAY_UP;
  xthWaitForMapped(TopLevel, false);
  idleStateInstall(TopLevel);

  backgroundInstall();
  initializeNews();
  ZAFState |= STATE_NEWS_UP;

  determineMode(true);

  zafUnbusyCursor();
  addTimeOut();

  checkAppDefaultsVersion(app_resources.version, ZAF_VERSION);

  // Every child's end wakes the event loop through the child pipe.
  processWatchChildren(outchannel);
  ZafAddInput(TopContext, inchannel);

  XtAppMainLoop(TopContext);
  exit(0);
}
