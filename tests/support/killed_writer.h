#pragma once

// A writer killed at a random moment: the tests of files that must stay whole (the old or the
// new text, never a part) run `write`, which writes over and over until it is killed, in a child
// process, send it SIGKILL after a random delay below `maxDelayNs` nanoseconds, and then look at
// the file.
//
//   ASSERT_NO_FATAL_FAILURE(killWriterAtRandom(rng, 30000000, [&] { for (;;) write...; }));
//
// A test failure when the child cannot be made or ends on its own (`write` returning ends it
// with status 1).

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <random>

template <class Write>
void killWriterAtRandom(std::mt19937& rng, long maxDelayNs, Write write) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    write();
    _exit(1);
  }
  timespec delay{0, static_cast<long>(rng() % static_cast<unsigned long>(maxDelayNs))};
  nanosleep(&delay, nullptr);
  kill(child, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the writer failed on its own";
}
