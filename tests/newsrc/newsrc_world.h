#pragma once

// A small world for the .newsrc and group-status tests: the base world (support/world.h), the
// .newsrc and its back-up in its scratch directory, a group table filled by the test, no server
// (the group list counts as read, so unknown names are not looked up), and messages collected
// from the fake Information window.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/startup.h"
#include "core/mesg.h"
#include "core/resources.h"
#include "core/tempnam.h"
#include "core/zaf.h"
#include "fakes/screen_fake.h"
#include "model/artstruct.h"
#include "model/varfile.h"
#include "newsrc/newsrcfile.h"
#include "newsrc/rcparse.h"
#include "nntp/server.h"
#include "support/world.h"

class NewsrcWorld : public WorldTest {
 protected:
  std::string dir;  // the scratch directory's path (WorldTest::dir.path)
  std::string newsrcPath;
  std::string backupPath;

  void SetUp() override {
    WorldTest::SetUp();
    ASSERT_FALSE(WorldTest::dir.path.empty());
    dir = WorldTest::dir.path;
    newsrcPath = dir + "/.newsrc";
    backupPath = dir + "/.oldnewsrc";
    app_resources.newsrcFile = newsrcPath.c_str();
    app_resources.saveNewsrcFile = backupPath.c_str();
    app_resources.nntpServer = nullptr;
    app_resources.cmdLineNntpServer = nullptr;
    app_resources.info = true;
    active_read = 1;
  }

  // A group as the active list would create it.
  Newsgroup* addGroup(const char* name, long first, long last) {
    Newsgroup* g = newsgroupNew(name, first, last, false);
    EXPECT_TRUE(newsGroupTableEnter(g));
    return g;
  }

  // Marks the articles low .. high of the group read (building its list when needed).
  static void markArticleSpan(Newsgroup* g, long low, long high) {
    artListSet(g);
    artListStatusRange(g, low, high, 0, ART_READ);
  }

  static void writeFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }

  static std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  void writeNewsrc(const std::string& text) { writeFile(newsrcPath, text); }

  // What the writer would put into the .newsrc now.
  static std::string formatted() {
    std::string out;
    newsrcFormat(&out);
    return out;
  }

  // Each message reported since the start, without the Information window's time stamps and
  // separators.
  static std::vector<std::string> messages() {
    static const std::regex prefix(
        "^(\\n--------\\n)?\\d\\d:\\d\\d:\\d\\d: (This window[\\s\\S]*?\\n--------\\n\\d\\d:\\d\\d:\\d\\d: )?|^\\n {10}");
    std::vector<std::string> out;
    for (const std::string& entry : FakeInfoWindow)
      out.push_back(std::regex_replace(entry, prefix, "", std::regex_constants::format_first_only));
    for (const std::string& line : FakeInfoLines) out.push_back("info: " + line);
    return out;
  }
};
