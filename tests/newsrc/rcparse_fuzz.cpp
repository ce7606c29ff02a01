// Fuzz target for the .newsrc scanner and parser: any input must parse without a fault, and
// what the parser hands on must keep its promises (names without blanks, ':' or '!', ranges
// of kind 1 or 2, bad-line numbers increasing in file order).
#include "newsrc/rcparse.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

struct FuzzState {
  int lastLine = 0;
};

void fuzzCheck(bool ok) {
  if (!ok) abort();
}

void fuzzGroup(void*, std::string_view name, char separator, const RcRange* ranges,
               std::size_t count) {
  fuzzCheck(!name.empty());
  for (char c : name) fuzzCheck(c != ' ' && c != '\t' && c != '\n' && c != '\0');
  fuzzCheck(separator == ':' || separator == '!');
  for (std::size_t i = 0; i < count; ++i) {
    fuzzCheck(ranges[i].kind == 1 || ranges[i].kind == 2);
    fuzzCheck(ranges[i].low >= 0 && (ranges[i].kind == 1 || ranges[i].high >= 0));
  }
}

void fuzzBad(void* context, int line) {
  FuzzState* state = static_cast<FuzzState*>(context);
  fuzzCheck(line > state->lastLine);
  state->lastLine = line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzState state;
  RcParseActions actions{fuzzGroup, fuzzBad, &state};
  std::optional<std::string> options;
  std::string fatal;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  int r = rcParse(text, actions, &options, &fatal);
  fuzzCheck(r == RC_PARSE_OK || r == RC_PARSE_FAILED || r == RC_PARSE_FATAL);
  fuzzCheck((r == RC_PARSE_FATAL) == !fatal.empty());
  if (options) fuzzCheck(options->compare(0, 8, "options ") == 0);
  return 0;
}
