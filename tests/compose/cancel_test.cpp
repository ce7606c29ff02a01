// Cancelling: who may cancel an article, the control message, and its posting against a
// scripted server.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "compose/cancel.h"
#include "compose/compose_fixture.h"
#include "core/version.h"
#include "core/utils.h"
#include "model/file_cache.h"

namespace {

TEST(CancelOwnership, AddressesOfTheRealUserOnTheRealHost) {
  const struct {
    const char* value;
    bool owned;
  } cases[] = {
      {"Tess Tester <tess@box.zaf.test>", true},
      {"tess@box (Tess Tester)", true},
      {"tess@BOX.zaf.test", true},
      {"root@box.zaf.test (Operator)", true},
      {"Ann <ann@x.test>, tess@box", true},
      {"ann@box.zaf.test", false},
      {"xtess@box", false},
      {"tessa@box", false},
      {"tess@boxer.zaf.test", false},
      {"tess@boxer", false},
      {"tess@other.box", false},
      {"tess@", false},
      {"tess box", false},
      {"", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(cancelAddressOwned(c.value, "tess", "box"), c.owned) << c.value;
}

// The subject is decoded before it is quoted, and a long one is cut: 70 characters become the
// first 60 plus `...`. The expected string is split after `\xDF` because the `e` that follows is a
// hex digit and would be read as part of the escape.
TEST(CancelQuestion, NamesTheSubjectAsShownAndEndsWithAQuestionMark) {
  const struct {
    std::string subject;
    std::string question;
  } cases[] = {
      {"Lunch", "Cancel the article `Lunch'?"},
      {"=?ISO-8859-1?Q?Gr=FC=DFe?=", "Cancel the article `Gr\xFC\xDF" "e'?"},
      {std::string(70, 'x'), "Cancel the article `" + std::string(60, 'x') + "...'?"},
      {"", "Cancel the article `'?"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(cancelQuestion(c.subject), c.question + "\nIt cannot be undone: are you sure?")
        << c.subject;
}

// Fixture for a cancel run against a scripted server. A test builds the expected message, wraps it
// with posting(), opens article 3 through article(), calls the code under test and ends with
// finish(), which compares the traffic with the script.
class CancelTest : public ArticleSessionTest {
 protected:
  // Filled in SetUp and freed in TearDown. The tests build their addresses from its realUser and
  // realHost, so ownership follows whoever runs them.
  struct Header h;

  void SetUp() override {
    ArticleSessionTest::SetUp();
    ASSERT_EQ(getHeader(0, &h), 1);  // the identity the cancel is checked against
  }
  void TearDown() override {
    freeHeader(&h);
    ArticleSessionTest::TearDown();
  }

  // Article 3 of zaf.test.alpha from `from` with the Sender `sender` ("" : none), then `rest`.
  void article(const std::string& from, const std::string& sender, const char* groups,
               const Script& rest) {
    openArticle3({"", sender, "", "local", ""}, {"Lunch", from, groups, "<r1@x.test>"}, rest);
  }

  // The server takes the posting of `text` and answers `reply`.
  static Script posting(const std::string& text, const std::string& reply) {
    // The order is the protocol's: the 340 go-ahead, the article's lines, and then the final
    // reply, which decides whether the cancel succeeded.
    Script post = {"< POST", "> 340 Ok"};
    Script body = wire(text);
    post.insert(post.end(), body.begin(), body.end());
    post.push_back(reply);
    return post;
  }

  std::string expected(const char* groups) const {
    return "From: tess@news.zaf.test (Tess Tester)\nSender: " + h.realUser + "@" + h.realHost +
           " (Tess Tester)\nPath: pathhost!tess\nSubject: cancel <a3@zaf.test>\nNewsgroups: " +
           groups + "\nReferences: <r1@x.test> <a3@zaf.test>\nDistribution: local\n"
           "Control: cancel <a3@zaf.test>\n\nCancel message from ZAF " + ZAF_VERSION + ".\n";
  }
  // The server is stopped first, so the exchange is over when its mismatches are read. front() is
  // evaluated when the expectation fails, that is, when the list has an entry.
  void finish() {
    stop_server();
    EXPECT_TRUE(server->mismatches().empty()) << server->mismatches().front();
  }
};

TEST_F(CancelTest, OwnArticleIsCancelledInItsGroups) {
  addGroup("zaf.test.mod", GROUP_POSTABLE | GROUP_MODERATED);
  const struct {
    const char* groups;
    const char* message;
  } cases[] = {
      {"zaf.test.alpha", "Article has been cancelled."},
      {"zaf.test.alpha,zaf.test.mod", "Message being canceled appears\n\tin one or more "
                                      "moderated newsgroups."},
  };
  for (const auto& c : cases) {
    // Clears the earlier case's messages, which contains() could otherwise find.
    fakeScreenReset();
    std::string text = expected(c.groups);
    Script post = posting(text, "> 240 Article received");
    article("Tess Tester <" + h.realUser + "@" + h.realHost + ">", "", c.groups, post);
    EXPECT_EQ(cancelArticle(), 1) << c.groups;
    finish();
    EXPECT_TRUE(contains(infoWindow(), c.message)) << infoWindow();
  }
  // Owned through the Sender line that posting adds.
  fakeScreenReset();
  std::string text = expected("zaf.test.alpha");
  Script post = posting(text, "> 240 Article received");
  article("tess@news.zaf.test (Tess Tester)", h.realUser + "@" + h.realHost, "zaf.test.alpha",
          post);
  EXPECT_EQ(cancelArticle(), 1);
  finish();
}

TEST_F(CancelTest, AnotherUsersArticleIsRefusedAndNothingPosted) {
  // Three near misses: another user on the right host, the right user on a host whose name merely
  // begins with the real one, and a user name one letter longer.
  const std::string froms[] = {"Ann <ann@" + h.realHost + ">",
                               h.realUser + "@" + h.realHost + "x.other.test",
                               h.realUser + "x@" + h.realHost};
  for (const std::string& from : froms) {
    fakeScreenReset();
    // The Sender is foreign too, so neither header gives a claim. The empty script holds no POST
    // for finish() to accept.
    article(from, "ann@" + h.realHost, "zaf.test.alpha", {});
    EXPECT_EQ(cancelArticle(), 0) << from;
    finish();
    EXPECT_TRUE(contains(infoWindow(), "Not entitled to cancel the article")) << infoWindow();
  }
}

TEST_F(CancelTest, RejectedCancelShowsTheServersTextOnOneLine) {
  std::string text = expected("zaf.test.alpha");
  Script post = posting(text, "> 441 Not yours");
  article("Tess <" + h.realUser + "@" + h.realHost + ">", "", "zaf.test.alpha", post);
  EXPECT_EQ(cancelArticle(), 0);
  finish();
  EXPECT_TRUE(contains(infoWindow(), "Error from NNTP server: 441 Not yours  Article not "
                                     "cancelled.")) << infoWindow();
  // A 441 after the text was sent must not also report success.
  EXPECT_FALSE(contains(infoWindow(), "Article has been cancelled."));
}

TEST_F(CancelTest, PreparingNamesTheOwnArticleAndRefusesAnothersBeforeAsking) {
  article("Tess <" + h.realUser + "@" + h.realHost + ">", "", "zaf.test.alpha", {});
  long number = 0;
  std::string subject;
  // Success hands back number and subject without a message or a posting; the question to the user
  // comes later.
  EXPECT_TRUE(cancelPrepare(&number, &subject));
  EXPECT_EQ(number, 3);
  EXPECT_EQ(subject, "Lunch");
  finish();
  EXPECT_EQ(infoWindow(), "");
  fakeScreenReset();
  article("Ann <ann@" + h.realHost + ">", "", "zaf.test.alpha", {});
  EXPECT_FALSE(cancelPrepare(&number, &subject));
  finish();  // nothing was posted
  EXPECT_TRUE(contains(infoWindow(), "Not entitled to cancel the article")) << infoWindow();
}

TEST_F(CancelTest, TheArticleAskedAboutIsCancelledWhenAnotherIsShownByThen) {
  std::string text = expected("zaf.test.alpha");
  Script post = posting(text, "> 240 Article received");
  article("Tess <" + h.realUser + "@" + h.realHost + ">", "", "zaf.test.alpha", post);
  alpha->current = 5;
  EXPECT_EQ(cancelArticleNumber(3), 1);
  finish();
  EXPECT_TRUE(contains(infoWindow(), "Article has been cancelled.")) << infoWindow();
}

// Superseding: the current article's display file holds what the user sees of it.
class SupersedeTest : public CancelTest {
 protected:
  FileCacheRecord* cache = nullptr;
  FileCacheEntry* cell = nullptr;

  // Call it after article(), since it attaches the file to article 3 of the open group.
  void shown(const std::string& text) {
    cache = file_cache_create(dir.path.c_str(), "zaf", 4, 0);
    ASSERT_NE(cache, nullptr);
    FileCache = cache;
    FILE* f = file_cache_file_open(cache, &cell);
    ASSERT_NE(f, nullptr);
    fputs(text.c_str(), f);
    fclose(f);
    file_cache_file_close(cache, cell);
    // The article gets the address of the fixture's own member, so TearDown has to clear the
    // pointer before the fixture goes away.
    artStructGet(alpha, 3, false)->file = &cell;
  }
  // Undoes shown() from the outside in: article and global pointer first, then the entry, then the
  // cache. The checks cover a test in which shown() did not run or stopped halfway.
  void TearDown() override {
    if (alpha->articles) artStructGet(alpha, 3, false)->file = nullptr;
    FileCache = nullptr;
    if (cell) file_cache_file_release(cache, cell);
    if (cache) {
      EXPECT_EQ(file_cache_destroy(cache), 1);
    }
    CancelTest::TearDown();
  }
};

TEST_F(SupersedeTest, TheOwnArticleComesBackWithItsFieldsANewIdAndSupersedes) {
  // With a signature file present, t.signature must still be false: the article's text already
  // ends with its signature, and a second would be added.
  testWriteFile(dir.path + "/.signature", "Tess\n");
  article("Tess <" + h.realUser + "@" + h.realHost + ">", "", "zaf.test.alpha", {});
  shown("From: Tess\nSubject: Lunch\n\nAt noon.\n-- \nTess\n");
  struct Header header;
  ComposeTemplate t;
  ASSERT_TRUE(composeSupersedeTemplate(&header, &t)) << infoWindow();
  finish();
  EXPECT_EQ(t.mode, COMPOSE_POST);
  EXPECT_FALSE(t.signature);
  EXPECT_EQ(t.title, "Supersede article 3 in `zaf.test.alpha'");
  // insertPos splits the text into the new header, blank line included, and the old body. The
  // header lines of the shown file are not carried into the body.
  std::string head = t.text.substr(0, t.insertPos);
  // The value keeps the space after the colon, which is why the expected header joins it on
  // directly and the check below looks for ` <zaf.` at position 0.
  std::string id = fieldValue(head, "Message-ID:");
  EXPECT_EQ(head, "From: tess@news.zaf.test (Tess Tester)\nPath: pathhost!tess\n"
                  "Newsgroups: zaf.test.alpha\nSubject: Lunch\nReferences: <r1@x.test>\n"
                  "Distribution: local\nOrganization: Test Org\nMessage-ID:" + id +
                  "\nSupersedes: <a3@zaf.test>\n\n");
  EXPECT_TRUE(id.find(" <zaf.") == 0 && id.find("@news.zaf.test>") != std::string::npos) << id;
  EXPECT_NE(fieldValue(head, "Message-ID:"), " <a3@zaf.test>");
  EXPECT_EQ(t.text.substr(t.insertPos), "At noon.\n-- \nTess\n");
  // Two supersedes never share an id.
  EXPECT_NE(composeMessageId("h.test"), composeMessageId("h.test"));
  freeHeader(&header);
}

TEST_F(SupersedeTest, AnotherUsersArticleIsRefused) {
  article("Ann <ann@" + h.realHost + ">", "", "zaf.test.alpha", {});
  shown("From: Ann\n\nHers.\n");
  struct Header header;
  ComposeTemplate t;
  EXPECT_FALSE(composeSupersedeTemplate(&header, &t));
  finish();
  EXPECT_TRUE(contains(infoWindow(), "Not entitled to supersede the article")) << infoWindow();
  EXPECT_EQ(t.text, "");
}

}  // namespace
