#pragma once

// Running helper programs (scripts of the test set-up, the zaf binary) from tests.

#include <string>
#include <vector>

// Runs argv[0] (looked up in PATH) with `input` on its standard input and waits for it.
// Standard output and standard error are collected into *out and *err (either may be null).
// The child gets no descriptor of the test process beyond 0, 1 and 2.  Returns the exit status,
// 128 + the signal number when it was killed, or -1 when it could not be started (*err then
// holds the reason).
int testRunProcess(const std::vector<std::string>& argv, const std::string& input,
                   std::string* out, std::string* err);
