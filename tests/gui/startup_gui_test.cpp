// The real zaf binary under Xvfb: start-up, the usage text, the lock file and the signals that
// end the program.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/resources.h"
#include "support/fake_nntp.h"
#include "support/inn_server.h"
#include "support/subprocess.h"
#include "support/testdir.h"
#include "support/xvfb.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

const std::string ZAF = std::string(ZAF_BINARY_DIR) + "/src/zaf";

// One run of zaf with its output collected in files of the scratch directory.
struct ZafRun : TestProcess {
  std::string out, err;

  bool start(const std::string& home, const std::string& display,
             const std::vector<std::string>& args) {
    out = home + "/zaf.out";
    err = home + "/zaf.err";
    env.insert(env.begin(), {{"DISPLAY", display}, {"HOME", home}});
    unset = {"NNTPSERVER"};
    std::vector<std::string> argv{ZAF};
    argv.insert(argv.end(), args.begin(), args.end());
    return TestProcess::start(argv, out, err);
  }
};

int tool(const std::vector<std::string>& argv, std::string* out = nullptr) {
  std::string err;
  return testRunProcess(argv, "", out, &err);
}

// The id of the first window whose name matches `pattern`, waiting up to `seconds`.
std::string waitForWindow(const std::string& display, const std::string& pattern,
                          int seconds = 20) {
  auto end = Clock::now() + std::chrono::seconds(seconds);
  while (Clock::now() < end) {
    std::string out;
    if (tool({"env", "DISPLAY=" + display, "xdotool", "search", "--onlyvisible", "--name",
              pattern},
             &out) == 0 &&
        !out.empty())
      return out.substr(0, out.find('\n'));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return std::string();
}

struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
};

Geometry windowGeometry(const std::string& display, const std::string& window) {
  std::string out;
  tool({"env", "DISPLAY=" + display, "xdotool", "getwindowgeometry", "--shell", window}, &out);
  Geometry g;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq);
    int value = atoi(line.c_str() + eq + 1);
    if (key == "X") g.x = value;
    if (key == "Y") g.y = value;
    if (key == "WIDTH") g.width = value;
    if (key == "HEIGHT") g.height = value;
  }
  return g;
}

// Saves a screenshot of the whole screen as PNG; true on success.
bool screenshot(const std::string& display, const std::string& png) {
  std::string command = "xwd -root -silent -display " + display + " | convert xwd:- '" + png + "'";
  return tool({"sh", "-c", command}) == 0 && exists(png);
}

// The share of dark pixels in a region of a screenshot (text on the white info line).
double darkShare(const std::string& png, const Geometry& g) {
  std::string out;
  std::string crop = std::to_string(g.width) + "x" + std::to_string(g.height) + "+" +
                     std::to_string(g.x) + "+" + std::to_string(g.y);
  tool({"convert", png, "-crop", crop, "-colorspace", "Gray", "-threshold", "50%", "-negate",
        "-format", "%[fx:mean]", "info:"},
       &out);
  return atof(out.c_str());
}

// Polls `condition` until it holds (true) or `seconds` pass (false).
template <typename Condition>
bool waitUntil(Condition condition, int seconds = 10, int stepMs = 50) {
  auto end = Clock::now() + std::chrono::seconds(seconds);
  while (!condition()) {
    if (Clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(stepMs));
  }
  return true;
}

bool contains(const std::vector<std::string>& lines, const std::string& line) {
  for (const std::string& l : lines)
    if (l == line) return true;
  return false;
}

// A news server that records every line and answers the start-up commands.
struct RecordingServer {
  int port = 0;
  int modeReaderDelayMs = 0;  // a slow server keeps the start-up frame up this long
  std::unique_ptr<FakeNntp> server;

  bool start() {
    FakeScript s;
    fakeSend(s, "200 recording server ready");
    fakeServe(s, {{"MODE READER", {"200 reader"}, modeReaderDelayMs},
                  {"LIST*", {"215 list follows", "zaf.rec.one 0000000003 0000000001 y", "."}},
                  {"NEWGROUPS*", {"231 none", "."}},
                  {"QUIT", {"205 bye"}}});
    server = fakeNntpStart(s);
    port = server ? fakeNntpPort(*server) : 0;
    return server != nullptr;
  }
  std::vector<std::string> received() {
    return server ? fakeNntpReceived(*server) : std::vector<std::string>{};
  }
  // The options that point zaf at this server.
  std::vector<std::string> options() const {
    return {"-nntpServer", "127.0.0.1", "-xrm", "Zaf.nntpPort: " + std::to_string(port)};
  }
  // Waits until zaf asked for the group list (it is then up and idle).
  void waitForList() {
    waitUntil([this] { return contains(received(), "LIST"); });
  }
};


class ZafGui : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x.start()) << "Xvfb did not start";
    lock = dir.path + "/.zaflock";
  }
  std::string title() { return std::string("^zaf - version "); }
  // Starts zaf against `server` and waits until its window is up and it asked for the list.
  void startUp(ZafRun& zaf, RecordingServer& server) {
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(zaf.start(dir.path, x.display, server.options()));
    ASSERT_FALSE(waitForWindow(x.display, title()).empty()) << readFile(zaf.err);
    server.waitForList();
  }
  // What a lock file of this process's host names for `pid`.
  std::string lockLine(pid_t pid) {
    char host[64] = "";
    gethostname(host, sizeof host - 1);
    return std::string(host) + " " + std::to_string(pid) + "\n";
  }
  TestDir dir;
  Xvfb x{"1024x900x24"};
  std::string lock;
};

TEST_F(ZafGui, UnknownOptionPrintsTheUsageTextAndExitsZero) {
  ZafRun zaf;
  ASSERT_TRUE(zaf.start(dir.path, x.display, {"-bogus", "+what", "-xrm", "Zaf.a: b", "x:y"}));
  ASSERT_TRUE(zaf.wait());
  EXPECT_EQ(zaf.status, 0);
  // The toolkit's own options are gone; the argument with a colon is not named.
  std::string expected = "Unknown options: -bogus +what\n\nusage: " + ZAF + "\n";
  std::string out = readFile(zaf.out);
  EXPECT_EQ(out.substr(0, expected.size()), expected);
  char a[] = "-bogus", b[] = "+what", c[] = "x:y";
  std::vector<char*> argv = {const_cast<char*>(ZAF.c_str()), a, b, c};
  EXPECT_EQ(out, resourcesUsageText(4, argv.data()));
  EXPECT_FALSE(exists(lock));  // the usage comes before the lock
}

TEST_F(ZafGui, ShowsItsWindowWithTheStartUpInfoLine) {
  RecordingServer server;
  server.modeReaderDelayMs = 3000;
  ASSERT_TRUE(server.start());
  ZafRun zaf;
  ASSERT_TRUE(zaf.start(dir.path, x.display, server.options()));
  std::string window = waitForWindow(x.display, title());
  ASSERT_FALSE(window.empty()) << readFile(zaf.err);
  // While the server thinks about MODE READER, the start-up frame shows the connection.
  waitUntil([&] { return !server.received().empty(); }, 10, 20);
  ASSERT_EQ(server.received().at(0), "MODE READER");
  std::string png = std::string(ZAF_BINARY_DIR) + "/tests/gui/startup-window.png";
  Geometry g = windowGeometry(x.display, window);
  EXPECT_GT(g.width, 0);
  // The info line is the top strip of the window: text on it means dark pixels there, while
  // the rest of the start-up frame is empty.
  EXPECT_TRUE(waitUntil([&] {
    return screenshot(x.display, png) && darkShare(png, {g.x + 2, g.y + 2, 400, 12}) > 0.02;
  }, 2, 100)) << "no text on the info line";
  EXPECT_LT(darkShare(png, {g.x + 2, g.y + 40, 600, 600}), 0.001);
  EXPECT_EQ(readFile(lock), lockLine(zaf.pid));
  server.waitForList();
  kill(zaf.pid, SIGHUP);
  ASSERT_TRUE(zaf.wait());
  EXPECT_EQ(zaf.status, 0) << readFile(zaf.err);
}

TEST_F(ZafGui, ConnectsToTheRealNewsServer) {
  const InnServer* inn = innServer();
  ASSERT_NE(inn, nullptr);
  ZafRun zaf;
  ASSERT_TRUE(zaf.start(dir.path, x.display,
                        {"-nntpServer", inn->host, "-xrm",
                         "Zaf.nntpPort: " + std::to_string(inn->port), "-xrm",
                         "*Information.geometry: 300x100+700+700"}));
  std::string window = waitForWindow(x.display, title());
  ASSERT_FALSE(window.empty()) << readFile(zaf.err);
  std::string png = std::string(ZAF_BINARY_DIR) + "/tests/gui/startup-inn.png";
  // The first mode lists the server's groups at the top of the window.
  Geometry g = windowGeometry(x.display, window);
  EXPECT_TRUE(waitUntil([&] {
    return screenshot(x.display, png) && darkShare(png, {g.x + 2, g.y + 2, 400, 60}) > 0.02;
  }, 20, 100)) << "no groups listed";
  kill(zaf.pid, SIGHUP);
  ASSERT_TRUE(zaf.wait());
  EXPECT_EQ(zaf.status, 0) << readFile(zaf.err);
  EXPECT_FALSE(exists(lock));
}

TEST_F(ZafGui, HangUpQuitsThroughTheShutdownStep) {
  RecordingServer server;
  ZafRun zaf;
  ASSERT_NO_FATAL_FAILURE(startUp(zaf, server));
  ASSERT_TRUE(exists(lock));
  kill(zaf.pid, SIGHUP);
  ASSERT_TRUE(zaf.wait());
  EXPECT_EQ(zaf.status, 0) << readFile(zaf.err);
  EXPECT_FALSE(exists(lock));
  EXPECT_EQ(server.received().back(), "QUIT");
}

TEST_F(ZafGui, TerminateShowsTheCaughtSignalDialogAndEndsByTheSignal) {
  RecordingServer server;
  ZafRun zaf;
  ASSERT_NO_FATAL_FAILURE(startUp(zaf, server));
  kill(zaf.pid, SIGTERM);
  std::string dialog = waitForWindow(x.display, "^ZAF: ");
  ASSERT_FALSE(dialog.empty());
  // The clean-up ran before the message: lock gone, server told goodbye.
  EXPECT_FALSE(exists(lock));
  EXPECT_EQ(server.received().back(), "QUIT");
  std::string png = std::string(ZAF_BINARY_DIR) + "/tests/gui/caught-signal.png";
  ASSERT_TRUE(screenshot(x.display, png));
  // "abort" is the first button, at the dialog's lower left.
  Geometry g = windowGeometry(x.display, dialog);
  tool({"env", "DISPLAY=" + x.display, "xdotool", "mousemove", std::to_string(g.x + 20),
        std::to_string(g.y + g.height - 16), "click", "1"});
  ASSERT_TRUE(zaf.wait());
  EXPECT_EQ(zaf.status, 128 + SIGTERM) << readFile(zaf.err);
}

TEST_F(ZafGui, LockHeldByALiveProcessEndsTheStart) {
  TestLiveChild holder;
  const pid_t live = holder.pid;
  std::ofstream(lock) << lockLine(live);
  ZafRun zaf;
  ASSERT_TRUE(zaf.start(dir.path, x.display, {"-nntpServer", "127.0.0.1"}));
  ASSERT_TRUE(zaf.wait());
  EXPECT_EQ(zaf.status, 255);
  char host[64] = "";
  gethostname(host, sizeof host - 1);
  EXPECT_EQ(readFile(zaf.err), "A ZAF of yours is running on " + std::string(host) +
                                   " as process " + std::to_string(live) +
                                   ".\nIf it is no longer running, remove the file \"" + lock +
                                   "\".\n");
  EXPECT_EQ(readFile(lock), lockLine(live));
}

TEST_F(ZafGui, StaleLockIsReplacedAndEmptyLockSettingTakesNone) {
  const pid_t dead = testDeadPid();
  std::ofstream(lock) << lockLine(dead);
  RecordingServer server;
  ZafRun zaf;
  ASSERT_NO_FATAL_FAILURE(startUp(zaf, server));
  EXPECT_EQ(readFile(lock), lockLine(zaf.pid));
  kill(zaf.pid, SIGHUP);
  ASSERT_TRUE(zaf.wait());
  EXPECT_FALSE(exists(lock));

  RecordingServer second;
  ASSERT_TRUE(second.start());
  ZafRun unlocked;
  ASSERT_TRUE(unlocked.start(dir.path, x.display,
                             {"-lockFile", "", "-nntpServer", "127.0.0.1", "-xrm",
                              "Zaf.nntpPort: " + std::to_string(second.port)}));
  ASSERT_FALSE(waitForWindow(x.display, title()).empty()) << readFile(unlocked.err);
  EXPECT_FALSE(exists(lock));
  kill(unlocked.pid, SIGHUP);
  ASSERT_TRUE(unlocked.wait());
  EXPECT_EQ(unlocked.status, 0);
}

// A .newsrc the scanner cannot get through (a directory, a 100 KB group name) ends the program
// with the reason in the exit dialog while the window stays, not only on standard error; the
// lock goes, the .newsrc stays as it was, and "abort" ends with status 255.
TEST_F(ZafGui, FatalNewsrcErrorIsShownInTheExitDialog) {
  const std::string newsrc = dir.path + "/.newsrc";
  const struct {
    const char* what;
    bool directory;
    std::string content;
    const char* scanner;
  } cases[] = {
      {"a directory", true, "", "input in flex scanner failed\n"},
      {"a 100 KB group name", false, "zaf.rec.one: 1\n" + std::string(100 * 1024, 'n') + ": 1\n",
       "input buffer overflow, can't enlarge buffer because scanner uses REJECT\n"},
  };
  for (const auto& c : cases) {
    if (c.directory)
      ASSERT_EQ(mkdir(newsrc.c_str(), 0755), 0);
    else
      std::ofstream(newsrc) << c.content;
    RecordingServer server;
    ASSERT_TRUE(server.start());
    ZafRun zaf;
    ASSERT_TRUE(zaf.start(dir.path, x.display, server.options()));
    std::string dialog = waitForWindow(x.display, "^ZAF: ");
    ASSERT_FALSE(dialog.empty()) << c.what << ": " << readFile(zaf.err);
    EXPECT_FALSE(waitForWindow(x.display, title(), 1).empty()) << c.what << ": window gone";
    EXPECT_FALSE(exists(lock)) << c.what;
    // The dialog holds the message: text in its upper part, above the buttons.
    std::string png = std::string(ZAF_BINARY_DIR) + "/tests/gui/fatal-newsrc.png";
    ASSERT_TRUE(screenshot(x.display, png));
    Geometry g = windowGeometry(x.display, dialog);
    EXPECT_GT(g.width, 250) << c.what << ": too narrow for the message";
    EXPECT_GT(darkShare(png, {g.x + 4, g.y + 4, g.width - 8, g.height / 3}), 0.01) << c.what;
    tool({"env", "DISPLAY=" + x.display, "xdotool", "mousemove", std::to_string(g.x + 20),
          std::to_string(g.y + g.height - 16), "click", "1"});
    ASSERT_TRUE(zaf.wait()) << c.what;
    EXPECT_EQ(zaf.status, 255) << c.what;
    EXPECT_NE(readFile(zaf.err).find(c.scanner), std::string::npos) << c.what;
    testExpectUntouched(newsrc, c.directory, c.content, c.what);
  }
}

// A lock that names no host and process (left empty by a full disk or a kill, or garbage with
// escape sequences) does not block the start: it is reported and replaced by this process's.
TEST_F(ZafGui, LockNamingNobodyIsReportedAndReplaced) {
  for (const std::string& content : {std::string(""), std::string("\x1b[2J\x1b]0;x\x07")}) {
    std::ofstream(lock) << content;
    RecordingServer server;
    ZafRun zaf;
    ASSERT_NO_FATAL_FAILURE(startUp(zaf, server));
    EXPECT_EQ(readFile(lock), lockLine(zaf.pid));
    std::string err = readFile(zaf.err);
    EXPECT_NE(err.find("The lock file `" + lock + "' names no host and process:\n\tit is stale "
                       "and is replaced.\n"),
              std::string::npos)
        << err;
    kill(zaf.pid, SIGHUP);
    ASSERT_TRUE(zaf.wait());
    EXPECT_EQ(zaf.status, 0);
    EXPECT_FALSE(exists(lock));
  }
}

// A temporary directory that does not exist (as the setting and in TMPDIR) is reported, and the
// program's private directory is made in /tmp; nothing lands in the working directory.
TEST_F(ZafGui, BadTemporaryDirectoryIsReportedAndTmpUsed) {
  std::string work = dir.path + "/work";
  ASSERT_EQ(mkdir(work.c_str(), 0755), 0);
  RecordingServer server;
  ASSERT_TRUE(server.start());
  ZafRun zaf;
  zaf.cwd = work;
  zaf.env = {{"TMPDIR", "/nonexistent-tmpdir"}};
  ASSERT_TRUE(zaf.start(dir.path, x.display,
                        {"-tmpDir", "/nonexistent", "-nntpServer", "127.0.0.1", "-xrm",
                         "Zaf.nntpPort: " + std::to_string(server.port)}));
  ASSERT_FALSE(waitForWindow(x.display, title()).empty()) << readFile(zaf.err);
  std::string err = readFile(zaf.err);
  EXPECT_NE(err.find("Cannot make a private directory in the temporary directory "
                     "`/nonexistent':\n\tNo such file or directory.\n\tUsing /tmp instead.\n"),
            std::string::npos)
      << err;
  kill(zaf.pid, SIGHUP);
  ASSERT_TRUE(zaf.wait());
  EXPECT_EQ(zaf.status, 0) << readFile(zaf.err);
  std::string listing;
  tool({"ls", "-A", work}, &listing);
  EXPECT_EQ(listing, "");
}

}  // namespace
