#include "nntp/clientlib.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/mesg_strings.h"
#include "core/utils.h"

std::unique_ptr<ServerStream> ser_rd_fp;
std::unique_ptr<ServerStream> ser_wr_fp;
std::optional<std::string> server_init_msg;
std::optional<std::string> nntp_port;
int ServerTimeout = 60;
bool (*ServerWaitHook)() = nullptr;
std::string ServerConnectError;

namespace {

// Network byte order; 0 until the first connection looked it up.
uint16_t CachedPort = 0;

constexpr size_t READ_AREA = 64 * 1024;
// How much of a reply is read with immediate acknowledgements.
constexpr size_t QUICKACK_BYTES = 64 * 1024;
// A connection-time line or response beyond these sizes comes from a broken server.
constexpr size_t INIT_LINE_MAX = 8192;
constexpr size_t INIT_TEXT_MAX = 64 * 1024;

void reportSystemError(const char* prefix) {
  ServerConnectError = mesgErrorText(errno);
  fprintf(stderr, "%s: %s\n", prefix, ServerConnectError.c_str());
}

// The slice of a wait between two calls of ServerWaitHook, in milliseconds.
constexpr int WAIT_SLICE = 100;

// Waits until `fd` is ready for `events`; false (errno ETIMEDOUT, ECANCELED when the wait hook
// gave up, or the poll error) otherwise.
bool waitReady(int fd, short events) {
  struct pollfd p = {fd, events, 0};
  long waited = 0;
  long limit = static_cast<long>(ServerTimeout) * 1000;
  for (;;) {
    int slice = ServerWaitHook ? static_cast<int>(std::min<long>(WAIT_SLICE, limit - waited))
                               : static_cast<int>(limit - waited);
    int n = poll(&p, 1, std::max(slice, 0));
    if (n > 0) return true;
    if (n == 0) {
      waited += slice;
      if (ServerWaitHook && ServerWaitHook()) {
        errno = ECANCELED;
        return false;
      }
      if (waited < limit) continue;
      errno = ETIMEDOUT;
      return false;
    }
    if (errno != EINTR) return false;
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
    if (!waitReady(s.fd, POLLIN)) {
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

void closeStreams() {
  if (ser_wr_fp && ser_wr_fp->fd >= 0) {
    explicit_bzero(ser_wr_fp->buffer.data(), ser_wr_fp->buffer.size());
    close(ser_wr_fp->fd);
  }
  if (ser_rd_fp && ser_rd_fp->fd >= 0) close(ser_rd_fp->fd);
  ser_wr_fp.reset();
  ser_rd_fp.reset();
}

// Sends the writing side's buffer.  Errors are left for the next read to find.
void sendBuffered() {
  if (!ser_wr_fp) return;
  ServerStream& w = *ser_wr_fp;
  size_t done = 0;
  while (done < w.buffer.size()) {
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

void appendLine(const char* text, size_t length) {
  if (!ser_wr_fp) return;
  size_t cut = strcspn(text, "\r\n");
  if (cut < length) length = cut;
  // Room for the whole line first: growing between its two parts would leave a copy of the
  // text (perhaps a password) behind in the released block.
  ser_wr_fp->buffer.reserve(ser_wr_fp->buffer.size() + length + 2);
  ser_wr_fp->buffer.append(text, length);
  ser_wr_fp->buffer.append("\r\n", 2);
}

bool findPort() {
  if (CachedPort != 0) return true;
  if (nntp_port) {
    CachedPort = htons(static_cast<uint16_t>(atoi(nntp_port->c_str()) % 65536));
    return true;
  }
  struct servent* sp = getservbyname("nntp", "tcp");
  if (!sp) {
    ServerConnectError = "nntp/tcp: Unknown service";
    fputs("nntp/tcp: Unknown service.\n", stderr);
    return false;
  }
  CachedPort = static_cast<uint16_t>(sp->s_port);
  return true;
}

void setPort(struct sockaddr* address) {
  if (address->sa_family == AF_INET)
    reinterpret_cast<struct sockaddr_in*>(address)->sin_port = CachedPort;
  else if (address->sa_family == AF_INET6)
    reinterpret_cast<struct sockaddr_in6*>(address)->sin6_port = CachedPort;
}

// Connects the non-blocking socket `fd`, waiting at most ServerTimeout.
bool connectWithTimeout(int fd, const struct sockaddr* address, socklen_t length) {
  int flags = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  int rc = connect(fd, address, length);
  if (rc < 0 && errno == EINPROGRESS) {
    if (!waitReady(fd, POLLOUT)) return false;
    int error = 0;
    socklen_t size = sizeof error;
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
    if (error) {
      errno = error;
      return false;
    }
    rc = 0;
  }
  if (rc < 0) return false;
  fcntl(fd, F_SETFL, flags);
  return true;
}

}  // namespace

int get_tcp_socket1(const struct sockaddr* address, socklen_t length) {
  int fd = socket(address->sa_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    reportSystemError("socket");
    return -1;
  }
  if (!connectWithTimeout(fd, address, length)) {
    reportSystemError("connect");
    close(fd);
    return -1;
  }
  // Commands are written whole, so there is nothing for Nagle to gather.
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

int get_tcp_socket(const char* host) {
  if (!findPort()) return -1;
  struct in_addr numeric;
  if (inet_aton(host, &numeric)) {
    struct sockaddr_in sin = {};
    sin.sin_family = AF_INET;
    sin.sin_addr = numeric;
    sin.sin_port = CachedPort;
    return get_tcp_socket1(reinterpret_cast<struct sockaddr*>(&sin), sizeof sin);
  }
  struct addrinfo hints = {};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  struct addrinfo* list = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &list) != 0 || !list) {
    ServerConnectError = "Unknown host";
    fprintf(stderr, "%s: Unknown host.\n", host);
    return -1;
  }
  int fd = -1;
  for (struct addrinfo* a = list; a; a = a->ai_next) {
    if (a != list) fprintf(stderr, "trying alternate address for %s\n", host);
    setPort(a->ai_addr);
    fd = get_tcp_socket1(a->ai_addr, a->ai_addrlen);
    if (fd >= 0) break;
  }
  freeaddrinfo(list);
  if (fd < 0) fputs("giving up ...\n", stderr);
  return fd;
}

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

int server_port() { return ntohs(CachedPort); }

int server_init(const char* host) {
  ServerConnectError.clear();
  int fd = get_tcp_socket(host);
  if (fd < 0) return -1;
  ser_rd_fp = std::make_unique<ServerStream>();
  ser_rd_fp->fd = fd;
  int wfd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (wfd < 0) {
    reportSystemError("server_init: fdopen #2");
    closeStreams();
    return -1;
  }
  ser_wr_fp = std::make_unique<ServerStream>();
  ser_wr_fp->fd = wfd;

  server_init_msg.reset();
  std::string text;
  int code = get_server_init_msg(&text);
  if (code < 0) return -1;
  server_init_msg = text;

  put_server("MODE READER");
  int mode = get_server_init_msg(&text);
  if (mode < 0) {
    server_init_msg.reset();
    return -1;
  }
  if (text[0] == '2' || mode == 502) {
    server_init_msg = text;
    return mode;
  }
  return code;
}

int handle_server_response(int code, const char* host) {
  switch (code) {
    case 200:
      return 0;
    case 201:
      fputs("NOTE: This machine does not have permission to post articles.\n", stdout);
      fputs("      Please don't waste your time trying.\n\n", stdout);
      return 0;
    case 400:
      printf("The news service is currently not available from %s:\n\n", host);
      if (server_init_msg) fputs(utVisible(*server_init_msg, true).c_str(), stdout);
      return -1;
    case 502:
      printf("This machine does not have permission to use the %s news server.\n", host);
      return -1;
    default:
      printf("Unexpected response code from the %s news server.\n", host);
      if (server_init_msg) printf("\n%s", utVisible(*server_init_msg, true).c_str());
      return -1;
  }
}

void put_server(const char* text) {
  appendLine(text, strlen(text));
  sendBuffered();
}

void put_server(const std::string& text) {
  appendLine(text.c_str(), text.size());
  sendBuffered();
}

void put_server_buffered(const std::string& text) {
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
  closeStreams();
}

void clientlibDropConnection() { closeStreams(); }

void clientlibAttach(int fd) {
  closeStreams();
  ser_rd_fp = std::make_unique<ServerStream>();
  ser_rd_fp->fd = fd;
  ser_wr_fp = std::make_unique<ServerStream>();
  ser_wr_fp->fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
}

void clientlibReset() {
  closeStreams();
  server_init_msg.reset();
  nntp_port.reset();
  CachedPort = 0;
  ServerWaitHook = nullptr;
}
