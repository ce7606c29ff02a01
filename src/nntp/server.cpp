// The NNTP session: connecting with the retry dialog, reading response lines of any length, the
// common recovery (authentication on request, reconnection after a lost connection) and the two
// ways of authenticating.
#include "nntp/server.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>

#include "core/error_hnds.h"
#include "core/fiber.h"
#include "core/mesg.h"
#include "core/mesg_strings.h"
#include "core/process.h"
#include "core/resources.h"
#include "core/screen.h"
#include "core/secret.h"
#include "core/tempnam.h"
#include "core/utils.h"
#include "core/zaf.h"
#include "nntp/clientlib.h"

bool ServerDown = false;
size_t ServerLineLength = 0;
bool PostingAllowed = true;
bool FastServer = false;
Newsgroup* currentNewsgroup = nullptr;
bool (*ServerWriteNewsrc)() = nullptr;

namespace {

constexpr size_t RESPONSE_START = 1024;
constexpr size_t RESPONSE_MAX = 8192;
// The longest line a read keeps whole (RESPONSE_MAX - 1 characters, or more while a
// LineLimitScope allows it).
size_t ResponseLimit = RESPONSE_MAX;

struct LineLimitScope {
  size_t saved = ResponseLimit;
  explicit LineLimitScope(size_t longest) {
    if (longest >= RESPONSE_MAX) ResponseLimit = longest + 1;
  }
  ~LineLimitScope() { ResponseLimit = saved; }
  LineLimitScope(const LineLimitScope&) = delete;
  LineLimitScope& operator=(const LineLimitScope&) = delete;
};
constexpr size_t DISCARD_PIECE = 1024;
constexpr size_t AUTHENTICATOR_COMMAND_MAX = 5119;

// The server's name, fixed by the first start_server.
std::optional<std::string> ServerName;
// The reusable response buffer.
std::string Response;
// A response kept while the group is selected again after a reconnection, and the fixed text of
// a failed authentication.
std::string KeptResponse;
constexpr char AUTH_FAILED[] = "502 Authentication failed";
char AuthFailed[sizeof AUTH_FAILED];
char EmptyResponse[1] = "";
// The descriptor handed to a generic authenticator; made once per process (or inherited from a
// parent authenticator through NNTP_AUTH_FDS, then not ours to close).
int CookieFd = -1;
bool CookieOwned = false;

bool startsWith(const char* text, const char* prefix) {
  return strncmp(text, prefix, strlen(prefix)) == 0;
}

// The login name: USER, else the password database.
std::string loginName() {
  if (const char* user = getenv("USER"); user && *user) return user;
  if (struct passwd* pw = getpwuid(getuid())) return pw->pw_name ? pw->pw_name : "";
  return "";
}

// Why the last connection attempt failed, for the failure dialog.
std::string ConnectFailure;

// What a server said, fit for one line of a dialog: its first line, shown visibly, cut short.
std::string serverWords(const std::optional<std::string>& text) {
  constexpr size_t WORDS_MAX = 200;
  std::string line = text ? text->substr(0, text->find('\n')) : std::string();
  if (line.size() > WORDS_MAX) line = line.substr(0, WORDS_MAX) + "...";
  return utVisible(line, true);
}

bool connectOnce(const std::string& host) {
  ConnectFailure.clear();
  int code = server_init(host.c_str());
  if (code < 0) {
    ConnectFailure = ServerConnectError;
    return false;
  }
  if (code == 201) {
    PostingAllowed = false;
  } else if (handle_server_response(code, host.c_str()) != 0) {
    ConnectFailure = "the server answered `" + serverWords(server_init_msg) + "'";
    return false;
  }
  fflush(stdout);
  if (app_resources.authenticateOnConnect && authenticate() != 0) {
    ConnectFailure = "authentication failed";
    return false;
  }
  return true;
}

// Authenticates on a 480 and, when that worked, sends the command again.
void authenticateAndRepeat(const char* command, char** response) {
  if (authenticate() != 0) {
    // Callers may change a response in place; hand out a fresh copy of the text each time.
    strcpy(AuthFailed, AUTH_FAILED);
    *response = AuthFailed;
    return;
  }
  put_server(command);
  *response = get_data_from_server(true);
}

bool isUserPass(const char* authenticator) {
  while (*authenticator == ' ' || *authenticator == '\t') ++authenticator;
  return strncasecmp(authenticator, "user/pass", 9) == 0;
}

// The range text[*from, *to) without its surrounding blanks.
void trimRange(const char* text, size_t* from, size_t* to) {
  while (*from < *to && utIsBlank(text[*from])) ++*from;
  while (*to > *from && utIsBlank(text[*to - 1])) --*to;
}

// True when `length` characters of `text` can go into a command line (no CR, LF or NUL).
bool safeForCommand(const char* text, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (text[i] == '\r' || text[i] == '\n' || text[i] == '\0') return false;
  }
  return true;
}

// Splits "user/pass <user>/<password>" into its parts (either may come back empty).  The
// password goes straight from the kept authenticator into secret memory.
bool parseUserPass(const char* authenticator, std::string* user, SecretText* password) {
  size_t length = strlen(authenticator);
  size_t at = std::min(length, strspn(authenticator, " \t") + 9);
  const char* slash = strchr(authenticator + at, '/');
  size_t userEnd = slash ? static_cast<size_t>(slash - authenticator) : length;
  trimRange(authenticator, &at, &userEnd);
  user->assign(authenticator + at, userEnd - at);
  size_t from = secretPasswordOffset(authenticator);
  if (from == std::string::npos) return true;
  size_t to = length;
  trimRange(authenticator, &from, &to);
  return secretAssign(password, authenticator + from, to - from);
}

// Asks for the password with the dialog; the typed text moves into secret memory.
bool askPassword(SecretText* password) {
  std::string typed;
  bool ok = screenPasswordBox("Enter NNTP password:", &typed);
  ok = ok && secretAssign(password, typed.data(), typed.size());
  secretWipe(&typed);
  return ok;
}

// Sends `prefix` followed by `value` as one command line built in secret memory, and reads the
// answer.  False when no memory could be had (nothing is sent then).
bool sendSecretLine(const char* prefix, const char* value, size_t length, std::string* answer) {
  SecretText line;
  if (!secretAssign(&line, prefix, strlen(prefix)) || !secretAppend(&line, value, length))
    return false;
  put_server(secretText(line));
  secretFree(&line);
  *answer = get_data_from_server(true);
  return true;
}

// Appends `argument` quoted for the shell as one word.
bool appendQuoted(SecretText* out, const char* argument) {
  bool ok = secretAppend(out, "'", 1);
  for (const char* c = argument; ok && *c; ++c)
    ok = *c == '\'' ? secretAppend(out, "'\\''", 4) : secretAppend(out, c, 1);
  return ok && secretAppend(out, "'", 1);
}

// *out = `format` with its first "%s" replaced by `argument` quoted for the shell ("%%" is a
// "%"); no other conversion is interpreted, so the setting cannot misuse the formatter.  Built
// in secret memory, since the argument is the authenticator.  False when memory ran out.
bool substituteArgument(const char* format, const char* argument, SecretText* out) {
  bool ok = secretAssign(out, "", 0);
  bool used = false;
  for (const char* p = format; ok && *p; ++p) {
    if (p[0] == '%' && p[1] == '%') {
      ok = secretAppend(out, "%", 1);
      ++p;
    } else if (p[0] == '%' && p[1] == 's' && !used) {
      ok = appendQuoted(out, argument);
      used = true;
      ++p;
    } else {
      ok = secretAppend(out, p, 1);
    }
  }
  return ok;
}

bool makeCookieFd() {
  if (CookieFd != -1) return true;
  if (const char* env = getenv("NNTP_AUTH_FDS")) {
    int fd = -1;
    if (sscanf(env, "%*d.%*d.%d", &fd) == 1) CookieFd = fd;
  }
  if (CookieFd != -1) return true;
  // Created exclusively (mode 0600); its name goes at once, the descriptor stays.
  int fd = -1;
  char* name = utTempnam(app_resources.tmpDir, "zaf", &fd);
  if (fd < 0) {
    mesgPane(MESG_ERROR, 0, "Cannot open temporary file `%s':\n\t%s.", name ? name : "",
             mesgErrorText(errno));
    free(name);
    return false;
  }
  unlink(name);
  free(name);
  CookieFd = fd;
  CookieOwned = true;
  return true;
}

// Runs the generic authenticator with the connection's descriptors (and the cookie) inherited;
// every other descriptor of the program stays closed to it.  Its exit status is the result.
// The command is a line the user wrote (with the authenticator quoted in): the shell runs it.
int runAuthenticator(const char* command) {
  std::vector<int> keep;
  for (int fd : {ser_rd_fp ? ser_rd_fp->fd : -1, ser_wr_fp ? ser_wr_fp->fd : -1, CookieFd})
    if (fd >= 0) keep.push_back(fd);
  // Built in place: a temporary copy of the command would be freed unwiped.
  std::vector<std::string> argv(3);
  argv[0] = "/bin/sh";
  argv[1] = "-c";
  argv[2].assign(command);
  ProcessStatus status = processRun(argv, nullptr, nullptr, keep);
  // The command line holds the authenticator.
  for (std::string& arg : argv) secretWipe(&arg);
  return processSucceeded(status) ? 0 : 1;
}

int genericAuthentication(const char* authenticator) {
  if (!makeCookieFd()) return 1;
  size_t length = strlen(authenticator);
  if (!safeForCommand(authenticator, length)) return 1;
  // The generic authenticator reads the server's answer itself.
  {
    SecretText line;
    if (!secretAssign(&line, "AUTHINFO GENERIC ", 17) ||
        !secretAppend(&line, authenticator, length))
      return 1;
    put_server(secretText(line));
  }
  char fds[64];
  snprintf(fds, sizeof fds, "%d.%d.%d", ser_rd_fp ? ser_rd_fp->fd : -1,
           ser_wr_fp ? ser_wr_fp->fd : -1, CookieFd);
  setenv("NNTP_AUTH_FDS", fds, 1);
  SecretText command;
  if (!substituteArgument(app_resources.authenticatorCommand, authenticator, &command)) return 1;
  if (command.length > AUTHENTICATOR_COMMAND_MAX) {
    secretWipe(command.data + AUTHENTICATOR_COMMAND_MAX, command.length - AUTHENTICATOR_COMMAND_MAX);
    command.length = AUTHENTICATOR_COMMAND_MAX;
  }
  return runAuthenticator(secretText(command));
}

// A wait for the server that lasts: after CANCEL_AFTER seconds the Cancel window of long
// operations comes up, and from then on events are handled (exposures, the cancel button) about
// every POLL_EVERY seconds, also while the server is silent (through ServerWaitHook).
constexpr double CANCEL_AFTER = 1.0;
constexpr double POLL_EVERY = 0.1;

}  // namespace

struct ServerLongRead {
  double start = 0;
  double lastPoll = 0;
  bool cancelShown = false;
  bool cancelled = false;
};

namespace {

ServerLongRead* CurrentRead = nullptr;

// Set once an exchange was given up; see serverGiveUp.
bool GivenUp = false;

double secondsNow() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Keeps the window alive during the current wait; true once the user cancelled it.
bool keepWindowAlive() {
  // Background work never shows the window nor handles events: the main side does.
  if (!CurrentRead || fiberActive()) return GivenUp;
  ServerLongRead& read = *CurrentRead;
  double now = secondsNow();
  if (read.cancelled || now - read.lastPoll < POLL_EVERY) return read.cancelled;
  read.lastPoll = now;
  if (!read.cancelShown && now - read.start >= CANCEL_AFTER) {
    abortClear();
    cancelCreate("Cancel");
    read.cancelShown = true;
  }
  if (read.cancelShown && abortP()) read.cancelled = true;
  return read.cancelled;
}

enum DataOutcome { DATA_COMPLETE, DATA_LOST, DATA_TOO_LONG, DATA_CANCELLED };

// Hands the data lines of a multi-line response up to the "." line to `eachLine`.  Lost: the
// connection went before the end (ServerDown set); too long: more than maxLines lines (when not
// 0); cancelled: by the user.  The last two leave the rest unread and the connection dropped.
DataOutcome readDataLines(const std::function<void(char*)>& eachLine, long maxLines) {
  long lines = 0;
  for (;;) {
    char* line = get_data_from_server(true);
    if (serverWaitCancelled()) return DATA_CANCELLED;
    if (ServerDown) return DATA_LOST;
    if (line[0] == '.') {
      if (line[1] == '\0') return DATA_COMPLETE;
      ++line;
    }
    if (maxLines > 0 && ++lines > maxLines) {
      clientlibDropConnection();
      return DATA_TOO_LONG;
    }
    eachLine(line);
  }
}

}  // namespace

std::string connectFailureText(const std::string& server, int port, const std::string& reason) {
  std::string text = "Failed to connect to NNTP server `" + server + "'.";
  if (port > 0) {
    text += "\n\tPort " + std::to_string(port);
    text += reason.empty() ? std::string(".") : ": " + reason;
  } else if (!reason.empty()) {
    text += "\n\t" + reason;
  }
  if (!reason.empty() && reason.back() != '.') text += ".";
  return text;
}

void start_server() {
  close_server();
  if (!ServerName) {
    const char* name = nntpServer();
    if (!name) {
      ehErrorExitZAF(
          "Could not determine the news server.\nRerun ZAF with the NNTPSERVER environment "
          "variable,\nthe nntpServer X resource or the -nntpServer\ncommand line argument.");
    }
    ServerName = name;
    if (app_resources.nntpPort) nntp_port = app_resources.nntpPort;
  }
  std::string connecting = "Connecting to NNTP server `" + *ServerName + "'...";
  ServerWaitScope wait;
  for (;;) {
    info(connecting.c_str(), true);
    if (connectOnce(*ServerName)) break;
    stop_server();
    // A wait cancelled during this attempt does not cancel the next one.
    serverWaitRestart();
    std::string failed = connectFailureText(*ServerName, server_port(), ConnectFailure);
    if (ehErrorRetryZAF(failed.c_str(), false)) continue;
    // The dialog goes with the window: the terminal keeps why the program ended (without a
    // window the retry path printed it there already).
    if (ZAFState & STATE_DISPLAY_UP) fprintf(stderr, "zaf: %s\n", utVisible(failed, true).c_str());
    while (ServerWriteNewsrc && !ServerWriteNewsrc())
      ehErrorRetryZAF("Cannot update the newsrc file", true);
    ehErrorExitZAF(nullptr);
  }
  info((connecting + " done").c_str(), false);
}

void stop_server() {
  currentNewsgroup = nullptr;
  close_server();
}

char* get_data_from_server(bool discard) {
  if (Response.size() < RESPONSE_START) Response.resize(RESPONSE_START);
  ServerDown = false;
  ServerLineLength = 0;
  size_t used = 0;
  if (GivenUp) {
    ServerDown = true;
    Response[0] = '\0';
    return Response.data();
  }
  for (;;) {
    // A buffer grown for long lines once does not lift the limit of later reads.
    size_t capacity = std::min(Response.size(), ResponseLimit);
    size_t room = capacity - used;
    int n = get_server_piece(&Response[used], static_cast<int>(room));
    if (n < 0) break;
    used += static_cast<size_t>(n);
    if (static_cast<size_t>(n) < room - 1) {
      // The line is complete.  A line end split between two reads (CR at the end of one piece,
      // LF alone in the next) and a bare LF are removed too.
      if (used > 0 && Response[used - 1] == '\n') {
        --used;
        if (used > 0 && Response[used - 1] == '\r') --used;
      }
      Response[used] = '\0';
      ServerLineLength = used;
      return Response.data();
    }
    if (capacity < ResponseLimit) {
      Response.resize(std::min(Response.size() * 2, ResponseLimit));
      continue;
    }
    // The line is cut after ResponseLimit - 1 characters.
    if (discard) {
      char rest[DISCARD_PIECE];
      int m;
      do {
        m = get_server_piece(rest, sizeof rest);
      } while (m >= static_cast<int>(sizeof rest) - 1);
      if (m < 0) break;
    }
    ServerLineLength = used;
    return Response.data();
  }
  ServerDown = true;
  // A wait the user cancelled gives the exchange up; any other failure is a lost connection.
  if (clientlibReadError() == ECANCELED) GivenUp = true;
  clientlibDropConnection();
  Response[0] = '\0';
  return Response.data();
}

bool serverGivenUp() { return GivenUp; }

void serverGiveUp() {
  GivenUp = true;
  currentNewsgroup = nullptr;
  clientlibDropConnection();
}

void serverGiveUpEnd() { GivenUp = false; }

ServerWaitScope::ServerWaitScope() {
  if (CurrentRead || fiberActive()) return;
  read_ = new ServerLongRead;
  read_->start = read_->lastPoll = secondsNow();
  CurrentRead = read_;
  saved_ = ServerWaitHook;
  ServerWaitHook = keepWindowAlive;
}

ServerWaitScope::~ServerWaitScope() {
  if (!read_) return;
  if (read_->cancelShown) cancelDestroy();
  CurrentRead = nullptr;
  ServerWaitHook = saved_;
  delete read_;
}

void serverWaitRestart() {
  if (!CurrentRead || fiberActive()) return;
  if (CurrentRead->cancelShown) cancelDestroy();
  *CurrentRead = ServerLongRead{};
  CurrentRead->start = CurrentRead->lastPoll = secondsNow();
}

bool serverWaitCancelled() {
  if (GivenUp) return true;
  if (!keepWindowAlive()) return false;
  serverGiveUp();
  return true;
}

void check_server_response(const char* command, char** response) {
  // An exchange given up is not recovered: the operation it belongs to ends.
  if (GivenUp) return;
  if (startsWith(*response, "480 ")) {
    authenticateAndRepeat(command, response);
    return;
  }
  if (!ServerDown && !startsWith(*response, "503 Timeout")) return;
  mesgPane(MESG_ERROR, 0, "Lost connection to the NNTP server.\n\tAttempting to reconnect.");
  start_server();
  mesgPane(MESG_INFO, 0, "Reconnected to the NNTP server.");
  if (currentNewsgroup) {
    Newsgroup* group = currentNewsgroup;
    currentNewsgroup = nullptr;
    KeptResponse = *response;
    if (getgroup(group, nullptr, nullptr, nullptr, true) != 0) {
      *response = KeptResponse.data();
      return;
    }
  }
  put_server(command);
  *response = get_data_from_server(true);
  if (startsWith(*response, "480 ")) authenticateAndRepeat(command, response);
}

int authenticate() {
  ServerWaitScope wait;
  // Whatever the login passed the password through (string functions, the command buffer, the
  // dialog) is overwritten on the way out.
  SecretScrub scrub;
  const char* authenticator = app_resources.authenticator;
  // A mechanism name without a command to run it is no use; the user/pass form needs none.
  if (authenticator && !app_resources.authenticatorCommand && !isUserPass(authenticator))
    authenticator = nullptr;
  bool userPass = !authenticator || isUserPass(authenticator);
  if (!clientlibLoginAllowed(!userPass)) return -1;
  int result = userPass ? user_pass_authentication() : genericAuthentication(authenticator);
  // A known user may be offered more than an anonymous one.
  if (result == 0) overviewForget();
  return result;
}

int user_pass_authentication() {
  std::string user;
  SecretText password;  // overwritten when it goes out of scope
  const char* authenticator = app_resources.authenticator;
  bool ok = true;
  if (authenticator && isUserPass(authenticator))
    ok = parseUserPass(authenticator, &user, &password);
  if (ok && user.empty()) user = loginName();
  ok = ok && !user.empty() && serverSafeArgument(user);
  if (ok && password.length == 0) ok = askPassword(&password);
  ok = ok && safeForCommand(secretText(password), password.length);
  if (ok) {
    put_server("AUTHINFO USER " + user);
    std::string answer = get_data_from_server(true);
    ok = !ServerDown && answer[0] == '3';
    ok = ok && sendSecretLine("AUTHINFO PASS ", password.data, password.length, &answer);
    ok = ok && !ServerDown && answer[0] == '2';
  }
  return ok ? 0 : -1;
}

int get_list_from_server(const std::string& command, std::string* response,
                         const std::function<void(char* line)>& eachLine, long maxLines,
                         size_t longestLine) {
  ServerWaitScope scope;
  LineLimitScope lineLimit(longestLine);
  response->clear();
  if (GivenUp) return LIST_CANCELLED;
  put_server(command);
  char* line = get_data_from_server(true);
  if (serverWaitCancelled()) return LIST_CANCELLED;
  check_server_response(command.c_str(), &line);
  for (int attempt = 0;; ++attempt) {
    *response = line;
    if (GivenUp) return LIST_CANCELLED;
    if (line[0] != '2') return 0;
    DataOutcome outcome = readDataLines(eachLine, maxLines);
    if (outcome == DATA_COMPLETE) return 1;
    if (outcome == DATA_TOO_LONG) return LIST_TOO_LONG;
    if (outcome == DATA_CANCELLED) return LIST_CANCELLED;
    if (attempt > 0) return -1;
    // Lost in the middle of the data: recover as for a connection lost before the command.
    EmptyResponse[0] = '\0';
    line = EmptyResponse;
    check_server_response(command.c_str(), &line);
    eachLine(nullptr);
  }
}

bool serverSafeArgument(const std::string& text) {
  return text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

void serverReset() {
  clientlibReset();
  ServerDown = false;
  PostingAllowed = true;
  FastServer = false;
  currentNewsgroup = nullptr;
  GivenUp = false;
  overviewForget();
  ServerName.reset();
  if (CookieFd >= 0 && CookieOwned) close(CookieFd);
  CookieFd = -1;
  CookieOwned = false;
}
