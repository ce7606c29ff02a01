#pragma once

// What the fake screen was asked, in order; tests clear these in their fixtures.

#include <string>
#include <vector>

extern std::vector<std::string> FakeInfoWindow;
extern std::vector<std::string> FakeInfoLines;
