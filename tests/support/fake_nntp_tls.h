#pragma once

// The scripted server's side of TLS, inside the kit (fake_nntp.cpp plays the steps,
// fake_nntp_tls.cpp holds OpenSSL); tests use fake_nntp.h.

#include <sys/types.h>

#include <string>

#include "support/fake_nntp.h"

struct FakeTlsConn;  // one connection's TLS session

enum FakeTlsAcceptResult { FAKE_TLS_OK, FAKE_TLS_FAILED, FAKE_TLS_TIMEOUT, FAKE_TLS_STOPPED };

// The server's handshake on fd with `cert`, within timeoutMs; a byte on wakeFd stops it.  The
// descriptor is non-blocking from here on.  On FAKE_TLS_OK *out holds the session; otherwise
// *error says what went wrong.
FakeTlsAcceptResult fakeTlsAccept(int fd, const FakeCert& cert, int timeoutMs, int wakeFd,
                                  FakeTlsConn** out, std::string* error);

// What fakeTlsRecv returns when no whole record has come yet.
constexpr ssize_t FAKE_TLS_AGAIN = -2;

// Reads decrypted bytes as recv does: their number, 0 when the client closed, -1 on an error,
// or FAKE_TLS_AGAIN.
ssize_t fakeTlsRecv(FakeTlsConn* c, char* buf, size_t size);

// Whether decrypted bytes wait inside the session (poll would not show them).
bool fakeTlsPending(const FakeTlsConn* c);

// Sends all of `bytes`, waiting as long as that takes; false when the client is gone.
bool fakeTlsSend(FakeTlsConn* c, const std::string& bytes);

// Sends the close notice (if the client still listens) and frees the session; the descriptor
// stays open.
void fakeTlsClose(FakeTlsConn* c);
