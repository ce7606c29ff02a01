// MH folders and RMAIL files: the profile look-up, filing through a capture script standing in
// for refile (with its arguments, the questions before a folder is made, and its failures), and
// RMAIL files written from scratch and appended to, byte for byte and read back by a Babyl
// reader no one here wrote.
#include "compose/refile.h"

#include <sys/stat.h>
#include <unistd.h>

#include "compose/save_fixture.h"
#include "core/process.h"

namespace {

// Saves articles through saveArticle, where a leading + in the name selects an MH folder and a
// leading @ an RMAIL file, and calls m_find and mhProgram directly for the look-ups. A test first
// serves its articles and queues answers in FakeConfirmAnswers, then compares the return value,
// the questions asked, the messages, the article's status bits and the files on disk. MhTest
// builds on SaveTest by adding a profile, a mail directory and a program to run in place of
// refile.
const std::string BABYL_HEADER =
    "BABYL OPTIONS: -*- rmail -*-\nVersion: 5\nLabels:\nNote: This is RMAIL file produced by "
    "ZAF:\nNote: if your are seeing this it means the file\nNote: has no messages in it.\n\037";

// The header goes in twice: once before the EOOH line and again as part of the whole article after
// it. The closing \037 lets the next message follow directly with its \f, so an expected file is
// the file header plus these strings in order.
std::string babylMessage(const Lines& article) {
  return "\f\n1,,\n" + headerOf(article) + "\n*** EOOH ***\n" + joined(article) + "\037";
}

// ---- The MH profile ----

TEST_F(SaveTest, ProfileLookUp) {
  EXPECT_EQ(m_find("path"), nullptr) << "no profile";
  // The entries differ in case and in the blanks after the colon. A value stops at the first
  // blank, so "Mail  trailing words" yields "Mail".
  ASSERT_TRUE(testWriteFile(home + "/.mh_profile",
                            "Editor: vi\nPATH:\t  Mail  trailing words\nDraft-Folder:drafts\n"
                            "Empty:\n"));
  // Keys match whatever their case, but only as a whole: "edit" does not find "Editor". An entry
  // without a value gives an empty string, which callers can tell from the null of a missing
  // entry.
  const struct {
    const char* key;
    const char* value;  // null: none
  } cases[] = {{"path", "Mail"}, {"Path", "Mail"}, {"draft-folder", "drafts"},
               {"empty", ""},    {"edit", nullptr}, {"Unknown", nullptr}};
  for (const auto& c : cases) {
    const char* got = m_find(c.key);
    if (!c.value)
      EXPECT_EQ(got, nullptr) << c.key;
    else
      EXPECT_STREQ(got, c.value) << c.key;
  }
  ASSERT_TRUE(testWriteFile(home + "/other_profile", "Path: /elsewhere\n"));
  // MH names a profile that is used instead of the one in HOME. The new answer also shows that the
  // value found earlier is not simply kept.
  setenv("MH", (home + "/other_profile").c_str(), 1);
  EXPECT_STREQ(m_find("path"), "/elsewhere");
  unsetenv("MH");
  unsetenv("HOME");
  EXPECT_EQ(m_find("path"), nullptr) << "no HOME and no MH";
  // The environment belongs to the whole process, so HOME is put back for what runs after this.
  setenv("HOME", home.c_str(), 1);
}

// ---- MH folders ----

class MhTest : public SaveTest {
 protected:
  // A member because mhPath is given a pointer into it, which has to stay valid, and bin
  // unchanged, while the test runs.
  std::string bin;
  void SetUp() override {
    SaveTest::SetUp();
    bin = home + "/mh-bin";
    ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
    app_resources.mhPath = bin.c_str();
    // Records its arguments and what the file held when it ran, and removes the file, as
    // refile does when it moves a file into a folder.
    writeScript(bin + "/refile",
                "printf '%s\\n' \"$@\" > \"$HOME/refile.args\"\n"
                "cat \"$2\" >> \"$HOME/refile.got\" && rm \"$2\"\n");
    // The relative path is taken below HOME, so folders are expected under home/Mail. That
    // directory has to exist already, since saving only creates folders inside it.
    ASSERT_TRUE(testWriteFile(home + "/.mh_profile", "path: Mail\n"));
    ASSERT_EQ(mkdir((home + "/Mail").c_str(), 0700), 0);
  }
  // Splits the recorded text into one entry per line. The loop relies on the newline that the
  // script's printf puts after each argument, and an argument containing a newline would come back
  // as two.
  Lines refileArgs() {
    Lines args;
    std::string text = testReadFile(home + "/refile.args");
    for (size_t at = 0; at < text.size();) {
      size_t end = text.find('\n', at);
      args.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    return args;
  }
};

TEST_F(MhTest, FilesIntoANewNestedFolderAfterAsking) {
  serveAll();
  FakeConfirmAnswers = {true};
  // The blanks around the name are dropped: the question and the argument given to refile both
  // show the bare lists/zaf.
  EXPECT_EQ(saveArticle(" +lists/zaf ", group, 1, false), 1);
  EXPECT_EQ(FakeConfirmations, Lines{"No such folder `" + home + "/Mail/lists/zaf';\nCreate it?"});
  struct stat st;
  ASSERT_EQ(stat((home + "/Mail/lists/zaf").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // Neither group nor others may have any access to the new folder, whatever the owner's bits are.
  EXPECT_EQ(st.st_mode & 077, 0u);
  Lines args = refileArgs();
  // The arguments are -f, the file and the folder. The file's name is not compared; its content is
  // checked through refile.got, which the script fills from its second argument.
  ASSERT_EQ(args.size(), 3u);
  EXPECT_EQ(args[0], "-f");
  EXPECT_EQ(args[2], "+lists/zaf");
  EXPECT_EQ(testReadFile(home + "/refile.got"), joined(ARTICLE_1));
  EXPECT_EQ(FakeInfoLines.back(), "MH refile to folder +lists/zaf done");
  EXPECT_EQ(status(1) & ART_SAVED, ART_SAVED);
  EXPECT_FALSE(testFileExists(news)) << "an MH save needs no save directory";

  // The folder now exists: no question.
  FakeConfirmations.clear();
  // With true as the last argument the article is marked printed instead of saved, as the status
  // check below shows.
  EXPECT_EQ(saveArticle("+lists/zaf", group, 3, true), 1);
  EXPECT_EQ(FakeConfirmations, Lines{});
  EXPECT_EQ(status(3) & (ART_SAVED | ART_PRINTED), ART_PRINTED);
  // The article filed first is still there to be filed again.
  std::string before = testReadFile(home + "/refile.got");
  // The script removes the file it is handed, so a second filing works only if each save hands
  // over a file of its own. The script appends, hence the comparison with the earlier text plus
  // one more copy.
  EXPECT_EQ(saveArticle("+lists/zaf", group, 1, false), 1);
  EXPECT_EQ(testReadFile(home + "/refile.got"), before + joined(ARTICLE_1));
  EXPECT_EQ(messages(), Lines{});
}

// Where refile is looked for without mhPath: PATH's absolute directories, then the fixed ones.
TEST_F(SaveTest, MhProgramLookUp) {
  const std::string script = "#!/bin/sh\n";
  // The directory dirs/refile has the right name but is no program, so the search has to pass over
  // it. It is listed after dirs because mkdir makes one level at a time.
  for (const char* dir : {"plain", "exec", "rel", "dirs", "dirs/refile", "fall"})
    ASSERT_EQ(mkdir((home + "/" + dir).c_str(), 0755), 0) << dir;
  ASSERT_TRUE(testWriteFile(home + "/plain/refile", script));  // not executable
  for (const char* dir : {"exec", "rel", "fall"}) {
    std::string path = home + "/" + dir + "/refile";
    ASSERT_TRUE(testWriteFile(path, script));
    ASSERT_EQ(chmod(path.c_str(), 0755), 0);
  }
  const std::string h = home;
  // Directory lists end with a null pointer. This one leads nowhere, so a row using it shows what
  // PATH alone gives.
  const char* const fallbacks[] = {"/nonexistent/mh", nullptr};
  std::string fall = h + "/fall";
  const char* const toFall[] = {"/nonexistent/mh", fall.c_str(), nullptr};
  // A set mhPath is used without looking at the disk, while an empty one counts as unset.
  // Otherwise the first absolute PATH directory with an executable regular file wins, then the
  // fallback directories. If none has it the bare name is returned, as in the last row.
  const struct {
    const char* mhPath;
    std::string path;
    const char* const* fallbackDirs;
    std::string want;
  } cases[] = {
      {"/opt/mh", h + "/exec", fallbacks, "/opt/mh/refile"},  // as set, even if missing
      {"", h + "/plain:" + h + "/exec", fallbacks, h + "/exec/refile"},
      {nullptr, h + "/dirs:rel::" + h + "/exec", fallbacks, h + "/exec/refile"},
      {nullptr, h + "/plain", toFall, h + "/fall/refile"},
      {nullptr, "rel:.", toFall, h + "/fall/refile"},  // relative entries skipped
      {nullptr, "", fallbacks, "refile"},
  };
  // Without this, "rel" would be passed over merely because nothing was there, and the rows could
  // not show that relative entries are skipped.
  ASSERT_EQ(chdir(home.c_str()), 0);  // where "rel" would be found
  for (const auto& c : cases)
    EXPECT_EQ(mhProgram("refile", c.mhPath, c.path.c_str(), c.fallbackDirs), c.want) << c.path;
  EXPECT_EQ(mhProgram("refile", nullptr, nullptr, toFall), h + "/fall/refile") << "no PATH";
  ASSERT_EQ(chdir("/"), 0);
}

// Debian's nmh, with the profile in the test's home: its refile numbers the messages.  Without
// mhPath, refile is found in Debian's directory for the MH programs.
TEST_F(MhTest, FilesWithTheRealRefile) {
  const char* nmh = "/usr/bin/mh";
  if (access((std::string(nmh) + "/refile").c_str(), X_OK) != 0) GTEST_SKIP() << "no nmh";
  app_resources.mhPath = nullptr;
  EXPECT_EQ(mhProgram("refile", nullptr, "/bin:/usr/bin", MH_PROGRAM_DIRS), "/usr/bin/mh/refile");
  ASSERT_TRUE(testWriteFile(home + "/.mh_profile", "Path: " + home + "/Mail\n"));
  // The folder is made beforehand, so no question comes up and refile starts numbering in an empty
  // folder.
  ASSERT_EQ(mkdir((home + "/Mail/zaf").c_str(), 0700), 0);
  serveAll();
  // Saving articles 1, 2 and 1 again gives messages 1, 2 and 3. Message 3 holds the first article
  // once more, so a repeated save adds a message and replaces none.
  for (long n : {1L, 2L, 1L}) EXPECT_EQ(saveArticle("+zaf", group, n, false), 1) << n;
  EXPECT_EQ(messages(), Lines{});
  EXPECT_EQ(testReadFile(home + "/Mail/zaf/1"), joined(ARTICLE_1));
  EXPECT_EQ(testReadFile(home + "/Mail/zaf/2"), joined(ARTICLE_2));
  EXPECT_EQ(testReadFile(home + "/Mail/zaf/3"), joined(ARTICLE_1));
  EXPECT_EQ(status(2) & ART_SAVED, ART_SAVED);
}

TEST_F(MhTest, FailuresLeaveNoMark) {
  serveAll();
  const std::string mail = home + "/Mail";
  ASSERT_TRUE(testWriteFile(mail + "/plainfile", "x"));
  // The order of the rows matters. The second one agrees to create inbox, and the folder stays
  // although refile then fails, which is why the third row asks nothing. Where the script is "exit
  // 0", refile would have reported success, so the failure has to come from an earlier step.
  const struct {
    const char* what;
    const char* folder;
    std::string refile;  // the stand-in's script; empty: none there
    std::deque<bool> answers;
    Lines questions;
    Lines messages;
  } cases[] = {
      {"declined", "+inbox", "exit 0", {false},
       {"No such folder `" + mail + "/inbox';\nCreate it?"}, {}},
      {"a refile that fails", "+inbox", "exit 3", {true},
       {"No such folder `" + mail + "/inbox';\nCreate it?"},
       {"MH refile `" + bin + "/refile' exited with status 3."}},
      {"no refile program", "+inbox", "", {},
       {},
       {"MH refile `" + bin + "/refile' could not be started: No such file or directory."}},
      {"a file where the folder should be", "+plainfile", "exit 0", {}, {},
       {"Path `" + mail + "/plainfile' is not a folder."}},
      {"a file on the way to the folder", "+plainfile/sub", "exit 0", {true},
       {"No such folder `" + mail + "/plainfile/sub';\nCreate it?"},
       {"Cannot create folder --\n\tmail path `" + mail + "/plainfile' is not a directory."}},
      {"a name leaving the mail directory", "+../outside", "exit 0", {}, {},
       {"Cannot figure out folder name `+../outside'."}},
      {"no name", "+", "exit 0", {}, {}, {"Cannot figure out folder name `+'."}},
  };
  for (const auto& c : cases) {
    // Removed before each row so that the one with an empty script really finds no program.
    unlink((bin + "/refile").c_str());
    if (!c.refile.empty()) writeScript(bin + "/refile", c.refile + "\n");
    // Clears the questions and messages of the previous row, as each row compares complete lists.
    fakeScreenReset();
    mesgReset();
    FakeConfirmAnswers = c.answers;
    EXPECT_EQ(saveArticle(c.folder, group, 2, false), 0) << c.what;
    EXPECT_EQ(FakeConfirmations, c.questions) << c.what;
    EXPECT_EQ(messages(), c.messages) << c.what;
    EXPECT_EQ(FakeInfoLines.back(), std::string("MH refile to folder ") + c.folder + " failed")
        << c.what;
    EXPECT_EQ(status(2) & ART_SAVED, 0) << c.what;
  }
  // The name with .. must be refused before anything is created outside the mail directory.
  EXPECT_FALSE(testFileExists(home + "/outside"));
}

TEST_F(MhTest, MailDirectoryMustExist) {
  serveAll();
  ASSERT_TRUE(testWriteFile(home + "/.mh_profile", "Path: /nonexistent/zaf-mail\n"));
  // A missing mail directory ends the save with a message; unlike a folder below it, it is not
  // created.
  EXPECT_EQ(saveArticle("+inbox", group, 1, false), 0);
  EXPECT_EQ(messages(), Lines{"No Mail directory `/nonexistent/zaf-mail'."});
  // Without a Path the mail directory is HOME itself.
  ASSERT_TRUE(testWriteFile(home + "/.mh_profile", "Editor: vi\n"));
  FakeConfirmAnswers = {true};
  EXPECT_EQ(saveArticle("+inbox", group, 1, false), 1);
  EXPECT_TRUE(testFileExists(home + "/inbox"));
}

// ---- RMAIL files ----

TEST_F(SaveTest, RmailFromScratchAndAppended) {
  serveAll();
  const std::string file = news + "/RMAIL";
  // A single answer is queued for both saves, because only the first has to create the file.
  FakeConfirmAnswers = {true};
  EXPECT_EQ(saveArticle("@RMAIL", group, 1, false), 1);
  EXPECT_EQ(FakeConfirmations, Lines{"No such RMAIL file `" + file + "'.\nCreate it?"});
  EXPECT_EQ(testReadFile(file), BABYL_HEADER + babylMessage(ARTICLE_1));
  // Blanks after the @ are skipped, so this reaches the same file. The check below expects the
  // file header once, with the second message right behind the first.
  EXPECT_EQ(saveArticle("@ RMAIL", group, 2, false), 1);
  EXPECT_EQ(FakeConfirmations.size(), 1u) << "no question for an existing file";
  EXPECT_EQ(testReadFile(file), BABYL_HEADER + babylMessage(ARTICLE_1) + babylMessage(ARTICLE_2));
  EXPECT_EQ(FakeInfoLines.back(), "RMAIL refile to folder RMAIL done");
  EXPECT_EQ(status(1) & ART_SAVED, ART_SAVED);
  EXPECT_EQ(status(2) & ART_SAVED, ART_SAVED);
  EXPECT_EQ(messages(), Lines{});

  // Prints the subject and the last body line of each message found. Two output lines therefore
  // show that the reader split the file into two messages and read each to its end.
  std::string script =
      "import mailbox, sys\n"
      "for m in mailbox.Babyl(sys.argv[1]):\n"
      "    print(m['Subject'], '|', m.get_payload().splitlines()[-1])\n";
  std::string output;
  ProcessStatus s = processRun({"python3", "-c", script, file}, nullptr, &output);
  ASSERT_TRUE(processSucceeded(s)) << processStatusText(s);
  EXPECT_EQ(output, "first | Last.\nsecond, without a Path | the end\n");
}

TEST_F(SaveTest, RmailDeclinedEmptyAndFailing) {
  serveAll();
  // No answer is queued, which counts as a no: the save returns 0 and creates nothing.
  EXPECT_EQ(saveArticle("@declined", group, 1, false), 0);
  EXPECT_FALSE(testFileExists(news + "/declined"));
  EXPECT_EQ(FakeInfoLines.back(), "RMAIL refile to folder declined failed");
  EXPECT_EQ(status(1) & ART_SAVED, 0);

  // An empty file gets the file header: what is appended must be a Babyl file.
  ASSERT_TRUE(testWriteFile(news + "/empty", ""));
  // Again no answer is queued, so success also shows that an existing file raises no question even
  // when it is empty.
  EXPECT_EQ(saveArticle("@empty", group, 2, false), 1);
  EXPECT_EQ(testReadFile(news + "/empty"), BABYL_HEADER + babylMessage(ARTICLE_2));

  // The group's own file, in its subdirectory.
  useSaveMode("normal,headers,subdirs");
  FakeConfirmAnswers = {true};
  // With no name after the @ the file is called after the group, its first letter in upper case,
  // inside a directory with the group's own name.
  EXPECT_EQ(saveArticle("@", group, 2, false), 1);
  EXPECT_EQ(testReadFile(news + "/comp.lang.misc/Comp.lang.misc"),
            BABYL_HEADER + babylMessage(ARTICLE_2));
  EXPECT_EQ(messages(), Lines{});
}

TEST_F(SaveTest, RmailWriteFailureLeavesTheFileWhole) {
  // A mount of its own can be filled up and later made read-only without touching the rest of the
  // system.
  TestMount small(home + "/small", "64k");
  ASSERT_TRUE(small.mounted) << "this test needs a filesystem of its own (run as root)";
  app_resources.saveDir = "~/small";
  const std::string old = BABYL_HEADER + babylMessage(ARTICLE_2);
  ASSERT_TRUE(testWriteFile(small.where + "/RMAIL", old));
  Lines big = ARTICLE_2;
  // 2000 lines of 42 characters plus a number come to more than 84,000 bytes, over the 65,536 of
  // the mount, so writing fails after the file was opened.
  for (int i = 0; i < 2000; ++i) big.push_back("A body line to fill the small filesystem: " + std::to_string(i));
  serve({{5, big}});
  EXPECT_EQ(saveArticle("@RMAIL", group, 5, false), 0);
  FakeConfirmAnswers = {true};
  EXPECT_EQ(saveArticle("@new", group, 5, false), 0);
  // What was written before the failure has to be undone: the existing file is back to its old
  // bytes, and the file that was newly created is gone.
  EXPECT_EQ(testReadFile(small.where + "/RMAIL"), old);
  EXPECT_FALSE(testFileExists(small.where + "/new"));
  EXPECT_EQ(messages(), (Lines{"Cannot write to RMAIL file `" + small.where +
                                   "/RMAIL':\n\tNo space left on device.",
                               "Cannot write to RMAIL file `" + small.where +
                                   "/new':\n\tNo space left on device."}));
  // Now the failure comes at opening instead of writing, and the message has to say so.
  ASSERT_TRUE(small.remountReadOnly());
  EXPECT_EQ(saveArticle("@RMAIL", group, 5, false), 0);
  EXPECT_EQ(messages().back(), "Cannot open RMAIL file `" + small.where +
                                   "/RMAIL'\n\tfor writing: Read-only file system.");
  EXPECT_EQ(status(5) & ART_SAVED, 0);
}

}  // namespace
