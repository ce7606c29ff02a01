#pragma once

// What the display-free logic may ask of the screen.  The X user interface defines these in
// src/ui/screen_x.cpp; the logic tests link tests/fakes/screen_fake.cpp instead, which records
// each call and answers from queues the test fills.  Nothing here names an X type.

#include <string>

// Appends one formatted entry to the Information window (the program's log).
void screenInfoWindowAppend(const std::string& text);

// Shows `text` on the current info line; `flush` makes it visible before returning.
void screenInfoLine(const std::string& text, bool flush);
