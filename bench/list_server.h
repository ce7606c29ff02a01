#pragma once

// The benchmarks' loopback news server (the tests' scripted server, tests/support/fake_nntp.h):
// for every connection it answers the opening dialogue and sends a prepared active list, as
// fast as the socket takes it, for every "LIST".

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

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
