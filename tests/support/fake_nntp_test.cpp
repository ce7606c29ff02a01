// The fake NNTP server plays its script exactly, with a plain socket client on the other end.

#include "support/fake_nntp.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "core/process.h"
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

// Starts the script's server into *srv and connects `c` to it.
void startConnected(const FakeScript& s, std::unique_ptr<FakeNntp>* srv, LineClient* c) {
  *srv = fakeNntpStart(s);
  ASSERT_NE(*srv, nullptr);
  ASSERT_NO_FATAL_FAILURE(connectTo(**srv, c));
}

// The same, and `c` reads the greeting, which must be `greeting`.
void startGreeted(const FakeScript& s, std::unique_ptr<FakeNntp>* srv, LineClient* c,
                  const std::string& greeting) {
  *srv = fakeNntpStart(s);
  ASSERT_NE(*srv, nullptr);
  ASSERT_NO_FATAL_FAILURE(greetedBy(**srv, c, greeting));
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
  std::unique_ptr<FakeNntp> srv;
  LineClient c;
  ASSERT_NO_FATAL_FAILURE(startGreeted(s, &srv, &c, "200 fake ready"));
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
  std::unique_ptr<FakeNntp> srv;
  LineClient c;
  ASSERT_NO_FATAL_FAILURE(startGreeted(s, &srv, &c, "200 fake ready"));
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
  std::unique_ptr<FakeNntp> srv;
  LineClient c;
  ASSERT_NO_FATAL_FAILURE(startGreeted(s, &srv, &c, "200 first"));
  EXPECT_EQ(lineClientCommand(&c, "LIST"), "215 list follows");
  Lines block;
  EXPECT_FALSE(lineClientReadBlock(&c, &block));  // the end of file comes before "."
  EXPECT_EQ(block, (Lines{"zaf.test.alpha 7 1 y"}));

  ASSERT_NO_FATAL_FAILURE(greetedBy(*srv, &c, "200 second"));
  EXPECT_TRUE(fakeNntpFinish(*srv));
  EXPECT_EQ(fakeNntpConnections(*srv), 2);
}

TEST(FakeNntp, SplitsCrLfAcrossReadsAndSendsRawBytes) {
  FakeScript s;
  fakeSendSplit(s, "200 split", 300);
  fakeSendRaw(s, std::string("\x01\xff garbage", 10));
  std::unique_ptr<FakeNntp> srv;
  LineClient c;
  ASSERT_NO_FATAL_FAILURE(startConnected(s, &srv, &c));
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
  std::unique_ptr<FakeNntp> srv;
  LineClient c;
  ASSERT_NO_FATAL_FAILURE(startConnected(s, &srv, &c));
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
    std::unique_ptr<FakeNntp> srv;
    LineClient c;
    ASSERT_NO_FATAL_FAILURE(startConnected(s, &srv, &c));
    EXPECT_NONFATAL_FAILURE(fakeNntpFinish(*srv), "the client sent nothing for 200 ms");
  }
  {
    FakeScript s;
    fakeReply(s, "QUIT", {"205 bye"});
    std::unique_ptr<FakeNntp> srv;
    LineClient c;
    ASSERT_NO_FATAL_FAILURE(startConnected(s, &srv, &c));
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
    std::unique_ptr<FakeNntp> srv;
    LineClient c;
    ASSERT_NO_FATAL_FAILURE(startGreeted(s, &srv, &c, "200 ready"));
        auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(fakeNntpFinish(*srv));  // the client still holds the connection
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  }
  {
    FakeScript s;
    fakeSend(s, "200 ready");
    fakeRestOptional(s);
    fakeAccept(s);
    fakeSend(s, "200 again");
    std::unique_ptr<FakeNntp> srv;
    LineClient c;
    ASSERT_NO_FATAL_FAILURE(startGreeted(s, &srv, &c, "200 ready"));
        EXPECT_TRUE(fakeNntpFinish(*srv));
    EXPECT_EQ(fakeNntpConnections(*srv), 1);
  }
  {
    FakeScript s;
    fakeSend(s, "200 ready");
    fakeExpect(s, "MODE READER");
    fakeRestOptional(s);
    std::unique_ptr<FakeNntp> srv;
    LineClient c;
    ASSERT_NO_FATAL_FAILURE(startConnected(s, &srv, &c));
    EXPECT_NONFATAL_FAILURE(fakeNntpFinish(*srv, 100), "was never played to its end");
  }
}

// ---- Hostile answers of a relay ----

using Clock = std::chrono::steady_clock;

long msSince(Clock::time_point t0) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count());
}

// The real server behind a hostile relay: a greeting and a few answers, for any number of
// connections.
std::unique_ptr<FakeNntp> backend() {
  FakeScript s;
  s.repeat = true;
  fakeSend(s, "200 real server");
  fakeServe(s, {{"GROUP zaf.test.alpha", {"211 3 1 3 zaf.test.alpha"}},
                {"DATE", {"111 20240301120000"}},
                {"ARTICLE 2", {"220 2 <real-2@zaf.test> article", "Subject: real", "", "body", "."}},
                {"QUIT", {"205 bye"}}});
  return fakeNntpStart(s);
}

std::unique_ptr<FakeNntp> hostileRelay(const FakeNntp& real, const std::vector<FakeHostile>& hostile) {
  FakeScript s;
  s.repeat = true;
  fakeRelayHostile(s, fakeNntpPort(real), hostile);
  return fakeNntpStart(s);
}

// Waits up to 5 s for the transcript to hold `entry` `times` times.
bool transcriptShows(const FakeNntp& srv, const std::string& entry, int times = 1) {
  for (auto t0 = Clock::now(); msSince(t0) < 5000;) {
    Lines t = fakeNntpTranscript(srv);
    if (std::count(t.begin(), t.end(), entry) >= times) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Reads what arrives for `ms` milliseconds: the bytes, or stops early at the end of the stream
// (*closed).
std::string readFor(LineClient* c, long ms, bool* closed = nullptr) {
  std::string got = std::move(c->pending);
  c->pending.clear();
  if (closed) *closed = false;
  for (auto t0 = Clock::now(); msSince(t0) < ms;) {
    pollfd p{c->fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(std::max(1L, ms - msSince(t0)))) <= 0) continue;
    char buf[65536];
    ssize_t n = recv(c->fd, buf, sizeof buf, 0);
    if (n <= 0) {
      if (closed) *closed = true;
      break;
    }
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

// The endless body streams lines without the final "." for as long as the client reads, and
// ends when it closes; every other line is relayed, and the nth count spans connections.
TEST(FakeNntpHostile, EndlessBodyNeverEndsAndStopsWhenTheClientCloses) {
  auto real = backend();
  ASSERT_NE(real, nullptr);
  auto relay = hostileRelay(*real, {{.kind = FAKE_ENDLESS_BODY, .on = "ARTICLE 2", .nth = 1}});
  ASSERT_NE(relay, nullptr);
  {
    LineClient c;
    ASSERT_NO_FATAL_FAILURE(greetedBy(*relay, &c, "200 real server"));
    EXPECT_EQ(lineClientCommand(&c, "GROUP zaf.test.alpha"), "211 3 1 3 zaf.test.alpha");
    EXPECT_EQ(lineClientCommand(&c, "ARTICLE 2"), "220 2 <endless-2@zaf.test> article");
    Lines header;
    std::string line;
    while (lineClientReadLine(&c, &line) && !line.empty()) header.push_back(line);
    EXPECT_EQ(header, (Lines{"From: endless@zaf.test", "Subject: An article that never ends",
                             "Date: Fri, 01 Mar 2024 12:00:00 GMT",
                             "Message-ID: <endless-2@zaf.test>"}));
    size_t bytes = 0;
    for (long n = 1; bytes < 4u << 20; ++n) {
      ASSERT_TRUE(lineClientReadLine(&c, &line)) << "after " << bytes << " bytes";
      ASSERT_EQ(line.rfind("Line " + std::to_string(n) + " of an article that never ends", 0), 0u)
          << line;
      bytes += line.size() + 2;
    }
  }
  EXPECT_TRUE(transcriptShows(*relay, "-- client closed"));
  // The next connection: the second ARTICLE 2 is the server's.
  LineClient c;
  ASSERT_NO_FATAL_FAILURE(greetedBy(*relay, &c, "200 real server"));
  EXPECT_EQ(lineClientCommand(&c, "ARTICLE 2"), "220 2 <real-2@zaf.test> article");
  Lines body;
  ASSERT_TRUE(lineClientReadBlock(&c, &body));
  EXPECT_EQ(body, (Lines{"Subject: real", "", "body"}));
  EXPECT_EQ(fakeNntpTake(*real), (Lines{"GROUP zaf.test.alpha", "ARTICLE 2"}));
  std::vector<FakeLine> lines = fakeNntpLines(*relay);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1].text, "ARTICLE 2");
  EXPECT_EQ(lines[1].connection, 1);
  EXPECT_EQ(lines[2].text, "ARTICLE 2");
  EXPECT_EQ(lines[2].connection, 2);
  EXPECT_EQ(fakeNntpConnections(*relay), 2);
  lineClientClose(&c);
  EXPECT_TRUE(fakeNntpFinish(*relay));
  EXPECT_TRUE(fakeNntpFinish(*real));
}

// At a given rate the endless body never runs ahead of it.
TEST(FakeNntpHostile, EndlessBodyKeepsToItsRate) {
  auto real = backend();
  ASSERT_NE(real, nullptr);
  const long rate = 20000;
  const std::string opening = "222 2 <slow@zaf.test> body\r\n";
  auto relay = hostileRelay(
      *real, {{.kind = FAKE_ENDLESS_BODY, .on = "BODY *", .reply = opening, .bytesPerSecond = rate}});
  ASSERT_NE(relay, nullptr);
  LineClient c;
  ASSERT_NO_FATAL_FAILURE(greetedBy(*relay, &c, "200 real server"));
  ASSERT_TRUE(lineClientSendLine(&c, "BODY 2"));
  auto t0 = Clock::now();
  std::string got = readFor(&c, 600);
  double seconds = static_cast<double>(msSince(t0)) / 1000;
  ASSERT_EQ(got.compare(0, opening.size(), opening), 0);
  // A tenth of a second's worth may go at once.
  EXPECT_LE(static_cast<double>(got.size()), opening.size() + rate * (seconds + 0.1));
  EXPECT_GE(got.size(), opening.size() + 1000);
  EXPECT_EQ(got.find("\r\n.\r\n"), std::string::npos);
  lineClientClose(&c);
  EXPECT_TRUE(transcriptShows(*relay, "-- client closed"));
}

// A trickled reply comes one byte every everyMs: the server's own (only the nth time its line
// comes) or a given one.  A line sent meanwhile is recorded when it comes and answered after.
TEST(FakeNntpHostile, TrickleSendsTheReplyOneByteAtATime) {
  static const struct {
    const char* name;
    FakeHostile hostile;
    std::string reply;
    Lines serverGets;
  } cases[] = {
      {"the server's reply, the second time",
       {.kind = FAKE_TRICKLE, .on = "DATE", .nth = 2, .everyMs = 25},
       "111 20240301120000\r\n", {"DATE", "DATE", "QUIT", "DATE"}},
      {"a given reply, each time",
       {.kind = FAKE_TRICKLE, .on = "DA*", .reply = "111 19990101000000\r\n", .everyMs = 25},
       "111 19990101000000\r\n", {"QUIT"}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    auto real = backend();
    ASSERT_NE(real, nullptr);
    auto relay = hostileRelay(*real, {k.hostile});
    ASSERT_NE(relay, nullptr);
    LineClient c;
    ASSERT_NO_FATAL_FAILURE(greetedBy(*relay, &c, "200 real server"));
    bool everyTime = k.hostile.nth == 0;
    if (!everyTime) {
      EXPECT_EQ(lineClientCommand(&c, "DATE"), "111 20240301120000");
    }
    // The trickled one, with QUIT right behind it.
    auto t0 = Clock::now();
    ASSERT_TRUE(lineClientSend(&c, "DATE\r\nQUIT\r\n"));
    std::string first = readFor(&c, 12);
    std::string want = k.reply + "205 bye\r\n";
    std::string got = first;
    while (got.size() < want.size()) {
      std::string more = readFor(&c, 100);
      if (more.empty()) break;
      got += more;
    }
    long ms = msSince(t0);
    EXPECT_EQ(got, want);
    EXPECT_LT(first.size(), 3u) << "the reply came at once";
    EXPECT_GE(ms, 25 * static_cast<long>(k.reply.size() - 1));
    // QUIT was there long before its answer.
    std::vector<FakeLine> lines = fakeNntpLines(*relay);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().text, "QUIT");
    EXPECT_LT(lines.back().at, t0 + std::chrono::milliseconds(100));
    if (!everyTime) {
      ASSERT_NO_FATAL_FAILURE(greetedBy(*relay, &c, "200 real server"));
      t0 = Clock::now();
      EXPECT_EQ(lineClientCommand(&c, "DATE"), "111 20240301120000");
      EXPECT_LT(msSince(t0), 25 * 5) << "the third DATE came at once";
    }
    lineClientClose(&c);
    EXPECT_TRUE(transcriptShows(*relay, "-- client closed", everyTime ? 1 : 2));
    EXPECT_EQ(fakeNntpTake(*real), k.serverGets);
  }
}

// A stalled reply sends its first bytes, then nothing for stallMs, then the rest, or closes.
TEST(FakeNntpHostile, StallStopsMidReplyThenGoesOnOrCloses) {
  for (bool closing : {false, true}) {
    SCOPED_TRACE(closing ? "then close" : "then the rest");
    auto real = backend();
    ASSERT_NE(real, nullptr);
    auto relay = hostileRelay(*real, {{.kind = FAKE_STALL_REPLY, .on = "GROUP *", .stallAfter = 4,
                                       .stallMs = 400, .closeAfterStall = closing}});
    ASSERT_NE(relay, nullptr);
    LineClient c;
    ASSERT_NO_FATAL_FAILURE(greetedBy(*relay, &c, "200 real server"));
    auto t0 = Clock::now();
    ASSERT_TRUE(lineClientSendLine(&c, "GROUP zaf.test.alpha"));
    bool closed = false;
    EXPECT_EQ(readFor(&c, 250, &closed), "211 ");
    EXPECT_FALSE(closed);
    if (closing) {
      EXPECT_EQ(readFor(&c, 2000, &closed), "");
      EXPECT_TRUE(closed);
      EXPECT_TRUE(transcriptShows(*relay, "-- closed after the stall"));
    } else {
      std::string rest;
      EXPECT_TRUE(lineClientReadLine(&c, &rest, 2000));
      EXPECT_EQ(rest, "3 1 3 zaf.test.alpha");
    }
    EXPECT_GE(msSince(t0), 400);
    if (!closing) {
      EXPECT_EQ(lineClientCommand(&c, "QUIT"), "205 bye");
    }
    lineClientClose(&c);
    EXPECT_TRUE(transcriptShows(*relay, "-- relay closed"));
    EXPECT_EQ(fakeNntpTake(*real), closing ? Lines{"GROUP zaf.test.alpha"}
                                           : (Lines{"GROUP zaf.test.alpha", "QUIT"}));
  }
}

// A server that refuses service records what the client sends until it closes; a client that
// stays is a failure.
TEST(FakeNntpHostile, RefusingServerRecordsTheClientUntilItCloses) {
  {
    FakeScript s;
    fakeSend(s, "502 Permission denied");
    fakeListenUntilClose(s);
    std::unique_ptr<FakeNntp> srv;
    LineClient c;
    ASSERT_NO_FATAL_FAILURE(startGreeted(s, &srv, &c, "502 Permission denied"));
    ASSERT_TRUE(lineClientSendLine(&c, "QUIT"));
    lineClientClose(&c);
    EXPECT_TRUE(fakeNntpFinish(*srv));
    EXPECT_EQ(fakeNntpReceived(*srv), Lines{"QUIT"});
  }
  {
    FakeScript s;
    s.timeoutMs = 200;
    fakeSend(s, "502 Permission denied");
    fakeListenUntilClose(s);
    std::unique_ptr<FakeNntp> srv;
    LineClient c;
    ASSERT_NO_FATAL_FAILURE(startGreeted(s, &srv, &c, "502 Permission denied"));
    EXPECT_NONFATAL_FAILURE(fakeNntpFinish(*srv), "it stayed open for 200 ms");
  }
}

// fake_nntp_tool's serve mode (the Python tests' server without INN): its greeting, then the
// table for every connection, "*" alone answering whatever no entry before it matched; it ends
// when its standard input does.
TEST(FakeNntpTool, ServesAGreetingAndATableToEveryConnection) {
  ChildProcess tool;
  ProcessStatus status;
  ProcessOptions pipes;
  pipes.input = pipes.output = PROCESS_PIPE;
  ASSERT_TRUE(processStart({ZAF_BINARY_DIR "/tests/fake_nntp_tool", "serve", "--greeting",
                            "200 table ready", "--answer", "LIST", "--reply",
                            "215 list\nzaf.test.alpha 3 1 y\n.", "--answer", "GROUP *",
                            "--reply", "211 3 1 3 zaf.test.alpha", "--answer", "*", "--reply",
                            "500 unknown command"},
                           pipes, &tool, &status));
  std::string first;
  char ch = 0;
  while (read(tool.output.fd, &ch, 1) == 1 && ch != '\n') first += ch;
  int port = atoi(first.c_str());
  ASSERT_GT(port, 0) << first;
  for (int round = 0; round < 2; ++round) {
    LineClient c;
    ASSERT_TRUE(lineClientConnect(&c, "127.0.0.1", port));
    std::string greeting;
    ASSERT_TRUE(lineClientReadLine(&c, &greeting));
    EXPECT_EQ(greeting, "200 table ready");
    EXPECT_EQ(lineClientCommand(&c, "LIST"), "215 list");
    Lines body;
    ASSERT_TRUE(lineClientReadBlock(&c, &body));
    EXPECT_EQ(body, (Lines{"zaf.test.alpha 3 1 y"}));
    EXPECT_EQ(lineClientCommand(&c, "GROUP zaf.test.alpha"), "211 3 1 3 zaf.test.alpha");
    EXPECT_EQ(lineClientCommand(&c, "DATE"), "500 unknown command");
  }
  status = processWait(&tool);
  EXPECT_TRUE(processSucceeded(status)) << processStatusText(status);
}

// ---- TLS ----

// The client's side of TLS over a connected LineClient, trusting only `ca` and checking the
// name 127.0.0.1 (with a null ca it checks nothing).
struct TlsClient {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  SSL* ssl = nullptr;
  std::string pending;
  TlsClient() = default;
  TlsClient(const TlsClient&) = delete;
  TlsClient& operator=(const TlsClient&) = delete;
  ~TlsClient() {
    SSL_free(ssl);
    SSL_CTX_free(ctx);
  }
  bool handshake(const LineClient& c, const FakeCert* ca) {
    if (ca) {
      std::string pem = fakeCertPem(*ca);
      BIO* mem = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
      X509* x = PEM_read_bio_X509(mem, nullptr, nullptr, nullptr);
      X509_STORE_add_cert(SSL_CTX_get_cert_store(ctx), x);
      X509_free(x);
      BIO_free(mem);
    }
    SSL_CTX_set_verify(ctx, ca ? SSL_VERIFY_PEER : SSL_VERIFY_NONE, nullptr);
    ssl = SSL_new(ctx);
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), "127.0.0.1");
    SSL_set_fd(ssl, c.fd);
    bool ok = SSL_connect(ssl) == 1;
    ERR_clear_error();
    return ok;
  }
  // Sends `line` and returns the status line of the answer ("" when none came).
  std::string command(const std::string& line) {
    std::string wire = line + "\r\n";
    if (SSL_write(ssl, wire.data(), static_cast<int>(wire.size())) <= 0) return "";
    return readLine();
  }
  std::string readLine() {
    char buf[4096];
    size_t end;
    while ((end = pending.find("\r\n")) == std::string::npos) {
      int n = SSL_read(ssl, buf, sizeof buf);
      if (n <= 0) return "";
      pending.append(buf, static_cast<size_t>(n));
    }
    std::string line = pending.substr(0, end);
    pending.erase(0, end + 2);
    return line;
  }
  // The server's certificate in PEM form.
  std::string peerPem() {
    X509* peer = SSL_get1_peer_certificate(ssl);
    BIO* mem = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(mem, peer);
    char* data = nullptr;
    long n = BIO_get_mem_data(mem, &data);
    std::string pem(data, n > 0 ? static_cast<size_t>(n) : 0);
    BIO_free(mem);
    X509_free(peer);
    return pem;
  }
};

// After STARTTLS the rest of the script (lines, blocks, tables) goes over TLS with the kit's
// certificate, which its CA signed for 127.0.0.1; a later connection can speak TLS from the
// first byte.
TEST(FakeNntpTls, StartTlsCarriesTheRestOfTheScript) {
  FakeScript s;
  fakeSend(s, "200 plain greeting");
  fakeReply(s, "STARTTLS", {"382 go ahead"});
  fakeStartTls(s);
  fakeReply(s, "MODE READER", {"200 reader"});
  fakeExpect(s, "ARTICLE 1");
  fakeSendBlock(s, "220 1 <a@zaf.test> article", {"Subject: x", ".dot"});
  fakeExpectClose(s);
  fakeAccept(s);
  fakeStartTls(s);
  fakeSend(s, "200 TLS from the first byte");
  fakeServe(s, {{"QUIT", {"205 bye"}}});
  std::unique_ptr<FakeNntp> srv;
  LineClient c;
  ASSERT_NO_FATAL_FAILURE(startGreeted(s, &srv, &c, "200 plain greeting"));
  EXPECT_EQ(lineClientCommand(&c, "STARTTLS"), "382 go ahead");
  {
    TlsClient tls;
    ASSERT_TRUE(tls.handshake(c, fakeTlsCa().get()));
    EXPECT_EQ(SSL_get_verify_result(tls.ssl), X509_V_OK);
    EXPECT_EQ(tls.peerPem(), fakeCertPem(*fakeTlsServerCert()));
    EXPECT_EQ(tls.command("MODE READER"), "200 reader");
    EXPECT_EQ(tls.command("ARTICLE 1"), "220 1 <a@zaf.test> article");
    EXPECT_EQ(tls.readLine(), "Subject: x");
    EXPECT_EQ(tls.readLine(), "..dot");
    EXPECT_EQ(tls.readLine(), ".");
    SSL_shutdown(tls.ssl);
  }
  lineClientClose(&c);

  LineClient second;
  ASSERT_NO_FATAL_FAILURE(connectTo(*srv, &second));
  TlsClient tls;
  ASSERT_TRUE(tls.handshake(second, fakeTlsCa().get()));
  EXPECT_EQ(tls.readLine(), "200 TLS from the first byte");
  EXPECT_EQ(tls.command("QUIT"), "205 bye");
  EXPECT_EQ(tls.command("DATE"), "500 unexpected command (fake server)");
  EXPECT_NONFATAL_FAILURE(fakeNntpFinish(*srv), "no answer for 'DATE'");
  EXPECT_EQ(fakeNntpReceived(*srv),
            (Lines{"STARTTLS", "MODE READER", "ARTICLE 1", "QUIT", "DATE"}));
  Lines t = fakeNntpTranscript(*srv);
  EXPECT_EQ(std::count(t.begin(), t.end(), "-- TLS"), 2);
}

// A refused certificate: the client may abort the handshake or close after it, but a line sent
// over it is a failure; a client that never starts the handshake times out.  The certificates
// carry what was asked for when they were made.
TEST(FakeNntpTls, RefusedCertificateCarriesNothing) {
  auto self = fakeCertMake({.cn = "news.example.org", .san = "DNS:news.example.org"});
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(fakeCertFingerprint(*self).size(), 32u * 3 - 1);
  EXPECT_NE(fakeCertFingerprint(*self), fakeCertFingerprint(*fakeTlsServerCert()));
  EXPECT_EQ(fakeCertPem(*self).rfind("-----BEGIN CERTIFICATE-----\n", 0), 0u);
  {
    FakeScript s;
    fakeTlsRefused(s, self);
    fakeAccept(s);
    fakeTlsRefused(s, self);
    auto srv = fakeNntpStart(s);
    ASSERT_NE(srv, nullptr);
    {
      LineClient c;
      ASSERT_NO_FATAL_FAILURE(connectTo(*srv, &c));
      TlsClient tls;
      EXPECT_FALSE(tls.handshake(c, fakeTlsCa().get()));  // not signed by the CA, not 127.0.0.1
    }
    LineClient c;
    ASSERT_NO_FATAL_FAILURE(connectTo(*srv, &c));
    TlsClient tls;
    ASSERT_TRUE(tls.handshake(c, nullptr));
    EXPECT_EQ(tls.peerPem(), fakeCertPem(*self));
    lineClientClose(&c);
    EXPECT_TRUE(fakeNntpFinish(*srv));
    EXPECT_TRUE(fakeNntpReceived(*srv).empty());
  }
  {
    FakeScript s;
    fakeTlsRefused(s, self);
    std::unique_ptr<FakeNntp> srv;
    LineClient c;
    ASSERT_NO_FATAL_FAILURE(startConnected(s, &srv, &c));
    TlsClient tls;
    ASSERT_TRUE(tls.handshake(c, nullptr));
    std::string wire = "AUTHINFO USER tester\r\n";
    ASSERT_GT(SSL_write(tls.ssl, wire.data(), static_cast<int>(wire.size())), 0);
    SSL_shutdown(tls.ssl);
    lineClientClose(&c);
    EXPECT_NONFATAL_FAILURE(fakeNntpFinish(*srv),
                            "expected the client to close the connection, got 'AUTHINFO USER "
                            "tester'");
  }
  {
    FakeScript s;
    s.timeoutMs = 200;
    fakeStartTls(s);
    std::unique_ptr<FakeNntp> srv;
    LineClient c;
    ASSERT_NO_FATAL_FAILURE(startConnected(s, &srv, &c));
    EXPECT_NONFATAL_FAILURE(fakeNntpFinish(*srv), "no handshake within 200 ms");
  }
}

// A cut relay passes on the first bytes of the server's answer and then closes both sides; the
// bytes the client sent through it are kept as they came.
TEST(FakeNntp, RelayCutsTheConnectionAfterTheBytesAskedFor) {
  FakeScript back;
  back.repeat = true;
  fakeSend(back, "200 real server");
  fakeServe(back, {{"LIST", {"215 list", std::string(5000, 'x'), "."}}, {"QUIT", {"205 bye"}}});
  auto real = fakeNntpStart(back);
  ASSERT_NE(real, nullptr);
  FakeScript front;
  fakeRelayCut(front, fakeNntpPort(*real), 100);
  fakeAccept(front);
  fakeRelay(front, fakeNntpPort(*real));
  auto relay = fakeNntpStart(front);
  ASSERT_NE(relay, nullptr);
  {
    LineClient c;
    ASSERT_NO_FATAL_FAILURE(greetedBy(*relay, &c, "200 real server"));
    ASSERT_TRUE(lineClientSend(&c, std::string("LIST\r\n\x01\x02", 8)));
    bool closed = false;
    std::string got = readFor(&c, 3000, &closed);
    EXPECT_TRUE(closed);
    EXPECT_EQ(got, "215 list\r\n" + std::string(100 - 17 - 10, 'x'));  // after the greeting
  }
  LineClient c;
  ASSERT_NO_FATAL_FAILURE(greetedBy(*relay, &c, "200 real server"));
  EXPECT_EQ(lineClientCommand(&c, "QUIT"), "205 bye");
  lineClientClose(&c);
  EXPECT_TRUE(fakeNntpFinish(*relay));
  EXPECT_EQ(fakeNntpRelayedBytes(*relay), std::string("LIST\r\n\x01\x02QUIT\r\n", 14));
  EXPECT_EQ(fakeNntpConnections(*relay), 2);
  fakeNntpFinish(*real);
}

}  // namespace
