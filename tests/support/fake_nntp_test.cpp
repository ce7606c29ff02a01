// The fake NNTP server plays its script exactly, with a plain socket client on the other end.

#include "support/fake_nntp.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <chrono>
#include <sys/socket.h>

#include "support/line_client.h"

namespace {

using Lines = std::vector<std::string>;

void connectTo(const FakeNntp& srv, LineClient* c) {
  ASSERT_TRUE(lineClientConnect(c, "127.0.0.1", fakeNntpPort(srv)));
}

TEST(FakeNntp, PlaysScriptedExchangeAndKeepsTranscript) {
  FakeScript s;
  fakeSend(s, "200 fake ready");
  fakeReply(s, "MODE READER", {"200 reader"});
  fakeExpectPrefix(s, "GROUP ");
  fakeSend(s, "211 2 1 2 zaf.test.alpha");
  fakeExpect(s, "ARTICLE 1");
  fakeSendBlock(s, "220 1 <a@zaf.test> article", {"Subject: x", "", ".dot", "end"});
  fakeReply(s, "QUIT", {"205 bye"});
  fakeExpectClose(s);
  auto srv = fakeNntpStart(s);
  ASSERT_NE(srv, nullptr);

  LineClient c;
  ASSERT_NO_FATAL_FAILURE(connectTo(*srv, &c));
  std::string line;
  ASSERT_TRUE(lineClientReadLine(&c, &line));
  EXPECT_EQ(line, "200 fake ready");
  EXPECT_EQ(lineClientCommand(&c, "MODE READER"), "200 reader");
  EXPECT_EQ(lineClientCommand(&c, "GROUP zaf.test.alpha"), "211 2 1 2 zaf.test.alpha");
  EXPECT_EQ(lineClientCommand(&c, "ARTICLE 1"), "220 1 <a@zaf.test> article");
  Lines body;
  ASSERT_TRUE(lineClientReadBlock(&c, &body));
  EXPECT_EQ(body, (Lines{"Subject: x", "", ".dot", "end"}));
  EXPECT_EQ(lineClientCommand(&c, "QUIT"), "205 bye");
  lineClientClose(&c);

  EXPECT_TRUE(fakeNntpFinish(*srv));
  EXPECT_EQ(fakeNntpReceived(*srv),
            (Lines{"MODE READER", "GROUP zaf.test.alpha", "ARTICLE 1", "QUIT"}));
  Lines t = fakeNntpTranscript(*srv);
  ASSERT_GE(t.size(), 3u);
  EXPECT_EQ(t[0], "-- connection 1");
  EXPECT_EQ(t[1], "S: 200 fake ready");
  EXPECT_EQ(t[2], "C: MODE READER");
  EXPECT_EQ(t.back(), "-- client closed");
}

TEST(FakeNntp, UnexpectedLineGets500AndFailsTheTest) {
  FakeScript s;
  fakeSend(s, "200 fake ready");
  fakeReply(s, "MODE READER", {"200 reader"});
  auto srv = fakeNntpStart(s);
  ASSERT_NE(srv, nullptr);
  LineClient c;
  ASSERT_NO_FATAL_FAILURE(connectTo(*srv, &c));
  std::string line;
  ASSERT_TRUE(lineClientReadLine(&c, &line));
  EXPECT_EQ(lineClientCommand(&c, "LIST"), "500 unexpected command (fake server)");
  // The script still waits for what it expects.
  EXPECT_EQ(lineClientCommand(&c, "MODE READER"), "200 reader");
  bool ok = true;
  EXPECT_NONFATAL_FAILURE(ok = fakeNntpFinish(*srv), "expected 'MODE READER', got 'LIST'");
  EXPECT_FALSE(ok);
}

TEST(FakeNntp, DropsInsideMultiLineReplyThenAcceptsReconnect) {
  FakeScript s;
  fakeSend(s, "200 first");
  fakeExpect(s, "LIST");
  fakeSendLines(s, {"215 list follows", "zaf.test.alpha 7 1 y"});
  fakeDrop(s);
  fakeAccept(s);
  fakeSend(s, "200 second");
  auto srv = fakeNntpStart(s);
  ASSERT_NE(srv, nullptr);
  LineClient c;
  ASSERT_NO_FATAL_FAILURE(connectTo(*srv, &c));
  std::string line;
  ASSERT_TRUE(lineClientReadLine(&c, &line));
  EXPECT_EQ(lineClientCommand(&c, "LIST"), "215 list follows");
  Lines block;
  EXPECT_FALSE(lineClientReadBlock(&c, &block));  // the end of file comes before "."
  EXPECT_EQ(block, (Lines{"zaf.test.alpha 7 1 y"}));

  ASSERT_NO_FATAL_FAILURE(connectTo(*srv, &c));
  ASSERT_TRUE(lineClientReadLine(&c, &line));
  EXPECT_EQ(line, "200 second");
  EXPECT_TRUE(fakeNntpFinish(*srv));
  EXPECT_EQ(fakeNntpConnections(*srv), 2);
}

TEST(FakeNntp, SplitsCrLfAcrossReadsAndSendsRawBytes) {
  FakeScript s;
  fakeSendSplit(s, "200 split", 300);
  fakeSendRaw(s, std::string("\x01\xff garbage", 10));
  auto srv = fakeNntpStart(s);
  ASSERT_NE(srv, nullptr);
  LineClient c;
  ASSERT_NO_FATAL_FAILURE(connectTo(*srv, &c));
  char buf[64];
  ssize_t n = recv(c.fd, buf, sizeof buf, 0);
  EXPECT_EQ(std::string(buf, n > 0 ? n : 0), "200 split\r");
  std::string rest;
  while (rest.size() < 11) {
    n = recv(c.fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    rest.append(buf, n);
  }
  EXPECT_EQ(rest, std::string("\n\x01\xff garbage", 11));
  EXPECT_TRUE(fakeNntpFinish(*srv));
}

TEST(FakeNntp, StallsBeforeAnswering) {
  FakeScript s;
  fakeExpect(s, "DATE");
  fakeStall(s, 300);
  fakeSend(s, "111 20240301120000");
  auto srv = fakeNntpStart(s);
  ASSERT_NE(srv, nullptr);
  LineClient c;
  ASSERT_NO_FATAL_FAILURE(connectTo(*srv, &c));
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(lineClientCommand(&c, "DATE"), "111 20240301120000");
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
  EXPECT_GE(ms.count(), 300);
  EXPECT_TRUE(fakeNntpFinish(*srv));
}

// The faults of the client side that the fake reports.
TEST(FakeNntp, ReportsSilenceBareLfAndUnplayedScript) {
  {
    FakeScript s;
    s.timeoutMs = 200;
    fakeExpect(s, "MODE READER");
    auto srv = fakeNntpStart(s);
    ASSERT_NE(srv, nullptr);
    LineClient c;
    ASSERT_NO_FATAL_FAILURE(connectTo(*srv, &c));
    EXPECT_NONFATAL_FAILURE(fakeNntpFinish(*srv), "the client sent nothing for 200 ms");
  }
  {
    FakeScript s;
    fakeReply(s, "QUIT", {"205 bye"});
    auto srv = fakeNntpStart(s);
    ASSERT_NE(srv, nullptr);
    LineClient c;
    ASSERT_NO_FATAL_FAILURE(connectTo(*srv, &c));
    ASSERT_TRUE(lineClientSend(&c, "QUIT\n"));
    std::string line;
    ASSERT_TRUE(lineClientReadLine(&c, &line));
    EXPECT_NONFATAL_FAILURE(fakeNntpFinish(*srv), "with a bare LF");
  }
  {
    FakeScript s;
    fakeSend(s, "200 nobody comes");
    auto srv = fakeNntpStart(s);
    ASSERT_NE(srv, nullptr);
    EXPECT_NONFATAL_FAILURE(fakeNntpFinish(*srv, 100), "was never played to its end");
  }
}

}  // namespace
