#include "nntp/clientlib.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/fiber.h"
#include "core/mesg.h"
#include "core/mesg_strings.h"
#include "core/resources.h"
#include "core/screen.h"
#include "core/utils.h"
#include "model/varfile.h"
#include "nntp/clientlib_internal.h"

using namespace clientlib;

namespace clientlib {

// While hurried: the clock time (nowMs) at which waits give up, and the longest silence; the
// deadline is 0 while not hurried.
long long ServerHurryDeadlineMs = 0;
long ServerHurrySilenceMs = 100;

namespace {

constexpr size_t READ_AREA = 64 * 1024;
// How much of a reply is read with immediate acknowledgements.
constexpr size_t QUICKACK_BYTES = 64 * 1024;
// A connection-time response beyond this size comes from a broken server.
constexpr size_t INIT_TEXT_MAX = 64 * 1024;

}  // namespace

void reportSystemError(const char* prefix) {
  ServerConnectError = mesgErrorText(errno);
  fprintf(stderr, "%s: %s\n", prefix, ServerConnectError.c_str());
}

namespace {

// The slice of a wait between two calls of ServerWaitHook, in milliseconds.
constexpr int WAIT_SLICE = 100;

long long nowMs() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// A wait of background work on its fiber: the fiber stops and the event loop goes on until the
// descriptor is ready; once the main side hurries it, the wait polls here, up to the deadline
// the main side set.  False with errno ETIMEDOUT (silent server) or ECANCELED (the deadline
// passed: the main side gives the exchange up).
bool waitOnFiber(int fd, short events) {
  struct pollfd p = {fd, events, 0};
  if (fd < 0) {
    errno = ECONNRESET;
    return false;
  }
  for (;;) {
    int n = poll(&p, 1, 0);
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
    if (n < 0) continue;
    if (ServerHurryDeadlineMs == 0) {
      FiberWake wake = fiberWait(fd, events);
      if (wake == FIBER_TIMEOUT) {
        errno = ETIMEDOUT;
        return false;
      }
      // The connection went meanwhile (the program is ending).
      if (!ser_rd_fp) {
        errno = ECONNRESET;
        return false;
      }
      continue;
    }
    long long left = std::min<long long>(ServerHurryDeadlineMs - nowMs(), ServerHurrySilenceMs);
    n = left > 0 ? poll(&p, 1, static_cast<int>(left)) : 0;
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
    if (n == 0) {
      errno = ECANCELED;
      return false;
    }
  }
}

// Background work that has run this long without waiting lets the event loop have its turn
// before it reads on (a server sending as fast as it can never makes it wait).
constexpr long long FIBER_SLICE_MS = 5;

// On the fiber: a turn for the event loop when the slice is used up (not while hurried); false
// when the connection went meanwhile.
bool fiberSlice(int fd, short events) {
  if (ServerHurryDeadlineMs != 0 || fiberRunningMs() < FIBER_SLICE_MS) return true;
  // Bytes the TLS layer holds already would not wake the fiber up.
  if (Tls && SSL_pending(Tls) > 0) return true;
  (void)fiberWait(fd, events);
  // The connection may have gone meanwhile (the program is ending).
  return ser_rd_fp != nullptr;
}

}  // namespace

// Waits until `fd` is ready for `events`; false (errno ETIMEDOUT, ECANCELED when the wait hook
// gave up, or the poll error) otherwise.
bool waitReady(int fd, short events) {
  if (fiberActive()) return waitOnFiber(fd, events);
  struct pollfd p = {fd, events, 0};
  long waited = 0;
  long limit = static_cast<long>(ServerTimeout) * 1000;
  for (;;) {
    int slice = ServerWaitHook ? static_cast<int>(std::min<long>(WAIT_SLICE, limit - waited))
                               : static_cast<int>(limit - waited);
    int n = poll(&p, 1, std::max(slice, 0));
    // Looked at whatever the poll says: a server trickling a byte at a time must not keep the
    // hook from ever being asked.
    if (n >= 0 && ServerWaitHook && ServerWaitHook()) {
      errno = ECANCELED;
      return false;
    }
    if (n > 0) return true;
    if (n == 0) {
      waited += slice;
      if (waited < limit) continue;
      errno = ETIMEDOUT;
      return false;
    }
    if (errno != EINTR) return false;
  }
}

namespace {

// Reads from the TLS session into `to`: the byte count, 0 at the end of the stream (with
// s.eof set), -1 on an error (s.error set).  Waits as the plain reads do.
ssize_t tlsReceive(ServerStream& s, char* to, size_t room) {
  for (;;) {
    ERR_clear_error();
    int n = SSL_read(Tls, to, static_cast<int>(std::min<size_t>(room, 1 << 30)));
    if (n > 0) return n;
    int e = SSL_get_error(Tls, n);
    if (e == SSL_ERROR_ZERO_RETURN) {
      s.eof = true;
      return 0;
    }
    if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
      if (!waitReady(s.fd, e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT) || !Tls) {
        s.error = Tls ? errno : ECONNRESET;
        return -1;
      }
      continue;
    }
    if (e == SSL_ERROR_SYSCALL && errno == EINTR) continue;
    s.error = (e == SSL_ERROR_SYSCALL && errno != 0) ? errno : EPROTO;
    return -1;
  }
}

// Receives more bytes into the reading side.  False at end of stream or on an error.
bool fillReader(ServerStream& s) {
  if (s.eof || s.error) return false;
  if (s.buffer.size() < READ_AREA) s.buffer.resize(READ_AREA);
  if (s.begin == s.end) {
    s.begin = s.end = 0;
  } else if (s.end == s.buffer.size()) {
    memmove(&s.buffer[0], &s.buffer[s.begin], s.end - s.begin);
    s.end -= s.begin;
    s.begin = 0;
  }
  for (;;) {
    if (fiberActive() && !fiberSlice(s.fd, POLLIN)) {
      s.error = ECONNRESET;
      return false;
    }
    // A TLS read waits by itself (decrypted bytes may be pending without the socket being
    // readable).
    if (!Tls && !waitReady(s.fd, POLLIN)) {
      s.error = errno;
      return false;
    }
    // A server that writes a reply's status line and its body separately holds a short body
    // back (Nagle) until the status line is acknowledged, and a delayed ACK costs some 40 ms per
    // reply; so acknowledge at once (the option must be re-armed for every read) while a reply
    // begins.  Deep inside a long transfer delayed ACKs are cheaper for both sides.
    if (s.received < QUICKACK_BYTES) {
      int one = 1;
      setsockopt(s.fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
    }
    if (Tls) {
      ssize_t got = tlsReceive(s, &s.buffer[s.end], s.buffer.size() - s.end);
      if (got <= 0) return false;
      s.end += static_cast<size_t>(got);
      s.received += static_cast<size_t>(got);
      return true;
    }
    ssize_t n = recv(s.fd, &s.buffer[s.end], s.buffer.size() - s.end, 0);
    if (n > 0) {
      s.end += static_cast<size_t>(n);
      s.received += static_cast<size_t>(n);
      return true;
    }
    if (n == 0) {
      s.eof = true;
      return false;
    }
    if (errno != EINTR && errno != EAGAIN) {
      s.error = errno;
      return false;
    }
  }
}

}  // namespace

// Reads a whole line (any length, stored up to `cap` characters) without its line end.
bool readWholeLine(std::string* line, size_t cap) {
  line->clear();
  char piece[256];
  for (;;) {
    int n = get_server_piece(piece, sizeof piece);
    if (n < 0) return false;
    bool complete = n < static_cast<int>(sizeof piece) - 1;
    if (line->size() < cap) line->append(piece, std::min<size_t>(n, cap - line->size()));
    if (complete) break;
  }
  // A CR LF split between two pieces, or a bare LF.
  if (!line->empty() && line->back() == '\n') line->pop_back();
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return true;
}

namespace {

// Streams closed while background work waited on one of them: kept (closed, failed) until that
// work can no longer be inside a read of theirs.
std::vector<std::unique_ptr<ServerStream>> ClosedWhileWaiting;

}  // namespace

void closeStreams() {
  endTls(false);
  if (ser_wr_fp && ser_wr_fp->fd >= 0) {
    explicit_bzero(ser_wr_fp->buffer.data(), ser_wr_fp->buffer.size());
    close(ser_wr_fp->fd);
  }
  if (ser_rd_fp && ser_rd_fp->fd >= 0) close(ser_rd_fp->fd);
  if (fiberWaiting()) {
    // The waiting work holds a reference to a stream: it finds it failed, not freed.
    for (std::unique_ptr<ServerStream>* side : {&ser_rd_fp, &ser_wr_fp}) {
      if (!*side) continue;
      (*side)->fd = -1;
      (*side)->error = ECONNRESET;
      ClosedWhileWaiting.push_back(std::move(*side));
    }
  } else if (!fiberActive()) {
    ClosedWhileWaiting.clear();
  }
  ser_wr_fp.reset();
  ser_rd_fp.reset();
}

namespace {

// Sends the writing side's buffer.  Errors are left for the next read to find.
void sendBuffered() {
  if (!ser_wr_fp) return;
  ServerStream& w = *ser_wr_fp;
  size_t done = 0;
  while (done < w.buffer.size()) {
    if (Tls) {
      ERR_clear_error();
      int n = SSL_write(Tls, w.buffer.data() + done,
                        static_cast<int>(std::min<size_t>(w.buffer.size() - done, 1 << 30)));
      if (n > 0) {
        done += static_cast<size_t>(n);
        continue;
      }
      int e = SSL_get_error(Tls, n);
      if ((e == SSL_ERROR_WANT_WRITE || e == SSL_ERROR_WANT_READ) &&
          waitReady(ser_rd_fp ? ser_rd_fp->fd : w.fd, e == SSL_ERROR_WANT_WRITE ? POLLOUT : POLLIN))
        continue;
      break;
    }
    ssize_t n = send(w.fd, w.buffer.data() + done, w.buffer.size() - done, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN && waitReady(w.fd, POLLOUT)) continue;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (ser_rd_fp) ser_rd_fp->received = 0;
  // Command lines may carry a password: leave no copy behind in the buffer.
  explicit_bzero(w.buffer.data(), w.buffer.size());
  w.buffer.clear();
}

// A login line on a connection that the settings say must not carry one: TLS was asked for, the
// connection is plain, and a login in clear was not allowed.
bool loginForbidden(const char* text, size_t length) {
  if (Tls || ConnectionMode == TLS_OFF || app_resources.nntpClearLogin) return false;
  size_t from = 0;
  while (from < length && (text[from] == ' ' || text[from] == '\t')) ++from;
  return length - from >= 8 && strncasecmp(text + from, "AUTHINFO", 8) == 0;
}

void appendLine(const char* text, size_t length) {
  if (!ser_wr_fp) return;
  if (loginForbidden(text, length)) {
    // Never on the wire; the connection goes, so that no one waits for an answer.
    closeStreams();
    return;
  }
  size_t cut = strcspn(text, "\r\n");
  if (cut < length) length = cut;
  // Room for the whole line first: growing between its two parts would leave a copy of the
  // text (perhaps a password) behind in the released block.
  ser_wr_fp->buffer.reserve(ser_wr_fp->buffer.size() + length + 2);
  ser_wr_fp->buffer.append(text, length);
  ser_wr_fp->buffer.append("\r\n", 2);
}

}  // namespace

}  // namespace clientlib

int get_server_piece(char* buffer, int size) {
  if (!ser_rd_fp || size < 1) return -1;
  ServerStream& s = *ser_rd_fp;
  size_t max = static_cast<size_t>(size) - 1;
  size_t n = 0;
  while (n < max) {
    // A line cut off by the end of the stream is not a line: the read fails.
    if (s.begin == s.end && !fillReader(s)) return -1;
    size_t take = std::min(s.end - s.begin, max - n);
    const char* from = s.buffer.data() + s.begin;
    const char* newline = static_cast<const char*>(memchr(from, '\n', take));
    if (newline) take = static_cast<size_t>(newline - from) + 1;
    memcpy(buffer + n, from, take);
    n += take;
    s.begin += take;
    if (newline) break;
  }
  buffer[n] = '\0';
  if (n >= 2 && buffer[n - 2] == '\r' && buffer[n - 1] == '\n') {
    n -= 2;
    buffer[n] = '\0';
  }
  return static_cast<int>(n);
}

int get_server(char* buffer, int size) { return get_server_piece(buffer, size) < 0 ? -1 : 0; }

int get_server_init_msg(std::string* text) {
  text->clear();
  text->reserve(1024);
  std::string line;
  for (;;) {
    if (!readWholeLine(&line, INIT_LINE_MAX)) {
      if (ser_rd_fp && ser_rd_fp->eof) {
        ServerConnectError = "The server closed the connection";
        fputs("Unexpected EOF on NNTP server socket -- server is probably malfunctioning.\n", stderr);
      } else {
        errno = ser_rd_fp ? ser_rd_fp->error : EBADF;
        reportSystemError("reading from server");
      }
      text->clear();
      closeStreams();
      return -1;
    }
    if (text->size() + line.size() > INIT_TEXT_MAX) {
      ServerConnectError = "Overlong response from the server";
      fputs("Overlong response from the NNTP server -- server is probably malfunctioning.\n", stderr);
      text->clear();
      closeStreams();
      return -1;
    }
    text->append(line);
    text->push_back('\n');
    if (line.size() < 4 || line[3] != '-') return atoi(line.c_str());
  }
}

void put_server(const char* text) {
  if (ServerBeforeCommand && !fiberActive()) ServerBeforeCommand();
  appendLine(text, strlen(text));
  sendBuffered();
}

void put_server(const std::string& text) {
  if (ServerBeforeCommand && !fiberActive()) ServerBeforeCommand();
  appendLine(text.c_str(), text.size());
  sendBuffered();
}

void put_server_buffered(const std::string& text) {
  if (ServerBeforeCommand && !fiberActive()) ServerBeforeCommand();
  if (!ser_wr_fp) return;
  for (char c : text) {
    if (c != '\r' && c != '\n') ser_wr_fp->buffer.push_back(c);
  }
  ser_wr_fp->buffer.append("\r\n", 2);
  if (ser_wr_fp && ser_wr_fp->buffer.size() >= READ_AREA) sendBuffered();
}

void flush_server() { sendBuffered(); }

void close_server() {
  if (!ser_rd_fp || !ser_wr_fp) return;
  put_server("QUIT");
  char line[256];
  (void)get_server(line, sizeof line);
  endTls(true);
  closeStreams();
}

void clientlibDropConnection() { closeStreams(); }

int clientlibReadError() { return ser_rd_fp ? ser_rd_fp->error : 0; }

void serverHurryStart(long silenceMs, long totalMs) {
  ServerHurrySilenceMs = silenceMs;
  ServerHurryDeadlineMs = nowMs() + totalMs;
}

void serverHurryEnd() { ServerHurryDeadlineMs = 0; }
