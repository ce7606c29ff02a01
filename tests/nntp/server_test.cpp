#include "nntp/server.h"

#include <gtest/gtest.h>

#include "nntp/session_fixture.h"

namespace {

TEST_F(SessionTest, ConnectsAndSaysDone) {
  ScriptServer server({opening()});
  useServer(server);
  start_server();
  EXPECT_TRUE(PostingAllowed);
  // With at least two entries front() and back() are valid and name different lines.
  ASSERT_GE(FakeInfoLines.size(), 2u);
  EXPECT_EQ(FakeInfoLines.front(), "Connecting to NNTP server `127.0.0.1'...");
  EXPECT_EQ(FakeInfoLines.back(), "Connecting to NNTP server `127.0.0.1'... done");
  stop_server();
  // The number before the colon is the connection. QUIT is sent by stop_server, so the transcript
  // is read after it.
  EXPECT_EQ(server.transcript(), (Script{"1: MODE READER", "1: QUIT"}));
  EXPECT_TRUE(server.mismatches().empty());
}

// Both the greeting and the reply to MODE READER are 201, so PostingAllowed must end up false.
TEST_F(SessionTest, GreetingWithoutPostingPrintsNothing) {
  ScriptServer server({{"> 201 no posting", "< MODE READER", "> 201 no posting"}});
  useServer(server);
  testing::internal::CaptureStdout();
  start_server();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(PostingAllowed);
}

// A server that does not know MODE READER answers 500. The 200 of the greeting then still counts:
// no retry dialog appears and the greeting is kept as the server's message.
TEST_F(SessionTest, ReaderModeRefusalIsJudgedByTheGreeting) {
  ScriptServer server({{"> 200 ready", "< MODE READER", "> 500 What?"}});
  useServer(server);
  start_server();
  EXPECT_TRUE(FakeRetryDialogs.empty());
  EXPECT_EQ(*server_init_msg, "200 ready\n");
}

// Each way of failing to connect: its explanation, the retry dialog, and a working second try.
TEST_F(SessionTest, FailedConnectionsOfferRetry) {
  static const struct {
    const char* name;
    Script first;
    const char* out;
    const char* err;
    const char* reason;  // the dialog's second line, after "Port N: "
  } cases[] = {
      // A server that will not serve the client is told nothing more, not even QUIT.
      {"502 greeting", {"> 502 You have no permission to talk.  Goodbye.", "await close"},
       "This machine does not have permission to use the 127.0.0.1 news server.\n\n"
       "502 You have no permission to talk.  Goodbye.\n",
       "", "the server answered `502 You have no permission to talk.  Goodbye.'."},
      {"502 to reader mode", {"> 200 ready", "< MODE READER", "> 502 no reading"},
       "This machine does not have permission to use the 127.0.0.1 news server.\n\n"
       "502 no reading\n",
       "", "the server answered `502 no reading'."},
      {"400 greeting", {"> 400 service discontinued", "await close"},
       "The news service is currently not available from 127.0.0.1:\n\n400 service discontinued\n",
       "", "the server answered `400 service discontinued'."},
      // A hostile greeting: a window title change and a screen clear reach the terminal visibly.
      {"400 greeting with escapes",
       {"> 400 \x1b]0;owned\x07\x1b[2Jgone\x9b" "1m", "await close"},
       "The news service is currently not available from 127.0.0.1:\n\n"
       "400 ^[]0;owned^G^[[2JgoneM-^[1m\n",
       "", "the server answered `400 ^[]0;owned^G^[[2JgoneM-^[1m'."},
      {"unexpected greeting with escapes",
       {"> 199 \x1b[2J\rspoof", "await close"},
       "Unexpected response code from the 127.0.0.1 news server.\n\n199 ^[[2J^Mspoof\n", "",
       "the server answered `199 ^[[2J^Mspoof'."},
      {"closes at once", {"drop"}, "",
       "Unexpected EOF on NNTP server socket -- server is probably malfunctioning.\n",
       "The server closed the connection."},
      {"no greeting", {"await close"}, "", "reading from server: Connection timed out\n",
       "Connection timed out."},
  };
  ServerTimeout = 1;
  for (const auto& c : cases) {
    serverReset();
    fakeScreenReset();
    ScriptServer server({c.first, opening()});
    useServer(server);
    FakeRetryAnswers = {true};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    start_server();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out) << c.name;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err) << c.name;
    std::string port = std::to_string(server_port());
    EXPECT_EQ(FakeRetryDialogs, (Script{"Failed to connect to NNTP server `127.0.0.1'.\n\tPort " +
                                        port + ": " + c.reason}))
        << c.name;
    EXPECT_EQ(server.connections(), 2) << c.name;
    stop_server();
  }
}

// Without a window the message goes to standard error and counts as "exit"; with one, "exit" in
// the dialog leaves the same text on standard error, so that the terminal tells why.
TEST_F(SessionTest, GivingUpEndsTheProgram) {
  std::string closed = std::to_string(closedPort());
  app_resources.nntpPort = closed.c_str();
  for (int state : {0, STATE_DISPLAY_UP}) {
    SCOPED_TRACE(state);
    ZAFState = state;
    EXPECT_EXIT(start_server(), testing::ExitedWithCode(255),
                "connect: Connection refused\n(.|\n)*zaf: Failed to connect to NNTP server "
                "`127.0.0.1'\\.\n\tPort " + closed + ": Connection refused\\.");
  }
}

TEST_F(SessionTest, NoServerNameIsFatal) {
  app_resources.nntpServer = nullptr;
  ZAFState = 0;
  // The pattern is searched for in the child's standard error, so a part of the message is enough.
  EXPECT_EXIT(start_server(), testing::ExitedWithCode(255), "Could not determine the news server");
}

// A connection dropped before a command, in the middle of a multi-line answer, or closed with
// "503 Timeout": the two messages, a reconnection, the group selected again and the command
// repeated once; the caller gets the whole answer.
TEST_F(SessionTest, LostConnectionsAreRecovered) {
  const Script group = {"< GROUP zaf.test.alpha", "> 211 7 1 7 zaf.test.alpha"};
  // The doubled dot is how a line starting with a dot travels; the caller must receive ".2 two".
  const Script answer = {"< XHDR subject 1-3", "> 221 subject follows", "> 1 one", "> ..2 two",
                         "> 3 three", "> ."};
  static const struct {
    const char* name;
    // What the first connection does after the group is selected. "raw" sends a piece of a line
    // without its end, which must not reach the caller as a line. The 503 case has no "drop": the
    // reply itself has to make the client reconnect.
    Script broken;
  } cases[] = {
      {"dropped before the command", {"drop"}},
      {"dropped inside the answer", {"< XHDR subject 1-3", "> 221 subject follows", "> 1 one", "drop"}},
      {"a line cut by the drop", {"< XHDR subject 1-3", "> 221 subject follows", "raw 1 o", "drop"}},
      {"503 Timeout", {"< XHDR subject 1-3", "> 503 Timeout after 600 seconds, closing connection"}},
  };
  for (const auto& c : cases) {
    serverReset();
    fakeScreenReset();
    mesgReset();
    Script first = opening(group);
    first.insert(first.end(), c.broken.begin(), c.broken.end());
    // A new connection has no group selected, so GROUP must come again before the repeated
    // command.
    Script second = opening(group);
    second.insert(second.end(), answer.begin(), answer.end());
    ScriptServer server({first, second});
    useServer(server);
    start_server();
    // The three numbers are not needed here, and null pointers are accepted in their place.
    ASSERT_EQ(getgroup(alpha, nullptr, nullptr, nullptr, true), 0) << c.name;
    std::vector<std::string> lines;
    std::string response;
    // Lines are handed over as they arrive. A null line means that the answer starts again and
    // what came before is void: after a drop behind "1 one", keeping the old lines would give that
    // line twice.
    int outcome = get_list_from_server("XHDR subject 1-3", &response, [&](char* line) {
      if (line)
        lines.push_back(line);
      else
        lines.clear();
    });
    EXPECT_EQ(outcome, 1) << c.name;
    EXPECT_EQ(response, "221 subject follows") << c.name;
    EXPECT_EQ(lines, (Script{"1 one", ".2 two", "3 three"})) << c.name;
    EXPECT_EQ(currentNewsgroup, alpha) << c.name;
    EXPECT_TRUE(contains(infoWindow(), LOST)) << c.name;
    EXPECT_TRUE(contains(infoWindow(), RECONNECTED)) << c.name;
    stop_server();
    EXPECT_TRUE(server.mismatches().empty()) << c.name << ": " << server.mismatches().front();
  }
}

// The command is repeated once only. When the second answer breaks off too, the result is -1,
// which tells the caller that the lines received are not the whole answer.
TEST_F(SessionTest, DataCutOffTwiceIsNotComplete) {
  const Script broken = {"< LIST", "> 215 list follows", "> zaf.test.alpha 7 1 y", "drop"};
  // A third connection would succeed; the client does not come back for it.
  ScriptServer server({opening(broken), opening(broken), [] {
    Script third = opening();
    // The whole script is made optional, because the third connection is not expected to happen.
    third.insert(third.begin(), "rest optional");
    return third;
  }()});
  useServer(server);
  start_server();
  int seen = 0;
  std::string response;
  EXPECT_EQ(get_list_from_server("LIST", &response, [&](char* line) { seen += line != nullptr; }),
            -1);
  EXPECT_EQ(server.connections(), 2);
  // One line from each of the two attempts; the callback counts real lines and ignores the null
  // that voids them.
  EXPECT_EQ(seen, 2);
}

// The 480 starts the login, and after the 281 the client sends DATE again. The caller sees just
// the 111 reply, nothing of the exchange in between.
TEST_F(SessionTest, LoginOnRequestRepeatsTheCommand) {
  app_resources.authenticator = "user/pass tester/s3cret";
  ScriptServer server({opening({"< DATE", "> 480 Authentication required for command",
                                "< AUTHINFO USER tester", "> 381 Enter password",
                                "< AUTHINFO PASS s3cret", "> 281 Authentication succeeded",
                                "< DATE", "> 111 20261222114700"})});
  useServer(server);
  testing::internal::CaptureStderr();
  start_server();
  EXPECT_EQ(command("DATE"), "111 20261222114700");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(contains(err, "s3cret"));
  EXPECT_FALSE(contains(infoWindow(), "s3cret"));
  // Nor is the line that carried it left in the connection's write buffer.
  ASSERT_TRUE(ser_wr_fp);
  // The copy spans the buffer's capacity rather than its size, because emptying a buffer can leave
  // the old bytes in place.
  std::string unsent(ser_wr_fp->buffer.data(), ser_wr_fp->buffer.capacity());
  EXPECT_FALSE(contains(unsent, "s3cret"));
  EXPECT_TRUE(server.mismatches().empty());
}

// After the 481 the client must neither repeat LIST nor try the password again. The caller gets a
// 502 line in place of the server's own reply, and the last transcript entry shows that the first
// connection was kept until QUIT.
TEST_F(SessionTest, WrongPasswordFailsWithoutALoop) {
  app_resources.authenticator = "user/pass tester/wrong";
  ScriptServer server({opening({"< LIST", "> 480 Authentication required for command",
                                "< AUTHINFO USER tester", "> 381 Enter password",
                                "< AUTHINFO PASS wrong", "> 481 Authentication failed"})});
  useServer(server);
  start_server();
  EXPECT_EQ(command("LIST"), "502 Authentication failed");
  stop_server();
  EXPECT_TRUE(server.mismatches().empty());
  EXPECT_EQ(server.transcript().back(), "1: QUIT");
}

TEST_F(SessionTest, AuthenticateOnConnect) {
  // The scheme is recognised in capitals too, and the blanks around name and password are not
  // sent.
  app_resources.authenticator = "  USER/PASS  tester / s3cret ";
  app_resources.authenticateOnConnect = true;
  ScriptServer server({opening({"< AUTHINFO USER tester", "> 381 Enter password",
                                "< AUTHINFO PASS s3cret", "> 281 Authentication succeeded"})});
  // The script contains no 480: the login has to happen within start_server, without being asked
  // for.
  useServer(server);
  start_server();
  stop_server();
  EXPECT_TRUE(server.mismatches().empty());
}

// "user/pass" alone: the login name, and the password from the dialog.  A generic mechanism
// without a command to run it falls back to the same.
TEST_F(SessionTest, LoginNameAndPasswordDialog) {
  for (const char* authenticator : {"user/pass", "SOMEMECH"}) {
    serverReset();
    fakeScreenReset();
    app_resources.authenticator = authenticator;
    // The authenticator gives no login name, so the name is expected from USER.
    setenv("USER", "someone", 1);
    FakePasswordAnswers = {std::string("typed")};
    ScriptServer server({opening({"< AUTHINFO USER someone", "> 381 Enter password",
                                  "< AUTHINFO PASS typed", "> 281 Authentication succeeded"})});
    useServer(server);
    start_server();
    // The login is requested directly, so the script has no command that is refused first. Zero
    // means success.
    EXPECT_EQ(authenticate(), 0) << authenticator;
    EXPECT_EQ(FakePasswordPrompts, (Script{"Enter NNTP password:"})) << authenticator;
    stop_server();
    EXPECT_TRUE(server.mismatches().empty()) << authenticator;
  }
}

TEST_F(SessionTest, LoginFailures) {
  static const struct {
    const char* name;
    Script dialogue;
    bool dialogAnswers;
  } cases[] = {
      {"accepted without a password is a failure",
       {"< AUTHINFO USER someone", "> 281 Authentication succeeded"}, true},
      {"cancelled password dialog", {}, false},
  };
  for (const auto& c : cases) {
    serverReset();
    fakeScreenReset();
    app_resources.authenticator = "user/pass someone";
    if (c.dialogAnswers) FakePasswordAnswers = {std::string("typed")};
    ScriptServer server({opening(c.dialogue)});
    useServer(server);
    start_server();
    EXPECT_NE(user_pass_authentication(), 0) << c.name;
    stop_server();
    EXPECT_TRUE(server.mismatches().empty()) << c.name;
  }
}

// An authenticator script that sends what `print` prints on the connection's descriptors from
// NNTP_AUTH_FDS and succeeds on a 281 answer, quoted for sh.  It runs in bash: sh's
// redirections take no descriptor above 9, and the connection's may be higher.
std::string bashTalk(const std::string& print) {
  return "'IFS=. read r w c <<< \"$NNTP_AUTH_FDS\"; " + print +
         " >&$w; read -r line <&$r; case $line in 281*) exit 0;; esac; exit 1'";
}

// The generic authenticator talks to the server itself through the descriptors it inherits.
TEST_F(SessionTest, GenericAuthenticator) {
  app_resources.authenticator = "MECH it's";
  static const std::string command =
      "set -- %s\nexec bash -c " + bashTalk("printf \"SECRET %%s\\r\\n\" \"$1\"") + " auth \"$1\"";
  app_resources.authenticatorCommand = command.c_str();
  ScriptServer server({opening({"< AUTHINFO GENERIC MECH it's", "< SECRET MECH it's", "> 281 ok",
                                "< AUTHINFO GENERIC MECH it's", "< SECRET MECH it's", "> 481 no"})});
  useServer(server);
  start_server();
  EXPECT_EQ(authenticate(), 0);
  EXPECT_NE(authenticate(), 0);
  stop_server();
  EXPECT_TRUE(server.mismatches().empty()) << server.mismatches().front();
}

// An authenticator from NNTPAUTH reaches the command as its argument; the command does not
// inherit the variable.
TEST_F(SessionTest, NntpAuthReachesTheAuthenticatorCommandOnlyAsItsArgument) {
  setenv("NNTPAUTH", "MECH it's", 1);
  resourcesPostProcess(&app_resources);
  static const std::string command =
      "set -- %s\nexec bash -c " +
      bashTalk("printf \"SECRET %%s %%s\\r\\n\" \"$1\" \"${NNTPAUTH-unset}\"") + " auth \"$1\"";
  app_resources.authenticatorCommand = command.c_str();
  ScriptServer server(
      {opening({"< AUTHINFO GENERIC MECH it's", "< SECRET MECH it's unset", "> 281 ok"})});
  useServer(server);
  start_server();
  EXPECT_EQ(authenticate(), 0);
  stop_server();
  EXPECT_TRUE(server.mismatches().empty()) << server.mismatches().front();
  resourcesRelease(&app_resources);
}

TEST_F(SessionTest, GroupSelection) {
  // A 211 reply gives the count, the first and the last article number, in that order.
  ScriptServer server({opening({"< GROUP zaf.test.alpha", "> 211 7 1 7 zaf.test.alpha",
                                "< GROUP zaf.nonexistent", "> 411 No such group zaf.nonexistent"})});
  useServer(server);
  start_server();
  long first, last, count;
  ASSERT_EQ(getgroup(alpha, &first, &last, &count, true), 0);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(last, 7);
  EXPECT_EQ(count, 7);
  // The group already selected is answered without a command.
  ASSERT_EQ(getgroup(alpha, &first, &last, &count, true), 0);
  EXPECT_EQ(last, 7);
  Newsgroup* gone = newsgroupNew("zaf.nonexistent", 1, 1, false);
  EXPECT_EQ(getgroup(gone, &first, &last, &count, true), -1);
  // A failed selection also sets last to 0, so the 7 from the group before does not linger.
  EXPECT_EQ(last, 0);
  EXPECT_TRUE(contains(infoWindow(), "Newsgroup `zaf.nonexistent' does not exist.\n\tIt may have been deleted."));
  // A name with a line break is never sent.
  Newsgroup* smuggler = newsgroupNew("zaf.x\r\nPOST", 1, 1, false);
  EXPECT_EQ(getgroup(smuggler, &first, &last, &count, false), -1);
  stop_server();
  // The script holds one GROUP for alpha and one for the missing group, so a repeated selection or
  // the name with the line break would show up here if it were sent.
  EXPECT_TRUE(server.mismatches().empty());
  // The test owns both groups and frees them once the session has ended.
  newsgroupFree(gone);
  newsgroupFree(smuggler);
}

}  // namespace
