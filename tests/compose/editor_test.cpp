// The signature, the editor's command line and file, and the watch over the editor process.
#include "compose/editor.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>

#include "compose/compose_fixture.h"
#include "core/process.h"
#include "core/resources.h"

namespace {

// Exercises signature lookup, editor command lines, draft file states and child watching against
// real files, shells and processes in a scratch directory. Setup points the signature setting at
// `base`, where no test has written a file yet, and turns the signature switches off, so a test
// turns on just the one it is about. Settings live in the global `app_resources`, so what a test
// changes there has to be put back before the next one. The process test depends on order: the
// pipe exists before the editor starts, and the watch is ended before the pipe is closed.
class EditorTest : public ComposeTest {
 protected:
  std::string base;
  void SetUp() override {
    ComposeTest::SetUp();
    base = dir.path + "/sig";
    app_resources.signatureFile = base.c_str();
    app_resources.executableSignatures = false;
    app_resources.localSignatures = false;
    app_resources.signatureNotify = false;
  }
  void TearDown() override {
    app_resources.executableSignatures = false;
    ComposeTest::TearDown();
  }
};

TEST_F(EditorTest, CommandLineQuotesWhatItSubstitutes) {
  // The shell gets exactly the file and display names as arguments, whatever they hold.
  std::string args = dir.path + "/args";
  // Each argument is printed in brackets on its own line, so a name that was split at a blank or
  // expanded by the shell would change the output.
  std::string show = script("show", "for a in \"$@\"; do echo \"[$a]\"; done > '" + args + "'\n");
  const std::string file = dir.path + "/it's $(touch " + dir.path + "/ran) `x`;|&.txt";
  // `%s` becomes the file, `%D` the display name and `%%` a single percent sign. For example `show
  // 100%% %s` prints `[100%]` and then the file.
  struct Case {
    std::string format;
    std::string expected;
  } cases[] = {
      {show + " %s", "[" + file + "]\n"},
      {show + " %D %s", "[:7 $HOME]\n[" + file + "]\n"},
      {show + " %s %D", "[" + file + "]\n[:7 $HOME]\n"},
      {show + " 100%% %s", "[100%]\n[" + file + "]\n"},
      {show + " -x", "[-x]\n[" + file + "]\n"},  // no %s: the file comes last
  };
  for (const Case& c : cases) {
    // Unquoted, the display name would arrive as two arguments, with HOME expanded in the second.
    std::string line = editorCommandLine(c.format.c_str(), file, ":7 $HOME");
    ProcessStatus status = processRun(processShellCommand(line), nullptr, nullptr);
    EXPECT_TRUE(processSucceeded(status)) << line;
    EXPECT_EQ(testReadFile(args), c.expected) << c.format;
  }
  // The file name contains a `touch` of this path, so its existence would mean that the shell had
  // run part of the name.
  EXPECT_NE(access((dir.path + "/ran").c_str(), F_OK), 0);
}

TEST_F(EditorTest, SignatureLookupAndLimits) {
  // The most specific file wins: for zaf.test.alpha, `-zaf.test` beats `-zaf`, which beats the
  // bare name. A text that already starts with the separator gets no second one. Too long a text
  // is refused, not cut: 331 characters pass, 400 do not.
  struct Case {
    std::vector<std::pair<std::string, std::string>> files;  // name suffix, content
    int mode;
    bool found;
    std::string text;
  } cases[] = {
      {{{"", "plain\n"}}, COMPOSE_POST, true, "-- \nplain\n"},
      {{{"", "-- \nhas its separator\n"}}, COMPOSE_POST, true, "-- \nhas its separator\n"},
      {{{"", "plain\n"}, {".mail", "for mail\n"}}, COMPOSE_MAIL, true, "-- \nfor mail\n"},
      {{{"", "plain\n"}, {"-zaf", "top\n"}, {"-zaf.test", "middle\n"}}, COMPOSE_POST, true,
       "-- \nmiddle\n"},
      {{{"", std::string(400, 'x')}}, COMPOSE_POST, false, ""},
      {{{"", std::string(331, 'x')}}, COMPOSE_POST, true, "-- \n" + std::string(331, 'x')},
      {{}, COMPOSE_POST, false, ""},
  };
  struct Header h;
  h.group = CurrentGroup;  // zaf.test.alpha
  for (const Case& c : cases) {
    // Clears the names an earlier case may have written. Otherwise the `-zaf.test` file would
    // still be found by the length cases after it. A new suffix in the table must be added here
    // too.
    for (const char* suffix : {"", ".mail", "-zaf", "-zaf.test"}) unlink((base + suffix).c_str());
    for (const auto& [suffix, content] : c.files) testWriteFile(base + suffix, content);
    std::string text;
    EXPECT_EQ(signatureFile(c.mode, h, &text), c.found) << c.text;
    EXPECT_EQ(text, c.text);
  }
}

TEST_F(EditorTest, LocalSignaturesFromTheGroupDirectoryUpToTheSaveDirectory) {
  app_resources.localSignatures = true;
  std::string save = dir.path + "/News";
  free(app_resources.expandedSaveDir);
  // The field is released with `free`, so its value has to come from `strdup`.
  app_resources.expandedSaveDir = strdup(save.c_str());
  std::error_code made;
  std::filesystem::create_directories(save + "/zaf/test/alpha", made);
  ASSERT_FALSE(made) << made.message();
  testWriteFile(base, "plain\n");
  struct Header h;
  h.group = CurrentGroup;  // zaf.test.alpha: News/zaf/test/alpha, News/zaf/test, News/zaf, News
  // Files stay in place from one case to the next, and each new one lies nearer to the group's own
  // directory. The order of the rows therefore matters: each row shows that the nearer file beats
  // those written before it.
  struct Case {
    const char* file;  // below the save directory; null: none
    std::string text;
  } cases[] = {
      {nullptr, "-- \nplain\n"},
      {"/SIGNATURE", "-- \nsave directory\n"},
      {"/zaf/SIGNATURE", "-- \nzaf\n"},
      {"/zaf/test/alpha/SIGNATURE", "-- \nalpha\n"},
  };
  for (const Case& c : cases) {
    // Drops the four characters of the separator, so the file holds `zaf\n` and the lookup has to
    // add `-- \n` itself.
    if (c.file) testWriteFile(save + c.file, c.text.substr(4));
    std::string text;
    EXPECT_TRUE(signatureFile(COMPOSE_POST, h, &text));
    EXPECT_EQ(text, c.text);
  }
  free(app_resources.expandedSaveDir);
  // Cleared after the `free`, so that later code that frees the field does not free the same
  // memory twice.
  app_resources.expandedSaveDir = nullptr;
}

TEST_F(EditorTest, SignatureProgramGetsTheGroupNameAsOneArgument) {
  app_resources.executableSignatures = true;
  std::string marker = dir.path + "/ran";
  // `printf` reuses its format for each argument, so the count, the program's name and the
  // arguments come out with a bar after each. The script is called `sig` because that is the file
  // `base` names.
  script("sig", "printf '%s|' \"$#\" \"$0\" \"$1\" \"$2\" \"$3\"\n");
  Newsgroup* odd = addGroup(("zaf.test.$(touch " + marker + ");x y").c_str(), 0);
  struct Header h;
  h.group = odd;
  std::string text;
  ASSERT_TRUE(signatureFile(COMPOSE_FOLLOWUP, h, &text));
  EXPECT_EQ(text, "-- \n3|" + base + "|" + odd->name + "|" + PostingModeStrings[COMPOSE_FOLLOWUP] +
                      "|NIL|");
  EXPECT_NE(access(marker.c_str(), F_OK), 0);
}

TEST_F(EditorTest, FileStateSeesAChangeWithinTheSameSecond) {
  std::string name;
  EditorFileState written, now;
  int error = 0;
  ASSERT_TRUE(editorWriteFile("Subject: x\n\nbody\n", &name, &written, &error));
  struct stat st;
  ASSERT_EQ(stat(name.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_TRUE(editorFileState(name.c_str(), &now, &error));
  EXPECT_TRUE(now == written);
  // Same size, same second, another nanosecond: changed.
  testWriteFile(name, "Subject: y\n\nbody\n", 0600);
  // Moves the modification time by one nanosecond. The modulo keeps the value in range: 999999999
  // becomes 0, still within the same second.
  struct timespec times[2] = {written.mtime, written.mtime};
  times[1].tv_nsec = (written.mtime.tv_nsec + 1) % 1000000000;
  ASSERT_EQ(utimensat(AT_FDCWD, name.c_str(), times, 0), 0);
  ASSERT_TRUE(editorFileState(name.c_str(), &now, &error));
  EXPECT_FALSE(now == written);
  unlink(name.c_str());
}

TEST_F(EditorTest, OnlyTheEditorIsReapedByTheSignal) {
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  int error = 0;
  ASSERT_TRUE(editorStart("sleep 0.3", ends[1], &error));
  EXPECT_TRUE(editorRunning());
  // Another child ending meanwhile keeps its exit status for its caller.
  ProcessStatus other = processRun({"/bin/sh", "-c", "exit 3"}, nullptr, nullptr);
  EXPECT_TRUE(other.exited);
  EXPECT_EQ(other.exitCode, 3);
  // Each child's end wakes the pipe; the editor's end is seen after one of the wake-ups.
  int wakeUps = 0;
  // Waits at most 50 rounds of 100 ms, about five seconds. A poll interrupted by a signal does not
  // return 1 and simply uses up a round.
  bool ended = false;
  for (int i = 0; i < 50 && !ended; ++i) {
    struct pollfd p = {ends[0], POLLIN, 0};
    if (poll(&p, 1, 100) == 1) {
      char bytes[16];
      if (read(ends[0], bytes, sizeof bytes) > 0) ++wakeUps;
      ended = editorEnded();
    }
  }
  EXPECT_TRUE(ended);
  // Two ends can be taken by a single read of up to 16 bytes, so the exact number of wake-ups is
  // not fixed.
  EXPECT_GE(wakeUps, 1);
  EXPECT_FALSE(editorRunning());
  // The handler must not write to the descriptor's number once it is closed (and maybe reused).
  processWatchChildren(-1);
  close(ends[0]);
  close(ends[1]);
}

}  // namespace
