// The X side of the logic's screen requests.
#include "core/screen.h"

void screenInfoWindowAppend(const std::string& text) { (void)text; }

void screenInfoLine(const std::string& text, bool flush) {
  (void)text;
  (void)flush;
}
