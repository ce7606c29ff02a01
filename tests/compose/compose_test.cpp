// Header record, templates of each kind, header rules of responses, field functions.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "compose/compose_fixture.h"
#include "core/utils.h"
#include "core/version.h"
#include "model/varfile.h"
#include "reading/internals.h"

#include <unistd.h>

#include <deque>
#include <optional>

namespace {

// The text with "|" at the insertion position.
std::string marked(const ComposeTemplate& t) {
  std::string s = t.text;
  // insertPos is a byte offset into the text. An offset equal to the size puts the mark at the
  // end, and one beyond it makes insert() throw, which fails the test.
  s.insert(t.insertPos, "|");
  return s;
}

// Follows from the USER, HIDDENHOST, DOMAIN and FULLNAME that the fixture pins, so a test that
// pins other values cannot compare against it.
const std::string FROM = "From: tess@news.zaf.test (Tess Tester)\n";

// The shared pieces of From and Sender lines and of the group-count checks.
TEST(ComposeFields, AddressLinesAndGroupCounts) {
  EXPECT_EQ(composeAddressLine("Sender", "tess", "news.zaf.test", "Tess Tester"),
            "Sender: tess@news.zaf.test (Tess Tester)\n");
  // An empty full name still leaves its parentheses in the line.
  EXPECT_EQ(composeAddressLine("From", "u", "h", ""), "From: u@h ()\n");
  static const struct {
    const char* value;
    int groups;
  } cases[] = {{"", 0},      {" \t\n", 0},  {"comp.lang.c", 1}, {" a,b, c\n", 3},
               {"a,", 2},    {",", 2},       {"a,,b", 3}};
  // The count is the number of commas plus one, so empty items count too: "a,,b" gives 3 and ","
  // gives 2. Only a value that is empty or all white space gives 0.
  for (const auto& c : cases)
    EXPECT_EQ(composeCountGroups(c.value), c.groups) << "`" << c.value << "'";
}

// Each case sets both sources of the identity, environment and resources, and checks which one
// ends up in the header record.
TEST_F(ComposeTest, IdentityFromEnvironmentAndResources) {
  const struct {
    const char* what;
    const char* hiddenHost;  // HIDDENHOST (null: unset)
    const char* domain;      // DOMAIN
    const char* hostResource;
    const char* domainResource;
    const char* fullName;  // FULLNAME
    const char* organizationResource;
    const char* host;  // expected host, or null: no composition
    const char* expectedFullName;
    const char* organization;
  } cases[] = {
      {"domain appended", "news", ".zaf.test", nullptr, nullptr, "Tess", nullptr,
       "news.zaf.test", "Tess", "Test Org"},
      {"a host with a dot gets none", "news.example.org", ".zaf.test", nullptr, nullptr, "T",
       nullptr, "news.example.org", "T", "Test Org"},
      {"resource host, resource domain first", nullptr, ".env.test", "res", ".res.test", "T",
       "Res Org", "res.res.test", "T", "Res Org"},
      {"line breaks never reach a header", "news", ".zaf.test", nullptr, nullptr,
       "Tess\nBcc: x@y", nullptr, "news.zaf.test", "Tess Bcc: x@y", "Test Org"},
      {"no domain", "news", nullptr, nullptr, nullptr, "T", nullptr, nullptr, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    fakeScreenReset();
    // Each pin() saves the value it replaces, here also the one of the case before. TearDown
    // restores in reverse order, so the value from before the test is put back last.
    pin("HIDDENHOST", c.hiddenHost);
    pin("DOMAIN", c.domain);
    pin("FULLNAME", c.fullName);
    app_resources.hiddenHost = c.hostResource;
    // A domain from the resources wins over DOMAIN: "res" with ".res.test" and ".env.test" both
    // set becomes "res.res.test".
    app_resources.domainName = c.domainResource;
    app_resources.organization = c.organizationResource;
    struct Header h;
    int ok = getHeader(0, &h);
    // Without a domain there is no header record to look at or free, so this case checks the
    // refusal and its message and goes on to the next.
    if (!c.host) {
      EXPECT_EQ(ok, 0) << c.what;
      EXPECT_TRUE(contains(infoWindow(), "Could not determine your host's domain.")) << c.what;
      continue;
    }
    ASSERT_EQ(ok, 1) << c.what;
    EXPECT_EQ(h.host, c.host) << c.what;
    EXPECT_EQ(h.user, "tess") << c.what;
    EXPECT_EQ(h.path, "pathhost") << c.what;
    // The newline in "Tess\nBcc: x@y" comes back as a blank, so the rest stays part of the name
    // instead of starting a header line of its own.
    EXPECT_EQ(h.fullName, c.expectedFullName) << c.what;
    EXPECT_EQ(h.organization, c.organization) << c.what;
    EXPECT_EQ(h.newsgroups, "zaf.test.alpha") << c.what;
    // The fixture pins no value for realHost, so the test can only ask that there is one.
    EXPECT_FALSE(h.realHost.empty()) << c.what;
    freeHeader(&h);
  }
}

// A host without a domain: the resolver's domain completes it; without one the dialog asks, its
// answer is used and kept in the cache file, and the next composition asks nothing.
TEST_F(ComposeTest, HostWithoutDomainAsksOnceAndRemembers) {
  // Takes away the fixture's domain while HIDDENHOST stays "news", a name without a dot that needs
  // completing.
  pin("DOMAIN", nullptr);
  const std::string cache = dir.path + "/cache";
  const struct {
    const char* what;
    const char* resolver;  // resolv.conf text, or null: none
    std::deque<std::optional<std::string>> answers;
    size_t asked;
    const char* host;  // null: no composition
    const char* user;
    const char* kept;  // the cache file's line, or null: none
  } cases[] = {
      {"the resolver's search domain", "search walk.test\n", {}, 0, "news.walk.test", "tess",
       nullptr},
      {"a domain typed without its dot", nullptr, {"walk.test"}, 1, "news.walk.test", "tess",
       "&mail_domain walk.test\n"},
      {"a wrong answer asks again", nullptr, {"a b", "ann@walk.test"}, 2, "walk.test", "ann",
       "&mail_domain ann@walk.test\n"},
      {"aborted", nullptr, {std::nullopt}, 1, nullptr, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    fakeScreenReset();
    // An answer kept by the case before, in memory or in the file, would complete the host without
    // a question, so both go before each case. The pointer is cleared because var_free leaves it
    // pointing at freed memory.
    var_free(cache_variables);
    cache_variables = nullptr;
    cache_file = cache;
    unlink(cache.c_str());
    unlink(resolverFile.c_str());
    if (c.resolver) testWriteFile(resolverFile, c.resolver);
    // The answers are used up in order, one for each question, and nullopt stands for a dialog
    // that the user aborts.
    FakeTextAnswers = c.answers;
    struct Header h;
    int ok = getHeader(0, &h);
    EXPECT_EQ(FakeTextPrompts.size(), c.asked) << c.what;
    if (c.asked > 0) {
      EXPECT_TRUE(contains(FakeTextPrompts[0], "The host `news' has no domain")) << c.what;
    }
    if (c.asked > 1) {
      EXPECT_TRUE(contains(FakeTextPrompts[1], "`a b' is neither a domain nor an address."))
          << c.what;
    }
    // Only an accepted answer is written. A domain found through the resolver leaves no cache
    // file, nor does an aborted dialog.
    EXPECT_EQ(testFileExists(cache), c.kept != nullptr) << c.what;
    if (c.kept) {
      EXPECT_EQ(testReadFile(cache), c.kept) << c.what;
    }
    if (!c.host) {
      EXPECT_EQ(ok, 0) << c.what;
      EXPECT_TRUE(contains(infoWindow(), "Could not determine your host's domain.")) << c.what;
      EXPECT_TRUE(contains(infoWindow(), "DOMAIN=.example.org")) << infoWindow();
      continue;
    }
    ASSERT_EQ(ok, 1) << c.what;
    EXPECT_EQ(h.host, c.host) << c.what;
    EXPECT_EQ(h.user, c.user) << c.what;
    freeHeader(&h);
    // The second composition of the run asks nothing and gets the same address.
    FakeTextPrompts.clear();
    // The header record was freed above and is filled anew, so equal values here come from the
    // remembered answer or the resolver file, not from leftovers in h.
    ASSERT_EQ(getHeader(0, &h), 1) << c.what;
    EXPECT_TRUE(FakeTextPrompts.empty()) << c.what;
    EXPECT_EQ(h.host, c.host) << c.what;
    EXPECT_EQ(h.user, c.user) << c.what;
    freeHeader(&h);
  }
  // A later run reads the answer from the cache file.
  testWriteFile(cache, "&mail_domain .later.test\n");
  // Replaces the variables in memory by those of the file, as a new start of the program would
  // find them. The resolver file is gone since the last case, so it cannot supply the domain.
  var_free(cache_variables);
  cache_variables = var_read_file(cache.c_str());
  fakeScreenReset();
  struct Header h;
  ASSERT_EQ(getHeader(0, &h), 1);
  // The kept domain may have its leading dot or lack it: ".later.test" gives "news.later.test"
  // just as "walk.test" gave "news.walk.test" above.
  EXPECT_EQ(h.host, "news.later.test");
  EXPECT_TRUE(FakeTextPrompts.empty());
  freeHeader(&h);
}

// Runs the new-message template through posting, posting with mail, and mail alone, with and
// without a current group. The texts are compared whole, so the order of the header lines is fixed
// here too.
TEST_F(ComposeTest, NewMessageTemplates) {
  // Shows up as "Distribution: local" in the posting templates and must stay out of the mail-only
  // one.
  app_resources.distribution = "local";
  const struct {
    bool inGroup, doPost, doMail, cc, haveGroup;
    int mode;
    const char* title;
    std::string text;
  } cases[] = {
      {false, true, false, false, true, COMPOSE_POST, "Post article",
       FROM + "Path: pathhost!tess\nNewsgroups: |\nSubject: \nDistribution: local\n"
              "Followup-To: \nOrganization: Test Org\nKeywords: \n\n"},
      {true, true, false, false, true, COMPOSE_POST, "Post article to `zaf.test.alpha'",
       FROM + "Path: pathhost!tess\nNewsgroups: zaf.test.alpha\nSubject: |\n"
              "Distribution: local\nFollowup-To: \nOrganization: Test Org\nKeywords: \n\n"},
      {true, true, false, false, false, COMPOSE_POST, "Post article",
       FROM + "Path: pathhost!tess\nNewsgroups: |\nSubject: \nDistribution: local\n"
              "Followup-To: \nOrganization: Test Org\nKeywords: \n\n"},
      {true, true, true, true, true, COMPOSE_POST_MAIL,
       "Post article to `zaf.test.alpha' and mail it",
       FROM + "Path: pathhost!tess\nNewsgroups: zaf.test.alpha\nTo: |\nCc: tess\nSubject: \n"
              "Distribution: local\nFollowup-To: \nOrganization: Test Org\nKeywords: \n\n"},
      {true, false, true, false, true, COMPOSE_MAIL, "Send a mail message",
       FROM + "To: |\nSubject: \n\n"},
  };
  for (const auto& c : cases) {
    // With inGroup set but no current group, the template falls back to an empty Newsgroups line
    // and the plain title "Post article".
    CurrentGroup = c.haveGroup ? alpha : nullptr;
    // Only the case that posts and mails turns this on, and only its text has "Cc: tess".
    app_resources.cc = c.cc;
    struct Header h;
    ComposeTemplate t;
    ASSERT_TRUE(composeNewTemplate(c.inGroup, c.doPost, c.doMail, &h, &t)) << c.title;
    EXPECT_EQ(t.mode, c.mode) << c.title;
    EXPECT_EQ(t.title, c.title);
    // The mark stands at the first line the user still has to fill: Newsgroups without a group, To
    // when mail is sent, otherwise Subject.
    EXPECT_EQ(marked(t), c.text) << c.title;
    freeHeader(&h);
  }
}

TEST_F(ComposeTest, GripeAndReplyToLine) {
  app_resources.replyTo = "tess@home.test";
  struct Header h;
  ComposeTemplate t;
  ASSERT_TRUE(composeGripeTemplate(&h, &t));
  EXPECT_EQ(t.title, "Gripe");
  // Only the start of the long form is compared. Address and version come from their macros, so a
  // new version number does not break the test.
  std::string head = FROM + "Reply-To: tess@home.test\nTo: " + GRIPE_ADDRESS +
                     "\nSubject: GRIPE about ZAF " + ZAF_VERSION +
                     "\n\nX VERSION, RELEASE, and PATCH LEVEL:\n    |[e.g., X Version 11";
  EXPECT_EQ(marked(t).substr(0, head.size()), head);
  // The closing "(diff -c -b)]\n" is 14 characters long, and the number must follow if that text
  // changes.
  EXPECT_EQ(t.text.substr(t.text.size() - 14), "(diff -c -b)]\n");
}

// The current article 3 of zaf.test.alpha, with the record's texts and the server's other
// headers; `xhdr` gives followup-to, sender, reply-to, distribution, keywords ("" : none).
struct Answered {
  const char* subject;
  const char* newsgroups;
  const char* references;
  // Needs all five entries, because openArticle3 reads them with at(), which throws on a shorter
  // list.
  std::vector<std::string> xhdr;
};

class ResponseTest : public ArticleSessionTest {
 protected:
  void answer(const Answered& a) {
    openArticle3(a.xhdr, {a.subject, "Ann <ann@zaf.test>", a.newsgroups, a.references});
  }
};

// Each case starts its own scripted session, builds the template for the wanted kind of response
// and compares mode, title, text, questions and warnings.
TEST_F(ResponseTest, FollowupsRepliesAndForwards) {
  // Gives "Cc: tess" in the responses that are mailed, while the pure follow-ups must come out
  // without it.
  app_resources.cc = true;
  const struct {
    const char* what;
    Answered article;
    bool doFollowup, doReply;
    std::deque<int> choice;  // answers of the "poster" question
    int mode;
    const char* title;
    std::string text;
    std::vector<std::string> warnings;
  } cases[] = {
      {"follow-up set from Followup-To",
       {"Lunch", "zaf.test.alpha,zaf.test.beta", "<r1@x>", {"zaf.test.beta", "", "", "", "food"}},
       true, false, {}, COMPOSE_FOLLOWUP, "Followup to article 3 in `zaf.test.alpha'",
       FROM + "Subject: Re: Lunch\nPath: pathhost!tess\nNewsgroups: zaf.test.beta\n"
              "Distribution: \nFollowup-To: \nReferences: <r1@x> <a3@zaf.test>\n"
              "Organization: Test Org\nKeywords: food\n\n|",
       {"contains a `Followup-To' line"}},
      {"cross-posted follow-up warns",
       {"Re: Lunch", "zaf.test.alpha,zaf.test.beta", "", {"", "", "", "world", ""}}, true,
       false, {}, COMPOSE_FOLLOWUP, "Followup to article 3 in `zaf.test.alpha'",
       FROM + "Subject: Re: Lunch\nPath: pathhost!tess\n"
              "Newsgroups: zaf.test.alpha,zaf.test.beta\nDistribution: world\nFollowup-To: \n"
              "References: <a3@zaf.test>\nOrganization: Test Org\nKeywords: \n\n|",
       {"contains multiple newsgroups"}},
      {"reply goes to Reply-To; RE: is kept",
       {"RE: Lunch", "zaf.test.alpha", "", {"", "", "ann@home.test", "", ""}}, false, true, {},
       COMPOSE_REPLY, "Reply to article 3 in `zaf.test.alpha'",
       FROM + "Subject: RE: Lunch\nTo: ann@home.test\nCc: tess\nX-Newsgroups: zaf.test.alpha\n"
              "In-reply-to: <a3@zaf.test>\n\n|",
       {}},
      {"Re without a blank gets Re: in front; CR cannot start a header",
       {"Re:x\rFrom: boss", "zaf.test.alpha", "", {"", "", "", "", ""}}, false, true, {},
       COMPOSE_REPLY, "Reply to article 3 in `zaf.test.alpha'",
       FROM + "Subject: Re: Re:x From: boss\nTo: Ann <ann@zaf.test>\nCc: tess\n"
              "X-Newsgroups: zaf.test.alpha\nIn-reply-to: <a3@zaf.test>\n\n|",
       {}},
      {"poster: send mail makes a reply",
       {"Lunch", "zaf.test.alpha", "", {"poster", "", "", "", ""}}, true, false, {3},
       COMPOSE_REPLY, "Reply to article 3 in `zaf.test.alpha'",
       FROM + "Subject: Re: Lunch\nTo: Ann <ann@zaf.test>\nCc: tess\n"
              "X-Newsgroups: zaf.test.alpha\nIn-reply-to: <a3@zaf.test>\n\n|",
       {}},
      {"poster, both asked: post and send mail",
       {"Lunch", "zaf.test.alpha", "", {"poster", "", "", "", ""}}, true, true, {1},
       COMPOSE_FOLLOWUP_REPLY, "Followup and reply to article 3 in `zaf.test.alpha'",
       FROM + "Subject: Re: Lunch\nPath: pathhost!tess\nNewsgroups: zaf.test.alpha\n"
              "Distribution: \nFollowup-To: \nReferences: <a3@zaf.test>\n"
              "Organization: Test Org\nKeywords: \nTo: Ann <ann@zaf.test>\nCc: tess\n\n|",
       {}},
  };
  for (const auto& c : cases) {
    fakeScreenReset();
    // The answer can change the kind of response: with 3 a wanted follow-up becomes a reply, and
    // with 1 it is posted and mailed. The cases without "poster" leave the queue empty.
    FakeChoiceAnswers = c.choice;
    answer(c.article);
    struct Header h;
    ComposeTemplate t;
    ASSERT_TRUE(composeResponseTemplate(c.doFollowup, c.doReply, &h, &t)) << c.what;
    EXPECT_EQ(t.mode, c.mode) << c.what;
    EXPECT_EQ(t.title, c.title) << c.what;
    EXPECT_EQ(marked(t), c.text) << c.what;
    // As many questions as prepared answers, which also proves that an article without "poster"
    // asks nothing.
    EXPECT_EQ(FakeChoices.size(), c.choice.size()) << c.what;
    for (const std::string& w : c.warnings) EXPECT_TRUE(contains(infoWindow(), w)) << c.what;
    // A case without warnings must not show the one about multiple newsgroups, which this word
    // would give away.
    if (c.warnings.empty()) {
      EXPECT_FALSE(contains(infoWindow(), "newsgroups")) << c.what;
    }
    freeHeader(&h);
    stop_server();
    // Calling front() on an empty list would be undefined, but the message after EXPECT_TRUE is
    // evaluated only when the check fails, and then the list has an entry.
    EXPECT_TRUE(server->mismatches().empty()) << c.what << ": " << server->mismatches().front();
    // The next case builds the article list of the same group anew, so the records of this one
    // must be released first.
    artListFree(alpha);
  }
}

TEST_F(ResponseTest, ForwardTemplate) {
  // Forwarding has its own switch for the Cc line, apart from the cc resource that the responses
  // use.
  app_resources.ccForward = true;
  answer({"Lunch", "zaf.test.alpha", "", {"", "", "", "", ""}});
  struct Header h;
  ComposeTemplate t;
  ASSERT_TRUE(composeForwardTemplate(&h, &t));
  EXPECT_EQ(t.title, "Forward article 3 in `zaf.test.alpha' via mail");
  // A forward keeps the subject without "Re:" and adds the group in brackets. The insertion
  // position is at To, since the recipient is not known from the article.
  EXPECT_EQ(marked(t), FROM + "To: |\nSubject: Lunch  [zaf.test.alpha]\nCc: tess\n\n");
  freeHeader(&h);
}

TEST_F(ResponseTest, SwitchingBetweenFollowupAndReply) {
  app_resources.cc = true;
  answer({"Lunch", "zaf.test.alpha", "<r1@x>", {"", "", "", "", ""}});
  struct Header h;
  ComposeTemplate t;
  ASSERT_TRUE(composeResponseTemplate(true, false, &h, &t));
  // Stands for what the user has typed below the header. It must come through each switch
  // unchanged.
  std::string text = t.text + "my words\n";
  std::string asReply = text;
  // The switch drops the lines that belong to a posting, from Path to Keywords, and puts the mail
  // lines in front. From, Subject and the body stay as they were.
  composeSwitch(h, COMPOSE_REPLY, &asReply);
  EXPECT_EQ(asReply, "To: Ann <ann@zaf.test>\nCc: tess\nX-Newsgroups: zaf.test.alpha\n"
                     "In-reply-to: <a3@zaf.test>\n" + FROM + "Subject: Re: Lunch\n\nmy words\n");
  std::string both = text;
  // Doing both needs nothing removed: To and Cc go in front of the follow-up, without the
  // X-Newsgroups and In-reply-to lines of a pure reply.
  composeSwitch(h, COMPOSE_FOLLOWUP_REPLY, &both);
  EXPECT_EQ(both, "To: Ann <ann@zaf.test>\nCc: tess\n" + text);
  std::string back = both;
  composeSwitch(h, COMPOSE_FOLLOWUP, &back);
  // Going there and back must give the same text to the byte, so a switch can be undone without
  // leaving traces.
  EXPECT_EQ(back, text);
  // The button of the kind already being composed is off and the other two are on. Including the
  // article stays possible in both kinds checked here.
  ComposeButtonStates b = composeButtonStates(COMPOSE_REPLY);
  EXPECT_TRUE(b.switchFollowup && !b.switchReply && b.switchBoth && b.includeArticle);
  b = composeButtonStates(COMPOSE_FOLLOWUP_REPLY);
  EXPECT_TRUE(b.switchFollowup && b.switchReply && !b.switchBoth && b.includeArticle);
  freeHeader(&h);
}

// Each id brings its own leading blank, so the result can follow "References:" directly. An id
// takes 23 characters plus its digits: 24 for id1, 25 for id10, 26 for id100.
std::string ids(int from, int to) {
  std::string s;
  for (int i = from; i <= to; ++i) s += " <id" + std::to_string(i) + "@some.host.example>";
  return s;
}

TEST(TrimReferences, Cases) {
  const struct {
    std::string line;
    std::string expected;
  } cases[] = {
      {"References: <a@b>  junk <c@d>\t<e<f@g> <h@i>x <j@k>\n", "References: <a@b> <c@d> <j@k>\n"},
      {"References:  \n", "References: \n"},
      // 600 characters: cut to at most 510 from the second id on; first and newest stay.
      {"References:" + ids(1, 25) + "\n", "References:" + ids(1, 1) + ids(7, 25) + "\n"},
      {"References:" + ids(1, 130) + "\n", "References:" + ids(1, 1) + ids(113, 130) + "\n"},
  };
  for (const auto& c : cases) {
    std::string line = c.line;
    // The line is rewritten in place and its new length returned. An id counts only when it stands
    // between blanks, so "<e<f@g>" and "<h@i>x" are dropped like "junk".
    EXPECT_EQ(trim_references(&line), c.expected.size()) << c.line;
    EXPECT_EQ(line, c.expected) << c.line.size();
    // The limit includes the name and the newline. For 25 ids, the first and ids 7 to 25 give 11 +
    // 24 + 472 + 1 = 508, and id6 would make it 532. For 130 ids the result is 504.
    EXPECT_LE(line.size(), 510u);
  }
}

TEST(Fields, FindBoundsAndMultiples) {
  // The empty line ends the header, so the last Subject and To belong to the body and must be
  // neither found nor removed. To is folded over three lines, with a blank and with a tab.
  const std::string text =
      "Subject: one\nTo: a,\n b,\n\tc\nsubject: lower\nSubject: two\n\nSubject: body\nTo: x\n";
  size_t start = 0, end = 0;
  ASSERT_TRUE(fieldBounds(text, "To:", &start, &end));
  // The bounds run from the field's name to just after the newline of its last continuation line,
  // so cutting them out leaves no half field behind.
  EXPECT_EQ(text.substr(start, end - start), "To: a,\n b,\n\tc\n");
  // The value keeps the blank after the colon and its inner line breaks, but not the final
  // newline.
  EXPECT_EQ(fieldValue(text, "To:"), " a,\n b,\n\tc");
  // Of several fields with the same name the last one gives the value, here "two" and not "one".
  EXPECT_EQ(fieldValue(text, "Subject:"), " two");
  EXPECT_TRUE(fieldIsMultiple(text, "Subject:"));
  EXPECT_FALSE(fieldIsMultiple(text, "To:"));      // the body's To does not count
  EXPECT_FALSE(fieldIsMultiple(text, "subject:"));  // case matters
  EXPECT_EQ(fieldFind(text, "Cc:"), std::string::npos);
  // A text that starts with an empty line has no header at all, so what follows is body.
  EXPECT_EQ(fieldFind("\nSubject: in body\n", "Subject:"), std::string::npos);
  std::string t = text;
  fieldRemoveAll(&t, "Subject:");
  // Both fields spelled "Subject:" go, while "subject: lower" and the body's line stay.
  EXPECT_EQ(t, "To: a,\n b,\n\tc\nsubject: lower\n\nSubject: body\nTo: x\n");
  EXPECT_TRUE(fieldBounds("From: x", "From:", &start, &end));
  EXPECT_EQ(end, 7u);  // a field that runs to the end of the text ends there
}

TEST_F(ComposeTest, IncludedTextIsQuotedWholeLines) {
  FileCacheRecord* cache = file_cache_create(dir.path.c_str(), "zaf", 4, 0);
  ASSERT_NE(cache, nullptr);
  FileCache = cache;
  // The long line checks that a header is skipped whole: a reader that takes lines in pieces must
  // not mistake the rest of one for body text.
  const std::string longSubject(3000, 's');
  struct Header h;
  h.messageId = "<a3@zaf.test>";
  h.from = "Ann <ann@zaf.test>";
  FILE* f = file_cache_file_open(cache, &h.articleFile);
  ASSERT_NE(f, nullptr);
  fputs(("Subject: " + longSubject + "\nFrom: Ann\n\nfirst line\n\nlast\n").c_str(), f);
  // Closing writes out the buffered text, which has to be in the file before
  // getIncludedArticleText reads it.
  fclose(f);
  file_cache_file_close(cache, h.articleFile);
  std::string text;
  ASSERT_TRUE(getIncludedArticleText(COMPOSE_FOLLOWUP, h, &text));
  // Quoting starts after the empty line that ends the header. An empty line in the body gets the
  // prefix as well, with its trailing blank.
  EXPECT_EQ(text, "In article <a3@zaf.test>,\n Ann <ann@zaf.test> writes:\n|> first line\n|> \n"
                  "|> last\n");
  ASSERT_TRUE(getIncludedArticleText(COMPOSE_FORWARD, h, &text));
  EXPECT_EQ(text, "\n------ Forwarded Article <a3@zaf.test>\n------ From Ann <ann@zaf.test>\n\n"
                  "first line\n\nlast\n\n------ End of Forwarded Article\n");
  // The include command gets the prefix and the file name as single words, never run.
  std::string args = dir.path + "/args";
  // The command is itself a format: the two %s take prefix and file name, and %% becomes a single
  // %. The shell then runs printf '%s|' on the two words, which prints a bar after each.
  app_resources.includeCommand = "printf '%%s|' %s %s; echo";
  ASSERT_TRUE(getIncludedArticleText(COMPOSE_REPLY, h, &text));
  EXPECT_EQ(text, std::string("In article <a3@zaf.test>,\n you write:\n|> |") +
                      file_cache_file_name(cache, h.articleFile) + "|\n");
  // Holds a command substitution and an unpaired quote. If the shell interpreted it, the file args
  // would appear or the command would break.
  std::string prefix = "$(touch " + args + ") '";
  app_resources.includePrefix = prefix.c_str();
  ASSERT_TRUE(getIncludedArticleText(COMPOSE_REPLY, h, &text));
  EXPECT_TRUE(contains(text, prefix + "|")) << text;
  EXPECT_FALSE(testFileExists(args));
  // Has to come before the cache is destroyed, because h.articleFile refers to one of its cells.
  freeHeader(&h);
  // Cleared first, so that the global never points to a destroyed cache.
  FileCache = nullptr;
  EXPECT_EQ(file_cache_destroy(cache), 1);
}

// A follow-up quotes an encoded article as the article view shows it: its body decoded from
// the transfer encoding and converted to the window's character set, never the encoded form.
TEST_F(ComposeTest, IncludedTextOfAnEncodedArticleIsDecoded) {
  FileCacheRecord* cache = file_cache_create(dir.path.c_str(), "zaf", 8, 0);
  ASSERT_NE(cache, nullptr);
  FileCache = cache;
  const struct {
    const char* what;
    Script article;  // the server's lines after "220"
    std::string quoted;
  } cases[] = {
      {"quoted-printable ISO-8859-1",
       {"> Subject: qp", "> Content-Type: text/plain; charset=ISO-8859-1",
        "> Content-Transfer-Encoding: quoted-printable", "> ", "> Gr=FC=DFe aus K=F6ln, a soft =",
        "> break, A=3DB.", "> ."},
       "|> Gr\xFC\xDF" "e aus K\xF6ln, a soft break, A=B.\n"},
      {"base64 UTF-8",
       {"> Subject: b64", "> Content-Type: text/plain; charset=utf-8",
        "> Content-Transfer-Encoding: base64", "> ", "> w4RwZmVsCnVuZCBCaXJuZW4K", "> ."},
       "|> \xC4pfel\n|> und Birnen\n"},
  };
  // The server's side of the whole conversation is built first, in the order in which the loop
  // below asks: for each article its ARTICLE request, then the xref question.
  Script talk = {"< GROUP zaf.test.alpha", "> 211 7 1 7 zaf.test.alpha"};
  long number = 2;
  for (const auto& c : cases) {
    talk.push_back("< ARTICLE " + std::to_string(number));
    talk.push_back("> 220 " + std::to_string(number) + " <e@zaf.test> article");
    talk.insert(talk.end(), c.article.begin(), c.article.end());
    talk.push_back("< XHDR xref " + std::to_string(number));  // cross-posted copies to mark
    talk.push_back("> 221 xref fields follow");
    talk.push_back("> .");
    ++number;
  }
  ScriptServer server({opening(talk)});
  useServer(server);
  start_server();
  // Starts again at the first scripted article, since the requests must come in the order of the
  // script.
  number = 2;
  for (const auto& c : cases) {
    FileCacheEntry** shown = nullptr;
    const char* question = nullptr;
    ASSERT_EQ(getArticle(alpha, number, &shown, &question), ArticleFetch::Shown) << c.what;
    struct Header h;
    h.messageId = "<e@zaf.test>";
    h.from = "Ann <ann@zaf.test>";
    // The header gets an entry of its own instead of taking over *shown, which still belongs to
    // the article's record when freeHeader runs.
    file_cache_file_copy(cache, *shown, &h.articleFile);
    std::string text;
    ASSERT_TRUE(getIncludedArticleText(COMPOSE_FOLLOWUP, h, &text)) << c.what;
    // Both cases expect single bytes such as \xC4 for the umlauts, whatever the article's own
    // character set. In the first, the "=" at the line's end joins two lines into one quoted line,
    // and "=3D" becomes "=".
    EXPECT_EQ(text, "In article <e@zaf.test>,\n Ann <ann@zaf.test> writes:\n" + c.quoted)
        << c.what;
    freeHeader(&h);
    ++number;
  }
  stop_server();
  EXPECT_TRUE(server.mismatches().empty()) << server.mismatches().front();
  newsgroupFree(alpha);  // its article records hold cells of the cache
  // The old group is gone with its records, so the fixture's teardown needs a new one in its
  // place.
  alpha = newsgroupNew("zaf.test.alpha", 1, 7, false);
  // Until this line CurrentGroup still points to the freed group.
  CurrentGroup = alpha;
  FileCache = nullptr;
  file_cache_destroy(cache);
}

}  // namespace
