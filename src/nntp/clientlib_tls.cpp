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

// The TLS session of the connection (both sides use it), or none on a plain connection.
SSL_CTX* TlsContext = nullptr;
SSL* Tls = nullptr;

namespace {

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

}  // namespace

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

namespace {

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

}  // namespace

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

}  // namespace clientlib
