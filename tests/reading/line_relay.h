#pragma once

// A relay between the program and a real server on 127.0.0.1 that records every command line
// the program sends (the scripted server of tests/support/fake_nntp.h, relaying), so that a test
// against the real server can check what was asked.
//
//   LineRelay relay;
//   ASSERT_TRUE(lineRelayStart(&relay, inn->port));
//   ... connect the program to relay.port ...
//   EXPECT_EQ(lineRelayTake(&relay), (std::vector<std::string>{"GROUP zaf.test.alpha", ...}));
//
// Connections are relayed one after the other (a reconnection gets a new server connection).
// The destructor stops the relay.

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "support/fake_nntp.h"

struct LineRelay {
  std::unique_ptr<FakeNntp> server;
  int port = 0;
  // Set at any time: CAPABILITIES is then refused by the relay itself.
  std::atomic<bool> noCapabilities{false};
};

// Listens on a free 127.0.0.1 port and relays to `targetPort`.  False (with a test failure)
// when the socket cannot be made.
inline bool lineRelayStart(LineRelay* relay, int targetPort) {
  FakeScript s;
  s.repeat = true;
  fakeRelay(s, targetPort, [relay](const std::string& line, std::string* reply) {
    if (!relay->noCapabilities || line != "CAPABILITIES") return false;
    *reply = "500 What?\r\n";
    return true;
  });
  relay->server = fakeNntpStart(s);
  relay->port = relay->server ? fakeNntpPort(*relay->server) : 0;
  return relay->server != nullptr;
}
// The command lines sent since the last call (without CR LF), and forgets them.
inline std::vector<std::string> lineRelayTake(LineRelay* relay) {
  return relay->server ? fakeNntpTake(*relay->server) : std::vector<std::string>{};
}
inline void lineRelayStop(LineRelay* relay) { relay->server.reset(); }
