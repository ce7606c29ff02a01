#pragma once

// A news server on 127.0.0.1 that plays a strict script, one per accepted connection, and
// keeps a transcript of what the client sent.  Script steps:
//   "< LINE"   expect the client to send LINE (a different line is recorded as a mismatch and
//              answered with "500 unexpected")
//   "> TEXT"   send TEXT followed by CR LF
//   "raw TEXT" send TEXT exactly
//   "drop"     close the connection now
// After the last step of a connection's script the server waits for the client to close it.
// When all scripts are used up, further connections are closed at once.

#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ScriptServer {
 public:
  explicit ScriptServer(std::vector<std::vector<std::string>> scripts);
  ~ScriptServer();

  int port() const { return port_; }
  std::string portText() const { return std::to_string(port_); }
  // Every line the client sent, prefixed with the connection's number ("1: GROUP x").
  std::vector<std::string> transcript();
  // Script lines that did not match what arrived, and steps never reached.
  std::vector<std::string> mismatches();
  // Connections accepted so far.
  int connections();

 private:
  void run();
  void play(int fd, int number, const std::vector<std::string>& script);

  std::vector<std::vector<std::string>> scripts_;
  int listener_ = -1;
  int port_ = 0;
  int wake_[2] = {-1, -1};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> transcript_;
  std::vector<std::string> mismatches_;
  int connections_ = 0;
};

// A port on 127.0.0.1 on which nothing listens.
int closedPort();
