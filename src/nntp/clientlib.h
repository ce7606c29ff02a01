#pragma once

// The connection to the news server: the TCP connection, the opening dialogue, command lines out
// and response lines in, the verdict on the opening code, and the goodbye.  There is exactly one
// connection at a time.  Nothing here knows about newsgroups or articles (see nntp/server.h).

#include <sys/socket.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

// One side of the connection: a descriptor (close-on-exec) with its own buffer.  The reading side
// and the writing side use two descriptors of the same socket, so that each can be closed alone.
struct ServerStream {
  int fd = -1;
  std::string buffer;  // reading side: receive area; writing side: unsent bytes
  size_t begin = 0;    // reading side: first received byte not handed out yet
  size_t end = 0;      // reading side: end of the received bytes in `buffer`
  bool eof = false;    // reading side: the server closed the connection
  int error = 0;       // reading side: errno of the failed read (ETIMEDOUT after a silent server)
  size_t received = 0;  // reading side: bytes received since the last command was sent
};

// The two sides of the connection; none (null) while not connected.
extern std::unique_ptr<ServerStream> ser_rd_fp;
extern std::unique_ptr<ServerStream> ser_wr_fp;

// The text of the server's last connection-time response (the greeting or the reader-mode
// response), all its lines, each ended by "\n".  Survives a close.
extern std::optional<std::string> server_init_msg;

// The `nntpPort` resource, set by the session before the first connection.
extern std::optional<std::string> nntp_port;

// Seconds a connection attempt or a single read may wait for the server before it counts as
// failed (a server that accepts and never answers must not hang the program).
extern int ServerTimeout;

// Called about every 100 ms while a read waits for the server, when set: the program's window
// stays alive meanwhile.  A true result gives the wait up (the read fails with ECANCELED).
extern bool (*ServerWaitHook)();

// Called before a command goes out from the main side (not from the background fiber, see
// core/fiber.h), when set: background work waiting in the middle of an exchange is settled
// first, so that the connection is free.
extern void (*ServerBeforeCommand)();
// The main side hurries background work on its fiber: from serverHurryStart to serverHurryEnd
// its waits poll here instead of stopping the fiber, and give up (ECANCELED) after `silenceMs`
// without a byte, or `totalMs` after the start.  Outside, its waits stop the fiber and let the
// event loop go on.
void serverHurryStart(long silenceMs, long totalMs);
void serverHurryEnd();

// Why the last connection attempt failed, in the system's words where it has them ("Connection
// refused", "Unknown host"), or the TLS layer's ("the certificate was issued by an authority
// that is not trusted"); empty when it failed for no such reason (or did not fail).
extern std::string ServerConnectError;

// The port of the connection, in host byte order; 0 before the first attempt looked it up.
int server_port();

// Encryption of a connection, from the `nntpTLS` resource (and port 563 or an "nntps://" name):
// none; STARTTLS when the server offers it; STARTTLS required; TLS from the first byte.
enum TlsMode { TLS_OFF, TLS_OPTIONAL, TLS_STARTTLS, TLS_IMMEDIATE };

// Connects to `host` and performs the opening dialogue.  `host` may also be written
// "nntps://name[:port]" (TLS from the first byte) or "nntp://name[:port]".  With TLS the
// server's certificate is checked (trust store: `nntpTLSCA` or the system's; the host name
// against `host`); a certificate that fails the check is refused with every reason, its subject,
// issuer and SHA-256 fingerprint, unless the user trusts it (confirmation box) or trusted this
// very one for this server and port before (remembered in the cache file).  STARTTLS is sent
// only when CAPABILITIES offers it, and CAPABILITIES is asked again under TLS.  Every TLS failure
// is reported through mesgPane (and its reason left in ServerConnectError) and yields -1;
// nothing falls back to clear text where TLS is required.  Returns the response code to act on, or
// -1 when no usable connection could be made (the reason is printed on standard error).
[[nodiscard]] int server_init(const char* host);

// Judges the code `server_init` returned: 0 good, -1 not usable; prints an explanation on standard
// output where the code is not plainly good.
int handle_server_response(int code, const char* host);

// Sends one command line (the text, CR LF) and flushes.  Write errors are not reported here; they
// show up as read failures.  A line break inside `text` would smuggle a second command onto the
// wire, so the text is cut at the first CR or LF (callers refuse such arguments before this).
void put_server(const char* text);
void put_server(const std::string& text);

// Queues one data line of an article (CR characters in it are dropped) without sending it yet;
// flush_server or the next put_server sends what is queued.  A posting's many lines thus go out
// in few packets.
void put_server_buffered(const std::string& text);
void flush_server();

// Reads one line of at most size-1 characters into `buffer`.  A line ending in CR LF loses both; a
// line ending in a bare LF keeps it; a longer line comes back in pieces, one per call.  -1 on end
// of stream or a read error (the buffer's content is then undefined).
[[nodiscard]] int get_server(char* buffer, int size);

// As get_server, but returns the number of characters stored (after the CR LF removal), so that
// a NUL byte inside a line does not confuse the caller about where the piece ends; -1 as above.
[[nodiscard]] int get_server_piece(char* buffer, int size);

// Reads a whole, possibly multi-line, connection-time response into `text` (each line ended by
// "\n").  Returns the code of its last line, or -1 after a read failure (then both streams are
// closed and the reason is printed on standard error).
[[nodiscard]] int get_server_init_msg(std::string* text);

// Polite shutdown: "QUIT", one response line read and ignored, both streams closed.  Nothing is
// done when a stream is missing.
void close_server();

// The errno of the reading side's last failed read (0: none, or not connected); ECANCELED when
// ServerWaitHook gave the wait up.
int clientlibReadError();

// Drops both streams without a word to the server (a lost connection).
void clientlibDropConnection();

// True while the connection is a TLS session.
bool clientlibEncrypted();
// The cipher of the TLS session, or none on a plain connection.
const char* clientlibTlsCipher();
// What the settings asked of the current (or last) connection.
TlsMode clientlibTlsMode();
// Whether a login may be sent now: not over a plain connection when TLS was asked for (unless
// `nntpClearLogin`), and not by an external authenticator over TLS (it would talk to the raw
// socket).  A refusal is reported.  Independently of this, put_server never sends an AUTHINFO
// line that the settings forbid: it drops the connection instead.
bool clientlibLoginAllowed(bool external);

// The connection attempts: a connected, close-on-exec descriptor or -1 (reason on standard error).
[[nodiscard]] int get_tcp_socket(const char* host);
[[nodiscard]] int get_tcp_socket1(const struct sockaddr* address, socklen_t length);

// Makes the connected descriptor `fd` the connection (the writing side gets a duplicate), as
// server_init does after connecting; for tests that play the server on the other end.
void clientlibAttach(int fd);

// Back to the state at program start (closed, no message, port not yet looked up); for tests.
void clientlibReset();
