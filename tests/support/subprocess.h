#pragma once

// Running helper programs (scripts of the test set-up, the zaf binary) from tests.

#include <sys/types.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

// Runs argv[0] (looked up in PATH) with `input` on its standard input and waits for it.
// Standard output and standard error are collected into *out and *err (either may be null).
// The child gets no descriptor of the test process beyond 0, 1 and 2.  Returns the exit status,
// 128 + the signal number when it was killed, or -1 when it could not be started (*err then
// holds the reason).
int testRunProcess(const std::vector<std::string>& argv, const std::string& input,
                   std::string* out, std::string* err);

// The event loop's part in watching the program's children (core/process.h), played by a test:
// the wake-up pipe the child-signal handler writes to, and the reaping after each wake-up.
struct TestChildWatch {
  int wake[2] = {-1, -1};
  // Makes the pipe and points the handler at it; false when no pipe could be made.
  bool start();
  // The handler off, the pipe closed.
  void stop();
  // Waits on the pipe, reaping after each wake-up, until `done` holds; false when it did not
  // within `seconds`.
  bool reapUntil(const std::function<bool()>& done, int seconds = 20);
};

// A program started from a test that runs on while the test goes on (the zaf binary):
//
//   TestProcess zaf;
//   zaf.env = {{"TMPDIR", "/nonexistent"}};
//   ASSERT_TRUE(zaf.start({ZAF, "-nntpServer", "127.0.0.1"}, dir + "/zaf.out", dir + "/zaf.err"));
//   ... kill(zaf.pid, SIGHUP) ...
//   ASSERT_TRUE(zaf.wait());
//   EXPECT_EQ(zaf.status, 0);
//
// The child gets the test's standard input, its output and error go to the files named (made
// anew), and it gets no other descriptor of the test's.  The destructor kills (SIGKILL) and
// reaps one that still runs.
struct TestProcess {
  pid_t pid = -1;
  int status = -1;  // once ended: the exit status, or 128 + the signal number
  std::vector<std::pair<std::string, std::string>> env;  // set over the test's environment
  std::vector<std::string> unset;                         // taken out of it
  std::string cwd;                                        // "": the test's own
  TestProcess() = default;
  TestProcess(const TestProcess&) = delete;
  TestProcess& operator=(const TestProcess&) = delete;
  ~TestProcess();
  // Starts argv[0] (looked up in PATH unless it holds a "/"); false when it could not be.
  bool start(const std::vector<std::string>& argv, const std::string& outFile,
             const std::string& errFile);
  // Waits for the end; false when it did not end within `seconds` (it then still runs).
  bool wait(int seconds = 20);
};

// A child of the test that does nothing until the destructor kills it: a process number that
// is alive (the holder of a lock, the writer of a file).
struct TestLiveChild {
  pid_t pid = -1;
  TestLiveChild();
  ~TestLiveChild();
  TestLiveChild(const TestLiveChild&) = delete;
  TestLiveChild& operator=(const TestLiveChild&) = delete;
};

// The number of a process that has ended and was reaped: one that no longer exists.
pid_t testDeadPid();
