#include "reading/getdate2.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

namespace {

// Pins TZ for the life of the object and restores the previous value after.
class PinnedZone {
 public:
  explicit PinnedZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) saved_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~PinnedZone() {
    if (saved_)
      setenv("TZ", saved_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  std::optional<std::string> saved_;
};

// Mon 14 Feb 1994 10:20:30 GMT, and that day's midnight.
constexpr time_t MONDAY = 761221230;
constexpr time_t MONDAY_MIDNIGHT = 761184000;
constexpr time_t DAY = 86400;
constexpr time_t HOUR = 3600;
constexpr time_t SAT_MAX = std::numeric_limits<int64_t>::max();

struct DateCase {
  const char* text;
  time_t expected;
};

void expectDates(const DateCase* begin, const DateCase* end, time_t now) {
  for (const DateCase* c = begin; c != end; ++c)
    EXPECT_EQ(get_date_at(c->text, now), c->expected) << "text: \"" << c->text << "\"";
}

template <size_t N>
void expectDates(const DateCase (&cases)[N], time_t now = MONDAY) {
  expectDates(cases, cases + N, now);
}

TEST(GetDate, CommonHeaderForms) {
  PinnedZone zone("UTC0");
  static const DateCase cases[] = {
      // RFC 5322, named and numeric zones, comments, missing seconds.
      {"Mon, 14 Feb 1994 10:20:30 GMT", MONDAY},
      {"Mon, 14 Feb 1994 10:20:30 -0500", MONDAY + 5 * HOUR},
      {"Mon, 14 Feb 1994 10:20:30 +0100", MONDAY - HOUR},
      {"Mon, 14 Feb 1994 10:20:30 +0530", MONDAY - 5 * HOUR - 30 * 60},
      {"Mon, 14 Feb 1994 10:20:30 +0000 (UTC)", MONDAY},
      {"Mon, 14 Feb 1994 10:20:30 -0800 (PST (Pacific))", MONDAY + 8 * HOUR},
      {"Mon, 14 Feb 1994 10:20:30 GMT (a comment)", MONDAY},
      {"Mon, 14 Feb 1994 10:20 GMT", MONDAY - 30},
      {"14 Feb 1994 10:20 -0500", MONDAY - 30 + 5 * HOUR},
      {"14 Feb 1994 10:20:30 UT", MONDAY},
      {"14 Feb 1994 10:20:30 UTC", MONDAY},
      {"14 Feb 1994 10:20:30 EST", MONDAY + 5 * HOUR},
      {"14 Feb 1994 10:20:30 EDT", MONDAY + 4 * HOUR},
      {"14 Feb 1994 10:20:30 CST", MONDAY + 6 * HOUR},
      {"14 Feb 1994 10:20:30 MDT", MONDAY + 6 * HOUR},
      {"14 Feb 1994 10:20:30 PST", MONDAY + 8 * HOUR},
      {"14 Feb 1994 10:20:30 CET", MONDAY - HOUR},
      {"14 Feb 1994 10:20:30 MET DST", MONDAY - 2 * HOUR},
      {"14 Feb 1994 10:20:30 BST", MONDAY - HOUR},
      {"14 Feb 1994 10:20:30 JST", MONDAY - 9 * HOUR},
      {"14 Feb 1994 10:20:30 IST", MONDAY - 5 * HOUR - 30 * 60},
      {"14 Feb 1994 10:20:30 E.S.T.", MONDAY + 5 * HOUR},
      // Military zones, with the signs of the old mail standard.
      {"14 Feb 1994 10:20:30 Z", MONDAY},
      {"14 Feb 1994 10:20:30 A", MONDAY + HOUR},
      {"14 Feb 1994 10:20:30 M", MONDAY + 12 * HOUR},
      {"14 Feb 1994 10:20:30 N", MONDAY - HOUR},
      {"14 Feb 1994 10:20:30 Y", MONDAY - 12 * HOUR},
      // Zone names with offsets: hours below 100, hhmm above.
      {"14 Feb 1994 10:20:30 GMT+2", MONDAY + 2 * HOUR},
      {"14 Feb 1994 10:20:30 GMT+0130", MONDAY + 90 * 60},
      {"14 Feb 1994 10:20:30 GMT-2", MONDAY - 2 * HOUR},
      {"14 Feb 1994 10:20:30 EST 1", MONDAY + 6 * HOUR},
      // RFC 850, asctime, two-digit years, ISO, slashes, yyyymmdd, lower case, abbreviations.
      {"Monday, 14-Feb-94 10:20:30 GMT", MONDAY},
      {"Mon Feb 14 10:20:30 1994", MONDAY},
      {"Mon Feb 14 10:20:30 GMT 1994", MONDAY},
      {"Mon Feb 14 10:20:30 EST 1994", MONDAY + 5 * HOUR},
      {"14 Feb 94 10:20:30 GMT", MONDAY},
      {"14 Feb 05 10:20:30 GMT", 1108376430},
      {"14 Feb 49", 2496873600},
      {"1994-02-14", MONDAY_MIDNIGHT},
      {"1994-02-14 10:20:30", MONDAY},
      {"2/14/1994", MONDAY_MIDNIGHT},
      {"2/14/94 10:20:30", MONDAY},
      {"19940214", MONDAY_MIDNIGHT},
      {"19940214 1020", MONDAY - 30},
      {"Feb 14, 1994 10:20:30", MONDAY},
      {"February 14, 1994", MONDAY_MIDNIGHT},
      {"mon, 14 feb 1994 10:20:30 gmt", MONDAY},
      {"MON, 14 FEB 1994 10:20:30 GMT", MONDAY},
      {"Thurs, 17 Feb 1994 10:20:30 GMT", MONDAY + 3 * DAY},
      {"Wed., 16 Sep. 1994", 779673600},
      {"16 sept 1994", 779673600},
      {"14 Feb 94", MONDAY_MIDNIGHT},
      // am and pm: 12 am is midnight, 12 pm noon.
      {"14 Feb 1994 10am", MONDAY_MIDNIGHT + 10 * HOUR},
      {"14 Feb 1994 10:20 p.m.", MONDAY_MIDNIGHT + 22 * HOUR + 20 * 60},
      {"14 Feb 1994 12:30 am", MONDAY_MIDNIGHT + 30 * 60},
      {"14 Feb 1994 12:30 pm", MONDAY_MIDNIGHT + 12 * HOUR + 30 * 60},
      {"14 Feb 1994 12:30:15 PM", MONDAY_MIDNIGHT + 12 * HOUR + 30 * 60 + 15},
  };
  expectDates(cases);
}

// The calendar, including the Gregorian century rule in both the month length and the count
// of years, and the ends of the accepted range.
TEST(GetDate, CalendarAcrossCenturies) {
  PinnedZone zone("UTC0");
  static const DateCase cases[] = {
      {"1 Jan 1970 00:00:01 GMT", 1},
      {"29 Feb 2000 00:00:00 GMT", 951782400},
      {"28 Feb 2100 00:00:00 GMT", 4107456000},
      {"1 Mar 2100 00:00:00 GMT", 4107542400},
      {"1 Jan 2101 00:00:00 GMT", 4133980800},
      {"1 Mar 2104 00:00:00 GMT", 4233772800},
      {"1 Mar 2400 00:00:00 GMT", 13574649600},
      {"31 Dec 2999 23:59:59 GMT", 32503679999},
      {"29 Feb 2100", 0},
      {"1 Jan 3000", 0},
      {"31 Dec 1969 23:59:59", 0},
  };
  expectDates(cases);
}

// Texts that parse but name an impossible date or time give 0.
TEST(GetDate, ImpossibleDatesGiveZero) {
  PinnedZone zone("UTC0");
  static const DateCase cases[] = {
      {"Feb 30, 1994", 0},
      {"Feb 14 1994", 0},  // 1994 is read as the time 19:94
      {"14 Feb 1994 25:00", 0},
      {"14 Feb 1994 10:60", 0},
      {"14 Feb 1994 10:20:60", 0},
      {"14 Feb 1994 13pm", 0},
      {"14 Feb 1994 0am", 0},
      {"13/14/1994", 0},
      {"0/14/1994", 0},
      {"1994+02+14", 0},
      {"14-Feb+94", 0},
      // Relative items do not turn a failed date into a time.
      {"Feb 30, 1994 1 day", 0},
      {"Feb 30, 1994 3 days ago", 0},
  };
  expectDates(cases);
}

TEST(GetDate, UnparsableTextsGiveMinusOne) {
  PinnedZone zone("UTC0");
  static const DateCase cases[] = {
      {"garbage", -1},
      {"Mon, 14 Feb 1994 10:20:30 XYZ", -1},
      {"10:20:30 EST EDT", -1},
      {"10:20 11:30", -1},
      {"14 Feb 1994 15 Mar 1994", -1},
      {"Mon Tue", -1},
      {"Feb", -1},
      {"Feb 14,", -1},
      {"1994-02", -1},
      {"14 Feb 1994 10:20:30 GMT )", -1},
      {"14 Feb 1994 \xff", -1},
      {"14 Feb 1994 10:20:30 j", -1},
      {"10:20:", -1},
      {"ago", -1},
      {"dst", -1},
      {"BST DST", -1},
      {"-5", -1},
      {"14 Feb 1994 am", -1},
  };
  expectDates(cases);
  EXPECT_EQ(get_date(static_cast<const char*>(nullptr)), GETDATE_UNPARSABLE);
}

// The text ends at a NUL or inside an unclosed comment; what came before still counts.
TEST(GetDate, EndOfText) {
  PinnedZone zone("UTC0");
  using namespace std::string_literals;
  EXPECT_EQ(get_date_at("14 Feb 1994 10:20:30 GMT\0garbage"s, MONDAY), MONDAY);
  EXPECT_EQ(get_date_at("14 Feb 1994 10:20:30 GMT (unclosed (comment)", MONDAY), MONDAY);
  EXPECT_EQ(get_date_at(std::string_view("14 Feb 1994 10:20:30 GMTxx", 24), MONDAY), MONDAY);
  EXPECT_EQ(get_date("Mon, 14 Feb 1994 10:20:30 GMT"), MONDAY);
}

// Relative items and day names, counted from a fixed "now" (a Monday).
TEST(GetDate, RelativeItemsAndDays) {
  PinnedZone zone("UTC0");
  constexpr time_t FRIDAY = MONDAY_MIDNIGHT + 4 * DAY;
  static const DateCase cases[] = {
      {"", MONDAY_MIDNIGHT},
      {"now", MONDAY},
      {"today", MONDAY},
      {"tomorrow", MONDAY + DAY},
      {"yesterday", MONDAY - DAY},
      {"3 days ago", MONDAY - 3 * DAY},
      {"2 weeks", MONDAY + 14 * DAY},
      {"+1 fortnight", MONDAY + 14 * DAY},
      {"-90 minutes", MONDAY - 90 * 60},
      {"hour", MONDAY + HOUR},
      {"10 secs", MONDAY + 10},
      {"second", MONDAY + 1},
      {"1 month", MONDAY + 28 * DAY},
      {"1 year ago", MONDAY - 365 * DAY},
      {"1 day 2 hours ago", MONDAY - DAY - 2 * HOUR},
      {"14 Feb 1994 10:20:30 1 day", MONDAY + DAY},
      {"14 Feb 1994 10:20:30 GMT 1 day", MONDAY + HOUR + DAY},  // GMT 1 is a zone
      {"monday", MONDAY_MIDNIGHT},
      {"friday", FRIDAY},
      {"Fri,", FRIDAY},
      {"first friday", FRIDAY},
      {"third friday", FRIDAY + 14 * DAY},
      {"next friday", FRIDAY + 7 * DAY},
      {"last friday", FRIDAY - 7 * DAY},
      {"last monday", MONDAY_MIDNIGHT - 7 * DAY},
      {"friday 10:00", FRIDAY + 10 * HOUR},
      {"10:20:30", MONDAY},
      {"10:20:30 EST", MONDAY + 5 * HOUR},
      {"1020", MONDAY - 30},
      {"Feb 20", MONDAY_MIDNIGHT + 6 * DAY},
  };
  expectDates(cases);
}

// Without a zone the fields are read as GMT less an hour when local time is in daylight saving
// time; a named daylight zone takes the hour off always.
TEST(GetDate, DaylightSavingTime) {
  PinnedZone zone("EST5EDT,M4.1.0,M10.5.0");
  constexpr time_t JULY14 = 774144000;  // 14 Jul 1994 00:00 GMT
  static const DateCase cases[] = {
      {"14 Feb 94", MONDAY_MIDNIGHT},
      {"14 Jul 94", JULY14 - HOUR},
      {"14 Jul 94 00:00 GMT", JULY14},
      {"14 Jul 94 00:00 EDT", JULY14 + 4 * HOUR},
      {"14 Jul 94 00:00 -0400", JULY14 + 4 * HOUR},
  };
  expectDates(cases);
  // A month later across the change to summer time keeps the local clock time.
  constexpr time_t MARCH15_NOON = 763750800;  // 12:00 EST
  EXPECT_EQ(get_date_at("1 month", MARCH15_NOON), 766425600);  // 15 Apr 12:00 EDT
  // Today's local midnight.
  EXPECT_EQ(get_date_at("", MARCH15_NOON), MARCH15_NOON - 12 * HOUR);
}

// Where February is summer, "14 Feb 94" is an hour before midnight GMT.
TEST(GetDate, DaylightSavingTimeInFebruary) {
  PinnedZone zone("AEST-10AEDT,M10.1.0,M3.1.0");
  EXPECT_EQ(get_date_at("14 Feb 94", MONDAY), MONDAY_MIDNIGHT - HOUR);
  EXPECT_EQ(get_date_at("14 Feb 94 00:00 GMT", MONDAY), MONDAY_MIDNIGHT);
}

// Absurd numbers saturate instead of overflowing (the sanitizer build checks the arithmetic).
TEST(GetDate, AbsurdNumbersSaturate) {
  PinnedZone zone("UTC0");
  static const DateCase cases[] = {
      {"99999999999999999999999999 seconds", SAT_MAX},
      {"99999999999999999999999999 seconds ago", MONDAY - SAT_MAX},
      {"9223372036854775807 days", SAT_MAX},
      {"-9223372036854775807 weeks", MONDAY - SAT_MAX},
      {"9223372036854775807 days 9223372036854775807 days", SAT_MAX},
      {"9223372036854775807 years", 0},
      {"9223372036854775807 months ago", 0},
      {"99999999999999999999 friday", 0},
      {"99999999999999999999", 0},
      {"99999999999999999999/99999999999999999999/99999999999999999999", 0},
      {"14 Feb 1994 99999999999999999999:00", 0},
      {"99999999999999999999-99999999999999999999-99999999999999999999", 0},
  };
  expectDates(cases);
  // A huge zone pushes the time to the end of the range.
  EXPECT_EQ(get_date_at("14 Feb 1994 10:20:30 GMT+99999999999999999999", MONDAY), SAT_MAX);
  EXPECT_EQ(get_date_at("14 Feb 1994 10:20:30 GMT-99999999999999999999", MONDAY), MONDAY - SAT_MAX);
  EXPECT_EQ(get_date_at("14 Feb 1994 10:20 -99999999999999999999", MONDAY), SAT_MAX);
  // A large number after a zone name is the year.
  EXPECT_EQ(get_date_at("14 Feb 1994 10:20:30 EST 99999999999999999999", MONDAY), 0);
}

// Long words are cut to 19 letters for the look-up but consumed whole.
TEST(GetDate, LongWordsAndNoise) {
  PinnedZone zone("UTC0");
  std::string longWord(100000, 'x');
  EXPECT_EQ(get_date_at(longWord, MONDAY), -1);
  std::string longComment = "14 Feb 1994 10:20:30 GMT (" + std::string(100000, '(') + "";
  EXPECT_EQ(get_date_at(longComment, MONDAY), MONDAY);
  std::string spaces = std::string(100000, ' ') + "Mon, 14 Feb 1994 10:20:30 GMT";
  EXPECT_EQ(get_date_at(spaces, MONDAY), MONDAY);
}

// tconvert: the date in local time, as the article view shows it.
TEST(GetDate, LocalDateText) {
  PinnedZone zone("UTC");
  static const struct {
    const char* date;
    const char* expected;
  } cases[] = {
      {"Wed, 30 Jun 1993 21:49:08 GMT", "Wed, Jun 30 21:49:08 1993\n"},
      {"1 Jun 1993 01:02:03 +0200", "Mon, May 31 23:02:03 1993\n"},
      {"Tue, 5 Mar 2024 09:00:00 -0000", "Tue, Mar  5 09:00:00 2024\n"},
      {"not a date at all", "not a date at all"},
      {"30 Feb 1993 10:00:00 GMT", "30 Feb 1993 10:00:00 GMT"},
  };
  for (const auto& c : cases) {
    char out[64];
    tconvert(out, sizeof out, c.date);
    EXPECT_STREQ(out, c.expected) << c.date;
  }
  char same[] = "garbage";
  tconvert(same, sizeof same, same);
  EXPECT_STREQ(same, "garbage");
  // In place and longer than the source: bounded by the buffer, cut cleanly.
  char small[12] = "1 Jun 1993";
  tconvert(small, sizeof small, small);
  EXPECT_STREQ(small, "Tue, Jun  1");
}

}  // namespace
