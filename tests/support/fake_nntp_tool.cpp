// fake_nntp_tool: the scripted NNTP server of tests/support/fake_nntp.h as a program of its own,
// for tests that are not C++ (the Python tests of the real window): a relay to a real server
// with hostile answers, a server that refuses service, or one that answers from a table.
//
//   fake_nntp_tool relay --to PORT [--log FILE] [--mode MODE --on LINE [RULE OPTION]...]...
//   fake_nntp_tool refuse [--greeting TEXT] [--log FILE]
//   fake_nntp_tool serve [--greeting TEXT] [--log FILE] [--answer LINE --reply TEXT]...
//
// It listens on a free port of 127.0.0.1, prints the port on the first line of its standard
// output, and serves any number of connections one after the other until SIGTERM, SIGINT or
// SIGHUP comes or its standard input reaches its end (so a test that dies leaves nothing running).
// The log gets one line per entry of the transcript (fakeNntpTranscript), as it happens:
//   SECONDS <TAB> CONNECTION <TAB> ENTRY
// SECONDS on the monotonic clock (CLOCK_MONOTONIC, as Python's time.monotonic()), CONNECTION
// counted from 1, ENTRY for example "C: ARTICLE 2" (a line the client sent), "-- connection 2",
// "-- client closed", "-- hostile trickle 'ARTICLE 2'", "!! failure".
//
// Each --mode starts a hostile answer (endless, trickle or stall, see FakeHostileKind); the
// options after it belong to it:
//   --on LINE          the client line it answers; a trailing "*" makes it a prefix
//   --nth N            only the Nth line that matches (counted over all connections)
//   --reply TEXT       this instead of the server's reply (each line of TEXT sent with CR LF);
//                      for endless the opening before the endless lines
//   --rate B           endless: bytes per second (0, the default: as fast as the client reads)
//   --every-ms N       trickle: one byte every N ms (default 100)
//   --after-bytes K    stall: bytes sent before the stall (default 0)
//   --stall-ms M       stall: how long nothing comes (default 1000)
//   --then rest|close  stall: what comes after it (default rest)
// refuse greets with TEXT (default "502 Permission denied (fake server)"), answers nothing and
// records what the client sends until it closes.
//
// serve greets with TEXT (default "200 fake server ready") and answers each client line from its
// table (fakeServe): the first --answer LINE that matches it (a trailing "*" makes LINE a
// prefix; "*" alone matches every line) is answered with the lines of the --reply TEXT after it,
// each sent with CR LF.  A line no entry matches gets "500 unexpected command (fake server)" and
// is logged as a failure.

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/fake_nntp.h"

namespace {

const char USAGE[] =
    "usage: fake_nntp_tool relay --to PORT [--log FILE] [--mode endless|trickle|stall --on LINE\n"
    "           [--nth N] [--reply TEXT] [--rate BYTES_PER_SECOND] [--every-ms N]\n"
    "           [--after-bytes K] [--stall-ms M] [--then rest|close]]...\n"
    "       fake_nntp_tool refuse [--greeting TEXT] [--log FILE]\n"
    "       fake_nntp_tool serve [--greeting TEXT] [--log FILE] [--answer LINE --reply TEXT]...\n";

enum ToolMode { TOOL_RELAY, TOOL_REFUSE, TOOL_SERVE };

struct ToolOptions {
  ToolMode mode = TOOL_RELAY;
  int port = 0;
  std::string log;
  std::string greeting;
  std::vector<FakeHostile> hostile;
  std::vector<FakeAnswer> answers;  // serve
};

// The lines of `text` (a last newline ends the last line).
std::vector<std::string> textLines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    size_t end = nl == std::string::npos ? text.size() : nl;
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

struct LogCloser {
  void operator()(FILE* f) const {
    if (f) fclose(f);
  }
};

// The lines of `text` each ended by CR LF.
std::string crlfLines(const std::string& text) {
  std::string out;
  for (const std::string& line : textLines(text)) out += line + "\r\n";
  return out;
}

bool number(const char* text, long least, long* value) {
  char* end = nullptr;
  long n = strtol(text, &end, 10);
  if (!*text || *end || n < least) return false;
  *value = n;
  return true;
}

// Reads the command line into *o; false with the reason in *err.
bool parseOptions(int argc, char** argv, ToolOptions* o, std::string* err) {
  static const struct {
    const char* name;
    ToolMode mode;
    const char* greeting;
  } toolModes[] = {{"relay", TOOL_RELAY, ""},
                   {"refuse", TOOL_REFUSE, "502 Permission denied (fake server)"},
                   {"serve", TOOL_SERVE, "200 fake server ready"}};
  bool named = false;
  for (const auto& m : toolModes)
    if (argc >= 2 && strcmp(argv[1], m.name) == 0) {
      o->mode = m.mode;
      o->greeting = m.greeting;
      named = true;
    }
  if (!named) {
    *err = "name a mode: relay, refuse or serve";
    return false;
  }
  bool relaying = o->mode == TOOL_RELAY, serving = o->mode == TOOL_SERVE;
  for (int i = 2; i < argc; ++i) {
    std::string opt = argv[i];
    if (i + 1 >= argc) {
      *err = "option " + opt + " wants a value";
      return false;
    }
    const char* value = argv[++i];
    long n = 0;
    FakeHostile* rule = o->hostile.empty() ? nullptr : &o->hostile.back();
    bool ruleOption = opt == "--on" || opt == "--nth" || (opt == "--reply" && !serving) ||
                      opt == "--rate" || opt == "--every-ms" || opt == "--after-bytes" ||
                      opt == "--stall-ms" || opt == "--then";
    if (ruleOption && !rule) {
      *err = opt + " belongs to a --mode given before it";
      return false;
    }
    if (opt == "--reply" && serving && o->answers.empty()) {
      *err = "--reply belongs to an --answer given before it";
      return false;
    }
    bool ok = true;
    if (opt == "--to" && relaying) {
      ok = number(value, 1, &n) && n < 65536;
      o->port = static_cast<int>(n);
    } else if (opt == "--log") {
      o->log = value;
    } else if (opt == "--greeting" && !relaying) {
      o->greeting = value;
    } else if (opt == "--answer" && serving) {
      o->answers.push_back(FakeAnswer{.command = value, .reply = {}});
    } else if (opt == "--reply" && serving) {
      o->answers.back().reply = textLines(value);
    } else if (opt == "--mode" && relaying) {
      static const struct {
        const char* name;
        FakeHostileKind kind;
      } modes[] = {{"endless", FAKE_ENDLESS_BODY}, {"trickle", FAKE_TRICKLE}, {"stall", FAKE_STALL_REPLY}};
      ok = false;
      for (const auto& m : modes)
        if (strcmp(value, m.name) == 0) {
          o->hostile.push_back(FakeHostile{.kind = m.kind});
          ok = true;
        }
    } else if (opt == "--on") {
      rule->on = value;
    } else if (opt == "--nth") {
      ok = number(value, 0, &n);
      rule->nth = static_cast<int>(n);
    } else if (opt == "--reply") {
      rule->reply = crlfLines(value);
    } else if (opt == "--rate") {
      ok = number(value, 0, &rule->bytesPerSecond);
    } else if (opt == "--every-ms") {
      ok = number(value, 0, &n);
      rule->everyMs = static_cast<int>(n);
    } else if (opt == "--after-bytes") {
      ok = number(value, 0, &n);
      rule->stallAfter = static_cast<size_t>(n);
    } else if (opt == "--stall-ms") {
      ok = number(value, 0, &n);
      rule->stallMs = static_cast<int>(n);
    } else if (opt == "--then") {
      ok = strcmp(value, "rest") == 0 || strcmp(value, "close") == 0;
      rule->closeAfterStall = strcmp(value, "close") == 0;
    } else {
      *err = "unknown option " + opt;
      return false;
    }
    if (!ok) {
      *err = "bad value `" + std::string(value) + "' of " + opt;
      return false;
    }
  }
  if (relaying && o->port == 0) {
    *err = "relay wants --to PORT";
    return false;
  }
  for (const FakeHostile& h : o->hostile)
    if (h.on.empty()) {
      *err = "each --mode wants an --on LINE";
      return false;
    }
  return true;
}

FakeScript scriptFor(const ToolOptions& o, FILE* log) {
  FakeScript s;
  s.repeat = true;
  // A client may keep a refused connection as long as it likes; the test looks at the log.
  s.timeoutMs = 24 * 3600 * 1000;
  if (o.mode == TOOL_REFUSE) {
    fakeSend(s, o.greeting);
    fakeListenUntilClose(s);
  } else if (o.mode == TOOL_SERVE) {
    fakeSend(s, o.greeting);
    fakeServe(s, o.answers);
  } else {
    fakeRelayHostile(s, o.port, o.hostile);
  }
  if (log)
    s.observe = [log](const std::string& entry, std::chrono::steady_clock::time_point at,
                      int connection) {
      double seconds = std::chrono::duration<double>(at.time_since_epoch()).count();
      fprintf(log, "%.6f\t%d\t%s\n", seconds, connection, entry.c_str());
      fflush(log);
    };
  return s;
}

// Waits for the end: a signal of `signals`, or the end of standard input.
void waitForTheEnd(int signals) {
  for (;;) {
    pollfd p[2] = {{0, POLLIN, 0}, {signals, POLLIN, 0}};
    if (poll(p, 2, -1) < 0) continue;
    if (p[1].revents) return;
    if (p[0].revents) {
      char buf[4096];
      if (read(0, buf, sizeof buf) <= 0) return;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  ToolOptions o;
  std::string err;
  if (!parseOptions(argc, argv, &o, &err)) {
    fprintf(stderr, "fake_nntp_tool: %s\n%s", err.c_str(), USAGE);
    return 2;
  }
  std::unique_ptr<FILE, LogCloser> log;
  if (!o.log.empty()) {
    log.reset(fopen(o.log.c_str(), "we"));
    if (!log) {
      fprintf(stderr, "fake_nntp_tool: cannot write %s: %s\n", o.log.c_str(), strerror(errno));
      return 1;
    }
  }
  // Blocked before the server's thread starts, which inherits the mask: the signals only ever
  // reach the descriptor.
  sigset_t ending;
  sigemptyset(&ending);
  sigaddset(&ending, SIGTERM);
  sigaddset(&ending, SIGINT);
  sigaddset(&ending, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &ending, nullptr);
  int signals = signalfd(-1, &ending, SFD_CLOEXEC);
  signal(SIGPIPE, SIG_IGN);
  std::unique_ptr<FakeNntp> server = fakeNntpStart(scriptFor(o, log.get()));
  if (!server || signals < 0) return 1;
  printf("%d\n", fakeNntpPort(*server));
  fflush(stdout);
  waitForTheEnd(signals);
  bool ok = fakeNntpFinish(*server, 0);
  server.reset();
  close(signals);
  return ok ? 0 : 1;
}
