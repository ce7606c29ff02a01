/*
 * Passes bytes both ways between one accepted client at a time and a server port on the loopback
 * address, and keeps a copy of each CR LF-ended line the client sends. Starting binds the listener
 * and launches a thread that accepts a connection and relays it to its end before accepting the
 * next. That thread adds lines under the mutex, and taking them swaps the list out under the same
 * mutex. Both poll loops wake every 100 ms to look at the stop flag.
 */
#include "reading/line_relay.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace {

int connectTo(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// TCP keeps no line limits, so bytes without a CR LF yet wait in partial: "GRO" then "UP a\r\n"
// records one line, "GROUP a". The mutex guards lines, which the test's thread also takes.
void record(LineRelay* relay, const char* bytes, size_t n) {
  relay->partial.append(bytes, n);
  size_t end;
  while ((end = relay->partial.find("\r\n")) != std::string::npos) {
    std::lock_guard<std::mutex> lock(relay->mutex);
    relay->lines.push_back(relay->partial.substr(0, end));
    relay->partial.erase(0, end + 2);
  }
}

// Relays one connection until either side closes it (or the relay stops).
void relayConnection(LineRelay* relay, int client) {
  int server = connectTo(relay->target);
  if (server < 0) {
    close(client);
    return;
  }
  char buffer[65536];
  pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
  while (!relay->stopping) {
    if (poll(fds, 2, 100) <= 0) continue;
    bool closed = false;
    for (int i = 0; i < 2 && !closed; ++i) {
      // poll reports POLLHUP and POLLERR unasked; letting them through makes recv return 0 or -1,
      // which ends the relay.
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      // Without this the server's two writes of a multi-line reply wait for a delayed ACK.
      int one = 1;
      setsockopt(fds[i].fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
      ssize_t n = recv(fds[i].fd, buffer, sizeof buffer, 0);
      if (n <= 0) {
        closed = true;
        break;
      }
      if (i == 0) record(relay, buffer, static_cast<size_t>(n));
      if (i == 0 && relay->noCapabilities &&
          std::string(buffer, static_cast<size_t>(n)) == "CAPABILITIES\r\n") {
        // The continue below skips the forwarding loop, so the server never sees the refused
        // command, though it is already recorded.
        static const char refused[] = "500 What?\r\n";
        closed = send(client, refused, sizeof refused - 1, MSG_NOSIGNAL) <= 0;
        continue;
      }
      // send may take only part of the buffer, so the rest is offered again. MSG_NOSIGNAL turns a
      // closed peer into an error return instead of a SIGPIPE that would end the test program.
      for (ssize_t done = 0; done < n;) {
        ssize_t m = send(fds[1 - i].fd, buffer + done, static_cast<size_t>(n - done), MSG_NOSIGNAL);
        if (m <= 0) {
          closed = true;
          break;
        }
        done += m;
      }
    }
    if (closed) break;
  }
  close(server);
  close(client);
}

}  // namespace

bool lineRelayStart(LineRelay* relay, int targetPort) {
  relay->target = targetPort;
  relay->listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (bind(relay->listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(relay->listener, 4) != 0 ||
      getsockname(relay->listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    ADD_FAILURE() << "relay socket: " << strerror(errno);
    return false;
  }
  // The port was left at 0 for bind, so the kernel picked a free one and getsockname reported it.
  relay->port = ntohs(address.sin_port);
  relay->thread = std::thread([relay] {
    pollfd p = {relay->listener, POLLIN, 0};
    while (!relay->stopping) {
      if (poll(&p, 1, 100) <= 0) continue;
      int client = accept4(relay->listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (client >= 0) relayConnection(relay, client);
    }
  });
  return true;
}

std::vector<std::string> lineRelayTake(LineRelay* relay) {
  std::lock_guard<std::mutex> lock(relay->mutex);
  std::vector<std::string> taken;
  taken.swap(relay->lines);
  return taken;
}

void lineRelayStop(LineRelay* relay) {
  // The thread must be joined before the listener closes, because it still polls that descriptor.
  // A second call finds nothing to join or close.
  relay->stopping = true;
  if (relay->thread.joinable()) relay->thread.join();
  if (relay->listener >= 0) close(relay->listener);
  relay->listener = -1;
}

LineRelay::~LineRelay() { lineRelayStop(this); }
