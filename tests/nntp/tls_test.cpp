// Encrypted connections: certificate checks against the scripted server speaking TLS, STARTTLS refused or
// stripped by a scripted plain server, and whole sessions against the private INN's TLS
// reader servers (STARTTLS, TLS from the first byte, a login on the password port).
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "model/varfile.h"
#include "nntp/session_fixture.h"
#include "support/fake_nntp.h"
#include "support/inn_server.h"
#include "support/subprocess.h"
#include "support/testdir.h"

namespace {

// A TLS server on the kit's scripted server, with `cert`: greeting, MODE READER and QUIT, then
// the client closes.
void tlsDialogue(FakeScript& s, std::shared_ptr<const FakeCert> cert) {
  fakeStartTls(s, std::move(cert));
  fakeSend(s, "200 scripted TLS server ready");
  fakeReply(s, "MODE READER", {"200 reader mode"});
  fakeReply(s, "QUIT", {"205 bye"});
  fakeExpectClose(s);
}

// The connection layer alone, as a session would use it, with the test CA trusted and a cache
// file of its own.
class TlsConnectionTest : public SessionTest {
 protected:
  TestDir dir;
  std::shared_ptr<const FakeCert> ca = fakeTlsCa();
  std::string caFile;
  std::string portText;

  void SetUp() override {
    SessionTest::SetUp();
    ServerTimeout = 5;
    ASSERT_NE(ca, nullptr);
    caFile = dir.path + "/ca.pem";
    ASSERT_TRUE(testWriteFile(caFile, fakeCertPem(*ca)));
    app_resources.nntpTLSCA = caFile.c_str();
    app_resources.nntpTLS = "tls";
    cache_file = dir.path + "/.zafcache";
    cache_variables = nullptr;
  }
  void TearDown() override {
    var_free(cache_variables);
    cache_variables = nullptr;
    cache_file.clear();
    SessionTest::TearDown();
  }
  void usePort(int p) {
    portText = std::to_string(p);
    clientlibReset();  // the port is looked up once per process otherwise
    nntp_port = portText;
  }
  // server_init with the standard streams kept out of the test's output.
  int connect(const char* host = "127.0.0.1") {
    testing::internal::CaptureStderr();
    int code = server_init(host);
    testing::internal::GetCapturedStderr();
    return code;
  }
  // Connecting to a server playing `s` fails within the time-out and without a connection
  // left, saying `message` in the Information window and `reason` (when given) in the failure
  // dialog; the server heard `expected`.
  void expectConnectionRefused(const FakeScript& s, const std::vector<std::string>& expected,
                               const char* message, const char* reason = nullptr) {
    std::unique_ptr<FakeNntp> srv = fakeNntpStart(s);
    ASSERT_NE(srv, nullptr);
    usePort(fakeNntpPort(*srv));
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(connect(), -1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2400));
    EXPECT_EQ(ser_rd_fp, nullptr);
    EXPECT_TRUE(contains(FakeInfoWindowText, message)) << FakeInfoWindowText;
    if (reason) {
      EXPECT_EQ(ServerConnectError, reason);
    }
    EXPECT_TRUE(fakeNntpFinish(*srv));
    EXPECT_EQ(fakeNntpReceived(*srv), expected);
  }
};

TEST_F(TlsConnectionTest, TrustedCertificateCarriesTheWholeDialogue) {
  FakeScript s;
  tlsDialogue(s, fakeTlsServerCert());
  std::unique_ptr<FakeNntp> srv = fakeNntpStart(s);
  ASSERT_NE(srv, nullptr);
  usePort(fakeNntpPort(*srv));
  ASSERT_EQ(connect(), 200);
  EXPECT_TRUE(clientlibEncrypted());
  EXPECT_EQ(*server_init_msg, "200 reader mode\n");
  close_server();
  EXPECT_FALSE(clientlibEncrypted());
  EXPECT_TRUE(fakeNntpFinish(*srv));
  EXPECT_EQ(fakeNntpReceived(*srv), (std::vector<std::string>{"MODE READER", "QUIT"}));
  EXPECT_TRUE(FakeConfirmations.empty());
}

// Each refused certificate names every reason it failed its check, shows subject, issuer and
// fingerprint, and nothing at all (no command, no login) goes to the server; the reasons are
// also what the failure dialog says.
TEST_F(TlsConnectionTest, CertificatesThatFailTheirCheckAreRefused) {
  std::shared_ptr<const FakeCert> otherCa =
      fakeCertMake({.cn = "Someone else's CA", .san = "", .ca = true});
  ASSERT_NE(otherCa, nullptr);
  struct Case {
    const char* name;
    const char* cn;
    const char* san;  // "": none
    std::shared_ptr<const FakeCert> issuer;
    bool sendIssuer;  // the server sends its issuer along (a chain up to a root)
    long from, to;
    std::vector<std::string> reasons;
  } cases[] = {
      {"chain to an untrusted root", "localhost", "IP:127.0.0.1", otherCa, true, -1, 30,
       {"the certificate was issued by an authority that is not trusted"}},
      {"issuer not sent, unknown", "localhost", "IP:127.0.0.1", otherCa, false, -1, 30,
       {"the certificate was issued by an unknown authority"}},
      {"another host name", "news.example.org", "DNS:news.example.org,DNS:*.example.org", ca,
       false, -1, 30,
       {"the certificate is for `news.example.org', `*.example.org', not `127.0.0.1'"}},
      {"another host name, common name only", "news.example.org", "", ca, false, -1, 30,
       {"the certificate is for `news.example.org', not `127.0.0.1'"}},
      {"expired", "localhost", "IP:127.0.0.1", ca, false, -60, -1,
       {"the certificate has expired"}},
      {"not valid yet", "localhost", "IP:127.0.0.1", ca, false, 2, 30,
       {"the certificate is not valid yet"}},
      {"self-signed", "localhost", "IP:127.0.0.1", nullptr, false, -1, 30,
       {"the server's own certificate is self-signed and not trusted"}},
      {"self-signed, expired and for another host", "news.example.org", "IP:10.0.0.1", nullptr,
       false, -60, -1,
       {"the server's own certificate is self-signed and not trusted",
        "the certificate is for `10.0.0.1', not `127.0.0.1'", "the certificate has expired"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fakeScreenReset();
    std::shared_ptr<const FakeCert> server = fakeCertMake({.cn = c.cn, .san = c.san,
                                                           .issuer = c.issuer, .fromDays = c.from,
                                                           .toDays = c.to,
                                                           .sendIssuer = c.sendIssuer});
    ASSERT_NE(server, nullptr);
    FakeScript s;
    fakeTlsRefused(s, server);
    std::unique_ptr<FakeNntp> srv = fakeNntpStart(s);
    ASSERT_NE(srv, nullptr);
    usePort(fakeNntpPort(*srv));
    EXPECT_EQ(connect(), -1);
    EXPECT_FALSE(clientlibEncrypted());
    std::string shown, dialog;
    for (const std::string& r : c.reasons) {
      shown += (shown.empty() ? "" : ";\n\t") + r;
      dialog += (dialog.empty() ? "" : "; ") + r;
    }
    std::string log = FakeInfoWindowText;
    EXPECT_TRUE(contains(log, "was refused:\n\t" + shown + ".\n\tSubject: ")) << log;
    EXPECT_TRUE(contains(log, "Subject: CN=" + std::string(c.cn) + ",O=ZAF tests")) << log;
    EXPECT_TRUE(contains(log, "Issuer: CN=")) << log;
    EXPECT_TRUE(contains(log, "SHA-256 fingerprint: " + fakeCertFingerprint(*server))) << log;
    ASSERT_EQ(FakeConfirmations.size(), 1u);  // the user was offered the choice, and declined
    EXPECT_TRUE(contains(FakeConfirmations[0], "cannot be verified:\n\t" + shown + "."))
        << FakeConfirmations[0];
    EXPECT_EQ(ServerConnectError, dialog);
    EXPECT_TRUE(fakeNntpFinish(*srv));  // nothing reached the server over the certificate
    EXPECT_TRUE(fakeNntpReceived(*srv).empty());
    EXPECT_EQ(var_get_value(cache_variables, ("tls_trust_127.0.0.1:" + portText).c_str()),
              nullptr);
  }
}

// Trusted once, a self-signed certificate is accepted again without a question, also in a
// later run (the cache file); a different one for the same server is refused with a warning.
TEST_F(TlsConnectionTest, TrustOnFirstUseIsRememberedPerServerAndPort) {
  std::shared_ptr<const FakeCert> first = fakeCertMake({.san = "IP:127.0.0.1"});
  std::shared_ptr<const FakeCert> second = fakeCertMake({.san = "IP:127.0.0.1"});
  ASSERT_TRUE(first && second);
  FakeScript s;
  tlsDialogue(s, first);
  fakeAccept(s);
  tlsDialogue(s, first);
  fakeAccept(s);
  fakeTlsRefused(s, second);
  std::unique_ptr<FakeNntp> srv = fakeNntpStart(s);
  ASSERT_NE(srv, nullptr);
  usePort(fakeNntpPort(*srv));
  FakeConfirmAnswers = {true};
  ASSERT_EQ(connect(), 200);
  EXPECT_TRUE(clientlibEncrypted());
  close_server();
  ASSERT_EQ(FakeConfirmations.size(), 1u);
  EXPECT_TRUE(contains(FakeConfirmations[0], fakeCertFingerprint(*first)));

  // A later run reads the cache file afresh.
  var_free(cache_variables);
  cache_variables = var_read_file(cache_file.c_str());
  char* kept = var_get_value(cache_variables, ("tls_trust_127.0.0.1:" + portText).c_str());
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(std::string(kept), fakeCertFingerprint(*first));
  free(kept);
  ASSERT_EQ(connect(), 200);
  close_server();
  EXPECT_EQ(FakeConfirmations.size(), 1u);

  mesgReset();
  fakeScreenReset();
  EXPECT_EQ(connect(), -1);
  EXPECT_TRUE(FakeConfirmations.empty());
  EXPECT_TRUE(contains(FakeInfoWindowText, "has changed since you trusted it")) << FakeInfoWindowText;
  EXPECT_EQ(ServerConnectError, "the certificate has changed since you trusted it");
  EXPECT_TRUE(contains(FakeInfoWindowText, fakeCertFingerprint(*second)));
  EXPECT_TRUE(fakeNntpFinish(*srv));
  EXPECT_EQ(fakeNntpReceived(*srv),
            (std::vector<std::string>{"MODE READER", "QUIT", "MODE READER", "QUIT"}));
}

// ---- STARTTLS against a scripted plain server -----------------------------------------------

class StartTlsTest : public TlsConnectionTest {
 protected:
  void SetUp() override {
    TlsConnectionTest::SetUp();
    app_resources.nntpTLS = "starttls";
  }
};

// A fresh screen and a script of a plain server that greets and answers CAPABILITIES with
// `capabilities`.
FakeScript plainServerAnswering(const std::vector<std::string>& capabilities) {
  mesgReset();
  fakeScreenReset();
  FakeScript s;
  fakeSend(s, "200 scripted plain server");
  fakeReply(s, "CAPABILITIES", capabilities);
  return s;
}

// Where TLS is required no refusal, stripping or stall of STARTTLS leads to clear text: the
// connection ends before any further command (and so before any login).
TEST_F(StartTlsTest, RefusedStrippedOrStalledStartTlsNeverFallsBackToClearText) {
  const std::vector<std::string> withStartTls = {"101 Capability list:", "VERSION 2", "READER",
                                                 "STARTTLS", "."};
  struct Case {
    const char* name;
    std::vector<std::string> capabilities;  // the answer to CAPABILITIES
    std::string startTlsAnswer;             // raw bytes; empty: STARTTLS must not be sent
    bool stall;                             // the server says nothing after its answer
    const char* message;
    const char* reason;                     // what the failure dialog says
  } cases[] = {
      {"not offered", {"101 Capability list:", "VERSION 2", "READER", "."}, "", false,
       "does not offer STARTTLS:\n\tnot connecting without encryption.",
       "the server does not offer STARTTLS"},
      {"CAPABILITIES stripped", {"500 What?"}, "", false, "does not offer STARTTLS",
       "the server does not offer STARTTLS"},
      {"answer not 382", withStartTls, "580 Can not initiate TLS negotiation\r\n", false,
       "refused STARTTLS:\n\t580 Can not initiate TLS negotiation",
       "the server refused STARTTLS: `580 Can not initiate TLS negotiation'"},
      {"answer 502", withStartTls, "502 Not now\r\n", false, "refused STARTTLS",
       "the server refused STARTTLS: `502 Not now'"},
      {"clear text after 382", withStartTls, "382 Go ahead\r\n205 injected\r\n", false,
       "sent unencrypted data after agreeing to STARTTLS",
       "the server sent unencrypted data after agreeing to STARTTLS"},
      {"handshake stalls", withStartTls, "382 Go ahead\r\n", true,
       "TLS handshake with the NNTP server `127.0.0.1' failed:\n\tthe server did not answer in "
       "time.",
       "the TLS handshake failed: the server did not answer in time"},
  };
  ServerTimeout = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeScript s = plainServerAnswering(c.capabilities);
    std::vector<std::string> expected = {"CAPABILITIES"};
    if (!c.startTlsAnswer.empty()) {
      fakeExpect(s, "STARTTLS");
      fakeSendRaw(s, c.startTlsAnswer);
      expected.push_back("STARTTLS");
    }
    if (c.stall) {
      fakeStall(s, 2500);
      fakeDrop(s);
    } else {
      fakeExpectClose(s);
    }
    expectConnectionRefused(s, expected, c.message, c.reason);
  }
}

// A server that hangs up in the middle of STARTTLS: the step it was lost at is reported, and
// the connection fails.
TEST_F(StartTlsTest, ConnectionLostDuringStartTlsNamesTheStep) {
  struct Case {
    const char* name;
    bool answersCapabilities;  // the whole list (with STARTTLS) before the hang-up
    const char* message;
    const char* reason;
  } cases[] = {
      {"inside the capability list", false,
       "Lost the connection to the NNTP server `127.0.0.1' while asking for STARTTLS.",
       "lost the connection while asking for STARTTLS"},
      {"after STARTTLS", true, "Lost the connection to the NNTP server `127.0.0.1' after STARTTLS.",
       "lost the connection after STARTTLS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> list = {"101 Capability list:", "VERSION 2"};
    if (c.answersCapabilities) list.insert(list.end(), {"STARTTLS", "."});
    FakeScript s = plainServerAnswering(list);
    std::vector<std::string> expected = {"CAPABILITIES"};
    if (c.answersCapabilities) {
      fakeExpect(s, "STARTTLS");
      expected.push_back("STARTTLS");
    }
    fakeDrop(s);
    expectConnectionRefused(s, expected, c.message, c.reason);
  }
}

// TLS from the first byte against a server that never answers the handshake: a time-out, no hang.
TEST_F(TlsConnectionTest, StalledHandshakeTimesOut) {
  ServerTimeout = 1;
  FakeScript s;
  fakeStall(s, 2500);
  fakeDrop(s);
  expectConnectionRefused(s, {}, "did not answer in time");
}

// With STARTTLS optional a server without it is used in clear, but a login goes only where
// nntpClearLogin allows it; a forbidden AUTHINFO line never reaches the wire.
TEST_F(StartTlsTest, OptionalStartTlsKeepsTheLoginOffAPlainConnection) {
  app_resources.nntpTLS = "optional";
  FakeScript s;
  fakeSend(s, "200 scripted plain server");
  fakeReply(s, "CAPABILITIES", {"500 What?"});
  fakeReply(s, "MODE READER", {"200 reader"});
  fakeExpectClose(s);
  std::unique_ptr<FakeNntp> srv = fakeNntpStart(s);
  ASSERT_NE(srv, nullptr);
  usePort(fakeNntpPort(*srv));
  ASSERT_EQ(connect(), 200);
  EXPECT_FALSE(clientlibEncrypted());
  app_resources.authenticator = "user/pass tester/s3cret";
  EXPECT_NE(authenticate(), 0);
  EXPECT_TRUE(contains(FakeInfoWindowText, "Not sending the login to the NNTP server over a "
                                           "connection without TLS"));
  put_server("AUTHINFO USER tester");
  EXPECT_EQ(ser_rd_fp, nullptr);
  EXPECT_TRUE(fakeNntpFinish(*srv));
  EXPECT_EQ(fakeNntpReceived(*srv), (std::vector<std::string>{"CAPABILITIES", "MODE READER"}));

  app_resources.nntpClearLogin = true;
  EXPECT_TRUE(clientlibLoginAllowed(false));
}

// An unknown mode word is reported and taken as "STARTTLS required", never as clear text.
TEST_F(StartTlsTest, UnknownModeRequiresStartTls) {
  app_resources.nntpTLS = "maybe";
  FakeScript s;
  fakeSend(s, "200 scripted plain server");
  fakeReply(s, "CAPABILITIES", {"101 caps", "VERSION 2", "."});
  fakeExpectClose(s);
  std::unique_ptr<FakeNntp> srv = fakeNntpStart(s);
  ASSERT_NE(srv, nullptr);
  usePort(fakeNntpPort(*srv));
  EXPECT_EQ(connect(), -1);
  EXPECT_TRUE(contains(FakeInfoWindowText, "unknown nntpTLS mode `maybe'"));
  EXPECT_TRUE(fakeNntpFinish(*srv));
}

// ---- Against the private INN ----------------------------------------------------------------

// The TLS reader servers of the shared instance, started on first use.
struct InnTls {
  int startTlsPort = 0;
  int tlsPort = 0;
  int tlsAuthPort = 0;
  std::string caFile;
};

bool innTls(const InnServer& inn, InnTls* out) {
  std::string said, err;
  int status = testRunProcess({innInstanceScript(), "tls", inn.dir}, "", &said, &err);
  if (status != 0 || sscanf(said.c_str(), "%d %d %d", &out->startTlsPort, &out->tlsPort,
                            &out->tlsAuthPort) != 3) {
    ADD_FAILURE() << "inn-instance tls failed (" << status << "): " << said << err;
    return false;
  }
  out->caFile = inn.dir + "/tls/ca.pem";
  return true;
}

constexpr const char* TLS_GROUP = "zaf.tls.posted";

class InnTlsTest : public SessionTest {
 protected:
  InnTls tls;
  std::string serverName;

  void SetUp() override {
    SessionTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(useInn());
    // The group the tests post to, their own so that the fixture groups keep their counts for
    // the other tests of the process.  Made, with a first article, before the TLS servers start
    // (only these tests start them): the spool numbers a group at its first article, and
    // servers that run on read that numbering once, so they would not find articles of a group
    // begun later.
    static bool made = false;
    if (!made) {
      ASSERT_TRUE(made = innCreateGroup(*inn, TLS_GROUP) &&
                         innPostArticle(*inn, std::string("Newsgroups: ") + TLS_GROUP +
                                                  "\nFrom: tester@zaf.test\nSubject: first\n\nx\n"));
    }
    ASSERT_TRUE(innTls(*inn, &tls));
    app_resources.nntpTLSCA = tls.caFile.c_str();
  }
  // The data lines of a multi-line command; -1 when it failed.
  long dataLines(const std::string& command, std::vector<std::string>* lines = nullptr) {
    std::string response;
    long count = 0;
    int rc = get_list_from_server(command, &response, [&](char* line) {
      if (!line) {
        count = 0;
        if (lines) lines->clear();
        return;
      }
      ++count;
      if (lines) lines->push_back(line);
    });
    return rc == 1 ? count : -1;
  }
  // Start-up, the group list, a group, an article and a posting over the current settings.
  void readAndPost(const char* tag) {
    testing::internal::CaptureStdout();
    start_server();
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(clientlibEncrypted());
    EXPECT_GE(dataLines("LIST"), 10);
    long first = 0, last = 0, count = 0;
    ASSERT_EQ(getgroup(alpha, &first, &last, &count, true), 0);
    EXPECT_EQ(last, INN_ALPHA_COUNT);
    std::vector<std::string> article;
    EXPECT_GT(dataLines("ARTICLE 1", &article), 3);
    bool subject = false;
    for (const std::string& l : article) subject = subject || l.rfind("Subject: ", 0) == 0;
    EXPECT_TRUE(subject);
    std::string id = std::string("<tls-") + tag + "-" + std::to_string(getpid()) + "@zaf.test>";
    std::string text = std::string("From: tester@zaf.test\nNewsgroups: ") + TLS_GROUP +
                       "\nSubject: over TLS\n"
                       "Message-ID: " + id + "\n\nposted over TLS\n";
    std::string error;
    EXPECT_EQ(postArticle(text.c_str(), true, &error), 1) << error;
    EXPECT_GT(dataLines("ARTICLE " + id), 0);
    EXPECT_TRUE(clientlibEncrypted());
  }
};

TEST_F(InnTlsTest, StartTlsSession) {
  useNntpPort(tls.startTlsPort);
  app_resources.nntpTLS = "starttls";
  readAndPost("starttls");
}

// "nntps://" chooses TLS from the first byte; the name "localhost" is checked against the
// certificate.
TEST_F(InnTlsTest, ImmediateTlsSessionByServerUrl) {
  serverName = "nntps://localhost:" + std::to_string(tls.tlsPort);
  app_resources.nntpServer = serverName.c_str();
  readAndPost("nntps");
}

// The login on the password port goes over TLS: the bytes on the wire hold no trace of it.
TEST_F(InnTlsTest, LoginOverTlsLeavesNoTraceOnTheWire) {
  FakeScript s;
  fakeRelay(s, tls.tlsAuthPort);
  std::unique_ptr<FakeNntp> relay = fakeNntpStart(s);
  ASSERT_NE(relay, nullptr);
  useNntpPort(fakeNntpPort(*relay));
  app_resources.nntpTLS = "tls";
  app_resources.authenticateOnConnect = true;
  app_resources.authenticator = "user/pass tester/s3cret";
  testing::internal::CaptureStdout();
  start_server();
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(clientlibEncrypted());
  long first = 0, last = 0, count = 0;
  EXPECT_EQ(getgroup(alpha, &first, &last, &count, true), 0);
  EXPECT_EQ(last, INN_ALPHA_COUNT);
  std::string wire = fakeNntpRelayedBytes(*relay);
  EXPECT_GT(wire.size(), 200u);
  for (const char* secret : {"AUTHINFO", "tester", "s3cret", "GROUP", "MODE READER"})
    EXPECT_EQ(wire.find(secret), std::string::npos) << secret;
  close_server();
  EXPECT_TRUE(fakeNntpFinish(*relay));
}

// A connection that drops in the middle of a reply over TLS is re-established (TLS again,
// the group selected again) and the reply comes whole, as over TCP.
TEST_F(InnTlsTest, DropInTheMiddleOfAReplyIsRecovered) {
  Newsgroup* big = newsgroupNew(INN_GROUP_BIG, 1, INN_BIG_COUNT, false);
  FakeScript s;
  fakeRelayCut(s, tls.tlsPort, 60000);
  fakeAccept(s);
  fakeRelay(s, tls.tlsPort);
  std::unique_ptr<FakeNntp> relay = fakeNntpStart(s);
  ASSERT_NE(relay, nullptr);
  useNntpPort(fakeNntpPort(*relay));
  app_resources.nntpTLS = "tls";
  testing::internal::CaptureStdout();
  start_server();
  long first = 0, last = 0, count = 0;
  EXPECT_EQ(getgroup(big, &first, &last, &count, true), 0);
  std::vector<std::string> subjects;
  EXPECT_EQ(dataLines("XHDR Subject 1-" + std::to_string(INN_BIG_COUNT), &subjects),
            INN_BIG_COUNT);
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(contains(infoWindow(), LOST));
  EXPECT_TRUE(contains(infoWindow(), RECONNECTED));
  EXPECT_TRUE(clientlibEncrypted());
  ASSERT_FALSE(subjects.empty());
  EXPECT_EQ(subjects.front().rfind("1 ", 0), 0u);
  EXPECT_EQ(subjects.back().rfind(std::to_string(INN_BIG_COUNT) + " ", 0), 0u);
  stop_server();
  EXPECT_TRUE(fakeNntpFinish(*relay));
  EXPECT_EQ(fakeNntpConnections(*relay), 2);
  newsgroupFree(big);
}

}  // namespace
