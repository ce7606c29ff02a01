// Link-seam stand-ins for the screen functions the logic calls: they record what they were
// asked so tests can assert on it.
#include "fakes/screen_fake.h"

#include "core/screen.h"

std::vector<std::string> FakeInfoWindow;
std::vector<std::string> FakeInfoLines;

void screenInfoWindowAppend(const std::string& text) { FakeInfoWindow.push_back(text); }

void screenInfoLine(const std::string& text, bool flush) {
  (void)flush;
  FakeInfoLines.push_back(text);
}
