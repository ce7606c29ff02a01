#include "support/fake_nntp.h"
#include "support/fake_nntp_tls.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using Clock = std::chrono::steady_clock;

struct FakeNntp {
  FakeScript script;
  int listenFd = -1;
  int connFd = -1;
  FakeTlsConn* tls = nullptr;  // the connection speaks TLS (a FAKE_TLS step)
  int wake[2] = {-1, -1};  // written to stop the thread out of any wait
  int port = 0;
  std::string inbuf;       // received bytes not yet taken as lines
  std::thread thread;

  mutable std::mutex mu;
  std::condition_variable changed;
  std::vector<std::string> received;
  std::vector<FakeLine> lines;  // received, with arrival times
  std::vector<std::string> transcript;
  std::vector<std::string> failures;
  size_t step = 0;
  int connections = 0;
  bool done = false;       // every step played
  bool ended = false;      // the thread has stopped playing (done or given up)
  bool finished = false;   // fakeNntpFinish ran
  bool settled = false;    // in the script's open-ended last step: nothing more is owed
  size_t taken = 0;        // received lines handed out by fakeNntpTake
  // How many lines each hostile answer's pattern has matched: by step and answer index.
  std::map<std::pair<size_t, size_t>, int> hostileSeen;
  std::string relayed;     // the bytes the relay steps passed on from the client
};

namespace {

enum ReadResult { READ_LINE, READ_EOF, READ_TIMEOUT, READ_STOP };

// Adds an entry to the transcript, and a line from the client to the lines received, and shows
// the entry to the script's observer.
void record(FakeNntp& f, const std::string& entry, const std::string* clientLine = nullptr) {
  Clock::time_point at = Clock::now();
  int connection;
  {
    std::lock_guard<std::mutex> lock(f.mu);
    if (clientLine) {
      f.received.push_back(*clientLine);
      f.lines.push_back(FakeLine{*clientLine, at, f.connections});
    }
    f.transcript.push_back(entry);
    connection = f.connections;
  }
  if (f.script.observe) f.script.observe(entry, at, connection);
}

void note(FakeNntp& f, const std::string& entry) { record(f, entry); }

void receive(FakeNntp& f, const std::string& line) { record(f, "C: " + line, &line); }

void fail(FakeNntp& f, const std::string& what) {
  std::string failure;
  {
    std::lock_guard<std::mutex> lock(f.mu);
    f.failures.push_back("step " + std::to_string(f.step + 1) + ": " + what);
    failure = f.failures.back();
  }
  note(f, "!! " + failure);
}

// Clamped at 0 because poll takes a negative timeout as "wait without limit", which would turn a
// passed deadline into a hang.
int msUntil(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Waits until fd is readable.  READ_LINE here means "readable".
ReadResult waitReadable(FakeNntp& f, int fd, Clock::time_point deadline, bool forever) {
  for (;;) {
    pollfd p[2] = {{fd, POLLIN, 0}, {f.wake[0], POLLIN, 0}};
    int r = poll(p, 2, forever ? -1 : msUntil(deadline));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return READ_EOF;
    // Checked before the result for fd, so a stop request wins over client data that is ready too.
    // The byte in the pipe is not read back, so later waits see the stop as well.
    if (p[1].revents) return READ_STOP;
    if (r == 0) return READ_TIMEOUT;
    return READ_LINE;
  }
}

bool stall(FakeNntp& f, int ms) {
  pollfd p{f.wake[0], POLLIN, 0};
  return poll(&p, 1, ms) == 0;  // false when asked to stop
}

void closeConn(FakeNntp& f) {
  fakeTlsClose(f.tls);
  f.tls = nullptr;
  if (f.connFd >= 0) close(f.connFd);
  f.connFd = -1;
  f.inbuf.clear();
}

ReadResult acceptNext(FakeNntp& f, bool forever = false) {
  closeConn(f);
  auto deadline = Clock::now() + std::chrono::milliseconds(f.script.timeoutMs);
  ReadResult r = waitReadable(f, f.listenFd, deadline, forever || f.script.repeat);
  if (r != READ_LINE) return r;
  int fd = accept4(f.listenFd, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return READ_EOF;
  // Each write goes out as its own segment, so a split CR LF arrives in two reads.
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  f.connFd = fd;
  int number;
  {
    std::lock_guard<std::mutex> lock(f.mu);
    number = ++f.connections;
  }
  note(f, "-- connection " + std::to_string(number));
  return READ_LINE;
}

// Sends all of `bytes` to `fd`, waiting as long as that takes; false when the peer is gone.
bool sendTo(int fd, const std::string& bytes) {
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool sendBytes(FakeNntp& f, const std::string& bytes) {
  return f.tls ? fakeTlsSend(f.tls, bytes) : sendTo(f.connFd, bytes);
}

// recv on the connection, through TLS where it speaks TLS (FAKE_TLS_AGAIN: no whole record yet).
ssize_t connRecv(FakeNntp& f, char* buf, size_t size) {
  if (!f.tls) return recv(f.connFd, buf, size, 0);
  ssize_t n = fakeTlsRecv(f.tls, buf, size);
  if (n == -1) errno = ECONNRESET;
  return n;
}

bool sendLine(FakeNntp& f, const std::string& line) {
  note(f, "S: " + line);
  return sendBytes(f, line + "\r\n");
}

// Reads one line from the client into *line (without its line end).
ReadResult readLine(FakeNntp& f, std::string* line, bool forever) {
  auto deadline = Clock::now() + std::chrono::milliseconds(f.script.timeoutMs);
  for (;;) {
    size_t nl = f.inbuf.find('\n');
    if (nl != std::string::npos) {
      bool crlf = nl > 0 && f.inbuf[nl - 1] == '\r';
      *line = f.inbuf.substr(0, crlf ? nl - 1 : nl);
      f.inbuf.erase(0, nl + 1);
      receive(f, *line);
      if (!crlf) fail(f, "the client ended the line '" + *line + "' with a bare LF, not CR LF");
      return READ_LINE;
    }
    if (f.connFd < 0) return READ_EOF;
    if (!f.tls || !fakeTlsPending(f.tls)) {
      ReadResult r = waitReadable(f, f.connFd, deadline, forever);
      if (r != READ_LINE) return r;
    }
    char buf[65536];
    ssize_t n = connRecv(f, buf, sizeof buf);
    if (n == FAKE_TLS_AGAIN || (n < 0 && errno == EINTR)) continue;
    if (n <= 0) {
      if (!f.inbuf.empty()) record(f, "C: " + f.inbuf + " <no line end>", &f.inbuf);
      closeConn(f);
      note(f, "-- client closed");
      return READ_EOF;
    }
    f.inbuf.append(buf, static_cast<size_t>(n));
  }
}

const char* UNEXPECTED = "500 unexpected command (fake server)";

// Plays an expect step: true when the expected line came.
bool expectLine(FakeNntp& f, const FakeStep& st) {
  std::string want = st.kind == FAKE_EXPECT ? "'" + st.text + "'" : "a line starting '" + st.text + "'";
  for (;;) {
    std::string line;
    ReadResult r = readLine(f, &line, false);
    if (r == READ_STOP) return false;
    if (r == READ_TIMEOUT) {
      fail(f, "expected " + want + " but the client sent nothing for " +
                  std::to_string(f.script.timeoutMs) + " ms");
      return false;
    }
    if (r == READ_EOF) {
      fail(f, "expected " + want + " but the client closed the connection");
      return false;
    }
    bool ok = st.kind == FAKE_EXPECT ? line == st.text : line.compare(0, st.text.size(), st.text) == 0;
    if (ok) return true;
    fail(f, "expected " + want + ", got '" + line + "'");
    sendLine(f, UNEXPECTED);
  }
}

// Lines that come instead of the close are recorded as failures and answered, so a client waiting
// for a reply can still move on and close.
bool expectClose(FakeNntp& f) {
  for (;;) {
    std::string line;
    ReadResult r = readLine(f, &line, false);
    if (r == READ_EOF) return true;
    if (r == READ_STOP) return false;
    if (r == READ_TIMEOUT) {
      fail(f, "expected the client to close the connection; it stayed open for " +
                  std::to_string(f.script.timeoutMs) + " ms");
      return false;
    }
    fail(f, "expected the client to close the connection, got '" + line + "'");
    sendLine(f, UNEXPECTED);
  }
}

// Whether `line` is `pattern`, or starts with what precedes a trailing "*" of it.
bool matchesPattern(const std::string& pattern, const std::string& line) {
  bool star = !pattern.empty() && pattern.back() == '*';
  return star ? line.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0
              : line == pattern;
}

const FakeAnswer* answerFor(const FakeStep& st, const std::string& line) {
  for (const FakeAnswer& a : st.answers)
    if (matchesPattern(a.command, line)) return &a;
  return nullptr;
}

// Answers lines until the client closes (true) or the server stops (false).
bool serve(FakeNntp& f, const FakeStep& st) {
  for (;;) {
    std::string line;
    ReadResult r = readLine(f, &line, true);
    if (r == READ_EOF) return true;
    if (r != READ_LINE) return false;
    const FakeAnswer* a = answerFor(st, line);
    if (!a) {
      fail(f, "no answer for '" + line + "'");
      sendLine(f, UNEXPECTED);
      continue;
    }
    if (a->delayMs > 0 && !stall(f, a->delayMs)) return false;
    std::string bytes;
    // The reply lines are joined and sent as they stand: a multi-line answer must carry its own
    // closing "." and doubled leading dots in the table. The transcript shows the first line and a
    // count, so three lines end in "<+2 lines>".
    for (const std::string& l : a->reply) bytes += l + "\r\n";
    note(f, "S: " + (a->reply.empty() ? std::string() : a->reply[0]) +
                (a->reply.size() > 1 ? " <+" + std::to_string(a->reply.size() - 1) + " lines>" : ""));
    if (!sendBytes(f, bytes)) return true;  // the client went away
  }
}

int connectLoopback(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sa.sin_port = htons(static_cast<uint16_t>(port));
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Relays the connection to the port until either side closes (true) or the server stops.
bool relay(FakeNntp& f, const FakeStep& st) {
  int server = connectLoopback(st.port);
  if (server < 0) {
    fail(f, "cannot reach the server to relay to on port " + std::to_string(st.port));
    closeConn(f);  // the client is not left waiting for a greeting
    return false;
  }
  note(f, "-- relaying to port " + std::to_string(st.port));
  bool stopped = false;
  char buf[65536];
  size_t toClient = 0;
  for (bool open = true; open && f.connFd >= 0;) {
    pollfd p[3] = {{f.connFd, POLLIN, 0}, {server, POLLIN, 0}, {f.wake[0], POLLIN, 0}};
    if (poll(p, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (p[2].revents) {
      stopped = true;
      break;
    }
    for (int i = 0; i < 2 && open; ++i) {
      if (!(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      // Without this the server's two writes of a multi-line reply wait for a delayed ACK.
      int one = 1;
      setsockopt(p[i].fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
      size_t room = sizeof buf;
      if (i == 1 && st.cutAfter) room = std::min(room, st.cutAfter - toClient);
      ssize_t n = recv(p[i].fd, buf, room, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        open = false;
        break;
      }
      if (i == 0) {
        {
          std::lock_guard<std::mutex> lock(f.mu);
          f.relayed.append(buf, static_cast<size_t>(n));
        }
        f.inbuf.append(buf, static_cast<size_t>(n));
        size_t end;
        while ((end = f.inbuf.find("\r\n")) != std::string::npos) {
          receive(f, f.inbuf.substr(0, end));
          f.inbuf.erase(0, end + 2);
        }
      }
      std::string reply;
      if (i == 0 && st.intercept && n >= 2 && buf[n - 2] == '\r' && buf[n - 1] == '\n' &&
          std::string_view(buf, static_cast<size_t>(n - 2)).find("\r\n") == std::string_view::npos &&
          st.intercept(std::string(buf, static_cast<size_t>(n - 2)), &reply)) {
        open = send(f.connFd, reply.data(), reply.size(), MSG_NOSIGNAL) > 0;
        continue;
      }
      int to = i == 0 ? server : f.connFd;
      for (ssize_t done = 0; done < n;) {
        ssize_t m = send(to, buf + done, static_cast<size_t>(n - done), MSG_NOSIGNAL);
        if (m <= 0) {
          open = false;
          break;
        }
        done += m;
      }
      if (i == 1 && st.cutAfter && (toClient += static_cast<size_t>(n)) >= st.cutAfter) {
        note(f, "-- cut after " + std::to_string(toClient) + " bytes to the client");
        open = false;
      }
    }
  }
  close(server);
  closeConn(f);
  note(f, "-- relay closed");
  return !stopped;
}

// ---- Hostile answers ----

// Whether the reply with status `code` to `command` goes on with a block ended by ".".
bool multiLineReply(int code, const std::string& command) {
  switch (code) {
    case 100: case 101: case 215: case 220: case 221: case 222: case 224: case 225: case 230:
    case 231:
      return true;
    case 211:  // one line for GROUP, a block for LISTGROUP
      return strncasecmp(command.c_str(), "LISTGROUP", 9) == 0;
    default:
      return false;
  }
}

// The length of the whole reply to `command` at the start of `bytes`; 0 while it is not whole.
size_t replyLength(const std::string& bytes, const std::string& command) {
  size_t eol = bytes.find("\r\n");
  if (eol == std::string::npos) return 0;
  int code = 0;
  for (size_t i = 0; i < 3 && i < eol && isdigit(static_cast<unsigned char>(bytes[i])); ++i)
    code = code * 10 + (bytes[i] - '0');
  if (!multiLineReply(code, command)) return eol + 2;
  size_t end = bytes.find("\r\n.\r\n", eol);
  return end == std::string::npos ? 0 : end + 5;
}

// The opening of an endless reply to `command`: the status line ARTICLE, HEAD or BODY gets (with
// the number or the <message-id> the command names), and for an article a short header.
std::string endlessOpening(const std::string& command) {
  size_t blank = command.find(' ');
  std::string word = command.substr(0, blank);
  for (char& c : word) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  std::string arg = blank == std::string::npos ? "" : command.substr(blank + 1);
  bool number = !arg.empty() && arg.find_first_not_of("0123456789") == std::string::npos;
  std::string n = number ? arg : "0";
  std::string id = !arg.empty() && arg[0] == '<' ? arg : "<endless-" + n + "@zaf.test>";
  if (word == "HEAD") return "221 " + n + " " + id + " head\r\n";
  if (word == "BODY") return "222 " + n + " " + id + " body\r\n";
  return "220 " + n + " " + id + " article\r\nFrom: endless@zaf.test\r\n"
         "Subject: An article that never ends\r\nDate: Fri, 01 Mar 2024 12:00:00 GMT\r\n"
         "Message-ID: " + id + "\r\n\r\n";
}

// Appends body lines of an endless article to *out until it holds `bytes`.
void appendEndlessLines(std::string* out, long long* next, size_t bytes) {
  while (out->size() < bytes)
    *out += "Line " + std::to_string((*next)++) +
            " of an article that never ends: the server goes on and on and on.\r\n";
}

// Sends what the client takes at once: the number of bytes (0 when its buffer is full), or -1
// when it is gone.
ssize_t sendSome(int fd, const char* data, size_t size) {
  for (;;) {
    ssize_t n = send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
  }
}

// One hostile answer being given.
struct Answer {
  const FakeHostile* rule = nullptr;
  std::string command;
  bool collecting = false;  // the real server's reply is still coming in
  std::string out;          // what is to be sent, from `sent` on
  size_t sent = 0;
  Clock::time_point due;    // when the next bytes may go
  Clock::time_point last;   // FAKE_ENDLESS_BODY at a rate: when the budget was last filled
  double budget = 0;        // ...and the bytes it allows now
  long long nextLine = 1;   // FAKE_ENDLESS_BODY: the number of the next body line
  bool stalled = false;     // FAKE_STALL_REPLY: the stall has begun
};

enum AnswerStep { ANSWER_GOES_ON, ANSWER_DONE, ANSWER_CLOSE, ANSWER_CLIENT_GONE };

// A connection of a hostile relay.
struct HostileConn {
  FakeNntp& f;
  const FakeStep& st;
  size_t stepIndex;
  int server = -1;
  bool serverOpen = true;
  std::string fromServer{};        // the reply being collected, or what came during an answer
  std::deque<std::string> held{};  // client lines not yet passed on or answered
  std::optional<Answer> answer{};
  bool wantWrite = false;          // the answer waits until the client takes more
};

// The hostile answer for `line`, if one fires; every answer whose pattern matches counts it.
const FakeHostile* chooseHostile(HostileConn& c, const std::string& line) {
  const FakeHostile* chosen = nullptr;
  for (size_t i = 0; i < c.st.hostile.size(); ++i) {
    const FakeHostile& h = c.st.hostile[i];
    if (!matchesPattern(h.on, line)) continue;
    int seen = ++c.f.hostileSeen[{c.stepIndex, i}];
    if (!chosen && (h.nth == 0 || h.nth == seen)) chosen = &h;
  }
  return chosen;
}

void takeCollected(HostileConn& c, size_t length) {
  Answer& a = *c.answer;
  a.out = c.fromServer.substr(0, length);
  c.fromServer.erase(0, length);
  a.collecting = false;
  a.due = a.last = Clock::now();
}

void startAnswer(HostileConn& c, const FakeHostile& rule, const std::string& line) {
  static const char* const names[] = {"endless", "trickle", "stall"};
  note(c.f, std::string("-- hostile ") + names[rule.kind] + " '" + line + "'");
  Answer a;
  a.rule = &rule;
  a.command = line;
  a.due = a.last = Clock::now();
  if (rule.kind == FAKE_ENDLESS_BODY)
    a.out = rule.reply.empty() ? endlessOpening(line) : rule.reply;
  else if (!rule.reply.empty())
    a.out = rule.reply;
  else
    a.collecting = true;
  c.answer = std::move(a);
  if (c.answer->collecting && !sendTo(c.server, line + "\r\n")) {
    c.serverOpen = false;
    takeCollected(c, 0);
  }
}

// Passes a client line on, or answers it; false when a peer is gone.
bool takeLine(HostileConn& c, const std::string& line) {
  std::string reply;
  if (c.st.intercept && c.st.intercept(line, &reply)) return sendTo(c.f.connFd, reply);
  if (const FakeHostile* rule = chooseHostile(c, line)) {
    startAnswer(c, *rule, line);
    return true;
  }
  return sendTo(c.server, line + "\r\n");
}

// Sends what of the answer is due now.
AnswerStep advance(HostileConn& c, Clock::time_point now) {
  Answer& a = *c.answer;
  const FakeHostile& r = *a.rule;
  c.wantWrite = false;
  // Sends up to n more bytes; a client that takes fewer is waited for.
  auto put = [&](size_t n) {
    n = std::min(n, a.out.size() - a.sent);
    ssize_t m = sendSome(c.f.connFd, a.out.data() + a.sent, n);
    if (m < 0) return false;
    a.sent += static_cast<size_t>(m);
    c.wantWrite = static_cast<size_t>(m) < n;
    return true;
  };
  switch (r.kind) {
    case FAKE_TRICKLE:
      if (a.sent < a.out.size() && now >= a.due) {
        if (!put(1)) return ANSWER_CLIENT_GONE;
        if (!c.wantWrite) a.due = now + std::chrono::milliseconds(r.everyMs);
      }
      return a.sent < a.out.size() ? ANSWER_GOES_ON : ANSWER_DONE;
    case FAKE_STALL_REPLY:
      if (!a.stalled) {
        if (!put(std::min(r.stallAfter, a.out.size()) - std::min(a.sent, r.stallAfter)))
          return ANSWER_CLIENT_GONE;
        if (c.wantWrite) return ANSWER_GOES_ON;
        a.stalled = true;
        a.due = now + std::chrono::milliseconds(r.stallMs);
        note(c.f, "-- stall " + std::to_string(r.stallMs) + " ms");
      }
      if (now < a.due) return ANSWER_GOES_ON;
      if (r.closeAfterStall) return ANSWER_CLOSE;
      if (!put(a.out.size())) return ANSWER_CLIENT_GONE;
      return a.sent < a.out.size() ? ANSWER_GOES_ON : ANSWER_DONE;
    case FAKE_ENDLESS_BODY: {
      if (now < a.due) return ANSWER_GOES_ON;
      if (a.sent == a.out.size()) {
        a.out.clear();
        a.sent = 0;
        appendEndlessLines(&a.out, &a.nextLine, 16384);
      }
      if (r.bytesPerSecond <= 0) return put(a.out.size()) ? ANSWER_GOES_ON : ANSWER_CLIENT_GONE;
      // At most a tenth of a second's worth at once: a client that was slow gets no burst.
      double rate = static_cast<double>(r.bytesPerSecond);
      a.budget = std::min(a.budget + rate * std::chrono::duration<double>(now - a.last).count(),
                          std::max(rate / 10, 1.0));
      a.last = now;
      size_t before = a.sent;
      if (!put(static_cast<size_t>(a.budget))) return ANSWER_CLIENT_GONE;
      a.budget -= static_cast<double>(a.sent - before);
      a.due = now + std::chrono::milliseconds(std::max(10L, 1000 / r.bytesPerSecond));
      return ANSWER_GOES_ON;
    }
  }
  return ANSWER_DONE;
}

// Ends the answer and passes on what the server sent meanwhile; false when the client is gone.
bool finishAnswer(HostileConn& c) {
  c.answer.reset();
  c.wantWrite = false;
  note(c.f, "-- hostile answer given");
  std::string pending = std::move(c.fromServer);
  c.fromServer.clear();
  return pending.empty() || sendTo(c.f.connFd, pending);
}

// Reads what the client sent; its whole lines are recorded at once and wait in `held`.  False
// when it has closed.
bool readClient(HostileConn& c) {
  int one = 1;
  setsockopt(c.f.connFd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
  char buf[65536];
  ssize_t n = recv(c.f.connFd, buf, sizeof buf, 0);
  if (n < 0 && errno == EINTR) return true;
  if (n <= 0) return false;
  c.f.inbuf.append(buf, static_cast<size_t>(n));
  for (size_t end; (end = c.f.inbuf.find("\r\n")) != std::string::npos;) {
    std::string line = c.f.inbuf.substr(0, end);
    c.f.inbuf.erase(0, end + 2);
    receive(c.f, line);
    c.held.push_back(line);
  }
  return true;
}

// Reads what the server sent: the reply an answer waits for, what waits until an answer ends,
// or what goes straight on to the client.  False when the client is gone.
bool readServer(HostileConn& c) {
  // Without this the server's two writes of a multi-line reply wait for a delayed ACK.
  int one = 1;
  setsockopt(c.server, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
  char buf[65536];
  ssize_t n = recv(c.server, buf, sizeof buf, 0);
  if (n < 0 && errno == EINTR) return true;
  if (n <= 0) {
    c.serverOpen = false;
    note(c.f, "-- server closed");
    if (c.answer && c.answer->collecting) takeCollected(c, c.fromServer.size());
    return true;
  }
  if (!c.answer) return sendTo(c.f.connFd, std::string(buf, static_cast<size_t>(n)));
  c.fromServer.append(buf, static_cast<size_t>(n));
  if (c.answer->collecting)
    if (size_t length = replyLength(c.fromServer, c.answer->command)) takeCollected(c, length);
  return true;
}

// Relays as relay() does, giving the hostile answers of the step.  True when the connection
// ended (either side closed, or an answer closed it), false when the server was stopped.
bool relayHostile(FakeNntp& f, const FakeStep& st) {
  HostileConn c{f, st, static_cast<size_t>(&st - f.script.steps.data())};
  c.server = connectLoopback(st.port);
  if (c.server < 0) {
    fail(f, "cannot reach the server to relay to on port " + std::to_string(st.port));
    closeConn(f);  // the client is not left waiting for a greeting
    return false;
  }
  note(f, "-- relaying to port " + std::to_string(st.port) + " with hostile answers");
  bool stopped = false;
  for (;;) {
    if (!c.answer && !c.serverOpen) break;
    bool open = true;
    while (open && !c.answer && !c.held.empty()) {
      std::string line = std::move(c.held.front());
      c.held.pop_front();
      open = takeLine(c, line);
    }
    if (!open) break;
    if (c.answer && !c.answer->collecting) {
      AnswerStep step = advance(c, Clock::now());
      if (step == ANSWER_CLIENT_GONE) {
        note(f, "-- client closed");
        break;
      }
      if (step == ANSWER_CLOSE) {
        note(f, "-- closed after the stall");
        break;
      }
      if (step == ANSWER_DONE) {
        if (!finishAnswer(c)) {
          note(f, "-- client closed");
          break;
        }
        continue;
      }
    }
    bool timed = c.answer && !c.answer->collecting && !c.wantWrite;
    short clientEvents = static_cast<short>(POLLIN | (c.wantWrite ? POLLOUT : 0));
    pollfd p[3] = {{f.connFd, clientEvents, 0},
                   {c.serverOpen ? c.server : -1, POLLIN, 0},
                   {f.wake[0], POLLIN, 0}};
    if (poll(p, 3, timed ? msUntil(c.answer->due) : -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (p[2].revents) {
      stopped = true;
      break;
    }
    if ((p[0].revents & (POLLIN | POLLHUP | POLLERR)) && !readClient(c)) {
      note(f, "-- client closed");
      break;
    }
    if ((p[1].revents & (POLLIN | POLLHUP | POLLERR)) && !readServer(c)) {
      note(f, "-- client closed");
      break;
    }
  }
  close(c.server);
  closeConn(f);
  note(f, "-- relay closed");
  return !stopped;
}

// Plays a FAKE_TLS or FAKE_TLS_REFUSED step.
bool startTls(FakeNntp& f, const FakeStep& st) {
  bool refused = st.kind == FAKE_TLS_REFUSED;
  if (f.connFd < 0 || f.tls || !st.cert) {
    fail(f, f.tls ? "TLS started twice" : f.connFd < 0 ? "no connection to start TLS on"
                                                       : "no certificate to start TLS with");
    return false;
  }
  if (!f.inbuf.empty()) fail(f, "the client sent '" + f.inbuf + "' before the TLS handshake");
  f.inbuf.clear();
  std::string error;
  FakeTlsAcceptResult r =
      fakeTlsAccept(f.connFd, *st.cert, f.script.timeoutMs, f.wake[0], &f.tls, &error);
  if (r == FAKE_TLS_STOPPED) return false;
  if (r != FAKE_TLS_OK) {
    note(f, "-- TLS handshake failed: " + error);
    if (refused && r == FAKE_TLS_FAILED) {
      closeConn(f);
      return true;
    }
    fail(f, "the TLS handshake failed: " + error);
    return false;
  }
  note(f, "-- TLS");
  return !refused || expectClose(f);
}

// Records the client's lines without answering until it closes (true).
bool listenUntilClose(FakeNntp& f) {
  for (;;) {
    std::string line;
    ReadResult r = readLine(f, &line, false);
    if (r == READ_LINE) continue;
    if (r == READ_TIMEOUT)
      fail(f, "expected the client to close the connection; it stayed open for " +
                  std::to_string(f.script.timeoutMs) + " ms");
    return r == READ_EOF;
  }
}

bool playStep(FakeNntp& f, const FakeStep& st) {
  switch (st.kind) {
    case FAKE_SEND:
      for (const std::string& l : st.lines) {
        if (!sendLine(f, l)) {
          fail(f, "could not send '" + l + "': the client is gone");
          return false;
        }
      }
      return true;
    case FAKE_SEND_RAW:
      note(f, "S: <raw " + std::to_string(st.text.size()) + " bytes>");
      if (!sendBytes(f, st.text)) {
        fail(f, "could not send raw bytes: the client is gone");
        return false;
      }
      return true;
    case FAKE_SEND_SPLIT:
      note(f, "S: " + st.text + " <CR LF split>");
      if (!sendBytes(f, st.text + "\r") || !stall(f, st.ms) || !sendBytes(f, "\n")) {
        fail(f, "could not send '" + st.text + "': the client is gone");
        return false;
      }
      return true;
    case FAKE_EXPECT:
    case FAKE_EXPECT_PREFIX:
      return expectLine(f, st);
    case FAKE_EXPECT_CLOSE:
      return expectClose(f);
    case FAKE_STALL:
      note(f, "-- stall " + std::to_string(st.ms) + " ms");
      return stall(f, st.ms);
    case FAKE_DROP:
      closeConn(f);
      note(f, "-- dropped");
      return true;
    case FAKE_ACCEPT: {
      ReadResult r = acceptNext(f);
      if (r == READ_TIMEOUT)
        fail(f, "expected a new connection; none came within " +
                    std::to_string(f.script.timeoutMs) + " ms");
      else if (r == READ_EOF)
        fail(f, std::string("accept failed: ") + strerror(errno));
      return r == READ_LINE;
    }
    case FAKE_SERVE:
      return serve(f, st);
    case FAKE_RELAY:
      return st.hostile.empty() ? relay(f, st) : relayHostile(f, st);
    case FAKE_LISTEN:
      return listenUntilClose(f);
    case FAKE_TLS:
    case FAKE_TLS_REFUSED:
      return startTls(f, st);
  }
  return false;
}

bool playAll(FakeNntp& f) {
  FakeStep first{FAKE_ACCEPT, "", {}, 0, {}, 0, nullptr, {}};
  bool ok = playStep(f, first);
  for (size_t i = 0; ok && i < f.script.steps.size(); ++i) {
    const FakeStep& st = f.script.steps[i];
    {
      std::lock_guard<std::mutex> lock(f.mu);
      f.step = i;
      if (st.kind == FAKE_SERVE && i + 1 == f.script.steps.size() && !f.script.repeat)
        f.settled = true;
    }
    f.changed.notify_all();
    ok = playStep(f, st);
  }
  return ok;
}

void play(FakeNntp& f) {
  bool ok = playAll(f);
  if (ok && f.script.repeat) {
    {
      std::lock_guard<std::mutex> lock(f.mu);
      // Set after the first full round; the rounds that follow go on until one fails or the server
      // is stopped, and done stays true.
      f.done = true;
    }
    while (ok) ok = playAll(f);
  }
  {
    std::lock_guard<std::mutex> lock(f.mu);
    if (ok) {
      f.step = f.script.steps.size();
      f.done = true;
    }
    // Set on failure too, so that fakeNntpFinish does not sit out its whole wait for a script that
    // has given up.
    f.ended = true;
  }
  f.changed.notify_all();
  if (!ok) return;
  // The script is over: anything more the client says is unexpected, and so is a new
  // connection (closed at once).
  std::string line;
  ReadResult r;
  while ((r = readLine(f, &line, true)) == READ_LINE) {
    fail(f, "after the end of the script the client sent '" + line + "'");
    sendLine(f, UNEXPECTED);
  }
  // READ_STOP must skip this loop. After READ_EOF the server keeps listening without a deadline,
  // so that a stray reconnect is noticed right up to fakeNntpFinish.
  while (r != READ_STOP && (r = acceptNext(f, true)) == READ_LINE) {
    fail(f, "a connection after the end of the script");
    closeConn(f);
  }
}

std::string describe(const FakeStep& st) {
  switch (st.kind) {
    case FAKE_SEND: return "send '" + (st.lines.empty() ? "" : st.lines[0]) + "'";
    case FAKE_SEND_RAW: return "send raw bytes";
    case FAKE_SEND_SPLIT: return "send split '" + st.text + "'";
    case FAKE_EXPECT: return "expect '" + st.text + "'";
    case FAKE_EXPECT_PREFIX: return "expect prefix '" + st.text + "'";
    case FAKE_EXPECT_CLOSE: return "expect the client to close";
    case FAKE_STALL: return "stall";
    case FAKE_DROP: return "drop";
    case FAKE_ACCEPT: return "accept a new connection";
    case FAKE_SERVE: return "answer from a table";
    case FAKE_RELAY: return "relay to port " + std::to_string(st.port);
    case FAKE_LISTEN: return "listen until the client closes";
    case FAKE_TLS: return "TLS handshake";
    case FAKE_TLS_REFUSED: return "TLS handshake the client refuses";
  }
  return "?";
}

void add(FakeScript& s, FakeStepKind kind, const std::string& text,
         const std::vector<std::string>& lines = {}, int ms = 0) {
  s.steps.push_back(FakeStep{kind, text, lines, ms, {}, 0, nullptr, {}});
}

}  // namespace

void fakeSend(FakeScript& s, const std::string& line) { add(s, FAKE_SEND, "", {line}); }
void fakeSendLines(FakeScript& s, const std::vector<std::string>& lines) { add(s, FAKE_SEND, "", lines); }
void fakeSendBlock(FakeScript& s, const std::string& status, const std::vector<std::string>& body) {
  std::vector<std::string> lines{status};
  // Dot-stuffing as NNTP wants it: a body line "." goes out as ".." and ".x" as "..x", so that the
  // client does not take body text for the lone "." that ends the block.
  for (const std::string& l : body) lines.push_back(!l.empty() && l[0] == '.' ? "." + l : l);
  lines.push_back(".");
  add(s, FAKE_SEND, "", lines);
}
void fakeSendRaw(FakeScript& s, const std::string& bytes) { add(s, FAKE_SEND_RAW, bytes); }
void fakeSendSplit(FakeScript& s, const std::string& line, int pauseMs) {
  add(s, FAKE_SEND_SPLIT, line, {}, pauseMs);
}
void fakeExpect(FakeScript& s, const std::string& line) { add(s, FAKE_EXPECT, line); }
void fakeExpectPrefix(FakeScript& s, const std::string& prefix) { add(s, FAKE_EXPECT_PREFIX, prefix); }
void fakeExpectClose(FakeScript& s) { add(s, FAKE_EXPECT_CLOSE, ""); }
void fakeStall(FakeScript& s, int ms) { add(s, FAKE_STALL, "", {}, ms); }
void fakeDrop(FakeScript& s) { add(s, FAKE_DROP, ""); }
void fakeAccept(FakeScript& s) { add(s, FAKE_ACCEPT, ""); }
void fakeReply(FakeScript& s, const std::string& line, const std::vector<std::string>& reply) {
  fakeExpect(s, line);
  fakeSendLines(s, reply);
}

void fakeGroupReply(FakeScript& s, const std::string& name, long count, long first, long last) {
  fakeReply(s, "GROUP " + name, {"211 " + std::to_string(count) + " " + std::to_string(first) +
                                 " " + std::to_string(last) + " " + name});
}

void fakeServe(FakeScript& s, const std::vector<FakeAnswer>& answers) {
  add(s, FAKE_SERVE, "");
  s.steps.back().answers = answers;
}
void fakeRelay(FakeScript& s, int port,
               std::function<bool(const std::string& line, std::string* reply)> intercept) {
  add(s, FAKE_RELAY, "");
  s.steps.back().port = port;
  s.steps.back().intercept = std::move(intercept);
}
void fakeRelayHostile(FakeScript& s, int port, const std::vector<FakeHostile>& hostile) {
  fakeRelay(s, port);
  s.steps.back().hostile = hostile;
}
void fakeListenUntilClose(FakeScript& s) { add(s, FAKE_LISTEN, ""); }
void fakeStartTls(FakeScript& s, std::shared_ptr<const FakeCert> cert) {
  add(s, FAKE_TLS, "");
  s.steps.back().cert = std::move(cert);
}
void fakeTlsRefused(FakeScript& s, std::shared_ptr<const FakeCert> cert) {
  add(s, FAKE_TLS_REFUSED, "");
  s.steps.back().cert = std::move(cert);
}
void fakeRelayCut(FakeScript& s, int port, size_t bytes) {
  fakeRelay(s, port);
  s.steps.back().cutAfter = bytes;
}
void fakeRestOptional(FakeScript& s) { s.optionalFrom = std::min(s.optionalFrom, s.steps.size()); }

std::unique_ptr<FakeNntp> fakeNntpStart(const FakeScript& script) {
  std::unique_ptr<FakeNntp> f(new FakeNntp);
  f->script = script;
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof sa;
  // sin_port is left 0, so the kernel picks a free port, and getsockname then writes the real one
  // into sa. As listen has succeeded before the function returns, a client may connect at once,
  // even before the thread reaches its accept.
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(fd, 8) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0 ||
      pipe2(f->wake, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "fake NNTP server: cannot listen on 127.0.0.1: " << strerror(errno);
    if (fd >= 0) close(fd);
    f->ended = f->finished = true;
    return nullptr;
  }
  f->listenFd = fd;
  f->port = ntohs(sa.sin_port);
  // The thread holds a plain pointer, so the object must outlive it; fakeNntpDestroy joins before
  // it deletes. The thread is started last, when the fields it reads are in place.
  FakeNntp* raw = f.get();
  f->thread = std::thread([raw] { play(*raw); });
  return f;
}

int fakeNntpPort(const FakeNntp& server) { return server.port; }

// Gives the script up to waitMs to finish, then stops the server and reports. The wait ends early
// once nothing more is owed, and at once for a repeating script. Returns true if there were no
// failures.
bool fakeNntpFinish(FakeNntp& f, int waitMs) {
  {
    std::unique_lock<std::mutex> lock(f.mu);
    // A second call returns the first verdict without reporting the failures again.
    if (f.finished) return f.failures.empty();
    f.changed.wait_for(lock, std::chrono::milliseconds(waitMs), [&f] {
      return f.ended || f.settled || f.script.repeat || f.step >= f.script.optionalFrom;
    });
  }
  (void)!write(f.wake[1], "x", 1);
  if (f.thread.joinable()) f.thread.join();
  closeConn(f);
  std::lock_guard<std::mutex> lock(f.mu);
  f.finished = true;
  bool owed = !f.done && !f.settled && !f.script.repeat && f.step < f.script.optionalFrom;
  // Added only when nothing else failed, as an earlier failure already explains why the script
  // stopped. Stopped at step 1 of 3 steps, it reads "step 2 of 3 (...) was never played to its
  // end".
  if (owed && f.failures.empty()) {
    std::string what = f.step < f.script.steps.size() ? describe(f.script.steps[f.step])
                                                       : "accept the first connection";
    f.failures.push_back("step " + std::to_string(f.step + 1) + " of " +
                         std::to_string(f.script.steps.size()) + " (" + what +
                         ") was never played to its end");
  }
  if (f.failures.empty()) return true;
  std::string transcript;
  for (const std::string& t : f.transcript) transcript += "    " + t + "\n";
  for (const std::string& fl : f.failures)
    ADD_FAILURE() << "fake NNTP server: " << fl << "\n  transcript:\n" << transcript;
  return false;
}

// For a repeating script this means that one full round has been played.
bool fakeNntpDone(const FakeNntp& f) {
  std::lock_guard<std::mutex> lock(f.mu);
  return f.done;
}

// Returns a copy made under the lock, because the server thread may append while the caller looks
// at the lines.
std::vector<std::string> fakeNntpReceived(const FakeNntp& f) {
  std::lock_guard<std::mutex> lock(f.mu);
  return f.received;
}

std::vector<FakeLine> fakeNntpLines(const FakeNntp& f) {
  std::lock_guard<std::mutex> lock(f.mu);
  return f.lines;
}

// Returns the lines that came since the previous call: with 5 received and 3 taken it gives the
// last two and sets taken to 5. Nothing is removed from received, so the index stays valid and
// fakeNntpReceived still shows the full list.
std::vector<std::string> fakeNntpTake(FakeNntp& f) {
  std::lock_guard<std::mutex> lock(f.mu);
  std::vector<std::string> lines(f.received.begin() + static_cast<long>(f.taken), f.received.end());
  f.taken = f.received.size();
  return lines;
}

std::vector<std::string> fakeNntpTranscript(const FakeNntp& f) {
  std::lock_guard<std::mutex> lock(f.mu);
  return f.transcript;
}

std::string fakeNntpRelayedBytes(const FakeNntp& f) {
  std::lock_guard<std::mutex> lock(f.mu);
  return f.relayed;
}

int fakeNntpConnections(const FakeNntp& f) {
  std::lock_guard<std::mutex> lock(f.mu);
  return f.connections;
}

void fakeNntpDestroy(FakeNntp* f) {
  if (!f) return;
  // Has to come first: it joins the thread, which otherwise would still use the descriptors closed
  // below, and destroying a joinable std::thread ends the process.
  fakeNntpFinish(*f, 0);
  if (f->listenFd >= 0) close(f->listenFd);
  if (f->wake[0] >= 0) close(f->wake[0]);
  if (f->wake[1] >= 0) close(f->wake[1]);
  delete f;
}

// Finds a port where a connection should be refused: the kernel assigns a free one, which is
// released without ever listening. Nothing reserves it afterwards, so it is best used right away.
// Returns 0 if no port could be had.
int fakeClosedPort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof sa;
  int port = 0;
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) == 0)
    port = ntohs(sa.sin_port);
  if (fd >= 0) close(fd);
  return port;
}
