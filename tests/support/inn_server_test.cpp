// The private INN instance answers as the integration tests expect: the fixture groups and
// counts, the auth variant, and the run-time helpers.

#include "support/inn_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "support/line_client.h"

namespace {

// Connects to port and reads the greeting; the test fails if it is not 200.
void connectTo(const InnServer& inn, int port, LineClient* c) {
  // Fatal assertions return only from the function they stand in, so callers wrap this helper in
  // ASSERT_NO_FATAL_FAILURE to stop the test as well.
  ASSERT_TRUE(lineClientConnect(c, inn.host, port)) << "port " << port;
  std::string greeting;
  ASSERT_TRUE(lineClientReadLine(c, &greeting));
  // Comparing four characters takes in the space after the code, and the greeting's free text
  // stays out of the check.
  ASSERT_EQ(greeting.substr(0, 4), "200 ") << greeting;
}

// LIST ACTIVE zaf.* as group -> "high low status".
std::map<std::string, std::string> listActive(LineClient* c) {
  std::map<std::string, std::string> groups;
  std::string status = lineClientCommand(c, "LIST ACTIVE zaf.*");
  EXPECT_EQ(status.substr(0, 4), "215 ") << status;
  std::vector<std::string> lines;
  // The block has to be read to its end, or its remaining lines would be taken for the reply to
  // the next command.
  EXPECT_TRUE(lineClientReadBlock(c, &lines));
  for (const std::string& l : lines) {
    size_t sp = l.find(' ');
    // Splits at the first space only: "zaf.test.beta 0000000003 0000000001 y" is stored under
    // "zaf.test.beta" as "0000000003 0000000001 y".
    if (sp != std::string::npos) groups[l.substr(0, sp)] = l.substr(sp + 1);
  }
  return groups;
}

TEST(InnServer, ListShowsFixtureGroupsAndGroupCounts) {
  const InnServer* inn = innServer();
  ASSERT_NE(inn, nullptr);
  LineClient c;
  ASSERT_NO_FATAL_FAILURE(connectTo(*inn, inn->port, &c));
  std::map<std::string, std::string> groups = listActive(&c);
  static const struct {
    const char* group;
    const char* active;
  } cases[] = {
      {INN_GROUP_ALPHA, "0000000007 0000000001 y"},
      {INN_GROUP_BETA, "0000000003 0000000001 y"},
      {INN_GROUP_GAMMA, "0000000006 0000000001 y"},
      {INN_GROUP_BIG, "0000005000 0000000001 y"},
      {INN_GROUP_EMPTY, "0000000000 0000000001 y"},
      {INN_GROUP_MODERATED, "0000000000 0000000001 m"},
      {INN_GROUP_READONLY, "0000000000 0000000001 n"},
      {INN_GROUP_MIME, "0000000011 0000000001 y"},
  };
  // operator[] gives an empty string for a group the server did not list, so a missing group fails
  // here under its own name. Groups outside the table are ignored, since other tests may have
  // created some.
  for (const auto& k : cases) EXPECT_EQ(groups[k.group], k.active) << k.group;

  // GROUP answers count, low, high, without the zero padding of LIST ACTIVE: "211 5000 1 5000
  // zaf.test.big".
  EXPECT_EQ(lineClientCommand(&c, std::string("GROUP ") + INN_GROUP_BIG),
            "211 " + std::to_string(INN_BIG_COUNT) + " 1 " + std::to_string(INN_BIG_COUNT) +
                " " + INN_GROUP_BIG);
  EXPECT_EQ(lineClientCommand(&c, "QUIT"), "205 Bye!");
}

TEST(InnServer, FixtureArticlesAreDeterministic) {
  const InnServer* inn = innServer();
  ASSERT_NE(inn, nullptr);
  LineClient c;
  ASSERT_NO_FATAL_FAILURE(connectTo(*inn, inn->port, &c));
  std::vector<std::string> lines;
  ASSERT_EQ(lineClientCommand(&c, std::string("GROUP ") + INN_GROUP_ALPHA),
            "211 7 1 7 zaf.test.alpha");
  ASSERT_EQ(lineClientCommand(&c, "XOVER 1-7"), "224 Overview information for 1-7 follows");
  ASSERT_TRUE(lineClientReadBlock(&c, &lines));
  ASSERT_EQ(lines.size(), 7u);
  // The fields are separated by tabs: number, subject, author, date, Message-ID, references,
  // bytes, lines, Xref. The thread root has no references, hence the two tabs in a row before 312.
  EXPECT_EQ(lines[0],
            "1\tThread root\tAlice <alice@zaf.test>\tFri, 01 Mar 2024 12:00:00 GMT\t"
            "<zaf-thread-1@zaf.test>\t\t312\t2\tXref: news.zaf.test zaf.test.alpha:1");
  // The third article names the root first and then the reply to it; the tabs on both sides make
  // this the whole references field.
  EXPECT_NE(lines[2].find("\t<zaf-thread-1@zaf.test> <zaf-thread-2@zaf.test>\t"), std::string::npos)
      << lines[2];
  // The cross-posted article has a number of its own in each group: 7 in alpha and 3 in beta, the
  // last one in both.
  EXPECT_NE(lines[6].find("Xref: news.zaf.test zaf.test.alpha:7 zaf.test.beta:3"),
            std::string::npos)
      << lines[6];

  // The leading-dot body line comes dot-stuffed and is restored by the reader.
  ASSERT_EQ(lineClientCommand(&c, "BODY <zaf-dot-1@zaf.test>"), "222 0 <zaf-dot-1@zaf.test> body");
  // The vector still holds the overview lines, so the comparison below also relies on the read
  // replacing them.
  ASSERT_TRUE(lineClientReadBlock(&c, &lines));
  EXPECT_EQ(lines, (std::vector<std::string>{"Before.", ".leading dot line", ".", "After."}));

  ASSERT_EQ(lineClientCommand(&c, "BODY <zaf-long-1@zaf.test>").substr(0, 4), "222 ");
  ASSERT_TRUE(lineClientReadBlock(&c, &lines));
  ASSERT_EQ(lines.size(), 4u);
  // Lines this long must arrive in one piece, neither cut nor wrapped by the server or by the
  // client's buffering.
  EXPECT_EQ(lines[1].size(), 1500u);
  EXPECT_EQ(lines[2].size(), 3000u);
}

TEST(InnServer, AuthPortWantsLoginFirst) {
  const InnServer* inn = innServer();
  ASSERT_NE(inn, nullptr);
  // Port 0 means that the password-requiring server was not started; the shared instance has it
  // because InnOptions turns auth on by default.
  ASSERT_NE(inn->authPort, 0);
  LineClient c;
  // This port also greets with 200; the demand for a login comes only with the first command.
  ASSERT_NO_FATAL_FAILURE(connectTo(*inn, inn->authPort, &c));
  EXPECT_EQ(lineClientCommand(&c, std::string("GROUP ") + INN_GROUP_ALPHA),
            "480 Authentication required for command");
  EXPECT_EQ(lineClientCommand(&c, std::string("AUTHINFO USER ") + INN_AUTH_USER),
            "381 Enter password");
  EXPECT_EQ(lineClientCommand(&c, "AUTHINFO PASS wrong"), "481 Authentication failed");
  // After the refused password the login starts over with the user name, on the same connection.
  EXPECT_EQ(lineClientCommand(&c, std::string("AUTHINFO USER ") + INN_AUTH_USER),
            "381 Enter password");
  EXPECT_EQ(lineClientCommand(&c, std::string("AUTHINFO PASS ") + INN_AUTH_PASSWORD),
            "281 Authentication succeeded");
  // The same command that got 480 above now succeeds, so the login holds for the rest of the
  // connection.
  EXPECT_EQ(lineClientCommand(&c, std::string("GROUP ") + INN_GROUP_ALPHA),
            "211 7 1 7 zaf.test.alpha");
}

TEST(InnServer, PostedArticleAndNewGroupAreVisibleAtOnce) {
  const InnServer* inn = innServer();
  ASSERT_NE(inn, nullptr);
  // The group must exist before the article that names it is posted. No other test may post to it,
  // as the GROUP reply below expects exactly one article.
  ASSERT_TRUE(innCreateGroup(*inn, "zaf.test.created", 'y', "Made by a test."));
  std::string id;
  // The article carries no Message-ID, so the id handed back is one that was added during posting.
  ASSERT_TRUE(innPostArticle(*inn,
                             "From: Tester <tester@zaf.test>\r\n"
                             "Newsgroups: zaf.test.created\r\n"
                             "Subject: Hello\r\n"
                             "Date: Fri, 01 Mar 2024 12:00:00 GMT\r\n"
                             "\r\n"
                             "Body.\r\n",
                             &id));
  EXPECT_EQ(id.front(), '<');
  LineClient c;
  ASSERT_NO_FATAL_FAILURE(connectTo(*inn, inn->port, &c));
  EXPECT_EQ(lineClientCommand(&c, "GROUP zaf.test.created"), "211 1 1 1 zaf.test.created");
  // STAT by number depends on the GROUP command before it, which selected the group; the reply
  // must carry the id that posting returned.
  EXPECT_EQ(lineClientCommand(&c, "STAT 1"), "223 1 " + id + " status");
  // The date lies after the creation times of the fixture groups, the latest being 2025-01-01, so
  // only groups made at run time are due in the list.
  EXPECT_EQ(lineClientCommand(&c, "NEWGROUPS 20250601 000000 GMT"), "231 New newsgroups follow");
  std::vector<std::string> lines;
  ASSERT_TRUE(lineClientReadBlock(&c, &lines));
  // Other tests of a process that shares the server may have made groups of their own.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "zaf.test.created 1 1 y"), lines.end());
  EXPECT_EQ(lineClientCommand(&c, "LIST NEWSGROUPS zaf.test.created"),
            "215 Newsgroup descriptions in form \"group description\"");
  ASSERT_TRUE(lineClientReadBlock(&c, &lines));
  // The request names a single group, so the whole block can be compared; a tab separates name and
  // description.
  EXPECT_EQ(lines, (std::vector<std::string>{"zaf.test.created\tMade by a test."}));
}

}  // namespace
