#pragma once

// Running helper programs (scripts of the test set-up, the zaf binary) from tests.

#include <functional>
#include <string>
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
