// The decisions after the external editor has ended: what its file says, the send question of
// each kind of composition, and the step each answer takes.
#include "compose/editor_end.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "compose/compose.h"
#include "support/testdir.h"

namespace {

// Gives the results names, so a failed comparison shows words. A new EditorEnd value needs its own
// case here: two values without one would both be "?" and compare as equal.
const char* endName(EditorEnd end) {
  switch (end) {
    case EditorEnd::Changed:
      return "Changed";
    case EditorEnd::CannotOpen:
      return "CannotOpen";
    case EditorEnd::CannotStat:
      return "CannotStat";
    case EditorEnd::Unchanged:
      return "Unchanged";
    case EditorEnd::Empty:
      return "Empty";
  }
  return "?";
}

TEST_F(TestDirTest, TheEditorsFileDecidesWhatFollows) {
  // Each situation: what the editor left where the program wrote "draft\n".
  enum Situation { EDITED, UNTOUCHED, EMPTIED, REMOVED, UNREADABLE, A_DIRECTORY };
  static const struct {
    Situation situation;
    EditorEnd expected;
    // True where the user's text could not be read: the file may then hold the only copy of it.
    bool keepsFile;
    const char* text;  // the text read, for Changed
  } cases[] = {
      {EDITED, EditorEnd::Changed, false, "draft, edited\n"},
      {UNTOUCHED, EditorEnd::Unchanged, false, nullptr},
      {EMPTIED, EditorEnd::Empty, false, nullptr},
      {REMOVED, EditorEnd::CannotOpen, true, nullptr},
      {UNREADABLE, EditorEnd::CannotOpen, true, nullptr},
      // Opened and seen as changed, but its text cannot be read.
      {A_DIRECTORY, EditorEnd::CannotOpen, true, nullptr},
  };
  int n = 0;
  for (const auto& c : cases) {
    // A new name for each case, because an earlier one may have left a directory or an unreadable
    // file under its own.
    std::string name = testPath(dir, "edit" + std::to_string(n++));
    testWriteFile(name, "draft\n");
    EditorFileState original;
    int error = 0;
    // The state has to be taken before the simulated edit, since editorCheckEnd judges the file
    // against it.
    ASSERT_TRUE(editorFileState(name.c_str(), &original, &error));
    switch (c.situation) {
      case EDITED:
        // The new text has 14 bytes against 6, so the file differs in size even if both writes
        // fall within one tick of the file's clock.
        testWriteFile(name, "draft, edited\n");
        break;
      case UNTOUCHED:
        break;
      case EMPTIED:
        // An empty file differs from the draft too, but must be reported as Empty and not as
        // Changed.
        testWriteFile(name, "");
        break;
      case REMOVED:
        unlink(name.c_str());
        break;
      case UNREADABLE:
        chmod(name.c_str(), 0);
        break;
      case A_DIRECTORY:
        // mkdir fails while a file of that name exists, so the file goes first.
        unlink(name.c_str());
        mkdir(name.c_str(), 0700);
        break;
    }
    // Root reads a file of mode 0: that case says nothing there.
    if (c.situation == UNREADABLE && access(name.c_str(), R_OK) == 0) continue;
    // A known content and a zero error show afterwards whether editorCheckEnd has touched them.
    std::string text = "before";
    error = 0;
    EditorEnd end = editorCheckEnd(name.c_str(), original, &text, &error);
    EXPECT_STREQ(endName(end), endName(c.expected)) << "situation " << c.situation;
    EXPECT_EQ(editorEndKeepsFile(end), c.keepsFile) << "situation " << c.situation;
    if (c.text != nullptr) {
      EXPECT_EQ(text, c.text) << "situation " << c.situation;
    } else if (c.expected != EditorEnd::Changed && c.situation != A_DIRECTORY) {
      // Without a changed text the caller's string must stay as it was. The directory case is left
      // out, since there the reading itself is what fails.
      EXPECT_EQ(text, "before") << "situation " << c.situation;
    }
    if (c.expected == EditorEnd::CannotOpen) {
      // The caller needs the reason for its message, so this result has to come with an error
      // code.
      EXPECT_NE(error, 0) << "situation " << c.situation;
    }
  }
}

TEST(EditorEnd, EachKindAsksItsQuestionWithItsSwitches) {
  static const struct {
    int mode;
    const char* question;
    const char* labels;  // the buttons, in order, separated by "|"
    // Indexed by button position less two, so the entry for the third button is first.
    int switchTo[2];     // the kinds of the switch buttons (third and fourth), -1 none
  } cases[] = {
      {COMPOSE_POST, "Post the article?", "Abort|Re-edit|Yes", {-1, -1}},
      {COMPOSE_POST_MAIL, "Post and send the message?", "Abort|Re-edit|Yes", {-1, -1}},
      {COMPOSE_MAIL, "Send the message?", "Abort|Re-edit|Yes", {-1, -1}},
      {COMPOSE_FORWARD, "Send the message?", "Abort|Re-edit|Yes", {-1, -1}},
      {COMPOSE_GRIPE, "Send the message?", "Abort|Re-edit|Yes", {-1, -1}},
      {COMPOSE_FOLLOWUP, "Post the article?", "Abort|Re-edit|as reply|as followup/reply|Yes",
       {COMPOSE_REPLY, COMPOSE_FOLLOWUP_REPLY}},
      {COMPOSE_REPLY, "Send the message?", "Abort|Re-edit|as followup|as followup/reply|Yes",
       {COMPOSE_FOLLOWUP, COMPOSE_FOLLOWUP_REPLY}},
      {COMPOSE_FOLLOWUP_REPLY, "Post and send the message?",
       "Abort|Re-edit|as followup|as reply|Yes", {COMPOSE_FOLLOWUP, COMPOSE_REPLY}},
  };
  for (const auto& c : cases) {
    EditorQuestion q = editorSendQuestion(c.mode);
    EXPECT_STREQ(q.question, c.question) << "mode " << c.mode;
    std::string labels;
    for (const EditorChoice& choice : q.choices) labels += (labels.empty() ? "" : "|") +
                                                         std::string(choice.label);
    EXPECT_EQ(labels, c.labels) << "mode " << c.mode;
    for (size_t i = 0; i < q.choices.size(); ++i) {
      // The third and fourth buttons take their kind from the table: for a follow-up, button 2
      // counted from zero is COMPOSE_REPLY and button 3 is COMPOSE_FOLLOWUP_REPLY.
      int expected = i == 2 || i == 3 ? c.switchTo[i - 2] : -1;
      // The last button is "Yes" and never switches. In the kinds with three buttons it sits at
      // index 2, where a switch button would otherwise be expected.
      if (i == q.choices.size() - 1) expected = -1;
      EXPECT_EQ(q.choices[i].mode, expected) << "mode " << c.mode << " button " << i;
    }
  }
}

TEST(EditorEnd, EachAnswerTakesItsStep) {
  static const struct {
    int mode;
    // One more than the index in choices, so answer 3 means choices[2]. "Yes" is the last button:
    // 3 for a posting, 5 for a follow-up.
    int answer;  // the 1-based button pressed
    EditorStep step;
    int switchTo;  // for SwitchTo
  } cases[] = {
      {COMPOSE_POST, 1, EditorStep::Abort, -1},
      {COMPOSE_POST, 2, EditorStep::ReEdit, -1},
      {COMPOSE_POST, 3, EditorStep::Send, -1},
      // Out of range (a closed dialog): the editor again.
      {COMPOSE_POST, 0, EditorStep::ReEdit, -1},
      {COMPOSE_POST, 4, EditorStep::ReEdit, -1},
      {COMPOSE_FOLLOWUP, 3, EditorStep::SwitchTo, COMPOSE_REPLY},
      {COMPOSE_FOLLOWUP, 4, EditorStep::SwitchTo, COMPOSE_FOLLOWUP_REPLY},
      {COMPOSE_FOLLOWUP, 5, EditorStep::Send, -1},
      {COMPOSE_REPLY, 3, EditorStep::SwitchTo, COMPOSE_FOLLOWUP},
      {COMPOSE_FOLLOWUP_REPLY, 4, EditorStep::SwitchTo, COMPOSE_REPLY},
      {COMPOSE_FOLLOWUP_REPLY, 1, EditorStep::Abort, -1},
      {COMPOSE_FOLLOWUP_REPLY, 6, EditorStep::ReEdit, -1},
  };
  for (const auto& c : cases) {
    EditorQuestion q = editorSendQuestion(c.mode);
    // Stays -1 unless the step is SwitchTo, which the last check relies on for the other steps.
    int mode = -1;
    EditorStep step = editorAnswerStep(q, c.answer, &mode);
    // Compared as numbers so that a failure prints readable values for the enum class.
    EXPECT_EQ(static_cast<int>(step), static_cast<int>(c.step))
        << "mode " << c.mode << " answer " << c.answer;
    EXPECT_EQ(mode, c.switchTo) << "mode " << c.mode << " answer " << c.answer;
  }
}

}  // namespace
