// The fake NNTP server plays its script exactly, with a plain socket client on the other end.

#include "support/fake_nntp.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <chrono>
#include <sys/socket.h>

#include "support/line_client.h"

namespace {

using Lines = std::vector<std::string>;

// Returns void because gtest's ASSERT macros need it. A failed ASSERT leaves just this helper, so
// callers wrap the call in ASSERT_NO_FATAL_FAILURE to stop as well.
void connectTo(const FakeNntp& srv, LineClient* c) {
  ASSERT_TRUE(lineClientConnect(c, "127.0.0.1", fakeNntpPort(srv)));
}

// Connects and reads the greeting, which must be `greeting`.
void greetedBy(const FakeNntp& srv, LineClient* c, const std::string& greeting) {
  ASSERT_NO_FATAL_FAILURE(connectTo(srv, c));
  std::string line;
  ASSERT_TRUE(lineClientReadLine(c, &line));
  EXPECT_EQ(line, greeting);
}

TEST(FakeNntp, PlaysScriptedExchangeAndKeepsTranscript) {
  FakeScript s;
  fakeSend(s, "200 fake ready");
  fakeReply(s, "MODE READER", {"200 reader"});
  fakeExpectPrefix(s, "GROUP ");
  fakeSend(s, "211 2 1 2 zaf.test.alpha");
  fakeExpect(s, "ARTICLE 1");
  // The body is given unstuffed: ".dot" goes out as "..dot", and the closing "." is added by the
  // step. The empty line is an ordinary body line and must survive the trip.
  fakeSendBlock(s, "220 1 <a@zaf.test> article", {"Subject: x", "", ".dot", "end"});
  fakeReply(s, "QUIT", {"205 bye"});
  fakeExpectClose(s);
  auto srv = fakeNntpStart(s);
  ASSERT_NE(srv, nullptr);

  LineClient c;
  ASSERT_NO_FATAL_FAILURE(greetedBy(*srv, &c, "200 fake ready"));
  EXPECT_EQ(lineClientCommand(&c, "MODE READER"), "200 reader");
  EXPECT_EQ(lineClientCommand(&c, "GROUP zaf.test.alpha"), "211 2 1 2 zaf.test.alpha");
  EXPECT_EQ(lineClientCommand(&c, "ARTICLE 1"), "220 1 <a@zaf.test> article");
  Lines body;
  // The status line was already consumed by lineClientCommand, so this reads from "Subject: x" up
  // to the lone "." and must hand back ".dot" with its single dot.
  ASSERT_TRUE(lineClientReadBlock(&c, &body));
  EXPECT_EQ(body, (Lines{"Subject: x", "", ".dot", "end"}));
  EXPECT_EQ(lineClientCommand(&c, "QUIT"), "205 bye");
  // The script's last step waits for the client to close. Without this close before
  // fakeNntpFinish, that step would run into its timeout and the finish would report a failure.
  lineClientClose(&c);

  EXPECT_TRUE(fakeNntpFinish(*srv));
  EXPECT_EQ(fakeNntpReceived(*srv),
            (Lines{"MODE READER", "GROUP zaf.test.alpha", "ARTICLE 1", "QUIT"}));
  Lines t = fakeNntpTranscript(*srv);
  // Fatal on purpose: the indexing of t[0] to t[2] below needs at least three entries.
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
  // The refused line does not use up the expect step, but it is recorded, and that record makes
  // the finish below fail.
  EXPECT_EQ(lineClientCommand(&c, "LIST"), "500 unexpected command (fake server)");
  // The script still waits for what it expects.
  EXPECT_EQ(lineClientCommand(&c, "MODE READER"), "200 reader");
  bool ok = true;
  // The macro captures the failure that fakeNntpFinish reports, which would otherwise fail this
  // test, and demands exactly one. The later correct MODE READER must therefore add none. ok
  // starts as true so that the check after it proves the call returned false.
  EXPECT_NONFATAL_FAILURE(ok = fakeNntpFinish(*srv), "expected 'MODE READER', got 'LIST'");
  EXPECT_FALSE(ok);
}

TEST(FakeNntp, DropsInsideMultiLineReplyThenAcceptsReconnect) {
  FakeScript s;
  fakeSend(s, "200 first");
  fakeExpect(s, "LIST");
  // Sent without a closing ".", so the client is still inside the block when the connection drops.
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
  // The connection accepted before the first step counts too: one from the start plus one from
  // fakeAccept makes 2.
  EXPECT_EQ(fakeNntpConnections(*srv), 2);
}

TEST(FakeNntp, SplitsCrLfAcrossReadsAndSendsRawBytes) {
  FakeScript s;
  // The pause has to be long enough for the client's first recv to return with the CR before the
  // LF is sent. With a short one, both could arrive in the same read.
  fakeSendSplit(s, "200 split", 300);
  // The length is explicit: two bytes, a space and the seven letters of "garbage" make 10.
  fakeSendRaw(s, std::string("\x01\xff garbage", 10));
  auto srv = fakeNntpStart(s);
  ASSERT_NE(srv, nullptr);
  LineClient c;
  ASSERT_NO_FATAL_FAILURE(connectTo(*srv, &c));
  char buf[64];
  ssize_t n = recv(c.fd, buf, sizeof buf, 0);
  // A failed recv returns -1, which must not reach the string constructor as a length, so it is
  // turned into an empty string.
  EXPECT_EQ(std::string(buf, n > 0 ? n : 0), "200 split\r");
  std::string rest;
  // TCP keeps no write boundaries, so the LF and the 10 raw bytes may come together or in pieces.
  // The loop collects all 11, and an early end leaves rest short for the comparison to report.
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
  // Taken before DATE is sent. The stall begins after the server has read that line, so its full
  // 300 ms falls inside the measured span.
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
    // Shorter than the 5000 ms that fakeNntpFinish waits by default, so the step's own timeout is
    // what gets reported, not an unplayed script.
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
    // The bare-LF line is still matched and answered. Reading the reply first makes sure the
    // server has dealt with the line before the finish.
    ASSERT_TRUE(lineClientReadLine(&c, &line));
    EXPECT_NONFATAL_FAILURE(fakeNntpFinish(*srv), "with a bare LF");
  }
  {
    FakeScript s;
    fakeSend(s, "200 nobody comes");
    auto srv = fakeNntpStart(s);
    ASSERT_NE(srv, nullptr);
    // Waiting 100 ms, well under the script's 5000 ms timeout, makes the finish give up first and
    // report the unplayed rest.
    EXPECT_NONFATAL_FAILURE(fakeNntpFinish(*srv, 100), "was never played to its end");
  }
}

// A table of answers serves every connection of a repeated script; a line it has no answer for
// gets the 500 and is a failure.
TEST(FakeNntp, ServesFromATableForEveryConnection) {
  FakeScript s;
  s.repeat = true;
  fakeSend(s, "200 table ready");
  // Table replies are written as given, so the multi-line LIST reply carries its own ".". "GROUP
  // *" matches any line starting with "GROUP ".
  fakeServe(s, {{"LIST", {"215 list", "zaf.test.alpha 3 1 y", "."}},
                {"GROUP *", {"211 3 1 3 zaf.test.alpha"}},
                {"QUIT", {"205 bye"}}});
  auto srv = fakeNntpStart(s);
  ASSERT_NE(srv, nullptr);
  for (int round = 0; round < 2; ++round) {
    LineClient c;
    ASSERT_NO_FATAL_FAILURE(greetedBy(*srv, &c, "200 table ready"));
    EXPECT_EQ(lineClientCommand(&c, "LIST"), "215 list");
    Lines body;
    ASSERT_TRUE(lineClientReadBlock(&c, &body));
    EXPECT_EQ(body, (Lines{"zaf.test.alpha 3 1 y"}));
    EXPECT_EQ(lineClientCommand(&c, "GROUP zaf.test.alpha"), "211 3 1 3 zaf.test.alpha");
    // Asked in the second round alone, because the failure check at the end accepts exactly one
    // failure. The QUIT after it shows that the table goes on serving after a 500.
    if (round == 1) {
      EXPECT_EQ(lineClientCommand(&c, "DATE"), "500 unexpected command (fake server)");
    }
    EXPECT_EQ(lineClientCommand(&c, "QUIT"), "205 bye");
    lineClientClose(&c);
  }
  EXPECT_EQ(fakeNntpTake(*srv), (Lines{"LIST", "GROUP zaf.test.alpha", "QUIT", "LIST",
                                       "GROUP zaf.test.alpha", "DATE", "QUIT"}));
  EXPECT_EQ(fakeNntpTake(*srv), Lines{});
  EXPECT_NONFATAL_FAILURE(fakeNntpFinish(*srv), "no answer for 'DATE'");
}

// A relay passes both directions through unchanged and records what the client asked.
TEST(FakeNntp, RelaysToAnotherServerAndRecordsTheCommands) {
  FakeScript back;
  fakeSend(back, "200 real server");
  // Each line is 37 characters plus CR LF, so the 2000 lines come to 78,000 bytes, too much to
  // count on arriving in a single read.
  const Lines list(2000, "zaf.test.many 0000000009 0000000001 y");
  std::vector<std::string> reply{"215 list"};
  reply.insert(reply.end(), list.begin(), list.end());
  reply.push_back(".");
  fakeServe(back, {{"LIST", reply}, {"QUIT", {"205 bye"}}});
  auto real = fakeNntpStart(back);
  FakeScript front;
  front.repeat = true;
  // real may be null here, since both servers are checked together below. Port 0 merely avoids
  // dereferencing it before that check.
  fakeRelay(front, real ? fakeNntpPort(*real) : 0);
  auto relay = fakeNntpStart(front);
  ASSERT_TRUE(real && relay);
  LineClient c;
  ASSERT_NO_FATAL_FAILURE(greetedBy(*relay, &c, "200 real server"));
  // A long reply comes through whole, line for line.
  EXPECT_EQ(lineClientCommand(&c, "LIST"), "215 list");
  Lines got;
  ASSERT_TRUE(lineClientReadBlock(&c, &got));
  EXPECT_EQ(got, list);
  EXPECT_EQ(lineClientCommand(&c, "QUIT"), "205 bye");
  lineClientClose(&c);
  EXPECT_TRUE(fakeNntpFinish(*real));
  EXPECT_EQ(fakeNntpTake(*relay), (Lines{"LIST", "QUIT"}));
  EXPECT_TRUE(fakeNntpFinish(*relay));
}

// A trailing table ends nothing the client owes; steps marked optional may stay unplayed, the
// steps before them may not.
TEST(FakeNntp, OpenEndedAndOptionalSteps) {
  {
    FakeScript s;
    fakeSend(s, "200 ready");
    fakeServe(s, {{"QUIT", {"205 bye"}}});
    auto srv = fakeNntpStart(s);
    ASSERT_NE(srv, nullptr);
    LineClient c;
    ASSERT_NO_FATAL_FAILURE(greetedBy(*srv, &c, "200 ready"));
        auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(fakeNntpFinish(*srv));  // the client still holds the connection
    // The 2 second limit lies well below the 5000 ms default wait, so passing shows that the
    // finish did not sit it out for a client that keeps its connection open.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  }
  {
    FakeScript s;
    fakeSend(s, "200 ready");
    // The mark falls after the greeting, so the accept and the second greeting may stay unplayed.
    // The connection count of 1 below confirms that no second client came.
    fakeRestOptional(s);
    fakeAccept(s);
    fakeSend(s, "200 again");
    auto srv = fakeNntpStart(s);
    ASSERT_NE(srv, nullptr);
    LineClient c;
    ASSERT_NO_FATAL_FAILURE(greetedBy(*srv, &c, "200 ready"));
        EXPECT_TRUE(fakeNntpFinish(*srv));
    EXPECT_EQ(fakeNntpConnections(*srv), 1);
  }
  {
    FakeScript s;
    fakeSend(s, "200 ready");
    // Placed before the optional mark, so it is still owed. The client connects but sends nothing,
    // which holds the script at this step until the 100 ms run out.
    fakeExpect(s, "MODE READER");
    fakeRestOptional(s);
    auto srv = fakeNntpStart(s);
    ASSERT_NE(srv, nullptr);
    LineClient c;
    ASSERT_NO_FATAL_FAILURE(connectTo(*srv, &c));
    EXPECT_NONFATAL_FAILURE(fakeNntpFinish(*srv, 100), "was never played to its end");
  }
}

}  // namespace
