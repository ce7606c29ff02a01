// Today's articles in the window: an article with an encoded Subject and From and a
// quoted-printable ISO-8859-1 body, posted to the private INN, shown in the program's text views
// under a private X server.  The index line and the article view hold the decoded text (in the
// charset of the views' font), and a screenshot of the window is written to the build tree
// (tests/gui/mime_article.png) for a look at the glyphs.
#include <gtest/gtest.h>
// After gtest: Xlib defines None as a macro.
#include <X11/Intrinsic.h>
#include <X11/Shell.h>
#include <X11/StringDefs.h>
#include <X11/Xaw/Paned.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/startup.h"
#include "core/resources.h"
#include "core/zaf.h"
#include "model/artstruct.h"
#include "model/file_cache.h"
#include "nntp/server.h"
#include "reading/artformat.h"
#include "reading/internals.h"
#include "support/inn_server.h"
#include "support/subprocess.h"
#include "support/testdir.h"
#include "support/xvfb.h"
#include "ui/Text.h"
#include "ui/resources_x.h"
#include "ui/xthelper.h"

namespace {

const char ARTICLE[] =
    "From: =?ISO-8859-1?Q?J=F6rg_M=FCller?= <joerg@zaf.test>\n"
    "Newsgroups: zaf.mime.x\n"
    "Subject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe_aus_K=C3=B6ln?= =?UTF-8?B?4oCTIMOgIGJpZW50w7R0?=\n"
    "Message-ID: <zaf-mime-1@zaf.test>\n"
    "MIME-Version: 1.0\n"
    "Content-Type: text/plain; charset=ISO-8859-1\n"
    "Content-Transfer-Encoding: quoted-printable\n"
    "\n"
    "Sch=F6ne Gr=FC=DFe, =\n"
    "ein langer Satz =E0 la fran=E7aise.\n";

// A group of the test's own: the fixture groups keep their counts.
constexpr const char* GROUP = "zaf.mime.x";

TEST(MimeX, EncodedSubjectAndQuotedPrintableBodyShownDecoded) {
  TestDir dir;
  const InnServer* inn = innServer();
  ASSERT_NE(inn, nullptr);
  ASSERT_TRUE(innCreateGroup(*inn, GROUP));
  ASSERT_TRUE(innPostArticle(*inn, ARTICLE));

  Xvfb x("800x400x24");
  ASSERT_TRUE(x.start()) << "Xvfb did not start";
  const std::string& display = x.display;
  resourcesSetDefaults(&app_resources);
  connectLayers();  // the layers tied as in the program (app/startup.h)
  app_resources.nntpServer = "127.0.0.1";
  std::string port = std::to_string(inn->port);
  app_resources.nntpPort = port.c_str();
  app_resources.displayLineCount = false;
  FileCache = file_cache_create(dir.path.c_str(), "zaf", 50, 0);
  newsGroupTableCreate();
  start_server();
  Newsgroup* group = newsgroupNew(GROUP, 1, 1, false);
  ASSERT_TRUE(newsGroupTableEnter(group));
  long first = 0, last = 0, count = 0;
  ASSERT_EQ(getgroup(group, &first, &last, &count, true), 0);
  ASSERT_EQ(last, 1);
  group->first = first;
  group->last = last;
  getsubjectlist(group, last, last, false, nullptr);
  getauthorlist(group, last, last, false, nullptr);

  // W 80, 1 digit: subject column 54, author column 18.
  int length = subjectIndexLine(80, nullptr, group, 0, false);
  std::string index(static_cast<size_t>(length) + 1, '\0');
  subjectIndexLine(80, index.data(), group, last, false);
  index.resize(static_cast<size_t>(length));
  std::string subject = "Gr\xFC\xDF" "e aus K\xF6ln- \xE0 bient\xF4t";
  subject.resize(54, ' ');
  std::string author = "J\xF6rg M\xFCller";
  author.resize(18, ' ');
  EXPECT_EQ(index, "   1 " + subject + "  " + author + "\n");

  long headerLength = 0;
  // The options of reading an article (the save commands take the article as received).
  FileCacheEntry** shown =
      getarticle(group, last, &headerLength, ARTICLE_PAGEBREAKS | ARTICLE_BACKSPACES | ARTICLE_MIME);
  ASSERT_NE(shown, nullptr);
  std::string file = file_cache_file_name(FileCache, *shown);

  XtToolkitInitialize();
  XtAppContext context = XtCreateApplicationContext();
  int argc = 1;
  static char name[] = "zaf";
  static char* argv[] = {name, nullptr};
  Display* d = XtOpenDisplay(context, display.c_str(), "zaf", "Zaf", nullptr, 0, &argc, argv);
  ASSERT_NE(d, nullptr);
  TopContext = context;
  Widget top = XtVaAppCreateShell("zaf", "Zaf", applicationShellWidgetClass, d, XtNwidth, 600,
                                  XtNheight, 300, XtNx, 0, XtNy, 0, nullptr);
  TopLevel = top;
  Widget pane = XtVaCreateManagedWidget("pane", panedWidgetClass, top, nullptr);
  Widget list = TextCreate("list", true, pane);
  Widget text = TextCreate("text", true, pane);
  TextSetString(list, index);
  TextSetFile(text, file.c_str());
  XtRealizeWidget(top);
  ZAFState |= STATE_DISPLAY_UP;
  TextSetLines(list, 2);
  for (int i = 0; i < 20; ++i) {
    xthHandleAllPendingEvents();
    usleep(20000);
  }

  // Read back from the views: the decoded text, as the font's charset has it.
  EXPECT_EQ(TextGetString(list), index);
  std::string article = TextGetString(text);
  EXPECT_NE(article.find("Subject: " + std::string("Gr\xFC\xDF" "e aus K\xF6ln- \xE0 bient\xF4t\n")),
            std::string::npos)
      << article;
  EXPECT_NE(article.find("From: J\xF6rg M\xFCller <joerg@zaf.test>\n"), std::string::npos)
      << article;
  EXPECT_NE(article.find("\n\nSch\xF6ne Gr\xFC\xDF" "e, ein langer Satz \xE0 la fran\xE7" "aise.\n"),
            std::string::npos)
      << article;
  EXPECT_EQ(article.find("=?"), std::string::npos) << article;

  std::string png = std::string(ZAF_BINARY_DIR) + "/tests/gui/mime_article.png";
  std::string xwd, err;
  EXPECT_EQ(testRunProcess({"xwd", "-silent", "-display", display, "-id",
                            std::to_string(XtWindow(top))},
                           "", &xwd, &err), 0) << err;
  EXPECT_EQ(testRunProcess({"convert", "xwd:-", png}, xwd, nullptr, &err), 0) << err;

  ZAFState = 0;
  file_cache_file_destroy(FileCache, *shown);
  free(shown);
  stop_server();
  XtDestroyWidget(top);
  TopLevel = nullptr;
  XtCloseDisplay(d);
}

}  // namespace
