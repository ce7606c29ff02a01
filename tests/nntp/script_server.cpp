#include "nntp/script_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int listenOnLoopback(int* port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 8) != 0) {
    close(fd);
    return -1;
  }
  socklen_t size = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  *port = ntohs(address.sin_port);
  return fd;
}

void sendAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// Reads one CR LF line (without it); false when the client closed or the wake pipe fired.
bool readLine(int fd, int wake, std::string* pending, std::string* line) {
  for (;;) {
    size_t end = pending->find("\r\n");
    if (end != std::string::npos) {
      *line = pending->substr(0, end);
      pending->erase(0, end + 2);
      return true;
    }
    pollfd p[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    if (poll(p, 2, 20000) <= 0 || (p[1].revents & POLLIN)) return false;
    char buffer[65536];
    ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    pending->append(buffer, static_cast<size_t>(n));
  }
}

}  // namespace

ScriptServer::ScriptServer(std::vector<std::vector<std::string>> scripts)
    : scripts_(std::move(scripts)) {
  listener_ = listenOnLoopback(&port_);
  if (pipe(wake_) != 0) wake_[0] = wake_[1] = -1;
  thread_ = std::thread([this] { run(); });
}

ScriptServer::~ScriptServer() {
  if (write(wake_[1], "x", 1) < 0) {
  }
  thread_.join();
  close(listener_);
  close(wake_[0]);
  close(wake_[1]);
}

std::vector<std::string> ScriptServer::transcript() {
  std::lock_guard<std::mutex> lock(mutex_);
  return transcript_;
}

std::vector<std::string> ScriptServer::mismatches() {
  std::lock_guard<std::mutex> lock(mutex_);
  return mismatches_;
}

int ScriptServer::connections() {
  std::lock_guard<std::mutex> lock(mutex_);
  return connections_;
}

void ScriptServer::run() {
  for (size_t next = 0;; ++next) {
    pollfd p[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (poll(p, 2, -1) <= 0 || (p[1].revents & POLLIN)) break;
    int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    int number;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      number = ++connections_;
    }
    if (next < scripts_.size()) play(fd, number, scripts_[next]);
    close(fd);
  }
  std::lock_guard<std::mutex> lock(mutex_);
  for (size_t i = static_cast<size_t>(connections_); i < scripts_.size(); ++i)
    mismatches_.push_back("connection " + std::to_string(i + 1) + " never came");
}

void ScriptServer::play(int fd, int number, const std::vector<std::string>& script) {
  std::string pending, line;
  auto record = [&](const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    transcript_.push_back(std::to_string(number) + ": " + text);
  };
  for (size_t i = 0; i < script.size(); ++i) {
    const std::string& step = script[i];
    if (step.rfind("< ", 0) == 0) {
      if (!readLine(fd, wake_[0], &pending, &line)) {
        std::lock_guard<std::mutex> lock(mutex_);
        mismatches_.push_back(std::to_string(number) + ": expected `" + step.substr(2) +
                              "', connection closed");
        return;
      }
      record(line);
      if (line != step.substr(2)) {
        {
          std::lock_guard<std::mutex> lock(mutex_);
          mismatches_.push_back(std::to_string(number) + ": expected `" + step.substr(2) +
                                "', got `" + line + "'");
        }
        sendAll(fd, "500 unexpected\r\n");
      }
    } else if (step.rfind("> ", 0) == 0) {
      sendAll(fd, step.substr(2) + "\r\n");
    } else if (step.rfind("raw ", 0) == 0) {
      sendAll(fd, step.substr(4));
    } else if (step == "drop") {
      return;
    }
  }
  // Wait for the client to finish; record whatever else it says.
  while (readLine(fd, wake_[0], &pending, &line)) {
    record(line);
    if (line == "QUIT") {
      sendAll(fd, "205 bye\r\n");
    } else {
      std::lock_guard<std::mutex> lock(mutex_);
      mismatches_.push_back(std::to_string(number) + ": unexpected `" + line + "'");
      sendAll(fd, "500 unexpected\r\n");
    }
  }
}

int closedPort() {
  int port = 0;
  int fd = listenOnLoopback(&port);
  close(fd);
  return port;
}
