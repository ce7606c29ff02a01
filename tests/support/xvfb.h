#pragma once

// A private X server for the C++ tests (scripts use tests/gui/xharness instead).
//
//   Xvfb x;
//   ASSERT_TRUE(x.start()) << "Xvfb did not start";
//   setenv("DISPLAY", x.display.c_str(), 1);
//
// The server listens on no TCP port and keeps its state between clients (-noreset).  The
// destructor ends it (by its PID) and reaps it.

#include <string>
#include <sys/types.h>

struct Xvfb {
  pid_t pid = -1;
  std::string display;  // ":N" once started
  // The screen as Xvfb's -screen 0 takes it ("1024x900x24"); empty: Xvfb's default.
  explicit Xvfb(std::string screen = "") : screen_(std::move(screen)) {}
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  // Starts the server on a display number of its own.  False when no number worked.
  bool start();
  // Ends the server now (the destructor does it otherwise).
  void stop();

 private:
  bool startOn(int number);
  std::string screen_;
};
