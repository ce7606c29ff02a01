/*
 * Opens the connection to the news server and brings it to the point where commands can be sent.
 * server_init takes the server name apart, connects a TCP socket, wraps it in a reading and a
 * writing stream, and then deals with TLS, the greeting and MODE READER in that order. The port
 * and the TLS mode chosen on the way stay in file-level state, which the query functions and the
 * login check consult later. handle_server_response turns the resulting code into a message for
 * the user and a go or no-go answer.
 */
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

std::unique_ptr<ServerStream> ser_rd_fp;
std::unique_ptr<ServerStream> ser_wr_fp;
std::optional<std::string> server_init_msg;
std::optional<std::string> nntp_port;
int ServerTimeout = 60;
bool (*ServerWaitHook)() = nullptr;
void (*ServerBeforeCommand)() = nullptr;
std::string ServerConnectError;

namespace clientlib {

// What the settings asked of the current connection.
TlsMode ConnectionMode = TLS_OFF;

}  // namespace clientlib

namespace {

// Network byte order; 0 until the first connection looked it up.
uint16_t CachedPort = 0;
// Network byte order; the port of the last connection attempt (0 before the first).
uint16_t LastPort = 0;

// Fills CachedPort, with nntp_port taking precedence over the system's service table. The value is
// reused until clientlibReset, so a change to nntp_port after the first lookup has no effect
// before then. Numbers wrap at 65536: "70000" gives 4464.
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
  // s_port is in network byte order already, so it must not go through htons.
  CachedPort = static_cast<uint16_t>(sp->s_port);
  return true;
}

// Needed because connectHost resolves names without a service, which leaves the port in the
// returned addresses unset. Other address families are left as they are.
void setPort(struct sockaddr* address, uint16_t port) {
  if (address->sa_family == AF_INET)
    reinterpret_cast<struct sockaddr_in*>(address)->sin_port = port;
  else if (address->sa_family == AF_INET6)
    reinterpret_cast<struct sockaddr_in6*>(address)->sin6_port = port;
}

// Connects the non-blocking socket `fd`, waiting at most ServerTimeout.
bool connectWithTimeout(int fd, const struct sockaddr* address, socklen_t length) {
  // The original flags come back only on success; after a failure the socket may still be
  // non-blocking, and get_tcp_socket1 closes it.
  int flags = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  int rc = connect(fd, address, length);
  if (rc < 0 && errno == EINPROGRESS) {
    if (!waitReady(fd, POLLOUT)) return false;
    // Being writable only means that the attempt has ended. SO_ERROR tells how, and its value goes
    // into errno, where an immediate connect failure would have left it.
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
  // Close-on-exec keeps the connection from leaking into programs started later.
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
  // A numeric IPv4 address skips the resolver; IPv6 addresses and names go through getaddrinfo.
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
  // Addresses are tried in the resolver's order and the first that connects wins. get_tcp_socket1
  // has closed the socket of each failed attempt, so nothing is left over between rounds.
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

namespace {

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
  // Brackets keep the colons of an IPv6 address from being taken for the one before the port.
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
  // A colon with nothing after it leaves the port 0, and server_init then falls back to findPort.
  if (colon != std::string::npos && colon + 1 < rest.size())
    name.port = atoi(rest.c_str() + colon + 1) % 65536;
  return name;
}

}  // namespace

// Host byte order. Before any attempt by server_init this is the looked-up port, or 0 when there
// is none.
int server_port() { return ntohs(LastPort != 0 ? LastPort : CachedPort); }

// Returns -1 on failure, otherwise a server code for handle_server_response. A code other than 200
// or 201 from the greeting comes back with the streams already closed.
int server_init(const char* hostText) {
  ServerConnectError.clear();
  ServerName name = parseServerName(hostText);
  const char* host = name.host.c_str();
  uint16_t port = 0;
  // A port in the server name serves this connection only and leaves CachedPort alone.
  if (name.port > 0) {
    port = htons(static_cast<uint16_t>(name.port));
  } else {
    if (!findPort()) return -1;
    port = CachedPort;
  }
  // Recorded before connecting, so that server_port names the right port after a failed attempt
  // too.
  LastPort = port;
  ConnectionMode = settingsMode(name.nntps, ntohs(port));
  int fd = connectHost(host, port);
  if (fd < 0) return -1;
  ser_rd_fp = std::make_unique<ServerStream>();
  ser_rd_fp->fd = fd;
  // A second descriptor for the same socket, so that each stream holds its own.
  int wfd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (wfd < 0) {
    reportSystemError("server_init: fdopen #2");
    closeStreams();
    return -1;
  }
  ser_wr_fp = std::make_unique<ServerStream>();
  ser_wr_fp->fd = wfd;
  // With immediate TLS the handshake has to precede the greeting, which the server sends
  // encrypted.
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
  // STARTTLS is a command, so it has to wait for the greeting; doing it before MODE READER puts
  // that exchange under TLS when the upgrade succeeds. Only a negative result ends the connection.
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
  // A 2xx reply or 502 replaces the greeting as the verdict: greeting 200 followed by 201 returns
  // 201, meaning no posting. After any other reply, such as 500 from a server that doesn't know
  // the command, the greeting's text and code stand.
  if (text[0] == '2' || mode == 502) {
    server_init_msg = text;
    return mode;
  }
  return code;
}

// Returns 0 when reading can go on and -1 otherwise. The server's own text comes from
// server_init_msg, so this belongs after server_init.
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

bool clientlibEncrypted() { return Tls != nullptr; }

const char* clientlibTlsCipher() { return Tls ? SSL_get_cipher_name(Tls) : nullptr; }

TlsMode clientlibTlsMode() { return ConnectionMode; }

// Over TLS an external authenticator is refused because the session's keys live in this process,
// and another program writing to the socket would break the encrypted stream. Without TLS the
// login passes if the settings never asked for TLS or nntpClearLogin permits it; an optional TLS
// that did not come about is therefore refused by default.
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

// Takes over an already connected descriptor as a plain connection, without reading a greeting or
// sending MODE READER. Existing streams are closed first.
void clientlibAttach(int fd) {
  closeStreams();
  ConnectionMode = TLS_OFF;
  ser_rd_fp = std::make_unique<ServerStream>();
  ser_rd_fp->fd = fd;
  ser_wr_fp = std::make_unique<ServerStream>();
  ser_wr_fp->fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
}

// Forgetting CachedPort makes the next connection look the port up afresh. ServerTimeout and
// ServerConnectError keep their values.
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
