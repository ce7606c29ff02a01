#pragma once

// The real news server of the integration tests: a private INN instance (tests/inn/inn-instance)
// whose whole tree lives in one directory under /tmp, listening on free 127.0.0.1 ports.
//
//   TEST(Server, ListsFixtureGroups) {
//     const InnServer* inn = innServer();
//     ASSERT_NE(inn, nullptr);          // a failure to start has already been reported
//     ... connect to inn->host : inn->port ...
//   }
//
// innServer() starts one instance the first time a test of the binary asks for it and keeps it
// for the rest of the process: ctest runs each test in its own process, so there each test gets
// a fresh server; a plain `logic_tests` run (the suite runs one, shuffled) shares one.  Tests
// that post or create groups therefore use groups and Message-IDs of their own, never a fixture
// group, so that the counts below hold for every test of the process.
// Each instance has a guard process that stops it (ctlinnd shutdown, by process id) and removes
// its directory: in the background when the tests end (a gtest Environment) or the process
// exits, so the test does not wait for innd's one-second shutdown, and also when the test
// process dies without either.
// When INN cannot start, innServer() records a test failure with the reason; it never skips.
//
// What the instance holds is fixed (dates in 2024, Message-IDs, bodies); tests/inn/
// fixture-articles.py lists every article and its number.  The constants below name it.
//
// Loopback latency trap: INN writes the status line of a multi-line reply (ARTICLE, XOVER,
// XHDR, LIST...) and its body separately; with Nagle on the server and delayed ACKs on the
// client, a client that waits for each reply before sending the next command pays about 44 ms
// per multi-line reply (single-line replies take 0.05 ms).  Re-arming TCP_QUICKACK on the
// client socket around each recv(), or pipelining commands, avoids it; TCP_NODELAY on the client
// does not.  Keep this in mind before reading anything into timings against this server.

#include <string>

// One running instance.
struct InnServer {
  std::string dir;            // the instance directory (configuration, spool, logs)
  std::string host;           // "127.0.0.1"
  int port = 0;               // open reader port: greeting 200, posting allowed
  int authPort = 0;           // reader port that requires AUTHINFO USER/PASS; 0 if not started
};

// How to start an instance of one's own (innStartInstance).
struct InnOptions {
  bool auth = true;           // also start the password-requiring reader server
  int bulkGroups = 0;         // extra groups zaf.bulk.g000000 ... for benchmarks
  bool sample = false;        // also the zaf.sample.* groups of the sample server
};

// The login the auth port accepts.
inline constexpr const char* INN_AUTH_USER = "tester";
inline constexpr const char* INN_AUTH_PASSWORD = "s3cret";

// Fixture groups and their article counts (numbers run from 1 to the count).
inline constexpr const char* INN_GROUP_ALPHA = "zaf.test.alpha";        // 7: thread, cross-post
inline constexpr const char* INN_GROUP_BETA = "zaf.test.beta";          // 3
inline constexpr const char* INN_GROUP_GAMMA = "zaf.test.gamma";        // 6: odd articles
inline constexpr const char* INN_GROUP_BIG = "zaf.test.big";            // 5000
inline constexpr const char* INN_GROUP_EMPTY = "zaf.test.empty";        // 0
inline constexpr const char* INN_GROUP_MODERATED = "zaf.test.moderated";  // 0, status m
inline constexpr const char* INN_GROUP_READONLY = "zaf.test.readonly";  // 0, status n
inline constexpr const char* INN_GROUP_MIME = "zaf.test.mime";          // 11: MIME articles
inline constexpr int INN_ALPHA_COUNT = 7;
inline constexpr int INN_BETA_COUNT = 3;
inline constexpr int INN_GAMMA_COUNT = 6;
inline constexpr int INN_BIG_COUNT = 5000;
inline constexpr int INN_MIME_COUNT = 11;
// Creation times (LIST ACTIVE.TIMES, NEWGROUPS): alpha, beta, gamma, big, empty, mime 2024-01-01;
// moderated 2024-06-01; read-only 2025-01-01 (UTC).
inline constexpr long INN_CREATED_2024_01_01 = 1704067200;
inline constexpr long INN_CREATED_MODERATED = 1717200000;
inline constexpr long INN_CREATED_READONLY = 1735689600;

// The shared instance of this test binary (auth variant included), started on the first call.
// Returns null after recording a test failure that says why INN did not start; later calls
// fail at once with the same reason.
const InnServer* innServer();

// Starts an instance of one's own (in a new directory under /tmp).  Returns false after
// recording a test failure with the reason.  The caller stops it with innStopInstance; one it
// forgets is stopped with the shared one, at the end of the tests.
bool innStartInstance(const InnOptions& options, InnServer* out);

// Stops the instance by process id (innd, the auth server, leftover nnrpd children) and
// removes its directory.  Returns false when it would not stop.
bool innStopInstance(InnServer* server);

// Injects an article (headers, blank line, body; LF or CR LF line ends) as a news feed would,
// through rnews: Path, Date and Message-ID are added when missing, and the article's own Date
// is kept.  The article is visible to readers as soon as this returns.  Sets *messageId (if not
// null) to its Message-ID.  Returns false after recording a test failure.
bool innPostArticle(const InnServer& server, const std::string& article,
                    std::string* messageId = nullptr);

// Creates a group at run time (status 'y', 'm' or 'n'); its creation time is now, so it shows in
// NEWGROUPS since any earlier time.  A non-empty description goes to LIST NEWSGROUPS.
// Returns false after recording a test failure.
bool innCreateGroup(const InnServer& server, const std::string& name, char status = 'y',
                    const std::string& description = "");

// The path of tests/inn/inn-instance in the source tree.
std::string innInstanceScript();
