/*
 * Runs one composition at a time, in its own window or in an external editor, from the template to
 * sending or aborting. The entry points build a template and set PostingMode; composePane then
 * adds the article and signature and opens the window or calls Call_Editor. An ended editor comes
 * in through processMessage, is handled under a command guard by editorEndedHandler, and may lead
 * back to Call_Editor. Header, PostingMode and the static variables are shared by both ways of
 * editing; closeComposition clears the widgets, the text and Header but leaves PostingMode and the
 * editor's file to its callers.
 */
#include "ui/composeWindow.h"

#include <X11/Shell.h>
#include <X11/StringDefs.h>
#include <X11/Xaw/Label.h>
#include <X11/Xaw/Paned.h>
#include <X11/cursorfont.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "compose/compose.h"
#include "compose/editor.h"
#include "compose/editor_end.h"
#include "core/error_hnds.h"
#include "core/files.h"
#include "core/mesg.h"
#include "core/mesg_strings.h"
#include "core/resources.h"
#include "ui/resources_x.h"
#include "core/utils.h"
#include "core/zaf.h"
#include "ui/ButtonBox.h"
#include "ui/Frame.h"
#include "ui/Text.h"
#include "ui/dialogs.h"
#include "ui/xthelper.h"

Widget ComposeTopLevel = nullptr;

namespace {

// Call_Editor moves the state to RUNNING, processMessage from RUNNING to DONE, and
// closeComposition back to NONE. DONE stays set while the user is being asked, until the editor is
// started again or the composition closes.
constexpr int EDIT_NONE = 0;
constexpr int EDIT_RUNNING = 1;
constexpr int EDIT_DONE = 2;

// The composition: open at all (window or editor), and its parts.
bool ComposeOpen = false;
Widget ComposeLabel = nullptr;
Widget ComposeText = nullptr;
Widget ComposeButtonBox = nullptr;
// Filled by setTitle even when there is no label yet, because composePane sets the title before
// openWindow creates the label from it. A title over 127 bytes is cut.
char titleStorage[128];
// With the external editor: the text, its file, the editor's state, and the file's state as
// the program last wrote it (what "no change" compares with).
std::string EditorText;
std::string EditorFileName;
int editing_status = EDIT_NONE;
EditorFileState originalBuf;
// The user changed the text at least once (a text to keep should the editor fail later).
bool EditorEverChanged = false;
Widget IncludeBox = nullptr;
// The name last included, as typed; it outlives the composition and is offered in the next file
// name dialog.
std::string IncludeString;
Cursor compCursor = 0;
bool ActionsAdded = false;

bool usesEditor() { return app_resources.editorCommand && *app_resources.editorCommand; }

// The text of the composition.
std::string currentText() {
  // With the window the widget holds the text and EditorText stays empty. With the editor,
  // EditorText holds what was last written or read back, which can be older than the file while
  // the editor runs.
  if (ComposeText) return TextGetString(ComposeText);
  return EditorText;
}

void removeEditorFile() {
  if (!EditorFileName.empty()) unlink(EditorFileName.c_str());
  EditorFileName.clear();
}

// Closes the composition (the window, the header record); the editor's file is the caller's.
void closeComposition() {
  // The include dialog is a child of the composition's shell, so it goes first, while its widgets
  // still exist.
  if (IncludeBox) closeDialog(&IncludeBox);
  if (ComposeTopLevel) {
    XtPopdown(ComposeTopLevel);
    if (ComposeText) TextDestroy(ComposeText);
    XtDestroyWidget(ComposeTopLevel);
  }
  ComposeTopLevel = ComposeLabel = ComposeText = ComposeButtonBox = nullptr;
  ComposeOpen = false;
  EditorText.clear();
  EditorEverChanged = false;
  editing_status = EDIT_NONE;
  freeHeader(&Header);
}

// The editor could not be started or its file not written: the composition ends.  A text the
// user had already changed goes to the dead-letter file first.
int editorFailed(int name) {
  bool keep = EditorEverChanged && !EditorText.empty();
  if (keep && !saveDeadLetter(EditorText)) {
    // Not saved: the text stays in the (still readable) editor file, which is left in place.
    mesgPane(MESG_ERROR, name, "The text remains in `%s'.", EditorFileName.c_str());
    // removeEditorFile skips an empty name, so forgetting the name is what spares the file.
    EditorFileName.clear();
  }
  removeEditorFile();
  int mode = PostingMode;
  closeComposition();
  mesgPane(MESG_INFO, name, "Aborted %s.", composeAbortedWord(mode));
  if (keep) mesgPane(MESG_INFO, name, "Saving in `%s'.", utTildeExpand(app_resources.deadLetters));
  return -1;
}

// Starts the external editor.  `fromText`: on a new file holding EditorText; else on the file
// it edited last.  `keepChanged`: a new file counts as changed when the last one was.
int Call_Editor(bool fromText, bool keepChanged) {
  int name = newMesgPaneName();
  // A restart with `fromText` false skips this block, so the file and originalBuf stay as they
  // are: a user who changed the file, chose to edit again and then quits at once is still compared
  // with the version first written, and the text counts as changed.
  if (editing_status == EDIT_NONE || fromText) {
    bool previousChanged = false;
    std::string previous = EditorFileName;
    if (!previous.empty() && keepChanged) {
      EditorFileState state;
      int error = 0;
      // A file that cannot be examined counts as changed, so that the text is not later dropped as
      // untouched.
      previousChanged = !editorFileState(previous.c_str(), &state, &error) || !(state == originalBuf);
    }
    editing_status = EDIT_RUNNING;
    std::string fresh;
    EditorFileState state;
    int error = 0;
    if (!editorWriteFile(EditorText, &fresh, &state, &error)) {
      mesgPane(MESG_ERROR, name, "Cannot open temporary file `%s':\n\t%s.", fresh.c_str(),
               mesgErrorText(error));
      if (!fresh.empty()) unlink(fresh.c_str());
      return editorFailed(name);
    }
    // The file replaced goes now; the one edited last is removed when the composition ends.
    if (!previous.empty()) unlink(previous.c_str());
    // Reached once the new file is written: on failure EditorFileName still names the previous
    // file, which editorFailed then removes or leaves.
    EditorFileName = fresh;
    originalBuf = state;
    // The program's own rewrite would otherwise hide the user's earlier changes: quitting the
    // editor without touching the new file would give Unchanged and end the composition. With size
    // -1 the states differ and the question is asked.
    if (keepChanged && previousChanged) originalBuf.size = -1;  // never equal to a real file
  }
  editing_status = EDIT_RUNNING;
  std::string display = TopLevel ? DisplayString(XtDisplay(TopLevel)) : "";
  std::string line = editorCommandLine(app_resources.editorCommand, EditorFileName, display);
  int error = 0;
  if (!editorStart(line, outchannel, &error)) {
    mesgPane(MESG_ERROR, name, "Cannot execute editor command `%s':\n\t%s.", line.c_str(),
             mesgErrorText(error));
    return editorFailed(name);
  }
  return 0;
}

void setTitle(const std::string& title) {
  snprintf(titleStorage, sizeof titleStorage, "%s", title.c_str());
  if (ComposeLabel)
    XtVaSetValues(ComposeLabel, XtNlabel, TextForLabel(ComposeLabel, titleStorage).c_str(),
                  nullptr);
}

void compose_buttons(Widget box) {
  ComposeButtonStates s = composeButtonStates(PostingMode);
  setButtonActive(CompButtonList, "compSwitchFollowup", s.switchFollowup);
  setButtonActive(CompButtonList, "compSwitchReply", s.switchReply);
  setButtonActive(CompButtonList, "compSwitchBoth", s.switchBoth);
  setButtonActive(CompButtonList, "compIncludeArticle", s.includeArticle);
  doButtons(nullptr, box, CompButtonList, CompButtonListCount, 0);
}

Cursor compositionCursor(Display* display) {
  if (compCursor) return compCursor;
  compCursor = xthPointerCursor(display, XC_left_ptr);
  return compCursor;
}

void addActions() {
  if (ActionsAdded || !TopContext) return;
  static XtActionsRec actions[] = {
      {(String) "compAbort", compAbortAction},
      {(String) "compSwitchFollowup", compSwitchFollowupAction},
      {(String) "compSwitchReply", compSwitchReplyAction},
      {(String) "compSwitchBoth", compSwitchBothAction},
      {(String) "compSend", compSendAction},
      {(String) "compSave", compSaveAction},
      {(String) "compIncludeArticle", compIncludeArticleAction},
      {(String) "compIncludeFile", compIncludeFileAction},
  };
  XtAppAddActions(TopContext, actions, XtNumber(actions));
  ActionsAdded = true;
}

void openWindow(const std::string& text, size_t insertPos) {
  addActions();
  Dimension width = 0, height = 0;
  XtVaGetValues(TopLevel, XtNwidth, &width, XtNheight, &height, nullptr);
  ComposeTopLevel = XtVaCreatePopupShell("Composition", topLevelShellWidgetClass, TopLevel,
                                         XtNinput, True, XtNsaveUnder, False, nullptr);
  Widget pane = XtVaCreateManagedWidget("pane", panedWidgetClass, ComposeTopLevel, XtNwidth,
                                        width, XtNheight, height, nullptr);
  ComposeLabel = XtVaCreateManagedWidget("label", labelWidgetClass, pane, XtNlabel, titleStorage,
                                         XtNskipAdjust, True, nullptr);
  if (std::string shown = TextForLabel(ComposeLabel, titleStorage); shown != titleStorage)
    XtVaSetValues(ComposeLabel, XtNlabel, shown.c_str(), nullptr);
  ComposeText = TextCreate("text", false, pane);
  TextSetString(ComposeText, text);
  ComposeButtonBox = ButtonBoxCreate("box", pane);
  compose_buttons(ComposeButtonBox);
  XtRealizeWidget(ComposeTopLevel);
  // The window manager's close button aborts the composition (its text is kept).
  Atom deleteWindow = XInternAtom(XtDisplay(ComposeTopLevel), "WM_DELETE_WINDOW", False);
  XSetWMProtocols(XtDisplay(ComposeTopLevel), XtWindow(ComposeTopLevel), &deleteWindow, 1);
  // Matches any WM_PROTOCOLS message; WM_DELETE_WINDOW is the one protocol registered above.
  // Parsed once and shared by later composition windows.
  static XtTranslations closeTranslations =
      XtParseTranslationTable("<Message>WM_PROTOCOLS: compAbort()");
  XtOverrideTranslations(ComposeTopLevel, closeTranslations);
  XtSetKeyboardFocus(ComposeTopLevel, ComposeText);
  Dimension labelHeight = 0;
  XtVaGetValues(ComposeLabel, XtNheight, &labelHeight, nullptr);
  // Equal minimum and maximum pin the label's pane at its natural height, so a resize goes to the
  // other panes.
  XtVaSetValues(ComposeLabel, XtNmin, labelHeight, XtNmax, labelHeight, nullptr);
  XtVaSetValues(ComposeText, XtNallowResize, True, nullptr);
  XDefineCursor(XtDisplay(ComposeTopLevel), XtWindow(ComposeTopLevel),
                compositionCursor(XtDisplay(ComposeTopLevel)));
  // An insertion point past the end is moved to the end: 500 in a text of 300 becomes 300.
  long length = TextGetLength(ComposeText);
  long at = static_cast<long>(insertPos);
  TextSetInsertionPoint(ComposeText, at < length ? at : length);
  XtPopup(ComposeTopLevel, XtGrabNone);
}

// Sends the composition; closes it, or goes back to the text (the window, or the editor).
void sendComposition() {
  std::string text = currentText();
  SendOutcome out;
  compSendText(Header, PostingMode, &text, &out);
  PostingMode = out.mode;
  if (out.action == SEND_CLOSE) {
    removeEditorFile();
    closeComposition();
    return;
  }
  if (out.bell && TopLevel) XBell(XtDisplay(TopLevel), 0);
  if (ComposeText) {
    if (out.changed) TextSetString(ComposeText, text);
    // npos means the outcome has no position of its own; the insertion point is then not set here.
    if (out.insertPos != std::string::npos) {
      long length = TextGetLength(ComposeText);
      long at = static_cast<long>(out.insertPos);
      TextSetInsertionPoint(ComposeText, at < length ? at : length);
    }
    setTitle(composeTitle(PostingMode, Header));
    return;
  }
  // A text altered by the send step must reach the editor in a new file; `keepChanged` carries
  // over that the user had edited the old one. Without a change the editor reopens its existing
  // file.
  if (out.changed) {
    EditorText = text;
    Call_Editor(true, true);
  } else {
    Call_Editor(false, false);
  }
}

void switchTo(int mode) {
  if (!ComposeOpen || !composeModeIsResponse(PostingMode)) return;
  PostingMode = mode;
  if (ComposeText) {
    std::string text = TextGetString(ComposeText);
    composeSwitch(Header, mode, &text);
    TextSetString(ComposeText, text);
  } else {
    // This changes the copy in memory; the editor's file follows when the caller starts
    // Call_Editor with `fromText`.
    composeSwitch(Header, mode, &EditorText);
  }
  setTitle(composeTitle(mode, Header));
}

// Inserts `text` at the insertion point of the window's text, leaving the point where it was.
void insertAtPoint(const std::string& text) {
  if (!ComposeText) return;
  long at = TextGetInsertionPoint(ComposeText);
  // Equal start and end replace an empty range, which is a pure insertion. The point is then set
  // back explicitly, so a second inclusion lands before the first unless the user moves the point.
  TextReplace(ComposeText, text.c_str(), static_cast<long>(text.size()), at, at);
  TextSetInsertionPoint(ComposeText, at);
}

// ---- The end of the editor ----

void editorEndedHandler() {
  int name = newMesgPaneName();
  int mode = PostingMode;
  // Points into EditorFileName, so the messages that use it have to come before the name is
  // cleared.
  const char* file = EditorFileName.c_str();
  int error = 0;
  EditorEnd end = editorCheckEnd(file, originalBuf, &EditorText, &error);
  if (end != EditorEnd::Changed) {
    switch (end) {
      case EditorEnd::CannotOpen:
        mesgPane(MESG_ERROR, name, "Cannot open temporary file `%s':\n\t%s.", file,
                 mesgErrorText(error));
        break;
      case EditorEnd::CannotStat:
        mesgPane(MESG_ERROR, name, "Cannot stat temporary file `%s':\n\t%s.", file,
                 mesgErrorText(error));
        break;
      case EditorEnd::Unchanged:
        mesgPane(MESG_ERROR, name, "No change in temporary file `%s'.", file);
        break;
      default:
        mesgPane(MESG_ERROR, name, "Temporary file `%s'\n\thas zero size.", file);
        break;
    }
    if (editorEndKeepsFile(end))
      EditorFileName.clear();  // an unreadable file stays where it is
    else
      removeEditorFile();
    closeComposition();
    mesgPane(MESG_INFO, name, "Aborted %s.", composeAbortedWord(mode));
    return;
  }
  EditorEverChanged = true;
  EditorQuestion q = editorSendQuestion(mode);
  const std::vector<EditorChoice>& choices = q.choices;
  for (;;) {
    // A question has either three labels or at least five, as the second call reads indices 0 to
    // 4. The answer counts from 1: the first label gives 1, the third 3.
    int answer = choices.size() == 3
                     ? ChoiceBox(TopLevel, q.question, 3, choices[0].label, choices[1].label,
                                 choices[2].label)
                     : ChoiceBox(TopLevel, q.question, 5, choices[0].label, choices[1].label,
                                 choices[2].label, choices[3].label, choices[4].label);
    int switchMode = mode;
    switch (editorAnswerStep(q, answer, &switchMode)) {
      case EditorStep::Abort:
        // Only once the text is in the dead-letter file; else the question comes back.
        if (!composeAbort(PostingMode, EditorText)) continue;
        removeEditorFile();
        closeComposition();
        return;
      case EditorStep::ReEdit:
        // The same file with the same originalBuf, so quitting next time without a further change
        // still brings this question back.
        Call_Editor(false, false);
        return;
      case EditorStep::SwitchTo:
        switchTo(switchMode);
        Call_Editor(true, true);
        return;
      case EditorStep::Send:
        sendComposition();
        return;
    }
  }
}

void editorEndLater(XtPointer, XtIntervalId*);

// Handles an ended editor unless a command runs, then a moment later.
void handleEditorEnd() {
  // A timer may fire after the end was handled or the composition closed; the state is then no
  // longer DONE and nothing happens.
  if (editing_status != EDIT_DONE || EditorFileName.empty()) return;
  {
    // The guard is held while editorEndedHandler runs, its dialog included. When it is refused,
    // the inner scope ends it before the retry is scheduled 300 ms later.
    CommandGuard guard(COMMAND_MAIN);
    if (guard.running) {
      editorEndedHandler();
      return;
    }
  }
  XtAppAddTimeOut(TopContext, 300, editorEndLater, nullptr);
}

void editorEndLater(XtPointer, XtIntervalId*) { handleEditorEnd(); }

// Before any exit while a composition is open: its text goes to the dead-letter file.
void rescueComposition() {
  if (!ComposeOpen) return;
  std::string text = currentText();
  if (!EditorFileName.empty()) {
    std::string edited;
    int error = 0;
    // What the user has saved in the editor so far may be newer than EditorText, so the file wins
    // unless it is unreadable or empty.
    if (utReadFile(EditorFileName.c_str(), &edited, &error) && !edited.empty()) text = edited;
  }
  if (!text.empty() && saveDeadLetter(text)) {
    fprintf(stderr, "zaf: the open composition was saved in `%s'\n",
            utTildeExpand(app_resources.deadLetters));
  }
  ComposeOpen = false;
}

// Opens a composition from a template.
void openTemplate(bool ok, ComposeTemplate* t) {
  if (!ok) return;
  // composePane reads PostingMode, so it is set before the call, and put back when the editor
  // could not be started.
  int previous = PostingMode;
  PostingMode = t->mode;
  if (composePane(t->title, std::move(t->text), t->insertPos, t->signature) != 0)
    PostingMode = previous;
}

bool refuseSecond() {
  // Callers ask before building a template, since the template functions are handed Header, which
  // the open composition still uses.
  if (!pendingCompositionP()) return false;
  mesgPane(MESG_ERROR, 0, "%s", "Only one composition allowed at a time.");
  return true;
}

void post_or_mail(bool inGroup, bool doPost, bool doMail) {
  if (refuseSecond()) return;
  ComposeTemplate t;
  bool ok = composeNewTemplate(inGroup, doPost, doMail, &Header, &t);
  openTemplate(ok, &t);
}

void followup_or_reply(bool doFollowup, bool doReply, bool withArticle) {
  if (refuseSecond()) return;
  ComposeTemplate t;
  bool ok = composeResponseTemplate(doFollowup, doReply, &Header, &t);
  // The editor gets the article in any case (composePane); the window gets it at the insertion
  // point, which stays before it.  An article that cannot be read is reported and the
  // composition starts without it.
  std::string included;
  if (ok && withArticle && !usesEditor() && getIncludedArticleText(t.mode, Header, &included))
    t.text.insert(t.insertPos < t.text.size() ? t.insertPos : t.text.size(), included);
  openTemplate(ok, &t);
}

}  // namespace

ButtonListEntry CompButtonList[] = {
    ZAF_BUTTON(compAbort, nullptr),
    ZAF_BUTTON(compSwitchFollowup, nullptr),
    ZAF_BUTTON(compSwitchReply, nullptr),
    ZAF_BUTTON(compSwitchBoth, nullptr),
    ZAF_BUTTON(compSend, nullptr),
    ZAF_BUTTON(compSave, nullptr),
    ZAF_BUTTON(compIncludeArticle, nullptr),
    ZAF_BUTTON(compIncludeFile, nullptr),
};
int CompButtonListCount = static_cast<int>(sizeof CompButtonList / sizeof CompButtonList[0]);

bool pendingCompositionP() { return ComposeOpen; }

int composePane(const std::string& title, std::string text, size_t insertPos,
                bool withSignature) {
  // Installed with the first composition and left in place; rescueComposition itself checks
  // whether one is open.
  if (!ehCompositionRescue) ehCompositionRescue = rescueComposition;
  // A forward gets the article in either kind of editing. A response gets it here for the external
  // editor alone; for the window, followup_or_reply has already put it into the text if it was
  // asked for.
  if (PostingMode == COMPOSE_FORWARD || (usesEditor() && composeModeIsResponse(PostingMode))) {
    std::string included;
    if (getIncludedArticleText(PostingMode, Header, &included)) text += included;
  }
  std::string signature;
  // Goes after the included article, on a new line. Both are appended, so `insertPos` still marks
  // the same place in the template.
  if (withSignature && signatureFile(PostingMode, Header, &signature)) text += "\n" + signature;
  setTitle(title);
  ComposeOpen = true;
  if (usesEditor()) {
    EditorText = std::move(text);
    EditorEverChanged = false;
    return Call_Editor(true, false);
  }
  openWindow(text, insertPos);
  return 0;
}

void post(bool inGroup) { post_or_mail(inGroup, true, false); }
void post_and_mail(bool inGroup) { post_or_mail(inGroup, true, true); }
void mail() { post_or_mail(false, false, true); }
void gripe() {
  if (refuseSecond()) return;
  ComposeTemplate t;
  bool ok = composeGripeTemplate(&Header, &t);
  openTemplate(ok, &t);
}
void followup(bool withArticle) { followup_or_reply(true, false, withArticle); }
void reply(bool withArticle) { followup_or_reply(false, true, withArticle); }
void followup_and_reply(bool withArticle) { followup_or_reply(true, true, withArticle); }
void forward() {
  if (refuseSecond()) return;
  ComposeTemplate t;
  bool ok = composeForwardTemplate(&Header, &t);
  openTemplate(ok, &t);
}

void supersede() {
  if (refuseSecond()) return;
  ComposeTemplate t;
  bool ok = composeSupersedeTemplate(&Header, &t);
  openTemplate(ok, &t);
}

void processMessage(XtPointer, int* fd, XtInputId*) {
  char bytes[64];
  // The bytes serve as a wake-up and are thrown away. Reading goes on until the pipe is empty,
  // which relies on a non-blocking descriptor: a blocking one would stop the program here.
  while (read(*fd, bytes, sizeof bytes) > 0) {
  }
  ZafWatchedChildrenEnded();
  // Other watched children wake this callback too, so editorEnded decides whether it was the
  // editor. handleEditorEnd is called in either case and returns at once unless an end is pending.
  if (editing_status == EDIT_RUNNING && editorEnded()) editing_status = EDIT_DONE;
  handleEditorEnd();
}

// ---- The window's commands ----

void compAbortFunction(Widget, XEvent*, String*, Cardinal*) {
  if (!ComposeOpen || !ComposeText) return;
  // A false result means the text was not put away; the window then stays open with it.
  if (!composeAbort(PostingMode, TextGetString(ComposeText))) return;
  closeComposition();
}

void compSaveFunction(Widget, XEvent*, String*, Cardinal*) {
  if (!ComposeOpen || !ComposeText) return;
  saveMessage(app_resources.savePostings, TextGetString(ComposeText));
}

void compSwitchFollowupFunction(Widget, XEvent*, String*, Cardinal*) {
  switchTo(COMPOSE_FOLLOWUP);
}
void compSwitchReplyFunction(Widget, XEvent*, String*, Cardinal*) { switchTo(COMPOSE_REPLY); }
void compSwitchBothFunction(Widget, XEvent*, String*, Cardinal*) {
  switchTo(COMPOSE_FOLLOWUP_REPLY);
}

void compSendFunction(Widget, XEvent*, String*, Cardinal*) {
  if (!ComposeOpen || !ComposeText) return;
  sendComposition();
}

void compIncludeArticleFunction(Widget, XEvent*, String*, Cardinal*) {
  if (!ComposeOpen || !ComposeText || !composeModeIsResponse(PostingMode)) return;
  std::string text;
  if (getIncludedArticleText(PostingMode, Header, &text)) insertAtPoint(text);
}

namespace {

enum IncludeButton { INCLUDE_ABORT, INCLUDE_DO_IT };

void includeHandler(Widget, XtPointer clientData, XtPointer) {
  // Without the guard the click is ignored and the dialog stays up for another try.
  CommandGuard guard(COMMAND_ANSWER);
  if (!guard.running || !IncludeBox) return;
  if (dialogButtonNumber(clientData) == INCLUDE_DO_IT) {
    std::string name = GetDialogValue(IncludeBox);
    if (name.empty()) {
      mesgPane(MESG_ERROR, 0, "%s", "No file specified.");
    } else {
      const char* expanded = utTildeExpand(name.c_str());
      std::string path = expanded ? expanded : name;
      std::string text;
      int error = 0;
      struct stat st;
      if (!utReadFile(path.c_str(), &text, &error)) {
        mesgPane(MESG_ERROR, 0, "Cannot open file `%s':\n\t%s.", path.c_str(),
                 mesgErrorText(error));
      } else if (stat(path.c_str(), &st) != 0) {
        mesgPane(MESG_ERROR, 0, "%s: %s", path.c_str(), mesgErrorText(errno));
      } else {
        insertAtPoint(text);
        // Remembered after a successful inclusion, and unexpanded: `~/notes` is offered again as
        // `~/notes`.
        IncludeString = name;
      }
    }
  }
  // Closes after an error too; the user has to give the command again.
  closeDialog(&IncludeBox);
}

}  // namespace

void compIncludeFileFunction(Widget, XEvent*, String*, Cardinal*) {
  // A dialog already up is left alone, so IncludeBox refers to at most one. closeComposition takes
  // it down with the window.
  if (!ComposeOpen || !ComposeTopLevel || IncludeBox) return;
  static const DialogButton buttons[] = {
      {"Abort", includeHandler, dialogButtonData(INCLUDE_ABORT)},
      {"Do it", includeHandler, dialogButtonData(INCLUDE_DO_IT)},
  };
  IncludeBox = CreateDialog(ComposeTopLevel, "File Name?", IncludeString.c_str(), buttons, 2);
  PopUpDialog(IncludeBox);
}

ZAF_DEFINE_COMMAND(compAbort);
ZAF_DEFINE_COMMAND(compSwitchFollowup);
ZAF_DEFINE_COMMAND(compSwitchReply);
ZAF_DEFINE_COMMAND(compSwitchBoth);
ZAF_DEFINE_COMMAND(compSend);
ZAF_DEFINE_COMMAND(compSave);
ZAF_DEFINE_COMMAND(compIncludeArticle);
ZAF_DEFINE_COMMAND(compIncludeFile);
