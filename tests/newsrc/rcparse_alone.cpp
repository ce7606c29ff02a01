// The .newsrc grammar built on its own, linked with nothing else of the program: a dependency
// of the parser on another module fails this program's link.  Run, it parses two lines and
// checks what the actions saw.
#include <cstdio>
#include <string>

#include "newsrc/rcparse.h"

int main() {
  std::string seen;
  RcParseActions actions;
  actions.context = &seen;
  actions.groupLine = [](void* context, std::string_view name, char separator, const RcRange*,
                     std::size_t count) {
    auto* out = static_cast<std::string*>(context);
    *out += std::string(name) + separator + std::to_string(count) + ";";
  };
  std::string fatal;
  int result = rcParse("a.b: 1-3,5\nc! \n", actions, nullptr, &fatal);
  if (result != RC_PARSE_OK || seen != "a.b:2;c!0;") {
    fprintf(stderr, "rcparse_alone: result %d, saw `%s'\n", result, seen.c_str());
    return 1;
  }
  return 0;
}
