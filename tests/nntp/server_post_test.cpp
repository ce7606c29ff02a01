#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nntp/server.h"
#include "support/utf8_display.h"

namespace {

using Lines = std::vector<std::string>;

// B (breakLength) decides whether a line is wrapped at all, L (lineLength) how wide the pieces
// become. After a cut the rest is measured against L: with B 10 and L 5, twelve letters lose five,
// and the remaining seven are cut again although they would fit B. The ten letters after the empty
// line are measured against B again and stay whole.
TEST(WrapText, Cases) {
  const std::string hundred(100, 'x');
  static const struct {
    const char* name;
    std::string text;
    int breakLength, lineLength;
    // A line that starts with the prefix has it repeated on its continuation lines. The prefix
    // "ab" with L 2 would leave no column for text, so "abcdef" is cut as if it had none.
    const char* prefix;
    Lines expected;
  } cases[] = {
      {"no wrapping splits at newlines", "a\nb", 0, 0, "|> ", {"a", "b"}},
      {"final newline adds no empty line", "a\n\nb\n", 0, 0, "", {"a", "", "b"}},
      {"one setting alone does not wrap", hundred, 80, 0, "", {hundred}},
      {"hard cut at L", hundred, 80, 72, "", {std::string(72, 'x'), std::string(28, 'x')}},
      {"a line of exactly B is left alone", std::string(10, 'a') + "\n", 10, 8, "",
       {std::string(10, 'a')}},
      {"break at the last blank", "aaaa bbbb cccc dd", 10, 8, "", {"aaaa", "bbbb", "cccc dd"}},
      {"break before a line end leaves no empty line", "aaaaaaaa    \nb", 8, 8, "",
       {"aaaaaaaa", "b"}},
      {"L after a wrap, B again after an empty line", "aaaaaaaaaaaa\n\nbbbbbbbbbb", 10, 5, "",
       {"aaaaa", "aaaaa", "aa", "", "bbbbbbbbbb"}},
      {"quoted text stays quoted", "|> one two three four five six", 12, 12, "|> ",
       {"|> one two", "|> three", "|> four five", "|> six"}},
      {"a prefix without room is not carried", "abcdef", 2, 2, "ab", {"ab", "cd", "ef"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(wrapTextWith(c.text.c_str(), c.breakLength, c.lineLength, c.prefix), c.expected)
        << c.name;
  }
}

// Widths are screen columns, not bytes: "日本語" takes nine bytes but six columns. With L 5 the third
// character would need columns five and six, so the cut falls after four. With L 1 a character
// that is too wide still gets a line of its own, since otherwise the wrapping would make no
// progress.
TEST(WrapText, ColumnsOnScreenInAUtf8Display) {
  Utf8Display utf8;
  ASSERT_TRUE(utf8.ok());
  static const struct {
    const char* name;
    const char* text;
    int breakLength, lineLength;
    const char* prefix;
    Lines expected;
  } cases[] = {
      {"two-byte letters count one column", "Grüße äöü Köln", 10, 10, "", {"Grüße äöü", "Köln"}},
      {"a line of exactly B letters is left alone", "ääääää", 6, 4, "", {"ääääää"}},
      {"a hard cut never splits a letter", "жжжжжжж", 5, 3, "", {"жжж", "жжж", "ж"}},
      {"wide characters count two columns", "日本語 日本語", 6, 6, "", {"日本語", "日本語"}},
      {"a wide character is not cut across the edge", "日本語", 5, 5, "", {"日本", "語"}},
      {"a character wider than the line still moves on", "日本", 1, 1, "", {"日", "本"}},
      {"quoted text stays quoted", "» ééé ééé ééé", 10, 10, "» ", {"» ééé ééé", "» ééé"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(wrapTextWith(c.text, c.breakLength, c.lineLength, c.prefix), c.expected) << c.name;
}

}  // namespace

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "nntp/session_fixture.h"

namespace {

// One header and one body line start with a dot, to show that both are stuffed. The last line has
// 16 words in 95 columns, over B 80; twelve words make 71 columns and a thirteenth would pass L
// 72, so four words move to the next line.
const char* const ARTICLE =
    "Newsgroups: zaf.test.alpha\n"
    "From: Tester <tester@zaf.test>\n"
    "Subject: dots and long lines\n"
    "Message-ID: <p1@zaf.test>\n"
    ".Odd: header\n"
    "\n"
    ".dot line\n"
    "Words words words words words words words words words words words words words words "
    "words words\n";

// What a server should receive for ARTICLE (B 80, L 72) after its 340.
Script articleOnTheWire(const char* idLine = nullptr) {
  Script s = {"< Newsgroups: zaf.test.alpha", "< From: Tester <tester@zaf.test>",
              "< Subject: dots and long lines"};
  // The article's own id keeps its place among the headers, while an id line from the caller goes
  // behind the last header, where the client is expected to add it.
  if (!idLine) s.push_back("< Message-ID: <p1@zaf.test>");
  s.push_back("< ..Odd: header");
  if (idLine) s.push_back(idLine);
  // The first entry is the blank line that ends the headers. A text line with a leading dot gets a
  // second one, because a lone dot ends the article.
  Script rest = {"< ",
                 "< ..dot line",
                 "< Words words words words words words words words words words words words",
                 "< words words words words",
                 "< ."};
  s.insert(s.end(), rest.begin(), rest.end());
  return s;
}

Script concat(std::initializer_list<Script> parts) {
  Script all;
  for (const Script& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

class PostTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    // articleOnTheWire spells out its lines for exactly these two widths; change them together.
    app_resources.breakLength = 80;
    app_resources.lineLength = 72;
  }
};

// What postThrough saw.
struct Posted {
  int result = -1;
  std::string error;
  std::string info;  // the Information window afterwards
  int connections = 0;
};

// Posts `article` through a server playing one script per connection, on a fresh screen; the
// server must hear exactly its scripts.
Posted postThrough(const std::vector<Script>& scripts, const char* article = ARTICLE) {
  serverReset();
  fakeScreenReset();
  mesgReset();
  ScriptServer server(scripts);
  std::string port = server.portText();
  app_resources.nntpPort = port.c_str();
  start_server();
  Posted p;
  p.result = postArticle(article, true, &p.error);
  p.info = FakeInfoWindowText;
  stop_server();
  std::vector<std::string> wrong = server.mismatches();
  EXPECT_TRUE(wrong.empty()) << wrong.front();
  p.connections = server.connections();
  return p;
}

TEST_F(PostTest, PostsDotStuffedAndWrapped) {
  Posted p = postThrough({opening(concat({{"< POST", "> 340 Ok"}, articleOnTheWire(),
                                          {"> 240 Article received <p1@zaf.test>"}}))});
  EXPECT_EQ(p.result, 1);
  EXPECT_EQ(p.error, "");
}

TEST_F(PostTest, Refusals) {
  static const struct {
    Script dialogue;
    int result;
    const char* error;
    const char* message;
  } cases[] = {
      {{"< POST", "> 440 Posting not allowed"}, 2, "", "NNTP serious error: `440 Posting not allowed'."},
      {{"< POST", "> 500 What?"}, 0, "", "NNTP serious error: `500 What?'."},
      {concat({{"< POST", "> 340 Ok"}, articleOnTheWire(), {"> 441 435 Duplicate"}}), 0,
       "Error from NNTP server: 441 435 Duplicate", nullptr},
  };
  for (const auto& c : cases) {
    Posted p = postThrough({opening(c.dialogue)});
    EXPECT_EQ(p.result, c.result) << c.error;
    EXPECT_EQ(p.error, c.error);
    if (c.message) {
      EXPECT_TRUE(contains(p.info, c.message)) << p.info;
    }
  }
}

// A posting through a server that plays one script per connection.
struct PostCase {
  const char* name;
  std::vector<Script> scripts;
  const char* article;
  int result;
  const char* error;  // the whole error, or with errorPart a part of it
  bool errorPart;
  int connections;
};

// Each case posted; a case of more than one connection tells of the lost connection.
void expectPosts(const std::vector<PostCase>& cases) {
  for (const PostCase& c : cases) {
    SCOPED_TRACE(c.name);
    Posted p = postThrough(c.scripts, c.article);
    EXPECT_EQ(p.result, c.result);
    if (c.errorPart) {
      EXPECT_TRUE(contains(p.error, c.error)) << p.error;
    } else {
      EXPECT_EQ(p.error, c.error);
    }
    EXPECT_EQ(p.connections, c.connections);
    if (c.connections > 1) {
      EXPECT_TRUE(contains(p.info, LOST)) << p.info;
    }
  }
}

// The answer to a posting lost with the connection: the article is looked for by its message-id
// before it is sent again, so it is neither posted twice nor silently lost.
TEST_F(PostTest, LostAnswerIsCheckedBeforePostingAgain) {
  const Script sent = concat({{"< POST", "> 340 Ok"}, articleOnTheWire(), {"drop"}});
  expectPosts({
      {"found posted",
       {opening(sent), opening({"< STAT <p1@zaf.test>", "> 223 0 <p1@zaf.test> status"})},
       ARTICLE, 1, "", false, 2},
      {"not found, sent again",
       {opening(sent),
        opening(concat({{"< STAT <p1@zaf.test>", "> 430 No such article", "< POST", "> 340 Ok"},
                        articleOnTheWire(), {"> 240 Article received"}}))},
       ARTICLE, 1, "", false, 2},
      // Sent once more and lost again: reported as not posted, and not tried a third time.
      {"lost twice",
       {opening(sent), opening(concat({{"< STAT <p1@zaf.test>", "> 430 No such article"}, sent})),
        opening({"< STAT <p1@zaf.test>", "> 430 No such article"})},
       ARTICLE, 0,
       "Lost connection to the NNTP server while posting.\n\tThe article was not posted.", false,
       3},
  });
}

// Without a message-id of its own the article takes the one the server suggests, so that it can
// be looked for; with none at all the uncertain outcome is reported, not hidden.
TEST_F(PostTest, ArticleWithoutMessageId) {
  std::string article = ARTICLE;
  article.erase(article.find("Message-ID: <p1@zaf.test>\n"), strlen("Message-ID: <p1@zaf.test>\n"));
  expectPosts({
      {"the server's message-id",
       {opening(concat({{"< POST", "> 340 Ok, recommended Message-ID <rec1@zaf.test>"},
                        articleOnTheWire("< Message-ID: <rec1@zaf.test>"), {"drop"}})),
        opening({"< STAT <rec1@zaf.test>", "> 223 0 <rec1@zaf.test> status"})},
       article.c_str(), 1, "", false, 2},
      {"no message-id at all",
       {opening(concat({{"< POST", "> 340 Ok"}, articleOnTheWire(""), {"drop"}}))},
       article.c_str(), 0, "The article may have been posted", true, 1},
  });
}

// Mailing: the message on the mailer's standard input; its exit status decides.
TEST(MailArticle, MailerReceivesTheMessageAndDecides) {
  // mkdtemp writes the final name over the X's, so this has to be a writable array.
  char dir[] = "/tmp/zafmailXXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  const std::string out = std::string(dir) + "/mail.out";
  // This test does not use the session fixture and sets up the resources itself.
  resourcesSetDefaults(&app_resources);
  app_resources.breakLength = 80;
  app_resources.lineLength = 72;
  const std::string message =
      "To: someone@zaf.test\nSubject: hi\n\n.dots stay\n" + std::string(100, 'x') + "\n";
  // The mailer is a shell command line, as the redirections show. Exit status 0 gives result 1;
  // status 3 or a program that cannot be found gives 0.
  const struct {
    std::string mailer;
    int result;
  } cases[] = {
      {"cat > " + out, 1},
      {"cat > /dev/null; exit 3", 0},
      {"/nonexistent/mailer", 0},
      {"exit 0", 1},  // a mailer that reads nothing must not hurt the program
  };
  for (const auto& c : cases) {
    app_resources.mailer = c.mailer.c_str();
    EXPECT_EQ(mailArticle(message.c_str()), c.result) << c.mailer;
  }
  std::ifstream in(out);
  std::stringstream got;
  got << in.rdbuf();
  // Mail is wrapped like an article, 100 letters becoming 72 and 28, but the leading dot is not
  // doubled. Only the first mailer writes this file.
  EXPECT_EQ(got.str(), "To: someone@zaf.test\nSubject: hi\n\n.dots stay\n" +
                           std::string(72, 'x') + "\n" + std::string(28, 'x') + "\n");
  // The file goes first because rmdir removes only empty directories.
  unlink(out.c_str());
  rmdir(dir);
}

}  // namespace
