/*
 * Checks how program settings go from built-in defaults to their final form, and how the usage
 * text and the saveMode and confirm word lists are worked out. Most tests start from a struct
 * filled by resourcesSetDefaults, change a few fields, run resourcesPostProcess and then look at
 * the same struct. Tests that walk a table reuse one struct, so they call resourcesRelease before
 * setting up each row. Environment variables are an input too: NNTPAUTH, HOME and TMPDIR belong to
 * the whole process, so a change made by one test is visible to the next unless it is undone.
 */
#include "core/resources.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/avl.h"
#include "core/mesg.h"
#include "core/zaf.h"
#include "fakes/screen_fake.h"

namespace {

// The option list of the usage text, word for word.
const char* const EXPECTED_USAGE_LINES[] = {
    "\t-addButtonList\t\tList of Add mode buttons",
    "\t-allButtonList\t\tList of All mode buttons",
    "\t-artButtonList\t\tList of Article mode buttons (top box)",
    "\t-artSpecButtonList\tList of Article mode buttons (bottom box)",
    "\t+/-articleScrollBack\tScroll back to current article after performing\n\t\t\t\toperations on others in article mode",
    "\t+/-authorFullName\tUse author's fullname in article list",
    "\t-breakLength\t\tLength of line at which line wrapping begins",
    "\t-busyIconName\t\tIcon name used when busy",
    "\t-busyIconPixmap\t\tIcon pixmap used when busy",
    "\t-cacheFile file\tZAF variable/active cache filename",
    "\t-cancelCount number\tNumber of articles to search before popping up\n\t\t\t\tthe cancel button",
    "\t+/-cc\t\t\tInclude 'Cc: user' in replies",
    "\t+/-ccForward\t\tInclude 'Cc: user' in forwarded messages",
    "\t-confirm\t\tTurn on/off confirmation boxes",
    "\t-deadLetters file\tFile to store failed postings/messages",
    "\t-defaultLines number\tDefault number of lines above cursor",
    "\t+/-discardOld\t\tDiscard unshown articles when onlyShow is in effect",
    "\t+/-displayLineCount\tDisplay line count in the subject index",
    "\t+/-displayLocalTime\t\tDisplay local time in the Date: field",
    "\t-distribution\t\tDefault distribution for messages",
    "\t-editorCommand\t\tEditor to use (defaults to the toolkit editor)",
    "\t+/-executableSignatures\tExecute signature files that are executable\n\t\t\t\tto get signature text",
    "\t+/-fullNewsrc\t\tNewsrc file should contain all known newsgroups",
    "\t-geometry WxH+X+Y\tSize and position of window",
    "\t-hiddenHost host\tHost name to put in \"From\" lines\n\t\t\t\tof composed messages",
    "\t-iconGeometry +X+Y\tPosition of icon",
    "\t-iconName\t\tIcon name used when unread articles",
    "\t-iconPixmap\t\tIcon used when unread articles",
    "\t-ignoreNewsgroups list\tRegexps of valid newsgroups to ignore",
    "\t-includeCommand\t\tCommand to use for article insertions\n\t\t\t\t(defaults to the toolkit editor)",
    "\t+/-includeHeader\tInclude original article's header",
    "\t-includePrefix\t\tPrefix for included lines",
    "\t+/-includeSep\t\tPut prefix in front of included lines",
    "\t+/-info\t\t\tPut all information in the message pane",
    "\t+/-killFiles\t\tTurn on/off the use of kill files",
    "\t-leaveHeaders list\tHeaders to leave",
    "\t-lineLength\t\tLength of lines for article postings",
    "\t+/-localSignatures\tSearch for signature files as for local\n\t\t\t\tkill files",
    "\t+/-lockFile\t\tname of the ZAF lock file",
    "\t-mailer\t\t\tMailer to use",
    "\t-maxGroups number\tMost newsgroups accepted in the server's list",
    "\t-maxLines number\tMaximum number of lines above cursor (if\n\t\t\t\tnegative, minimum number below cursor)",
    "\t-minLines number\tMinimum number of lines above cursor",
    "\t-newsrcFile file\t.newsrc filename",
    "\t-ngButtonList\t\tList of Newsgroup mode buttons",
    "\t+/-nntpClearLogin\tAllow a login without TLS when TLS is optional",
    "\t-nntpServer name\tNNTP server",
    "\t-nntpTLS mode\t\tEncryption: off, starttls, optional or tls",
    "\t-nntpTLSCA file\t\tFile or directory of trusted certificates",
    "\t-onlyShow num\t\tOnly show the last num articles in a newsgroup",
    "\t-organization\t\tName of your organization",
    "\t+/-pageArticles\t\tSpacebar scrolls the current article",
    "\t-pointerBackground color background color of mouse cursor",
    "\t-pointerForeground color foreground color of mouse cursor",
    "\t-prefetchMax\t\tMaximum number of articles to prefetch",
    "\t-printCommand\t\tCommand to use to print out an article",
    "\t-replyTo\t\tValue used for the Reply-To field",
    "\t-rescanTime\t\tIdle time before checking for new articles",
    "\t+/-resetSave\t\tReset the save dialog string upon entering\n\t\t\t\teach newsgroup",
    "\t-saveDir directory\tDirectory for saving files",
    "\t-saveMode mode\t\tMethod of saving articles",
    "\t-saveNewsrcFile file\tSaved .newsrc filename",
    "\t-savePostings file\tFile to save postings/messages",
    "\t-saveString\t\tString to use in the save dialog",
    "\t-signatureFile file\tSignature file for posting",
    "\t+/-signatureNotify\tNotify user which signature file is being used",
    "\t+/-sortedSubjects\tSubject sorting order",
    "\t+/-stayInArticleMode\tSwitch to the next newsgroup whenever possible\n\t\t\t\tinstead of exiting article mode",
    "\t-stripHeaders list\tHeaders to strip",
    "\t+/-subjectRead\t\tChange default from next unread to subject next",
    "\t-tmpDir\t\t\tTemporary article directory",
    "\t-topLines number\tNumber of lines used by the top window",
    "\t+/-typeAhead\t\tEnable typeahead",
    "\t+/-unreadIconName\tIcon name used when unread articles",
    "\t+/-unreadIconPixmap\tIcon pixmap used when unread articles",
    "\t+/-updateNewsrc\t\tUpdate the .newsrc file each time a group\n\t\t\t\tis exited",
    "\t-verboseKill actions\tNotify user of specified actions when\n\t\t\t\tprocessing KILL files",
    "\t-watchUnread\t\tList of news groups to monitor",
};

// Gives each test a struct that holds only the defaults. Tests that loop release r themselves and
// fill it again, so resourcesRelease has to leave it fit for another resourcesPostProcess and for
// the release in TearDown.
class ResourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resourcesSetDefaults(&r);
    ZAFState = 0;
    mesgReset();
    fakeScreenReset();
    // A value inherited from the shell that started the tests would otherwise replace the
    // authenticator in every test that calls resourcesPostProcess.
    unsetenv("NNTPAUTH");
  }
  // This also runs after tests that never call resourcesPostProcess, so the release has to cope
  // with a struct that still holds the plain defaults.
  void TearDown() override { resourcesRelease(&r); }
  AppResources r;
};

// The program name is not listed, and of the four arguments after it "host:0" is left out, which
// gives "-bogus word +x". The order of the command line is kept.
TEST(ResourcesUsage, ListsLeftOverArgumentsThenTheFixedText) {
  char prog[] = "zaf", a[] = "-bogus", b[] = "word", c[] = "host:0", d[] = "+x";
  // There is no closing null pointer here, so the function has to go by the count of 5 and not
  // look for the end of the array.
  char* argv[] = {prog, a, b, c, d};
  std::string expected = "Unknown options: -bogus word +x\n\nusage: zaf\n [options] [-display host:display]\n";
  // Some entries contain a line break of their own for a continuation line; the one added here
  // ends the entry as a whole.
  for (const char* line : EXPECTED_USAGE_LINES) expected += std::string(line) + "\n";
  EXPECT_EQ(resourcesUsageText(5, argv), expected);
}

// usage() ends the process, so the check runs it in a child process and looks at that child's exit
// status.
TEST(ResourcesUsage, UsageExitsWithStatusZeroOnStandardOutput) {
  char prog[] = "./zaf", a[] = "-nosuch";
  char* argv[] = {prog, a};
  EXPECT_EXIT(usage(2, argv), ::testing::ExitedWithCode(0), "");
}

// A word list settles three independent choices: format, headers and directories. A group without
// a known word falls back to SAVE_NORMAL, SAVE_HEADERS or SAVE_ONEDIR, so "mailbox,noheaders"
// still gets SAVE_ONEDIR. When two words of one group appear, as in "mailbox,formfeed", only one
// bit is set, here SAVE_MAILBOX. Commas and blanks both separate words, and null counts as an
// empty list.
TEST(ResourcesSaveMode, EachGroupGivesOneBit) {
  static const struct {
    const char* saveMode;
    int flags;
  } cases[] = {
      {"normal,headers,onedir", SAVE_NORMAL | SAVE_HEADERS | SAVE_ONEDIR},
      {"mailbox,formfeed", SAVE_MAILBOX | SAVE_HEADERS | SAVE_ONEDIR},
      {"formfeed noheaders subdirs", SAVE_FORMFEED | SAVE_NOHEADERS | SAVE_SUBDIRS},
      {"mailbox,noheaders", SAVE_MAILBOX | SAVE_NOHEADERS | SAVE_ONEDIR},
      {"", SAVE_NORMAL | SAVE_HEADERS | SAVE_ONEDIR},
      {nullptr, SAVE_NORMAL | SAVE_HEADERS | SAVE_ONEDIR},
      {"MAILBOX", SAVE_NORMAL | SAVE_HEADERS | SAVE_ONEDIR},  // case matters
  };
  for (const auto& c : cases)
    EXPECT_EQ(resourcesSaveModeFlags(c.saveMode), c.flags) << (c.saveMode ? c.saveMode : "(unset)");
}

// The callback receives nothing but the word, so its results have to go into a variable outside
// the test. It must be cleared before each row, or words from earlier rows would be compared
// again.
std::vector<std::string> UnknownWords;
// The vector stores its own copy of the text, so the word need not outlive the call.
void recordUnknown(const char* word) { UnknownWords.push_back(word); }

// Commas, blanks, tabs and newlines separate words, and the gap in ",," is not reported as an
// unknown word. The bits are written as numbers to pin their values: "ngQuit,artFedUp" gives 2 |
// 256, which is 258. An unknown word adds no bit and does not stop the scan, so "artcancel
// artCancel" reports the first and still yields 64.
TEST(ResourcesConfirm, WordsSetBitsAndUnknownWordsAreReported) {
  static const struct {
    const char* confirm;
    int flags;
    std::vector<std::string> unknown;
  } cases[] = {
      {"ngQuit,artFedUp", 2 | 256, {}},
      {"ngquit", 0, {"ngquit"}},
      {"ngExit ngQuit\tngCatchUp\nngGetList,,ngUnsub artCatchUp artUnsub artFedUp",
       1 | 2 | 4 | 8 | 16 | 32 | 128 | 256, {}},
      {"artCancel", 64, {}},
      {"artcancel artCancel", 64, {"artcancel"}},
      {"artQuit, ngQuit", 2, {"artQuit"}},
      {"", 0, {}},
      {nullptr, 0, {}},
  };
  for (const auto& c : cases) {
    UnknownWords.clear();
    EXPECT_EQ(resourcesConfirmFlags(c.confirm, recordUnknown), c.flags) << c.confirm;
    EXPECT_EQ(UnknownWords, c.unknown) << c.confirm;
  }
}

TEST_F(ResourcesTest, DefaultsAreTheBuiltInValues) {
  EXPECT_STREQ(r.lockFile, "~/.zaflock");
  EXPECT_STREQ(r.includePrefix, "|> ");
  EXPECT_STREQ(r.mailer, "/usr/lib/sendmail -oi -t");
  EXPECT_EQ(r.cacheFilesMaxFiles, 50);
  // By the usage text a negative value is a minimum number of lines below the cursor, so the
  // default asks for two.
  EXPECT_EQ(r.maxLines, -2);
  EXPECT_EQ(r.maxGroups, 5000000);
  EXPECT_TRUE(r.fullNewsrc);
  EXPECT_FALSE(r.cacheActive);
  EXPECT_EQ(r.version, nullptr);
  EXPECT_EQ(r.warnings.followup.crossPost, 2);
  EXPECT_EQ(r.warnings.posting.followupTo, 5);
  EXPECT_EQ(r.warnings.posting.crossPost, 10);
  // Searching backwards from position 0 can match only at the start, so this tests the prefix and
  // leaves the version text open.
  EXPECT_EQ(std::string(r.title).rfind("zaf - version ", 0), 0u);
}

TEST_F(ResourcesTest, UnknownConfirmWordIsReportedAtStartUp) {
  r.confirm = "ngQuit ngquit";
  // The message is written during resourcesPostProcess, so capturing has to begin before that
  // call. The later search starts at the colon, which leaves the text in front of it open.
  testing::internal::CaptureStderr();
  resourcesPostProcess(&r);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(r.confirmFlags, CONFIRM_NG_QUIT);
  EXPECT_NE(err.find(": ZAF error: unknown confirm button `ngquit'.\n"), std::string::npos) << err;
}

// With "vi" set, 72 and 60 both become 0. An empty command counts as no editor: the field ends as
// null and both lengths stay as they were.
TEST_F(ResourcesTest, ExternalEditorForcesLineLengthsToZero) {
  static const struct {
    const char* editor;
    bool editorSet;
    int lineLength;
  } cases[] = {
      {"vi", true, 0},
      {"", false, 72},
      {nullptr, false, 72},
  };
  for (const auto& c : cases) {
    // Comes before the assignments, so that what the previous row left in r is given up before its
    // pointers are overwritten.
    resourcesRelease(&r);
    r.editorCommand = c.editor;
    r.lineLength = 72;
    r.breakLength = 60;
    resourcesPostProcess(&r);
    EXPECT_EQ(r.editorCommand != nullptr, c.editorSet) << (c.editor ? c.editor : "(unset)");
    EXPECT_EQ(r.lineLength, c.lineLength);
    EXPECT_EQ(r.breakLength, c.lineLength ? 60 : 0);
  }
}

// The variable's text replaces the authenticator (even when empty), and leaves the environment:
// the variable is gone (no child inherits it) and its text overwritten where it was.
TEST_F(ResourcesTest, NntpAuthReplacesTheAuthenticatorEvenWhenEmpty) {
  for (std::string value : {"", "user/pass tester/s3cret"}) {
    resourcesRelease(&r);
    r.authenticator = "user:secret";
    setenv("NNTPAUTH", value.c_str(), 1);
    // Has to be fetched before the call, since getenv finds nothing afterwards; the pointer is
    // what lets the test look at the old bytes.
    char* where = getenv("NNTPAUTH");
    resourcesPostProcess(&r);
    ASSERT_NE(r.authenticator, nullptr);
    EXPECT_EQ(std::string(r.authenticator), value);
    EXPECT_EQ(getenv("NNTPAUTH"), nullptr);
    // The length is given explicitly because the expected bytes are NULs, which would otherwise
    // end the string at once. For the longer value this compares 23 of them.
    EXPECT_EQ(std::string(where, value.size()), std::string(value.size(), '\0'));
  }
}

// An explicit setting wins over TMPDIR, and "/tmp" is used when neither is given. A leading "~" is
// replaced by HOME, so "~/tmp" becomes "/home/tester/tmp".
TEST_F(ResourcesTest, TemporaryDirectoryIsSettled) {
  static const struct {
    const char* setting;
    const char* tmpdirEnv;
    const char* expected;
  } cases[] = {
      {nullptr, "/var/tmp/x", "/var/tmp/x"},
      {nullptr, nullptr, "/tmp"},
      {"/scratch", "/var/tmp/x", "/scratch"},
      {"~/tmp", nullptr, "/home/tester/tmp"},
  };
  const char* oldHome = getenv("HOME");
  std::string savedHome = oldHome ? oldHome : "";
  const char* oldTmp = getenv("TMPDIR");
  // The text is copied now because a later setenv or unsetenv may invalidate the pointer from
  // getenv. After the loop oldTmp serves only to tell whether the variable was set.
  std::string savedTmp = oldTmp ? oldTmp : "";
  setenv("HOME", "/home/tester", 1);
  for (const auto& c : cases) {
    resourcesRelease(&r);
    r.tmpDir = c.setting;
    if (c.tmpdirEnv)
      setenv("TMPDIR", c.tmpdirEnv, 1);
    else
      unsetenv("TMPDIR");
    resourcesPostProcess(&r);
    ASSERT_NE(r.tmpDir, nullptr);
    EXPECT_STREQ(r.tmpDir, c.expected);
    // Compares addresses, not text: for "/scratch" the characters are equal but the pointer must
    // differ.
    EXPECT_NE(r.tmpDir, c.setting);  // an owned copy
  }
  setenv("HOME", savedHome.c_str(), 1);
  if (oldTmp)
    setenv("TMPDIR", savedTmp.c_str(), 1);
  else
    unsetenv("TMPDIR");
}

// "ALL" for leaveHeaders and "NONE" for stripHeaders, in any mix of case, turn the setting into
// null. This has to happen before the check that forbids both lists: "ALL" with "Date, Path" is
// accepted and ends in STRIP_HEADERS with only the strip list left. LEAVE_HEADERS results only
// when a real leave list remains.
TEST_F(ResourcesTest, HeaderSettingsAllAndNoneMeanNoFiltering) {
  static const struct {
    const char* leave;
    const char* strip;
    int mode;
    bool leaveSet, stripSet;
  } cases[] = {
      {"ALL", "Date, Path", STRIP_HEADERS, false, true},
      {"aLl", nullptr, STRIP_HEADERS, false, false},
      {"Subject,From", "NONE", LEAVE_HEADERS, true, false},
      {nullptr, "none", STRIP_HEADERS, false, false},
      {nullptr, nullptr, STRIP_HEADERS, false, false},
  };
  for (const auto& c : cases) {
    resourcesRelease(&r);
    r.leaveHeaders = c.leave;
    r.stripHeaders = c.strip;
    resourcesPostProcess(&r);
    EXPECT_EQ(r.headerMode, c.mode) << (c.leave ? c.leave : "-") << " " << (c.strip ? c.strip : "-");
    EXPECT_EQ(r.leaveHeaders != nullptr, c.leaveSet);
    EXPECT_EQ(r.stripHeaders != nullptr, c.stripSet);
  }
}

// The words become lower-case keys, so "PATH" is stored as "path". Lookups compare exactly, which
// means a header name must be put into lower case before it is looked up.
TEST_F(ResourcesTest, HeaderListWordsAreLookedUpInLowerCase) {
  r.stripHeaders = "Date, PATH";
  resourcesPostProcess(&r);
  EXPECT_EQ(r.headerMode, STRIP_HEADERS);
  EXPECT_EQ(avl_count(r.headerTree), 2);
  for (const char* name : {"date", "path"}) {
    void* value = nullptr;
    EXPECT_EQ(avl_lookup(r.headerTree, name, &value), 1) << name;
    // The stored value is the number 1 in pointer form, a mark and not an address, so it must not
    // be dereferenced or freed.
    EXPECT_EQ(value, reinterpret_cast<void*>(1));
  }
  EXPECT_EQ(avl_lookup(r.headerTree, "Date", nullptr), 0);
  EXPECT_EQ(avl_lookup(r.headerTree, "subject", nullptr), 0);
}

// The tree exists even without a list, so an empty one, not a null pointer, stands for no
// filtering.
TEST_F(ResourcesTest, NoHeaderListLeavesTheTreeEmpty) {
  resourcesPostProcess(&r);
  ASSERT_NE(r.headerTree, nullptr);
  EXPECT_EQ(avl_count(r.headerTree), 0);
}

// The fatal exit happens in a child process, so r in the test itself stays unprocessed and
// TearDown releases it as usual. An exit status keeps only its low eight bits, so exit(-1) would
// also show up as 255.
TEST_F(ResourcesTest, BothHeaderListsAreFatal) {
  r.leaveHeaders = "Subject";
  r.stripHeaders = "Path";
  EXPECT_EXIT(resourcesPostProcess(&r), ::testing::ExitedWithCode(255),
              "zaf: Only one of `stripHeaders', `leaveHeaders' resources allowed\n");
}

}  // namespace
