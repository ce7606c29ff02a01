#include "nntp/clientlib.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "nntp/server.h"

namespace {

// The connection replaced by one end of a socket pair; the test writes the server's side.
class LineTest : public ::testing::Test {
 protected:
  int peer = -1;

  void SetUp() override {
    serverReset();
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    clientlibAttach(sv[0]);
    peer = sv[1];
  }
  void TearDown() override {
    clientlibDropConnection();
    if (peer >= 0) close(peer);
  }

  void serverSays(const std::string& text) {
    ASSERT_EQ(write(peer, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  void serverCloses() {
    close(peer);
    peer = -1;
  }
  // What the client has sent so far.
  std::string clientSent() {
    std::string all;
    char buffer[4096];
    for (;;) {
      ssize_t n = recv(peer, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n <= 0) break;
      all.append(buffer, static_cast<size_t>(n));
    }
    return all;
  }
};

TEST_F(LineTest, GetServerLineEndsAndPieces) {
  serverSays("200 hello\r\nbare\n" + std::string(300, 'x') + "\r\n");
  char line[256];
  ASSERT_EQ(get_server(line, sizeof line), 0);
  EXPECT_STREQ(line, "200 hello");
  ASSERT_EQ(get_server(line, sizeof line), 0);
  EXPECT_STREQ(line, "bare\n");
  ASSERT_EQ(get_server(line, sizeof line), 0);
  EXPECT_EQ(std::string(line), std::string(255, 'x'));
  ASSERT_EQ(get_server(line, sizeof line), 0);
  EXPECT_EQ(std::string(line), std::string(45, 'x'));
  serverCloses();
  EXPECT_EQ(get_server(line, sizeof line), -1);
}

TEST_F(LineTest, LineCutOffByTheEndOfTheStreamIsAFailedRead) {
  serverSays("zaf.test.alpha 0000000007 00");
  serverCloses();
  char line[256];
  EXPECT_EQ(get_server(line, sizeof line), -1);
}

TEST_F(LineTest, MultiLineGreetingIsOneResponse) {
  serverSays("200-first line\r\n200 second line\r\n");
  std::string text;
  EXPECT_EQ(get_server_init_msg(&text), 200);
  EXPECT_EQ(text, "200-first line\n200 second line\n");
}

// Read in 256-byte pieces, the tail of a long line looked like a continuation line ("xyz-") and
// the response was misjudged; whole lines are judged.
TEST_F(LineTest, LongGreetingLineIsJudgedWhole) {
  std::string first = "201 " + std::string(251, 'a') + "xyz-more";
  serverSays(first + "\r\n");
  std::string text;
  EXPECT_EQ(get_server_init_msg(&text), 201);
  EXPECT_EQ(text, first + "\n");
}

TEST_F(LineTest, GreetingCutOffByEof) {
  serverSays("200-first line\r\n");
  serverCloses();
  std::string text;
  testing::internal::CaptureStderr();
  EXPECT_EQ(get_server_init_msg(&text), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Unexpected EOF on NNTP server socket -- server is probably malfunctioning.\n");
  EXPECT_FALSE(ser_rd_fp);
  EXPECT_FALSE(ser_wr_fp);
}

TEST_F(LineTest, PutServerNeverSendsASecondLine) {
  put_server("GROUP a\r\nPOST");
  put_server(std::string("GROUP b\nQUIT"));
  EXPECT_EQ(clientSent(), "GROUP a\r\nGROUP b\r\n");
}

TEST_F(LineTest, CloseServerSaysQuitOnceAndThenNothing) {
  serverSays("205 bye\r\n");
  close_server();
  EXPECT_EQ(clientSent(), "QUIT\r\n");
  close_server();
  EXPECT_EQ(clientSent(), "");
}

TEST_F(LineTest, ResponseLinesOfAnyLength) {
  std::string five(5000, 'f'), ten(10000, 't');
  serverSays(five + "\r\n" + ten + "\r\n211 next\r\n" + ten + "\r\n.\r\n");
  EXPECT_EQ(std::string(get_data_from_server(true)), five);
  // Cut after 8191 characters; the rest is thrown away, so the next read is the next line.
  EXPECT_EQ(std::string(get_data_from_server(true)), std::string(8191, 't'));
  EXPECT_EQ(std::string(get_data_from_server(true)), "211 next");
  // Without discarding the rest comes back as the following line.
  EXPECT_EQ(std::string(get_data_from_server(false)), std::string(8191, 't'));
  EXPECT_EQ(std::string(get_data_from_server(false)), std::string(10000 - 8191, 't'));
  EXPECT_STREQ(get_data_from_server(true), ".");
  EXPECT_FALSE(ServerDown);
}

// A CR that ends one read and an LF that is the whole next read.
TEST_F(LineTest, LineEndSplitBetweenReads) {
  std::string line(1022, 'c');
  serverSays(line + "\r\n221 after\r\n");
  EXPECT_EQ(std::string(get_data_from_server(true)), line);
  EXPECT_STREQ(get_data_from_server(true), "221 after");
}

TEST_F(LineTest, FailedReadGivesEmptyLineAndServerDown) {
  serverSays("211 partial");
  serverCloses();
  EXPECT_STREQ(get_data_from_server(true), "");
  EXPECT_TRUE(ServerDown);
  EXPECT_FALSE(ser_rd_fp);
}

TEST(HandleServerResponse, Verdicts) {
  static const struct {
    int code;
    int result;
    const char* output;
  } cases[] = {
      {200, 0, ""},
      {201, 0,
       "NOTE: This machine does not have permission to post articles.\n"
       "      Please don't waste your time trying.\n\n"},
      {400, -1, "The news service is currently not available from news.test:\n\n400 %s %n\n"},
      {502, -1,
       "This machine does not have permission to use the news.test news server.\n\n400 %s %n\n"},
      {999, -1, "Unexpected response code from the news.test news server.\n\n400 %s %n\n"},
  };
  for (const auto& c : cases) {
    // Server text that looks like a format is printed as it is.
    server_init_msg = "400 %s %n\n";
    testing::internal::CaptureStdout();
    EXPECT_EQ(handle_server_response(c.code, "news.test"), c.result) << c.code;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output) << c.code;
  }
  server_init_msg.reset();
}

}  // namespace
