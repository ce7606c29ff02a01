#pragma once

// What the fuzz targets share.  A target is one source file, run by libFuzzer or by
// fuzz_driver.cpp over its seed corpus; a property that does not hold aborts, which both report
// as a crash with the input that caused it.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

inline void fuzzCheck(bool ok) {
  if (!ok) std::abort();
}

// The first byte of the input chooses the target's options, the rest is the text: false when
// there is no first byte.
inline bool fuzzChoiceAndText(const uint8_t* data, size_t size, int* choice, std::string* text) {
  if (size < 1) return false;
  *choice = data[0];
  text->assign(reinterpret_cast<const char*>(data + 1), size - 1);
  return true;
}

// The Content-Transfer-Encodings the MIME targets choose among ("" : none).
inline const char* const FuzzTransferEncodings[] = {"", "quoted-printable", "base64", "8bit"};
