#include "app/error_hnds.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "app/startup.h"
#include "core/mesg.h"
#include "core/resources.h"
#include "core/tempnam.h"
#include "core/utils.h"
#include "core/zaf.h"
#include "fakes/screen_fake.h"
#include "support/world.h"

// The sanitizer's allocator reports an absurd request and stops unless told to fail it as the
// system's would; the memory test needs the failure.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Each exit test runs in a child process holding a real lock file in a scratch directory; the
// parent then looks at what the child left behind.
class ExitTest : public LockWorldTest {
 protected:
  // In the child: take the lock, make the private temporary directory with a file in it and
  // install the handlers, as start-up does.
  void startUp() {
    checkLock();
    if (!utPrivateTmpDirCreate(dir.path.c_str())) exit(9);
    free(utTempnam(nullptr, "zaf"));
    ehInstallSignalHandlers();
  }
  // What an exit path left in the scratch directory.
  int leftBehind() {
    int entries = 0;
    DIR* d = opendir(dir.path.c_str());
    while (dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") ++entries;
    closedir(d);
    return entries;
  }
};

TEST_F(ExitTest, LockIsTakenBeforeAnyExit) {
  checkLock();
  EXPECT_TRUE(exists(lock));
}

TEST_F(ExitTest, CleanAndNoUpdateExitsRemoveTheLockWithStatusZero) {
  EXPECT_EXIT((startUp(), ehCleanExitZAF()), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(leftBehind(), 0);
  EXPECT_EXIT((startUp(), ehNoUpdateExitZAF()), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(leftBehind(), 0);
}

TEST_F(ExitTest, FatalErrorBeforeTheWindowGoesToStandardError) {
  EXPECT_EXIT((startUp(), ehErrorExitZAF("out of memory")), ::testing::ExitedWithCode(255),
              "^zaf: out of memory\n$");
  EXPECT_EQ(leftBehind(), 0);
  EXPECT_EXIT((startUp(), ehErrorExitZAF(nullptr)), ::testing::ExitedWithCode(255), "^$");
}

// Every allocation of the program that cannot be satisfied ends through the fatal exit, which
// cleans up as for any fatal error.
TEST_F(ExitTest, MemoryRunningOutEndsThroughTheFatalExit) {
  const size_t absurd = SIZE_MAX / 4;
  // (The sanitizer's runtime adds a warning line of its own before the message.)
  EXPECT_EXIT((startUp(), utMalloc(absurd)), ::testing::ExitedWithCode(255),
              "(^|\n)zaf: out of memory\n$");
  EXPECT_EQ(leftBehind(), 0);
  EXPECT_EXIT((startUp(), utCalloc(absurd, 2)), ::testing::ExitedWithCode(255), "out of memory");
  void* block = utMalloc(16);
  EXPECT_EXIT((startUp(), utRealloc(block, absurd)), ::testing::ExitedWithCode(255),
              "out of memory");
  free(block);
}

TEST_F(ExitTest, FatalErrorWithTheWindowShowsTheExitDialog) {
  auto run = [this] {
    startUp();
    ZAFState = STATE_DISPLAY_UP;
    ehSignalExitZAF("Caught signal (15)");
    // The dialog was answered with "abort"; say what it was asked.
    fprintf(stderr, "dialog:%s map:%d\n", FakeExitDialogs.at(0).c_str(), FakeMapMainWindowCalls);
    exit(3);
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(3), "dialog:Caught signal \\(15\\) map:1");
  EXPECT_FALSE(exists(lock));
}

TEST_F(ExitTest, RetryDialogAnswersComeFromTheUser) {
  ZAFState = STATE_DISPLAY_UP;
  FakeRetryAnswers = {true, false};
  EXPECT_TRUE(ehErrorRetryZAF("Cannot connect", false));
  EXPECT_FALSE(ehErrorRetryZAF("Cannot connect", false));
  EXPECT_EQ(FakeRetryDialogs.size(), 2u);
  auto giveUp = [this] {
    startUp();
    ZAFState = STATE_DISPLAY_UP;
    FakeRetryAnswers = {false};
    ehErrorRetryZAF("Cannot read the .newsrc file", true);
  };
  EXPECT_EXIT(giveUp(), ::testing::ExitedWithCode(255), "");
  EXPECT_FALSE(exists(lock));
}

TEST_F(ExitTest, RetryWithoutAWindowCountsAsExit) {
  testing::internal::CaptureStderr();
  EXPECT_FALSE(ehErrorRetryZAF("Cannot connect", false));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "zaf: Cannot connect\n");
}

// Outside text on its way to standard error (a server's reply, a name from a file) shows its
// control characters, whichever path writes it; the message's own line breaks stay.
TEST_F(ExitTest, OutsideTextOnStandardErrorIsMadeVisible) {
  const char* hostile = "\x1b]0;owned\x07\x1b[2J\rx";
  const char* shown = "^[]0;owned^G^[[2J^Mx";
  const struct {
    const char* path;
    void (*write)(const char*);
    std::string prefix;
  } cases[] = {
      {"message", [](const char* t) { mesgPane(MESG_ERROR, 0, "Bad `%s'.\n\tSkipped.", t); },
       ": Bad `"},
      {"info line",
       [](const char* t) { info(errorBufferFormat("Bad `%s'.\n\tSkipped.", t), false); },
       "ZAF: Bad `"},
      {"retry dialog",
       [](const char* t) {
         (void)ehErrorRetryZAF(errorBufferFormat("Bad `%s'.\n\tSkipped.", t), false);
       },
       "zaf: Bad `"},
  };
  for (const auto& c : cases) {
    testing::internal::CaptureStderr();
    c.write(hostile);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(c.prefix + shown + "'.\n\tSkipped.\n"), std::string::npos)
        << c.path << ": " << err;
    EXPECT_EQ(err.find('\x1b'), std::string::npos) << c.path;
  }
  EXPECT_EXIT((startUp(), ehErrorExitZAF(errorBufferFormat("Reply `%s'.", hostile))),
              ::testing::ExitedWithCode(255), "^" + std::string("zaf: Reply `\\^\\[\\]0;owned") +
                                                  "\\^G\\^\\[\\[2J\\^Mx'\\.\n$");
}

TEST_F(ExitTest, SecondExitPathEndsAtOnceWith255) {
  auto run = [this] {
    startUp();
    ZAFState = STATE_DISPLAY_UP;
    ehSignalExitZAF("first");  // the shutdown step has run
    ehNoUpdateExitZAF();       // would exit 0 if it ran the clean-up again
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(255), "");
}

TEST_F(ExitTest, TerminateSignalEndsByTheSignalAfterTheShutdown) {
  auto run = [this] {
    startUp();
    raise(SIGTERM);  // only recorded; the event loop runs the exit path
    fprintf(stderr, "still running\n");
    ehHandlePendingSignal();
  };
  EXPECT_EXIT(run(), ::testing::KilledBySignal(SIGTERM),
              "still running\nzaf: Caught signal \\(15\\), cleaned up .newsrc and removed temp "
              "files\n");
  EXPECT_EQ(leftBehind(), 0);
}

TEST_F(ExitTest, HangUpAndInterruptQuitCleanly) {
  for (int sig : {SIGHUP, SIGINT}) {
    auto run = [this, sig] {
      startUp();
      raise(sig);
      char byte;
      // The handler woke the event loop through the pipe.
      if (read(ehSignalPipeFd(), &byte, 1) != 1) exit(7);
      ehHandlePendingSignal();
      exit(8);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "") << sig;
    EXPECT_EQ(leftBehind(), 0) << sig;
  }
}

TEST_F(ExitTest, SegmentationFaultRunsTheExitPathInTheHandler) {
  auto run = [this] {
    startUp();
    raise(SIGSEGV);
  };
  EXPECT_EXIT(run(), ::testing::KilledBySignal(SIGSEGV), "zaf: Caught signal \\(11\\)");
  EXPECT_EQ(leftBehind(), 0);
}

TEST_F(ExitTest, DumpCoreLeavesFatalSignalsAloneButBrokenPipeIsIgnored) {
  auto run = [this] {
    app_resources.dumpCore = true;
    startUp();
    raise(SIGPIPE);  // ignored
    fprintf(stderr, "survived\n");
    raise(SIGABRT);
  };
  EXPECT_EXIT(run(), ::testing::KilledBySignal(SIGABRT), "^survived\n$");
  EXPECT_TRUE(exists(lock));  // nothing cleaned up
  unlink(lock.c_str());
}

TEST_F(ExitTest, DumpCoreStillCleansUpOnTerminate) {
  auto run = [this] {
    app_resources.dumpCore = true;
    startUp();
    raise(SIGTERM);
    ehHandlePendingSignal();
  };
  EXPECT_EXIT(run(), ::testing::KilledBySignal(SIGTERM), "zaf: Caught signal \\(15\\)");
  EXPECT_EQ(leftBehind(), 0);
}

TEST_F(ExitTest, SignalIgnoredAtStartStaysIgnored) {
  auto run = [this] {
    signal(SIGTERM, SIG_IGN);
    startUp();
    raise(SIGTERM);
    ehHandlePendingSignal();
    exit(4);
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(4), "");
}

TEST_F(ExitTest, SessionDieAfterAFailedSaveExitsQuietly) {
  EXPECT_EXIT((startUp(), ehDie(false)), ::testing::ExitedWithCode(0), "");
  EXPECT_FALSE(exists(lock));
}

}  // namespace
