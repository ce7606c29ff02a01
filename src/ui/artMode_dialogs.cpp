// Article mode, the dialogs: go to an article, list old articles from one, search the
// subjects for an expression, save articles, save one part of the article shown; and the
// question before a cancel.
#include <X11/Intrinsic.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "compose/cancel.h"
#include "compose/save.h"
#include "core/mesg.h"
#include "core/resources.h"
#include "ui/resources_x.h"
#include "core/screen.h"
#include "core/utils.h"
#include "model/artstruct.h"
#include "nntp/server.h"
#include "reading/internals.h"
#include "reading/mimepart.h"
#include "ui/Buttons.h"
#include "ui/Text.h"
#include "ui/artMode.h"
#include "ui/artMode_internal.h"
#include "uistate/cursor.h"
#include "ui/dialogs.h"
#include "uistate/modes.h"
#include "ui/composeWindow.h"

namespace artmode {

namespace {

// Asks the user for the details some article commands need and carries out the answers. A command
// opens its dialog, keeps the widget in the shared ArtDialogs record, and returns; the button
// callback later reads the typed text, closes the dialog and acts only if article mode is still
// on. A non-null widget there means the dialog is open, and the command that opens it then does
// nothing. Whatever an answer must apply to, such as article numbers or a group, is recorded when
// the question is asked, because the user may have moved on by the time it is answered.
struct ArtDialogState {
  Widget gotoArticleBox = nullptr;  // also the first-article question of artListOld
  Widget subSearchBox = nullptr;
  Widget saveBox = nullptr;
  // The dialog asking which MIME part to save, and the article it asks about.
  Widget savePartBox = nullptr;
  long savePartArticle = 0;
  // The text offered by the save dialog: the last one used, or the saveString resource.
  std::string saveString;
  // Tells "no text yet" from an empty text: an empty answer given with Save is remembered and
  // offered again.
  bool haveSaveString = false;
  // The articles the open save dialog acts on, and their group, taken from the index when it
  // opened: the dialog's text field takes the selection from the index.
  std::vector<long> saveNumbers;
  // Compared with CurrentGroup when the answer comes, since article numbers mean nothing in
  // another group.
  Newsgroup* saveGroup = nullptr;
  // The article the cancel question asks about: the answer cancels that one, even when
  // another is shown by then.
  Newsgroup* cancelGroup = nullptr;
  // Zero when no cancel is waiting for its answer.
  long cancelNumber = 0;
};
ArtDialogState ArtDialogs;

enum GotoArticleButton { GOTO_ARTICLE_ABORT, GOTO_ARTICLE_DO_IT };
enum ListOldButton { LIST_OLD_ABORT, LIST_OLD_DO_IT, LIST_OLD_ALL };
enum SubSearchButton { SUB_SEARCH_ABORT, SUB_SEARCH_FORWARD, SUB_SEARCH_BACK };
enum SaveButton { SAVE_ABORT, SAVE_SAVE };

// The number is cleared before the cancel runs, so one question leads to at most one cancel. If
// the group has changed meanwhile, the answer is dropped without a message.
void cancelConfirmed() {
  long number = ArtDialogs.cancelNumber;
  ArtDialogs.cancelNumber = 0;
  if (number != 0 && CurrentGroup == ArtDialogs.cancelGroup) cancelArticleNumber(number);
}

}  // namespace

// Does nothing while no text is held, because artSaveFunction then loads the resource itself when
// it opens the dialog. Without a saveString resource the record goes back to holding no text.
void resetSaveText() {
  if (ArtDialogs.haveSaveString && app_resources.resetSave) {
    ArtDialogs.haveSaveString = app_resources.saveString != nullptr;
    ArtDialogs.saveString = ArtDialogs.haveSaveString ? app_resources.saveString : "";
  }
}

}  // namespace artmode

using namespace artmode;

void artGotoArticleFunction(Widget, XEvent*, String*, Cardinal*) {
  // The box is shared with artListOld, so neither question can open while the other is waiting.
  if (!inArticleMode() || ArtDialogs.gotoArticleBox != nullptr) return;
  askLine(&ArtDialogs.gotoArticleBox, "Article Number:", "", gotoArticleHandler, "Do it");
}

void gotoArticleHandler(Widget, XtPointer clientData, XtPointer) {
  CommandGuard guard(COMMAND_ANSWER);
  // Returns before the dialog is closed, so an answer that cannot run now leaves the question on
  // the screen.
  if (!guard.running) return;
  std::string typed = GetDialogValue(ArtDialogs.gotoArticleBox);
  closeDialog(&ArtDialogs.gotoArticleBox);
  if (dialogButtonNumber(clientData) != GOTO_ARTICLE_DO_IT || !inArticleMode()) return;
  TextUnsetSelection(Art.subjectText);
  if (typed.empty()) {
    mesgPane(MESG_INFO, 0, "%s", "No article number specified.");
    return;
  }
  // atol stops at the first character that is not a digit: "12x" gives 12, while "abc" gives 0 and
  // is refused below together with negative numbers.
  long n = atol(typed.c_str());
  if (n <= 0) {
    mesgPane(MESG_ERROR, 0, "Invalid article number `%s'.", typed.c_str());
    return;
  }
  FileCacheEntry** file = nullptr;
  const char* question = nullptr;
  // Any result but Current leaves before the index is touched. The article is reported as not
  // available only if the server has not been given up.
  if (moveToArticle(CurrentGroup, n, &file, &question) != MoveToArticle::Current) {
    if (!serverGivenUp()) notAvailable(n);
    return;
  }
  std::string status = question != nullptr ? question : "";
  // Held until the article is shown, so that a rebuilt index and the moved insertion point appear
  // as one change. No return may come between this and the matching enable.
  TextDisableRedisplay(Art.subjectText);
  // True means the index was built anew and is therefore in sorted order again, leaving nothing to
  // re-sort.
  if (listArticle(n)) {
    setSensitive("artResort", false);
    Art.listSorted = true;
  }
  // listArticle has made sure the line exists, so a failed search is an internal error here. The
  // insertion point must be set first because foundArticle shows the article of the line it is on.
  TextSetInsertionPoint(Art.subjectText, findArticle(n, false));
  foundArticle(file, status.c_str(), -1);
  TextEnableRedisplay(Art.subjectText);
}

void artListOldFunction(Widget widget, XEvent* event, String*, Cardinal* count) {
  if (!inArticleMode()) return;
  // Control or any parameter asks for a starting article; the plain command lists from the group's
  // first one.
  if ((eventModifiers(triggeringEvent(event)) & ControlMask) || hasParams(count)) {
    if (ArtDialogs.gotoArticleBox != nullptr) return;
    askLine(&ArtDialogs.gotoArticleBox, "First article to list:", "", artListOldHandler, "Do it");
    return;
  }
  // The command holds the guard already.
  TextUnsetSelection(Art.subjectText);
  listOldFrom(CurrentGroup->first);
  (void)widget;
}

void artListOldHandler(Widget, XtPointer clientData, XtPointer) {
  CommandGuard guard(COMMAND_ANSWER);
  if (!guard.running) return;
  int which = dialogButtonNumber(clientData);
  std::string typed = GetDialogValue(ArtDialogs.gotoArticleBox);
  closeDialog(&ArtDialogs.gotoArticleBox);
  if (which != LIST_OLD_DO_IT || !inArticleMode()) return;
  TextUnsetSelection(Art.subjectText);
  Newsgroup* g = CurrentGroup;
  // An empty answer keeps this value, the start of the present index.
  long start = Art.firstListedArticle;
  if (!typed.empty() && typed[0] == '+') {
    // "+N" reaches N numbers further back, but not before the group's first article. With 500
    // listed first, "+50" starts at 450, or at 470 if the group begins there.
    start = std::max(g->first, Art.firstListedArticle - atol(typed.c_str() + 1));
  } else if (!typed.empty()) {
    start = atol(typed.c_str());
    if (start <= 0) {
      mesgPane(MESG_ERROR, 0, "Invalid article number `%s'.", typed.c_str());
      return;
    }
    start = std::max(start, g->first);
  }
  listOldFrom(start);
}

void artSubSearchFunction(Widget, XEvent*, String*, Cardinal*) {
  if (!inArticleMode() || ArtDialogs.subSearchBox != nullptr) return;
  static const DialogButton buttons[] = {
      {"Abort", subSearchHandler, dialogButtonData(SUB_SEARCH_ABORT)},
      {"Forward", subSearchHandler, dialogButtonData(SUB_SEARCH_FORWARD)},
      {"Back", subSearchHandler, dialogButtonData(SUB_SEARCH_BACK)},
  };
  ArtDialogs.subSearchBox = CreateDialog(TopLevel, "Regular Expression:", "", buttons, 3);
  PopUpDialog(ArtDialogs.subSearchBox);
}

// An empty answer searches for the last expression again, in the direction of the button pressed.
// Abort leaves both the remembered expression and its direction alone.
void subSearchHandler(Widget, XtPointer clientData, XtPointer) {
  CommandGuard guard(COMMAND_ANSWER);
  if (!guard.running) return;
  int which = dialogButtonNumber(clientData);
  std::string typed = GetDialogValue(ArtDialogs.subSearchBox);
  bool search = false;
  if (which == SUB_SEARCH_FORWARD || which == SUB_SEARCH_BACK) {
    if (!typed.empty()) {
      ArtSearch.lastRegexp = typed;
      ArtSearch.haveLastRegexp = true;
      setSensitive("artContinue", true);
      search = true;
    } else if (ArtSearch.haveLastRegexp) {
      search = true;
    } else {
      mesgPane(MESG_INFO, 0, "%s", "No previous regular expression.");
    }
  }
  closeDialog(&ArtDialogs.subSearchBox);
  if (search && inArticleMode()) {
    // Stored as 1 or 0 rather than as the button's number, because artContinueFunction tests for 1
    // to go forward.
    ArtSearch.lastSearch = which == SUB_SEARCH_FORWARD ? 1 : 0;
    doSubSearch(ArtSearch.lastRegexp, ArtSearch.lastSearch == 1);
  }
}

void artContinueFunction(Widget, XEvent*, String*, Cardinal*) {
  if (!inArticleMode()) return;
  if (!ArtSearch.haveLastRegexp) {
    mesgPane(MESG_INFO, 0, "%s", "No previous regular expression.");
    return;
  }
  doSubSearch(ArtSearch.lastRegexp, ArtSearch.lastSearch == 1);
}

// artSave() opens the save dialog with the text used last (or saveString), offered selected;
// artSave(dialog, TEXT) opens it with TEXT to be continued; artSave(TEXT) saves with TEXT.
void artSaveFunction(Widget, XEvent*, String* params, Cardinal* count) {
  if (!inArticleMode()) return;
  Cardinal given = count != nullptr ? *count : 0;
  bool prefilled = given == 2 && strcmp(params[0], "dialog") == 0;
  // A single parameter is the save text itself, whatever it says, and no dialog opens.
  if (given == 1) {
    doSave(params[0], false, selectedArticles());
    return;
  }
  if (given != 0 && !prefilled) {
    mesgPane(MESG_ERROR, 0, "%s",
             "artSave takes a save text, or \"dialog\" and the text to offer in the dialog.");
    return;
  }
  if (ArtDialogs.saveBox != nullptr) return;
  if (!ArtDialogs.haveSaveString && app_resources.saveString != nullptr) {
    ArtDialogs.saveString = app_resources.saveString;
    ArtDialogs.haveSaveString = true;
  }
  static const DialogButton buttons[] = {
      {"Abort", saveHandler, dialogButtonData(SAVE_ABORT)},
      {"Save", saveHandler, dialogButtonData(SAVE_SAVE)},
  };
  // Taken only after the check for an open box, so a second artSave cannot replace the articles
  // the waiting dialog is about.
  ArtDialogs.saveNumbers = selectedArticles();
  ArtDialogs.saveGroup = CurrentGroup;
  const char* value = prefilled                   ? params[1]
                      : ArtDialogs.haveSaveString ? ArtDialogs.saveString.c_str()
                                                  : "";
  ArtDialogs.saveBox =
      CreateDialog(TopLevel, "FileName, |Command, +FolderName, or @FolderName?", value, buttons, 2);
  if (prefilled) DialogContinueValue(ArtDialogs.saveBox);
  PopUpDialog(ArtDialogs.saveBox);
}

void saveHandler(Widget, XtPointer clientData, XtPointer) {
  answerLineClosed(clientData, &ArtDialogs.saveBox, [](bool save, const std::string& typed) {
    std::vector<long> numbers;
    // Emptied before the button is looked at, so Abort also forgets the articles.
    numbers.swap(ArtDialogs.saveNumbers);
    if (!save) return;
    // Remembered even when the group has changed and nothing is saved below.
    ArtDialogs.saveString = typed;
    ArtDialogs.haveSaveString = true;
    if (inArticleMode() && CurrentGroup == ArtDialogs.saveGroup) doSave(typed, false, numbers);
  });
}

// Saves one MIME part of the article shown: the part named by the action's parameter, the only
// one there is, or the one the user picks from the list of its parts.
void artSaveAttachmentFunction(Widget, XEvent*, String* params, Cardinal* count) {
  // Zero means that there is no current article.
  if (!inArticleMode() || ArtNav.currentArticle == 0) return;
  if (count != nullptr && *count == 1) {
    (void)saveArticlePart(CurrentGroup, ArtNav.currentArticle, params[0], nullptr);
    return;
  }
  if (ArtDialogs.savePartBox != nullptr) return;
  std::vector<MimePartInfo> parts;
  if (!saveArticleParts(CurrentGroup, ArtNav.currentArticle, &parts)) return;
  if (parts.empty()) {
    mesgPane(MESG_INFO, 0, "Article %ld has no part to save.", ArtNav.currentArticle);
    return;
  }
  if (parts.size() == 1) {
    (void)saveArticlePart(CurrentGroup, ArtNav.currentArticle, parts[0].number.c_str(), nullptr);
    return;
  }
  std::string prompt = "Save which part?";
  for (const MimePartInfo& p : parts) prompt += "\n" + mimePartLine(p, true);
  // Keeps the answer tied to the article whose parts are listed, even if the user reads on in the
  // group before choosing.
  ArtDialogs.savePartArticle = ArtNav.currentArticle;
  askLine(&ArtDialogs.savePartBox, prompt.c_str(), parts[0].number.c_str(), savePartHandler,
          "Save");
}

void savePartHandler(Widget, XtPointer clientData, XtPointer) {
  answerLineClosed(clientData, &ArtDialogs.savePartBox, [](bool save, const std::string& typed) {
    if (!save || !inArticleMode()) return;
    // A copy, because the typed text is const and trimming is given a writable buffer.
    std::string text = typed;
    std::string number = utTrimSpaces(text.data());
    (void)saveArticlePart(CurrentGroup, ArtDialogs.savePartArticle, number.c_str(), nullptr);
  });
}

void artCancelFunction(Widget, XEvent*, String*, Cardinal*) {
  if (!inArticleMode()) return;
  // Static so that the pointer handed to confirmBox stays valid after this function has returned
  // and the question is still open.
  static std::string question;
  long number = 0;
  std::string subject;
  if (!cancelPrepare(&number, &subject)) return;
  ArtDialogs.cancelGroup = CurrentGroup;
  ArtDialogs.cancelNumber = number;
  question = cancelQuestion(subject);
  confirmBox(question.c_str(), MODE_ARTICLE, CONFIRM_ART_CANCEL, cancelConfirmed);
}
