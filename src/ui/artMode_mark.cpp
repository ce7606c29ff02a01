// Article mode, marking: read and unread marks, catching up, killing by subject, author,
// thread or subthread, saving and printing, and listing old articles.
#include <X11/Intrinsic.h>
#include <regex.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "compose/save.h"
#include "core/mesg.h"
#include "core/resources.h"
#include "core/screen.h"
#include "model/artstruct.h"
#include "nntp/server.h"
#include "reading/internals.h"
#include "reading/killfile.h"
#include "reading/sort.h"
#include "ui/Buttons.h"
#include "ui/Text.h"
#include "ui/artMode.h"
#include "ui/artMode_internal.h"
#include "uistate/cursor.h"
#include "uistate/modes.h"
#include "ui/composeWindow.h"

namespace artmode {

namespace {

// The index line a confirmed catch-up reads up to.
struct ArtMarkState {
  long catchUpPosition = 0;
};
ArtMarkState ArtMarks;

// Every line before `position` not marked "u" becomes read.
void catchUpTo(long position, bool fedUp) {
  TextDisableRedisplay(Art.subjectText);
  for (long pos = 0; pos < position && pos < indexSize();) {
    if (Art.index.text[static_cast<size_t>(pos)] != 'u') {
      Art.index.text[static_cast<size_t>(pos)] = '+';
      markArticleAsRead(lineArticleNumber(Art.index.text, pos));
    }
    if (!moveCursor(true, Art.index.text, &pos)) break;
  }
  TextInvalidate(Art.subjectText, Art.index.text, 0, std::min(position, indexSize()));
  TextSetInsertionPoint(Art.subjectText, std::min(position, indexSize()));
  adjustMinMaxLines(-1);
  TextEnableRedisplay(Art.subjectText);
  readFirstUnread(-1, fedUp);
}

void catchUpConfirmed() {
  if (inArticleMode()) catchUpTo(ArtMarks.catchUpPosition, false);
}

void catchUpAllConfirmed() {
  if (!inArticleMode()) return;
  catchUp();
  catchUpTo(indexSize(), false);
}

void fedUpConfirmed() {
  if (!inArticleMode()) return;
  catchUp();
  catchUpTo(indexSize(), true);
}

void unsubscribeConfirmed() {
  if (!inArticleMode()) return;
  unsubscribe();
  setSensitive("artSub", true);
  noMoreArticles();
}

// ---- Killing by subject, author, thread or subthread ----------------------------------------------

// The fields of an article's record a kill takes its text from or compares.
enum KillField { FIELD_SUBJECT, FIELD_FROM, FIELD_REFERENCES, FIELD_ID };

const char* recordField(long n, KillField field) {
  if (!checkArticle(n)) return nullptr;
  ArtStruct* node = artStructGet(CurrentGroup, n, false);
  switch (field) {
    case FIELD_SUBJECT:
      return node->subject;
    case FIELD_FROM:
      return node->from;
    case FIELD_REFERENCES:
      return node->references;
    case FIELD_ID:
      return node->id;
  }
  return nullptr;
}

// Marks read every index line (except those marked "u") whose article's `compareField` holds
// the text of the selected or current article's `field` (through `transform`, when given)
// taken literally.  False when that article has no such text (reported with `reportMissing`);
// otherwise *pattern is the expression used.  An article without the compared subject or
// author is not available and leaves the index; one without References simply does not match.
bool artKillSession(KillField field, const char* (*transform)(const char*), KillField compareField,
                    bool reportMissing, std::string* pattern) {
  long left = 0, right = 0;
  if (!TextGetSelectedOrCurrentLines(Art.subjectText, &left, &right)) return false;
  TextUnsetSelection(Art.subjectText);
  TextSetInsertionPoint(Art.subjectText, left);
  long n = lineArticleNumber(Art.index.text, left);
  const char* text = recordField(n, field);
  if (text != nullptr && transform != nullptr) text = transform(text);
  // An empty text would match every article.
  if (text == nullptr || *text == '\0') {
    if (reportMissing) notAvailable(n);
    return false;
  }
  *pattern = stringToRegexp(text, MAX_KILL_PATTERN_VALUE_LENGTH);
  Regex regex;
  if (!compileSearch(*pattern, &regex)) return false;
  long changedFrom = -1, changedTo = -1;
  for (long pos = 0; pos < indexSize();) {
    if (Art.index.text[static_cast<size_t>(pos)] != 'u') {
      long m = lineArticleNumber(Art.index.text, pos);
      const char* value = recordField(m, compareField);
      if (value == nullptr && compareField != FIELD_REFERENCES) {
        notAvailable(m);
        removeIndexLine(pos);  // pos is now the following line
        continue;
      }
      if (value != nullptr && regexec(&regex.re, value, 0, nullptr, 0) == 0) {
        markArticleAsRead(m);
        Art.index.text[static_cast<size_t>(pos)] = '+';
        if (changedFrom < 0) changedFrom = pos;
        changedTo = pos + 1;
      }
    }
    if (!moveCursor(true, Art.index.text, &pos)) break;
  }
  // Lines are only removed after the last change, so the changed range still holds.
  if (changedFrom >= 0) TextInvalidate(Art.subjectText, Art.index.text, changedFrom, changedTo);
  return true;
}

// The scope of a kill command: its parameter, or the modifier keys and pointer button of the
// event that started it (Shift or button 3 local, Control or button 2 global, otherwise the
// session only); -1 for a parameter that names no scope (reported).
int killScope(const char* fieldName, XEvent* event, String* params, Cardinal* count) {
  if (hasParams(count)) return killScopeFromWord(params[0], fieldName);
  XEvent* trigger = triggeringEvent(event);
  unsigned modifiers = eventModifiers(trigger);
  unsigned button = trigger != nullptr && (trigger->type == ButtonPress ||
                                           trigger->type == ButtonRelease)
                        ? trigger->xbutton.button
                        : 0;
  if ((modifiers & ShiftMask) || button == Button3) return KILL_SCOPE_LOCAL;
  if ((modifiers & ControlMask) || button == Button2) return KILL_SCOPE_GLOBAL;
  return KILL_SCOPE_SESSION;
}

// One kill in the given scope; true when articles were marked.  The entry is stored before
// reading goes on, which may leave the group.
bool do_field_kill(int scope, const char* fieldName, KillField field,
                   const char* (*transform)(const char*), KillField compareField,
                   bool reportMissing) {
  std::string pattern;
  TextDisableRedisplay(Art.subjectText);
  bool killed = artKillSession(field, transform, compareField, reportMissing, &pattern);
  TextEnableRedisplay(Art.subjectText);
  if (killed) (void)killStoreEntry(CurrentGroup, scope, fieldName, pattern.c_str());
  return killed;
}

// After a kill: the first unread article from the insertion point on, or the group is done.
void readAfterKill() {
  TextDisableRedisplay(Art.subjectText);
  FileCacheEntry** file = nullptr;
  const char* question = nullptr;
  long n = 0;
  bool found = getNearbyArticle(FIRST_UNREAD, &file, &question, &n);
  if (found) foundArticle(file, question, 1);
  TextEnableRedisplay(Art.subjectText);
  if (!found) noMoreArticles();
}

// The line of article `n`, once saved, gets "S" (printed: "P") in its second column.
void markSavedLine(long n, bool printing) {
  long pos = findArticle(n, true);
  if (pos >= 0 && pos + 1 < indexSize() && Art.index.text[static_cast<size_t>(pos + 1)] != '\n') {
    Art.index.text[static_cast<size_t>(pos + 1)] = printing ? 'P' : 'S';
    TextInvalidate(Art.subjectText, Art.index.text, pos + 1, pos + 2);
  }
}

}  // namespace

// ---- Marking and catching up -----------------------------------------------------------------------

void markSelected(char mark) {
  long left = 0, right = 0;
  if (!TextGetSelectedOrCurrentLines(Art.subjectText, &left, &right)) return;
  long top = TextGetTopPosition(Art.subjectText);
  TextDisableRedisplay(Art.subjectText);
  TextUnsetSelection(Art.subjectText);
  markArticles(&Art.index.text, left, right, mark);
  TextInvalidate(Art.subjectText, Art.index.text, left, right);
  if (app_resources.subjectScrollBack) {
    cursorToCurrent();
    adjustMinMaxLines(-1);
  } else {
    TextSetTopPosition(Art.subjectText, top);
    cursorToCurrent();
  }
  TextEnableRedisplay(Art.subjectText);
}


// ---- Saving and printing ---------------------------------------------------------------------------

// The article numbers of the selected index lines (or the current one), in line order; the
// selection is cleared.
std::vector<long> selectedArticles() {
  std::vector<long> numbers;
  long pos = 0;
  std::string item;
  if (anyIterator(Art.subjectText, &Art.index.text, false, true, false, &pos, nullptr)) {
    while (anyIterator(Art.subjectText, &Art.index.text, false, false, false, &pos, &item)) {
      long n = atol(item.c_str());
      if (n > 0) numbers.push_back(n);
    }
  }
  return numbers;
}

// Saves the articles `numbers` with the save text `text` (its integer conversions become each
// article's number) and marks their lines.  Pipes go on after the command, one after another;
// each line is marked when its command has exited with status 0, if the group is still shown.
void doSave(const std::string& text, bool printing, const std::vector<long>& numbers) {
  TextDisableRedisplay(Art.subjectText);
  long top = TextGetTopPosition(Art.subjectText);
  SavePipes pipes;
  pipes.marked = [](Newsgroup* group, long n, bool printed) {
    if (inArticleMode() && CurrentGroup == group) markSavedLine(n, printed);
  };
  for (long n : numbers) {
    if (!inArticleMode()) break;
    if (saveArticleWithText(text.c_str(), n, printing, &pipes) == SAVE_DONE)
      markSavedLine(n, printing);
  }
  savePipesRun(&pipes);
  cursorToCurrent();
  if (app_resources.subjectScrollBack) {
    adjustMinMaxLines(-1);
  } else {
    TextSetTopPosition(Art.subjectText, top);
    cursorToCurrent();
  }
  TextEnableRedisplay(Art.subjectText);
}

// ---- Listing old articles and going to an article ---------------------------------------------------

void listOldFrom(long start) {
  Newsgroup* g = CurrentGroup;
  CancelWindow window;
  (void)window;
  if (fillUpArray(g, start, 0, true, false) == FillUp::Done) {
    long lowest = Art.firstListedArticle;
    artListEditRange(g, start, g->last, [](ArtStruct* run) {
      if (!(run->status & (ART_LISTED | ART_MISSING)))
        run->status = static_cast<uint16_t>((run->status & ~ART_SEARCH_MARK) | ART_LISTED);
    });
    for (long n = start; n < lowest; ++n) {
      if (artStructGet(g, n, false)->status & ART_LISTED) {
        lowest = n;
        break;
      }
    }
    Art.firstListedArticle = std::min(Art.firstListedArticle, lowest);
    rebuildShownIndex(true);
    if (start == g->first) setSensitive("artListOld", false);
    setSensitive("artResort", false);
    Art.listSorted = true;
  }
  adjustMinMaxLines(-1);
}


}  // namespace artmode

using namespace artmode;

void artCatchUpFunction(Widget, XEvent*, String*, Cardinal*) {
  if (!inArticleMode()) return;
  long left = 0, right = 0;
  if (TextGetSelectedLines(Art.subjectText, &left, &right)) {
    TextUnsetSelection(Art.subjectText);
    TextSetInsertionPoint(Art.subjectText, right);
    ArtMarks.catchUpPosition = right;
    confirmBox("OK to catch up to current position?", MODE_ARTICLE, CONFIRM_ART_CATCH_UP,
               catchUpConfirmed);
  } else {
    confirmBox("OK to Catchup?", MODE_ARTICLE, CONFIRM_ART_CATCH_UP, catchUpAllConfirmed);
  }
}

void artFedUpFunction(Widget, XEvent*, String*, Cardinal*) {
  if (CurrentGroup == nullptr) return;
  confirmBox("Are you sure?", MODE_ARTICLE, CONFIRM_ART_FED_UP, fedUpConfirmed);
}

void artSubFunction(Widget, XEvent*, String*, Cardinal*) {
  if (!inArticleMode()) return;
  Newsgroup* g = CurrentGroup;
  if (!(g->status & GROUP_SUBSCRIBED)) {
    if (g->status & GROUP_IGNORED) addToNewsrcEnd(g->name, true);
    g->status |= GROUP_SUBSCRIBED;
    mesgPane(MESG_INFO, 0, "You are now subscribed to `%s'.", g->name);
  }
  setSensitive("artSub", false);
}

void artUnsubFunction(Widget, XEvent*, String*, Cardinal*) {
  if (CurrentGroup == nullptr) return;
  confirmBox("OK to unsubscribe?", MODE_ARTICLE, CONFIRM_ART_UNSUB, unsubscribeConfirmed);
}

void artResortFunction(Widget, XEvent*, String* params, Cardinal* count) {
  if (!inArticleMode()) return;
  std::string list;
  for (Cardinal i = 0; count != nullptr && i < *count; ++i) {
    if (i) list += ' ';
    list += params[i];
  }
  if (Art.listSorted && list.empty()) return;
  ArtSortKind saved[ART_SORT_SLOTS];
  std::copy(sort_list, sort_list + ART_SORT_SLOTS, saved);
  if (!list.empty()) art_sort_parse_sortlist(list.c_str());
  rebuildShownIndex(true);
  if (list.empty()) {
    setSensitive("artResort", false);
    Art.listSorted = true;
  } else {
    std::copy(saved, saved + ART_SORT_SLOTS, sort_list);
    setSensitive("artResort", true);
    Art.listSorted = false;
  }
}

void artKillSubjectFunction(Widget, XEvent* event, String* params, Cardinal* count) {
  if (!inArticleMode()) return;
  int scope = killScope("Subject", event, params, count);
  if (scope < 0) return;
  if (do_field_kill(scope, "Subject", FIELD_SUBJECT, subjectStrip, FIELD_SUBJECT, true))
    readAfterKill();
}

void artKillAuthorFunction(Widget, XEvent* event, String* params, Cardinal* count) {
  if (!inArticleMode()) return;
  int scope = killScope("From", event, params, count);
  if (scope < 0) return;
  if (do_field_kill(scope, "From", FIELD_FROM, nullptr, FIELD_FROM, true)) readAfterKill();
}

void artKillThreadFunction(Widget, XEvent* event, String* params, Cardinal* count) {
  if (!inArticleMode() || !art_sort_need_threads()) return;
  int scope = killScope("References", event, params, count);
  if (scope < 0) return;
  // The thread's first article, named by the first reference; an article without References
  // starts the thread itself.
  if (do_field_kill(scope, "References", FIELD_REFERENCES, getFirstReference, FIELD_REFERENCES,
                    false) ||
      do_field_kill(scope, "References", FIELD_ID, nullptr, FIELD_REFERENCES, true))
    readAfterKill();
}

void artKillSubthreadFunction(Widget, XEvent* event, String* params, Cardinal* count) {
  if (!inArticleMode() || !art_sort_need_threads()) return;
  int scope = killScope("References", event, params, count);
  if (scope < 0) return;
  if (do_field_kill(scope, "References", FIELD_ID, nullptr, FIELD_REFERENCES, true))
    readAfterKill();
}
