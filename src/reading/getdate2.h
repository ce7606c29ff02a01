#pragma once

// Free-form date texts, above all the Date header of news and mail, turned into seconds since
// 1970-01-01 00:00 GMT.  Accepted: day names, day, month names, years, times with or without
// seconds, am/pm, named, numeric and military zones, year-month-day with hyphens, month/day/year
// with slashes, yyyymmdd, relative items ("3 days ago", "next week", "last friday") and
// parenthesised comments, in any letter case.
//
// The scanner and the LALR(1) grammar are the traditional getdate ones; the conversion works in
// 64-bit arithmetic that saturates, so absurd numbers give an absurd but defined result (or a
// failure), never overflow.  Years 0 to 49 are read as 2000 to 2049 and other years below 1000
// get 1900 added (RFC 5322); 12 am is midnight and 12 pm is noon.

#include <cstddef>
#include <ctime>
#include <string_view>

// What get_date returns for a text it cannot parse, or one that names more than one time, zone,
// date or day.  A parsed text whose date or time is impossible (Feb 30, 25:00, a year outside
// 1970 to 2999) gives 0 instead.
constexpr time_t GETDATE_UNPARSABLE = -1;

// Parses `text` against the current time (which supplies the missing year, month and day and
// the base of relative items).  Stops at the end of the view or at a NUL character.
[[nodiscard]] time_t get_date(std::string_view text);

// The same for a NUL-terminated text; a null pointer cannot be parsed.
[[nodiscard]] time_t get_date(const char* text);

// get_date with the current time given as `now`, so that results do not depend on the clock.
[[nodiscard]] time_t get_date_at(std::string_view text, time_t now);

// Writes the article date `date` in local time as "Wed, Jun 30 21:49:08 1993\n" into
// `destination` (of `size` bytes, always NUL-terminated, cut when too small; it may be the
// date's own buffer).  A date that cannot be parsed, or names an impossible day or time, is
// copied unchanged (nothing happens when destination and date are the same buffer).
void tconvert(char* destination, size_t size, const char* date);
