// The .newsrc scanner and parser on text in memory: tokens, accepted lines, bad lines and their
// numbers, the options line, and the fatal scanner limits.
#include "newsrc/rcparse.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <string>
#include <vector>

namespace {

// The tokens of `text`, written one after another: NAME(x) SEP(:) NUM(5) DASH COMMA EOL BAD.
std::string tokensOf(const std::string& text) {
  RcScanner s;
  std::optional<std::string> options;
  rcScanInit(&s, text, &options);
  std::string out;
  for (;;) {
    RcTokenValue v;
    int t = rcLex(&s, &v);
    if (t <= 0) {
      if (t < 0) out += "FATAL";
      break;
    }
    if (!out.empty()) out += ' ';
    switch (t) {
      case NAME: out += "NAME(" + std::string(v.name) + ")"; break;
      case SEPARATOR: out += std::string("SEP(") + v.separator + ")"; break;
      case NUMBER: out += "NUM(" + std::to_string(v.number) + ")"; break;
      case DASH: out += "DASH"; break;
      case COMMA: out += "COMMA"; break;
      case EOL: out += "EOL"; break;
      case BADNUMBER: out += "BAD"; break;
      default: out += "?"; break;
    }
  }
  if (options) out += " OPT[" + *options + "]";
  return out;
}

TEST(RcScanner, TokensFollowLongestMatchAndLineStartRules) {
  static const struct {
    const char* input;
    const char* tokens;
  } cases[] = {
      {"comp.lang.misc:1-5\n", "NAME(comp.lang.misc) SEP(:) NUM(1) DASH NUM(5) EOL"},
      {"comp.lang.misc: 1-143,147\n",
       "NAME(comp.lang.misc) SEP(:) NUM(1) DASH NUM(143) COMMA NUM(147) EOL"},
      {"alt.test! 1-20\n", "NAME(alt.test) SEP(!) NUM(1) DASH NUM(20) EOL"},
      // The longest run ending in ':' or '!' is the name.
      {"a:b: 1\n", "NAME(a:b) SEP(:) NUM(1) EOL"},
      {"x!y! 2\n", "NAME(x!y) SEP(!) NUM(2) EOL"},
      {"comp.a:1-5,x: 3\n", "NAME(comp.a:1-5,x) SEP(:) NUM(3) EOL"},
      // At line start any characters make a name, a single one too; elsewhere it must start
      // with a letter and have two characters before the separator.
      {"3com.misc: 1\n", "NAME(3com.misc) SEP(:) NUM(1) EOL"},
      {"-x,y: 1\n", "NAME(-x,y) SEP(:) NUM(1) EOL"},
      {"a: 1\n", "NAME(a) SEP(:) NUM(1) EOL"},
      {"  comp.lang.misc! 3\n", "NAME(comp.lang.misc) SEP(!) NUM(3) EOL"},
      {"  3com.misc! 3\n", "NUM(3) NAME(com.misc) SEP(!) NUM(3) EOL"},
      {" a: 1\n", "SEP(:) NUM(1) EOL"},
      {"\tab: 1\n", "NAME(ab) SEP(:) NUM(1) EOL"},
      // Blanks and tabs inside a line are skipped; other stray characters too.
      {"c.l.m: 1 - 5 , 7\n", "NAME(c.l.m) SEP(:) NUM(1) DASH NUM(5) COMMA NUM(7) EOL"},
      {"c.l.m:\t1\r\n", "NAME(c.l.m) SEP(:) NUM(1) EOL"},
      {"c.l.m: 5x,7\n", "NAME(c.l.m) SEP(:) NUM(5) COMMA NUM(7) EOL"},
      // A line without a separator gives no name; only its newline is a token.
      {"comp.lang.misc 1-5\n", "NUM(1) DASH NUM(5) EOL"},
      {"junk\n", "EOL"},
      {": 1\n", "SEP(:) NUM(1) EOL"},
      {":: 1\n", "NAME(:) SEP(:) NUM(1) EOL"},
      // Blank lines give no token; options lines are taken whole.
      {"\n  \t\n", ""},
      {"options -x -y\nc.l.m:\n", "NAME(c.l.m) SEP(:) EOL OPT[options -x -y]"},
      {"options a\noptions b\n", " OPT[options b]"},
      {"options\n", "EOL"},
      {"c.l.m: 1 options x\n", "NAME(c.l.m) SEP(:) NUM(1) EOL"},
      {"options x", ""},
      // Digit strings are converted into 64 bits; one that does not fit is a bad token.
      {"g: 9223372036854775807\n", "NAME(g) SEP(:) NUM(9223372036854775807) EOL"},
      {"g: 9223372036854775808\n", "NAME(g) SEP(:) BAD EOL"},
      {"g: 00042\n", "NAME(g) SEP(:) NUM(42) EOL"},
  };
  for (const auto& c : cases) EXPECT_EQ(tokensOf(c.input), c.tokens) << "input: " << c.input;
}

TEST(RcScanner, EmbeddedNulIsSkipped) {
  EXPECT_EQ(tokensOf(std::string("c.l.m: 1\0,2\n", 12)),
            "NAME(c.l.m) SEP(:) NUM(1) COMMA NUM(2) EOL");
}

TEST(RcScanner, LineCounterCountsEveryNewline) {
  RcScanner s;
  std::optional<std::string> options;
  rcScanInit(&s, "\n \noptions q\na:\n", &options);
  RcTokenValue v;
  EXPECT_EQ(rcLex(&s, &v), NAME);
  EXPECT_EQ(s.line, 4);
  EXPECT_EQ(rcLex(&s, &v), SEPARATOR);
  EXPECT_EQ(rcLex(&s, &v), EOL);
  EXPECT_EQ(s.line, 5);
  EXPECT_EQ(rcLex(&s, &v), 0);
}

TEST(RcScanner, OversizedTokensAreFatal) {
  static const struct {
    std::string input;
    bool fatal;
    const char* message;
  } cases[] = {
      {std::string(8190, 'n') + ": 1\n", false, ""},
      {std::string(8191, 'n') + ": 1\n", true, "token too large, exceeds YYLMAX"},
      {"g: " + std::string(8191, '1') + "\n", false, ""},
      {"g: " + std::string(8192, '1') + "\n", true, "token too large, exceeds YYLMAX"},
      {"options " + std::string(8182, 'o') + "\n", false, ""},
      {"options " + std::string(8183, 'o') + "\n", true, "token too large, exceeds YYLMAX"},
      {std::string(9000, ' ') + "\n", true, "token too large, exceeds YYLMAX"},
      // A run the longest-match search must read beyond the input buffer.
      {std::string(12000, 'x') + "\n", false, ""},
      {std::string(20000, 'x') + "\n", true,
       "input buffer overflow, can't enlarge buffer because scanner uses REJECT"},
  };
  for (const auto& c : cases) {
    std::string fatal;
    int r = rcParse(c.input, RcParseActions{}, nullptr, &fatal);
    EXPECT_EQ(r == RC_PARSE_FATAL, c.fatal) << "input length " << c.input.size();
    EXPECT_EQ(fatal, c.message) << "input length " << c.input.size();
  }
}

// What the parser reported, one entry per line: "G name sep ranges" or "B line".
struct Recorded {
  std::string events;
};

void recordGroup(void* context, std::string_view name, char separator, const RcRange* ranges,
                 std::size_t count) {
  std::string& e = static_cast<Recorded*>(context)->events;
  e += "G " + std::string(name) + separator;
  for (std::size_t i = 0; i < count; ++i) {
    e += i ? "," : " ";
    e += std::to_string(ranges[i].low);
    if (ranges[i].kind == 2) e += "-" + std::to_string(ranges[i].high);
  }
  e += "|";
}

void recordBad(void* context, int line) {
  static_cast<Recorded*>(context)->events += "B " + std::to_string(line) + "|";
}

TEST(RcParser, LinesGiveTheirResultsInFileOrder) {
  static const struct {
    const char* input;
    int result;
    const char* events;
    const char* options;
  } cases[] = {
      {"comp.lang.misc: 1-143,147,150-162\nalt.test! 1-20\nnews.announce.newusers:\n", 0,
       "G comp.lang.misc: 1-143,147,150-162|G alt.test! 1-20|G news.announce.newusers:|", ""},
      {"c.l.m:   \n", 0, "G c.l.m:|", ""},
      {"c.l.m: 20-10\n", 0, "G c.l.m: 20-10|", ""},
      {"c.l.m: 1 - 5 , 7\n", 0, "G c.l.m: 1-5,7|", ""},
      {"c.l.m: 7,3,5-5\n", 0, "G c.l.m: 7,3,5-5|", ""},
      {"a:b: 1\n3com.misc: 2\n", 0, "G a:b: 1|G 3com.misc: 2|", ""},
      {"  comp.lang.misc! 3\n", 0, "G comp.lang.misc! 3|", ""},
      {"  3com.misc! 3\nok: 1\n", 0, "B 1|G ok: 1|", ""},
      {"comp.lang.misc 1-5\nok: 1\n", 0, "B 1|G ok: 1|", ""},
      {"a: 1\ncomp.lang.misc: 1-5,,7\nb: 2\n", 0, "G a: 1|B 2|G b: 2|", ""},
      {"a: 1,\nb: 1-\nc: -1\nd: 1-2-3\ne: 1 2\n", 0, "B 1|B 2|B 3|B 4|B 5|", ""},
      {"a: 99999999999999999999\nb: 1-99999999999999999999\nc: 5\n", 0, "B 1|B 2|G c: 5|",
       ""},
      // Blank lines and the options line count in the line numbers.
      {"a: 1\n\n   \noptions -n\nbad line\nb: 2\n", 0, "G a: 1|B 5|G b: 2|", "options -n"},
      {"options -x -y\nc.l.m:\n", 0, "G c.l.m:|", "options -x -y"},
      {"bad\n", 0, "B 1|", ""},
      {"\r\n", 0, "B 1|", ""},
      // Two lines for a group are both passed on; the actions keep the first.
      {"g: 1\ng: 2\n", 0, "G g: 1|G g: 2|", ""},
      // The last line must end with a newline; an input without any line fails.
      {"a: 1\nb: 2", 1, "G a: 1|", ""},
      {"a: 1\nb:", 1, "G a: 1|", ""},
      {"a: 1\nbad", 0, "G a: 1|", ""},
      {"a: 1\nbad 1", 1, "G a: 1|", ""},
      {"", 1, "", ""},
      {"\n\n  \n", 1, "", ""},
      {"options -x\n", 1, "", "options -x"},
  };
  for (const auto& c : cases) {
    Recorded rec;
    RcParseActions actions{recordGroup, recordBad, &rec};
    std::optional<std::string> options;
    std::string fatal;
    EXPECT_EQ(rcParse(c.input, actions, &options, &fatal), c.result) << "input: " << c.input;
    EXPECT_EQ(rec.events, c.events) << "input: " << c.input;
    EXPECT_EQ(options.value_or(""), c.options) << "input: " << c.input;
    EXPECT_EQ(fatal, "") << "input: " << c.input;
  }
}

// Lines announced through `upcoming` and not yet handed on, and what was handed on.
struct Announced {
  std::deque<std::string> pending;
  Recorded handedOn;
  std::string fault;
};

void announceUpcoming(void* context, std::string_view name) {
  Announced& a = *static_cast<Announced*>(context);
  a.pending.emplace_back(name);
  if (a.pending.size() > RC_LINES_AHEAD) a.fault = "announced too far ahead";
}

void announceGroup(void* context, std::string_view name, char separator, const RcRange* ranges,
                   std::size_t count) {
  Announced& a = *static_cast<Announced*>(context);
  if (!a.pending.empty()) {
    if (a.pending.front() != name) a.fault = "handed on out of the announced order";
    a.pending.pop_front();
  }
  recordGroup(&a.handedOn, name, separator, ranges, count);
}

void announceBad(void* context, int line) {
  Announced& a = *static_cast<Announced*>(context);
  if (!a.pending.empty()) a.fault = "a bad line before announced lines were handed on";
  recordBad(&a.handedOn, line);
}

// Random lines built from the characters that matter to the scanner (plus a few whole lines
// that do): the whole-line fast path of rcParse must give exactly what the token-by-token
// parse gives, line by line, with the same result, options line and fatal message.
TEST(RcParser, FastLinesParseAsTheirTokensDo) {
  const std::vector<std::string> pieces = {
      "a", "comp.lang", "x", "3", "17", "0", "99999999999999999999", "123456789012345678",
      ":", "!", "-", ",", " ", "\t", "\r", "\n", std::string(1, '\0'), "options ",
      "  ", "a:b", "\n\n"};
  std::mt19937 rng(31337);
  for (int round = 0; round < 4000; ++round) {
    std::string text;
    int length = 1 + static_cast<int>(rng() % 40);
    // Every other text is made mostly of whole plain lines, in long runs.
    int wholeLines = round % 2 ? 9 : 1;
    for (int i = 0; i < length; ++i) {
      if (static_cast<int>(rng() % 10) < wholeLines) {
        text += "group" + std::to_string(rng() % 100) + ": 1-5,7\n";
      } else {
        text += pieces[rng() % pieces.size()];
      }
    }
    if (round % 500 == 0) text += "long.line: " + std::string(5000, '1') + "\n";
    if (rng() % 3) text += "\n";
    Recorded fast, reference;
    std::optional<std::string> fastOptions, referenceOptions;
    std::string fastFatal, referenceFatal;
    int a = rcParse(text, RcParseActions{recordGroup, recordBad, &fast}, &fastOptions, &fastFatal);
    int b = rcParseByTokens(text, RcParseActions{recordGroup, recordBad, &reference},
                            &referenceOptions, &referenceFatal);
    ASSERT_EQ(a, b) << "input: " << text;
    ASSERT_EQ(fast.events, reference.events) << "input: " << text;
    ASSERT_EQ(fastOptions, referenceOptions) << "input: " << text;
    ASSERT_EQ(fastFatal, referenceFatal) << "input: " << text;

    // With `upcoming` the parser holds lines back to announce them first: the lines handed on
    // stay the same, and every announced line is handed on later, in order, at most
    // RC_LINES_AHEAD lines after its announcement, before any line not announced.
    Announced announced;
    RcParseActions withUpcoming{announceGroup, announceBad, &announced, announceUpcoming};
    ASSERT_EQ(rcParse(text, withUpcoming, nullptr, nullptr), a) << "input: " << text;
    ASSERT_EQ(announced.handedOn.events, reference.events) << "input: " << text;
    ASSERT_TRUE(announced.pending.empty()) << "input: " << text;
    ASSERT_EQ(announced.fault, "") << "input: " << text;
  }
}

}  // namespace

// ---- The actions: what each line form does to the group table, and what it reports ----

#include "newsrc_world.h"

namespace {

class RcActions : public NewsrcWorld {
 protected:
  void SetUp() override {
    NewsrcWorld::SetUp();
    addGroup("comp.lang.misc", 1, 200);
    addGroup("alt.test", 1, 50);
    addGroup("news.announce.newusers", 1, 10);
    addGroup("a:b", 1, 5);
    addGroup("3com.misc", 1, 5);
    addGroup("late.start", 100, 200);
    addGroup("empty.group", 1, 0);
  }
};

const char* const GONE = "Newsgroup `no.such' does not exist.\n\tRemoving it from your .newsrc file.";
const char* const DUP = "Duplicate .newsrc entry for newsgroup `alt.test'.\n\tUsing the first one.";
std::string bad(int line) {
  return "Unable to parse line " + std::to_string(line) + " in .newsrc file.\n\tIgnoring it.";
}

TEST_F(RcActions, EveryLineFormGivesItsResultAndMessage) {
  static const struct {
    const char* input;
    int result;
    const char* written;  // the .newsrc the writer makes from what was read
    std::vector<std::string> messages;
  } cases[] = {
      {"options -x -y\ncomp.lang.misc: 1-143,147,150-162\nalt.test! 1-20\nnews.announce.newusers:\n",
       0, "options -x -y\ncomp.lang.misc: 1-143,147,150-162\nalt.test! 1-20\nnews.announce.newusers:\n",
       {}},
      // Names with ':' and '!', and names starting with a digit at line start.
      {"a:b: 1\n3com.misc! 2-3\n", 0, "a:b: 1\n3com.misc! 2-3\n", {}},
      // Indented names: with a letter first accepted, with a digit first a bad line.
      {"  alt.test! 3\n  3com.misc! 3\n", 0, "alt.test! 3\n", {bad(2)}},
      // Missing separator, empty list element: only that line is lost.
      {"comp.lang.misc 1-5\nalt.test: 1\n", 0, "alt.test: 1\n", {bad(1)}},
      {"alt.test: 1\ncomp.lang.misc: 1-5,,7\na:b: 2\n", 0, "alt.test: 1\na:b: 2\n", {bad(2)}},
      // A backwards range is kept as written for an unsubscribed group and marks nothing read
      // in a subscribed one.
      {"alt.test! 20-10\ncomp.lang.misc: 20-10,30\n", 0, "alt.test! 20-10\ncomp.lang.misc: 30\n",
       {}},
      // Duplicates: the first line wins.
      {"alt.test! 1-5\nalt.test: 1-9\n", 0, "alt.test! 1-5\n", {DUP}},
      // Unknown groups are reported and dropped.
      {"no.such: 1-5\nalt.test: 1\n", 0, "alt.test: 1\n", {GONE}},
      // Blank lines and the options line count in the line numbers.
      {"alt.test: 1\n\n   \noptions -n\nbad line\na:b! 2\n", 0, "options -n\nalt.test: 1\na:b! 2\n",
       {bad(5)}},
      // A number beyond 64 bits makes a bad line, never a garbage range.
      {"alt.test: 1-99999999999999999999\na:b: 3\n", 0, "a:b: 3\n", {bad(1)}},
      // Read ranges of a subscribed group are normalised into runs.
      {"comp.lang.misc: 5,3,1-2,4\n", 0, "comp.lang.misc: 1-5\n", {}},
      {"late.start: 1-150\n", 0, "late.start: 1-150\n", {}},
      {"late.start: 120\n", 0, "late.start: 1-99,120\n", {}},
      // An unsubscribed group without ranges counts every article read; a group with no
      // articles is written as name and separator only.
      {"alt.test!\nempty.group:\n", 0, "alt.test! 1-50\nempty.group:\n", {}},
      // A missing final newline, and an input without any group line, fail as a whole.
      {"alt.test: 1\na:b: 2", 1, "alt.test: 1\n", {}},
      {"\n\n", 1, "", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(rcParseString(c.input), c.result) << "input: " << c.input;
    EXPECT_EQ(formatted(), c.written) << "input: " << c.input;
    EXPECT_EQ(messages(), c.messages) << "input: " << c.input;
    TearDown();  // a fresh world for the next case
    SetUp();
  }
}

TEST_F(RcActions, RangeBeyondTheLastArticleMarksTheGroupUnread) {
  EXPECT_EQ(rcParseString("comp.lang.misc: 1-10,300\n"), 0);
  EXPECT_EQ(formatted(), "comp.lang.misc:\n");
  EXPECT_EQ(messages(), std::vector<std::string>{"Article numbering problem.\n\tMarking all "
                                                 "articles in newsgroup `comp.lang.misc' unread."});
}

TEST_F(RcActions, ReportsOfOneParseFormOneEntry) {
  newsrc_mesg_name = newMesgPaneName();
  EXPECT_EQ(rcParseString("bad\nno.such: 1\n"), 0);
  ASSERT_EQ(FakeInfoWindow.size(), 2u);
  EXPECT_EQ(FakeInfoWindow[1].rfind("\n          ", 0), 0u) << FakeInfoWindow[1];
}

// An oversized token ends the program with the scanner's message, through the exit path that
// removes the lock file.
TEST_F(RcActions, OversizedTokenEndsTheProgramAndRemovesTheLock) {
  std::string lock = dir + "/.zaflock";
  app_resources.lockFile = lock.c_str();
  std::string text = std::string(9000, 'n') + ": 1\n";
  EXPECT_EXIT(
      {
        ZAFState = 0;
        checkLock();
        if (access(lock.c_str(), F_OK) != 0) _exit(3);
        (void)rcParseString(text);
        _exit(4);
      },
      ::testing::ExitedWithCode(255), "token too large, exceeds YYLMAX");
  EXPECT_NE(access(lock.c_str(), F_OK), 0) << "the lock file was left behind";
}

}  // namespace
