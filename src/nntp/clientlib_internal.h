#pragma once

// The rooms of the server connection and what they share; only the clientlib*.cpp files include
// this.
//
//   clientlib.cpp      the connection: the port, the socket, the server name, the opening
//                      dialogue and its verdict, attaching, the reset
//   clientlib_io.cpp   waiting, reading and writing: the receive area, whole lines, the command
//                      buffer, the goodbye, hurrying
//   clientlib_tls.cpp  TLS: the session, certificate checks and trust, STARTTLS, the mode the
//                      settings ask for

#include <openssl/ssl.h>

#include <cstddef>
#include <string>

#include "nntp/clientlib.h"

namespace clientlib {

// While hurried: the clock time (nowMs) at which waits give up, and the longest silence; the
// deadline is 0 while not hurried.
extern long long ServerHurryDeadlineMs;
extern long ServerHurrySilenceMs;

// A connection-time line beyond this size comes from a broken server.
constexpr size_t INIT_LINE_MAX = 8192;

// The TLS session of the connection (both sides use it), or none on a plain connection.
extern SSL_CTX* TlsContext;
extern SSL* Tls;
// What the settings asked of the current connection.
extern TlsMode ConnectionMode;

// ---- clientlib_io.cpp ----

// ServerConnectError from errno, and the message on stderr after `prefix`.
void reportSystemError(const char* prefix);
// Waits until `fd` is ready for `events`; false (errno ETIMEDOUT, ECANCELED when the wait hook
// gave up, or the poll error) otherwise.
bool waitReady(int fd, short events);
// Reads a whole line (any length, stored up to `cap` characters) without its line end; false
// when the connection failed.
bool readWholeLine(std::string* line, size_t cap);
// Closes both sides of the connection (and its TLS session) without a goodbye.
void closeStreams();

// ---- clientlib_tls.cpp ----

// Ends the TLS session, with one attempt at a close_notify when `polite`.
void endTls(bool polite);
// The TLS handshake with `host` on the connection, the certificate checked; false reported.
bool startTls(const std::string& host, int port);
// STARTTLS where the server offers it (as the mode asks): 1 encrypted, 0 left plain (optional
// mode only), -1 failure reported.
int negotiateStartTls(const std::string& host, int port);
// The mode the settings ask for, for a connection to `port` (host byte order).
TlsMode settingsMode(bool nntps, int port);

}  // namespace clientlib
