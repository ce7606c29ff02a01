/*
 * Checks the small helpers for paths, strings and server settings, mostly with tables that put the
 * expected result beside each input. Path expansion reads HOME and DOTDIR, and the server lookup
 * reads NNTPSERVER and app_resources, so those tests set their values first and EnvSetting puts
 * the environment back. nntpServer names the server, and findServerFile uses that name, the files
 * present and a flag to choose between a plain file name and one ending in the server's host.
 * Functions that change text in place are given writable buffers, since literals may not be
 * modified.
 */
#include "core/utils.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/resources.h"
#include "core/screenwidth.h"
#include "support/world.h"

namespace {

struct Freer {
  void operator()(char* p) const { free(p); }
};
using Owned = std::unique_ptr<char, Freer>;

// Sets or unsets an environment variable for the life of the object.
class EnvSetting {
 public:
  // The name is kept as a pointer, not copied, so it must outlive the object; the callers here
  // pass literals.
  EnvSetting(const char* name, const char* value) : name_(name) {
    // The old value is copied because the pointer from getenv may become invalid once setenv or
    // unsetenv runs.
    if (const char* old = getenv(name)) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~EnvSetting() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  // Empty when the variable was not set at all, which is kept apart from a variable set to "".
  std::optional<std::string> old_;
};

// A std::string must not be built from a null pointer; this gives null a printable form that can
// be compared.
std::string orNone(const char* s) { return s ? s : "(none)"; }

TEST(Utils, TildeExpand) {
  EnvSetting home("HOME", "/h");
  const passwd* root = getpwnam("root");
  ASSERT_NE(root, nullptr);
  // getpwnam returns static storage that a later lookup may overwrite, so the path is copied
  // before the function under test runs.
  std::string rootHome = root->pw_dir;
  const struct {
    const char* name;
    std::string expected;  // "(none)": no result
  } cases[] = {
      {nullptr, "(none)"},
      {"", "(none)"},
      {"~", "(none)"},
      {"~root", "(none)"},
      {"~/x", "/h/x"},
      {"~/", "/h/"},
      {"~root/x/y", rootHome + "/x/y"},
      {"~no_such_user_here/x", "(none)"},
      {"/abs/name", "/abs/name"},
      {"relative", "relative"},
      {"a/~b", "a/~b"},
  };
  // A tilde has meaning at the start alone, and needs a slash after the user name: "~root" gives
  // no result, "~root/x/y" expands, and "a/~b" comes back unchanged.
  for (const auto& c : cases)
    EXPECT_EQ(orNone(utTildeExpand(c.name)), c.expected) << orNone(c.name);
}

// An unset or empty HOME: the home directory of the password database, never "/f".
TEST(Utils, TildeExpandFallsBackToThePasswordDatabase) {
  const passwd* me = getpwuid(getuid());
  ASSERT_NE(me, nullptr);
  std::string myHome = me->pw_dir;
  // The cast gives both elements of the list the type const char*; a bare nullptr would leave it
  // without a common type.
  for (const char* value : {static_cast<const char*>(nullptr), ""}) {
    EnvSetting home("HOME", value);
    EXPECT_EQ(orNone(utTildeExpand("~/f")), myHome + "/f") << orNone(value);
    EXPECT_EQ(orNone(utHomeDirectory()), myHome) << orNone(value);
  }
}

TEST(Utils, TildeExpandRefusesNamesBeyondThePathLimit) {
  // With the 4 characters of "/abc" the result would have PATH_MAX + 2 characters, so it is
  // refused rather than cut short.
  EnvSetting home("HOME", std::string(PATH_MAX - 2, 'h').c_str());
  EXPECT_EQ(utTildeExpand("~/abc"), nullptr);
}

TEST(Utils, NameExpand) {
  EnvSetting home("HOME", "/h");
  {
    // The inner block ends the setting before the loop below tries the same variable with other
    // values.
    EnvSetting dot("DOTDIR", "/d");
    EXPECT_EQ(orNone(utNameExpand(".newsrc")), "/d/.newsrc");
    EXPECT_EQ(orNone(utNameExpand("~/x")), "/h/x");
    EXPECT_EQ(orNone(utNameExpand("/abs")), "/abs");
    EXPECT_EQ(utNameExpand(""), nullptr);
    EXPECT_EQ(utNameExpand(nullptr), nullptr);
  }
  // Unset and empty alike: the name as it is, never "/.newsrc".
  for (const char* value : {static_cast<const char*>(nullptr), ""}) {
    EnvSetting dot("DOTDIR", value);
    EXPECT_EQ(orNone(utNameExpand(".newsrc")), ".newsrc") << orNone(value);
  }
}

TEST(Utils, VisibleMakesControlCharactersVisible) {
  const struct {
    // A std::string rather than a char pointer, so one case can hold a zero byte. Some literals
    // are split after a hex escape, because "\x9b2" would be read as one longer escape.
    std::string text;
    // True leaves line feeds and tabs as they are; a carriage return is shown as ^M all the same.
    bool keepLayout;
    std::string expected;
  } cases[] = {
      {"plain text, 1-9", false, "plain text, 1-9"},
      // A window title change and a screen clear, as a hostile greeting sends them.
      {"400 \x1b]0;owned\x07\x1b[2Jbye", false, "400 ^[]0;owned^G^[[2Jbye"},
      {"a\rb\bc\x7f\x01", false, "a^Mb^Hc^?^A"},
      {"two\n\tlines", false, "two^J^Ilines"},
      {"two\n\tlines\r", true, "two\n\tlines^M"},
      // The C1 controls: the single byte of ISO 8859-1 text and their UTF-8 form.
      {"x\x9b" "2Jy", false, "xM-^[2Jy"},
      {"x\xc2\x9b" "2Jy\xc2\x85", false, "xM-^[2JyM-^E"},
      // Letters stay: UTF-8 (with continuation bytes in 0x80-0x9f) and ISO 8859-1.
      {"r\xc3\xa4ksm\xc3\xb6rg\xc3\xa5s \xe2\x82\xac \xf0\x9f\x98\x80", false,
       "r\xc3\xa4ksm\xc3\xb6rg\xc3\xa5s \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"r\xe4ksm\xf6rg\xe5s", false, "r\xe4ksm\xf6rg\xe5s"},
      // Broken or overlong sequences give no way round: their control bytes show.
      {"\xe0\x82\x9b", false, "\xe0M-^BM-^["},
      {"\xc2", false, "\xc2"},
      {std::string("nul\0in", 6), false, "nul^@in"},
  };
  // A control byte is shown as ^ and the character 64 above it: 0x1b becomes ^[, and 0x7f becomes
  // ^?. A C1 control gets M- in front and loses its high bit first: 0x9b - 0x80 = 0x1b gives M-^[.
  for (const auto& c : cases)
    EXPECT_EQ(utVisible(c.text, c.keepLayout), c.expected) << c.text;
}

// A home directory of its own (the scratch directory, without DOTDIR), and no server named.
class ServerFile : public WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    home = dir.path;
    // Built here and not as a plain member, so that DOTDIR is unset after the base fixture has
    // done its own set-up.
    dotEnv.emplace("DOTDIR", nullptr);
    app_resources.cmdLineNntpServer = nullptr;
    app_resources.nntpServer = nullptr;
  }
  void TearDown() override {
    // Undone before the base class's tear-down, the reverse of the order in SetUp.
    dotEnv.reset();
    WorldTest::TearDown();
  }
  // The temporary stream is closed at the end of the statement, so the file is complete when this
  // returns.
  void touch(const std::string& name) { std::ofstream(home + "/" + name) << "x\n"; }

  std::string home;
  std::optional<EnvSetting> dotEnv;
};

TEST_F(ServerFile, ServerNameComesFromOptionThenEnvironmentThenResource) {
  EXPECT_EQ(nntpServer(), nullptr);
  // Each source is added while the weaker ones stay set, so each new answer shows that the new
  // source outranks those before it.
  app_resources.nntpServer = "resource";
  EXPECT_EQ(orNone(nntpServer()), "resource");
  EnvSetting env("NNTPSERVER", "environment");
  EXPECT_EQ(orNone(nntpServer()), "environment");
  app_resources.cmdLineNntpServer = "option";
  EXPECT_EQ(orNone(nntpServer()), "option");
  app_resources.cmdLineNntpServer = "";  // an empty setting names no server
  EXPECT_EQ(orNone(nntpServer()), "environment");
}

TEST_F(ServerFile, ChoosesTheLongNameAsTheFilesAndTheFlagSay) {
  const struct {
    const char* server;  // null: none known
    const char* files;   // which files exist: "plain", "long", "both" or ""
    // Matters when neither file exists: true then picks the long name, false the plain one.
    bool mayUse;
    const char* expected;  // relative to the home directory
    bool chosen;
  } cases[] = {
      {"news", "long", false, ".newsrc-news", true},
      {"news", "both", false, ".newsrc-news", true},
      {"news", "", true, ".newsrc-news", true},
      {"news", "", false, ".newsrc", false},
      {"news", "plain", true, ".newsrc", false},
      {nullptr, "", true, ".newsrc", false},
      {nullptr, "long", true, ".newsrc", false},
      // A server given as a URL shares the files of its host name.
      {"nntps://news:563", "long", false, ".newsrc-news", true},
      {"nntp://news/", "", true, ".newsrc-news", true},
  };
  // An existing long file wins even beside a plain one; failing that, an existing plain file wins
  // over the flag. Without a server there is no long name, so the plain one is returned even if a
  // long file exists.
  for (const auto& c : cases) {
    // The rows share one directory, so the files of the row before are cleared first.
    unlink((home + "/.newsrc").c_str());
    unlink((home + "/.newsrc-news").c_str());
    if (!strcmp(c.files, "plain") || !strcmp(c.files, "both")) touch(".newsrc");
    if (!strcmp(c.files, "long") || !strcmp(c.files, "both")) touch(".newsrc-news");
    app_resources.nntpServer = c.server;
    // Starts as the opposite of what is expected, so a call that never writes the flag fails the
    // check.
    bool chosen = !c.chosen;
    Owned name(findServerFile("~/.newsrc", c.mayUse, &chosen));
    std::string label = std::string(orNone(c.server)) + " files=" + c.files;
    ASSERT_TRUE(name) << label;
    EXPECT_EQ(std::string(name.get()), home + "/" + c.expected) << label;
    EXPECT_EQ(chosen, c.chosen) << label;
  }
}

TEST_F(ServerFile, RelativeNamesGoToDotdirAndBadNamesGiveNone) {
  // Lies over the fixture's unset DOTDIR and ends with the test body, before TearDown; the
  // settings must be undone innermost first to bring back the original value.
  EnvSetting dot("DOTDIR", home.c_str());
  app_resources.nntpServer = "news";
  // The flag pointer may be null when the caller does not want to know which name was chosen.
  Owned name(findServerFile(".zafcache", false, nullptr));
  ASSERT_TRUE(name);
  EXPECT_EQ(std::string(name.get()), home + "/.zafcache");
  // Starts true, so the false seen after the three failing calls must have been written by them.
  bool chosen = true;
  EXPECT_EQ(findServerFile("", true, &chosen), nullptr);
  EXPECT_EQ(findServerFile(nullptr, true, &chosen), nullptr);
  EXPECT_EQ(findServerFile("~nobody_at_all/x", true, &chosen), nullptr);
  EXPECT_FALSE(chosen);
}

TEST(Utils, TrimSpaces) {
  static const struct {
    const char* input;
    const char* expected;
  } cases[] = {
      {"  a b \n", "a b"}, {"", ""}, {" \t\n ", ""}, {"x", "x"}, {"\tx\t", "x"}, {"a  ", "a"},
  };
  for (const auto& c : cases) {
    // A fresh writable copy for the trimming, kept alive until the result has been compared.
    std::string buffer = c.input;
    EXPECT_STREQ(utTrimSpaces(buffer.data()), c.expected) << '"' << c.input << '"';
  }
}

TEST(Utils, DowncaseFoldsOnlyAsciiLetters) {
  // The text includes @ and [, the neighbours of A and Z in ASCII, and two ISO 8859-1 capitals;
  // all four must come through unchanged.
  char text[] = "Hello WORLD \xc4\xd6 [Z]@";
  utDowncase(text);
  EXPECT_STREQ(text, "hello world \xc4\xd6 [z]@");
}

TEST(Utils, Substring) {
  static const struct {
    const char* string;
    const char* pattern;
    // An empty or null pattern counts as found even in an empty or null string, while a null
    // string contains no other pattern. Case matters: "Onedir" is not in the list.
    int expected;
  } cases[] = {
      {"normal,headers,onedir", "onedir", 1},
      {"normal,headers,onedir", "Onedir", 0},
      {"abc", "", 1},
      {"", "", 1},
      {nullptr, nullptr, 1},
      {nullptr, "a", 0},
      {"ab", "abc", 0},
      {"abcabd", "abd", 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(utSubstring(c.string, c.pattern), c.expected)
        << orNone(c.string) << " / " << orNone(c.pattern);
}

TEST(Utils, SubjectCompare) {
  static const struct {
    const char* a;
    const char* b;
    // The difference of the first two characters that differ after folding to small letters,
    // within the first 24. A difference at the 25th gives 0, one at the 24th still counts. Bytes
    // are taken as signed: 0xe9 is -23, and -23 - 97 gives -120.
    int expected;
  } cases[] = {
      {"abc", "ABD", 'c' - 'd'},
      {"ab", "abc", -1},
      {"abc", "ab", 1},
      {"", "", 0},
      {"Re: Same", "re: same", 0},
      {"abcdefghijklmnopqrstuvwxYES", "ABCDEFGHIJKLMNOPQRSTUVWXno", 0},
      {"abcdefghijklmnopqrstuvwY", "abcdefghijklmnopqrstuvwz", 'y' - 'z'},
      {"a\xe9", "a\x41", static_cast<signed char>('\xe9') - 'a'},
  };
  for (const auto& c : cases)
    EXPECT_EQ(utSubjectCompare(c.a, c.b), c.expected) << c.a << " / " << c.b;
  // In a UTF-8 display 24 characters count, however many bytes they take: subjects that differ
  // in the 13th Cyrillic letter (the 25th byte) differ; beyond 24 letters they do not.
  const char* first = "Длинная тема: вопрос 1";
  const char* second = "Длинная тема: вопрос 2";
  // The digit is the 22nd character but the 39th byte, so a limit of 24 bytes ends before it and
  // the subjects look equal.
  EXPECT_EQ(utSubjectCompare(first, second), 0);
  screenSetUtf8(true);
  EXPECT_LT(utSubjectCompare(first, second), 0);
  // With one more word the digit is the 28th character, beyond the limit in characters too.
  EXPECT_EQ(utSubjectCompare("Длинная тема: вопрос номер 1", "Длинная тема: вопрос номер 2"), 0);
  EXPECT_EQ(utSubjectCompare("abcdefghijklmnopqrstuvwxYES", "ABCDEFGHIJKLMNOPQRSTUVWXno"), 0);
  // The display mode is global; left on, it would change how later tests count.
  screenSetUtf8(false);
}

TEST(Utils, SwedishTranslationBothWays) {
  char text[] = "r{ksm|rg}s";
  utXlate(text);
  EXPECT_STREQ(text, "r\xe4ksm\xf6rg\xe5s");
  utUnXlate(text);
  EXPECT_STREQ(text, "r{ksm|rg}s");

  static const struct {
    char seven;
    char latin1;
  } pairs[] = {{'[', '\xc4'}, {']', '\xc5'}, {'\\', '\xd6'}, {'{', '\xe4'},
               {'}', '\xe5'}, {'|', '\xf6'}, {'$', '\xa4'},  {'@', '\xc9'},
               {'^', '\xdc'}, {'`', '\xe9'}, {'~', '\xfc'}};
  for (const auto& p : pairs) {
    // The functions take a terminated string, so each character is tested as a string of its own.
    char one[2] = {p.seven, 0};
    utXlate(one);
    EXPECT_EQ(one[0], p.latin1) << p.seven;
    utUnXlate(one);
    EXPECT_EQ(one[0], p.seven) << p.seven;
  }
  // Every other byte stays as it is, both ways.
  std::string others;
  // Starts at 1 because a zero byte would end the string early. strchr converts its argument to
  // char, so values from 128 up are matched against the high bytes as well.
  for (int c = 1; c < 256; ++c)
    if (!strchr("[]\\{}|$@^`~", c) && !strchr("\xc4\xc5\xd6\xe4\xe5\xf6\xa4\xc9\xdc\xe9\xfc", c))
      others += static_cast<char>(c);
  std::string copy = others;
  utXlate(copy.data());
  EXPECT_EQ(copy, others);
  utUnXlate(copy.data());
  EXPECT_EQ(copy, others);
  char empty[] = "";
  utXlate(empty);
  EXPECT_STREQ(empty, "");
}

TEST(Utils, Digits) {
  static const struct {
    long n;
    // The minus sign is counted, so -120 gives 4, and 0 still takes one digit. LONG_MIN has no
    // positive counterpart in a long, so it cannot simply be negated first; the limits assume a
    // 64-bit long.
    int digits;
  } cases[] = {{-120, 4}, {0, 1}, {9, 1}, {10, 2}, {-1, 2}, {LONG_MAX, 19}, {LONG_MIN, 20}};
  for (const auto& c : cases) EXPECT_EQ(utDigits(c.n), c.digits) << c.n;
}

TEST(Utils, ChmodSetsTheModeOfTheNamedFile) {
  char pattern[] = "/tmp/chmod_testXXXXXX";
  int fd = mkstemp(pattern);
  ASSERT_GE(fd, 0);
  close(fd);
  // mkstemp creates the file with mode 0600, so 0640 afterwards shows that the call took effect.
  EXPECT_EQ(do_chmod(nullptr, pattern, 0640), 0);
  struct stat st;
  ASSERT_EQ(stat(pattern, &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // A null name is no error: the call reports success with nothing to change.
  EXPECT_EQ(do_chmod(nullptr, nullptr, 0600), 0);
  unlink(pattern);
  EXPECT_EQ(do_chmod(nullptr, pattern, 0600), -1);
}

}  // namespace

TEST(UtGroupNames, SplitsAtCommasAndLineBreaksAndTrimsTheGivenBlanks) {
  struct Case {
    const char* value;
    // The characters trimmed from both ends of each name. A carriage return is not a separator, so
    // it stays part of the name unless listed here.
    const char* blanks;
    std::vector<std::string> names;
  } cases[] = {
      {"comp.lang.c", " \t", {"comp.lang.c"}},
      {" a.b ,\tc.d\n e.f", " \t", {"a.b", "c.d", "e.f"}},
      {"a.b,, ,\n", " \t", {"a.b"}},
      {"", " \t", {}},
      {"a.b\r,c.d", " \t", {"a.b\r", "c.d"}},
      {"a.b\r,c.d\r", " \t\r", {"a.b", "c.d"}},
  };
  // Pieces that are empty after trimming are dropped: "a.b,, ,\n" splits into one name and several
  // blanks, and gives just "a.b".
  for (const Case& c : cases)
    EXPECT_EQ(utGroupNames(c.value, c.blanks), c.names) << "value `" << c.value << "'";
}
