// Fuzz target for the .newsrc scanner and parser: any input must parse without a fault, and
// what the parser hands on must keep its promises (names without blanks, ':' or '!', ranges
// of kind 1 or 2, bad-line numbers increasing in file order); and the parse, which reads plain
// group lines in one pass, must give exactly what the token-by-token parse gives.
#include "newsrc/rcparse.h"
#include "fuzz_target.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

struct FuzzState {
  int lastLine = 0;
  std::string events;  // every line handed on, for the comparison of the two parses
};

void fuzzGroup(void* context, std::string_view name, char separator, const RcRange* ranges,
               std::size_t count) {
  std::string& events = static_cast<FuzzState*>(context)->events;
  events.append(name).push_back(separator);
  for (std::size_t i = 0; i < count; ++i)
    events += std::to_string(ranges[i].kind) + " " + std::to_string(ranges[i].low) + " " +
              std::to_string(ranges[i].high) + ",";
  events += '\n';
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
  state->events += "bad " + std::to_string(line) + "\n";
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

  FuzzState reference;
  RcParseActions referenceActions{fuzzGroup, fuzzBad, &reference};
  std::optional<std::string> referenceOptions;
  std::string referenceFatal;
  fuzzCheck(rcParseByTokens(text, referenceActions, &referenceOptions, &referenceFatal) == r);
  fuzzCheck(reference.events == state.events);
  fuzzCheck(referenceOptions == options && referenceFatal == fatal);

  // Holding lines back for `upcoming` hands on the same lines.
  FuzzState announced;
  RcParseActions announcing{fuzzGroup, fuzzBad, &announced, [](void*, std::string_view) {}};
  fuzzCheck(rcParse(text, announcing, nullptr, nullptr) == r);
  fuzzCheck(announced.events == state.events);
  return 0;
}
