// Kill files: the line kinds with their results and messages, reading files with includes of
// files and groups (shared, loaded once, cycles), iteration with includes expanded, use times
// and expiry, appending entries, and writing back only when changed (asking when someone else
// changed the file, leaving the old file whole when the write fails).
#include "reading/killfile.h"

#include <fcntl.h>
#include <regex.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/mesg.h"
#include "core/resources.h"
#include "core/zaf.h"
#include "fakes/screen_fake.h"
#include "model/artstruct.h"
#include "reading/internals.h"
#include "reading/reading_fixture.h"
#include "support/testdir.h"
#include "support/world.h"

namespace {

// Seconds in a day. The expiry test puts its use times 31 and 29 days back with it, one on each
// side of a 30-day limit.
constexpr long DAY = 86400;

// Every test gets a save directory of its own under the fixture's directory and sets
// `expandedSaveDir` directly. Most then write kill files there, read them through a group, and
// compare both the reported messages and the exact bytes left on the disk. The global kill file is
// in the save directory itself, a group's local one in a directory made from its name.
class KillFileTest : public WorldTest {
 protected:
  std::string saveDir;

  void SetUp() override {
    WorldTest::SetUp();
    useSaveDir(dir.path + "/News");
  }

  void TearDown() override {
    // The string is released before the base fixture goes. A test may have cleared the pointer
    // already, as KillFileNames does, and `free` accepts null.
    free(app_resources.expandedSaveDir);
    app_resources.expandedSaveDir = nullptr;
    WorldTest::TearDown();
  }

  // Also called a second time by a test that moves to another filesystem. The result of `mkdir` is
  // ignored because the directory may exist already, and the path is copied with `strdup` because
  // both this method and TearDown release it with `free`.
  void useSaveDir(const std::string& path) {
    saveDir = path;
    mkdir(saveDir.c_str(), 0755);
    free(app_resources.expandedSaveDir);
    app_resources.expandedSaveDir = strdup(saveDir.c_str());
  }

  Newsgroup* addGroup(const char* name) {
    Newsgroup* g = newsgroupNew(name, 1, 100, false);
    EXPECT_TRUE(newsGroupTableEnter(g));
    return g;
  }

  // Writes the group's local kill file (making its directories) and returns its path.
  std::string writeLocal(Newsgroup* group, const std::string& text) {
    // Asking for the name with `true` also makes the directories on the way, so that the file can
    // be created in them.
    std::string path = localKillFile(group, true);
    testWriteFile(path, text);
    return path;
  }

  // The messages reported, without their time stamps (and the window's introduction).
  static std::vector<std::string> messages() { return infoMessages(); }

  // The use time of an added entry "<before>t<days>u<time><after>": the time, or -1 when the
  // text is not of that form.
  static long useTime(const std::string& text, const std::string& before, const std::string& after) {
    // The length test keeps `before` and `after` from overlapping in a short text, where the
    // subtraction for the digits would wrap around.
    if (text.rfind(before, 0) != 0 || text.size() < before.size() + after.size() ||
        text.compare(text.size() - after.size(), after.size(), after) != 0)
      return -1;
    // With `before` "/^Bogus: .*x/ht7u" and `after` ":j\n", the text "/^Bogus:
    // .*x/ht7u1700000000:j\n" gives 1700000000. The -1 of any other form is below every real time,
    // so the callers' EXPECT_GE fails on it.
    std::string digits = text.substr(before.size(), text.size() - before.size() - after.size());
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return -1;
    return std::stol(digits);
  }

  // The patterns of the entries an iteration hands out, in order.
  static std::vector<std::string> iterated(KillFile* file, bool expand) {
    // With `expand` the includes are followed and only kill entries come out. Without it the
    // file's own entries come out one for one, and a comment or an include is shown by its line.
    // The position has to start at 0 and belongs to this one iteration.
    std::vector<std::string> out;
    int position = 0;
    while (KillEntry* e = kf_iter(file, &position, expand))
      out.push_back(e->type == KILL_ENTRY ? e->pattern : e->line);
    return out;
  }

  // The default name "kf" is the one the parsing tests pass to parse_kill_entry, which takes the
  // file name only as text for its messages. Tests that read real files pass the full path.
  static std::string errorFor(const std::string& line, const std::string& text,
                              const std::string& file = "kf") {
    return "Error in KILL file entry `" + line + "'\n\tin KILL file `" + file + "':\n\t" + text +
           ".";
  }

  // A group whose articles 1, 2, ... have these subjects (and one author), listed and unread,
  // as entering it leaves them before the kill files are applied.
  Newsgroup* groupWith(const char* name, const std::vector<std::string>& subjects) {
    Newsgroup* g = addGroup(name);
    // The range is narrowed from the 1 to 100 of addGroup to the number of subjects, so that
    // `states` gives one letter for each subject, in order.
    g->first = 1;
    g->last = static_cast<long>(subjects.size());
    g->status = GROUP_SUBSCRIBED;
    artListSet(g);
    for (size_t i = 0; i < subjects.size(); ++i) {
      ArtStruct* node = artStructGet(g, static_cast<long>(i + 1), true);
      node->subject = strdup(subjects[i].c_str());
      node->from = strdup("Poster <poster@zaf.example>");
      node->author = strdup("Poster");
      // Plain assignment leaves ART_READ unset, so `states` starts as all "u" and each "r" seen
      // later comes from the kill files.
      node->status = ART_LISTED;
      artStructSet(g, &node);
    }
    return g;
  }

  // "r" for each read article of the group, "u" for each unread one.
  static std::string states(Newsgroup* g) {
    std::string out;
    for (long n = g->first; n <= g->last; ++n)
      out += artStructGet(g, n, false)->status & ART_READ ? 'r' : 'u';
    return out;
  }
};

// ---- Lines ----

TEST_F(KillFileTest, AcceptedLines) {
  // What an entry with the `h` option needs fetched when its pattern names no known header.
  // Subject and From have no flag here, since entries that look only at them have a `needs` of 0.
  const uint8_t ALL_BUT_XREF = FETCH_NEWSGROUPS | FETCH_DATES | FETCH_IDS | FETCH_REFS;
  // `fields` is a sum of header bits: 1 Subject, 2 From, 4 Newsgroups, 8 Date, 16 Message-ID, 32
  // References, 64 Xref. Without `h` it is 3, with `h` and no known header name 63. A known name
  // is cut from the expression, so "^Subject:   Re: spam" is matched as "^Re: spam" against field
  // 1 alone. Written forms are normalised: "u1000ht30" becomes "ht30u1000", and a use time without
  // an expiry is dropped.
  static const struct {
    const char* line;
    int type;
    const char* pattern;
    const char* expression;
    int fields;
    int command;
    int expiry;
    long lastUsed;
    uint8_t needs;
    const char* written;
    // In these rows plain text stays literal even with `^`, `$`, `.*` or an escaped character,
    // while `+` or a choice such as `[Ss]` needs a compiled expression.
    bool literal;  // matched as a literal text, with no compiled expression
  } cases[] = {
      {"/foo/:j", KILL_ENTRY, "foo", "foo", 3, KILL_JUNK, 0, 0, 0, "/foo/:j", true},
      {"  \t/foo/:m trailing", KILL_ENTRY, "foo", "foo", 3, KILL_UNREAD, 0, 0, 0, "/foo/:m", true},
      {"/: *foo/:s", KILL_ENTRY, ": *foo", "foo", 3, KILL_SAVE, 0, 0, 0, "/: *foo/:s", true},
      {"/:foo/:j", KILL_ENTRY, ":foo", "foo", 3, KILL_JUNK, 0, 0, 0, "/:foo/:j", true},
      {"/a\\/b/:j", KILL_ENTRY, "a\\/b", "a\\/b", 3, KILL_JUNK, 0, 0, 0, "/a\\/b/:j", true},
      {"/a\\\\/:j", KILL_ENTRY, "a\\\\", "a\\\\", 3, KILL_JUNK, 0, 0, 0, "/a\\\\/:j", true},
      {"/^References: .*<x@y>/h:j", KILL_ENTRY, "^References: .*<x@y>", "^.*<x@y>", 32,
       KILL_JUNK, 0, 0, FETCH_REFS, "/^References: .*<x@y>/h:j", true},
      {"/^Subject:   Re: spam/h:j", KILL_ENTRY, "^Subject:   Re: spam", "^Re: spam", 1,
       KILL_JUNK, 0, 0, 0, "/^Subject:   Re: spam/h:j", true},
      {"/^Date: 1999/h:j", KILL_ENTRY, "^Date: 1999", "^1999", 8, KILL_JUNK, 0, 0, FETCH_DATES,
       "/^Date: 1999/h:j", true},
      {"/^Newsgroups: alt/h:j", KILL_ENTRY, "^Newsgroups: alt", "^alt", 4, KILL_JUNK, 0, 0,
       FETCH_NEWSGROUPS, "/^Newsgroups: alt/h:j", true},
      {"/^Message-ID: <a>/h:j", KILL_ENTRY, "^Message-ID: <a>", "^<a>", 16, KILL_JUNK, 0, 0,
       FETCH_IDS, "/^Message-ID: <a>/h:j", true},
      {"/^Xref: news/h:j", KILL_ENTRY, "^Xref: news", "^news", 64, KILL_JUNK, 0, 0, FETCH_XREFS,
       "/^Xref: news/h:j", true},
      {"/^subject: x/h:j", KILL_ENTRY, "^subject: x", "^subject: x", 63, KILL_JUNK, 0, 0,
       ALL_BUT_XREF, "/^subject: x/h:j", true},
      {"/plain/h:j", KILL_ENTRY, "plain", "plain", 63, KILL_JUNK, 0, 0, ALL_BUT_XREF,
       "/plain/h:j", true},
      {"/x/t30u1000:t", KILL_ENTRY, "x", "x", 3, KILL_THREAD, 30, 1000, FETCH_IDS,
       "/x/t30u1000:t", true},
      {"/x/u1000ht30:T", KILL_ENTRY, "x", "x", 63, KILL_ROOT_THREAD, 30, 1000,
       ALL_BUT_XREF, "/x/ht30u1000:T", true},
      {"/x/u1000:j", KILL_ENTRY, "x", "x", 3, KILL_JUNK, 0, 1000, 0, "/x/:j", true},
      {"", COMMENT_ENTRY, "", "", 3, 0, 0, 0, 0, "", false},
      {"   \t", COMMENT_ENTRY, "", "", 3, 0, 0, 0, 0, "   \t", false},
      {"# a comment /x/:j", COMMENT_ENTRY, "", "", 3, 0, 0, 0, 0, "# a comment /x/:j", false},
      {"  & another", COMMENT_ENTRY, "", "", 3, 0, 0, 0, 0, "  & another", false},
      {"/fo+/:j", KILL_ENTRY, "fo+", "fo+", 3, KILL_JUNK, 0, 0, 0, "/fo+/:j", false},
      {"/^Subject: .*[Ss]pam/h:j", KILL_ENTRY, "^Subject: .*[Ss]pam", "^.*[Ss]pam", 1, KILL_JUNK,
       0, 0, 0, "/^Subject: .*[Ss]pam/h:j", false},
      {"/make.*money$/:j", KILL_ENTRY, "make.*money$", "make.*money$", 3, KILL_JUNK, 0, 0, 0,
       "/make.*money$/:j", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // A fresh file and entry for each line, so that no value left by the line before can satisfy a
    // check.
    KillFile file;
    KillEntry entry;
    uint8_t needs = 0;
    ASSERT_TRUE(parse_kill_entry("kf", c.line, &file, &entry, &needs, newMesgPaneName()));
    EXPECT_EQ(entry.type, c.type);
    // The entry keeps its line as read, blanks and trailing words included, while the written form
    // below is rebuilt from the parsed parts: "  \t/foo/:m trailing" is written as "/foo/:m".
    // Comments are written just as they were read.
    EXPECT_EQ(entry.line, c.line);
    EXPECT_EQ(entry.pattern, c.pattern);
    EXPECT_EQ(entry.expression, c.expression);
    EXPECT_EQ(entry.fields, c.fields);
    EXPECT_EQ(entry.command, c.command);
    EXPECT_EQ(entry.expiry, c.expiry);
    EXPECT_EQ(entry.lastUsed, c.lastUsed);
    EXPECT_EQ(needs, c.needs);
    EXPECT_EQ(unparse_kill_entry(&entry), c.written);
    EXPECT_EQ(entry.isLiteral, c.literal);
  }
  EXPECT_EQ(messages(), std::vector<std::string>{});
}

TEST_F(KillFileTest, RejectedLinesAreReportedAndKeptAsComments) {
  // The wording of a syntax error belongs to the regex library, so the expected text is obtained
  // by compiling the same broken pattern here. The returned message is a constant string and stays
  // valid after the buffer is freed.
  re_pattern_buffer probe{};
  const char* bracket = re_compile_pattern("fo[o", 4, &probe);
  regfree(&probe);
  ASSERT_NE(bracket, nullptr);
  // Backslashes are read in pairs. In `/a\/:j` the slash is escaped, so nothing ends the
  // expression. In `/a\\/b/:j` the two backslashes stand for one, the slash after them ends the
  // expression, and `b` is then taken for an option. A carriage return is left out of the message
  // but kept in the line.
  static const struct {
    const char* line;
    std::string message;
  } cases[] = {
      {"foo", errorFor("foo", "no slash preceding the regular expression")},
      {"/foo", errorFor("/foo", "no slash terminating the regular expression")},
      {"/a\\/:j", errorFor("/a\\/:j", "no slash terminating the regular expression")},
      {"/foo/", errorFor("/foo/", "no colon after the regular expression")},
      {"/foo/ :j", errorFor("/foo/ :j", "no colon after the regular expression")},
      {"/foo/t3 :j", errorFor("/foo/t3 :j", "no colon after the regular expression")},
      {"/foo/:", errorFor("/foo/:", "unknown command (valid commands are `j', `m', and `s')")},
      {"/foo/:q", errorFor("/foo/:q", "unknown command (valid commands are `j', `m', and `s')")},
      {"/foo/x:j",
       "Error in KILL file entry `/foo/x:j'\n\tin KILL file `kf':\n\tUnknown option `x'."},
      {"/a\\\\/b/:j",
       "Error in KILL file entry `/a\\\\/b/:j'\n\tin KILL file `kf':\n\tUnknown option `b'."},
      {"/fo[o/:j", std::string("Regular expression error in KILL file entry `/fo[o/:j'\n\tin "
                               "KILL file `kf': ") + bracket + "."},
      {"include", errorFor("include", " Include operand not separated")},
      {"includefoo", errorFor("includefoo", " Include operand not separated")},
      {"include  \t ",
       errorFor("include  \t ", "No newsgroup or file name specified in include directive")},
      {"/x/:j\r", errorFor("/x/:j", "carriage return in the line")},
      {"/\\(a*\\)*\\1b/:j",
       errorFor("/\\(a*\\)*\\1b/:j",
                "back-references (\\1 to \\9) are not allowed in kill patterns")},
      {"/^Subject: \\(.*\\) \\1/h:j",
       errorFor("/^Subject: \\(.*\\) \\1/h:j", killPatternCheckText(KILL_PATTERN_BACK_REFERENCE))},
      {"/^\\(a*\\)*x/:j",
       errorFor("/^\\(a*\\)*x/:j", killPatternCheckText(KILL_PATTERN_EMPTY_TWICE))},
      {"/a++++++++++/:j",
       errorFor("/a++++++++++/:j", killPatternCheckText(KILL_PATTERN_TOO_LARGE))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    FakeInfoWindow.clear();
    KillFile file;
    KillEntry entry;
    uint8_t needs = 0;
    // True even for a refused line, because it still fills an entry: that entry is what carries
    // the text back to the file when it is written.
    ASSERT_TRUE(parse_kill_entry("kf", c.line, &file, &entry, &needs, newMesgPaneName()));
    EXPECT_EQ(entry.type, COMMENT_ENTRY);
    EXPECT_EQ(unparse_kill_entry(&entry), c.line);
    // A refused line must have no effect at all: it does not match even its own text, and it makes
    // no group fetch extra headers.
    EXPECT_FALSE(kill_entry_match(&entry, c.line));
    EXPECT_EQ(needs, 0);
    EXPECT_EQ(messages(), std::vector<std::string>{c.message});
  }
}

TEST_F(KillFileTest, ThruLineSetsTheValueAndTakesNoEntry) {
  KillFile file;
  KillEntry entry;
  uint8_t needs = 0;
  // False means that the line filled no entry, so the caller has nothing to store; the number goes
  // to the file instead. With a blank in front, the line is an ordinary one that fills an entry
  // and leaves the 1200 alone.
  EXPECT_FALSE(parse_kill_entry("kf", "THRU 1200\n", &file, &entry, &needs, 1));
  EXPECT_EQ(file.thru, 1200);
  // Only at the very start.
  EXPECT_TRUE(parse_kill_entry("kf", " THRU 5", &file, &entry, &needs, 1));
  EXPECT_EQ(file.thru, 1200);
}

TEST_F(KillFileTest, VerboseListingReportsEachEntry) {
  // The letter `l` asks for a report of each kill entry as it is parsed. Comment lines are not
  // listed, so the two lines below give one message.
  app_resources.verboseKill = "l";
  KillFile file;
  KillEntry entry;
  uint8_t needs = 0;
  ASSERT_TRUE(parse_kill_entry("kf", "/x/:j", &file, &entry, &needs, newMesgPaneName()));
  ASSERT_TRUE(parse_kill_entry("kf", "# quiet", &file, &entry, &needs, newMesgPaneName()));
  EXPECT_EQ(messages(),
            std::vector<std::string>{"Processing entry `/x/:j' in KILL file `kf'."});
}

TEST_F(KillFileTest, EscapedSlashMatchesASlash) {
  KillFile file;
  KillEntry entry;
  uint8_t needs = 0;
  // The backslash is needed only to keep the slash from ending the expression. In matching, `\/`
  // stands for a plain slash, and without an anchor it may be found anywhere in the text.
  ASSERT_TRUE(parse_kill_entry("kf", "/a\\/b/:j", &file, &entry, &needs, 1));
  EXPECT_TRUE(kill_entry_match(&entry, "xa/by"));
  EXPECT_FALSE(kill_entry_match(&entry, "ab"));
}

// One back-reference in the global kill file kept the matcher of the first group entered busy
// at every start: the line is refused with its file and its line, kept as a comment (written
// back as it was), and the other entries do their work on subjects that kept it busy.
TEST_F(KillFileTest, BackReferenceLineIsRefusedAndKept) {
  const std::string bad = "/\\(a*\\)*\\1b/:j";
  const std::string text = bad + "\n/^Subject: .*Buy now/h:j\n";
  std::string path = saveDir + "/KILL";
  testWriteFile(path, text);
  // The first and third subjects are long runs of "a", the kind of text the refused pattern is
  // slow on. Only the second contains "Buy now", hence "uru" below.
  Newsgroup* g = groupWith("zaf.test", {std::string(100, 'a'), "Re: Buy now!", std::string(99, 'a') + "b"});
  read_global_kill_file(g);
  ASSERT_NE(GlobalKillFile, nullptr);
  EXPECT_EQ(messages(), std::vector<std::string>{errorFor(
                            bad, "back-references (\\1 to \\9) are not allowed in kill patterns",
                            path)});
  EXPECT_EQ(GlobalKillFile->entries[0]->type, COMMENT_ENTRY);
  EXPECT_EQ(iterated(GlobalKillFile, true), std::vector<std::string>{"^Subject: .*Buy now"});
  EXPECT_TRUE(killArticles(g, nullptr));
  EXPECT_EQ(states(g), "uru");
  // A write happens only for a modified file, so the flag is set by hand to see what the refused
  // line looks like when written. The second argument of write_kill_file chooses the file: 0 the
  // global one, 1 the group's local one.
  GlobalKillFile->modified = true;
  EXPECT_TRUE(write_kill_file(g, 0));
  EXPECT_EQ(testReadFile(path), text);
}

// A large kill file as the kill commands write it, with a few expressions that are not
// literal, many of them the same: matching compiles no literal entry and keeps at most the
// cache's bound of compiled expressions, whatever the number of entries.
TEST_F(KillFileTest, ManyEntriesShareABoundedSetOfCompiledExpressions) {
  std::string text;
  const int entries = 20000;
  for (int i = 0; i < entries; ++i) {
    // One entry in twenty, 1000 in all, is not literal, and as `i % 40` is then 7 or 27 there are
    // only two different expressions among them. The 2000 From entries and 17000 Subject entries
    // are literal, the latter although stringToRegexp puts their parentheses in brackets.
    if (i % 20 == 7)
      text += "/[Ss]pam" + std::to_string(i % 40) + "\\|eggs" + std::to_string(i % 40) + "/:j\n";
    else if (i % 10 == 3)
      text += "/^From: .*<poster" + std::to_string(i) + "@/h:j\n";
    else
      text += "/^Subject: .*" + std::string(stringToRegexp(("Topic " + std::to_string(i) + " (of " + std::to_string(i % 7) + ")").c_str(), 452)) + "/h:j\n";
  }
  app_resources.verboseKill = "";
  std::string longText(4000, 'x');
  // Expected "rurur": the entries for i = 4 and i = 5 match the first and last subjects, and
  // `[Ss]pam27` matches the third. "spam28" has no entry, as only 7 and 27 occur, and the second
  // subject is all "x". The long runs of "x" make the matcher search far into the text.
  Newsgroup* g = groupWith("zaf.test", {longText + "Topic 4 (of 4)" + longText, longText,
                                        "Re: " + longText + " Spam27", longText + "spam28",
                                        "Topic 5 (of 5)"});
  writeLocal(g, text);
  read_local_kill_file(g);
  ASSERT_EQ(g->killFile->count(), entries);
  int literal = 0;
  for (const auto& e : g->killFile->entries) literal += e->isLiteral;
  // 20000 less the 1000 entries with a choice in brackets, so 19000.
  EXPECT_EQ(literal, entries - entries / 20);
  EXPECT_TRUE(killArticles(g, nullptr));
  EXPECT_EQ(states(g), "rurur");
  EXPECT_LE(killRegexCompiledCount(), KILL_REGEX_CACHE_SIZE);
  EXPECT_EQ(messages(), std::vector<std::string>{});
}

// Past the limits only the lines within them are used, the file is reported, and it is never
// written back (an entry added by a command is appended to it all the same).
TEST_F(KillFileTest, FileOverTheLimitsIsUsedUpToThemAndNeverWrittenBack) {
  Newsgroup* g = addGroup("zaf.test");
  std::string text = "THRU 5\n";
  // With the THRU line this makes 200001 lines, one more than the limit. The first 200000 are THRU
  // and entries 1 to 199999, so the last entry is the one left out.
  for (long i = 1; i <= MAX_KILL_FILE_LINES; ++i) text += "/entry" + std::to_string(i) + "/:j\n";
  std::string path = writeLocal(g, text);
  const std::string tooLarge = "Kill file `" + path + "' is too large (more than 200000 lines or " +
                               "16777216 bytes):\n\tonly its first ";
  read_local_kill_file(g);
  ASSERT_NE(g->killFile, nullptr);
  EXPECT_TRUE(g->killFile->partial);
  ASSERT_EQ(g->killFile->count(), MAX_KILL_FILE_LINES - 1);  // "THRU" takes a line, no entry
  EXPECT_EQ(g->killFile->entries.back()->pattern, "entry" + std::to_string(MAX_KILL_FILE_LINES - 1));
  EXPECT_EQ(messages(), std::vector<std::string>{tooLarge + "200000 lines are used, and the file "
                                                            "is not written back."});
  // Both changes would normally cause a rewrite. Since the file was read only in part, a rewrite
  // would lose the rest, so the write reports success without touching it: THRU stays 5 on the
  // disk, and only the appended entry is new.
  g->killFile->thru = 99;
  g->killFile->modified = true;
  ASSERT_TRUE(add_kill_entry(g, 1, nullptr, "added"));
  EXPECT_TRUE(write_kill_file(g, 1));
  EXPECT_EQ(testReadFile(path), text + "/added/:j\n");
  // Within the lines but past the bytes: the line the limit cuts is not used either.
  FakeInfoWindow.clear();
  std::string comment = "# " + std::string(500, 'x') + "\n";
  std::string big = "/first/:j\n";
  while (big.size() <= MAX_KILL_FILE_BYTES) big += comment;
  big += "/last/:j\n";
  writeLocal(g, big);
  read_local_kill_file(g);
  // (16777216 - 10) / 503 gives 33354 whole comment lines with 144 bytes left over, so with the
  // first entry 33355 lines are used. The line that the 144 bytes begin is dropped, and "/last/"
  // lies beyond the limit.
  long whole = 1 + static_cast<long>((MAX_KILL_FILE_BYTES - 10) / comment.size());
  EXPECT_TRUE(g->killFile->partial);
  EXPECT_EQ(g->killFile->count(), whole);
  EXPECT_EQ(iterated(g->killFile, true), std::vector<std::string>{"first"});
  EXPECT_EQ(messages(), std::vector<std::string>{tooLarge + std::to_string(whole) +
                                                 " lines are used, and the file is not written "
                                                 "back."});
  g->killFile->modified = true;
  EXPECT_TRUE(write_kill_file(g, 1));
  EXPECT_EQ(testReadFile(path), big);
}

TEST_F(KillFileTest, FieldNamesAreExact) {
  // Names are compared with their case: "subject" and "Message-Id" give 0, as do an abbreviation
  // and an empty name.
  static const struct {
    const char* name;
    int flag;
  } cases[] = {{"Subject", 1},     {"From", 2},        {"Newsgroups", 4}, {"Date", 8},
               {"Message-ID", 16}, {"References", 32}, {"Xref", 64},      {"subject", 0},
               {"Message-Id", 0},  {"Subj", 0},        {"", 0}};
  for (const auto& c : cases) EXPECT_EQ(field_to_check_flag(c.name, strlen(c.name)), c.flag) << c.name;
  // The length ends the name, not a terminator, so a pointer into a whole header line will do: 7
  // characters of "Subject: x" are "Subject".
  EXPECT_EQ(field_to_check_flag("Subject: x", 7), 1);
}

// ---- Names ----

TEST_F(KillFileTest, KillFileNames) {
  Newsgroup* g = addGroup("comp.lang.misc");
  // The dots of the group name become directories. With `false` only the name is formed and the
  // disk is left alone; with `true` the directories are made, though not the file.
  EXPECT_STREQ(localKillFile(g, false), (saveDir + "/comp/lang/misc/KILL").c_str());
  struct stat st;
  EXPECT_NE(stat((saveDir + "/comp/lang/misc").c_str(), &st), 0);
  localKillFile(g, true);
  EXPECT_EQ(stat((saveDir + "/comp/lang/misc").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_STREQ(globalKillFile(), (saveDir + "/KILL").c_str());
  app_resources.killFileName = "kills";
  EXPECT_STREQ(globalKillFile(), (saveDir + "/kills").c_str());
  // As dots turn into slashes, these names would give empty path components ("a..b" becomes
  // "a//b") or bring a slash of their own. They get a null name, even when directories are to be
  // made.
  for (const char* bad : {"a..b", ".hidden", "a/b", "a.", "a...b"}) {
    Newsgroup* b = addGroup(bad);
    EXPECT_EQ(localKillFile(b, true), nullptr) << bad;
  }
  // Without a save directory there are no kill file names, and callers get null. The pointer is
  // cleared after the `free` so that TearDown does not release it again.
  free(app_resources.expandedSaveDir);
  app_resources.expandedSaveDir = nullptr;
  EXPECT_EQ(localKillFile(g, false), nullptr);
  EXPECT_EQ(globalKillFile(), nullptr);
}

// ---- Reading and writing ----

TEST_F(KillFileTest, ThreeLineFileReadsAndWritesBackIdentically) {
  Newsgroup* g = addGroup("zaf.test");
  const std::string text = "THRU 1200\n# my kills\n/make money/:j\n";
  std::string path = writeLocal(g, text);
  read_local_kill_file(g);
  ASSERT_NE(g->killFile, nullptr);
  EXPECT_EQ(g->killFile->thru, 1200);
  ASSERT_EQ(g->killFile->count(), 2);
  EXPECT_EQ(g->killFile->entries[0]->type, COMMENT_ENTRY);
  EXPECT_EQ(g->killFile->entries[1]->type, KILL_ENTRY);
  EXPECT_TRUE(has_kill_files(g));
  // Setting the flag forces a rewrite. The write also lets the file go, so `killFile` is null
  // afterwards, and it asks nothing because the disk still holds what was read.
  g->killFile->modified = true;
  EXPECT_TRUE(write_kill_file(g, 1));
  EXPECT_EQ(g->killFile, nullptr);
  EXPECT_EQ(testReadFile(path), text);
  EXPECT_EQ(FakeConfirmations, std::vector<std::string>{});
  EXPECT_EQ(messages(), std::vector<std::string>{});
}

TEST_F(KillFileTest, UnmodifiedFileIsNotWritten) {
  Newsgroup* g = addGroup("zaf.test");
  // The blanks around the entry are the proof: a rewrite would produce "/x/:j" without them.
  std::string path = writeLocal(g, "  /x/:j   \n");
  read_local_kill_file(g);
  ASSERT_EQ(g->killFile->count(), 1);
  EXPECT_TRUE(write_kill_file(g, 1));
  EXPECT_EQ(testReadFile(path), "  /x/:j   \n");
}

TEST_F(KillFileTest, LinesThatCannotBeUsedAreWrittenBackAsRead) {
  Newsgroup* g = addGroup("zaf.test");
  // At 604 characters the line is too long to use, and its message shows the first 511. The next
  // line has a NUL inside, so its message shows only the "/a" before it.
  std::string longLine = "/" + std::string(600, 'a') + "/:j";
  std::string nul = std::string("/a") + '\0' + "b/:j";
  std::string text = "/ok/:j\n" + longLine + "\n" + nul + "\nbogus\r\n/fo[o/:j\nincludefoo\n";
  std::string path = writeLocal(g, text);
  read_local_kill_file(g);
  ASSERT_EQ(g->killFile->count(), 6);
  EXPECT_EQ(iterated(g->killFile, true), std::vector<std::string>{"ok"});
  std::vector<std::string> m = messages();
  ASSERT_EQ(m.size(), 5u);
  EXPECT_EQ(m[0], "Discarding too-long entry starting with `" + longLine.substr(0, 511) +
                      "'\n\tin KILL file `" + path + "'.");
  EXPECT_EQ(m[1], "Error in KILL file entry `/a'\n\tin KILL file `" + path +
                      "':\n\tNUL byte in the line.");
  // "bogus" has no slash either, but the carriage return is found first and is the one thing
  // reported: five bad lines, five messages.
  EXPECT_EQ(m[2], "Error in KILL file entry `bogus'\n\tin KILL file `" + path +
                      "':\n\tcarriage return in the line.");
  g->killFile->modified = true;
  EXPECT_TRUE(write_kill_file(g, 1));
  EXPECT_EQ(testReadFile(path), text);
}

TEST_F(KillFileTest, ReferencesEntryMakesTheGroupFetchReferences) {
  Newsgroup* g = addGroup("zaf.test");
  // Cleared so that the flags seen afterwards come from the kill files alone.
  g->fetch = 0;
  writeLocal(g, "/^References: .*<root@x>/h:j\n");
  read_local_kill_file(g);
  EXPECT_EQ(g->fetch, FETCH_REFS);
  Newsgroup* other = addGroup("zaf.other");
  other->fetch = 0;
  testWriteFile(saveDir + "/KILL", "/x/:t\n");
  read_global_kill_file(other);
  EXPECT_EQ(GlobalFetchFlags, FETCH_IDS);
  EXPECT_EQ(other->fetch, FETCH_IDS);
  // The needs of the global file are added to those the group already has from its local file, not
  // put in their place.
  read_global_kill_file(g);
  EXPECT_EQ(g->fetch, FETCH_REFS | FETCH_IDS);
}

TEST_F(KillFileTest, ExpiredEntryIsDroppedWhenWritten) {
  Newsgroup* g = addGroup("zaf.test");
  long now = time(nullptr);
  // Last used 31 days ago with a limit of 30 days, so expired; the next entry, at 29 days, is not.
  // An entry without `t` has no limit. All three are still there after reading: the expired one is
  // dropped only by the write.
  std::string old = "/old/t30u" + std::to_string(now - 31 * DAY) + ":j";
  std::string recent = "/recent/t30u" + std::to_string(now - 29 * DAY) + ":j";
  std::string path = writeLocal(g, old + "\n" + recent + "\n/never/:j\n");
  read_local_kill_file(g);
  ASSERT_EQ(g->killFile->count(), 3);
  EXPECT_TRUE(entry_expired(g->killFile->entries[0].get(), now));
  EXPECT_FALSE(entry_expired(g->killFile->entries[1].get(), now));
  EXPECT_FALSE(entry_expired(g->killFile->entries[2].get(), now));
  g->killFile->modified = true;
  EXPECT_TRUE(write_kill_file(g, 1));
  EXPECT_EQ(testReadFile(path), recent + "\n/never/:j\n");
}

TEST_F(KillFileTest, UseOfAnExpiringEntryUpdatesItsTimeAndMarksItsFile) {
  Newsgroup* g = addGroup("zaf.test");
  // A use time of 1000 is in 1970, long past the 10 days. The use below renews it, which is why
  // the entry is written back and not dropped as expired.
  std::string path = writeLocal(g, "/keep/:j\n/expiring/t10u1000:j\n");
  read_local_kill_file(g);
  KillEntry* keep = g->killFile->entries[0].get();
  KillEntry* expiring = g->killFile->entries[1].get();
  // An entry without an expiry has no time to renew, so its use leaves the file unmodified and
  // causes no write.
  kill_update_last_used(g->killFile, keep);
  EXPECT_FALSE(g->killFile->modified);
  time_t before = time(nullptr);
  kill_update_last_used(g->killFile, expiring);
  EXPECT_TRUE(g->killFile->modified);
  EXPECT_GE(expiring->lastUsed, before);
  // Taken before the write, which lets go of the file and with it the entry this pointer leads to.
  std::string used = std::to_string(static_cast<long long>(expiring->lastUsed));
  EXPECT_TRUE(write_kill_file(g, 1));
  EXPECT_EQ(testReadFile(path), "/keep/:j\n/expiring/t10u" + used + ":j\n");
}

TEST_F(KillFileTest, FileChangedOnDiskIsOverwrittenOnlyWithConsent) {
  Newsgroup* g = addGroup("zaf.test");
  std::string path = writeLocal(g, "/mine/:j\n");
  const std::string question = "Kill file " + path + "\nhas been modified; overwrite it?";
  for (bool consent : {false, true}) {
    SCOPED_TRACE(consent);
    FakeConfirmations.clear();
    testWriteFile(path, "/mine/:j\n");
    read_local_kill_file(g);
    g->killFile->thru = 7;
    g->killFile->modified = true;
    // Someone else's change between reading and writing. Refusal makes the write return false and
    // leaves their text alone; consent replaces it whole with the entries in memory, without
    // merging.
    testWriteFile(path, "/theirs/:j\n/more/:j\n");
    FakeConfirmAnswers = {consent};
    EXPECT_EQ(write_kill_file(g, 1), consent);
    EXPECT_EQ(FakeConfirmations, std::vector<std::string>{question});
    EXPECT_EQ(testReadFile(path), consent ? "THRU 7\n/mine/:j\n" : "/theirs/:j\n/more/:j\n");
  }
}

TEST_F(KillFileTest, FileThatVanishedOrAppearedAsksAsAChangedFile) {
  Newsgroup* g = addGroup("zaf.test");
  std::string path = writeLocal(g, "/mine/:j\n");
  read_local_kill_file(g);
  g->killFile->modified = true;
  unlink(path.c_str());
  // The missing file is not made again without consent: the question is asked once and the write
  // returns false.
  EXPECT_FALSE(write_kill_file(g, 1));
  EXPECT_FALSE(testFileExists(path));
  EXPECT_EQ(FakeConfirmations.size(), 1u);
  // Absent when read, made by someone else since.
  read_local_kill_file(g);
  // Absence is recorded at reading, so a file found at writing time counts as a change by someone
  // else.
  EXPECT_FALSE(g->killFile->existed);
  g->killFile->thru = 9;
  g->killFile->modified = true;
  testWriteFile(path, "/theirs/:j\n");
  EXPECT_FALSE(write_kill_file(g, 1));
  EXPECT_EQ(FakeConfirmations.size(), 2u);
  EXPECT_EQ(testReadFile(path), "/theirs/:j\n");
}

TEST_F(KillFileTest, MissingFileIsEmptyAndNewFileIsWritten) {
  Newsgroup* g = addGroup("zaf.test");
  std::string path = localKillFile(g, true);
  read_local_kill_file(g);
  // A missing file still gives an empty KillFile, which is where a first THRU value can be kept.
  // Nothing is reported, unlike a missing file named by an include.
  ASSERT_NE(g->killFile, nullptr);
  EXPECT_EQ(g->killFile->count(), 0);
  EXPECT_FALSE(has_kill_files(g));
  EXPECT_EQ(messages(), std::vector<std::string>{});
  g->killFile->thru = 42;
  g->killFile->modified = true;
  EXPECT_TRUE(write_kill_file(g, 1));
  EXPECT_EQ(testReadFile(path), "THRU 42\n");
  EXPECT_EQ(FakeConfirmations, std::vector<std::string>{});
}

TEST_F(KillFileTest, UnreadableTopLevelFileIsReported) {
  Newsgroup* g = addGroup("zaf.test");
  std::string path = localKillFile(g, true);
  // A directory in the file's place cannot be read by root either, whereas permission bits would
  // not stop root.
  mkdir(path.c_str(), 0755);
  read_local_kill_file(g);
  EXPECT_EQ(g->killFile->count(), 0);
  EXPECT_EQ(messages(), std::vector<std::string>{"Cannot open kill file `" + path +
                                                 "':\n\tIs a directory."});
}

TEST_F(KillFileTest, WriteFailureLeavesTheOldFileWhole) {
  TestMount small(dir.path + "/small", "64k");
  ASSERT_TRUE(small.mounted) << "this test needs a filesystem of its own (run as root)";
  useSaveDir(small.where);
  Newsgroup* g = addGroup("zaf.test");
  const std::string text = "THRU 5\n/x/:j\n";
  std::string path = writeLocal(g, text);
  read_local_kill_file(g);
  g->killFile->thru = 99;
  g->killFile->modified = true;
  // Made read-only after the reading, so that just the write fails.
  ASSERT_TRUE(small.remountReadOnly());
  EXPECT_FALSE(write_kill_file(g, 1));
  // The entries are let go even though the write failed, so the changes in memory are gone while
  // the old file stays as it was.
  EXPECT_EQ(g->killFile, nullptr);
  EXPECT_EQ(testReadFile(path), text);
  std::vector<std::string> m = messages();
  ASSERT_EQ(m.size(), 1u);
  // The new text goes first to a temporary file in the kill file's own directory. Failing there
  // means that the old file has not been touched.
  EXPECT_EQ(m[0].rfind("Cannot open temporary file `" + small.where + "/zaf/test/", 0), 0u) << m[0];
  EXPECT_NE(m[0].find("'\n\tfor writing: Read-only file system."), std::string::npos) << m[0];
}

// ---- Includes ----

TEST_F(KillFileTest, IncludesExpandInPlace) {
  Newsgroup* g = addGroup("zaf.test");
  Newsgroup* other = addGroup("zaf.other");
  // The local file of this group needs no header, so the FETCH_DATES found in `g` further down can
  // only come from the included group's own flags.
  other->fetch = FETCH_DATES;
  writeLocal(other, "/o1/:j\n");
  testWriteFile(saveDir + "/common", "/c1/:j\n# note\n/c2/q:j\ninclude   zaf.other  \n");
  testWriteFile(saveDir + "/empty", "# nothing\n");
  // The includes are followed where they stand: a1, then c1 and, through the group include inside
  // "common", o1, then a2. "empty" and "missing" add nothing. Without expansion the same file
  // gives its five lines.
  writeLocal(g, "/a1/:j\ninclude common\ninclude empty\ninclude " + saveDir + "/missing\n/a2/:j\n");
  g->fetch = 0;
  read_local_kill_file(g);
  EXPECT_EQ(messages(), (std::vector<std::string>{
                            "Error in KILL file entry `/c2/q:j'\n\tin KILL file `" + saveDir +
                                "/common':\n\tUnknown option `q'.",
                            "Cannot open kill file `" + saveDir + "/missing'\n\t(included from `" +
                                localKillFile(g, false) + "'):\n\tNo such file or directory."}));
  EXPECT_EQ(iterated(g->killFile, true), (std::vector<std::string>{"a1", "c1", "o1", "a2"}));
  EXPECT_EQ(iterated(g->killFile, false).size(), 5u);
  EXPECT_EQ(g->fetch, FETCH_DATES);
  KillEntry* include = g->killFile->entries[1].get();
  EXPECT_EQ(include->type, INCLUDE_ENTRY);
  EXPECT_EQ(include->operand, "common");
  EXPECT_FALSE(include->isGroup);
  EXPECT_TRUE(g->killFile->entries[2]->type == INCLUDE_ENTRY);
  // Index 3 because the comment and the refused "/c2/" line each take an entry too.
  KillEntry* groupInclude = include->target->entries[3].get();
  EXPECT_TRUE(groupInclude->isGroup);
  EXPECT_EQ(groupInclude->group, other);
  // A use inside an included file marks that file, not the includer.
  testWriteFile(saveDir + "/timed", "/t1/t5u1000:j\n");
  Newsgroup* h = addGroup("zaf.timed");
  writeLocal(h, "include timed\n");
  read_local_kill_file(h);
  int position = 0;
  KillEntry* e = kill_file_iter(h, 1, &position);
  ASSERT_NE(e, nullptr);
  // The includer is passed as the file, yet the mark goes to the file that holds the entry.
  // Marking the includer would rewrite a file in which nothing changed.
  kill_update_last_used(h->killFile, e);
  EXPECT_FALSE(h->killFile->modified);
  EXPECT_TRUE(h->killFile->entries[0]->target->modified);
  EXPECT_EQ(kill_file_iter(h, 1, &position), nullptr);
  // The included file is written when its last includer lets it go.
  EXPECT_TRUE(write_kill_file(h, 1));
  EXPECT_NE(testReadFile(saveDir + "/timed"), "/t1/t5u1000:j\n");
  EXPECT_EQ(testReadFile(saveDir + "/timed").rfind("/t1/t5u", 0), 0u);
}

TEST_F(KillFileTest, GroupIncludeLoadsThatGroupsFileOnce) {
  Newsgroup* a = addGroup("zaf.a");
  Newsgroup* b = addGroup("zaf.b");
  Newsgroup* shared = addGroup("zaf.shared");
  writeLocal(a, "include zaf.shared\n");
  writeLocal(b, "include zaf.shared\n");
  writeLocal(shared, "/s/:j\nbroken\n");
  read_local_kill_file(a);
  // The included file is kept in the included group's own `killFile`, so both includers and the
  // group itself share one object and its bad line is reported once.
  KillFile* loaded = shared->killFile;
  ASSERT_NE(loaded, nullptr);
  read_local_kill_file(b);
  EXPECT_EQ(shared->killFile, loaded);
  EXPECT_EQ(messages().size(), 1u);  // "broken" reported once
  EXPECT_EQ(iterated(a->killFile, true), std::vector<std::string>{"s"});
  EXPECT_EQ(iterated(b->killFile, true), std::vector<std::string>{"s"});
  // Written and freed with its own group; the includers then see nothing from it.
  EXPECT_TRUE(write_kill_file(shared, 1));
  // The includers must not follow a pointer to the freed file: their iteration simply finds
  // nothing there.
  EXPECT_EQ(iterated(a->killFile, true), std::vector<std::string>{});
}

TEST_F(KillFileTest, FileIncludedTwiceIsReadOnceAndLivesWhileIncluded) {
  Newsgroup* a = addGroup("zaf.a");
  Newsgroup* b = addGroup("zaf.b");
  testWriteFile(saveDir + "/shared", "/s/t3u1000:j\nbroken\n");
  writeLocal(a, "include shared\n");
  // Another spelling of the same path. Both includes lead to one KillFile, so the file is read
  // once and its bad line reported once.
  writeLocal(b, "include ~/News/shared\n");
  read_local_kill_file(a);
  read_local_kill_file(b);
  EXPECT_EQ(messages().size(), 1u);
  KillFile* file = a->killFile->entries[0]->target;
  EXPECT_EQ(b->killFile->entries[0]->target, file);
  int position = 0;
  kill_update_last_used(b->killFile, kill_file_iter(b, 1, &position));
  // The shared file is modified by now, but `b` still includes it, so letting `a` go leaves the
  // disk alone. The write comes with the last includer.
  EXPECT_TRUE(write_kill_file(a, 1));
  EXPECT_EQ(testReadFile(saveDir + "/shared"), "/s/t3u1000:j\nbroken\n");
  EXPECT_EQ(iterated(b->killFile, true), std::vector<std::string>{"s"});
  EXPECT_TRUE(write_kill_file(b, 1));
  EXPECT_NE(testReadFile(saveDir + "/shared"), "/s/t3u1000:j\nbroken\n");
}

TEST_F(KillFileTest, IncludeCyclesAreCutAndReportedOnce) {
  const std::string cycle = "include cycle: the included file leads back to this file";
  // A file including itself, and two files including each other.
  testWriteFile(saveDir + "/self", "include self\n/x/:j\n");
  testWriteFile(saveDir + "/one", "/1/:j\ninclude two\n");
  testWriteFile(saveDir + "/two", "/2/:j\ninclude " + saveDir + "/one\n");
  Newsgroup* g = addGroup("zaf.test");
  writeLocal(g, "include self\ninclude one\n");
  // The cycles are found while reading. Each is cut at the include that leads back, so "one" gives
  // 1, then "two" gives 2 and stops there.
  read_local_kill_file(g);
  EXPECT_EQ(messages(), (std::vector<std::string>{
                            "Error in KILL file entry `include self'\n\tin KILL file `" + saveDir +
                                "/self':\n\t" + cycle + ".",
                            "Error in KILL file entry `include " + saveDir +
                                "/one'\n\tin KILL file `" + saveDir + "/two':\n\t" + cycle + "."}));
  EXPECT_EQ(iterated(g->killFile, true), (std::vector<std::string>{"x", "1", "2"}));
  // The cut lines stay in their files.
  KillFile* self = g->killFile->entries[0]->target;
  // Forces a rewrite to show that a cut include is only ignored, not removed: the user's line is
  // still in the file afterwards.
  self->modified = true;
  EXPECT_TRUE(write_kill_file(g, 1));
  EXPECT_EQ(testReadFile(saveDir + "/self"), "include self\n/x/:j\n");
}

TEST_F(KillFileTest, GroupsIncludingEachOtherTerminate) {
  Newsgroup* x = addGroup("zaf.x");
  Newsgroup* y = addGroup("zaf.y");
  writeLocal(x, "/x/:j\ninclude zaf.y\n");
  writeLocal(y, "/y/:j\ninclude zaf.x\n");
  read_local_kill_file(x);
  ASSERT_NE(y->killFile, nullptr);
  EXPECT_EQ(messages().size(), 1u);
  EXPECT_EQ(iterated(x->killFile, true), (std::vector<std::string>{"x", "y"}));
  // Read again while the other group's file is in memory: the cycle is met while iterating.
  EXPECT_TRUE(write_kill_file(y, 1));
  // `x` is in memory already and is not read again, so this reading does not meet the cycle.
  read_local_kill_file(y);
  FakeInfoWindow.clear();
  EXPECT_EQ(iterated(x->killFile, true), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(iterated(y->killFile, true), (std::vector<std::string>{"y", "x"}));
  EXPECT_EQ(iterated(x->killFile, true), (std::vector<std::string>{"x", "y"}));
  // Three iterations but two messages: an include that has been reported stays quiet when it is
  // met again.
  EXPECT_EQ(messages().size(), 2u);  // once for each include that closes a cycle
  // A group including its own file.
  Newsgroup* z = addGroup("zaf.z");
  writeLocal(z, "include zaf.z\n/z/:j\n");
  read_local_kill_file(z);
  EXPECT_EQ(iterated(z->killFile, true), std::vector<std::string>{"z"});
}

// ---- Adding entries ----

TEST_F(KillFileTest, AddToAnUnchangedFileInMemoryAsksNothingLater) {
  Newsgroup* g = addGroup("zaf.test");
  std::string path = writeLocal(g, "THRU 10\n/old/:j\n");
  // Older, so that the append surely changes the file's time.
  struct timespec times[2] = {{1000, 0}, {1000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  read_local_kill_file(g);
  // The entry goes to the disk at once and into the list in memory as well. The file's new time is
  // then known to be the program's own doing, so the later write asks nothing.
  ASSERT_TRUE(add_kill_entry(g, 1, nullptr, "spam"));
  EXPECT_EQ(testReadFile(path), "THRU 10\n/old/:j\n/spam/:j\n");
  EXPECT_EQ(iterated(g->killFile, true), (std::vector<std::string>{"old", "spam"}));
  g->killFile->thru = 20;
  g->killFile->modified = true;
  EXPECT_TRUE(write_kill_file(g, 1));
  EXPECT_EQ(FakeConfirmations, std::vector<std::string>{});
  EXPECT_EQ(testReadFile(path), "THRU 20\n/old/:j\n/spam/:j\n");
}

TEST_F(KillFileTest, AddedEntriesHaveTheirWrittenForm) {
  Newsgroup* g = addGroup("zaf.test");
  // With a timeout set, an added entry gets "t7u" and the present time; with 0 it gets neither, as
  // the global entry below shows.
  app_resources.killTimeout = 7;
  time_t before = time(nullptr);
  g->fetch = 0;
  ASSERT_TRUE(add_kill_entry(g, 1, "References", "<a\\.b@x>"));
  ASSERT_TRUE(add_kill_entry(g, 1, "Bogus", "x"));
  app_resources.killTimeout = 0;
  // Scope 0 is the global file. With no header name the pattern stands alone, without `h`, and its
  // slash is escaped so that it does not end the expression when read back.
  ASSERT_TRUE(add_kill_entry(g, 0, nullptr, "a/b"));
  std::string local = testReadFile(localKillFile(g, false));
  // Start of the second entry. If there is none, `find` returns npos and adding 1 wraps to 0,
  // which the next check catches.
  size_t second = local.find("\n/") + 1;
  ASSERT_GT(second, 0u) << local;
  EXPECT_GE(useTime(local.substr(0, second), "/^References: .*<a\\.b@x>/ht7u", ":j\n"), before)
      << local;
  EXPECT_GE(useTime(local.substr(second), "/^Bogus: .*x/ht7u", ":j\n"), before) << local;
  EXPECT_EQ(testReadFile(saveDir + "/KILL"), "/a\\/b/:j\n");
  EXPECT_EQ(g->fetch, 0);  // neither file was in memory
  read_local_kill_file(g);
  ASSERT_EQ(g->killFile->count(), 2);
  EXPECT_EQ(g->killFile->entries[0]->fields, KILL_REFERENCES);
  // "Bogus" is no known header, so the entry reads back as one that looks at every header but
  // Xref.
  EXPECT_EQ(g->killFile->entries[1]->fields, KILL_ALL_BUT_XREF);
  EXPECT_TRUE(kill_entry_match(g->killFile->entries[0].get(), "<p@q> <a.b@x>"));
  EXPECT_EQ(messages(), std::vector<std::string>{});
}

TEST_F(KillFileTest, AddStartsANewLineAfterAnUnfinishedOne) {
  Newsgroup* g = addGroup("zaf.test");
  std::string path = writeLocal(g, "/last/:j");
  ASSERT_TRUE(add_kill_entry(g, 1, nullptr, "next"));
  EXPECT_EQ(testReadFile(path), "/last/:j\n/next/:j\n");
}

TEST_F(KillFileTest, OverlongOrBrokenPatternsAreRefused) {
  Newsgroup* g = addGroup("zaf.test");
  std::string path = writeLocal(g, "/old/:j\n");
  // The longest patterns accepted: 465 characters alone, 452 with a header name. One more of each
  // is refused below.
  EXPECT_TRUE(add_kill_entry(g, 1, nullptr, std::string(465, 'a').c_str()));
  EXPECT_TRUE(add_kill_entry(g, 1, "References", std::string(452, 'b').c_str()));
  std::string kept = testReadFile(path);
  FakeInfoWindow.clear();
  EXPECT_FALSE(add_kill_entry(g, 1, nullptr, std::string(466, 'a').c_str()));
  EXPECT_FALSE(add_kill_entry(g, 1, "References", std::string(453, 'b').c_str()));
  // A line break in the pattern would make two lines of one entry in the file.
  EXPECT_FALSE(add_kill_entry(g, 1, nullptr, "two\nlines"));
  EXPECT_FALSE(add_kill_entry(g, 1, nullptr, "fo[o"));
  EXPECT_EQ(testReadFile(path), kept);
  std::vector<std::string> m = messages();
  ASSERT_EQ(m.size(), 4u);
  EXPECT_EQ(m[0], "Kill pattern too long (466 characters, at most 465);\n\tno entry added.");
  EXPECT_EQ(m[1], "Kill pattern too long (453 characters, at most 452);\n\tno entry added.");
  EXPECT_EQ(m[2], "Kill pattern `two\nlines' spans lines;\n\tno entry added.");
  // The entry is parsed before anything is written, under the name "internal" instead of a path,
  // so a broken expression does not reach the file.
  EXPECT_EQ(m[3].rfind("Regular expression error in KILL file entry `/fo[o/:j'\n\tin KILL file "
                       "`internal': ", 0),
            0u);
}

TEST_F(KillFileTest, EntryAddedDuringAnIterationIsSeenAndEarlierEntriesStayValid) {
  Newsgroup* g = addGroup("zaf.test");
  writeLocal(g, "/first/:j\n");
  read_local_kill_file(g);
  std::vector<std::string> seen;
  int position = 0;
  int added = 0;
  // The entry in hand is used again after the 40 appends, so it must stay where it is when the
  // array holding the pointers to the entries grows.
  while (KillEntry* e = kill_file_iter(g, 1, &position)) {
    // Enough appends to move the array of entries several times.
    while (added < 40) ASSERT_TRUE(add_kill_entry(g, 1, "References", ("<" + std::to_string(added++) + "@x>").c_str()));
    seen.push_back(e->pattern);
  }
  // The first entry and the 40 added during its turn: an iteration under way goes on into entries
  // appended behind it.
  ASSERT_EQ(seen.size(), 41u);
  EXPECT_EQ(seen[0], "first");
  EXPECT_EQ(seen[40], "^References: .*<39@x>");
}

}  // namespace
