#pragma once

// Reading news in a test: the base world (support/world.h) with 127.0.0.1 as the server, a file
// cache in the test's scratch directory, and helpers to connect to a fake server or to the
// private INN instance.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "compose/save.h"
#include "core/avl.h"
#include "core/mesg.h"
#include "core/resources.h"
#include "core/zaf.h"
#include "fakes/screen_fake.h"
#include "model/artstruct.h"
#include "model/file_cache.h"
#include "nntp/clientlib.h"
#include "newsrc/newsrcfile.h"
#include "nntp/server.h"
#include "reading/artformat.h"
#include "reading/killfile.h"
#include "support/fake_nntp.h"
#include "support/testdir.h"
#include "support/world.h"

inline const char* const LOST_CONNECTION =
    "Lost connection to the NNTP server.\n\tAttempting to reconnect.";

class ReadingTest : public WorldTest {
 protected:
  std::string port;
  std::string saveDir;  // kill files and saved articles: the save directory is the test's own
  AvlTable* headerTree = nullptr;

  void SetUp() override {
    WorldTest::SetUp();
    useLoopbackServer(20);
    saveDir = testPath(dir, "News");
    app_resources.saveDir = saveDir.c_str();
    FileCache = file_cache_create(nullptr, "zaf", 50, 0);
  }

  void TearDown() override {
    // The groups give their cache cells back before the cache goes.
    WorldTest::TearDown();
    file_cache_destroy_at_exit(FileCache);
    FileCache = nullptr;
    avl_free_table(headerTree, nullptr, nullptr);
    app_resources.headerTree = nullptr;
  }

  void connectToPort(int p) {
    port = std::to_string(p);
    app_resources.nntpPort = port.c_str();
    start_server();
  }

  // Starts the script's server and connects to it; null after a failure.
  std::unique_ptr<FakeNntp> serve(const FakeScript& s) {
    std::unique_ptr<FakeNntp> srv = fakeNntpStart(s);
    if (srv) connectToPort(fakeNntpPort(*srv));
    return srv;
  }

  // A group in NewsGroupTable with these numbers, subscribed and placed in Newsrc.
  Newsgroup* addGroup(const char* name, long first, long last) {
    Newsgroup* g = newsgroupNew(name, first, last, false);
    EXPECT_TRUE(newsGroupTableEnter(g));
    g->status = GROUP_SUBSCRIBED;
    EXPECT_TRUE(newsrcAppend(g));
    return g;
  }

  // The header filter: `mode` STRIP_HEADERS or LEAVE_HEADERS with these lower-case names.
  void filterHeaders(int mode, const std::vector<const char*>& names) {
    avl_free_table(headerTree, nullptr, nullptr);
    headerTree = avl_init_table(avl_strcmp);
    for (const char* n : names)
      avl_insert(headerTree, const_cast<char*>(n), reinterpret_cast<void*>(1));
    app_resources.headerTree = headerTree;
    app_resources.headerMode = mode;
  }

  // The group of that name in NewsGroupTable (a test failure when there is none).
  static Newsgroup* group(const char* name) {
    Newsgroup* g = newsGroupTableLookup(name);
    EXPECT_NE(g, nullptr) << name;
    return g;
  }

  // Reads `newsrc` as the .newsrc, after the group list (getactive).
  void readNewsrcText(const std::string& newsrc) {
    checkNewsrcSize(static_cast<uint32_t>(ActiveGroupsCount));
    ASSERT_EQ(rcParseString(newsrc), 0) << infoWindow();
  }

  std::string infoWindow() const { return FakeInfoWindowText; }
};

// The opening dialogue of a well-behaved fake server.
inline void fakeGreeting(FakeScript& s) {
  fakeSend(s, "200 fake server ready (posting ok)");
  fakeReply(s, "MODE READER", {"200 fake server ready (posting ok)"});
}

// The greeting, then GROUP `name` answered with articles 1 to `last` (`count` of them; -1: all).
inline void enterGroup(FakeScript& s, const std::string& name, long last, long count = -1) {
  fakeGreeting(s);
  fakeGroupReply(s, name, count < 0 ? last : count, 1, last);
}

// Scripted-server tests about zaf.test.alpha, articles 1 to 7, in the group tables.
class AlphaGroupTest : public ReadingTest {
 protected:
  Newsgroup* alpha = nullptr;
  void SetUp() override {
    ReadingTest::SetUp();
    alpha = addGroup("zaf.test.alpha", 1, 7);
  }
};

// The messages reported, without their time stamps (and the window's introduction).
inline std::vector<std::string> infoMessages() {
  std::vector<std::string> out;
  for (std::string entry : FakeInfoWindow) {
    const std::string sameLine = "\n          ";
    if (entry.rfind(sameLine, 0) == 0) {
      out.push_back(entry.substr(sameLine.size()));
      continue;
    }
    size_t rule = entry.rfind("\n--------\n");
    if (rule != std::string::npos) entry = entry.substr(rule + 10);
    out.push_back(entry.substr(strlen("12:34:56: ")));
  }
  return out;
}

// The content of the cell's cache file.
inline std::string cellText(FileCacheEntry** cell) {
  if (!cell || !*cell) return "<no file>";
  return testReadFile(file_cache_file_name(FileCache, *cell));
}

inline bool hasText(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}
