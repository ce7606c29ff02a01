#pragma once

// Compositions against a scripted server: a scratch home, the user's identity pinned in the
// environment, a capture script as the mailer and as the address check (never the real mail
// transfer agent), and the group zaf.test.alpha as the current group.

#include <stdlib.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "compose/compose.h"
#include "core/utils.h"
#include "model/artstruct.h"
#include "model/file_cache.h"
#include "nntp/session_fixture.h"
#include "support/testdir.h"

class ComposeTest : public SessionTest {
 protected:
  std::string mailOut, verifyOut, mailer, verifier;
  // The system files of the domain search, none of them there until a test writes them.
  std::string mailNameFile, resolverFile;
  struct Saved {
    std::string name;
    bool wasSet;
    std::string value;
  };
  std::vector<Saved> saved;

  void pin(const char* name, const char* value) {
    const char* old = getenv(name);
    saved.push_back({name, old != nullptr, old ? old : ""});
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }

  std::string script(const char* name, const std::string& body) {
    std::string path = dir.path + "/" + name;
    testWriteFile(path, "#!/bin/sh\n" + body);
    chmod(path.c_str(), 0700);
    return path;
  }

  void SetUp() override {
    SessionTest::SetUp();
    composeReset();
    pin("USER", "tess");
    pin("DOMAIN", ".zaf.test");
    pin("HIDDENHOST", "news");
    pin("HIDDENPATH", "pathhost");
    pin("ORGANIZATION", "Test Org");
    pin("FULLNAME", "Tess Tester");
    mailOut = dir.path + "/mail.out";
    verifyOut = dir.path + "/verify.out";
    mailer = script("mailer", "cat >> '" + mailOut + "'\necho ---- >> '" + mailOut + "'\n");
    verifier = script("verify", "for a in \"$@\"; do echo \"[$a]\" >> '" + verifyOut +
                                    "'; done\ncase \"$2\" in *bad*) exit 1;; esac\n");
    app_resources.mailer = mailer.c_str();
    app_resources.verifyFromCommand = verifier.c_str();
    app_resources.deadLetters = "~/dead.letter";
    mailNameFile = dir.path + "/mailname";
    resolverFile = dir.path + "/resolv.conf";
    app_resources.mailNameFile = mailNameFile.c_str();
    app_resources.resolverConfigFile = resolverFile.c_str();
    newsGroupTableCreate();
    CurrentGroup = alpha;
    alpha->status |= GROUP_POSTABLE;
  }

  void TearDown() override {
    composeReset();
    CurrentGroup = nullptr;
    newsGroupTableFree();
    for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
      if (it->wasSet)
        setenv(it->name.c_str(), it->value.c_str(), 1);
      else
        unsetenv(it->name.c_str());
    }
    SessionTest::TearDown();
  }

  // A group in NewsGroupTable with the given active flags (GROUP_ bits).
  Newsgroup* addGroup(const char* name, uint8_t status) {
    Newsgroup* g = newsgroupNew(name, 1, 10, false);
    g->status = status;
    EXPECT_TRUE(newsGroupTableEnter(g));
    return g;
  }

  std::string file(const std::string& name) { return testReadFile(dir.path + "/" + name); }

  // What the server receives of a posting of `text` after its 340: each line, then ".".
  static Script wire(const std::string& text) {
    Script s;
    size_t at = 0;
    while (at < text.size()) {
      size_t e = text.find('\n', at);
      s.push_back("< " + text.substr(at, e - at));
      at = e + 1;
    }
    s.push_back("< .");
    return s;
  }
};

// The texts of the article record that stand in for the index's.
struct ArticleTexts {
  std::string subject, from, newsgroups, references;
};

// Article 3 of zaf.test.alpha as the current article of a fresh session with `server`.
class ArticleSessionTest : public ComposeTest {
 protected:
  std::unique_ptr<ScriptServer> server;

  // The server answers entering zaf.test.alpha and the XHDR questions of article 3 (`xhdr`:
  // followup-to, sender, reply-to, distribution, keywords; "" : none), then goes on with `rest`;
  // the record of article 3 (Message-ID <a3@zaf.test>) holds `texts`.
  void openArticle3(const std::vector<std::string>& xhdr, const ArticleTexts& texts,
                    const Script& rest = {}) {
    Script s = {"< GROUP zaf.test.alpha", "> 211 7 1 7 zaf.test.alpha"};
    const char* names[] = {"followup-to", "sender", "reply-to", "distribution", "keywords"};
    for (int i = 0; i < 5; ++i) {
      s.push_back(std::string("< XHDR ") + names[i] + " 3");
      s.push_back("> 221 header follows");
      s.push_back("> 3 " + (xhdr.at(i).empty() ? std::string("(none)") : xhdr[i]));
      s.push_back("> .");
    }
    s.insert(s.end(), rest.begin(), rest.end());
    server.reset();
    serverReset();
    server = std::make_unique<ScriptServer>(std::vector<Script>{opening(s)});
    useServer(*server);
    start_server();
    artListSet(alpha);
    ArtStruct* art = artStructGet(alpha, 3, true);
    const struct {
      char* ArtStruct::*field;
      const char* value;
    } fields[] = {{&ArtStruct::subject, texts.subject.c_str()},
                  {&ArtStruct::from, texts.from.c_str()},
                  {&ArtStruct::newsgroups, texts.newsgroups.c_str()},
                  {&ArtStruct::id, "<a3@zaf.test>"},
                  {&ArtStruct::references, texts.references.c_str()}};
    for (const auto& f : fields) {
      free(art->*f.field);
      art->*f.field = utStrdup(f.value);
    }
    alpha->current = 3;
  }
};
