// Kill files applied on entry to a group (against the private INN): which articles end up read,
// unread, saved or killed with their thread, the reports of verboseKill, the "THRU" value that
// keeps a later entry from looking at the same articles again, bounded steps and the header
// stages a kill file asks for, and changed kill files reaching the disk with the .newsrc (and
// only then).  Also the save directory, save file names, literal expressions and kill scopes.
#include <regex.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "compose/save.h"
#include "model/varfile.h"
#include "newsrc/newsrcfile.h"
#include "newsrc/rcparse.h"
#include "reading/internals.h"
#include "reading/killfile.h"
#include "reading/reading_fixture.h"
#include "support/inn_server.h"

namespace {

// ---- Pieces without a server ----

class SaveDirTest : public ReadingTest {
 protected:
  void SetUp() override {
    ReadingTest::SetUp();
    saveReset();
  }
  void TearDown() override {
    killFilesReset();
    saveReset();
    if (home.empty())
      unsetenv("HOME");
    else
      setenv("HOME", home.c_str(), 1);
    ReadingTest::TearDown();
  }
  std::string home = getenv("HOME") ? getenv("HOME") : "";
};

TEST_F(SaveDirTest, CreatedOnceOrReportedWhenItCannotBe) {
  std::string file = testPath(dir, "plain");
  ASSERT_TRUE(testWriteFile(file, "x"));
  std::string news = testPath(dir, "News");
  static const struct {
    std::string saveDir;
    int result;
    std::string message;
  } cases[] = {
      {news, 1, ""},
      {news + "/", 1, ""},  // now existing
      {file, 0, "Cannot create save directory `" + file + "':\n\tNot a directory."},
      {file + "/sub", 0, "Cannot create save directory `" + file + "/sub':\n\tNot a directory."},
      {"~zaf-no-such-user/News", 0, "Cannot expand directory `~zaf-no-such-user/News'."},
  };
  for (const auto& c : cases) {
    saveReset();
    fakeScreenReset();
    app_resources.saveDir = c.saveDir.c_str();
    EXPECT_EQ(createNewsDir(), c.result) << c.saveDir;
    if (c.result) {
      ASSERT_NE(app_resources.expandedSaveDir, nullptr);
      EXPECT_EQ(std::string(app_resources.expandedSaveDir), news);
      struct stat st;
      EXPECT_TRUE(stat(news.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
      EXPECT_EQ(infoWindow(), "");
    } else {
      EXPECT_EQ(app_resources.expandedSaveDir, nullptr);
      EXPECT_TRUE(hasText(infoWindow(), c.message)) << infoWindow();
    }
  }
  // Once known, the directory is not looked at again.
  saveReset();
  app_resources.saveDir = news.c_str();
  ASSERT_EQ(createNewsDir(), 1);
  app_resources.saveDir = file.c_str();
  EXPECT_EQ(createNewsDir(), 1);
  EXPECT_EQ(std::string(app_resources.expandedSaveDir), news);
}

TEST_F(SaveDirTest, FileNamesStayInTheSaveDirectory) {
  const std::string d = testPath(dir, "News");
  ASSERT_EQ(mkdir(d.c_str(), 0755), 0);
  setenv("HOME", dir.path.c_str(), 1);
  static const struct {
    const char* name;
    const char* group;
    int modes;
    std::string file;  // "" none
  } cases[] = {
      {nullptr, "comp.lang.misc", SAVE_ONEDIR, d + "/Comp.lang.misc"},
      {"notes", "comp.lang.misc", SAVE_ONEDIR, d + "/notes"},
      {"notes", "comp.lang.misc", SAVE_SUBDIRS, d + "/comp.lang.misc/notes"},
      {nullptr, "comp.lang.misc", SAVE_SUBDIRS, d + "/comp.lang.misc/Comp.lang.misc"},
      {"sub/notes", "comp.lang.misc", SAVE_ONEDIR, d + "/sub/notes"},
      {"/tmp/abs", "comp.lang.misc", SAVE_ONEDIR, "/tmp/abs"},
      {"~/saved", "comp.lang.misc", SAVE_ONEDIR, dir.path + "/saved"},
      {"../outside", "comp.lang.misc", SAVE_ONEDIR, ""},
      {"a/../../outside", "comp.lang.misc", SAVE_ONEDIR, ""},
      {nullptr, "evil/../../x", SAVE_ONEDIR, ""},
      {nullptr, "..", SAVE_SUBDIRS, ""},
  };
  for (const auto& c : cases) {
    app_resources.saveModeFlags = c.modes | SAVE_NORMAL | SAVE_HEADERS;
    const char* got = buildFileName(c.name, d.c_str(), c.group);
    EXPECT_EQ(got ? std::string(got) : std::string(), c.file)
        << (c.name ? c.name : "(none)") << " " << c.group;
  }
  struct stat st;
  EXPECT_EQ(stat((d + "/comp.lang.misc").c_str(), &st), 0);
}

TEST(KillRegexp, TextBecomesLiteralAndIsNeverCutInsideAnEscape) {
  static const struct {
    const char* text;
    size_t limit;
    const char* expression;
  } cases[] = {
      {"<a+b.c@x.y>", 100, "<a[+]b\\.c@x\\.y>"},
      {"$*./[\\]^", 100, "\\$\\*\\.\\/\\[\\\\\\]\\^"},
      {"(){}?", 100, "[(][)][{][}][?]"},
      {"abc.", 6, "abc"},      // room for 4: "\." does not fit after "abc"
      {"abc+", 7, "abc"},      // room for 5: "[+]" does not fit
      {"abc+", 8, "abc[+]"},
      {"ab", 2, ""},
      {"", 10, ""},
  };
  for (const auto& c : cases) EXPECT_STREQ(stringToRegexp(c.text, c.limit), c.expression) << c.text;
  std::string longText(2000, '.');
  EXPECT_EQ(strlen(stringToRegexp(longText.c_str(), 5000)), 1020u);
  // Whatever the cut, the result compiles and matches the start of the text.
  std::string id = "<" + std::string(300, '+') + "@x>";
  std::string expression = stringToRegexp(id.c_str(), 452 + 2);
  EXPECT_LE(expression.size(), 452u);
  re_pattern_buffer re{};
  ASSERT_EQ(re_compile_pattern(expression.data(), expression.size(), &re), nullptr);
  EXPECT_EQ(re_search(&re, id.c_str(), static_cast<int>(id.size()), 0, static_cast<int>(id.size()),
                      nullptr),
            0);
  regfree(&re);
}

TEST_F(SaveDirTest, KillScopeWords) {
  static const struct {
    const char* word;
    int scope;
  } cases[] = {{"session", KILL_SCOPE_SESSION}, {"Session", KILL_SCOPE_SESSION},
               {"LOCAL", KILL_SCOPE_LOCAL},     {"global", KILL_SCOPE_GLOBAL},
               {"everywhere", -1},              {"", -1}};
  for (const auto& c : cases) {
    fakeScreenReset();
    EXPECT_EQ(killScopeFromWord(c.word, "Subject"), c.scope) << c.word;
    EXPECT_EQ(hasText(infoWindow(), std::string("Unknown kill type \"") + c.word +
                                        "\" in \"Subject\" kill request."),
              c.scope < 0)
        << infoWindow();
  }
}

// A kill command's entry goes where its scope says (the session scope stores nothing), into a
// save directory made on the way.
TEST_F(SaveDirTest, KillCommandEntriesGoWhereTheScopeSays) {
  std::string news = testPath(dir, "News");
  app_resources.saveDir = news.c_str();
  app_resources.killTimeout = 0;
  Newsgroup* g = addGroup("comp.lang.misc", 1, 10);
  EXPECT_TRUE(killStoreEntry(g, KILL_SCOPE_SESSION, "Subject", "nothing"));
  EXPECT_EQ(app_resources.expandedSaveDir, nullptr);
  EXPECT_TRUE(killStoreEntry(g, KILL_SCOPE_LOCAL, "Subject", stringToRegexp("a.b (c)", 452)));
  EXPECT_TRUE(killStoreEntry(g, KILL_SCOPE_GLOBAL, "From", "x@y"));
  EXPECT_EQ(testReadFile(news + "/comp/lang/misc/KILL"), "/^Subject: .*a\\.b [(]c[)]/h:j\n");
  EXPECT_EQ(testReadFile(news + "/KILL"), "/^From: .*x@y/h:j\n");
}

// ---- Against the private INN ----

struct Article {
  const char* id;
  const char* subject;
  const char* from;
  const char* references;  // "" none
};

class KillApplyTest : public ReadingTest {
 protected:
  const InnServer* inn = nullptr;
  std::string news;
  std::string newsrcPath;

  void SetUp() override {
    ReadingTest::SetUp();
    enterReset();
    indexReset();
    saveReset();
    newsrcReset();
    cache_file.clear();
    ServerTimeout = 30;
    inn = innServer();
    ASSERT_NE(inn, nullptr);
    news = testPath(dir, "News");
    app_resources.saveDir = news.c_str();
    app_resources.saveModeFlags = resourcesSaveModeFlags(app_resources.saveMode);
    newsrcPath = testPath(dir, ".newsrc");
    app_resources.newsrcFile = newsrcPath.c_str();
  }
  void TearDown() override {
    if (CurrentGroup) releaseNewsgroupResources(CurrentGroup);
    exitNewsgroup();
    killFilesReset();
    freeNewsrc();
    newsrcReset();
    saveReset();
    ReadingTest::TearDown();
    enterReset();
    indexReset();
  }

  // Creates the group with these articles (numbered from 1 in order).
  void makeGroup(const std::string& group, const std::vector<Article>& articles) {
    ASSERT_TRUE(innCreateGroup(*inn, group));
    for (const Article& a : articles) post(group, a);
  }
  void post(const std::string& group, const Article& a) {
    // Message-IDs of the group's own: the server keeps those of other tests.
    auto own = [&group](std::string ids) {
      for (size_t at; (at = ids.find("@zaf.test>")) != std::string::npos;)
        ids.replace(at, 10, "@" + group + ">");
      return ids;
    };
    std::string text = "Newsgroups: " + group + "\nMessage-ID: " + own(a.id) +
                       "\nFrom: " + a.from + "\nSubject: " + a.subject + "\n";
    if (*a.references) text += "References: " + own(a.references) + "\n";
    text += "\nbody of " + std::string(a.id) + "\n";
    ASSERT_TRUE(innPostArticle(*inn, text));
  }

  void loadNews(const std::string& newsrc) {
    connectToPort(inn->port);
    getactive(false);
    readNewsrcText(newsrc);
  }

  std::string localPath(const std::string& group) {
    std::string path = news + "/";
    for (char c : group) path += c == '.' ? '/' : c;
    return path + "/KILL";
  }
  void writeKill(const std::string& path, const std::string& text) {
    mkdir(news.c_str(), 0755);
    for (size_t at = path.find('/', news.size() + 1); at != std::string::npos;
         at = path.find('/', at + 1))
      mkdir(path.substr(0, at).c_str(), 0755);
    ASSERT_TRUE(testWriteFile(path, text)) << path;
  }

  // "r" read, "u" unread for each article 1..n, "S" added when saved.
  static std::string states(Newsgroup* g) {
    std::string out;
    for (long n = g->first; n <= g->last; ++n) {
      uint16_t s = artStructGet(g, n, false)->status;
      out += s & ART_READ ? 'r' : 'u';
      if (s & ART_SAVED) out += 'S';
    }
    return out;
  }

  // Leaves the group as the modes do.
  void leave() {
    releaseNewsgroupResources(CurrentGroup);
    exitNewsgroup();
  }
};

const char* const APPLY = "zaf.kill.apply";

const std::vector<Article> APPLY_ARTICLES = {
    {"<k1@zaf.test>", "Buy cheap stuff", "spam@zaf.test", ""},
    {"<k2@zaf.test>", "Real discussion", "alice@zaf.test", ""},
    {"<k3@zaf.test>", "Re: Real discussion", "bob@zaf.test", "<k2@zaf.test>"},
    {"<k4@zaf.test>", "Re: Real discussion", "carol@zaf.test", "<k2@zaf.test> <k3@zaf.test>"},
    {"<k5@zaf.test>", "Another topic", "troll@zaf.test", ""},
    {"<k6+x@zaf.test>", "Thread starter to kill", "dave@zaf.test", ""},
    {"<k7@zaf.test>", "Re: something else", "erin@zaf.test", "<k6+x@zaf.test>"},
    {"<k8@zaf.test>", "Keep me", "frank@zaf.test", ""},
    {"<k9@zaf.test>", "Save this one", "grace@zaf.test", ""},
    {"<k10@zaf.test>", "Keep me too", "frank@zaf.test", ""},
};

const char* const APPLY_LOCAL =
    "# local kill file\n"
    "/cheap/:j\n"
    "/[unclosed/:j\n"
    "/Thread starter/:t\n"
    "/Keep/:j\n"
    "/Keep me/:m\n"
    "/Save this/:s\n";
const char* const APPLY_GLOBAL =
    "& global kill file\n"
    "/^From: .*troll/h:j\n"
    "/^Subject: Re: Real/h:T\n";

// Entering the group with a local and a global kill file: exactly the matching articles change,
// a thread kill takes later articles of the thread along, the reports come as verboseKill asks
// (the two matches of one entry in one update), and the thread entries go to the files.
TEST_F(KillApplyTest, EnteringMarksExactlyTheMatchingArticles) {
  makeGroup(APPLY, APPLY_ARTICLES);
  writeKill(localPath(APPLY), APPLY_LOCAL);
  writeKill(news + "/KILL", APPLY_GLOBAL);
  app_resources.verboseKill = "jmst";
  loadNews(std::string(APPLY) + ": 10\n");
  Newsgroup* g = newsGroupTableLookup(APPLY);
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(g->last, 10);
  EXPECT_EQ(enterNewsgroup(APPLY, ENTER_SETUP), EnterResult::Entered) << infoWindow();
  // 8 killed and then marked unread again; 10, read before, is left alone.
  EXPECT_EQ(states(g), "rurrrrruuSr");
  EXPECT_EQ(g->current, 2);
  const std::string w = infoWindow();
  EXPECT_TRUE(hasText(w, "Regular expression error in KILL file entry `/[unclosed/:j'\n"
                         "\tin KILL file `" + localPath(APPLY) + "': ")) << w;
  for (const char* line :
       {"killed - Buy cheap stuff", "killed thread - Thread starter to kill",
        "killed - Re: something else", "marked unread - Keep me", "saved - Save this one",
        "killed - Keep me", "killed - Another topic", "killed 7 articles in zaf.kill.apply",
        "marked 1 article unread in zaf.kill.apply", "saved 1 article in zaf.kill.apply",
        "killed 3 threads in zaf.kill.apply"})
    EXPECT_TRUE(hasText(w, line)) << line << "\n" << w;
  // One entry's two matches in one update of the window.
  int both = 0;
  for (const std::string& entry : FakeInfoWindow)
    if (hasText(entry, "killed thread - Re: Real discussion\n          killed - Re: Real "
                       "discussion\n          killed thread - Re: Real discussion"))
      ++both;
  EXPECT_EQ(both, 1) << w;
  // The thread entries are appended to the file of the pass at once, once per thread.
  EXPECT_EQ(testReadFile(localPath(APPLY)),
            std::string(APPLY_LOCAL) + "/^References: .*<k6[+]x@zaf\\.kill\\.apply>/h:j\n");
  EXPECT_EQ(testReadFile(news + "/KILL"),
            std::string(APPLY_GLOBAL) + "/^References: .*<k2@zaf\\.kill\\.apply>/h:j\n");
  // The save action appended the article to the group's file in the save directory.
  std::string saved = testReadFile(news + "/Zaf.kill.apply");
  EXPECT_EQ(saved.rfind("Article: 9 of zaf.kill.apply\n", 0), 0u) << saved;
  EXPECT_TRUE(hasText(saved, "Subject: Save this one\n")) << saved;
  EXPECT_TRUE(hasText(saved, "\nbody of <k9@zaf.test>\n\n\n")) << saved;
}

// Kill patterns match the decoded subjects and authors, in the window's charset (here
// ISO-8859-1): the article in UTF-8 words, the reply in ISO-8859-1 words, the author in encoded
// words.
TEST_F(KillApplyTest, PatternsMatchDecodedSubjectsAndAuthors) {
  const char* const group = "zaf.test.mime";
  writeKill(localPath(group), "/^Subject: .*Gr\xFC\xDF" "e aus K\xF6ln/h:j\n/Zo\xEB/:j\n");
  loadNews(std::string(group) + ":\n");
  Newsgroup* g = newsGroupTableLookup(group);
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(enterNewsgroup(group, ENTER_SETUP), EnterResult::Entered) << infoWindow();
  EXPECT_EQ(states(g), "ruruuuuruuu");
  EXPECT_TRUE(hasText(infoWindow(), "killed - Gr\xFC\xDF" "e aus K\xF6ln")) << infoWindow();
  EXPECT_TRUE(hasText(infoWindow(), "killed - Caf\xE9 cr\xE8me")) << infoWindow();
}

// The "THRU" value and the kill-checked marks: a second entry looks only at the new article;
// the file reaches the disk only when the .newsrc is written, with its comments, the bad line
// and the appended entry kept.
TEST_F(KillApplyTest, SecondEntryLooksOnlyAtNewArticlesAndThruIsWrittenWithTheNewsrc) {
  const char* const group = "zaf.kill.thru";
  makeGroup(group, {APPLY_ARTICLES[0], APPLY_ARTICLES[1], APPLY_ARTICLES[8]});
  writeKill(localPath(group), APPLY_LOCAL);
  loadNews(std::string(group) + ":\n");
  Newsgroup* g = newsGroupTableLookup(group);
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(enterNewsgroup(group, ENTER_SETUP), EnterResult::Entered) << infoWindow();
  EXPECT_EQ(states(g), "ruuS");
  EXPECT_TRUE(hasText(infoWindow(), "killed 1 article in zaf.kill.thru")) << infoWindow();
  EXPECT_FALSE(hasText(infoWindow(), "killed thread")) << infoWindow();  // "t" not in the default
  leave();
  // Nothing changed on the disk yet.
  EXPECT_EQ(testReadFile(localPath(group)), APPLY_LOCAL);
  ASSERT_TRUE(updatenewsrc()) << infoWindow();
  EXPECT_EQ(testReadFile(localPath(group)), std::string("THRU 3\n") + APPLY_LOCAL);
  EXPECT_EQ(testReadFile(newsrcPath), std::string(group) + ": 1\n");
  EXPECT_EQ(g->killFile, nullptr);
  // A new run knows only the .newsrc: without the THRU value, articles 2 and 3 would be looked
  // at again (and 3 saved twice).
  artListStatusRange(g, g->first, g->last, ART_KILL_CHECKED, 0);
  post(group, {"<k10@zaf.test>", "cheap again", "spam@zaf.test", ""});
  app_resources.rescanOnEnter = true;
  fakeScreenReset();
  ASSERT_EQ(enterNewsgroup(group, ENTER_SETUP), EnterResult::Entered) << infoWindow();
  EXPECT_EQ(states(g), "ruuSr");
  EXPECT_TRUE(hasText(infoWindow(), "killed - cheap again")) << infoWindow();
  EXPECT_FALSE(hasText(infoWindow(), "saved")) << infoWindow();
  std::string saved = testReadFile(news + "/Zaf.kill.thru");
  EXPECT_EQ(saved.find("Article: 3"), saved.rfind("Article: 3")) << saved;
  leave();
  ASSERT_TRUE(updatenewsrc());
  EXPECT_EQ(testReadFile(localPath(group)), std::string("THRU 4\n") + APPLY_LOCAL);
  // Nothing new: the file is read and applied but not written again.
  struct stat before, after;
  ASSERT_EQ(stat(localPath(group).c_str(), &before), 0);
  ASSERT_EQ(enterNewsgroup(group, ENTER_SETUP), EnterResult::Entered) << infoWindow();
  ASSERT_NE(g->killFile, nullptr);
  leave();
  ASSERT_TRUE(updatenewsrc());
  ASSERT_EQ(stat(localPath(group).c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
}

// A kill file whose entries need References: an incremental setup goes back to the References
// stage first; then bounded steps of CHUNK_MIN new articles, growing while steps take no time.
TEST_F(KillApplyTest, BoundedStepsAndTheHeaderStageAKillFileNeeds) {
  const char* const group = "zaf.kill.steps";
  std::vector<Article> articles;
  std::vector<std::string> ids, refs;
  for (int i = 1; i <= 12; ++i) {
    ids.push_back("<s" + std::to_string(i) + "@zaf.test>");
    refs.push_back(i % 3 == 0 ? "<root@zaf.test>" : "");
  }
  for (int i = 0; i < 12; ++i)
    articles.push_back({ids[i].c_str(), "step", "x@zaf.test", refs[i].c_str()});
  makeGroup(group, articles);
  writeKill(localPath(group), "/^References: <root/h:j\n");
  loadNews(std::string(group) + ":\n");
  Newsgroup* g = newsGroupTableLookup(group);
  ASSERT_NE(g, nullptr);
  g->fetch = 0;
  int stage = STAGE_GROUP;
  for (; stage < STAGE_KILL; ++stage)
    while (!setUpGroupIncremental(g, &stage, true, true, false, false, 0, 0)) {
    }
  ASSERT_EQ(stage, STAGE_KILL);
  EXPECT_FALSE(setUpGroupIncremental(g, &stage, true, true, false, false, 0, 0));
  EXPECT_EQ(stage, STAGE_REFS);
  EXPECT_TRUE(g->fetch & FETCH_REFS);
  EXPECT_EQ(artListCount(g, 1, 12, ART_KILL_CHECKED, ART_KILL_CHECKED), 0);
  while (!setUpGroupIncremental(g, &stage, true, true, false, false, 0, 0)) {
  }
  ASSERT_NE(artStructGet(g, 3, false)->references, nullptr);
  // Bounded steps: 5 new articles, then twice as many when the step took no measurable time.
  time_t started = time(nullptr);
  EXPECT_FALSE(checkKillFiles(g, true));
  bool quick = time(nullptr) == started;
  EXPECT_EQ(artListCount(g, 1, 12, ART_KILL_CHECKED, ART_KILL_CHECKED), 5);
  EXPECT_EQ(states(g), "uuruuuuuuuuu");
  EXPECT_EQ(g->killFile->thru, 5);
  EXPECT_TRUE(hasText(infoWindow(), "killed 1 article in zaf.kill.steps")) << infoWindow();
  if (quick) {
    EXPECT_EQ(KillChunkSize, 10);
    EXPECT_TRUE(checkKillFiles(g, true));
    EXPECT_TRUE(hasText(infoWindow(), "killed 3 articles in zaf.kill.steps")) << infoWindow();
  }
  for (int steps = 0; !checkKillFiles(g, true); ++steps) ASSERT_LT(steps, 3);
  EXPECT_EQ(states(g), "uuruuruuruur");
  EXPECT_EQ(g->killFile->thru, 12);
  EXPECT_EQ(FakeInfoLines.back(), "Processing KILL file for newsgroup `zaf.kill.steps'... done");
}

}  // namespace
