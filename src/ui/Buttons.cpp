/*
 * Runs user commands one at a time and builds the buttons that start them. A key action or button
 * callback reaches runCommand, whose CommandGuard claims the shared marks inCommand and
 * inSubCommand, or drops the command when they are taken. The button tables feed both sides:
 * createButtons registers their actions with the toolkit, and doButtons turns their active entries
 * into widgets. confirmBox holds an action back until generalHandler receives the answer. The last
 * part walks the selected lines of a list view through one shared iterator, which a start call
 * must set before the steps.
 */
#include "ui/Buttons.h"

#include <X11/StringDefs.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/mesg.h"
#include "core/resources.h"
#include "core/screen.h"
#include "core/zaf.h"
#include "nntp/server.h"
#include "ui/ButtonBox.h"
#include "ui/InfoLine.h"
#include "ui/Text.h"
#include "ui/addMode.h"
#include "ui/allMode.h"
#include "ui/artMode.h"
#include "ui/background.h"
#include "ui/dialogs.h"
#include "ui/ngMode.h"
#include "ui/resources_x.h"
#include "ui/xthelper.h"
#include "uistate/cursor.h"
#include "uistate/modes.h"

// ---- Running commands ----------------------------------------------------------------------------

namespace {

// A sub-command is refused only when both marks are set, so it may start inside a main command
// (inCommand 1, inSubCommand 0) but not inside another sub-command. The other kinds need inCommand
// to be 0, so a running sub-command keeps them out too.
bool commandMayStart(CommandKind kind) {
  return kind == COMMAND_SUB ? !(inCommand && inSubCommand) : !inCommand;
}

// Commands that only move a cursor or scroll a view: they neither ask the server nor touch
// what background work works on, so they run at once even while that work waits for a slow
// server.  Every other command first brings such work to its end (ui/background.h).
bool movesOnly(CommandFunction function) {
  // Functions are compared by address. A pure cursor command left out of this list still works but
  // first waits for background work; a command that changes data must stay out, or it would run in
  // the middle of that work.
  static const CommandFunction moves[] = {
      artUpFunction,         artDownFunction,       artScrollFunction,
      artScrollBackFunction, artScrollLineFunction, artScrollBackLineFunction,
      artScrollEndFunction,  artScrollBeginningFunction, artScrollIndexFunction,
      artScrollIndexBackFunction, ngNextFunction, ngPrevFunction,
      ngScrollFunction,      ngScrollBackFunction,  allNextFunction,
      allPrevFunction,       allScrollFunction,     allScrollBackFunction,
  };
  for (CommandFunction f : moves)
    if (f == function) return true;
  return false;
}

void runCommand(CommandFunction function, Widget widget, XEvent* event, String* params,
                Cardinal* count) {
  CommandGuard guard(COMMAND_MAIN);
  if (!guard.running) return;
  // Comes after the guard is taken, so a command that tries to start during the settling is
  // dropped.
  if (!movesOnly(function)) backgroundSettle();
  function(widget, event, params, count);
}

}  // namespace

// `running` is worked out in the initializer list, before the body changes the marks it depends
// on. Callers must test it, since a refused guard is still constructed.
CommandGuard::CommandGuard(CommandKind commandKind)
    : kind(commandKind), running(commandMayStart(commandKind)) {
  if (!running) return;
  if (kind == COMMAND_SUB) {
    // Counts up instead of storing 1, so that the destructor's decrement gives back the
    // surrounding command's mark: 1 becomes 2 and then 1 again, while 0 becomes 1 and then 0.
    ++inCommand;
    inSubCommand = 1;
  } else {
    inCommand = 1;
    // A command starts with the server ready to be asked, whatever an earlier one gave up.
    serverGiveUpEnd();
  }
  if (kind != COMMAND_ANSWER) removeTimeOut();
  zafBusyCursor();
}

CommandGuard::~CommandGuard() {
  // A refused guard must leave here: going on would clear the marks of the command that is still
  // running and take away its busy cursor.
  if (!running) return;
  zafUnbusyCursor();
  if (kind != COMMAND_ANSWER) addTimeOut();
  if (kind == COMMAND_SUB) {
    --inCommand;
    inSubCommand = 0;
  } else {
    inCommand = 0;
    // The sub-command branch has no such call, so giving up on the server lasts until the
    // surrounding command is over.
    serverGiveUpEnd();
  }
}

void runCommandAction(CommandFunction function, Widget widget, XEvent* event, String* params,
                      Cardinal* count) {
  runCommand(function, widget, event, params, count);
}

// A button has no action arguments to pass on, so a command function must expect null for event,
// params and count.
void runCommandButton(CommandFunction function, Widget widget) {
  runCommand(function, widget, nullptr, nullptr, nullptr);
}

// Unlike runCommand, this does not settle background work first, so the press takes effect without
// waiting for it.
void runSubCommandButton(CommandFunction function, Widget widget) {
  CommandGuard guard(COMMAND_SUB);
  if (guard.running) function(widget, nullptr, nullptr, nullptr);
}

// ---- Button tables -------------------------------------------------------------------------------

ButtonListEntry NewsgroupButtonList[] = {
    ZAF_BUTTON(ngQuit, "Quit ZAF"),
    ZAF_BUTTON(ngRead, "Read the articles in the current group"),
    ZAF_BUTTON(ngNext, "Move the cursor to the next group"),
    ZAF_BUTTON(ngPrev, "Move the cursor to the previous group"),
    ZAF_BUTTON(ngScroll, "Scroll the newsgroups list forward"),
    ZAF_BUTTON(ngScrollBack, "Scroll the newsgroups list backward"),
    ZAF_BUTTON(ngCatchUp, "Mark all articles in the current group as read"),
    ZAF_BUTTON(ngSubscribe, "Subscribe to a group"),
    ZAF_BUTTON(ngUnsub, "Unsubscribe from the current group"),
    ZAF_BUTTON(ngGoto, "Go to a newsgroup (and subscribe, if necessary)"),
    ZAF_BUTTON(ngAllGroups, "View all available groups, with option to subscribe"),
    ZAF_BUTTON(ngRescan, "Query the news server for new articles and groups"),
    ZAF_BUTTON(ngGetList, "Get a complete list of groups from the news server"),
    ZAF_BUTTON(ngPrevGroup, "Return to the group just visited (and subscribe, if necessary)"),
    ZAF_BUTTON(ngListOld, "Show groups with no new articles (toggle)"),
    ZAF_BUTTON(ngSelect, "Mark current selection for subsequent move operations"),
    ZAF_BUTTON(ngMove, "Move previously selected groups in front of the current selection"),
    ZAF_BUTTON(ngExit, "Quit ZAF, leaving the .newsrc file unchanged since the last rescan"),
    ZAF_BUTTON(ngCheckPoint, "Update the .newsrc file"),
    ZAF_BUTTON(ngGripe, "Mail a gripe to the ZAF maintainers"),
    ZAF_BUTTON(ngPost, "Post an article to one or more newsgroups"),
    ZAF_BUTTON(ngPostAndMail, "Post an article to one or more newsgroups and mail it"),
    ZAF_BUTTON(ngMail, "Send a mail message"),
};
// Counted here because sizeof needs the complete array; other modules see only an extern
// declaration without a size.
int NewsgroupButtonListCount = sizeof NewsgroupButtonList / sizeof NewsgroupButtonList[0];

// The order of the entries is the order of the buttons when no button-list resource is given.
// ZAF_BUTTON makes the name string from the command's identifier, so renaming a command also
// changes the word that resources must use.
ButtonListEntry AddButtonList[] = {
    ZAF_BUTTON(addQuit, "Quit add mode, unsubscribe all remaining groups"),
    ZAF_BUTTON(addIgnoreRest, "Quit add mode, ignoring all remaining groups"),
    ZAF_BUTTON(addFirst, "Add the selected group(s) to the beginning of the .newsrc file"),
    ZAF_BUTTON(addLast, "Add the selected group(s) to the end of the .newsrc file"),
    ZAF_BUTTON(addAfter, "Add the selected group(s) after a particular group in the .newsrc file"),
    ZAF_BUTTON(addUnsub, "Add the selected group(s) as unsubscribed"),
    ZAF_BUTTON(addIgnore, "Ignore the selected group(s)"),
};
int AddButtonListCount = sizeof AddButtonList / sizeof AddButtonList[0];

ButtonListEntry AllButtonList[] = {
    ZAF_BUTTON(allQuit, "Return to newsgroup mode, saving changes"),
    ZAF_BUTTON(allNext, "Move the cursor to the next group"),
    ZAF_BUTTON(allPrev, "Move the cursor to the previous group"),
    ZAF_BUTTON(allScroll, "Scroll the ALL groups screen forward"),
    ZAF_BUTTON(allScrollBack, "Scroll the ALL groups screen backward"),
    ZAF_BUTTON(allSearch, "Search the group list"),
    ZAF_BUTTON(allLimit, "Display a subset of the group list"),
    ZAF_BUTTON(allSub, "Subscribe to current group, leaving .newsrc position unchanged"),
    ZAF_BUTTON(allFirst, "Subscribe to the selected group(s); put at the beginning of the .newsrc file"),
    ZAF_BUTTON(allLast, "Subscribe to the selected group(s); put at the end of the .newsrc file"),
    ZAF_BUTTON(allAfter, "Subscribe to the selected group(s); put after a specified group in the .newsrc file"),
    ZAF_BUTTON(allUnsub, "Unsubscribe to the selected group(s)"),
    ZAF_BUTTON(allIgnore, "Ignore the selected group(s)"),
    ZAF_BUTTON(allGoto, "Go to the current newsgroup"),
    ZAF_BUTTON(allSelect, "Mark current selection for subsequent move operations"),
    ZAF_BUTTON(allMove, "Move previously selected groups to the current position"),
    ZAF_BUTTON(allToggle, "Change order of groups: alphabetical/.newsrc order"),
    ZAF_BUTTON(allPost, "Post to the current newsgroup"),
    ZAF_BUTTON(allPostAndMail, "Post to the current newsgroup and mail the posting to someone"),
    ZAF_BUTTON(allMail, "Send a mail message"),
};
int AllButtonListCount = sizeof AllButtonList / sizeof AllButtonList[0];

// ---- Actions -------------------------------------------------------------------------------------

namespace {

// These actions stand in no button table, so they are listed by hand. doTheRightThing takes the
// command guard itself.
XtActionsRec TopActions[] = {
    {const_cast<String>("doTheRightThing"), doTheRightThing},
    {const_cast<String>("doPrefetch"), doPrefetch},
};

// Registers the actions of a mode's commands, one for each entry of its button table.  The
// records stay alive for the whole run.
void addModeActions(const ButtonListEntry* table, int count) {
  // Growing the outer vector moves the inner ones, but their element arrays stay at the same
  // address, so records handed over earlier remain where they were.
  static std::vector<std::vector<XtActionsRec>> registered;
  std::vector<XtActionsRec>& actions = registered.emplace_back();
  for (int i = 0; i < count; ++i)
    actions.push_back({const_cast<String>(table[i].name), table[i].action});
  // The array's address is taken only after the last push_back, since each push_back may move the
  // records.
  XtAppAddActions(TopContext, actions.data(), static_cast<Cardinal>(actions.size()));
}

}  // namespace

// Needs TopContext to exist. Each call stores and registers a new set of records, so one call per
// run is enough.
void createButtons() {
  XtAppAddActions(TopContext, TopActions, XtNumber(TopActions));
  addModeActions(NewsgroupButtonList, NewsgroupButtonListCount);
  addModeActions(ArtButtonList, ArtButtonListCount);
  addModeActions(ArtSpecButtonList, ArtSpecButtonListCount);
  addModeActions(AddButtonList, AddButtonListCount);
  addModeActions(AllButtonList, AllButtonListCount);
}

// ---- Filling a box -------------------------------------------------------------------------------

namespace {

void addButton(Widget box, const ButtonListEntry& entry, int kind) {
  Widget button = ButtonBoxAddButton(entry.name, entry.callbacks, box);
  if (entry.helpText == nullptr) return;
  // The help text's pointer itself is the handler's client data, so the string must live as long
  // as the button; the string literals of the tables do.
  XtAddEventHandler(button, EnterWindowMask | LeaveWindowMask, False,
                    kind == 0 ? topInfoHandler : bottomInfoHandler,
                    const_cast<char*>(entry.helpText));
}

}  // namespace

// Rebuilds the box from nothing, so a changed `active` flag shows only after the next call. With a
// list, its words set the order: ngRead before ngQuit puts the Read button first although the
// table starts with ngQuit. A word given twice makes two buttons.
void doButtons(const char* list, Widget box, ButtonListEntry* table, int count, int kind) {
  ButtonBoxEmpty(box);
  if (list != nullptr) {
    for (const std::string& word : splitButtonList(list)) {
      int i = 0;
      while (i < count && word != table[i].name) ++i;
      // Reaching `count` means that no entry matched, so table[i] must not be read. The remaining
      // words are still handled.
      if (i == count) {
        mesgPane(MESG_ERROR, 0, "ZAF error: bad button name `%s'.", word.c_str());
        continue;
      }
      if (table[i].active) addButton(box, table[i], kind);
    }
  } else {
    for (int i = 0; i < count; ++i) {
      if (table[i].active) addButton(box, table[i], kind);
    }
  }
  ButtonBoxDoneAdding(box);
}

void setButtonActive(ButtonListEntry* table, const char* name, bool active) {
  // The tables have no end marker and no count is passed, so only a match ends this loop. Existing
  // buttons are not touched.
  for (ButtonListEntry* e = table;; ++e) {
    if (std::strcmp(e->name, name) == 0) {
      e->active = active;
      return;
    }
  }
}

void setButtonSensitive(Widget box, const char* name, bool sensitive) {
  if (box == nullptr) return;
  // The lookup goes by widget name, which is the command's name. It finds nothing when the button
  // list left the command out or its entry was inactive.
  Widget button = XtNameToWidget(box, name);
  if (button != nullptr) XtSetSensitive(button, sensitive ? True : False);
}

// ---- Confirmation --------------------------------------------------------------------------------

namespace {

// Not null while a question is showing; confirmBox uses it to tell whether a dialog must be made.
Widget ConfirmBox = nullptr;
// What "Yes" will run; generalHandler empties it with either answer.
void (*ConfirmAction)() = nullptr;

// The buttons of the confirmation dialog.
enum ConfirmButton { CONFIRM_BUTTON_NO, CONFIRM_BUTTON_YES };

}  // namespace

void confirmBox(const char* question, int mode, int flag, void (*action)()) {
  // The mode is checked when the question is asked. An outcome other than asking leaves a question
  // already on screen, and its action, as they are.
  switch (confirmDecision(CurrentMode, mode, app_resources.confirmFlags, flag)) {
    case CONFIRM_DO_NOTHING:
      return;
    case CONFIRM_RUN_NOW:
      action();
      return;
    default:
      break;
  }
  ConfirmAction = action;
  if (ConfirmBox != nullptr) {
    // The question must name what "Yes" will do.
    SetDialogTitle(ConfirmBox, question);
    return;
  }
  static const DialogButton buttons[] = {
      {"No", generalHandler, dialogButtonData(CONFIRM_BUTTON_NO)},
      {"Yes", generalHandler, dialogButtonData(CONFIRM_BUTTON_YES)},
  };
  ConfirmBox = CreateDialog(TopLevel, question, nullptr, buttons, 2);
  PopUpDialog(ConfirmBox);
}

// While another command runs, the press is dropped: the dialog stays open and the action stays
// stored for a later press.
void generalHandler(Widget, XtPointer clientData, XtPointer) {
  CommandGuard guard(COMMAND_ANSWER);
  if (!guard.running) return;
  closeDialog(&ConfirmBox);
  void (*action)() = ConfirmAction;
  // Cleared before the action runs, because the action may itself call confirmBox and store a new
  // one, which clearing afterwards would lose.
  ConfirmAction = nullptr;
  if (dialogButtonNumber(clientData) == CONFIRM_BUTTON_YES && action != nullptr) action();
}

// ---- The reading key -----------------------------------------------------------------------------

void doTheRightThing(Widget widget, XEvent* event, String* params, Cardinal* count) {
  CommandGuard guard(COMMAND_ANSWER);
  if (!guard.running) return;
  // The else branches matter: a reading command may change CurrentMode, and the new mode's command
  // must not run on the same key press. In other modes the key does nothing.
  if (CurrentMode == MODE_NEWSGROUP) ngDoTheRightThing(widget, event, params, count);
  else if (CurrentMode == MODE_ARTICLE) artDoTheRightThing(widget, event, params, count);
  else if (CurrentMode == MODE_ALL_GROUPS) allDoTheRightThing(widget, event, params, count);
}

// ---- Iterating over selected lines ---------------------------------------------------------------

namespace {

// One state serves all list views, so a new start call abandons an iteration still under way.
ListIterator IteratorState;

}  // namespace

bool anyIterator(Widget textView, std::string* string, bool isGroup, bool start, bool remove,
                 long* position, std::string* item) {
  if (start) {
    long left = 0, right = 0;
    // The range is stored even when nothing was found. The selection is cleared only when there
    // was something to take.
    bool any = TextGetSelectedOrCurrentLines(textView, &left, &right);
    IteratorState = ListIterator{left, right};
    if (position != nullptr) *position = left;
    if (!any) return false;
    TextUnsetSelection(textView);
    return true;
  }
  // Read before the step, which moves the state on to the next line.
  if (position != nullptr) *position = IteratorState.position;
  std::string scratch;
  // Stays -1 unless the step took a line out of the string; otherwise it tells where the same line
  // must leave the view, which keeps the two in agreement.
  long removedAt = -1;
  if (!listIteratorStep(&IteratorState, string, isGroup, CurrentMode, remove,
                        item != nullptr ? item : &scratch, &removedAt))
    return false;
  if (removedAt >= 0) TextRemoveLine(textView, removedAt);
  return true;
}

bool moveBlockTarget(Widget textView, std::string* string, long first, long last,
                     std::string* block, long* target) {
  if (first == last) {
    mesgPane(MESG_INFO, 0, "%s", "No newsgroups were selected.");
    return false;
  }
  *block = buildString(first, last, *string);
  *target = 0;
  // Only the start call is needed, to get the line's position. It also clears the selection, even
  // if the target is then refused.
  anyIterator(textView, string, true, true, false, target, nullptr);
  // Both ends count: with first 40 and last 100, targets 40 to 101 are refused, while 39 and 102
  // pass. Putting the block in front of itself or of the line that follows it would change
  // nothing.
  if (first <= *target && *target <= last + 1) {
    mesgPane(MESG_ERROR, 0, "%s",
             "New position for newsgroups can't be\n\tin block of selected newsgroups.\n\t"
             "Newsgroups have not been moved.");
    return false;
  }
  return true;
}
