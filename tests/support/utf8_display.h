// A UTF-8 display for the length of a scope: the character type locale C.UTF-8 (so the C library
// gives the widths of characters) and UTF-8 as the display's character set.  Both are put back
// when the scope ends.
#ifndef ZAF_TESTS_SUPPORT_UTF8_DISPLAY_H
#define ZAF_TESTS_SUPPORT_UTF8_DISPLAY_H

#include <clocale>
#include <string>

#include "reading/mime.h"

class Utf8Display {
 public:
  Utf8Display() {
    const char* old = setlocale(LC_CTYPE, nullptr);
    saved_ = old ? old : "C";
    ok_ = setlocale(LC_CTYPE, "C.UTF-8") != nullptr;
    mimeSetDisplayCharset("UTF-8");
  }
  ~Utf8Display() {
    mimeSetDisplayCharset(nullptr);
    setlocale(LC_CTYPE, saved_.c_str());
  }
  Utf8Display(const Utf8Display&) = delete;
  Utf8Display& operator=(const Utf8Display&) = delete;

  // Whether the locale could be set (assert it before relying on character widths).
  bool ok() const { return ok_; }

 private:
  std::string saved_;
  bool ok_ = false;
};

#endif
