// The scripted server's TLS: the certificates the kit makes and the server's side of a session.

#include "support/fake_nntp_tls.h"

#include <gtest/gtest.h>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>

// Makes P-256 certificates in memory and runs the server side of TLS over a socket the caller
// already has. A certificate is signed by its issuer or by itself, and it holds a shared reference
// to that issuer, so the issuer's key and certificate outlive it. fakeTlsAccept turns a
// certificate and a descriptor into a FakeTlsConn, which the receive, pending and send calls then
// use until fakeTlsClose frees it. The descriptor is switched to non-blocking and is never closed
// here, so it stays the caller's. Calls that may write to the socket hold a NoSigpipe, and
// OpenSSL's per-thread error queue is emptied after failures so that old entries don't colour a
// later result.
struct FakeCert {
  EVP_PKEY* key = nullptr;
  X509* cert = nullptr;
  std::shared_ptr<const FakeCert> issuer;
  bool sendIssuer = false;
  FakeCert() = default;
  FakeCert(const FakeCert&) = delete;
  FakeCert& operator=(const FakeCert&) = delete;
  ~FakeCert() {
    X509_free(cert);
    EVP_PKEY_free(key);
  }
};

struct FakeTlsConn {
  SSL* ssl = nullptr;
  int fd = -1;
};

namespace {

// Keeps SIGPIPE off the calling thread while OpenSSL writes to a client that may be gone (the
// socket BIO writes without MSG_NOSIGNAL), and drops one it raised.
struct NoSigpipe {
  sigset_t pipe, old;
  NoSigpipe() {
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, &old);
  }
  // A pending SIGPIPE must be taken before the old mask returns, or unblocking would deliver it
  // and by default end the process. The zero timeout makes sigtimedwait poll rather than wait.
  ~NoSigpipe() {
    timespec zero{0, 0};
    while (sigtimedwait(&pipe, nullptr, &zero) == SIGPIPE) {
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
  }
};

bool addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (!ext) return false;
  // X509_add_ext stores a copy, so the extension is still ours to free; -1 appends it after the
  // existing ones.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
  return true;
}

// The reason OpenSSL gives for the last failure, or `otherwise`.
std::string sslReason(const char* otherwise) {
  // Takes the earliest queued error, then drops the rest so they can't be reported for a later
  // call.
  unsigned long e = ERR_get_error();
  ERR_clear_error();
  if (!e) return otherwise;
  char text[256];
  ERR_error_string_n(e, text, sizeof text);
  return text;
}

// Clamped at 0 because poll reads a negative timeout as "wait forever".
int msUntil(std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

std::shared_ptr<const FakeCert> fakeCertMake(const FakeCertRequest& wanted) {
  static long serial = 1000;
  auto out = std::make_shared<FakeCert>();
  out->key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
  out->cert = X509_new();
  X509* x = out->cert;
  if (!out->key || !x) {
    ADD_FAILURE() << "fake NNTP server: cannot make a key: " << sslReason("no reason given");
    return nullptr;
  }
  // The field counts from zero, so 2 means X.509 v3, the version that allows extensions.
  X509_set_version(x, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(x), ++serial);
  // Offsets are in days from now: a toDays of 2 becomes 172800 seconds ahead, and a negative value
  // lies in the past.
  X509_gmtime_adj(X509_getm_notBefore(x), wanted.fromDays * 86400);
  X509_gmtime_adj(X509_getm_notAfter(x), wanted.toDays * 86400);
  X509_set_pubkey(x, out->key);
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("ZAF tests"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(wanted.cn.c_str()), -1, -1, 0);
  // Without an issuer the certificate signs itself, so its subject has to be filled in before it
  // is copied as the issuer name.
  X509* signer = wanted.issuer ? wanted.issuer->cert : x;
  X509_set_issuer_name(x, X509_get_subject_name(signer));
  // The signature covers the extensions and all fields set above, so signing comes last; the first
  // step to fail skips the rest.
  bool ok = addExtension(x, signer, NID_basic_constraints,
                         wanted.ca ? "critical,CA:TRUE" : "CA:FALSE") &&
            (!wanted.ca || addExtension(x, signer, NID_key_usage, "critical,keyCertSign,cRLSign")) &&
            (wanted.san.empty() || addExtension(x, signer, NID_subject_alt_name, wanted.san)) &&
            X509_sign(x, wanted.issuer ? wanted.issuer->key : out->key, EVP_sha256()) > 0;
  if (!ok) {
    ADD_FAILURE() << "fake NNTP server: cannot make the certificate for " << wanted.cn << ": "
                  << sslReason("no reason given");
    return nullptr;
  }
  out->issuer = wanted.issuer;
  out->sendIssuer = wanted.sendIssuer;
  return out;
}

const std::shared_ptr<const FakeCert>& fakeTlsCa() {
  // Made on first use and shared by later callers for the rest of the run.
  static const std::shared_ptr<const FakeCert> ca =
      fakeCertMake({.cn = "ZAF test CA", .san = "", .ca = true});
  return ca;
}

const std::shared_ptr<const FakeCert>& fakeTlsServerCert() {
  static const std::shared_ptr<const FakeCert> server = fakeCertMake({.issuer = fakeTlsCa()});
  return server;
}

std::string fakeCertPem(const FakeCert& cert) {
  BIO* mem = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(mem, cert.cert);
  char* data = nullptr;
  long n = BIO_get_mem_data(mem, &data);
  // The data pointer refers to the BIO's own memory, so the text is copied before the BIO is
  // freed.
  std::string pem(data, n > 0 ? static_cast<size_t>(n) : 0);
  BIO_free(mem);
  return pem;
}

std::string fakeCertFingerprint(const FakeCert& cert) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  X509_digest(cert.cert, EVP_sha256(), md, &n);
  std::string text;
  char hex[4];
  for (unsigned int i = 0; i < n; ++i) {
    // Each pass needs at most two digits, a colon and the terminator. The last byte gets no colon,
    // so a 32-byte SHA-256 digest gives 95 characters.
    snprintf(hex, sizeof hex, i + 1 < n ? "%02X:" : "%02X", md[i]);
    text += hex;
  }
  return text;
}

// Sets *out only on success; on the other results *error holds the text and the session is already
// freed.
FakeTlsAcceptResult fakeTlsAccept(int fd, const FakeCert& cert, int timeoutMs, int wakeFd,
                                  FakeTlsConn** out, std::string* error) {
  NoSigpipe guard;
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (!ctx || SSL_CTX_use_certificate(ctx, cert.cert) != 1 ||
      SSL_CTX_use_PrivateKey(ctx, cert.key) != 1 ||
      (cert.sendIssuer && cert.issuer && SSL_CTX_add1_chain_cert(ctx, cert.issuer->cert) != 1)) {
    *error = sslReason("cannot set up the server's TLS");
    SSL_CTX_free(ctx);
    return FAKE_TLS_FAILED;
  }
  SSL* ssl = SSL_new(ctx);
  SSL_CTX_free(ctx);  // the session keeps its own reference
  // Lets a retried SSL_write pass the same bytes from a different address.
  SSL_set_mode(ssl, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  SSL_set_fd(ssl, fd);
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  // One deadline covers the whole handshake, so partial progress or an interrupted poll doesn't
  // extend it.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int rc = SSL_accept(ssl);
    if (rc == 1) break;
    int e = SSL_get_error(ssl, rc);
    // Anything but a wish to read or write leaves 0, which ends the handshake as failed.
    short events = e == SSL_ERROR_WANT_READ ? POLLIN : e == SSL_ERROR_WANT_WRITE ? POLLOUT : 0;
    if (!events) {
      *error = sslReason("the client closed the connection");
      SSL_free(ssl);
      return FAKE_TLS_FAILED;
    }
    pollfd p[2] = {{fd, events, 0}, {wakeFd, POLLIN, 0}};
    int r = poll(p, 2, msUntil(deadline));
    if (r < 0 && errno == EINTR) continue;
    // A wake-up on wakeFd wins even if the client is ready too; FAKE_TLS_OK here only means trying
    // SSL_accept again.
    FakeTlsAcceptResult stop = r < 0 ? FAKE_TLS_FAILED
                               : p[1].revents ? FAKE_TLS_STOPPED
                               : r == 0       ? FAKE_TLS_TIMEOUT
                                              : FAKE_TLS_OK;
    if (stop != FAKE_TLS_OK) {
      *error = stop == FAKE_TLS_TIMEOUT ? "no handshake within " + std::to_string(timeoutMs) + " ms"
                                        : "stopped";
      SSL_free(ssl);
      ERR_clear_error();
      return stop;
    }
  }
  *out = new FakeTlsConn{ssl, fd};
  return FAKE_TLS_OK;
}

// Returns the byte count, 0 once the client has sent its TLS close alert, FAKE_TLS_AGAIN when the
// socket must be waited on, and -1 for other failures.
ssize_t fakeTlsRecv(FakeTlsConn* c, char* buf, size_t size) {
  NoSigpipe guard;
  int n = SSL_read(c->ssl, buf, static_cast<int>(std::min<size_t>(size, INT_MAX)));
  if (n > 0) return n;
  int e = SSL_get_error(c->ssl, n);
  ERR_clear_error();
  if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) return FAKE_TLS_AGAIN;
  return e == SSL_ERROR_ZERO_RETURN ? 0 : -1;
}

// Bytes already decrypted inside OpenSSL don't make the socket readable, so a poll alone would
// miss them.
bool fakeTlsPending(const FakeTlsConn* c) { return SSL_pending(c->ssl) > 0; }

// Blocks until all bytes are written or the session fails, with no time limit; an empty string
// succeeds at once.
bool fakeTlsSend(FakeTlsConn* c, const std::string& bytes) {
  NoSigpipe guard;
  size_t done = 0;
  while (done < bytes.size()) {
    int n = SSL_write(c->ssl, bytes.data() + done,
                      static_cast<int>(std::min<size_t>(bytes.size() - done, INT_MAX)));
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    int e = SSL_get_error(c->ssl, n);
    if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) {
      ERR_clear_error();
      return false;
    }
    // TLS may need to read before it can go on writing, so the wait follows what OpenSSL asked
    // for.
    pollfd p{c->fd, static_cast<short>(e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT), 0};
    if (poll(&p, 1, -1) < 0 && errno != EINTR) return false;
  }
  return true;
}

void fakeTlsClose(FakeTlsConn* c) {
  if (!c) return;
  {
    NoSigpipe guard;
    // Called once, this sends the close alert without waiting for the client's own.
    SSL_shutdown(c->ssl);
    SSL_free(c->ssl);
    ERR_clear_error();
  }
  delete c;
}
