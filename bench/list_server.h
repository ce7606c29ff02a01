#pragma once

// The benchmarks' loopback news server (the tests' scripted server, tests/support/fake_nntp.h):
// for every connection it answers the opening dialogue and sends a prepared active list, as
// fast as the socket takes it, for every "LIST".

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "support/fake_nntp.h"

struct ListServer {
  int port = 0;
  std::string list;  // the active lines, each ending in CR LF
  std::unique_ptr<FakeNntp> server;

  void start() {
    FakeScript s;
    s.repeat = true;
    fakeSend(s, "200 bench server ready");
    // The list goes as one reply; its lines already end in CR LF.
    std::string body = list + ".";
    fakeServe(s, {{"LIST", {"215 Newsgroups in form \"group high low status\"" "\r\n" + body}},
                  {"MODE READER", {"200 bench server ready"}},
                  {"QUIT", {"205 bye"}}});
    server = fakeNntpStart(s);
    if (!server) {
      fprintf(stderr, "bench server: cannot listen on 127.0.0.1\n");
      exit(1);
    }
    port = fakeNntpPort(*server);
  }

  void stop() { server.reset(); }
};

inline double seconds(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

// The floor: send "LIST" on a connected socket and receive bytes until the terminating line,
// with a plain loop of large reads (per-read acknowledgement tricks only slow a bulk transfer).
inline double receiveOnly(const char* host, int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  inet_pton(AF_INET, host, &address.sin_addr);
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    perror("connect");
    exit(1);
  }
  std::vector<char> buffer(64 * 1024);
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // The same opening dialogue as the program's: the greeting, then "MODE READER" and its answer
  // (a server may prepare its group list there).
  auto readLine = [&] {
    std::string line;
    char c;
    while (recv(fd, &c, 1, 0) == 1 && c != '\n') line += c;
  };
  readLine();
  send(fd, "MODE READER\r\n", 13, MSG_NOSIGNAL);
  readLine();
  auto start = std::chrono::steady_clock::now();
  send(fd, "LIST\r\n", 6, MSG_NOSIGNAL);
  // The answer ends with "\r\n.\r\n"; keep the last bytes received to spot it.
  std::string tail;
  for (;;) {
    ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
    if (n <= 0) break;
    size_t keep = std::min<size_t>(static_cast<size_t>(n), 5);
    tail.append(buffer.data() + n - keep, keep);
    if (tail.size() > 5) tail.erase(0, tail.size() - 5);
    if (tail == "\r\n.\r\n") break;
  }
  double t = seconds(start);
  close(fd);
  return t;
}
