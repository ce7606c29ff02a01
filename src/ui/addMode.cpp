#include "ui/addMode.h"

#include <X11/StringDefs.h>
#include <X11/Xaw/Paned.h>

#include <string>

#include "core/resources.h"
#include "core/resources_x.h"
#include "core/screen.h"
#include "ui/ButtonBox.h"
#include "ui/Frame.h"
#include "ui/InfoLine.h"
#include "ui/Text.h"
#include "ui/Xmisc.h"
#include "reading/internals.h"
#include "ui/addPlace.h"
#include "ui/cursor.h"
#include "ui/dialogs.h"
#include "ui/modes.h"
#include "ui/ngMode.h"
#include "ui/pending.h"

namespace {

std::string AddString;
bool AddShown = false;
Widget AddBox = nullptr;
Widget AddFrame = nullptr;
Widget AddText = nullptr;
Widget AddInfoLine = nullptr;
Widget AddButtonBox = nullptr;

bool inAddMode() { return CurrentMode == MODE_ADD; }

// The unread icon when a listed group is watched, or else when there is unread news.
void setAddIcon(const std::string& list) {
  bool watched = false;
  std::string name;
  for (long pos = 0; pos < static_cast<long>(list.size()) && !watched; pos = lineAfter(list, pos)) {
    currentGroup(MODE_ADD, list, &name, pos);
    watched = watchingGroup(name.c_str());
  }
  xmSetIconAndName(watched || unreadNews() != 0 ? ICON_UNREAD : ICON_NORMAL);
}

void placeAll(int status) {
  TextDisableRedisplay(AddText);
  TextSelectAll(AddText);
  addFunction(false, nullptr, status);
  TextEnableRedisplay(AddText);
}

}  // namespace

void switchToAddMode(const char* string) {
  PreviousMode = CurrentMode;
  CurrentMode = MODE_ADD;
  swapMode();
  setTopInfoLine("Select groups to `add', `quit' unsubscribes remaining groups");
  AddShown = false;
  redrawAddTextWidget(string, 0);
}

void redrawAddTextWidget(const char* string, long position) {
  if (!inAddMode() || AddText == nullptr) return;
  std::string text = string != nullptr ? string : "";
  TextDisableRedisplay(AddText);
  if (!AddShown || AddString != text) {
    AddString = text;
    AddShown = true;
    TextSetString(AddText, AddString);
  }
  setCursorCurrent(AddString, &position);
  TextSetInsertionPoint(AddText, position);
  TextEnableRedisplay(AddText);
  setAddIcon(AddString);
}

void displayAddWidgets() {
  if (AddFrame == nullptr) {
    AddFrame = createModeFrame("addFrame");
    auto makeButtons = [] {
      AddButtonBox = ButtonBoxCreate("buttons", AddFrame);
      if (app_resources.fullNewsrc) {
        setButtonActive(AddButtonList, "addIgnoreRest", false);
        setButtonActive(AddButtonList, "addIgnore", false);
      }
      doButtons(app_resources.addButtonList, AddButtonBox, AddButtonList, AddButtonListCount, 0);
      if (app_resources.fullNewsrc) {
        setButtonSensitive(AddButtonBox, "addIgnoreRest", false);
        setButtonSensitive(AddButtonBox, "addIgnore", false);
      }
    };
    if (app_resources.buttonsOnTop) {
      makeButtons();
      AddInfoLine = InfoLineCreate("info", nullptr, AddFrame);
      AddText = TextCreate("list", true, AddFrame);
    } else {
      AddText = TextCreate("list", true, AddFrame);
      AddInfoLine = InfoLineCreate("info", nullptr, AddFrame);
      makeButtons();
    }
    TextSetLineSelections(AddText);
    TextDisableWordWrap(AddText);
    XawPanedSetRefigureMode(AddFrame, True);
    XtSetKeyboardFocus(AddFrame, AddText);
  } else {
    XtManageChild(AddFrame);
  }
  TopInfoLine = AddInfoLine;
}

void hideAddWidgets() {
  if (AddFrame != nullptr) XtUnmanageChild(AddFrame);
}

void addFunction(bool first, const char* afterGroup, int status) {
  if (!inAddMode()) return;
  long left = 0, right = 0;
  if (!TextGetSelectedOrCurrentLines(AddText, &left, &right)) return;
  TextDisableRedisplay(AddText);
  long cut = addPlaceGroups(&AddString, left, right, first, afterGroup, status);
  if (cut > 0) TextReplace(AddText, "", 0, left, left + cut);
  long pos = left;
  if (!setCursorCurrent(AddString, &pos)) {
    AddString.clear();
    AddShown = false;
    TextEnableRedisplay(AddText);
    switchToNewsgroupMode(false);
    return;
  }
  TextSetInsertionPoint(AddText, pos);
  TextEnableRedisplay(AddText);
}

void addHandler(Widget, XtPointer clientData, XtPointer) {
  if (inCommand) return;
  inCommand = 1;
  zafBusyCursor();
  if (clientData != nullptr) {
    std::string typed = GetDialogValue(AddBox);
    addFunction(false, typed.c_str(), 1);
  }
  PopDownDialog(AddBox);
  AddBox = nullptr;
  zafUnbusyCursor();
  inCommand = 0;
}

void addQuitFunction(Widget, XEvent*, String*, Cardinal*) {
  if (inAddMode()) placeAll(0);
}

void addIgnoreRestFunction(Widget, XEvent*, String*, Cardinal*) {
  if (inAddMode()) placeAll(app_resources.fullNewsrc ? 0 : 2);
}

void addFirstFunction(Widget, XEvent*, String*, Cardinal*) { addFunction(true, nullptr, 1); }

void addLastFunction(Widget, XEvent*, String*, Cardinal*) { addFunction(false, nullptr, 1); }

void addAfterFunction(Widget, XEvent*, String*, Cardinal*) {
  if (!inAddMode() || AddBox != nullptr) return;
  static const DialogButton buttons[] = {
      {"Abort", addHandler, reinterpret_cast<XtPointer>(0)},
      {"Add", addHandler, reinterpret_cast<XtPointer>(1)},
  };
  AddBox = CreateDialog(TopLevel, "After which newsgroup?", "", buttons, 2);
  PopUpDialog(AddBox);
}

void addUnsubFunction(Widget, XEvent*, String*, Cardinal*) { addFunction(false, nullptr, 0); }

void addIgnoreFunction(Widget, XEvent*, String*, Cardinal*) {
  addFunction(false, nullptr, app_resources.fullNewsrc ? 0 : 2);
}

ZAF_DEFINE_COMMAND(addQuit);
ZAF_DEFINE_COMMAND(addIgnoreRest);
ZAF_DEFINE_COMMAND(addFirst);
ZAF_DEFINE_COMMAND(addLast);
ZAF_DEFINE_COMMAND(addAfter);
ZAF_DEFINE_COMMAND(addUnsub);
ZAF_DEFINE_COMMAND(addIgnore);
