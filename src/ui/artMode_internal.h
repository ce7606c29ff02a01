#pragma once

// The rooms of article mode and what they share; only the artMode*.cpp files include this.
//
//   artMode.cpp          the mode: entering, the frame, the subject index and its scrolling
//                        rule, the one-line commands and the command tables
//   artMode_nav.cpp      showing articles and moving between them, leaving the group, the
//                        next group, the reading commands
//   artMode_search.cpp   the subject searches (next, previous, regular expression) and the
//                        thread parent
//   artMode_mark.cpp     marking, catching up, killing, saving and listing old articles
//   artMode_dialogs.cpp  the dialogs (go to article, list old, subject search, save, save part)
//                        and the cancel question
//   artMode_work.cpp     the work procedures: fetching the next article ahead, the rebuild after
//                        a resize
//
// Each room keeps its state in one record; the records other rooms read are declared here, the
// others stay inside their room.

#include <X11/Intrinsic.h>
#include <regex.h>

#include <string>
#include <vector>

#include "model/file_cache.h"
#include "reading/internals.h"
#include "uistate/artIndex.h"

namespace artmode {

// Search flags of getNearbyArticle.
constexpr int NEARBY_FORWARD = 0x01;   // downwards; otherwise upwards
constexpr int NEARBY_PREVIOUS = 0x02;  // above the top, add the next earlier article
constexpr int NEARBY_HERE = 0x04;      // the line at the insertion point first
constexpr int NEARBY_WRAP = 0x08;      // past the end: the top (down) or earlier articles (up)
constexpr int NEARBY_UNREAD = 0x10;    // only lines with a blank read mark

constexpr int ENTERING = NEARBY_FORWARD | NEARBY_HERE | NEARBY_WRAP;                 // 0x0d
constexpr int NEXT_UNREAD = NEARBY_FORWARD | NEARBY_WRAP | NEARBY_UNREAD;            // 0x19
constexpr int PREVIOUS = NEARBY_PREVIOUS | NEARBY_WRAP;                              // 0x0a
constexpr int FIRST_UNREAD = NEARBY_FORWARD | NEARBY_HERE | NEARBY_WRAP | NEARBY_UNREAD;  // 0x1d

// ---- artMode.cpp: the frame and the subject index ------------------------------------------------

struct ArtModeState {
  Widget frame = nullptr;
  Widget subjectText = nullptr;
  Widget subjectInfoLine = nullptr;
  Widget subjectButtonBox = nullptr;
  Widget articleText = nullptr;
  Widget articleInfoLine = nullptr;
  Widget artSpecButtonBox = nullptr;
  SubjectIndex index;            // the index text and its number table
  long firstListedArticle = 0;   // the index lists the listed articles from this one on
  bool listSorted = true;        // the index is in the order of the sortedSubjects resource
  int builtColumns = 0;          // the width the index was built for
  // The copy of the newsgroup list that the next-group command walks.
  std::string groupList;
  bool haveGroupList = false;
};
extern ArtModeState Art;

bool inArticleMode();
int subjectColumns();
long indexSize();
void notAvailable(long n);
// The start of the index line holding the insertion point.
long insertionLine();
void setSensitive(const char* name, bool sensitive);
void setListedRange(long from, long to);
void setListed(long n);
// Builds the index of the listed articles from Art.firstListedArticle on for the view's width.
void buildIndex(bool fullRethread);
// The line of article `number`.  None: -1 with `mayFail`; otherwise the index has lost a line
// it must have, which is an internal error.
long findArticle(long number, bool mayFail);
// Takes the line at `pos` out of the view and the index; its article loses its index marks.
void removeIndexLine(long pos);
bool cursorOnCurrent();
// The scrolling rule of the index: -1 after a jump, 0 up, 1 down.
void adjustMinMaxLines(int direction);
// Puts the insertion point on the current article's line (the top when it has none).
void cursorToCurrent();
void rebuildShownIndex(bool fullRethread);
// Lists article `n` when its line is not in the index: the index is built again, from it on
// when it comes before the first listed article.  True when the index was built again.
bool listArticle(long n);
// The action's event; for a button (no event), the last event processed: the button's release.
XEvent* triggeringEvent(XEvent* event);
unsigned eventModifiers(XEvent* event);
bool hasParams(Cardinal* count);

// ---- artMode_nav.cpp: the article shown ----------------------------------------------------------

struct ArtNavState {
  long currentArticle = 0;
  long prevArticle = 0;
  int status = NEARBY_FORWARD;  // the flags of the next read
  // The article view: the cell, number and file name of the article shown.
  FileCacheEntry** shownCell = nullptr;
  long shownNumber = 0;
  std::string shownFile;
};
extern ArtNavState ArtNav;

void releaseShown();
// The article at the insertion point's line becomes the one shown.
void foundArticle(FileCacheEntry** file, const char* question, int direction);
// Fetches the article of the line at `pos`: true when it is the group's current article now,
// with the insertion point on its line; otherwise reported and its line gone.
bool fetchLine(long pos, FileCacheEntry*** file, const char** question, long* number);
bool getNearbyArticle(int flags, FileCacheEntry*** file, const char** question, long* number);
// The first unread article from the insertion point on (the group done: the next one with
// `fedUp`, or as noMoreArticles says).
void readFirstUnread(int direction, bool fedUp);
// The subject commands read the article at a selection or away from the current line first.
bool readSelectedInstead(int direction);
void readNext();
// No article left to read here: the next group, or back to the list.
void noMoreArticles();
void nextGroup();
void leaveGroup();
// Shows the article again after toggling how it is shown (headers, rotation, translation).
void toggleShown(ArticleFetch (*toggle)(FileCacheEntry***, const char**));

// ---- artMode_search.cpp: the searches ------------------------------------------------------------

struct ArtSearchState {
  std::string lastRegexp;
  bool haveLastRegexp = false;
  int lastSearch = 1;             // the direction of the last expression search: 1 forward
  bool parentReferences = false;  // the article last asked about for its parent has References
};
extern ArtSearchState ArtSearch;

// A compiled expression, freed with the record.
struct Regex {
  regex_t re;
  bool ok = false;
  ~Regex() {
    if (ok) regfree(&re);
  }
};
// Compiles `expression`; a bad one is reported.
bool compileSearch(const std::string& expression, Regex* regex);

// The cancel window of a search: open at once, closed on every return.
struct CancelWindow {
  CancelWindow();
  ~CancelWindow();
};

void dropLastRegexp();
void subjectNext();
void subjectPrev();
void doSubSearch(const std::string& expression, bool forward);

// ---- artMode_mark.cpp: marking, killing, saving --------------------------------------------------

void markSelected(char mark);
// The article numbers of the selected index lines (or the current one), in line order; the
// selection is cleared.
std::vector<long> selectedArticles();
// Saves the articles `numbers` with the save text `text` and marks their lines.
void doSave(const std::string& text, bool printing, const std::vector<long>& numbers);
void listOldFrom(long start);

// ---- artMode_dialogs.cpp -------------------------------------------------------------------------

// On entering a group: the save dialog offers the saveString resource again (resetSave).
void resetSaveText();

// ---- artMode_work.cpp: the work procedures -------------------------------------------------------

void cancelArticlePrefetch();
// Looks for the next unread line after the current one and fetches its article ahead.
void fetchNextUnreadAhead();
// The event handler of the index view that schedules a rebuild after a resize.
void resizeSubjectText(Widget, XtPointer, XEvent* event, Boolean*);

}  // namespace artmode
