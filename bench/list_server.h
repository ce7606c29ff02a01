#pragma once

// The benchmarks' loopback news server: it answers the opening dialogue and sends a prepared
// active list, as fast as the socket takes it, for every "LIST".

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

struct ListServer {
  int listener = -1;
  int port = 0;
  std::string list;
  std::thread thread;

  static void say(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
      ssize_t n = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }

  void serve(int fd) {
    say(fd, "200 bench server ready\r\n");
    std::string pending;
    char buffer[4096];
    for (;;) {
      ssize_t n = recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      pending.append(buffer, static_cast<size_t>(n));
      size_t end;
      while ((end = pending.find("\r\n")) != std::string::npos) {
        std::string command = pending.substr(0, end);
        pending.erase(0, end + 2);
        if (command == "LIST") {
          say(fd, "215 Newsgroups in form \"group high low status\"\r\n" + list + ".\r\n");
        } else if (command == "QUIT") {
          say(fd, "205 bye\r\n");
          close(fd);
          return;
        } else if (command == "MODE READER") {
          say(fd, "200 bench server ready\r\n");
        } else {
          say(fd, "500 What?\r\n");
        }
      }
    }
    close(fd);
  }

  void start() {
    listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 8) != 0) {
      perror("bench server");
      exit(1);
    }
    socklen_t size = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);
    thread = std::thread([this] {
      for (;;) {
        int fd = accept(listener, nullptr, nullptr);
        if (fd < 0) return;
        serve(fd);
      }
    });
  }

  void stop() {
    shutdown(listener, SHUT_RDWR);
    close(listener);
    thread.join();
  }
};

inline double seconds(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}
