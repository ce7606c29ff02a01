// Text as the window shows it: how many columns a text takes on screen and where it may be cut.
//
// In a UTF-8 display every character counts the columns the C library gives it (wcwidth: two for
// the wide characters of East Asian scripts, none for combining marks); a byte that does not
// start a valid character, and a character that is not printable, count one column, as the
// views show them.  Otherwise every byte is one column.  Plain ASCII is one column a byte in
// either case.  The widths of other characters come from wcwidth and so from the character type
// locale (LC_CTYPE), which is UTF-8 whenever the display is; where it gives none, one column.
#ifndef ZAF_CORE_SCREENWIDTH_H
#define ZAF_CORE_SCREENWIDTH_H

#include <cstddef>
#include <string>
#include <string_view>

// The code point of the well-formed multi-byte UTF-8 sequence at the start of `text` and its
// length, or a length of 0 (ASCII, overlong forms, surrogates, code points past U+10FFFF).
size_t utf8Decode(std::string_view text, char32_t* cp);

// Whether the display shows UTF-8 (set at start-up from the locale; off by default).
void screenSetUtf8(bool utf8);
bool screenUtf8();

// The columns the window gives a character where they are not the C library's (a character it
// draws in a place of its own width): `columnsOf` returns them, or a negative number for the
// library's.  None by default.
void screenSetColumnsOf(int (*columnsOf)(char32_t));

// The columns `text` takes.
size_t screenWidth(std::string_view text);

// The byte length of the character at the start of `text`: its whole sequence in a UTF-8 display,
// otherwise (and for a byte that starts no valid sequence) one byte; 0 for an empty text.
size_t screenCharLength(std::string_view text);

// Whether `byte` continues the character before it instead of starting one (a UTF-8
// continuation byte, in a UTF-8 display).
bool screenContinues(unsigned char byte);

// The bytes of `text` beyond its columns: what a printf field width for it must add (0 for ASCII).
int screenExtraBytes(const char* text);

// The byte length of the longest start of `text` that takes at most `columns` columns.  It never
// ends inside a character; a wide character that does not fit whole is left out, and the
// combining marks after the last character taken are taken with it as long as the text taken
// stays within 4 bytes a column.
size_t screenCut(std::string_view text, size_t columns);

// `text` cut to `columns` columns and padded with blanks to exactly that many (empty when
// `columns` <= 0).  The result is at most 4 bytes a column.
std::string screenFit(std::string_view text, int columns);

// The byte length of the longest start of `text` of at most `bytes` bytes that does not end inside
// a character (in a UTF-8 display; otherwise `bytes` itself, or the text's length).
size_t screenCutBytes(std::string_view text, size_t bytes);

// True when `codeset` (as nl_langinfo(CODESET) names it) is UTF-8.
bool screenCodesetIsUtf8(const char* codeset);

#endif
