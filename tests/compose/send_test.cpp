// Sending: checks and repairs of a finished text, questions, posting against a scripted server,
// mailing through a capture script, copies and the dead-letter file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "compose/compose_fixture.h"
#include "core/version.h"
#include "reading/ownposts.h"

namespace {

// The tests hand a composed text to compSendText and judge the call by the outcome in `out`, the
// text it rewrote in place, the message window and the files left in the test directory. Header
// `h` and `out` belong to the fixture and are shared by its helpers and the test bodies. Tests
// that post script the whole dialogue first, start the server, send, stop it, and only then read
// the mismatches. Table loops that send reset the faked screen or server state at the top of a
// pass, so one case cannot satisfy the next. Where only the questions matter, the text has no body
// and stops before anything goes out.
const std::string FROM = "From: tess@news.zaf.test (Tess Tester)\n";
// Built from ZAF_VERSION, so the expected texts follow a version change by themselves.
const std::string NEWSREADER = std::string("X-newsreader: zaf ") + ZAF_VERSION + "\n";

class SendTest : public ComposeTest {
 protected:
  // Plays the message being answered. SetUp fills it and TearDown releases it; some tests
  // overwrite the subject and messageId to fix what the repaired header must contain.
  struct Header h;
  SendOutcome out;

  // The base fixture must be up before groups are added. If the ASSERT fails here, googletest
  // skips the test body, so no test runs with an unfilled header.
  void SetUp() override {
    ComposeTest::SetUp();
    addGroup("zaf.test.beta", GROUP_POSTABLE);
    // Flags of 0 leave out GROUP_POSTABLE, which the case without a postable group relies on.
    addGroup("zaf.test.ro", 0);
    ASSERT_EQ(getHeader(0, &h), 1);
  }
  void TearDown() override {
    freeHeader(&h);
    ComposeTest::TearDown();
  }

  // User and host come from the header rather than from literals, so the expectation holds on
  // whatever machine runs the test.
  std::string sender() const {
    return "Sender: " + h.realUser + "@" + h.realHost + " (Tess Tester)\n";
  }
  // Sends `text` as a follow-up to a server that takes the posting `sent`; the composition
  // closes.
  void followupTaken(std::string* text, const std::string& sent) {
    // Entries with "< " are what the program must send, those with "> " what the server answers.
    // 340 asks for the article and 240 confirms it, so `sent` has to match exactly what comes
    // between the two.
    ScriptServer server({opening(concat({{"< POST", "> 340 Ok"}, wire(sent),
                                         {"> 240 Article received"}}))});
    useServer(server);
    start_server();
    compSendText(h, COMPOSE_FOLLOWUP, text, &out);
    stop_server();
    // The streamed front() is evaluated only when the expectation fails, that is when the list is
    // not empty.
    EXPECT_TRUE(server.mismatches().empty()) << server.mismatches().front();
    EXPECT_EQ(out.action, SEND_CLOSE);
  }
  // Joins fixed dialogue lines with the output of wire(), whose length depends on the article. The
  // order of the parts is the order of the dialogue.
  static Script concat(std::initializer_list<Script> parts) {
    Script all;
    for (const Script& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  }
  // `st` starts zeroed, so a missing file gives mode 0 and fails a comparison with 0600 instead of
  // yielding garbage. The mask drops the file type bits.
  mode_t modeOf(const std::string& name) {
    struct stat st {};
    stat((dir.path + "/" + name).c_str(), &st);
    return st.st_mode & 0777;
  }
  // The search resumes one character after the last hit, so overlapping matches count too: "aa"
  // occurs twice in "aaa".
  static size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }
};

// No server is started here: each text has to be stopped by a check before anything is posted or
// mailed. That is why neither a dead letter nor mail output may exist afterwards.
TEST_F(SendTest, RejectedTextsGoBackWithTheirMessage) {
  // Ends after a header line without the blank line, so a case can append more fields before it
  // starts the body.
  const std::string head = FROM + "Newsgroups: zaf.test.beta\n";
  const struct {
    const char* what;
    int mode;
    std::string text;
    const char* message;
    std::string textStarts;  // what the program put in front, if anything
    // False only for the text without a postable group, which comes back with its message but
    // without a bell.
    bool bell;
  } cases[] = {
      {"two subjects", COMPOSE_POST, head + "Subject: a\nSubject: b\n\nbody\n",
       "There are multiple Subject fields in your message!\n\tPlease delete all but one of "
       "them\n\tand resend.", "", true},
      {"no subject in a new article", COMPOSE_POST_MAIL, head + "\nbody\n",
       "The Subject field is missing in your message!\n\tAn empty one has been added.\n\tPlease "
       "fill it in and resend.", "Subject: \n", true},
      {"blank subject", COMPOSE_POST, head + "Subject: \t\n  \n\nbody\n",
       "The Subject field in your message is empty!\n\tPlease fill it in and resend.", "", true},
      {"two from lines", COMPOSE_POST, head + FROM + "Subject: a\n\nbody\n",
       "There are multiple From fields", "", true},
      {"a From address the check refuses", COMPOSE_POST,
       "From: bad@x.test (B)\nNewsgroups: zaf.test.beta\nSubject: a\n\nbody\n",
       "Bad `From' address `bad@x.test (B)'.\n\tPlease fix it and resend, or abort your message.",
       "", true},
      {"an address that would be an option", COMPOSE_POST,
       "From: -oQ/tmp/x\nNewsgroups: zaf.test.beta\nSubject: a\n\nbody\n",
       "Bad `From' address `-oQ/tmp/x'.", "", true},
      {"no postable group", COMPOSE_POST,
       FROM + "Newsgroups: zaf.test.ro, no.such.group\nSubject: a\n\nbody\n",
       "No postable newsgroups in `Newsgroups' line.\n\tPlease fix it and resend or save and "
       "abort.", "", false},
      {"no newsgroups", COMPOSE_POST, FROM + "Subject: a\n\nbody\n",
       "The Newsgroups field is missing in your message!\n\tAn empty one has been added.\n\t"
       "Please fill it in and resend.", "Newsgroups: \n", true},
      {"two paths", COMPOSE_POST, head + "Path: a!b\nPath: c!d\nSubject: a\n\nbody\n",
       "There are multiple Path fields", "", true},
      {"blank body", COMPOSE_POST, head + "Subject: a\n\n \n\t\n",
       "Your message has no body, or the blank line after the header is missing.", "", true},
      {"only a signature", COMPOSE_POST, head + "Subject: a\n\n\n-- \nTess\n",
       "Your message has no body", "", true},
      {"no empty line", COMPOSE_MAIL, FROM + "To: ann\nSubject: a\n", "Your message has no body",
       "", true},
      {"a header line without a colon", COMPOSE_POST, head + "Subject a\n\nbody\n",
       "Bad header line `Subject a' in your message.\n\tPlease fix it and resend, or abort "
       "your message.", "", true},
      {"a blank in a field name of a mail", COMPOSE_MAIL, "To : ann\nSubject: a\n\nbody\n",
       "Bad header line `To : ann'", "", true},
      {"a continuation before any field", COMPOSE_REPLY, " To: ann\nSubject: a\n\nbody\n",
       "Bad header line ` To: ann'", "", true},
  };
  for (const auto& c : cases) {
    // Messages of the previous case would otherwise still be in the window and could match this
    // one.
    fakeScreenReset();
    unlink(verifyOut.c_str());
    // compSendText may rewrite the text through the pointer, so it gets a copy and the table stays
    // as written.
    std::string text = c.text;
    compSendText(h, c.mode, &text, &out);
    EXPECT_EQ(out.action, SEND_EDIT) << c.what;
    EXPECT_EQ(out.bell, c.bell) << c.what;
    EXPECT_TRUE(contains(infoWindow(), c.message)) << c.what << "\n" << infoWindow();
    // With an empty textStarts this compares two empty strings and says nothing; it bites only in
    // the two cases where an empty field is put in front.
    EXPECT_EQ(text.substr(0, c.textStarts.size()), c.textStarts) << c.what;
    EXPECT_FALSE(testFileExists(dir.path + "/dead.letter")) << c.what;
    EXPECT_FALSE(testFileExists(mailOut)) << c.what;
  }
  // The check got the address as one argument after "--"; the option-like one never ran it.
  EXPECT_FALSE(testFileExists(verifyOut));
  // The loop removes the capture at the start of every pass, so the refused address is sent once
  // more to see the arguments.
  std::string text = "From: bad@x.test (B)\nNewsgroups: zaf.test.beta\nSubject: a\n\nbody\n";
  compSendText(h, COMPOSE_POST, &text, &out);
  // One pair of brackets stands for one argument: the blank inside the address did not split it in
  // two.
  EXPECT_EQ(file("verify.out"), "[--]\n[bad@x.test (B)]\n");
  // A check that cannot run is not taken for a bad address.
  fakeScreenReset();
  app_resources.verifyFromCommand = "/nonexistent/sendmail -bv";
  compSendText(h, COMPOSE_POST, &text, &out);
  EXPECT_EQ(out.action, SEND_EDIT);
  EXPECT_TRUE(contains(infoWindow(), "The `From' address could not be checked: "
                                     "`/nonexistent/sendmail -bv' could not be started"))
      << infoWindow();
  EXPECT_FALSE(contains(infoWindow(), "Bad `From' address"));
}

// A check that cannot tell (or that refuses an address of the host's own domain) asks whether
// to send anyway; a definite "bad address" goes back to the text as before.
TEST_F(SendTest, FromCheckThatCannotDecideAsks) {
  // The two "exit 2" rows run the same check and differ only in the domain of the address, so the
  // domain alone decides between asking and refusing. Rows that must not ask still queue a yes,
  // which would let the text through if a question were put after all.
  const struct {
    const char* what;
    const char* check;  // the check's body, or a program that does not exist
    const char* from;
    std::deque<bool> answers;
    bool asked;
    bool passes;  // reaches the body check
    const char* message;
  } cases[] = {
      {"a temporary failure, sent anyway", "exit 75", "ann@else.test (Ann)", {true}, true, true,
       "The `From' address `ann@else.test (Ann)' goes out unchecked: "},
      {"a temporary failure, back to the text", "exit 75", "ann@else.test (Ann)", {false}, true,
       false, "The `From' address could not be checked: "},
      {"not configured", "exit 78", "ann@else.test (Ann)", {true}, true, true,
       "exited with status 78"},
      {"an unknown user", "exit 67", "ann@else.test (Ann)", {true}, false, false,
       "Bad `From' address `ann@else.test (Ann)'."},
      {"an unknown host", "exit 68", "ann@else.test (Ann)", {true}, false, false,
       "Bad `From' address"},
      {"any failure for the host's own domain", "exit 2", "root@news.zaf.test (root)", {true},
       true, true, "goes out unchecked"},
      {"the same status for another domain", "exit 2", "root@example.org (root)", {true}, false,
       false, "Bad `From' address"},
      {"a missing program", nullptr, "ann@else.test (Ann)", {true}, true, true,
       "could not be started"},
  };
  for (const auto& c : cases) {
    fakeScreenReset();
    // A null check selects a path that is never created, which exercises the failure to start
    // rather than an exit status.
    std::string check = c.check ? script("check", std::string(c.check) + "\n")
                                : dir.path + "/no-such-check";
    // `check` lives until the end of the pass, so the pointer taken here stays valid during the
    // send.
    app_resources.verifyFromCommand = check.c_str();
    FakeConfirmAnswers = c.answers;
    // The body is left out on purpose: a text that gets past the From check ends at the body
    // check, and no server is needed.
    std::string text =
        "From: " + std::string(c.from) + "\nNewsgroups: zaf.test.beta\nSubject: a\n\n";
    compSendText(h, COMPOSE_POST, &text, &out);
    EXPECT_EQ(out.action, SEND_EDIT) << c.what;
    // Must be an ASSERT, because the lines below index the first confirmation.
    ASSERT_EQ(FakeConfirmations.size(), c.asked ? 1u : 0u) << c.what;
    if (c.asked) {
      EXPECT_TRUE(contains(FakeConfirmations[0], "`" + check + "'")) << FakeConfirmations[0];
      EXPECT_TRUE(contains(FakeConfirmations[0], "Send anyway")) << FakeConfirmations[0];
    }
    EXPECT_EQ(contains(infoWindow(), "Your message has no body"), c.passes) << c.what;
    EXPECT_TRUE(contains(infoWindow(), c.message)) << c.what << "\n" << infoWindow();
    // The Sender line is added only after the From check has let the text through, so its presence
    // shows the same thing as the body message. The leading newline ties the match to the start of
    // a line.
    EXPECT_EQ(contains(text, "\nSender: "), c.passes) << c.what;
  }
}

TEST_F(SendTest, GroupCountsAskBeforePosting) {
  // `ten` is joined with a comma and a blank, `five` with a bare comma, so counting has to work
  // with both spellings.
  std::string ten, five, two = "zaf.g0,zaf.g1";
  for (int i = 0; i < 10; ++i) {
    std::string name = "zaf.g" + std::to_string(i);
    addGroup(name.c_str(), GROUP_POSTABLE);
    ten += (i ? ", " : "") + name;
    if (i < 5) five += (i ? "," : "") + name;
  }
  // Five groups alone raise a question, five with a Followup-To of two groups raise none, and five
  // with a Followup-To of five raise one that names both counts. Ten groups get a wording of their
  // own that does not suggest a Followup-To.
  const struct {
    std::string groups, followupTo;
    std::deque<bool> answers;
    std::vector<std::string> asked;
    bool reachesBody;
  } cases[] = {
      {ten, "", {false},
       {"The `Newsgroups' line of your message contains 10 newsgroups.\n\tPlease consider "
        "reducing the number of groups to which you are posting."}, false},
      {five, "", {true},
       {"The `Newsgroups' line of your message contains 5 newsgroups.\n\tPlease consider either "
        "reducing the number of newsgroups to which you are posting\n\tor adding a "
        "`Followup-To' line containing a smaller number of groups."}, true},
      {five, "Followup-To: " + two + "\n", {}, {}, true},
      {five, "Followup-To: " + five + "\n", {false},
       {"The `Newsgroups' line of your message contains 5 newsgroups,\n\tand the `Followup-To' "
        "line contains 5 newsgroups.\n\tPlease consider reducing the number of groups in your "
        "`Newsgroups' and/or `Followup-To' line."}, false},
  };
  for (const auto& c : cases) {
    fakeScreenReset();
    FakeConfirmAnswers = c.answers;
    // No body: a text that passes the questions stops at the body check, before sending.
    std::string text = FROM + "Newsgroups: " + c.groups + "\n" + c.followupTo + "Subject: a\n\n";
    compSendText(h, COMPOSE_POST, &text, &out);
    EXPECT_EQ(out.action, SEND_EDIT);
    // Comparing the whole list checks the number of questions as well as their wording; an empty
    // list means that nothing was asked.
    EXPECT_EQ(FakeConfirmations, c.asked) << c.groups;
    EXPECT_EQ(contains(infoWindow(), "Your message has no body"), c.reachesBody) << c.groups;
  }
  // Blanks after commas are removed and the field moves to the top.
  fakeScreenReset();
  FakeConfirmAnswers = {true};
  std::string text = FROM + "Newsgroups: zaf.g0,  zaf.g1,\tzaf.g2\nSubject: a\n\n";
  compSendText(h, COMPOSE_POST, &text, &out);
  // 41 characters are the 12 of "Newsgroups: ", the 20 of the three joined names, a newline and
  // the 8 of "Sender: ". The comparison thus also shows which field comes next.
  EXPECT_EQ(text.substr(text.find("Newsgroups:")).substr(0, 41),
            "Newsgroups: zaf.g0,zaf.g1,zaf.g2\nSender: ");
  // A single occurrence proves that the field was moved and not copied.
  EXPECT_EQ(count(text, "Newsgroups:"), 1u);
}

TEST_F(SendTest, FollowupIsRepairedAndPosted) {
  // The text below has neither Subject nor References; both have to be made from this header, as
  // "Re: Lunch" and the message-id.
  h.article = 3;
  h.subject = "Lunch";
  h.messageId = "<a3@zaf.test>";
  Newsgroup* moderated = addGroup("zaf.test.mod", GROUP_POSTABLE | GROUP_MODERATED);
  (void)moderated;
  // The tilde stands for the test directory, where the copy is looked for below.
  app_resources.saveSentPostings = "~/posted";
  // Brings a foreign Sender and X-newsreader, which must be replaced rather than doubled, and a
  // body line starting with "From ", which matters for the saved copy.
  std::string text = FROM + "Sender: someone@else\nX-newsreader: other 1.0\n"
                            "Newsgroups: zaf.test.mod\n\nmy words\nFrom the heart\n";
  const std::string sent = NEWSREADER + "Path: pathhost!tess\n" + sender() +
                           "References: <a3@zaf.test>\nSubject: Re: Lunch\n" + FROM +
                           "Newsgroups: zaf.test.mod\n\nmy words\nFrom the heart\n";
  followupTaken(&text, sent);
  // The repairs are made in the caller's string too, so after the send it equals what went over
  // the wire.
  EXPECT_EQ(text, sent);
  EXPECT_TRUE(contains(infoWindow(), "One or more moderated newsgroups")) << infoWindow();
  EXPECT_EQ(file("verify.out"), "[--]\n[tess@news.zaf.test (Tess Tester)]\n");
  std::string copy = file("posted");
  // Copies are kept in mailbox form, where a line starting with "From " opens a message. The body
  // line "From the heart" therefore gets a ">" in the copy, while the posted article keeps it
  // unchanged.
  EXPECT_EQ(copy.substr(0, 10), "From tess ");
  EXPECT_TRUE(contains(copy, "\nmy words\n>From the heart\n\n\n")) << copy;
  // Readable and writable by the owner only, since the file holds the user's correspondence.
  EXPECT_EQ(modeOf("posted"), 0600u);
}

// Text typed in the window (ISO-8859-1) is posted as UTF-8, declared, with its Subject encoded;
// the composition keeps the text as typed.
TEST_F(SendTest, EightBitTextIsPostedDeclared) {
  h.article = 3;
  // The literal is split because "e" is a hex digit and would otherwise be read as part of the
  // \xDF escape.
  h.subject = "Gr\xFC\xDF" "e";
  h.messageId = "<a3@zaf.test>";
  std::string text = FROM + "Newsgroups: zaf.test.beta\n\nK\xF6ln\n";
  // The header is repaired here as well, but the bytes stay ISO-8859-1 and no MIME fields appear.
  const std::string kept = NEWSREADER + "Path: pathhost!tess\n" + sender() +
                           "References: <a3@zaf.test>\nSubject: Re: Gr\xFC\xDF" "e\n" + FROM +
                           "Newsgroups: zaf.test.beta\n\nK\xF6ln\n";
  // FC becomes C3 BC and DF becomes C3 9F in UTF-8, which the encoded Subject spells as
  // =C3=BC=C3=9F. In the body F6 becomes the raw bytes C3 B6, which is why the transfer encoding
  // is declared as 8bit.
  const std::string sent = NEWSREADER + "Path: pathhost!tess\n" + sender() +
                           "References: <a3@zaf.test>\nSubject: Re: =?UTF-8?Q?Gr=C3=BC=C3=9Fe?=\n" +
                           FROM + "Newsgroups: zaf.test.beta\nMIME-Version: 1.0\n"
                           "Content-Type: text/plain; charset=UTF-8\n"
                           "Content-Transfer-Encoding: 8bit\n\nK\xC3\xB6ln\n";
  followupTaken(&text, sent);
  EXPECT_EQ(text, kept);
}

// A posting that went out is remembered by its message-id, to be marked read when it arrives: the
// one of its header, else the one the server recommended.  Nothing for a failed posting.
TEST_F(SendTest, PostedArticlesAreRememberedByTheirMessageId) {
  // The alpha group is listed second, and it is the one asked about at the end: a posting is
  // awaited in a crossposted group, not just in the first.
  const std::string head = FROM + "Newsgroups: zaf.test.beta,zaf.test.alpha\nSubject: hi\n";
  const struct {
    const char* what;
    std::string header;    // what the text has besides `head`
    const char* answer;    // the server's answer to POST
    std::string added;     // what the posting layer adds to the header
    const char* result;    // the server's answer to the article
    const char* remembered;
  } cases[] = {
      {"its own id", "Message-ID: <own@zaf.test>\n", "340 Ok", "", "240 Article received",
       "<own@zaf.test>"},
      {"the recommended id", "", "340 Ok, recommended message-ID <rec@zaf.test>",
       "Message-ID: <rec@zaf.test>\n", "240 Article received", "<rec@zaf.test>"},
      {"no id known", "", "340 Ok", "", "240 Article received", ""},
      {"refused", "Message-ID: <own@zaf.test>\n", "340 Ok", "", "441 Not allowed", ""},
  };
  for (const auto& c : cases) {
    // An id remembered by one case would otherwise show up in the next; the case without a known
    // id follows one that stored an id and expects an empty list.
    composeReset();
    serverReset();
    std::string text = head + c.header + "\nbody\n";
    // Stops before the blank line, so that the field added by the posting layer can go in as the
    // last line of the header.
    const std::string sent = NEWSREADER + "Path: pathhost!tess\n" + sender() + head + c.header;
    ScriptServer server({opening(concat({{"< POST", std::string("> ") + c.answer},
                                         wire(sent + c.added + "\nbody\n"),
                                         {std::string("> ") + c.result}}))});
    useServer(server);
    start_server();
    compSendText(h, COMPOSE_POST, &text, &out);
    stop_server();
    EXPECT_TRUE(server.mismatches().empty()) << c.what << ": " << server.mismatches().front();
    EXPECT_EQ(ownPostsList(), c.remembered) << c.what;
    // The group waits for an article exactly when an id was remembered, so the last two rows
    // expect neither.
    EXPECT_EQ(ownPostsWaiting(alpha), *c.remembered != '\0') << c.what;
  }
}

TEST_F(SendTest, FailedPostingKeepsTheTextAndWritesTheDeadLetter) {
  std::string text = FROM + "Newsgroups: zaf.test.beta\nSubject: hi\n\nbody\n";
  // Built before the send, while `text` is still as typed. All three repair lines go in front, and
  // the same string is later expected back in the composition and in the dead letter.
  const std::string sent = NEWSREADER + "Path: pathhost!tess\n" + sender() + text;
  ScriptServer server({opening(concat({{"< POST", "> 340 Ok"}, wire(sent),
                                       {"> 441 437 Group not allowed"}}))});
  useServer(server);
  start_server();
  compSendText(h, COMPOSE_POST, &text, &out);
  stop_server();
  EXPECT_EQ(out.action, SEND_EDIT);
  EXPECT_TRUE(out.bell);
  EXPECT_EQ(out.mode, COMPOSE_POST);
  EXPECT_EQ(text, sent);
  std::string log = infoWindow();
  // The positions in the log are compared to check the order: the error comes first, then the
  // saving, then the notice that the composition stays open.
  size_t failed = log.find("Error from NNTP server: 441 437 Group not allowed");
  size_t saved = log.find("Saving in `" + dir.path + "/dead.letter'.");
  size_t open = log.find("The composition stays open");
  ASSERT_NE(failed, std::string::npos) << log;
  // A message that is not found gives npos, the largest size_t, and would pass as coming after the
  // error.
  ASSERT_NE(saved, std::string::npos) << log;
  EXPECT_LT(failed, saved);
  EXPECT_LT(saved, open);
  std::string dead = file("dead.letter");
  EXPECT_EQ(dead.substr(0, 10), "From tess ");
  EXPECT_TRUE(contains(dead, "\n" + sent + "\n\n")) << dead;
  EXPECT_EQ(modeOf("dead.letter"), 0600u);
}

TEST_F(SendTest, PostAndMailPasses) {
  const std::string text = FROM + "Newsgroups: zaf.test.beta\nTo: ann@zaf.test\nSubject: hi\n\n"
                                  "body\n";
  const std::string posted = NEWSREADER + "Path: pathhost!tess\n" + sender() + text;
  // The expected mail is made with the program's own function; the ASSERT below pins its output,
  // so a wrong tag cannot slip into both sides of the later comparisons.
  const std::string mailed = insert_courtesy_tag(posted);
  ASSERT_TRUE(contains(mailed, "\n\n[This is a courtesy copy of a message which was also posted "
                               "to the\n newsgroup(s) shown in the header.]\n\nbody\n"));
  // Reads its whole input before failing, so the failure comes from the exit status and not from a
  // broken pipe.
  const std::string failMailer = script("failmail", "cat > /dev/null; exit 1\n");
  const struct {
    const char* what;
    int mode;
    Script dialogue;
    bool mailWorks;
    int action;
    // The half that succeeded is dropped from the mode, so sending again does not repeat it: a
    // post-and-mail whose posting went out comes back as COMPOSE_MAIL, with the courtesy tag
    // already in its text.
    int modeAfter;
    std::string textAfter;
    size_t deadLetters;
  } cases[] = {
      {"both fail: one dead letter", COMPOSE_POST_MAIL, {"< POST", "> 440 Posting not allowed"},
       false, SEND_EDIT, COMPOSE_POST_MAIL, posted, 1},
      {"posted, mail failed: only the mail is left", COMPOSE_POST_MAIL,
       concat({{"< POST", "> 340 Ok"}, wire(posted), {"> 240 ok"}}), false, SEND_EDIT,
       COMPOSE_MAIL, mailed, 1},
      {"mailed, posting failed: only the posting is left", COMPOSE_FOLLOWUP_REPLY,
       {"< POST", "> 440 Posting not allowed"}, true, SEND_EDIT, COMPOSE_FOLLOWUP, posted, 1},
      {"both sent, one copy in the shared file", COMPOSE_POST_MAIL,
       concat({{"< POST", "> 340 Ok"}, wire(posted), {"> 240 ok"}}), true, SEND_CLOSE,
       COMPOSE_POST_MAIL, posted, 0},
  };
  // Both kinds of copy point to the same file, for the last case, where sending twice may leave
  // only one copy.
  app_resources.saveSentPostings = "~/copies";
  app_resources.saveSentMail = "~/copies";
  for (const auto& c : cases) {
    fakeScreenReset();
    // Files of the previous case must go, or the counts of letters and copies would add up over
    // the loop.
    unlink((dir.path + "/dead.letter").c_str());
    unlink((dir.path + "/copies").c_str());
    unlink(mailOut.c_str());
    serverReset();
    app_resources.mailer = c.mailWorks ? mailer.c_str() : failMailer.c_str();
    ScriptServer server({opening(c.dialogue)});
    useServer(server);
    start_server();
    std::string t = text;
    compSendText(h, c.mode, &t, &out);
    stop_server();
    EXPECT_TRUE(server.mismatches().empty()) << c.what << ": " << server.mismatches().front();
    EXPECT_EQ(out.action, c.action) << c.what;
    EXPECT_EQ(out.mode, c.modeAfter) << c.what;
    EXPECT_EQ(t, c.textAfter) << c.what;
    // Separators inside the file follow a newline and are counted; one at the very start has none
    // before it and is tested by rfind at position 0. A single dead letter gives 0 + 1.
    EXPECT_EQ(count(file("dead.letter"), "\nFrom tess ") + (file("dead.letter").rfind("From tess ", 0) == 0),
              c.deadLetters)
        << c.what;
    if (c.mailWorks) {
      // The capture closes a mail with "----", so equality also shows that exactly one was sent.
      EXPECT_EQ(file("mail.out"), mailed + "----\n") << c.what;
    }
    if (c.action == SEND_CLOSE) {
      // The posted and the mailed text each carry this field once, so a second copy would make the
      // count 2.
      EXPECT_EQ(count(file("copies"), "X-newsreader:"), 1u) << c.what;
      EXPECT_TRUE(contains(infoWindow(), "Article posted.")) << c.what;
      EXPECT_TRUE(contains(infoWindow(), "Mail message sent.")) << c.what;
    }
  }
}

TEST_F(SendTest, ReplyIsMailedWithItsCopy) {
  app_resources.saveSentMail = "~/sent";
  // The old X-mailer has to give way to the program's own line at the top. A reply gets no Path,
  // Sender or X-newsreader line, as the expected mail shows.
  std::string text = FROM + "To: ann@zaf.test\nSubject: Re: Lunch\nX-mailer: old\n\nFrom here on\n"
                            "thanks\n";
  compSendText(h, COMPOSE_REPLY, &text, &out);
  EXPECT_EQ(out.action, SEND_CLOSE);
  const std::string mailed = std::string("X-mailer: zaf ") + ZAF_VERSION + "\n" + FROM +
                             "To: ann@zaf.test\nSubject: Re: Lunch\n\nFrom here on\nthanks\n";
  EXPECT_EQ(file("mail.out"), mailed + "----\n");
  // As with postings, only the saved copy has the ">" in front of the "From " line; the mail
  // itself goes out without it.
  EXPECT_TRUE(contains(file("sent"), "\n\n>From here on\nthanks\n\n\n"));
  EXPECT_EQ(modeOf("sent"), 0600u);
  EXPECT_FALSE(testFileExists(verifyOut));  // mail-only kinds check no From line
}

TEST_F(SendTest, OnlyIncludedTextAsks) {
  h.messageId = "<a3@zaf.test>";
  // The body consists of an attribution over two lines, quoted lines, a blank line and a
  // signature, so none of it counts as the user's own words.
  std::string text = FROM + "Newsgroups: zaf.test.beta\nSubject: Re: x\nReferences: <a3@zaf.test>"
                            "\n\nIn article <a3@zaf.test>,\n Ann writes:\n|> quoted\n\n|> more\n"
                            "-- \nTess\n";
  compSendText(h, COMPOSE_FOLLOWUP, &text, &out);
  EXPECT_EQ(FakeConfirmations,
            std::vector<std::string>{"Message appears to contain only\nincluded text.  Post anyway?"});
  EXPECT_EQ(out.action, SEND_EDIT);
  EXPECT_TRUE(out.keepChanged);
  // insertPos is an index into the text as rewritten, and here it points to the first body line.
  // The 11 characters are the length of "In article ".
  EXPECT_EQ(text.substr(out.insertPos, 11), "In article ");
  // 1 means that own words were found, 0 that there is only included text. A single line of one's
  // own after the quotes is enough, words below the signature mark do not count, and a text that
  // merely starts with "I" is not taken for an attribution.
  const struct {
    std::string body;
    int expected;
  } cases[] = {
      {"In article <a>,\n A writes:\n|> q\n\n  \n", 0},
      {"In article <a>,\n A writes:\n|> q\nmine\n", 1},
      {"In article <a>,\n A writes:\n|> q\n-- \nsig words\n", 0},
      {"I think\nso\n", 1},
      {"hello\n", 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(check_quoted_text("Subject: x\n\n" + c.body), c.expected) << c.body;
}

TEST_F(SendTest, CourtesyNotices) {
  // Whether the notice ends in no, one or two newlines, exactly one blank line follows it. An
  // empty notice leaves the text as it was, without an extra blank line.
  const struct {
    const char* notice;
    std::string expected;
  } cases[] = {
      {"[copy]", "H: x\n\n[copy]\n\nbody\n"},
      {"[copy]\n", "H: x\n\n[copy]\n\nbody\n"},
      {"[copy]\n\n", "H: x\n\n[copy]\n\nbody\n"},
      {"", "H: x\n\nbody\n"},
  };
  for (const auto& c : cases) {
    app_resources.courtesyCopyMessage = c.notice;
    EXPECT_EQ(insert_courtesy_tag("H: x\n\nbody\n"), c.expected) << c.notice;
  }
}

TEST_F(SendTest, AbortKeepsTheCompositionWhenTheDeadLetterCannotBeWritten) {
  // True tells the caller that the composition may close; it depends on the dead letter having
  // been written.
  EXPECT_TRUE(composeAbort(COMPOSE_FOLLOWUP_REPLY, "Subject: x\n\nbody\n"));
  EXPECT_TRUE(contains(infoWindow(), "Aborted article and mail message."));
  EXPECT_TRUE(contains(file("dead.letter"), "\nSubject: x\n\nbody\n\n\n"));
  // Clears the "Aborted" message of the first call, which the last expectation would otherwise
  // find.
  fakeScreenReset();
  // The parent directory does not exist, so opening fails whatever rights the user running the
  // test has.
  app_resources.deadLetters = "~/no/such/dir/dead.letter";
  // False keeps the window open, because the text would otherwise exist nowhere else.
  EXPECT_FALSE(composeAbort(COMPOSE_POST, "Subject: x\n\nbody\n"));
  EXPECT_TRUE(contains(infoWindow(), "Cannot open file `" + dir.path + "/no/such/dir/dead.letter'"));
  EXPECT_TRUE(contains(infoWindow(), "The composition stays open"));
  EXPECT_FALSE(contains(infoWindow(), "Aborted"));
}

}  // namespace
