// Child processes: argument vectors, inherited descriptors, exit status and start failures, and
// the watched children whose end comes through the wake-up pipe.
#include "core/process.h"
#include "support/subprocess.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <map>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/testdir.h"

namespace {

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

class ProcessTest : public TestDirTest {};

// Blanks, quotes, substitutions and shell punctuation reach the program as they are; nothing
// is run by a shell on the way.
TEST_F(ProcessTest, ArgumentsReachTheChildUnchanged) {
  std::string marker = dir.path + "/ran";
  const std::vector<std::string> args = {
      "two words", "'single'", "\"double\"", "$(touch " + marker + ")", "`touch " + marker + "`",
      "; touch " + marker, "*", "", "back\\slash", "$HOME", "a\nb"};
  std::vector<std::string> argv = {"printf", "%s\\0"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string output;
  ProcessStatus status = processRun(argv, nullptr, &output);
  ASSERT_TRUE(processSucceeded(status)) << processStatusText(status);
  std::vector<std::string> received;
  for (size_t from = 0; from < output.size();) {
    size_t nul = output.find('\0', from);
    ASSERT_NE(nul, std::string::npos);
    received.push_back(output.substr(from, nul - from));
    from = nul + 1;
  }
  EXPECT_EQ(received, args);
  EXPECT_FALSE(exists(marker));
}

// The child sees its standard descriptors and the ones asked for, nothing else of ours, even
// descriptors opened without close-on-exec.
TEST_F(ProcessTest, ChildInheritsOnlyTheDescriptorsAskedFor) {
  int leaked = open("/dev/null", O_RDONLY);  // no O_CLOEXEC on purpose
  int kept = open("/dev/null", O_RDONLY | O_CLOEXEC);
  int high = fcntl(leaked, F_DUPFD, 200);
  ASSERT_GE(leaked, 0);
  ASSERT_GE(kept, 0);
  ASSERT_GE(high, 200);
  for (bool keep : {false, true}) {
    std::string output;
    std::vector<int> keepFds;
    if (keep) keepFds = {kept};
    // The shell lists its own descriptors (its $$ is the child itself).
    ProcessStatus status =
        processRun({"/bin/sh", "-c", "ls /proc/$$/fd"}, nullptr, &output, keepFds);
    ASSERT_TRUE(processSucceeded(status)) << processStatusText(status);
    std::set<std::string> fds;
    for (const std::string& line : lines(output)) fds.insert(line);
    std::set<std::string> expected = {"0", "1", "2"};
    if (keep) expected.insert(std::to_string(kept));
    EXPECT_EQ(fds, expected) << output;
  }
  close(leaked);
  close(kept);
  close(high);
}

TEST_F(ProcessTest, ExitStatusAndSignalReachTheCaller) {
  static const struct {
    const char* script;
    bool exited;
    int code;
    int signal;
    const char* text;
  } cases[] = {
      {"exit 0", true, 0, 0, "exited with status 0"},
      {"exit 3", true, 3, 0, "exited with status 3"},
      {"kill -KILL $$", false, -1, SIGKILL, "was killed by signal 9 (Killed)"},
      {"kill -TERM $$", false, -1, SIGTERM, "was killed by signal 15 (Terminated)"},
  };
  for (const auto& c : cases) {
    ProcessStatus status = processRun({"/bin/sh", "-c", c.script}, nullptr, nullptr);
    EXPECT_TRUE(status.started) << c.script;
    EXPECT_EQ(status.exited, c.exited) << c.script;
    EXPECT_EQ(status.exitCode, c.code) << c.script;
    EXPECT_EQ(status.signal, c.signal) << c.script;
    EXPECT_EQ(processStatusText(status), c.text) << c.script;
  }
}

TEST_F(ProcessTest, MissingOrUnrunnableProgramIsAClearError) {
  std::string notExecutable = dir.path + "/script";
  {
    FILE* f = fopen(notExecutable.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("#!/bin/sh\nexit 0\n", f);
    fclose(f);
    chmod(notExecutable.c_str(), 0600);
  }
  static const struct {
    std::string program;
    int error;
  } cases[] = {
      {"/nonexistent/program", ENOENT},
      {"zaf-no-such-program-anywhere", ENOENT},
      {notExecutable, EACCES},
      {dir.path, EACCES},  // a directory
  };
  for (const auto& c : cases) {
    ChildProcess child;
    ProcessStatus status;
    EXPECT_FALSE(processStart({c.program}, ProcessOptions{}, &child, &status)) << c.program;
    EXPECT_FALSE(status.started) << c.program;
    EXPECT_EQ(status.startError, c.error) << c.program;
    EXPECT_EQ(child.pid, -1) << c.program;
    EXPECT_EQ(processStatusText(status), std::string("could not be started: ") + strerror(c.error))
        << c.program;
  }
}

// Input and output go at once, so a child that echoes a lot never blocks; a child that does
// not read its input ends normally and the program goes on.
TEST_F(ProcessTest, InputAndOutputPipes) {
  std::string big(3 << 20, 'x');
  for (size_t i = 0; i < big.size(); i += 97) big[i] = '\n';
  std::string_view input(big);
  std::string output;
  ProcessStatus status = processRun({"cat"}, &input, &output);
  EXPECT_TRUE(processSucceeded(status)) << processStatusText(status);
  EXPECT_EQ(output, big);

  status = processRun({"true"}, &input, nullptr);
  EXPECT_TRUE(processSucceeded(status)) << processStatusText(status);

  // Without input the child reads the null device.
  output.clear();
  status = processRun({"wc", "-c"}, nullptr, &output);
  EXPECT_TRUE(processSucceeded(status));
  EXPECT_EQ(output, "0\n");
}

// The asynchronous form: started, polled while it runs, then finished.
TEST_F(ProcessTest, StartedChildIsPolledUntilItEnds) {
  ProcessOptions options;
  options.input = PROCESS_PIPE;
  ChildProcess child;
  ProcessStatus status;
  ASSERT_TRUE(processStart({"/bin/sh", "-c", "read line; exit 7"}, options, &child, &status));
  EXPECT_GT(child.pid, 0);
  EXPECT_FALSE(processPoll(&child, &status));
  ASSERT_TRUE(utWriteAll(child.input.fd, "go\n"));
  for (int i = 0; i < 500 && !processPoll(&child, &status); ++i) usleep(10000);
  EXPECT_TRUE(status.exited);
  EXPECT_EQ(status.exitCode, 7);
  EXPECT_EQ(child.pid, -1);
}

// ---- Watched children ----

// The event loop's part, played by the test: the wake-up pipe's read end, and the ends reported.
class WatchTest : public ProcessTest {
 protected:
  TestChildWatch watch;

  void SetUp() override { ASSERT_TRUE(watch.start()); }
  void TearDown() override {
    watch.stop();
    processWatchedReset();
  }
  bool reapUntil(const std::function<bool()>& done) { return watch.reapUntil(done); }

  // A file of `size` bytes, open for reading.
  int bigFile(const std::string& name, size_t size, std::string* content) {
    content->assign(size, 'a');
    for (size_t i = 0; i < size; i += 71) (*content)[i] = '\n';
    EXPECT_TRUE(testWriteFile(name, *content, 0600));
    return open(name.c_str(), O_RDONLY | O_CLOEXEC);
  }
};

// Several children at once: each end is told once, with how it ended, from the event loop's
// side only (nothing is reported before the wake-up is handled).
TEST_F(WatchTest, EachEndIsToldOnceThroughTheWakeUpPipe) {
  static const struct {
    const char* script;
    const char* text;
  } cases[] = {
      {"exit 0", "exited with status 0"},
      {"exit 3", "exited with status 3"},
      {"sleep 0.2; exit 4", "exited with status 4"},
      {"kill -TERM $$", "was killed by signal 15 (Terminated)"},
      {"/nonexistent/zaf-program", "exited with status 127"},
  };
  std::map<std::string, std::vector<std::string>> told;
  for (const auto& c : cases) {
    ProcessStatus status;
    std::string script = c.script;
    ASSERT_TRUE(processStartWatched({"/bin/sh", "-c", script}, ProcessOptions{},
                                    [&told, script](const ProcessStatus& s) {
                                      told[script].push_back(processStatusText(s));
                                    },
                                    &status))
        << c.script;
    EXPECT_TRUE(status.started) << c.script;
  }
  EXPECT_TRUE(told.empty());
  ASSERT_TRUE(reapUntil([&told] { return told.size() == std::size(cases); }));
  EXPECT_EQ(processWatchedCount(), 0u);
  EXPECT_EQ(processReapWatched(), 0u);
  for (const auto& c : cases)
    EXPECT_EQ(told[c.script], std::vector<std::string>{c.text}) << c.script;
}

// A child that cannot be started, and pipes (which a watched child cannot have): false with the
// reason, nothing is watched and the handler is never called.
TEST_F(WatchTest, AChildThatCannotStartIsNeverWatched) {
  int called = 0;
  auto handler = [&called](const ProcessStatus&) { ++called; };
  ProcessOptions pipeIn, pipeOut, noDescriptor;
  pipeIn.input = PROCESS_PIPE;
  pipeOut.output = PROCESS_PIPE;
  noDescriptor.input = PROCESS_DESCRIPTOR;  // inputFd -1
  static const struct {
    std::vector<std::string> argv;
    const ProcessOptions* options;
    int error;
  } cases[] = {
      {{"/nonexistent/program"}, nullptr, ENOENT},
      {{"zaf-no-such-program-anywhere"}, nullptr, ENOENT},
      {{"cat"}, &pipeIn, EINVAL},
      {{"cat"}, &pipeOut, EINVAL},
      {{"cat"}, &noDescriptor, EBADF},
  };
  for (const auto& c : cases) {
    ProcessStatus status;
    EXPECT_FALSE(processStartWatched(c.argv, c.options ? *c.options : ProcessOptions{}, handler,
                                     &status))
        << c.argv[0];
    EXPECT_FALSE(status.started) << c.argv[0];
    EXPECT_EQ(status.startError, c.error) << c.argv[0];
  }
  EXPECT_EQ(processWatchedCount(), 0u);
  EXPECT_EQ(processReapWatched(), 0u);
  EXPECT_EQ(called, 0);
}

// A child that never reads its input does not hold the starter up: its input is a file, not a
// pipe to be written.  Meanwhile another child reads, when it is ready to, the whole of a file
// removed as soon as it started; the first is told of when it is ended at last.
TEST_F(WatchTest, AChildThatDoesNotReadItsInputHoldsNothingUp) {
  std::string content;
  UniqueFd input(bigFile(dir.path + "/article", 3 << 20, &content));
  ASSERT_GE(input.fd, 0);
  std::string pidFile = dir.path + "/pid";
  ProcessOptions options;
  options.input = PROCESS_DESCRIPTOR;
  options.inputFd = input.fd;
  std::vector<std::string> ends;
  auto told = [&ends](const char* who) {
    return [&ends, who](const ProcessStatus& s) {
      ends.push_back(who + (" " + processStatusText(s)));
    };
  };
  ProcessStatus status;
  ASSERT_TRUE(processStartWatched(
      {"/bin/sh", "-c", "echo $$ > '" + pidFile + ".new' && mv '" + pidFile + ".new' '" +
                            pidFile + "' && exec sleep 1000"},
      options, told("sleeper"), &status));
  UniqueFd copy(open((dir.path + "/article").c_str(), O_RDONLY | O_CLOEXEC));
  options.inputFd = copy.fd;
  std::string out = dir.path + "/out", gate = dir.path + "/go";
  ASSERT_TRUE(processStartWatched(
      {"/bin/sh", "-c", "while [ ! -e '" + gate + "' ]; do sleep 0.05; done; cat > '" + out + "'"},
      options, told("cat"), &status));
  // Our descriptors and the file itself may go at once.
  copy.closeNow();
  ASSERT_EQ(unlink((dir.path + "/article").c_str()), 0);
  ASSERT_TRUE(testWriteFile(gate, ""));
  ASSERT_TRUE(reapUntil([&ends] { return !ends.empty(); }));
  EXPECT_EQ(ends, std::vector<std::string>{"cat exited with status 0"});
  EXPECT_EQ(testReadFile(out), content);
  EXPECT_EQ(processWatchedCount(), 1u);

  ASSERT_TRUE(reapUntil([&pidFile] { return testFileExists(pidFile); }));
  pid_t sleeper = atoi(testReadFile(pidFile).c_str());
  ASSERT_GT(sleeper, 1);
  ASSERT_EQ(kill(sleeper, SIGTERM), 0);
  ASSERT_TRUE(reapUntil([&ends] { return ends.size() == 2; }));
  EXPECT_EQ(ends.back(), "sleeper was killed by signal 15 (Terminated)");
  EXPECT_EQ(processWatchedCount(), 0u);
}

// A handler may start the next child (a queue of commands): it is watched like the first.
TEST_F(WatchTest, AHandlerMayStartTheNextChild) {
  std::vector<int> order;
  std::function<void(int)> startStep = [&](int step) {
    ProcessStatus status;
    ASSERT_TRUE(processStartWatched({"/bin/sh", "-c", "exit " + std::to_string(step)},
                                    ProcessOptions{},
                                    [&, step](const ProcessStatus& s) {
                                      order.push_back(s.exitCode);
                                      if (step < 3) startStep(step + 1);
                                    },
                                    &status));
  };
  startStep(1);
  ASSERT_TRUE(reapUntil([&order] { return order.size() == 3; }));
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(processWatchedCount(), 0u);
}

}  // namespace
