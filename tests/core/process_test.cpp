// Child processes: argument vectors, inherited descriptors, exit status and start failures.
#include "core/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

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

}  // namespace
