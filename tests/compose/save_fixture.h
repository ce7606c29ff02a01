#pragma once

// Saving in a test: the reading fixture (settings at their defaults, HOME in a scratch
// directory, so the save directory is its News), a group comp.lang.misc whose articles a fake
// server hands out once each, the event loop's part for pipes (the wake-up pipe of the ended
// children), and helpers to look at what a save left behind.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "compose/save.h"
#include "core/process.h"
#include "core/resources.h"
#include "reading/reading_fixture.h"
#include "support/subprocess.h"

using Lines = std::vector<std::string>;

// The articles of the tests, as the server sends them.
inline const Lines ARTICLE_1 = {
    "Path: news.zaf.test!not-for-mail",
    "From: Alice <alice@zaf.test>",
    "Newsgroups: comp.lang.misc",
    "Subject: first",
    "Message-ID: <one@zaf.test>",
    "",
    "Body line one.",
    "From the start of a line",
    "  From indented",
    std::string(255, 'x') + "From a piece",
    std::string(256, 'x') + "From another piece",
    std::string(1000, 'z'),
    "From after a long line",
    "Last.",
};
inline const Lines ARTICLE_2 = {
    "From: Bob <bob@zaf.test>",
    "Newsgroups: comp.lang.misc",
    "Subject: second, without a Path",
    "",
    "From here on",
    "the end",
};
// Article 3 is marked rotated: its body is saved as shown.
inline const Lines ARTICLE_3 = {
    "Path: a!b",
    "From: Carol <carol@zaf.test>",
    "Subject: Rotated",
    "",
    "Uryyb",
};

inline std::string joined(const Lines& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The article's header lines (up to its empty line) and its body (from the empty line on).
inline std::string headerOf(const Lines& lines) {
  std::string text = joined(lines);
  return text.substr(0, text.find("\n\n") + 1);
}
inline std::string bodyOf(const Lines& lines) {
  std::string text = joined(lines);
  return text.substr(text.find("\n\n") + 1);
}

class SaveTest : public ReadingTest {
 protected:
  Newsgroup* group = nullptr;
  std::unique_ptr<FakeNntp> server;
  std::string home;
  std::string news;
  TestChildWatch watch;

  void SetUp() override {
    ReadingTest::SetUp();
    ASSERT_TRUE(watch.start());
    unsetenv("MH");
    home = dir.path;
    news = home + "/News";
    free(app_resources.expandedSaveDir);
    app_resources.expandedSaveDir = nullptr;
    useSaveMode("normal,headers,onedir");
    group = addGroup("comp.lang.misc", 1, 10);
    artListSet(group);
    CurrentGroup = group;
  }

  void TearDown() override {
    watch.stop();
    if (server) {
      EXPECT_TRUE(fakeNntpFinish(*server));
    }
    CurrentGroup = nullptr;
    free(app_resources.expandedSaveDir);
    app_resources.expandedSaveDir = nullptr;
    ReadingTest::TearDown();
    server.reset();
  }

  void useSaveMode(const char* mode) {
    app_resources.saveMode = mode;
    app_resources.saveModeFlags = resourcesSaveModeFlags(mode);
  }

  // Serves these articles of comp.lang.misc (an empty text: the server has no such article).
  // The articles are fetched into the file cache at once, so later saves may ask for them in
  // any order; the missing ones are asked for by the saves, in this order.
  void serve(const std::vector<std::pair<long, Lines>>& articles) {
    FakeScript s;
    fakeGreeting(s);
    fakeReply(s, "GROUP comp.lang.misc", {"211 10 1 10 comp.lang.misc"});
    for (const auto& [n, lines] : articles) {
      if (lines.empty()) continue;
      fakeExpect(s, "ARTICLE " + std::to_string(n));
      fakeSendBlock(s, "220 " + std::to_string(n) + " <" + std::to_string(n) + "@zaf.test>", lines);
    }
    for (const auto& [n, lines] : articles)
      if (lines.empty())
        fakeReply(s, "ARTICLE " + std::to_string(n), {"423 No such article number " + std::to_string(n)});
    server = fakeNntpStart(s);
    ASSERT_NE(server, nullptr);
    connectToPort(fakeNntpPort(*server));
    for (const auto& [n, lines] : articles) {
      if (lines.empty()) continue;
      FileCacheEntry** cell = nullptr;
      ASSERT_EQ(get_base_article(group, n, &cell), 1) << n;
      file_cache_file_unlock(FileCache, *cell);
    }
    FakeInfoLines.clear();
  }
  void serveAll() {
    serve({{1, ARTICLE_1}, {2, ARTICLE_2}, {3, ARTICLE_3}});
    ArtStruct* node = artStructGet(group, 3, true);
    node->status |= ART_ROT13;
    artStructSet(group, &node);
  }

  uint16_t status(long n) { return artStructGet(group, n, false)->status; }

  // Plays the event loop: waits on the wake-up pipe and hands the ends of the children on, until
  // `done` holds (by default: no pipe runs or waits any more); false when that took 20 seconds.
  bool waitForPipes(const std::function<bool()>& done = nullptr) {
    return watch.reapUntil([&done] {
      return done ? done() : savePipesPending() == 0 && processWatchedCount() == 0;
    });
  }

  // The messages reported, without their time stamps (and the window's introduction).
  static Lines messages() { return infoMessages(); }

  // A shell script of that name and text (made executable).
  void writeScript(const std::string& path, const std::string& body) {
    ASSERT_TRUE(testWriteFile(path, "#!/bin/sh\n" + body, 0755));
  }
};
