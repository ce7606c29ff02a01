/*
 * Runs the mode in which the user decides where listed newsgroups go. The list text is held twice,
 * in AddString and in the list widget, and both must stay equal because line offsets taken from
 * the widget are applied to the string. Buttons, actions and the "after" question all end in
 * addFunction, which hands the chosen lines to addPlaceGroups, cuts them from the widget and
 * leaves for newsgroup mode once no line remains.
 */
#include "ui/addMode.h"

#include <X11/StringDefs.h>

#include <string>

#include "core/resources.h"
#include "core/screen.h"
#include "reading/internals.h"
#include "ui/Frame.h"
#include "ui/InfoLine.h"
#include "ui/Text.h"
#include "ui/Xmisc.h"
#include "ui/composeWindow.h"
#include "ui/dialogs.h"
#include "ui/ngMode.h"
#include "ui/resources_x.h"
#include "uistate/addPlace.h"
#include "uistate/cursor.h"
#include "uistate/modes.h"

namespace {

std::string AddString;
// While false, the next redraw sets the widget's text even if the string equals AddString.
bool AddShown = false;
Widget AddBox = nullptr;
ListModeFrame AddWidgets;  // the frame, its button box, info line and list

bool inAddMode() { return CurrentMode == MODE_ADD; }

// The unread icon when a listed group is watched, or else when there is unread news.
void setAddIcon(const std::string& list) {
  bool watched = false;
  std::string name;
  for (long pos = 0; pos < static_cast<long>(list.size()) && !watched; pos = lineAfter(list, pos)) {
    currentGroup(MODE_ADD, list, &name, pos);
    watched = watchingGroup(name.c_str());
  }
  // Fetched even when a watched group already decides the icon, since the title needs the count.
  long unread = unreadNews();
  xmSetIconAndName(watched || unread != 0 ? ICON_UNREAD : ICON_NORMAL);
  xmShowServerAndUnread(unread);
}

// Without ignored groups the two ignoring commands get no button.
void fillAddButtons(Widget box) {
  // The table entries are switched off before doButtons reads them; the sensitivity calls come
  // after it because they work on the filled box.
  if (app_resources.fullNewsrc) {
    setButtonActive(AddButtonList, "addIgnoreRest", false);
    setButtonActive(AddButtonList, "addIgnore", false);
  }
  doButtons(app_resources.addButtonList, box, AddButtonList, AddButtonListCount, 0);
  if (app_resources.fullNewsrc) {
    setButtonSensitive(box, "addIgnoreRest", false);
    setButtonSensitive(box, "addIgnore", false);
  }
}

// Selecting everything first makes addFunction, which takes the selected or current lines, act on
// the whole list.
void placeAll(int status) {
  TextDisableRedisplay(AddWidgets.list);
  TextSelectAll(AddWidgets.list);
  addFunction(false, nullptr, status);
  TextEnableRedisplay(AddWidgets.list);
}

}  // namespace

// CurrentMode must be set before the redraw, which returns at once in any other mode.
void switchToAddMode(const char* string) {
  PreviousMode = CurrentMode;
  CurrentMode = MODE_ADD;
  swapMode();
  setTopInfoLine("Select groups to `add', `quit' unsubscribes remaining groups");
  AddShown = false;
  redrawAddTextWidget(string, 0);
}

void redrawAddTextWidget(const char* string, long position) {
  if (!inAddMode() || AddWidgets.list == nullptr) return;
  std::string text = string != nullptr ? string : "";
  TextDisableRedisplay(AddWidgets.list);
  if (!AddShown || AddString != text) {
    AddString = text;
    AddShown = true;
    TextSetString(AddWidgets.list, AddString);
  }
  setCursorCurrent(AddString, &position);
  TextSetInsertionPoint(AddWidgets.list, position);
  TextEnableRedisplay(AddWidgets.list);
  setAddIcon(AddString);
}

void displayAddWidgets() {
  showListModeFrame(&AddWidgets, "addFrame", "list", fillAddButtons, nullptr);
}

void hideAddWidgets() { hideListModeFrame(AddWidgets); }

void addFunction(bool first, const char* afterGroup, int status) {
  if (!inAddMode()) return;
  long left = 0, right = 0;
  if (!TextGetSelectedOrCurrentLines(AddWidgets.list, &left, &right)) return;
  TextDisableRedisplay(AddWidgets.list);
  // With left 40 and cut 25, the widget loses offsets 40 up to 65, and the search for the new
  // current line starts at 40 again.
  long cut = addPlaceGroups(&AddString, left, right, first, afterGroup, status);
  if (cut > 0) TextReplace(AddWidgets.list, "", 0, left, left + cut);
  long pos = left;
  // No line is left to stand on: the state is reset and redisplay turned back on before the mode
  // changes.
  if (!setCursorCurrent(AddString, &pos)) {
    AddString.clear();
    AddShown = false;
    TextEnableRedisplay(AddWidgets.list);
    switchToNewsgroupMode(false);
    return;
  }
  TextSetInsertionPoint(AddWidgets.list, pos);
  TextEnableRedisplay(AddWidgets.list);
}

void addHandler(Widget, XtPointer clientData, XtPointer) {
  answerLine(clientData, &AddBox,
             [](const std::string& typed) { addFunction(false, typed.c_str(), 1); });
}

ZAF_DEFINE_SIMPLE_COMMAND(addQuit, inAddMode(), placeAll(0));
// Under fullNewsrc status 2 gives way to 0, so this does the same as addQuit.
ZAF_DEFINE_SIMPLE_COMMAND(addIgnoreRest, inAddMode(), placeAll(app_resources.fullNewsrc ? 0 : 2));

void addFirstFunction(Widget, XEvent*, String*, Cardinal*) { addFunction(true, nullptr, 1); }

void addLastFunction(Widget, XEvent*, String*, Cardinal*) { addFunction(false, nullptr, 1); }

void addAfterFunction(Widget, XEvent*, String*, Cardinal*) {
  // A non-null AddBox blocks a second question.
  if (!inAddMode() || AddBox != nullptr) return;
  askLine(&AddBox, "After which newsgroup?", "", addHandler, "Add");
}

void addUnsubFunction(Widget, XEvent*, String*, Cardinal*) { addFunction(false, nullptr, 0); }

void addIgnoreFunction(Widget, XEvent*, String*, Cardinal*) {
  addFunction(false, nullptr, app_resources.fullNewsrc ? 0 : 2);
}

ZAF_DEFINE_COMMAND(addFirst);
ZAF_DEFINE_COMMAND(addLast);
ZAF_DEFINE_COMMAND(addAfter);
ZAF_DEFINE_COMMAND(addUnsub);
ZAF_DEFINE_COMMAND(addIgnore);
