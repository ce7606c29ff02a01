#pragma once

// A relay between the program and a real server on 127.0.0.1 that records every command line
// the program sends, so that a test against the real server can check what was asked.
//
//   LineRelay relay;
//   ASSERT_TRUE(lineRelayStart(&relay, inn->port));
//   ... connect the program to relay.port ...
//   EXPECT_EQ(lineRelayTake(&relay), (std::vector<std::string>{"GROUP zaf.test.alpha", ...}));
//
// With `noCapabilities` set the relay answers "CAPABILITIES" itself with "500 What?", as a
// server without it would: the program then sees a server without an overview.
//
// Connections are relayed one after the other (a reconnection gets a new server connection).
// The destructor stops the relay.

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct LineRelay {
  int listener = -1;
  int port = 0;
  int target = 0;
  std::thread thread;
  std::atomic<bool> stopping{false};
  std::atomic<bool> noCapabilities{false};
  std::mutex mutex;
  std::vector<std::string> lines;  // guarded by mutex
  std::string partial;             // relay thread only
  ~LineRelay();
};

// Listens on a free 127.0.0.1 port and relays to `targetPort`.  False (with a test failure)
// when the socket cannot be made.
bool lineRelayStart(LineRelay* relay, int targetPort);
// The command lines sent since the last call (without CR LF), and forgets them.
std::vector<std::string> lineRelayTake(LineRelay* relay);
void lineRelayStop(LineRelay* relay);
