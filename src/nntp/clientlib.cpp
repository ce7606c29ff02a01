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

std::unique_ptr<ServerStream> ser_rd_fp;
std::unique_ptr<ServerStream> ser_wr_fp;
std::optional<std::string> server_init_msg;
std::optional<std::string> nntp_port;
int ServerTimeout = 60;
bool (*ServerWaitHook)() = nullptr;
void (*ServerBeforeCommand)() = nullptr;
std::string ServerConnectError;

namespace {

// While hurried: the clock time (nowMs) at which waits give up, and the longest silence; the
// deadline is 0 while not hurried.
long long ServerHurryDeadlineMs = 0;
long ServerHurrySilenceMs = 100;

// Network byte order; 0 until the first connection looked it up.
uint16_t CachedPort = 0;
// Network byte order; the port of the last connection attempt (0 before the first).
uint16_t LastPort = 0;

constexpr size_t READ_AREA = 64 * 1024;
// How much of a reply is read with immediate acknowledgements.
constexpr size_t QUICKACK_BYTES = 64 * 1024;
// A connection-time line or response beyond these sizes comes from a broken server.
constexpr size_t INIT_LINE_MAX = 8192;
constexpr size_t INIT_TEXT_MAX = 64 * 1024;

// The TLS session of the connection (both sides use it), or none on a plain connection.
SSL_CTX* TlsContext = nullptr;
SSL* Tls = nullptr;
// What the settings asked of the current connection.
TlsMode ConnectionMode = TLS_OFF;

void reportSystemError(const char* prefix) {
  ServerConnectError = mesgErrorText(errno);
  fprintf(stderr, "%s: %s\n", prefix, ServerConnectError.c_str());
}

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

void endTls(bool polite) {
  if (Tls) {
    // One attempt at a close_notify; the socket goes anyway.
    if (polite) (void)SSL_shutdown(Tls);
    SSL_free(Tls);
    Tls = nullptr;
  }
  if (TlsContext) {
    SSL_CTX_free(TlsContext);
    TlsContext = nullptr;
  }
  ERR_clear_error();
}

// Streams closed while background work waited on one of them: kept (closed, failed) until that
// work can no longer be inside a read of theirs.
std::vector<std::unique_ptr<ServerStream>> ClosedWhileWaiting;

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

void setPort(struct sockaddr* address, uint16_t port) {
  if (address->sa_family == AF_INET)
    reinterpret_cast<struct sockaddr_in*>(address)->sin_port = port;
  else if (address->sa_family == AF_INET6)
    reinterpret_cast<struct sockaddr_in6*>(address)->sin6_port = port;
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

namespace {

// Connects to `host` on `port` (network byte order).
int connectHost(const char* host, uint16_t port) {
  struct in_addr numeric;
  if (inet_aton(host, &numeric)) {
    struct sockaddr_in sin = {};
    sin.sin_family = AF_INET;
    sin.sin_addr = numeric;
    sin.sin_port = port;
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
    setPort(a->ai_addr, port);
    fd = get_tcp_socket1(a->ai_addr, a->ai_addrlen);
    if (fd >= 0) break;
  }
  freeaddrinfo(list);
  if (fd < 0) fputs("giving up ...\n", stderr);
  return fd;
}

}  // namespace

int get_tcp_socket(const char* host) {
  if (!findPort()) return -1;
  return connectHost(host, CachedPort);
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

namespace {

// ---- TLS ----------------------------------------------------------------------------------

bool sameWord(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

// The first word of `line` equals `word` (case ignored).
bool firstWordIs(const std::string& line, const char* word) {
  size_t n = strlen(word);
  return line.size() >= n && strncasecmp(line.c_str(), word, n) == 0 &&
         (line.size() == n || line[n] == ' ' || line[n] == '\t');
}

std::string hexFingerprint(X509* cert) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  if (!X509_digest(cert, EVP_sha256(), md, &n)) return "unknown";
  std::string text;
  char hex[4];
  for (unsigned int i = 0; i < n; ++i) {
    snprintf(hex, sizeof hex, i + 1 < n ? "%02X:" : "%02X", md[i]);
    text += hex;
  }
  return text;
}

std::string nameText(const X509_NAME* name) {
  std::string text;
  if (BIO* bio = BIO_new(BIO_s_mem())) {
    if (X509_NAME_print_ex(bio, name, 0, XN_FLAG_RFC2253) >= 0) {
      char* data = nullptr;
      long n = BIO_get_mem_data(bio, &data);
      if (n > 0 && data) text.assign(data, static_cast<size_t>(n));
    }
    BIO_free(bio);
  }
  return text.empty() ? "(none)" : utVisible(text);
}

// The names a certificate is for: its subjectAltName entries (host names and addresses), else
// its common name.
std::string certificateNames(X509* cert) {
  std::string names;
  auto add = [&names](const std::string& name) {
    names += (names.empty() ? "`" : ", `") + utVisible(name) + "'";
  };
  if (auto* alt = static_cast<GENERAL_NAMES*>(
          X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr))) {
    for (int i = 0; i < sk_GENERAL_NAME_num(alt); ++i) {
      const GENERAL_NAME* n = sk_GENERAL_NAME_value(alt, i);
      if (n->type == GEN_DNS) {
        const ASN1_STRING* dns = n->d.dNSName;
        add(std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(dns)),
                        static_cast<size_t>(ASN1_STRING_length(dns))));
      } else if (n->type == GEN_IPADD) {
        const ASN1_STRING* ip = n->d.iPAddress;
        char text[INET6_ADDRSTRLEN] = "";
        int family = ASN1_STRING_length(ip) == 16 ? AF_INET6 : AF_INET;
        if (inet_ntop(family, ASN1_STRING_get0_data(ip), text, sizeof text)) add(text);
      }
    }
    GENERAL_NAMES_free(alt);
  }
  if (names.empty()) {
    char cn[256];
    if (X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, cn, sizeof cn) > 0)
      add(cn);
  }
  return names;
}

// The checks a certificate failed in the last handshake, in the order found, each once.
std::vector<long> VerifyErrors;

// Called by OpenSSL for each step of the certificate check: every failure is noted and the
// check goes on, so that all the reasons are known, not only the first.  The handshake itself
// goes on too: the certificate is judged after it, where the user may still trust it.
int noteVerifyError(int ok, X509_STORE_CTX* store) {
  if (!ok) {
    long e = X509_STORE_CTX_get_error(store);
    if (std::find(VerifyErrors.begin(), VerifyErrors.end(), e) == VerifyErrors.end())
      VerifyErrors.push_back(e);
  }
  return 1;
}

// Why the certificate failed one check, in the user's words.
std::string verifyReason(long result, const std::string& host, X509* cert) {
  switch (result) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
      return "the certificate has expired";
    case X509_V_ERR_CERT_NOT_YET_VALID:
      return "the certificate is not valid yet";
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH: {
      std::string names = cert ? certificateNames(cert) : "";
      return "the certificate is for " + (names.empty() ? "another host name" : names) +
             ", not `" + utVisible(host) + "'";
    }
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
      return "the server's own certificate is self-signed and not trusted";
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
      // The chain ends in a root that signed itself but is not in the trust store.
      return "the certificate was issued by an authority that is not trusted";
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
      return "the certificate was issued by an unknown authority";
    default:
      return X509_verify_cert_error_string(result);
  }
}

// All the reasons of a failed check, each once, joined by `separator`.
std::string verifyReasons(const std::vector<long>& results, const std::string& host, X509* cert,
                          const char* separator) {
  std::vector<std::string> said;
  std::string text;
  for (long r : results) {
    std::string reason = verifyReason(r, host, cert);
    if (std::find(said.begin(), said.end(), reason) != said.end()) continue;
    said.push_back(reason);
    text += (text.empty() ? "" : separator) + reason;
  }
  return text;
}

// The cache-file variable that remembers a trusted certificate of host:port ("" when the host
// name cannot be part of a variable name).
std::string trustVariable(const std::string& host, int port) {
  for (char c : host)
    if (c <= ' ' || c == 0x7f) return "";
  return "tls_trust_" + host + ":" + std::to_string(port);
}

// A certificate that failed its check: accepted when the user trusted this very certificate
// for this server before, or trusts it now; refused (with the reason) otherwise.
bool trustAnyway(const std::string& host, int port, X509* cert, const std::vector<long>& results) {
  std::string reason = verifyReasons(results, host, cert, ";\n\t");
  std::string fingerprint = hexFingerprint(cert);
  std::string details = "\n\tSubject: " + nameText(X509_get_subject_name(cert)) +
                        "\n\tIssuer: " + nameText(X509_get_issuer_name(cert)) +
                        "\n\tSHA-256 fingerprint: " + fingerprint;
  std::string server = utVisible(host);
  std::string variable = trustVariable(host, port);
  char* remembered = variable.empty() ? nullptr : var_get_value(cache_variables, variable.c_str());
  if (remembered) {
    bool same = fingerprint == remembered;
    free(remembered);
    if (same) return true;
    ServerConnectError = "the certificate has changed since you trusted it";
    mesgPane(MESG_ERROR, 0,
             "The certificate of the NNTP server `%s' (port %d) has changed since you trusted "
             "it:\n\t%s.%s\n\tNot connecting.  If the change is expected, remove the variable "
             "`%s' from the cache file.",
             server.c_str(), port, reason.c_str(), details.c_str(), variable.c_str());
    return false;
  }
  std::string question = "The certificate of the NNTP server `" + server + "' (port " +
                         std::to_string(port) + ") cannot be verified:\n\t" + reason + "." +
                         details + "\nTrust this certificate for this server from now on?";
  if (!variable.empty() && screenConfirmationBox(question, "Trust", "Refuse", true)) {
    var_set_value(&cache_variables, variable.c_str(), fingerprint.c_str());
    if (!cache_file.empty()) (void)var_write_file(cache_variables, cache_file.c_str());
    mesgPane(MESG_INFO, 0, "Trusting the certificate of the NNTP server `%s' (port %d) from now on.",
             server.c_str(), port);
    return true;
  }
  ServerConnectError = verifyReasons(results, host, cert, "; ");
  mesgPane(MESG_ERROR, 0,
           "The certificate of the NNTP server `%s' (port %d) was refused:\n\t%s.%s",
           server.c_str(), port, reason.c_str(), details.c_str());
  return false;
}

// The text of the last TLS error, for messages.
std::string tlsErrorText(int fallbackErrno) {
  unsigned long e = ERR_peek_last_error();
  if (e) {
    char text[256];
    ERR_error_string_n(e, text, sizeof text);
    const char* reason = ERR_reason_error_string(e);
    return reason ? reason : text;
  }
  if (fallbackErrno == ETIMEDOUT) return "the server did not answer in time";
  if (fallbackErrno == ECANCELED) return "cancelled";
  if (fallbackErrno) return mesgErrorText(fallbackErrno);
  return "the server closed the connection";
}

bool loadTrustStore(SSL_CTX* context) {
  const char* ca = app_resources.nntpTLSCA;
  if (!ca || !*ca) return SSL_CTX_set_default_verify_paths(context) == 1;
  const char* path = utTildeExpand(ca);
  std::string name = path ? path : ca;
  struct stat st;
  bool ok = stat(name.c_str(), &st) == 0;
  int saved = errno;
  if (ok) {
    ok = S_ISDIR(st.st_mode) ? SSL_CTX_load_verify_locations(context, nullptr, name.c_str()) == 1
                             : SSL_CTX_load_verify_locations(context, name.c_str(), nullptr) == 1;
    saved = EINVAL;
  }
  if (!ok) {
    ServerConnectError = "cannot read the trusted certificates `" + utVisible(name) + "'";
    mesgPane(MESG_ERROR, 0, "Cannot read the trusted certificates `%s':\n\t%s.", name.c_str(),
             ERR_peek_last_error() ? tlsErrorText(0).c_str() : mesgErrorText(saved));
  }
  return ok;
}

// The socket under the TLS session.  OpenSSL's own socket layer writes with write(), so that a
// server that went away would end the program with SIGPIPE; this one sends as the plain
// connection does.
int bioWrite(BIO* bio, const char* data, int length) {
  int fd = static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
  BIO_clear_retry_flags(bio);
  ssize_t n = send(fd, data, static_cast<size_t>(length), MSG_NOSIGNAL);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) BIO_set_retry_write(bio);
  return static_cast<int>(n);
}

int bioRead(BIO* bio, char* data, int length) {
  int fd = static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
  BIO_clear_retry_flags(bio);
  ssize_t n = recv(fd, data, static_cast<size_t>(length), 0);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) BIO_set_retry_read(bio);
  return static_cast<int>(n);
}

long bioControl(BIO*, int command, long, void*) { return command == BIO_CTRL_FLUSH ? 1 : 0; }

int bioCreate(BIO* bio) {
  BIO_set_init(bio, 1);
  return 1;
}

BIO* socketBio(int fd) {
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "zaf socket");
    if (m) {
      BIO_meth_set_write(m, bioWrite);
      BIO_meth_set_read(m, bioRead);
      BIO_meth_set_ctrl(m, bioControl);
      BIO_meth_set_create(m, bioCreate);
    }
    return m;
  }();
  BIO* bio = method ? BIO_new(method) : nullptr;
  if (bio) BIO_set_data(bio, reinterpret_cast<void*>(static_cast<intptr_t>(fd)));
  return bio;
}

// Makes the connection a TLS session (the server's certificate checked against `host`); on any
// failure the reason is reported and the result is false.
bool startTls(const std::string& host, int port) {
  std::string server = utVisible(host);
  ERR_clear_error();
  TlsContext = SSL_CTX_new(TLS_client_method());
  if (!TlsContext) {
    ServerConnectError = "cannot set up TLS: " + tlsErrorText(0);
    mesgPane(MESG_ERROR, 0, "Cannot set up TLS for the NNTP server `%s':\n\t%s.", server.c_str(),
             tlsErrorText(0).c_str());
    return false;
  }
  SSL_CTX_set_min_proto_version(TlsContext, TLS1_2_VERSION);
  // A server that closes without a close_notify ends the stream like a TCP close does; replies
  // carry their own ends, so a cut reply is still found.
  SSL_CTX_set_options(TlsContext, SSL_OP_IGNORE_UNEXPECTED_EOF);
  SSL_CTX_set_mode(TlsContext, SSL_MODE_ENABLE_PARTIAL_WRITE);
  if (!loadTrustStore(TlsContext)) return false;
  Tls = SSL_new(TlsContext);
  BIO* bio = Tls ? socketBio(ser_rd_fp->fd) : nullptr;
  if (bio) SSL_set_bio(Tls, bio, bio);
  if (!Tls || !bio) {
    ServerConnectError = "cannot set up TLS: " + tlsErrorText(0);
    mesgPane(MESG_ERROR, 0, "Cannot set up TLS for the NNTP server `%s':\n\t%s.", server.c_str(),
             tlsErrorText(0).c_str());
    return false;
  }
  struct in6_addr numeric6;
  struct in_addr numeric4;
  if (inet_pton(AF_INET, host.c_str(), &numeric4) == 1 ||
      inet_pton(AF_INET6, host.c_str(), &numeric6) == 1) {
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(Tls), host.c_str());
  } else {
    SSL_set_tlsext_host_name(Tls, host.c_str());
    SSL_set_hostflags(Tls, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    SSL_set1_host(Tls, host.c_str());
  }
  // The check's result is judged below, where a failure may still be trusted by the user.
  VerifyErrors.clear();
  SSL_set_verify(Tls, SSL_VERIFY_NONE, noteVerifyError);
  int fd = ser_rd_fp->fd;
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  for (;;) {
    ERR_clear_error();
    errno = 0;
    int rc = SSL_connect(Tls);
    if (rc == 1) break;
    int e = SSL_get_error(Tls, rc);
    if ((e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) &&
        waitReady(fd, e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT))
      continue;
    if (e == SSL_ERROR_SYSCALL && errno == EINTR) continue;
    int saved = (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE || e == SSL_ERROR_SYSCALL)
                    ? errno
                    : 0;
    ServerConnectError = "the TLS handshake failed: " + tlsErrorText(saved);
    mesgPane(MESG_ERROR, 0, "TLS handshake with the NNTP server `%s' failed:\n\t%s.",
             server.c_str(), tlsErrorText(saved).c_str());
    return false;
  }
  X509* cert = SSL_get1_peer_certificate(Tls);
  if (!cert) {
    ServerConnectError = "the server showed no certificate";
    mesgPane(MESG_ERROR, 0, "The NNTP server `%s' showed no certificate.", server.c_str());
    return false;
  }
  long result = SSL_get_verify_result(Tls);
  if (result != X509_V_OK && VerifyErrors.empty()) VerifyErrors.push_back(result);
  bool ok = VerifyErrors.empty() || trustAnyway(host, port, cert, VerifyErrors);
  X509_free(cert);
  return ok;
}

// Sends CAPABILITIES and reads the list; true when the server answered with one, and *starttls
// tells whether it lists STARTTLS.
bool readCapabilities(bool* starttls) {
  *starttls = false;
  put_server("CAPABILITIES");
  std::string line;
  if (!readWholeLine(&line, INIT_LINE_MAX)) return false;
  if (line.compare(0, 3, "101") != 0) return true;
  for (int lines = 0;; ++lines) {
    if (!readWholeLine(&line, INIT_LINE_MAX) || lines > 10000) return false;
    if (line == ".") return true;
    if (firstWordIs(line, "STARTTLS")) *starttls = true;
  }
}

// Reports the connection lost at the step `when` of STARTTLS ("after STARTTLS"); -1.
int lostDuringStartTls(const std::string& server, const char* when) {
  ServerConnectError = std::string("lost the connection ") + when;
  mesgPane(MESG_ERROR, 0, "Lost the connection to the NNTP server `%s' %s.", server.c_str(), when);
  return -1;
}

// STARTTLS on the plain connection: 1 when the connection is now encrypted, 0 when it stays
// plain (allowed only in the optional mode), -1 when it cannot be used (reported).
int negotiateStartTls(const std::string& host, int port) {
  bool required = ConnectionMode == TLS_STARTTLS;
  std::string server = utVisible(host);
  bool offered = false;
  if (!readCapabilities(&offered)) {
    return lostDuringStartTls(server, "while asking for STARTTLS");
  }
  if (!offered) {
    if (!required) return 0;
    ServerConnectError = "the server does not offer STARTTLS";
    mesgPane(MESG_ERROR, 0,
             "The NNTP server `%s' does not offer STARTTLS:\n\tnot connecting without encryption.",
             server.c_str());
    return -1;
  }
  put_server("STARTTLS");
  std::string line;
  if (!readWholeLine(&line, INIT_LINE_MAX)) {
    return lostDuringStartTls(server, "after STARTTLS");
  }
  if (line.compare(0, 3, "382") != 0) {
    if (!required) return 0;
    ServerConnectError = "the server refused STARTTLS: `" + utVisible(line) + "'";
    mesgPane(MESG_ERROR, 0,
             "The NNTP server `%s' refused STARTTLS:\n\t%s\n\tNot connecting without encryption.",
             server.c_str(), utVisible(line).c_str());
    return -1;
  }
  // Whatever came in clear after the 382 would pass for encrypted text: a server never sends
  // such bytes, an attacker in the middle does.
  if (ser_rd_fp->begin != ser_rd_fp->end) {
    ServerConnectError = "the server sent unencrypted data after agreeing to STARTTLS";
    mesgPane(MESG_ERROR, 0,
             "The NNTP server `%s' sent unencrypted data after agreeing to STARTTLS:\n\tnot "
             "connecting.",
             server.c_str());
    return -1;
  }
  if (!startTls(host, port)) return -1;
  // What was learnt in clear no longer counts; the list is asked again under TLS.
  bool again = false;
  if (!readCapabilities(&again)) {
    return lostDuringStartTls(server, "after the TLS handshake");
  }
  return 1;
}

// A server name given as "nntps://host[:port][/]" or "nntp://host[:port][/]": the host, the
// port (0: not given) and whether TLS from the first byte was asked for.
struct ServerName {
  std::string host;
  int port = 0;
  bool nntps = false;
};

ServerName parseServerName(const char* text) {
  ServerName name;
  std::string rest = text;
  if (strncasecmp(text, "nntps://", 8) == 0) {
    name.nntps = true;
    rest.erase(0, 8);
  } else if (strncasecmp(text, "nntp://", 7) == 0) {
    rest.erase(0, 7);
  } else {
    name.host = rest;
    return name;
  }
  if (size_t slash = rest.find('/'); slash != std::string::npos) rest.erase(slash);
  size_t colon = std::string::npos;
  if (!rest.empty() && rest[0] == '[') {
    size_t close = rest.find(']');
    if (close != std::string::npos) {
      name.host = rest.substr(1, close - 1);
      if (close + 1 < rest.size() && rest[close + 1] == ':') colon = close + 1;
    } else {
      name.host = rest;
    }
  } else {
    colon = rest.rfind(':');
    name.host = rest.substr(0, colon);
  }
  if (colon != std::string::npos && colon + 1 < rest.size())
    name.port = atoi(rest.c_str() + colon + 1) % 65536;
  return name;
}

// The mode the settings ask for, for a connection to `port` (host byte order).
TlsMode settingsMode(bool nntps, int port) {
  if (nntps) return TLS_IMMEDIATE;
  const char* m = app_resources.nntpTLS;
  if (!m || !*m) return port == 563 ? TLS_IMMEDIATE : TLS_OFF;
  for (const char* w : {"off", "no", "false", "none"})
    if (sameWord(m, w)) return TLS_OFF;
  for (const char* w : {"starttls", "required"})
    if (sameWord(m, w)) return TLS_STARTTLS;
  for (const char* w : {"optional", "try"})
    if (sameWord(m, w)) return TLS_OPTIONAL;
  for (const char* w : {"tls", "nntps", "on", "yes", "true", "immediate"})
    if (sameWord(m, w)) return TLS_IMMEDIATE;
  // A mistyped setting must not leave the connection in clear.
  mesgPane(MESG_ERROR, 0, "ZAF error: unknown nntpTLS mode `%s';\n\tSTARTTLS is required.",
           utVisible(m).c_str());
  return TLS_STARTTLS;
}

}  // namespace

int server_port() { return ntohs(LastPort != 0 ? LastPort : CachedPort); }

int server_init(const char* hostText) {
  ServerConnectError.clear();
  ServerName name = parseServerName(hostText);
  const char* host = name.host.c_str();
  uint16_t port = 0;
  if (name.port > 0) {
    port = htons(static_cast<uint16_t>(name.port));
  } else {
    if (!findPort()) return -1;
    port = CachedPort;
  }
  LastPort = port;
  ConnectionMode = settingsMode(name.nntps, ntohs(port));
  int fd = connectHost(host, port);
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
  if (ConnectionMode == TLS_IMMEDIATE && !startTls(name.host, ntohs(port))) {
    closeStreams();
    return -1;
  }

  server_init_msg.reset();
  std::string text;
  int code = get_server_init_msg(&text);
  if (code < 0) return -1;
  server_init_msg = text;
  // A server that will not serve us (400, 502, anything but a welcome) is judged by its
  // greeting; nothing more goes out, not even QUIT.
  if (code != 200 && code != 201) {
    closeStreams();
    return code;
  }
  if (ConnectionMode == TLS_STARTTLS || ConnectionMode == TLS_OPTIONAL) {
    if (negotiateStartTls(name.host, ntohs(port)) < 0) {
      closeStreams();
      return -1;
    }
  }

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
      if (server_init_msg) printf("\n%s", utVisible(*server_init_msg, true).c_str());
      return -1;
    default:
      printf("Unexpected response code from the %s news server.\n", host);
      if (server_init_msg) printf("\n%s", utVisible(*server_init_msg, true).c_str());
      return -1;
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

bool clientlibEncrypted() { return Tls != nullptr; }

const char* clientlibTlsCipher() { return Tls ? SSL_get_cipher_name(Tls) : nullptr; }

TlsMode clientlibTlsMode() { return ConnectionMode; }

bool clientlibLoginAllowed(bool external) {
  if (Tls) {
    if (!external) return true;
    mesgPane(MESG_ERROR, 0,
             "The authenticator command cannot log in over the encrypted connection to the NNTP "
             "server.");
    return false;
  }
  if (ConnectionMode == TLS_OFF || app_resources.nntpClearLogin) return true;
  mesgPane(MESG_ERROR, 0,
           "Not sending the login to the NNTP server over a connection without TLS\n\t(the "
           "nntpClearLogin resource allows it).");
  return false;
}

void clientlibAttach(int fd) {
  closeStreams();
  ConnectionMode = TLS_OFF;
  ser_rd_fp = std::make_unique<ServerStream>();
  ser_rd_fp->fd = fd;
  ser_wr_fp = std::make_unique<ServerStream>();
  ser_wr_fp->fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
}

void serverHurryStart(long silenceMs, long totalMs) {
  ServerHurrySilenceMs = silenceMs;
  ServerHurryDeadlineMs = nowMs() + totalMs;
}

void serverHurryEnd() { ServerHurryDeadlineMs = 0; }

void clientlibReset() {
  closeStreams();
  server_init_msg.reset();
  nntp_port.reset();
  CachedPort = 0;
  LastPort = 0;
  ServerWaitHook = nullptr;
  ServerBeforeCommand = nullptr;
  ServerHurryDeadlineMs = 0;
  ConnectionMode = TLS_OFF;
}
