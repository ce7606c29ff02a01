/*
 * Checks how messages and info texts are laid out and routed, by calling the message functions and
 * then reading what the screen fakes recorded. Window tests compare the accumulated text after its
 * clock times are masked, while others read single recorded pieces, captured standard error or a
 * returned value. The first message of a run also carries an introduction, so many tests send one
 * message first or search from a known entry onward. The closing tests cover the fixed message
 * texts, the limit on repeated messages and the trimming of a long log.
 */
#include "core/mesg.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <regex>
#include <string>

#include "core/mesg_strings.h"
#include "core/resources.h"
#include "core/zaf.h"
#include "fakes/screen_fake.h"
#include "support/world.h"

namespace {

// Tests here start with the window in use; the one that wants standard error instead sets ZAFState
// to 0 itself.
class MesgTest : public WorldTest {};

const char INTRO[] =
    "This window can be left open or dismissed.\n\tIf dismissed, it will reappear whenever "
    "there are new messages.";

// The window text with every clock time hh:mm:ss replaced by T.
std::string windowText() {
  // Without the mask an expected text would depend on the second in which the test ran.
  return std::regex_replace(FakeInfoWindowText, std::regex("[0-9]{2}:[0-9]{2}:[0-9]{2}"), "T");
}

TEST_F(MesgTest, FirstMessageOfTheRunCarriesTheIntroductionOnce) {
  mesgPane(MESG_ERROR, 0, "first %d", 1);
  mesgPane(0, 0, "second");
  fakeInfoWindowClear();
  mesgPane(0, 0, "third");
  // The first piece holds two time stamps, one before the introduction and one before the message.
  // Skipping the leading 8 characters and reusing them as the second stamp requires both to be the
  // same time. Pieces 0 and 1 are read after the clear, so the fake's list has to outlive it.
  EXPECT_EQ(FakeInfoWindow[0].substr(8), std::string(": ") + INTRO + "\n--------\n" +
                                             FakeInfoWindow[0].substr(0, 8) + ": first 1");
  EXPECT_EQ(std::regex_replace(FakeInfoWindow[1], std::regex("[0-9:]{8}"), "T"),
            "\n--------\nT: second");
  // After a clear: a time stamp and no separator, and no second introduction.
  EXPECT_EQ(windowText(), "T: third");
}

// "three" has the same name as "one" and "two", yet starts a new entry because "other" came in
// between. Continuation lines are indented by ten spaces, the width of "hh:mm:ss: ".
TEST_F(MesgTest, SameNameContinuesTheEntryAndNameZeroBreaksIt) {
  mesgPane(0, 0, "start");
  int name = newMesgPaneName();
  mesgPane(MESG_ERROR, name, "one");
  mesgPane(MESG_ERROR, name, "two");
  mesgPane(0, 0, "other");
  mesgPane(MESG_ERROR, name, "three");
  std::string text = windowText();
  std::string tail = text.substr(text.find("T: start"));
  EXPECT_EQ(tail,
            "T: start\n--------\nT: one\n          two\n--------\nT: other\n--------\nT: three");
}

TEST_F(MesgTest, AppendAndSameLineTypes) {
  mesgPane(0, 0, "Saving");
  mesgPane(MESG_INFO | MESG_APPEND, 0, " done");
  // Despite its name, this type begins a new indented line; what it shares is the entry, so no
  // separator or stamp appears.
  mesgPane(MESG_ERROR | MESG_SAME_LINE, 0, "more");
  std::string text = windowText();
  EXPECT_EQ(text.substr(text.find("T: Saving")), "T: Saving done\n          more");
}

TEST_F(MesgTest, AppendOnAnEmptyWindowStillGetsATimeStamp) {
  // Uses up the introduction, which would otherwise precede the appended text.
  mesgPane(0, 0, "x");
  fakeInfoWindowClear();
  mesgPane(MESG_APPEND, 0, "appended");
  EXPECT_EQ(windowText(), "T: appended");
}

TEST_F(MesgTest, OnlyErrorsBringTheWindowToTheFront) {
  const struct {
    int type;
    int toFront;
  } cases[] = {
      {0, 0}, {MESG_INFO, 0}, {MESG_WARNING, 0}, {MESG_INFO | MESG_APPEND, 0},
      {MESG_ERROR, 1}, {MESG_ERROR | MESG_SAME_LINE, 1}, {MESG_ERROR | MESG_APPEND, 1},
  };
  for (const auto& c : cases) {
    // Both expectations count from zero, so the records of the previous case must go first.
    fakeScreenReset();
    mesgPane(c.type, 0, "text");
    EXPECT_EQ(FakeInfoWindow.size(), 1u) << c.type;
    EXPECT_EQ(FakeInfoWindowToFront, c.toFront) << c.type;
  }
}

TEST_F(MesgTest, InformationGoesToTheInfoLineWhenTheInfoResourceIsOff) {
  app_resources.info = false;
  mesgPane(MESG_INFO, 0, "Fetching `%s'...", "comp.lang.c");
  EXPECT_TRUE(FakeInfoWindow.empty());
  ASSERT_EQ(FakeInfoLines.size(), 1u);
  EXPECT_EQ(FakeInfoLines[0], "Fetching `comp.lang.c'...");
  mesgPane(MESG_ERROR, 0, "broken");
  EXPECT_EQ(FakeInfoWindow.size(), 1u);
}

TEST_F(MesgTest, BeforeTheWindowMessagesGoToStandardErrorWithTheDate) {
  ZAFState = 0;
  testing::internal::CaptureStderr();
  mesgPane(MESG_ERROR, 0, "trouble %s", "here");
  info("Connecting", false);
  std::string err = testing::internal::GetCapturedStderr();
  // The whole capture has to match, so a stray extra line fails too. The day may be padded with a
  // space, as in "Jan  1".
  EXPECT_TRUE(std::regex_match(
      err, std::regex("[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9:]{8} [0-9]{4}: trouble "
                      "here\nZAF: Connecting\n")))
      << err;
  EXPECT_TRUE(FakeInfoWindow.empty());
}

TEST_F(MesgTest, LongMessagesAreKeptWhole) {
  std::string big(10000, 'x');
  mesgPane(0, 0, "%s", big.c_str());
  EXPECT_NE(FakeInfoWindowText.find(big), std::string::npos);
}

TEST_F(MesgTest, InfoSetsAnUnchangedTextOnlyOnce) {
  info("Reading", false);
  // A different second argument does not make the text count as changed.
  info("Reading", true);
  EXPECT_EQ(FakeInfoLines.size(), 1u);
  FakeTopInfoLineId = 2;  // a new info line (mode switch)
  info("Reading", false);
  EXPECT_EQ(FakeInfoLines.size(), 2u);
  std::string longText(200, 'a');
  info(longText.c_str(), false);
  info(longText.c_str(), false);  // never equal to its 127-character copy
  EXPECT_EQ(FakeInfoLines.size(), 4u);
  EXPECT_EQ(FakeInfoLines[3], longText);
}

TEST_F(MesgTest, InfoWithoutAnInfoLineShowsNothing) {
  FakeTopInfoLineId = 0;
  info("nowhere", false);
  EXPECT_TRUE(FakeInfoLines.empty());
}

TEST(MesgNames, NamesAreNeverZero) {
  // Restarts the numbering, so the values 1 and 2 do not depend on tests that ran earlier.
  mesgReset();
  EXPECT_EQ(newMesgPaneName(), 1);
  EXPECT_EQ(newMesgPaneName(), 2);
}

TEST(MesgErrorBuffer, FormattingCutsAtTheBufferSize) {
  std::string big(5000, 'y');
  // The full text would be 5035 characters; the result is the shared buffer itself, with its last
  // byte kept for the terminator.
  char* text = errorBufferFormat("Cannot open file `%s':\n\t%s.", big.c_str(), "No such file");
  EXPECT_EQ(text, error_buffer);
  EXPECT_EQ(std::string(error_buffer).size(), ERROR_BUFFER_SIZE - 1);
}

}  // namespace

namespace {

TEST(MesgStrings, TextsKeepTheConventions) {
  for (int i = 0; i < MS_COUNT; ++i) {
    ASSERT_NE(message_strings[i], nullptr) << i;
    std::string text = message_strings[i];
    bool question = !text.empty() && text.back() == '?';
    for (size_t p = text.find('\n'); p != std::string::npos; p = text.find('\n', p + 1)) {
      // Continuation lines begin with a tab; only dialog questions may break bare.
      if (!question) {
        // When the line break is the last character, this index yields the null character, so a
        // trailing break fails as well.
        EXPECT_EQ(text[p + 1], '\t') << text;
      }
    }
    for (size_t p = text.find('`'); p != std::string::npos; p = text.find('`', p + 1))
      EXPECT_NE(text.find('\'', p), std::string::npos) << text;
  }
  EXPECT_EQ(std::string(message_strings[MS_SUBSCRIBED]).size(), 12u);
  EXPECT_EQ(std::string(message_strings[MS_UNSUBSCRIBED]).size(), 12u);
  EXPECT_EQ(std::string(message_strings[MS_IGNORED]).size(), 12u);
}

TEST(MesgStrings, SystemErrorText) {
  EXPECT_STREQ(mesgErrorText(ENOENT), "No such file or directory");
  EXPECT_STREQ(mesgErrorText(99999), "unknown error");
}

}  // namespace

namespace {

size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  // Advancing by one character also counts overlapping matches: "aa" occurs twice in "aaa".
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Past the limit, messages of one kind are counted; the end of the operation says how many and
// shows the last, and the next operation shows them again.  Other kinds, and the continuation
// of a hidden message, are judged on their own.
TEST_F(MesgTest, MessagesOfOneKindBeyondTheLimitAreCounted) {
  int name = newMesgPaneName();
  const long extra = 1234;
  for (long i = 1; i <= MESG_KIND_LIMIT + extra; ++i) {
    // The line number differs each time, yet all these messages count as one kind.
    mesgPane(MESG_ERROR, name, "Unable to parse line %ld in .newsrc file.\n\tIgnoring it.", i);
    if (i % 100 == 0) mesgPane(MESG_ERROR, 0, "%s", "another kind");
  }
  mesgPane(MESG_ERROR, 0, "%s", "Posting not allowed from this machine.");
  mesgPane(MESG_ERROR | MESG_APPEND, 0, "%s", "Article not cancelled.");
  std::string text = windowText();
  EXPECT_EQ(count(text, "Unable to parse line"), static_cast<size_t>(MESG_KIND_LIMIT));
  EXPECT_EQ(count(text, "another kind"), static_cast<size_t>((MESG_KIND_LIMIT + extra) / 100));
  EXPECT_EQ(count(text, "Article not cancelled."), 1u);
  mesgEndOperation();
  text = windowText();
  // The summary is an entry of its own, and the line break and tab inside the quoted message
  // become one space.
  EXPECT_NE(text.find("\n--------\nT: " + std::to_string(extra) +
                      " more messages of this kind were not shown; the last one was:\n\t"
                      "Unable to parse line " + std::to_string(MESG_KIND_LIMIT + extra) +
                      " in .newsrc file. Ignoring it."),
            std::string::npos)
      << text.substr(text.size() - 400);
  // Only the kind that went over the limit is summed up.
  EXPECT_EQ(count(text, "more messages of this kind"), 1u);
  fakeInfoWindowClear();
  mesgPane(MESG_ERROR, name, "Unable to parse line %ld in .newsrc file.\n\tIgnoring it.", 1L);
  EXPECT_EQ(count(windowText(), "Unable to parse line 1 "), 1u);
}

// The cut is an offset into the text, at or after size minus keep. The three-entry text has 35
// characters: keeping 16 gives 19, exactly where a separator's line break stands, while keeping 34
// gives 1 and moves on to the one at 4. The three plain lines have 28, so keeping 12 gives 16 and
// the next break is at 17.
TEST_F(MesgTest, TheLogIsCutAtAMessageStart) {
  static const struct {
    std::string text;
    size_t keep;
    size_t cut;
  } cases[] = {
      {"short", 10, 0},
      {"T: a\n--------\nT: bb\n--------\nT: ccc", 16, 19},  // the next message start
      {"T: a\n--------\nT: bb\n--------\nT: ccc", 34, 4},
      {"line one\nline two\nline three", 12, 17},          // no message start: a line break
      {std::string(100, 'x'), 30, 70},                      // neither
  };
  for (const auto& c : cases) EXPECT_EQ(mesgLogCut(c.text, c.keep), c.cut) << c.text;
}

}  // namespace
