#pragma once

// A plain line-based TCP client for tests: talks to the private INN instance or the fake NNTP
// server the way a test wants to check them, independent of the program's own NNTP code.

#include <string>
#include <vector>

// One connection; closed when the record goes.  Move-only.
struct LineClient {
  int fd = -1;
  std::string pending;        // bytes received but not yet returned as lines
  LineClient() = default;
  LineClient(const LineClient&) = delete;
  LineClient& operator=(const LineClient&) = delete;
  LineClient(LineClient&& other) noexcept;
  LineClient& operator=(LineClient&& other) noexcept;
  ~LineClient();
};

// Connects to host:port (a numeric address).  False when the connection failed.
[[nodiscard]] bool lineClientConnect(LineClient* c, const std::string& host, int port);

// Sends the bytes as they are.  False when the peer is gone.
[[nodiscard]] bool lineClientSend(LineClient* c, const std::string& bytes);

// Sends one line with CR LF appended.
[[nodiscard]] bool lineClientSendLine(LineClient* c, const std::string& line);

// Reads one line and strips its CR LF (or bare LF).  False on end of file or when nothing
// complete arrived within timeoutMs; *line then holds what did arrive of a partial line.
[[nodiscard]] bool lineClientReadLine(LineClient* c, std::string* line, int timeoutMs = 5000);

// Reads the lines of a multi-line block up to the terminating ".", undoing dot-stuffing.
// False on end of file or timeout before the terminator.
[[nodiscard]] bool lineClientReadBlock(LineClient* c, std::vector<std::string>* lines,
                                       int timeoutMs = 5000);

// Sends a command and returns the status line of the reply ("" when none came).
std::string lineClientCommand(LineClient* c, const std::string& command, int timeoutMs = 5000);

// True when the peer closed the connection within timeoutMs (pending data is discarded).
bool lineClientWaitClosed(LineClient* c, int timeoutMs = 5000);

// Closes the connection.
void lineClientClose(LineClient* c);
