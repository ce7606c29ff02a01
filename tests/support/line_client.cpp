/*
 * Exchanges lines with a TCP server over one blocking socket. The reading calls all get their
 * bytes from fill, which waits with poll and appends to pending; lines are then cut from the front
 * of pending. What is left there serves the next call, so a status line and its block may arrive
 * in one piece. Each reading call fixes its deadline once, so many small arrivals cannot stretch
 * the timeout.
 */
#include "support/line_client.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Never negative, since poll would take a negative timeout as waiting for ever.
int remainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Reads what is available into c->pending.  1: got bytes, 0: end of file or reset,
// -1: timeout or error.
int fill(LineClient* c, Clock::time_point deadline) {
  if (c->fd < 0) return 0;
  for (;;) {
    pollfd p{c->fd, POLLIN, 0};
    int r = poll(&p, 1, remainingMs(deadline));
    // The retry computes the remaining time afresh, so signals do not prolong the wait.
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return -1;
    // INN answers multi-line replies in two writes; without a quick ACK each costs ~40 ms.
    int one = 1;
    // Set before every receive, because Linux does not keep quick ACK mode on permanently.
    setsockopt(c->fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
    char buf[65536];
    ssize_t n = recv(c->fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno == ECONNRESET ? 0 : -1;  // a reset ends the stream too
    if (n == 0) return 0;
    c->pending.append(buf, static_cast<size_t>(n));
    return 1;
  }
}

}  // namespace

LineClient::LineClient(LineClient&& other) noexcept : fd(other.fd), pending(std::move(other.pending)) {
  // The moved-from client must not close the descriptor that now belongs to this one.
  other.fd = -1;
}

LineClient& LineClient::operator=(LineClient&& other) noexcept {
  if (this != &other) {
    lineClientClose(this);
    fd = other.fd;
    pending = std::move(other.pending);
    other.fd = -1;
  }
  return *this;
}

LineClient::~LineClient() { lineClientClose(this); }

bool lineClientConnect(LineClient* c, const std::string& host, int port) {
  lineClientClose(c);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  // Takes dotted IPv4 only; a name such as "localhost" returns false.
  if (inet_pton(AF_INET, host.c_str(), &sa.sin_addr) != 1) return false;
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  int r;
  do {
    r = connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  } while (r < 0 && errno == EINTR);
  if (r < 0) {
    close(fd);
    return false;
  }
  // Stored only once connected, so a failed attempt leaves the client closed.
  c->fd = fd;
  c->pending.clear();
  return true;
}

bool lineClientSend(LineClient* c, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // With MSG_NOSIGNAL a vanished peer gives an error here instead of a SIGPIPE that would kill
    // the test program.
    ssize_t n = send(c->fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool lineClientSendLine(LineClient* c, const std::string& line) {
  return lineClientSend(c, line + "\r\n");
}

bool lineClientReadLine(LineClient* c, std::string* line, int timeoutMs) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    size_t nl = c->pending.find('\n');
    if (nl != std::string::npos) {
      // For "200 ok\r\n" nl is 7 and end is 6: the line is "200 ok", and 8 bytes leave pending.
      size_t end = (nl > 0 && c->pending[nl - 1] == '\r') ? nl - 1 : nl;
      *line = c->pending.substr(0, end);
      c->pending.erase(0, nl + 1);
      return true;
    }
    // The partial line is copied, not removed, so a later call can still complete it.
    if (fill(c, deadline) <= 0) {
      *line = c->pending;
      return false;
    }
  }
}

bool lineClientReadBlock(LineClient* c, std::vector<std::string>* lines, int timeoutMs) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  lines->clear();
  std::string line;
  while (lineClientReadLine(c, &line, remainingMs(deadline))) {
    // Tested before the dots are undone; otherwise a body line sent as ".." would end the block.
    if (line == ".") return true;
    lines->push_back(line.compare(0, 2, "..") == 0 ? line.substr(1) : line);
  }
  return false;
}

std::string lineClientCommand(LineClient* c, const std::string& command, int timeoutMs) {
  std::string line;
  if (!lineClientSendLine(c, command) || !lineClientReadLine(c, &line, timeoutMs)) return "";
  return line;
}

bool lineClientWaitClosed(LineClient* c, int timeoutMs) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // Dropped on each round, so a peer that keeps sending does not fill memory.
    c->pending.clear();
    int r = fill(c, deadline);
    if (r == 0) return true;
    if (r < 0) return false;
  }
}

void lineClientClose(LineClient* c) {
  if (c->fd >= 0) close(c->fd);
  c->fd = -1;
  c->pending.clear();
}
