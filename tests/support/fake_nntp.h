#pragma once

// The tests' one scripted NNTP server: real TCP on 127.0.0.1 (an ephemeral port), run in its own
// thread, playing a strict script.  It stages the faults a real server will not produce on cue,
// answers a fixed table of commands (fakeServe: a recording server, the benchmarks' server), and
// relays to a real server while recording what the client asked (fakeRelay).
//
//   FakeScript s;
//   fakeSend(s, "200 fake server ready");                  // the greeting
//   fakeReply(s, "MODE READER", {"200 reader mode"});      // expect exactly, then answer
//   fakeExpectPrefix(s, "GROUP ");
//   fakeSend(s, "211 3 1 3 zaf.test.alpha");
//   fakeExpect(s, "ARTICLE 1");
//   fakeSendLines(s, {"220 1 <a@b> article", "Subject: cut"});  // a reply, unfinished...
//   fakeDrop(s);                                           // ...and the connection goes
//   fakeAccept(s);                                         // the client reconnects
//   fakeSend(s, "200 again");
//   fakeExpect(s, "GROUP zaf.test.beta");
//   fakeStall(s, 2000);                                    // a slow server...
//   fakeSend(s, "400 service going down");                 // ...and a fault at a chosen moment
//   fakeDrop(s);
//   std::unique_ptr<FakeNntp> srv = fakeNntpStart(s);
//   ... run the code under test against "127.0.0.1", fakeNntpPort(*srv) ...
//   EXPECT_TRUE(fakeNntpFinish(*srv));                     // script played to the end?
//   EXPECT_EQ(fakeNntpReceived(*srv), (std::vector<std::string>{"MODE READER", ...}));
//
// tests/nntp/script_server.h writes the same scripts as lines ("< LINE", "> TEXT", "drop").
// A relay can also answer chosen lines in hostile ways (fakeRelayHostile, below), and
// fake_nntp_tool runs such a relay, or a server that refuses service, as a program of its own
// for the tests that drive the real window.
//
// The first connection is accepted before the first step.  A line the script does not expect is
// answered with "500 unexpected command (fake server)" and recorded as a failure; the script stays
// at the step that expects something else.  Failures (unexpected or LF-only lines, timeouts, an
// unplayed rest of the script) are reported as test failures by fakeNntpFinish, or by the
// destructor if the test never called it.  Every descriptor is close-on-exec, so children of the
// code under test never keep a connection open.

#include <chrono>
#include <cstddef>
#include <memory>
#include <functional>
#include <string>
#include <vector>

enum FakeStepKind {
  FAKE_SEND,          // write each line followed by CR LF
  FAKE_SEND_RAW,      // write the bytes exactly as given (garbage, partial lines)
  FAKE_SEND_SPLIT,    // write the line and its CR, pause, then the LF (a CR LF split across reads)
  FAKE_EXPECT,        // read one line; it must equal text
  FAKE_EXPECT_PREFIX, // read one line; it must start with text
  FAKE_EXPECT_CLOSE,  // the client must close the connection (nothing more may arrive)
  FAKE_STALL,         // wait ms milliseconds, sending nothing
  FAKE_DROP,          // close the connection now
  FAKE_ACCEPT,        // close the connection if open, accept the next one
  FAKE_SERVE,         // answer each line from the answers until the client closes (open-ended
                      // when it is the script's last step)
  FAKE_RELAY,         // relay the connection to 127.0.0.1:port until either side closes
  FAKE_LISTEN,        // record the client's lines, answering none, until it closes
  FAKE_TLS,           // a TLS handshake as the server; the connection then speaks TLS
  FAKE_TLS_REFUSED,   // a TLS handshake the client must give up (failed, or closed after it)
};

// One entry of a fakeServe table: a line equal to command (or, when command ends in "*",
// starting with what precedes it) is answered with the reply lines (each followed by CR LF, as
// one write), after delayMs.
struct FakeAnswer {
  std::string command;
  std::vector<std::string> reply;
  int delayMs = 0;
};

// What a hostile relay does with a chosen client line instead of relaying it.
enum FakeHostileKind {
  // The opening (by default "220 n <endless-n@zaf.test> article" with a short header for
  // ARTICLE n, 221 for HEAD, 222 for BODY; the number and a <message-id> are taken from the
  // command), then body lines for ever (never the final "."), at bytesPerSecond, until the
  // client closes.  The line is not passed on.
  FAKE_ENDLESS_BODY,
  // The reply, one byte every everyMs (the first at once).
  FAKE_TRICKLE,
  // The first stallAfter bytes of the reply, then nothing for stallMs, then the rest, or with
  // closeAfterStall the end of the connection instead.
  FAKE_STALL_REPLY,
};

// One hostile answer of a relay.  "The reply" is `reply` when given (the line is then not passed
// on), else the real server's own reply to the line: what it sends after it, up to the end of
// that reply (the status line, and the block up to "." where the status announces one).  Every
// member has an initializer, so a designated initializer may leave any out:
//   fakeRelayHostile(s, port, {{.kind = FAKE_TRICKLE, .on = "ARTICLE 2", .everyMs = 50},
//                              {.kind = FAKE_STALL_REPLY, .on = "GROUP *", .nth = 2,
//                               .stallAfter = 4, .stallMs = 3000, .closeAfterStall = true}});
struct FakeHostile {
  FakeHostileKind kind = FAKE_TRICKLE;
  // The client line it answers: equal to it, or (ending in "*") starting with what precedes it.
  std::string on{};
  // Only the nth line that matches `on`, counted from 1 over all connections of the server; 0:
  // every one.
  int nth = 0;
  // Exact bytes, CR LF included; for FAKE_ENDLESS_BODY the opening before the endless lines.
  std::string reply{};
  long bytesPerSecond = 0;  // FAKE_ENDLESS_BODY; 0: as fast as the client takes them
  int everyMs = 100;        // FAKE_TRICKLE
  size_t stallAfter = 0;    // FAKE_STALL_REPLY
  int stallMs = 1000;
  bool closeAfterStall = false;
};

struct FakeCert;  // a certificate of the kit's TLS (below)

struct FakeStep {
  FakeStepKind kind;
  std::string text;
  std::vector<std::string> lines;
  int ms = 0;
  std::vector<FakeAnswer> answers;  // FAKE_SERVE
  int port = 0;                     // FAKE_RELAY
  // FAKE_RELAY: offered each client line that arrives alone (with hostile answers: each line,
  // before them); when it returns true the relay answers with *reply (CR LF included) itself
  // instead of passing the line on.
  std::function<bool(const std::string& line, std::string* reply)> intercept;
  std::vector<FakeHostile> hostile;  // FAKE_RELAY
  std::shared_ptr<const FakeCert> cert{};  // FAKE_TLS, FAKE_TLS_REFUSED
  size_t cutAfter = 0;  // FAKE_RELAY: close after this many bytes to the client (0: never)
};

// Shown every entry of the transcript as it is made, with the time and the number of the
// connection it belongs to (0 before the first); called on the server's thread.
using FakeObserver = std::function<void(const std::string& entry,
                                        std::chrono::steady_clock::time_point at, int connection)>;

// The script, built with the fake... functions below.  timeoutMs bounds every wait for the
// client (a line, a close, a connection); running into it is a failure.
// With repeat, the script is played again for every further connection until the server stops
// (a server for any number of clients); waits for a connection then have no time limit and the
// end is never owed.  Steps from optionalFrom on may stay unplayed (the client need not come
// back).
struct FakeScript {
  std::vector<FakeStep> steps;
  int timeoutMs = 5000;
  bool repeat = false;
  size_t optionalFrom = static_cast<size_t>(-1);
  FakeObserver observe;
};

void fakeSend(FakeScript& s, const std::string& line);
void fakeSendLines(FakeScript& s, const std::vector<std::string>& lines);
// A complete multi-line reply: the status line, the body lines dot-stuffed, then ".".
void fakeSendBlock(FakeScript& s, const std::string& status, const std::vector<std::string>& body);
void fakeSendRaw(FakeScript& s, const std::string& bytes);
// pauseMs lies between the CR and the LF.
void fakeSendSplit(FakeScript& s, const std::string& line, int pauseMs = 50);
void fakeExpect(FakeScript& s, const std::string& line);
void fakeExpectPrefix(FakeScript& s, const std::string& prefix);
void fakeExpectClose(FakeScript& s);
void fakeStall(FakeScript& s, int ms);
void fakeDrop(FakeScript& s);
void fakeAccept(FakeScript& s);
// fakeExpect(s, line) then fakeSend(s, reply).
void fakeReply(FakeScript& s, const std::string& line, const std::vector<std::string>& reply);
// GROUP name answered "211 count first last name".
void fakeGroupReply(FakeScript& s, const std::string& name, long count, long first, long last);
// Answers from the table until the client closes; any other line gets the 500 and is a failure.
void fakeServe(FakeScript& s, const std::vector<FakeAnswer>& answers);
// Relays to a server on 127.0.0.1:port; the client's lines are recorded as received.
void fakeRelay(FakeScript& s, int port,
               std::function<bool(const std::string& line, std::string* reply)> intercept = {});
// Relays to a server on 127.0.0.1:port as fakeRelay does, except for the lines the hostile
// answers choose.  The client is taken to wait for each reply before its next command, as the
// program does; lines that come while a hostile answer is being given are recorded at once and
// passed on (or answered) after it.  The client's bytes are passed on by whole lines.
void fakeRelayHostile(FakeScript& s, int port, const std::vector<FakeHostile>& hostile);
// Records what the client sends without answering until it closes; a client that keeps the
// connection open longer than timeoutMs is a failure.  After a greeting such as
// "502 Permission denied": a server that refuses service.
void fakeListenUntilClose(FakeScript& s);
// What follows may stay unplayed.
void fakeRestOptional(FakeScript& s);

// ---- TLS (fake_nntp_tls.cpp) ----
//
// A step of the script can turn the connection into a TLS one, the kit playing the server's
// side with a certificate it made (OpenSSL); every later step of that connection (lines, blocks,
// raw bytes, tables) goes through TLS until the connection closes.  From the first byte:
//
//   FakeScript s;
//   fakeStartTls(s);                                   // the kit's certificate for 127.0.0.1
//   fakeSend(s, "200 TLS server ready");
//   fakeReply(s, "MODE READER", {"200 reader"});
//
// STARTTLS: fakeReply(s, "STARTTLS", {"382 go ahead"}); fakeStartTls(s);  A client that must
// refuse the certificate: fakeTlsRefused(s, cert) (nothing may reach the server over it).
// The client trusts the kit's CA through fakeCertPem(*fakeTlsCa()), written to a file.

// FakeCert: a key (EC P-256) and its certificate, made by fakeCertMake.
// What fakeCertMake makes: a certificate for the common name `cn`, "O=ZAF tests", with the
// subjectAltName `san` ("" none), valid from `fromDays` to `toDays` days from now, signed by
// `issuer` (null: self-signed); a `ca` may sign others.  With sendIssuer a server using it
// sends the issuer along (a chain up to a root).
struct FakeCertRequest {
  std::string cn = "localhost";
  std::string san = "DNS:localhost,IP:127.0.0.1";
  std::shared_ptr<const FakeCert> issuer{};
  long fromDays = -1;
  long toDays = 30;
  bool ca = false;
  bool sendIssuer = false;
};

// Null after recording a test failure when OpenSSL cannot make it.
std::shared_ptr<const FakeCert> fakeCertMake(const FakeCertRequest& wanted);
// The kit's test CA (made once per process), and a certificate it signed for localhost and
// 127.0.0.1: what fakeStartTls uses by default.
const std::shared_ptr<const FakeCert>& fakeTlsCa();
const std::shared_ptr<const FakeCert>& fakeTlsServerCert();
// The certificate in PEM form (to write as a CA file the client trusts).
std::string fakeCertPem(const FakeCert& cert);
// Its SHA-256 fingerprint, "AB:CD:...".
std::string fakeCertFingerprint(const FakeCert& cert);

// A TLS handshake as the server with `cert`; one that fails (or no client hello within
// timeoutMs) is a failure.
void fakeStartTls(FakeScript& s, std::shared_ptr<const FakeCert> cert = fakeTlsServerCert());
// A handshake with `cert` that the client must give up: the handshake fails, or the client
// closes the connection after it without sending a line (one it sends gets the 500 and is a
// failure).
void fakeTlsRefused(FakeScript& s, std::shared_ptr<const FakeCert> cert);

// Relays as fakeRelay does, but closes both sides once `bytes` bytes went to the client: the
// connection drops in the middle of a reply.
void fakeRelayCut(FakeScript& s, int port, size_t bytes);

struct FakeNntp;  // the running server (fake_nntp.cpp)

// Starts listening on 127.0.0.1 and plays the script in a thread.  Returns null after recording
// a test failure when the socket cannot be made.
std::unique_ptr<FakeNntp> fakeNntpStart(const FakeScript& script);

// The port to connect to.
int fakeNntpPort(const FakeNntp& server);

// Waits up to waitMs for the script to reach its end, then stops the server (closing any
// connection).  Reports every failure as a test failure, naming the step, and returns true when
// there were none.  Only the first call does anything.
bool fakeNntpFinish(FakeNntp& server, int waitMs = 5000);

// True once every step has been played.
bool fakeNntpDone(const FakeNntp& server);

// The lines the client sent so far, across all connections, without their CR LF.
std::vector<std::string> fakeNntpReceived(const FakeNntp& server);

// A line the client sent, when it came and on which connection (1 for the first).
struct FakeLine {
  std::string text;
  std::chrono::steady_clock::time_point at;
  int connection = 0;
};
// The lines the client sent so far, with their arrival times.
std::vector<FakeLine> fakeNntpLines(const FakeNntp& server);

// The lines received since the last call of this, and forgets them.
std::vector<std::string> fakeNntpTake(FakeNntp& server);

// Everything that happened, one entry per line: "C: line" received, "S: line" sent, "S: <raw N
// bytes>", "-- connection 2", "-- dropped", "-- client closed", "!! failure text"; a hostile
// relay adds "-- hostile trickle 'LINE'" (and endless, stall) when it starts an answer,
// "-- hostile answer given" when one ends, "-- stall N ms", "-- closed after the stall" and
// "-- server closed".
std::vector<std::string> fakeNntpTranscript(const FakeNntp& server);

// Every byte the relay steps passed on from the client, as it came (TLS records included).
std::string fakeNntpRelayedBytes(const FakeNntp& server);

// The number of connections accepted so far.
int fakeNntpConnections(const FakeNntp& server);

// A port on 127.0.0.1 on which nothing listens.
int fakeClosedPort();

// Deleter support for std::unique_ptr<FakeNntp>: stops the thread (as fakeNntpFinish).
void fakeNntpDestroy(FakeNntp* server);
template <>
struct std::default_delete<FakeNntp> {
  void operator()(FakeNntp* p) const { fakeNntpDestroy(p); }
};
