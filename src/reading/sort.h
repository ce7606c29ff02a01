#pragma once

// The order of the subject index: the sort setting (up to three criteria), and the sorted,
// formatted index text of a group's listed articles.
//
// Criteria: subject and author are stable groupings (articles with the same key become
// adjacent, each group where its earliest member stood, members in their previous order);
// thread is a stable grouping by thread (each thread one block in tree order); date and number
// sort (date by the parsed Date header, equal dates keeping their previous order).  The slots are
// applied from 0 to 2, so the criterion named first in the setting is the primary order.
//
// Texts handed out as `char*` are malloc'ed; the caller frees them with free().

#include <cstdint>
#include <vector>

struct Newsgroup;

enum ArtSortKind : uint8_t {
  ART_SORT_NONE = 0,
  ART_SORT_SUBJECT,
  ART_SORT_DATE,
  ART_SORT_THREAD,
  ART_SORT_AUTHOR,
  ART_SORT_NUMBER,
};

constexpr int ART_SORT_SLOTS = 3;

// The criteria in application order (slot 0 first); ART_SORT_NONE marks an empty slot.
extern ArtSortKind sort_list[ART_SORT_SLOTS];

// Fills sort_list from a setting: words separated by commas, blanks, tabs or newlines, in any
// letter case: "subject" (also "true", "on", "1"), "date", "thread", "author", "number", or
// "false" ("off", "0"), which empties every slot and ends the parse.  The first criterion goes
// into slot 2, the second into slot 1, the third into slot 0; slots that receive none keep their
// contents.  An unknown word is reported and takes no slot; a word after the third criterion is
// reported and ends the parse.  A null text changes nothing.
void art_sort_parse_sortlist(const char* text);

// Whether some slot holds the date (thread) criterion: groups then fetch Date headers (Message-ID
// and References headers, and are threaded).
bool art_sort_need_dates();
bool art_sort_need_threads();
// The fetch bits of a new group that the setting needs (FETCH_DATES, FETCH_THREADS | FETCH_IDS
// | FETCH_REFS); subjects and authors are always fetched.
uint8_t art_sort_fetch_bits();

// The index text of the listed articles (ART_LISTED) of `group` from `from` to `to`, sorted by
// sort_list and formatted as index lines for `width` characters (indented by thread depth when
// a slot holds the thread criterion): n lines of one length each.  An empty index is the empty
// text.  With `order` given it receives the article number of each line, in order.  The
// layout of the lines stays set for later index lines of the group.
char* art_sort_doit(Newsgroup* group, long from, long to, int width,
                    std::vector<long>* order = nullptr);

// The index text of CurrentGroup from article `start` to its last one: NextPreviousArticle
// becomes start - 1, the listed articles are threaded again (from scratch with `fullRethread`),
// then sorted and formatted as art_sort_doit does.
char* getSubjects(int width, long start, bool fullRethread, std::vector<long>* order = nullptr);

// Back to the start-up state (every slot empty); for tests.
void art_sort_reset();
