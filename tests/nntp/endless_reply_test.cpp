// Replies that never end, against the library and a strict scripted server: endless or
// repeating lists and header lists stop with an error at the bound their command gives them, a
// long reply puts up the Cancel window whose button abandons it, and a too long group list at
// start-up ends the program with a clear message.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/mesg.h"
#include "core/resources.h"
#include "core/zaf.h"
#include "fakes/screen_fake.h"
#include "model/artstruct.h"
#include "nntp/clientlib.h"
#include "nntp/server.h"
#include "support/fake_nntp.h"

namespace {

std::vector<std::string> repeated(const std::string& line, int times) {
  return std::vector<std::string>(static_cast<size_t>(times), line);
}

class EndlessReply : public ::testing::Test {
 protected:
  std::string port;

  void SetUp() override {
    serverReset();
    activeReset();
    fakeScreenReset();
    mesgReset();
    resourcesSetDefaults(&app_resources);
    app_resources.nntpServer = "127.0.0.1";
    ZAFState = STATE_DISPLAY_UP;
    ServerTimeout = 5;
    newsGroupTableCreate();
  }
  void TearDown() override {
    stop_server();
    serverReset();
    activeReset();
    newsGroupTableFree();
    ZAFState = 0;
    ServerTimeout = 60;
  }

  static FakeScript opening() {
    FakeScript s;
    fakeSend(s, "200 fake server ready");
    fakeReply(s, "MODE READER", {"200 reader mode"});
    return s;
  }
  void connect(const FakeNntp& server) {
    port = std::to_string(fakeNntpPort(server));
    app_resources.nntpPort = port.c_str();
    start_server();
  }
};

// Each reply goes on far beyond what its command can hold; reading stops at the bound and the
// connection is dropped, so the rest of the flood is never read.
TEST_F(EndlessReply, ARepliesBeyondItsBoundStopsWithAnError) {
  static const struct {
    const char* name;
    const char* command;
    std::vector<std::string> flood;
    long maxLines;
  } cases[] = {
      {"LIST repeating one line", "LIST", repeated("zaf.test.alpha 7 1 y", 3000), 1000},
      {"LIST of new names", "LIST", {}, 1000},
      {"XHDR repeating one line", "XHDR subject 1-3", repeated("1 the same subject", 3000), 1006},
  };
  for (const auto& c : cases) {
    std::vector<std::string> flood = c.flood;
    if (flood.empty())
      for (int i = 0; i < 3000; ++i) flood.push_back("zaf.new" + std::to_string(i) + " 7 1 y");
    std::string bytes;
    for (const std::string& line : flood) bytes += line + "\r\n";
    FakeScript s = opening();
    fakeExpect(s, c.command);
    fakeSend(s, "215 data follow");
    fakeSendRaw(s, bytes);  // no end: the client must hang up
    fakeExpectClose(s);
    std::unique_ptr<FakeNntp> server = fakeNntpStart(s);
    connect(*server);
    long lines = 0;
    std::string response;
    auto start = std::chrono::steady_clock::now();
    int outcome = get_list_from_server(c.command, &response, [&](char* line) { lines += !!line; },
                                       c.maxLines);
    EXPECT_EQ(outcome, LIST_TOO_LONG) << c.name;
    EXPECT_EQ(lines, c.maxLines) << c.name;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3)) << c.name;
    EXPECT_TRUE(fakeNntpFinish(*server)) << c.name;
    SetUp();
  }
}

TEST_F(EndlessReply, TheCancelButtonAbandonsASlowReply) {
  FakeScript s = opening();
  fakeExpect(s, "LIST");
  fakeSendLines(s, {"215 list follows", "zaf.test.alpha 7 1 y"});
  fakeStall(s, 1500);  // then silent, well within the connection timeout
  fakeExpectClose(s);
  std::unique_ptr<FakeNntp> server = fakeNntpStart(s);
  connect(*server);
  FakeAbortAnswers = {false, false, true};
  std::string response;
  auto start = std::chrono::steady_clock::now();
  int outcome = get_list_from_server("LIST", &response, [](char*) {});
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(outcome, LIST_CANCELLED);
  EXPECT_EQ(FakeCancelWindows, std::vector<std::string>{"Cancel"});
  EXPECT_EQ(FakeCancelDestroyCalls, 1);
  EXPECT_EQ(FakeAbortCalls, 3);
  EXPECT_GE(took, std::chrono::milliseconds(900));
  EXPECT_LT(took, std::chrono::milliseconds(2500));
  EXPECT_TRUE(fakeNntpFinish(*server));
}

TEST_F(EndlessReply, AQuickReplyShowsNoCancelWindow) {
  FakeScript s = opening();
  fakeExpect(s, "LIST");
  fakeSendBlock(s, "215 list follows", {"zaf.test.alpha 7 1 y"});
  std::unique_ptr<FakeNntp> server = fakeNntpStart(s);
  connect(*server);
  std::string response;
  EXPECT_EQ(get_list_from_server("LIST", &response, [](char*) {}), 1);
  EXPECT_TRUE(FakeCancelWindows.empty());
  EXPECT_EQ(FakeAbortCalls, 0);
  EXPECT_TRUE(fakeNntpFinish(*server));
}

// After the first list a too long one (a rescan) is reported and changes nothing else.
TEST_F(EndlessReply, ATooLongListLaterIsReported) {
  app_resources.maxGroups = 2;
  FakeScript s = opening();
  fakeExpect(s, "LIST");
  fakeSendBlock(s, "215 list follows", {"zaf.a 7 1 y", "zaf.b 7 1 y"});
  fakeExpect(s, "LIST");
  fakeSendBlock(s, "215 list follows", {"zaf.a 7 1 y", "zaf.b 7 1 y", "zaf.c 7 1 y"});
  std::unique_ptr<FakeNntp> server = fakeNntpStart(s);
  connect(*server);
  getactive(false);
  EXPECT_EQ(active_read, 1);
  getactive(false);
  EXPECT_EQ(active_read, 1);
  EXPECT_NE(FakeInfoWindowText.find("The news server's answer to `LIST' lists more than 2 groups"),
            std::string::npos)
      << FakeInfoWindowText;
  fakeNntpFinish(*server, 100);
}

using EndlessReplyDeathTest = EndlessReply;

TEST_F(EndlessReplyDeathTest, ATooLongFirstListEndsTheProgram) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto run = [this] {
    app_resources.maxGroups = 100;
    FakeScript s = opening();
    fakeExpect(s, "LIST");
    fakeSend(s, "215 list follows");
    std::vector<std::string> flood;
    for (int i = 0; i < 1000; ++i) flood.push_back("zaf.new" + std::to_string(i) + " 7 1 y");
    fakeSendLines(s, flood);
    std::unique_ptr<FakeNntp> server = fakeNntpStart(s);
    connect(*server);
    ZAFState = 0;  // the message then goes to standard error
    getactive(false);
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(255),
              "lists more than 100 groups");
}

}  // namespace
