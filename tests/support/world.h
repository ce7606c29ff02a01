#pragma once

// The base fixture of the logic tests: a fresh scratch directory as HOME, DOTDIR and TMPDIR
// (TestDir), and every module of the program back at its start-of-run state before and after
// the test.  The state it starts from:
//   settings at their defaults (no server named, NNTPSERVER and NNTP_AUTH_FDS unset), the window
//   "up" (messages go to the fake Information window), an empty group table, no .newsrc read,
//   no connection, the default server timeout.
//
//   class KillFileTest : public WorldTest { ... };   // SetUp/TearDown call WorldTest's first/last
//
// worldReset and worldRelease serve fixtures that cannot derive from WorldTest.

#include <gtest/gtest.h>

#include "support/testdir.h"

// Every module to its start-of-run state, as above.  Frees nothing a test still holds: call it
// at the start, worldRelease at the end.
void worldReset();
// Closes the connection, frees the group table, the .newsrc order and the kill files, then
// worldReset (with the window "down").
void worldRelease();

class WorldTest : public TestDirTest {
 protected:
  void SetUp() override { worldReset(); }
  void TearDown() override { worldRelease(); }
  // The news server is 127.0.0.1 (the test's fake or the private INN instance; the port comes
  // later), silent for `timeoutSeconds` at the most.
  static void useLoopbackServer(int timeoutSeconds);
};

// The world before the window is up, with the lock file (`lock`) in the scratch directory.
class LockWorldTest : public WorldTest {
 protected:
  void SetUp() override;
  std::string lock;
};
