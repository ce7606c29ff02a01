#pragma once

// The scripted server of tests/support/fake_nntp.h, its scripts written as lines, one script per
// accepted connection.  Script steps:
//   "< LINE"   expect the client to send LINE (a different line is answered with the 500 and is
//              a test failure)
//   "> TEXT"   send TEXT followed by CR LF
//   "raw TEXT" send TEXT exactly
//   "drop"     close the connection now
//   "await close"  send nothing until the client closes the connection
//   "rest optional"  the client need not come to the steps that follow (first in a connection's
//              script: nor to that connection)
//   ""         nothing
// After the last step of a connection's script the server answers "QUIT" until the client
// closes the connection, then accepts the next one.

#include <memory>
#include <string>
#include <vector>

#include "support/fake_nntp.h"

// The FakeScript the lines stand for.
FakeScript scriptFromLines(const std::vector<std::vector<std::string>>& scripts);

class ScriptServer {
 public:
  explicit ScriptServer(std::vector<std::vector<std::string>> scripts);
  // Reports what went wrong as test failures.
  ~ScriptServer();

  int port() const { return fakeNntpPort(*server_); }
  std::string portText() const { return std::to_string(port()); }
  // Every line the client sent, prefixed with the connection's number ("1: GROUP x").
  std::vector<std::string> transcript();
  // What went wrong so far (each one also a test failure at the end).
  std::vector<std::string> mismatches();
  // Connections accepted so far.
  int connections() { return fakeNntpConnections(*server_); }

 private:
  std::unique_ptr<FakeNntp> server_;
};

// A port on 127.0.0.1 on which nothing listens.
inline int closedPort() { return fakeClosedPort(); }
