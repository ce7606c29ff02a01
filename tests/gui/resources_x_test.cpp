// The toolkit side of the settings: Initialize against a private X server, with the option
// table, the resource table, the warning sub-resources and the fallback resources.
#include <gtest/gtest.h>
// After gtest: Xlib defines None as a macro.
#include <X11/Intrinsic.h>
#include <X11/StringDefs.h>
#include <X11/Shell.h>
#include <X11/Xresource.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "app/startup.h"
#include "core/resources.h"
#include "core/version.h"
#include "support/testdir.h"
#include "support/xvfb.h"
#include "ui/resources_x.h"

namespace {

// Collects mismatches in the child process that runs Initialize.
struct Check {
  // One line per mismatch. Empty means success, so a check that adds here fails the child without
  // stopping the checks after it.
  std::ostringstream failures;
  template <typename T, typename U>
  void eq(const char* what, const T& actual, const U& expected) {
    if (!(actual == expected)) failures << what << ": got " << actual << ", want " << expected << "\n";
  }
  // Compares the characters, not the pointers. A null becomes "(unset)", so null matches null but
  // differs from "", which matters for an empty lockFile.
  void str(const char* what, const char* actual, const char* expected) {
    std::string a = actual ? actual : "(unset)", e = expected ? expected : "(unset)";
    eq(what, a, e);
  }
  // Turns the collected text into what EXPECT_EXIT looks at: status 0 with nothing on stderr, or
  // status 1 with the mismatches printed there.
  [[noreturn]] void end() {
    std::string text = failures.str();
    fputs(text.c_str(), stderr);
    exit(text.empty() ? 0 : 1);
  }
};

// Each test calls Initialize inside EXPECT_EXIT, which runs it in a child process. The globals it
// fills and the toolkit state therefore end with that child, while the environment and X server
// set up here are inherited by it.
class InitializeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x.start());
    setenv("DISPLAY", x.display.c_str(), 1);
    // No application defaults file: the fallback resources apply.
    setenv("XFILESEARCHPATH", "/nonexistent/%N", 1);
    // Xt would read further resource files through these two variables, and their settings would
    // mix with the expected defaults.
    unsetenv("XAPPLRESDIR");
    unsetenv("XENVIRONMENT");
    unsetenv("NNTPAUTH");
    unsetenv("TMPDIR");
  }
  // Initialize with these arguments after the program name.
  void initialize(std::vector<std::string> args) {
    // Static because argv points into these strings and the checks read the settings after this
    // method has returned.
    static std::vector<std::string> keep;
    keep = std::move(args);
    // Must come before the pointers are taken: inserting at the front moves the strings, and a
    // short string keeps its characters inside itself.
    keep.insert(keep.begin(), "zaf");
    static std::vector<char*> argv;
    argv.clear();
    for (std::string& a : keep) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The count leaves out the closing null pointer: for two arguments it is 3, while argv holds 4
    // entries.
    Initialize(static_cast<int>(keep.size()), argv.data(), checkLock, settleResources);
  }
  TestDir dir;
  Xvfb x;
};

TEST_F(InitializeTest, DefaultsWithoutAnyResource) {
  auto run = [this] {
    initialize({});
    Check c;
    // A second set filled with the defaults alone, so the mailer can be compared without writing
    // its value here.
    AppResources d;
    resourcesSetDefaults(&d);
    c.str("iconName", app_resources.iconName, "zaf");
    c.str("title", app_resources.title, resourcesDefaultTitle());
    c.str("mailer", app_resources.mailer, d.mailer);
    c.str("includePrefix", app_resources.includePrefix, "|> ");
    c.str("lockFile", app_resources.lockFile, "~/.zaflock");
    c.str("saveMode", app_resources.saveMode, "normal,headers,onedir");
    // Null because SetUp's search path leads to no application defaults file; the last test covers
    // the case where one is found.
    c.str("version", app_resources.version, nullptr);
    c.str("nntpServer", app_resources.nntpServer, nullptr);
    c.str("tmpDir", app_resources.tmpDir, "/tmp");
    c.eq("maxLines", app_resources.maxLines, -2);
    c.eq("maxGroups", app_resources.maxGroups, 5000000);
    c.eq("cacheFilesMaxFiles", app_resources.cacheFilesMaxFiles, 50);
    c.eq("prefetchMinSpeed", app_resources.prefetchMinSpeed, 3);
    c.eq("fullNewsrc", app_resources.fullNewsrc, true);
    c.eq("cacheActive", app_resources.cacheActive, false);
    c.eq("subjectScrollBack", app_resources.subjectScrollBack, true);
    c.eq("iconPixmap", app_resources.iconPixmap, 0ul);
    c.eq("saveModeFlags", app_resources.saveModeFlags, SAVE_NORMAL | SAVE_HEADERS | SAVE_ONEDIR);
    c.eq("followup.followupTo", app_resources.warnings.followup.followupTo, true);
    c.eq("followup.crossPost", app_resources.warnings.followup.crossPost, 2);
    c.eq("posting.followupTo", app_resources.warnings.posting.followupTo, 5);
    c.eq("posting.crossPost", app_resources.warnings.posting.crossPost, 10);
    // The fallback resources are in the database.
    XrmDatabase db = XtDatabase(XtDisplay(TopLevel));
    char* type = nullptr;
    XrmValue value;
    // Name and class are matched level by level, so both need the same number of parts, here
    // three. The value points into the database and is not freed.
    if (!XrmGetResource(db, "zaf.Information.geometry", "Zaf.TopLevelShell.Geometry", &type,
                        &value))
      c.failures << "fallback Information.geometry missing\n";
    else
      c.str("Information.geometry", static_cast<const char*>(value.addr), "600x150");
    c.end();
  };
  // The pattern allows no stderr output, so a toolkit warning fails the test even when the values
  // are right.
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "^$");
}

TEST_F(InitializeTest, OptionsSetTheirResources) {
  auto run = [this] {
    // Covers options with a value, including "-5", which starts with a dash like an option, and
    // options without one, where the sign or the option itself decides the value.
    initialize({"-nntpServer", "news.example.org", "-lineLength", "72", "-maxLines", "-5",
                "-maxGroups", "1000",
                "-info", "+updateNewsrc", "-typeAhead",
                "-sortedSubjects", "-confirm", "ngQuit artFedUp", "-saveMode",
                "formfeed,noheaders,subdirs", "-lockFile", "", "-iconName", "news",
                "-tmpDir", "~/scratch", "-xrm", "Zaf.nntpPort: 1119"});
    Check c;
    // The option fills a setting of its own and leaves nntpServer unset.
    c.str("cmdLineNntpServer", app_resources.cmdLineNntpServer, "news.example.org");
    c.str("nntpServer", app_resources.nntpServer, nullptr);
    c.str("nntpPort", app_resources.nntpPort, "1119");
    c.eq("lineLength", app_resources.lineLength, 72);
    c.eq("maxLines", app_resources.maxLines, -5);
    c.eq("maxGroups", app_resources.maxGroups, 1000);
    c.eq("info", app_resources.info, false);
    c.eq("updateNewsrc", app_resources.updateNewsrc, true);
    c.eq("typeAhead", app_resources.typeAhead, false);
    c.str("sortedSubjects", app_resources.sortedSubjects, "off");
    c.eq("confirmFlags", app_resources.confirmFlags, CONFIRM_NG_QUIT | CONFIRM_ART_FED_UP);
    c.eq("saveModeFlags", app_resources.saveModeFlags,
         SAVE_FORMFEED | SAVE_NOHEADERS | SAVE_SUBDIRS);
    c.str("lockFile", app_resources.lockFile, "");
    c.str("iconName", app_resources.iconName, "news");
    // The leading "~" arrives replaced by HOME, unlike the default lockFile above, which keeps its
    // "~".
    c.str("tmpDir", app_resources.tmpDir, (std::string(getenv("HOME")) + "/scratch").c_str());
    String shellIcon = nullptr;
    Bool input = False;  // the shell keeps it as an int
    XtVaGetValues(TopLevel, XtNiconName, &shellIcon, XtNinput, &input, nullptr);
    c.str("shell iconName", shellIcon, "news");
    c.eq("shell input", static_cast<int>(input), 1);
    c.end();
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "^$");
}

TEST_F(InitializeTest, WarningLevelsSetPairsAndSingleWarnings) {
  // Warnings not named in xrm keep their defaults: true, 2, 5 and 10. "Posting" with a capital is
  // the class and sets both posting levels, but a line naming one warning outranks it: with
  // Posting 7 and posting.followupTo 1 the result is 1 and 7.
  static const struct {
    std::vector<std::string> xrm;
    bool followupFollowupTo;
    int followupCrossPost, postingFollowupTo, postingCrossPost;
  } cases[] = {
      {{"Zaf.warnings.Posting: 3"}, true, 2, 3, 3},
      {{"Zaf.warnings.posting.crossPost: 0"}, true, 2, 5, 0},
      {{"Zaf.warnings.Posting: 7", "Zaf.warnings.posting.followupTo: 1"}, true, 2, 1, 7},
      {{"Zaf.warnings.followup.followupTo: off", "Zaf.warnings.followup.crossPost: 4"},
       false, 4, 5, 10},
  };
  // A new child for each case, so the resources of one do not reach the next.
  for (const auto& k : cases) {
    auto run = [this, &k] {
      std::vector<std::string> args;
      for (const std::string& r : k.xrm) {
        // Each resource line needs its own -xrm, so a case with two lines passes four arguments.
        args.push_back("-xrm");
        args.push_back(r);
      }
      initialize(args);
      Check c;
      const WarningResources& w = app_resources.warnings;
      c.eq("followup.followupTo", w.followup.followupTo, k.followupFollowupTo);
      c.eq("followup.crossPost", w.followup.crossPost, k.followupCrossPost);
      c.eq("posting.followupTo", w.posting.followupTo, k.postingFollowupTo);
      c.eq("posting.crossPost", w.posting.crossPost, k.postingCrossPost);
      c.end();
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "^$") << k.xrm[0];
  }
}

TEST_F(InitializeTest, TheBuildTreeApplicationDefaultsCarryTheProgramsVersion) {
  auto run = [this] {
    // Replaces SetUp's path in the child only. Xt puts the application class name in place of %N.
    setenv("XFILESEARCHPATH", ZAF_BINARY_DIR "/app-defaults/%N", 1);
    initialize({});
    Check c;
    c.str("version", app_resources.version, ZAF_VERSION);
    c.end();
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "^$");
}

}  // namespace
