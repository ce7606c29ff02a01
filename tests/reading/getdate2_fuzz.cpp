// Fuzz target for the date parser: any bytes, parsed against a fixed "now" in a zone with
// daylight saving time, must give a result without a crash or undefined behaviour, and the same
// result twice.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "reading/getdate2.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("TZ", "EST5EDT,M3.2.0,M11.1.0", 1);
  tzset();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr time_t NOW = 761221230;  // Mon 14 Feb 1994 10:20:30 GMT
  std::string_view text(reinterpret_cast<const char*>(data), size);
  time_t first = get_date_at(text, NOW);
  if (get_date_at(text, NOW) != first) std::abort();
  // Summer "now" for the relative-month and weekday paths across a change of time.
  (void)get_date_at(text, NOW + 150 * 86400);
  return 0;
}
