// The session against the private INN instance, including its reader port that requires a login.
#include <gtest/gtest.h>

#include <chrono>

#include "nntp/session_fixture.h"

namespace {

class InnSessionTest : public SessionTest {
 protected:
  void SetUp() override {
    SessionTest::SetUp();
    useInn();
  }
  void useAuthPort() {
    ASSERT_NE(inn->authPort, 0);
    useNntpPort(inn->authPort);
  }
};

// A 480 leads to AUTHINFO USER/PASS and the original command then succeeds; the password shows
// nowhere.
TEST_F(InnSessionTest, LoginOnRequest) {
  useAuthPort();
  app_resources.authenticator = "user/pass tester/s3cret";
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  start_server();
  long first = 0, last = 0, count = 0;
  EXPECT_EQ(getgroup(alpha, &first, &last, &count, true), 0);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(last, INN_ALPHA_COUNT);
  std::string err = testing::internal::GetCapturedStderr();
  std::string out = testing::internal::GetCapturedStdout();
  for (const std::string& text : {err, out, infoWindow()}) {
    EXPECT_FALSE(contains(text, INN_AUTH_PASSWORD)) << text;
  }
  for (const std::string& line : FakeInfoLines) EXPECT_FALSE(contains(line, INN_AUTH_PASSWORD));
}

// With authenticateOnConnect the login happens while connecting (the password dialog is asked
// before any command), and commands then work without a 480.
TEST_F(InnSessionTest, AuthenticateOnConnect) {
  useAuthPort();
  app_resources.authenticator = "user/pass tester";
  app_resources.authenticateOnConnect = true;
  FakePasswordAnswers = {std::string(INN_AUTH_PASSWORD)};
  start_server();
  EXPECT_EQ(FakePasswordPrompts.size(), 1u);
  std::string response;
  int groups = 0;
  EXPECT_EQ(get_list_from_server("LIST ACTIVE zaf.test.*", &response,
                                 [&](char* line) { groups += line != nullptr; }),
            1);
  EXPECT_EQ(response.substr(0, 3), "215");
  EXPECT_GE(groups, 7);
  EXPECT_EQ(FakePasswordPrompts.size(), 1u);
}

// A wrong password ends in a failed command, and shows nowhere either.
TEST_F(InnSessionTest, WrongPasswordEndsInAFailedCommand) {
  useAuthPort();
  const char* const wrong = "n0tThePassw0rd";
  std::string authenticator = std::string("user/pass tester/") + wrong;
  app_resources.authenticator = authenticator.c_str();
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  start_server();
  std::string response;
  EXPECT_EQ(get_list_from_server("LIST", &response, [](char*) {}), 0);
  EXPECT_EQ(response, "502 Authentication failed");
  std::string err = testing::internal::GetCapturedStderr();
  std::string out = testing::internal::GetCapturedStdout();
  for (const std::string& text : {err, out, infoWindow()}) EXPECT_FALSE(contains(text, wrong));
  for (const std::string& line : FakeInfoLines) EXPECT_FALSE(contains(line, wrong));
  // The session is still usable for commands that need no login.
  EXPECT_EQ(command("DATE").substr(0, 4), "111 ");
}

// Multi-line replies come without the delayed-ACK wait (some 44 ms each on loopback when the
// client does not acknowledge at once).
TEST_F(InnSessionTest, MultiLineRepliesAreQuick) {
  port = std::to_string(inn->port);
  app_resources.nntpPort = port.c_str();
  start_server();
  long first, last, count;
  ASSERT_EQ(getgroup(alpha, &first, &last, &count, true), 0);
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 20; ++i) {
    std::string response;
    int lines = 0;
    ASSERT_EQ(get_list_from_server("XHDR subject 1-7", &response,
                                   [&](char* line) { lines += line != nullptr; }),
              1);
    EXPECT_EQ(lines, INN_ALPHA_COUNT);
  }
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(seconds, 0.44) << "20 replies took " << seconds << " s";
}

}  // namespace
