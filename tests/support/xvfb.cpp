#include "support/xvfb.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

// A display number of our own: Xvfb takes the number's lock file exclusively and gives up when
// another server holds it; then the next number is tried.  (Letting several servers started at
// once pick their numbers themselves can make two of them share one.)
bool Xvfb::start() {
  for (int attempt = 0; attempt < 40; ++attempt) {
    int number = 100 + static_cast<int>((getpid() * 37 + attempt * 101) % 800);
    if (startOn(number)) return true;
  }
  return false;
}

bool Xvfb::startOn(int number) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  std::string name = ":" + std::to_string(number);
  std::string fd = std::to_string(fds[1]);
  std::vector<const char*> argv{"Xvfb", name.c_str(), "-displayfd", fd.c_str()};
  if (!screen_.empty()) {
    argv.push_back("-screen");
    argv.push_back("0");
    argv.push_back(screen_.c_str());
  }
  for (const char* a : {"-nolisten", "tcp", "-noreset"}) argv.push_back(a);
  argv.push_back(nullptr);
  pid = fork();
  if (pid == 0) {
    // The write end stays open across exec; everything else of ours closes there.
    fcntl(fds[1], F_SETFD, 0);
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 2);
    execv("/usr/bin/Xvfb", const_cast<char* const*>(argv.data()));
    _exit(127);
  }
  close(fds[1]);
  std::string answer;
  char c;
  while (pid > 0 && read(fds[0], &c, 1) == 1 && c != '\n') answer += c;
  close(fds[0]);
  if (pid > 0 && answer == std::to_string(number)) {
    display = name;
    return true;
  }
  stop();
  return false;
}

void Xvfb::stop() {
  if (pid > 0) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
  pid = -1;
  display.clear();
}

Xvfb::~Xvfb() { stop(); }
