// Saving articles: the file names a save string and the save mode give (and the ones refused),
// the saved layouts byte for byte (mailbox separators and escapes, form feeds, headers kept or
// left out), the save text's number, printing and piping through capture commands, failures with
// their messages, and the marks.
#include "compose/save.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <time.h>

#include "compose/save_fixture.h"
#include "core/mesg_strings.h"
#include "core/process.h"

namespace {

// ---- File names ----

struct NameCase {
  // Null and the empty string mean the same: the file is named after the group.
  const char* name;  // null: none
  // With `onedir` the file lies directly in the save directory; with `subdirs` a directory named
  // after the group comes in between, unless the name is absolute.
  const char* mode;
  const char* group;
  const char* expected;  // "~" stands for HOME; null: refused
};

TEST_F(SaveTest, BuildFileNameTable) {
  // Already as long as the limit before any directory is put in front, so the full path cannot
  // fit.
  const std::string longName(SAVE_NAME_MAX, 'n');
  // A name built from the group gets a capital first letter where there is a letter to raise:
  // `comp.lang.misc` becomes `Comp.lang.misc`, while `3d.misc` stays. The group matters just where
  // it goes into the path, so `../etc` is refused with `subdirs` but harmless for `notes` with
  // `onedir`.
  const NameCase cases[] = {
      {"", "normal,onedir", "comp.lang.misc", "~/News/Comp.lang.misc"},
      {nullptr, "normal,onedir", "comp.lang.misc", "~/News/Comp.lang.misc"},
      {"", "normal,subdirs", "comp.lang.misc", "~/News/comp.lang.misc/Comp.lang.misc"},
      {"", "normal,onedir", "Already.upper", "~/News/Already.upper"},
      {"", "normal,onedir", "3d.misc", "~/News/3d.misc"},
      {"notes", "normal,onedir", "comp.lang.misc", "~/News/notes"},
      {"notes", "normal,subdirs", "comp.lang.misc", "~/News/comp.lang.misc/notes"},
      {"sub/notes", "normal,onedir", "comp.lang.misc", "~/News/sub/notes"},
      {"..notes", "normal,onedir", "comp.lang.misc", "~/News/..notes"},
      {"/tmp/zaf-saved", "normal,subdirs", "comp.lang.misc", "/tmp/zaf-saved"},
      {"~/saved", "normal,onedir", "comp.lang.misc", "~/saved"},
      {"~/../typed", "normal,onedir", "comp.lang.misc", "~/../typed"},
      // A name of the user's typed relative to the save directory stays in it.
      {"../escape", "normal,onedir", "comp.lang.misc", nullptr},
      {"a/../../b", "normal,onedir", "comp.lang.misc", nullptr},
      {"..", "normal,subdirs", "comp.lang.misc", nullptr},
      // So does a name built from a group, whatever the server called it.
      {"", "normal,onedir", "../etc", nullptr},
      {"", "normal,onedir", "a/b", nullptr},
      {"", "normal,onedir", "..", nullptr},
      {"", "normal,subdirs", ".", nullptr},
      {"", "normal,onedir", "", nullptr},
      {"notes", "normal,subdirs", "../etc", nullptr},
      {"notes", "normal,onedir", "../etc", "~/News/notes"},
      {"~nosuchuser-zaf/x", "normal,onedir", "comp.lang.misc", nullptr},
      {"~", "normal,onedir", "comp.lang.misc", nullptr},
      {longName.c_str(), "normal,onedir", "comp.lang.misc", nullptr},
  };
  // Only the save directory itself is made here. The group's directory below it has to come from
  // `buildFileName`, which the `stat` after the loop relies on.
  ASSERT_EQ(mkdir(news.c_str(), 0700), 0);
  for (const NameCase& c : cases) {
    useSaveMode(c.mode);
    const char* got = buildFileName(c.name, "~/News", c.group);
    std::string what = std::string(c.name ? c.name : "(none)") + " / " + c.mode + " / " + c.group;
    if (!c.expected) {
      // The message is put together only when the check fails, and then `got` is not null and can
      // be printed.
      EXPECT_EQ(got, nullptr) << what << " gave " << got;
      continue;
    }
    // Only the tilde is replaced; the rest is compared as it stands, so `~/../typed` keeps its
    // dots.
    std::string expected = c.expected[0] == '~' ? home + (c.expected + 1) : c.expected;
    ASSERT_NE(got, nullptr) << what;
    EXPECT_EQ(got, expected) << what;
  }
  struct stat st;
  ASSERT_EQ(stat((news + "/comp.lang.misc").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // The mask holds the write bits of the group and of others.
  EXPECT_EQ(st.st_mode & 0022, 0u) << "the group's directory is writable only by its owner";
  // This is where the group name `../etc` would have led from the save directory.
  EXPECT_FALSE(testFileExists(home + "/etc"));
}

// ---- The save text ----

TEST(SaveFormatName, OnlyIntegerConversionsTakeTheNumber) {
  // The integer conversions take the number with their flags, width and length modifier, so `%05d`
  // with 7 gives `00007`. Other conversions are copied as they stand, since a real `printf` would
  // look for arguments that do not exist. `%%` becomes one percent sign and uses up both
  // characters, so `%%d` gives `%d` and not a number.
  const struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"~/News/art.%d", "~/News/art.7"},
      {"art.%ld+%i+%u+%lld+%hd", "art.7+7+7+7+7"},
      {"%05d|%-4d|%4d|%.3d|%+d|% d", "00007|7   |   7|007|+7| 7"},
      {"100%% sure, %%d", "100% sure, %d"},
      {"%s %n %x %p %c %-s %", "%s %n %x %p %c %-s %"},
      {"| lpr -P%s", "| lpr -P%s"},
      {"trailing %l", "trailing %l"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(saveFormatName(c.text, 7), c.expected) << c.text;
  EXPECT_EQ(saveFormatName(nullptr, 7), "");
  // Text beyond the limit is cut, not refused.
  EXPECT_EQ(saveFormatName(std::string(2000, 'a').c_str(), 1).size(), SAVE_TEXT_MAX);
  // A width too large for an int must not overflow or blow up the result, which ends at the same
  // limit.
  EXPECT_EQ(saveFormatName("%999999999999d", 1).size(), SAVE_TEXT_MAX);
  // The largest signed 32-bit value comes through unchanged.
  EXPECT_EQ(saveFormatName("%d", 2147483647L), "2147483647");
}

TEST(SavePrintString, IsAPipeToThePrintCommand) {
  resourcesSetDefaults(&app_resources);
  EXPECT_EQ(savePrintString(), "| lpr");
  app_resources.printCommand = "lp -d %d";
  // The print command goes through the same formatting as a save text, so a `%d` in it takes the
  // article's number.
  EXPECT_EQ(saveFormatName(savePrintString().c_str(), 12), "| lp -d 12");
  // This test has no fixture to restore the settings, so the changed command would otherwise stay
  // in the global settings.
  resourcesSetDefaults(&app_resources);
}

// ---- Layouts ----

// `text` with the date of each mailbox separator line replaced by "DATE", when it is a date in
// the standard form ("Wed Jun 30 21:49:08 1993"); other dates are left to fail the comparison.
std::string withoutDates(const std::string& text) {
  std::string out;
  // The loop has no step of its own: `at` moves to the start of the next line inside the body.
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    // Includes the newline in the line; a last line without one ends with the text.
    end = end == std::string::npos ? text.size() : end + 1;
    std::string line = text.substr(at, end - at);
    at = end;
    size_t space = line.rfind("From ", 0) == 0 ? line.find(' ', 5) : std::string::npos;
    if (space != std::string::npos) {
      std::string date = line.substr(space + 1);
      struct tm tm {};
      const char* rest = strptime(date.c_str(), "%a %b %e %H:%M:%S %Y", &tm);
      // The standard form has 24 characters and a newline. The length is checked as well because
      // `strptime` is lenient about padding and would take a shorter day. Parsing must stop
      // exactly at the newline, so nothing may follow the year.
      if (date.size() == 25 && rest && std::string(rest) == "\n") line = line.substr(0, space + 1) + "DATE\n";
    }
    out += line;
  }
  return out;
}

// One layout: the mode is set, the saves run in order, and then one file is compared as a whole.
// Several saves to the same name show what appending adds between articles.
struct LayoutCase {
  const char* what;
  const char* mode;
  std::vector<std::pair<long, const char*>> saves;  // article, save string
  const char* file;                                 // below the save directory
  // Mailbox separators carry `DATE` here, as `withoutDates` leaves them.
  std::string expected;
};

TEST_F(SaveTest, SavedLayoutsByteForByte) {
  const std::string a1 = joined(ARTICLE_1), a2 = joined(ARTICLE_2);
  // `Uryyb` is `Hello` with each letter moved by 13 places. The headers are not rotated.
  const std::string rotated = headerOf(ARTICLE_3) + "\nHello\n";
  // Article 1 with its "From " lines escaped, as a mailbox holds it.
  std::string a1Mailbox = a1;
  // Only these two lines start with `From `. The indented one and those behind 255 or 256 `x`
  // characters must stay unescaped, even if a long line is handled in pieces and a piece happens
  // to begin with that word.
  for (const char* line : {"\nFrom the start", "\nFrom after a long"}) {
    size_t at = a1Mailbox.find(line);
    ASSERT_NE(at, std::string::npos);
    // The search text begins with the newline before the line, so the escape goes one character
    // further on.
    a1Mailbox.insert(at + 1, ">");
  }
  const std::string a2Mailbox = headerOf(ARTICLE_2) + "\n>From here on\nthe end\n";
  // Each saved article starts with an `Article:` line and ends with two extra newlines. Cases
  // share one save directory and nothing is removed in between, so each needs a file name of its
  // own; a reused one would be appended to.
  const LayoutCase cases[] = {
      {"the default: the group's file, the whole article", "normal,headers,onedir",
       {{1, ""}}, "Comp.lang.misc",
       "Article: 1 of comp.lang.misc\n" + a1 + "\n\n"},
      {"without headers only the body follows", "normal,noheaders,onedir", {{1, "body"}}, "body",
       "Article: 1 of comp.lang.misc\n" + bodyOf(ARTICLE_1) + "\n\n"},
      {"appending without form feeds", "normal,headers,onedir", {{1, "two"}, {2, "two"}}, "two",
       "Article: 1 of comp.lang.misc\n" + a1 + "\n\nArticle: 2 of comp.lang.misc\n" + a2 + "\n\n"},
      {"a form feed before each appended article only", "formfeed,headers,onedir",
       {{2, "ff"}, {1, "ff"}, {2, "ff"}}, "ff",
       "Article: 2 of comp.lang.misc\n" + a2 + "\n\n\fArticle: 1 of comp.lang.misc\n" + a1 +
           "\n\n\fArticle: 2 of comp.lang.misc\n" + a2 + "\n\n"},
      {"mailbox: separators (a fallback sender without Path), escaped From lines",
       "mailbox,headers,onedir", {{1, "mbox"}, {2, "mbox"}}, "mbox",
       "From news.zaf.test!not-for-mail DATE\nArticle: 1 of comp.lang.misc\n" + a1Mailbox +
           "\n\nFrom bob@zaf.test DATE\nArticle: 2 of comp.lang.misc\n" + a2Mailbox + "\n\n"},
      {"mailbox without headers", "mailbox,noheaders,onedir", {{2, "mbody"}}, "mbody",
       "From bob@zaf.test DATE\nArticle: 2 of comp.lang.misc\n\n>From here on\nthe end\n\n\n"},
      {"the subdirectory of the group", "normal,headers,subdirs", {{2, "notes"}},
       "comp.lang.misc/notes", "Article: 2 of comp.lang.misc\n" + a2 + "\n\n"},
      {"a rotated article is saved as shown", "normal,headers,onedir", {{3, "rot"}}, "rot",
       "Article: 3 of comp.lang.misc\n" + rotated + "\n\n"},
  };
  serveAll();
  for (const LayoutCase& c : cases) {
    useSaveMode(c.mode);
    for (const auto& [n, name] : c.saves) EXPECT_EQ(saveArticle(name, group, n, false), 1) << c.what;
    EXPECT_EQ(withoutDates(testReadFile(news + "/" + c.file)), c.expected) << c.what;
  }
  // Successful saves report no message.
  EXPECT_EQ(messages(), Lines{});
  // The fixture starts with this field null, so the value was filled in by the saves themselves.
  EXPECT_EQ(app_resources.expandedSaveDir, news);
}

TEST_F(SaveTest, MailboxReadsBackWithPythonsMailboxModule) {
  serveAll();
  useSaveMode("mailbox,headers,onedir");
  ASSERT_EQ(saveArticle("~/mbox", group, 1, false), 1);
  ASSERT_EQ(saveArticle("~/mbox", group, 2, false), 1);
  // An independent reader has to find exactly two messages. An unescaped `From here on` would
  // start a third one. The `Article:` line is read back as a header because it stands directly
  // above the article's own headers, and trailing newlines are stripped so that `body[-1]` is the
  // last real line.
  std::string script =
      "import mailbox, sys\n"
      "for m in mailbox.mbox(sys.argv[1]):\n"
      "    body = m.get_payload().rstrip('\\n').splitlines()\n"
      "    print(m['Subject'], '|', m['Article'], '|', body[1], '|', body[-1])\n";
  std::string output;
  ProcessStatus s =
      processRun({"python3", "-c", script, home + "/mbox"}, nullptr, &output);
  ASSERT_TRUE(processSucceeded(s)) << processStatusText(s);
  // The module does not remove the escape, so the `>` is still there in the first message.
  EXPECT_EQ(output,
            "first | 1 of comp.lang.misc | >From the start of a line | Last.\n"
            "second, without a Path | 2 of comp.lang.misc | the end | the end\n");
}

// ---- Progress and marks ----

TEST_F(SaveTest, ProgressLinesAndMarks) {
  serveAll();
  EXPECT_EQ(saveArticleWithText("~/News/art.%d", 1, false), 1);
  // The same name again: the file now exists, so the article is appended and the progress lines
  // change from "Saving" to "Appending".
  EXPECT_EQ(saveArticleWithText("~/News/art.%d", 1, false), 1);
  EXPECT_EQ(saveArticleWithText("~/News/art.%d", 2, false), 1);
  EXPECT_TRUE(testFileExists(news + "/art.1"));
  EXPECT_TRUE(testFileExists(news + "/art.2"));
  // Each save gives two lines, one at the start and the same one with its outcome.
  EXPECT_EQ(FakeInfoLines, (Lines{
                               "Saving article 1 in file `" + news + "/art.1'...",
                               "Saving article 1 in file `" + news + "/art.1'... done",
                               "Appending article 1 to file `" + news + "/art.1'...",
                               "Appending article 1 to file `" + news + "/art.1'... done",
                               "Saving article 2 in file `" + news + "/art.2'...",
                               "Saving article 2 in file `" + news + "/art.2'... done",
                           }));
  // Masking with both marks also shows that saving to a file does not count as printing.
  EXPECT_EQ(status(1) & (ART_SAVED | ART_PRINTED), ART_SAVED);
  EXPECT_EQ(status(2) & (ART_SAVED | ART_PRINTED), ART_SAVED);
  EXPECT_EQ(status(3) & (ART_SAVED | ART_PRINTED), 0);
  // Marks are the article's alone: its neighbours' records are not changed.
  EXPECT_EQ(status(4) & (ART_SAVED | ART_PRINTED), 0);
}

// ---- Printing and pipes ----

TEST_F(SaveTest, PrintingGoesToThePrintCommandsInput) {
  serveAll();
  std::string capture = home + "/printed";
  // The `%d` stands outside the quotes and becomes part of the file name, so article 3 is captured
  // in `printed.3`.
  std::string command = "cat > '" + capture + "'.%d";
  app_resources.printCommand = command.c_str();
  // The last argument says that this is a print. A pipe reports SAVE_STARTED because its outcome
  // is not known until the command has ended.
  EXPECT_EQ(saveArticleWithText(savePrintString().c_str(), 3, true), SAVE_STARTED);
  ASSERT_TRUE(waitForPipes());
  // A pipe gets the bare article as shown, without the `Article:` line and the trailing newlines a
  // file gets.
  EXPECT_EQ(testReadFile(capture + ".3"), headerOf(ARTICLE_3) + "\nHello\n");
  EXPECT_EQ(status(3) & (ART_SAVED | ART_PRINTED), ART_PRINTED);
  std::string shown = "cat > '" + capture + "'.3";
  EXPECT_EQ(FakeInfoLines, (Lines{"Piping article 3 into command `" + shown + "'...",
                                  "Command `" + shown + "' for article 3 exited with status 0"}));
  EXPECT_FALSE(testFileExists(news)) << "a pipe needs no save directory";
}

TEST_F(SaveTest, PipeOutcomes) {
  serveAll();
  std::string counted = home + "/counted";
  // Blanks around the bar and the command are dropped. Exit status 0 alone sets the mark. In the
  // last but one case `$$` is the shell itself, so the command ends by a signal and not with a
  // status.
  const struct {
    std::string text;
    bool marked;
    std::string lastInfo;
  } cases[] = {
      {"  |  wc -l > '" + counted + "'  ", true,
       "Command `wc -l > '" + counted + "'' for article 1 exited with status 0"},
      {"|cat >/dev/null; exit 1", false,
       "Command `cat >/dev/null; exit 1' for article 1 exited with status 1"},
      {"|/nonexistent/zaf-program", false,
       "Command `/nonexistent/zaf-program' for article 1 exited with status 127"},
      {"|kill -KILL $$", false,
       "Command `kill -KILL $$' for article 1 was killed by signal 9 (Killed)"},
      // A command that stops reading early is not a failure of the save.
      {"|exit 0", true, "Command `exit 0' for article 1 exited with status 0"},
  };
  Lines failures;
  for (const auto& c : cases) {
    // Takes away the mark an earlier case may have set, or a failing case after a successful one
    // would look marked. The record is fetched for changing and then handed back with
    // `artStructSet`.
    ArtStruct* node = artStructGet(group, 1, true);
    node->status &= ~ART_SAVED;
    artStructSet(group, &node);
    FakeInfoLines.clear();
    EXPECT_EQ(saveArticle(c.text.c_str(), group, 1, false), SAVE_STARTED) << c.text;
    // Nothing is known before the end is handed on.
    EXPECT_EQ(status(1) & ART_SAVED, 0) << c.text;
    ASSERT_TRUE(waitForPipes()) << c.text;
    ASSERT_FALSE(FakeInfoLines.empty()) << c.text;
    EXPECT_EQ(FakeInfoLines.back(), c.lastInfo) << c.text;
    EXPECT_EQ((status(1) & ART_SAVED) != 0, c.marked) << c.text;
    // A failure is also reported as a message, with the text of the progress line and a full stop;
    // a success is not.
    if (!c.marked) failures.push_back(c.lastInfo + ".");
  }
  // `wc -l` counts as many lines as the article has, so the pipe added none and lost none.
  EXPECT_EQ(testReadFile(counted), std::to_string(ARTICLE_1.size()) + "\n");
  // A bar with nothing behind it fails at once, so there is no pipe to wait for.
  EXPECT_EQ(saveArticle("|", group, 1, false), SAVE_FAILED);
  failures.push_back("No command to pipe article 1 into.");
  EXPECT_EQ(messages(), failures);
}

// The pipes of one save command run one after another in the order of their articles, each
// told of when it ended; the articles whose command exited with status 0 get their marks.
TEST_F(SaveTest, PipesOfOneCommandRunOneAfterAnother) {
  serveAll();
  std::string log = home + "/log";
  std::vector<long> marked;
  // Given this object, `saveArticleWithText` queues its pipes instead of starting them.
  SavePipes pipes;
  // Called for the articles whose command succeeded, so the second article must not turn up in the
  // list.
  pipes.marked = [&](Newsgroup* g, long n, bool printing) {
    EXPECT_EQ(g, group);
    EXPECT_FALSE(printing);
    marked.push_back(n);
  };
  // Each command notes its start, takes its article after a while, notes its end; the second
  // one fails.
  std::string text = "| echo start %d >> '" + log + "'; sleep 0.1; cat >> '" + log +
                     "'; echo end %d >> '" + log + "'; test %d != 2";
  for (long n : {1L, 2L, 3L})
    EXPECT_EQ(saveArticleWithText(text.c_str(), n, false, &pipes), SAVE_STARTED) << n;
  EXPECT_EQ(processWatchedCount(), 0u) << "nothing starts before savePipesRun";
  EXPECT_TRUE(FakeInfoLines.empty());
  // Takes the queue over from `pipes`, which is empty afterwards. Three pipes are then pending but
  // just one child is watched, since the next starts when the one before it has ended.
  savePipesRun(&pipes);
  EXPECT_TRUE(pipes.waiting.empty());
  EXPECT_EQ(savePipesPending(), 3u);
  EXPECT_EQ(processWatchedCount(), 1u);
  ASSERT_TRUE(waitForPipes());
  // Run side by side, the commands would have written `start 2` before `end 1` because of the
  // pause in each. The unbroken blocks show that they ran in turn.
  EXPECT_EQ(testReadFile(log), "start 1\n" + joined(ARTICLE_1) + "end 1\nstart 2\n" +
                                   joined(ARTICLE_2) + "end 2\nstart 3\n" + headerOf(ARTICLE_3) +
                                   "\nHello\nend 3\n");
  // The last command of the text, `test %d != 2`, decides the exit status, so article 2 fails, and
  // the queue goes on to article 3 all the same.
  EXPECT_EQ(marked, (std::vector<long>{1, 3}));
  EXPECT_EQ(status(1) & ART_SAVED, ART_SAVED);
  EXPECT_EQ(status(2) & ART_SAVED, 0);
  EXPECT_EQ(status(3) & ART_SAVED, ART_SAVED);
  Lines expected;
  for (long n : {1L, 2L, 3L}) {
    // Progress lines show the command without its bar, so the leading `| ` is cut off.
    std::string shown = saveFormatName(text.c_str(), n).substr(2);
    expected.push_back("Piping article " + std::to_string(n) + " into command `" + shown + "'...");
    expected.push_back("Command `" + shown + "' for article " + std::to_string(n) +
                       (n == 2 ? " exited with status 1" : " exited with status 0"));
  }
  EXPECT_EQ(FakeInfoLines, expected);
  // Each article adds two lines to `expected`, so index 3 is the result of article 2, the one
  // failure.
  EXPECT_EQ(messages(), Lines{expected[3] + "."});
}

// Pipes of separate commands run side by side: one that waits does not hold the next one up.
// The waiting command still reads the whole article, whose file in the cache is gone by then.
TEST_F(SaveTest, PipesOfSeparateCommandsRunSideBySide) {
  serveAll();
  std::string gate = home + "/go", first = home + "/first", second = home + "/second";
  // Holds the first command until the gate file appears, so the test decides when it may end and
  // needs no guess about timing.
  std::string waits = "|while [ ! -e '" + gate + "' ]; do sleep 0.05; done; cat > '" + first + "'";
  EXPECT_EQ(saveArticle(waits.c_str(), group, 1, false), SAVE_STARTED);
  // Without a SavePipes object a pipe starts at once, whatever else is running.
  EXPECT_EQ(saveArticle(("|cat > '" + second + "'").c_str(), group, 2, false), SAVE_STARTED);
  EXPECT_EQ(savePipesPending(), 2u);
  // Waiting for all pipes would hang here until the time limit, as the first cannot end before the
  // gate exists. The second article's mark is the sign that its command has ended.
  ASSERT_TRUE(waitForPipes([this] { return (status(2) & ART_SAVED) != 0; }));
  EXPECT_EQ(testReadFile(second), joined(ARTICLE_2));
  EXPECT_EQ(status(1) & ART_SAVED, 0);
  EXPECT_EQ(savePipesPending(), 1u);
  ASSERT_TRUE(testWriteFile(gate, ""));
  ASSERT_TRUE(waitForPipes());
  EXPECT_EQ(testReadFile(first), joined(ARTICLE_1));
  EXPECT_EQ(status(1) & ART_SAVED, ART_SAVED);
}

// At the program's end the articles still waiting for their turn go to their commands at once,
// beside the one that runs; none of them is waited for.
TEST_F(SaveTest, TheEndStartsTheWaitingPipesAtOnce) {
  serveAll();
  std::string gate = home + "/go";
  // For article 1 the `test` fails and the loop behind `||` waits for the gate; articles 2 and 3
  // skip the loop and go straight to `cat`.
  std::string text = "|test %d != 1 || while [ ! -e '" + gate +
                     "' ]; do sleep 0.05; done; cat > '" + home + "/out.%d'";
  SavePipes pipes;
  for (long n : {1L, 2L, 3L}) (void)saveArticleWithText(text.c_str(), n, false, &pipes);
  savePipesRun(&pipes);
  EXPECT_EQ(processWatchedCount(), 1u);
  savePipesAtExit();
  // Nothing is left waiting for its turn, while the children themselves go on running and are
  // still watched.
  EXPECT_EQ(savePipesPending(), 0u);
  EXPECT_EQ(processWatchedCount(), 3u);
  // One child remaining means that articles 2 and 3 are done while article 1 is still held at the
  // gate.
  ASSERT_TRUE(waitForPipes([] { return processWatchedCount() == 1; }));
  EXPECT_EQ(testReadFile(home + "/out.2"), joined(ARTICLE_2));
  EXPECT_EQ(testReadFile(home + "/out.3"), headerOf(ARTICLE_3) + "\nHello\n");
  // The shell opens the output file for `cat` only after the loop, so it cannot exist yet.
  EXPECT_FALSE(testFileExists(home + "/out.1"));
  // Lets the held command finish, so the test leaves no child behind.
  ASSERT_TRUE(testWriteFile(gate, ""));
  ASSERT_TRUE(waitForPipes());
  EXPECT_EQ(testReadFile(home + "/out.1"), joined(ARTICLE_1));
}

// ---- Failures ----

TEST_F(SaveTest, ArticleNotAvailable) {
  // An empty text makes the fake server answer that it has no such article.
  serve({{9, {}}});
  EXPECT_EQ(saveArticle("", group, 9, false), 0);
  EXPECT_EQ(messages(), Lines{"Article number 9 not available."});
  // A failed fetch must not leave an empty file behind.
  EXPECT_FALSE(testFileExists(news + "/Comp.lang.misc"));
  EXPECT_EQ(status(9) & ART_SAVED, 0);
}

TEST_F(SaveTest, RefusedNamesAreReported) {
  serveAll();
  EXPECT_EQ(saveArticle("../outside", group, 1, false), 0);
  EXPECT_EQ(saveArticle("@../outside", group, 1, false), 0);
  // Both messages name the file without the leading `@`, and the rule against leaving the save
  // directory holds with it as well.
  EXPECT_EQ(messages(), (Lines{"Cannot figure out file name `../outside'.",
                               "Cannot figure out file name `../outside'."}));
  EXPECT_FALSE(testFileExists(home + "/outside"));
  EXPECT_EQ(status(1) & ART_SAVED, 0);
}

TEST_F(SaveTest, ReadOnlyFilesystem) {
  TestMount small(home + "/ro", "64k");
  ASSERT_TRUE(small.mounted) << "this test needs a filesystem of its own (run as root)";
  app_resources.saveDir = "~/ro";
  // Has to be written before the remount, after which the filesystem takes no more files.
  ASSERT_TRUE(testWriteFile(small.where + "/old", "kept\n"));
  ASSERT_TRUE(small.remountReadOnly());
  serveAll();
  // The empty name leads to the group's file, which does not exist, so creating it fails. `old`
  // does exist, so there it is the appending that fails, with a message of its own.
  EXPECT_EQ(saveArticle("", group, 1, false), 0);
  EXPECT_EQ(saveArticle("old", group, 1, false), 0);
  EXPECT_EQ(messages(), (Lines{"Cannot create file `" + small.where +
                                   "/Comp.lang.misc':\n\tRead-only file system.",
                               "Cannot append to file `" + small.where +
                                   "/old':\n\tRead-only file system."}));
  EXPECT_EQ(testReadFile(small.where + "/old"), "kept\n");
  EXPECT_EQ(status(1) & ART_SAVED, 0);
}

// A write that fails part-way leaves the file as it was (a new file: none at all), says so, and
// marks nothing.
TEST_F(SaveTest, FullFilesystemLeavesTheFileAsItWas) {
  TestMount small(home + "/small", "64k");
  ASSERT_TRUE(small.mounted) << "this test needs a filesystem of its own (run as root)";
  app_resources.saveDir = "~/small";
  // A complete old message, so that any byte left over from the failed append would show in the
  // comparison.
  const std::string mailbox = "From x Thu Jan  1 00:00:00 1970\nSubject: old\n\nold\n\n";
  ASSERT_TRUE(testWriteFile(small.where + "/mbox", mailbox));
  Lines big = ARTICLE_2;
  // Each line has at least 44 bytes with its newline, so 2000 of them make 88000 or more, beyond
  // the 64k of the filesystem. The failure therefore comes in the middle of writing, not when the
  // file is opened.
  for (int i = 0; i < 2000; ++i) big.push_back("A body line to fill the small filesystem: " + std::to_string(i));
  serve({{5, big}});
  useSaveMode("mailbox,headers,onedir");
  // The first save appends to an existing file, which must get its old length back. The second
  // starts a new file, which must be gone afterwards.
  EXPECT_EQ(saveArticle("mbox", group, 5, false), 0);
  EXPECT_EQ(saveArticle("new", group, 5, false), 0);
  EXPECT_EQ(testReadFile(small.where + "/mbox"), mailbox);
  EXPECT_FALSE(testFileExists(small.where + "/new"));
  const std::string full = "':\n\tNo space left on device.";
  EXPECT_EQ(messages(), (Lines{"Error writing to file `" + small.where + "/mbox" + full,
                               "Error writing to file `" + small.where + "/new" + full}));
  // The progress line that was begun is still closed, with "aborted" in place of "done".
  EXPECT_EQ(FakeInfoLines.back(),
            "Saving article 5 in file `" + small.where + "/new'... aborted");
  EXPECT_EQ(status(5) & ART_SAVED, 0);
}

TEST_F(SaveTest, WriteErrorOfADevice) {
  serveAll();
  // This device can be opened, but writes to it fail for lack of space. That tests the error path
  // without a filesystem of its own.
  EXPECT_EQ(saveArticle("/dev/full", group, 2, false), 0);
  EXPECT_EQ(messages(), Lines{"Error writing to file `/dev/full':\n\tNo space left on device."});
  // The device already exists, so the save counts as appending.
  EXPECT_EQ(FakeInfoLines.back(), "Appending article 2 to file `/dev/full'... aborted");
  EXPECT_EQ(status(2) & ART_SAVED, 0);
}

}  // namespace
