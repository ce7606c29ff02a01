#pragma once

// The NNTP session and the commands the program issues.  Every command follows one pattern:
// send it with put_server (nntp/clientlib.h), read the first response line with
// get_data_from_server, hand both to check_server_response (which authenticates on request and
// reconnects after a lost connection or a "503 Timeout", repeating the command), then act on the
// response's first character ("2" success, "3" more input wanted, "4"/"5" failure).

#include <functional>
#include <string>
#include <vector>


struct Newsgroup;

// ---- Session -------------------------------------------------------------------------------

// Set when the last read of a response line failed (connection lost); cleared at every read.
extern bool ServerDown;
// Cleared when the server's opening code is 201 (no posting).
extern bool PostingAllowed;
// Set and cleared by article retrieval: the last article arrived fast enough to prefetch.
extern bool FastServer;
// The group last selected on the server with "GROUP", or none.
extern Newsgroup* currentNewsgroup;

// (Re)connects, and authenticates when `authenticateOnConnect` is set.  Returns only when
// connected; when the user gives up, the .newsrc is written (ServerWriteNewsrc), the dialog's
// text goes to standard error and the program ends.
void start_server();

// Writes the .newsrc when the user gives up connecting; false while that fails.  Set by the
// program's top (app/startup.h connectLayers): the .newsrc is a layer above the connection.
extern bool (*ServerWriteNewsrc)();

// The text of the dialog after a failed connection: "Failed to connect to NNTP server `host'.",
// then a line with the port and the reason ("\n\tPort 119: Connection refused."); the port is
// left out while it is 0 (not known), the reason while it is empty.
std::string connectFailureText(const std::string& server, int port, const std::string& reason);

// Forgets the selected group and closes the connection.
void stop_server();

// The length of the line the last get_data_from_server returned (a NUL byte may sit inside it).
extern size_t ServerLineLength;

// Reads one response line, without its line end, into the session's buffer (valid until the next
// call).  The empty string, with ServerDown set, when the read failed.  With `discard` a line
// longer than 8191 characters is cut there and the rest thrown away; without it the rest comes
// back as the following line(s).
char* get_data_from_server(bool discard);

// The common recovery, called right after reading the first response line of `command`.  May
// replace *response by the response of the repeated command (a buffer valid until the next read)
// or by "502 Authentication failed".  `command` must not be an AUTHINFO line.
void check_server_response(const char* command, char** response);

// ---- Waiting and giving up ----
// Every wait the user sits through goes through one path: while a ServerWaitScope lives (the
// outermost one counts; inner ones do nothing), a wait for the server that lasts more than a
// second brings up the Cancel window of long operations and handles events meanwhile, so the
// window is redrawn and its button can end the wait.  A cancelled wait gives the exchange up:
// the connection is dropped in the middle of the reply (the next command after the give-up
// reconnects as after a lost connection), and until serverGiveUpEnd every command fails at once
// without reconnecting, so the operation that was running ends through its failure paths with
// nothing half-fetched taken as an answer.  The command framework and the background work end a
// give-up when their command or step is over.
class ServerWaitScope {
 public:
  ServerWaitScope();
  ~ServerWaitScope();
  ServerWaitScope(const ServerWaitScope&) = delete;
  ServerWaitScope& operator=(const ServerWaitScope&) = delete;

 private:
  struct ServerLongRead* read_ = nullptr;
  bool (*saved_)() = nullptr;
};
// True once the current exchange was given up; also looks at the Cancel window (handling
// events) and gives the exchange up when it was pressed.  For loops that read without waiting.
bool serverWaitCancelled();
// The current wait starts anew: no longer cancelled, the Cancel window down (for a connection
// attempt after a failed one).
void serverWaitRestart();
// Whether an exchange was given up (and serverGiveUpEnd not called since).
bool serverGivenUp();
// Gives the current exchange up: drops the connection and makes every command fail at once.
void serverGiveUp();
void serverGiveUpEnd();

// Authenticates with the configured method: 0 on success, non-zero on failure.
int authenticate();

// AUTHINFO USER/PASS with the credentials of `authenticator`, the login name and, when no password
// is configured, the password dialog.  0 on success, -1 on failure.  The password is never shown
// or logged; it and the command line that carries it live in secret memory (core/secret.h), and
// the connection's write buffer is overwritten once the line is sent.  A typed password serves
// this one login.
int user_pass_authentication();

// Sends `command` with the common recovery and, when the response begins with "2", hands each of
// its data lines (dot-unstuffed, without its line end, in the session's buffer, which `eachLine`
// may change) to `eachLine` up to the terminating ".".  A connection lost in the middle of the
// data counts like one lost before the command: reconnect, reselect the group, resend; then
// `eachLine` is called once with a null line (forget what came so far) and the data come again
// from their first line.  *response receives the first response line.  Returns 1 when the data
// were complete, 0 when the command was refused (*response tells why), -1 when the data were
// cut off again after the repeat: such data must not count as complete.
//
// A reply is absurd when it has more than `maxLines` data lines (0: no bound): reading stops
// there with LIST_TOO_LONG.  Each caller's bound follows from what it asked (a range's size, the
// `maxGroups` resource), so a server that repeats lines forever is stopped after that many: a
// repeated line is never taken for new data beyond what the reply can hold.  While a reply takes
// longer than a second the Cancel window of long operations is up and events are handled (the
// window is redrawn, also while the server is silent); its button stops the read with
// LIST_CANCELLED.  After either the rest of the reply is left unread and the connection is
// dropped (the next command reconnects).  A server silent for ServerTimeout seconds counts as a
// lost connection.
constexpr int LIST_TOO_LONG = -2;
constexpr int LIST_CANCELLED = -3;
//
// Data lines are cut after 8191 characters (the rest thrown away) unless `longestLine` allows
// longer ones: then lines up to that length come whole.
[[nodiscard]] int get_list_from_server(const std::string& command, std::string* response,
                                       const std::function<void(char* line)>& eachLine,
                                       long maxLines = 0, size_t longestLine = 0);

// True when `text` can go into a command line: no CR, LF or NUL (a line break would smuggle a
// second command onto the wire).
bool serverSafeArgument(const std::string& text);

// Back to the state at program start; for tests.
void serverReset();

// ---- The server's overview ------------------------------------------------------------------
// Learned on first need: "CAPABILITIES" (a server that does not know it, or does not list OVER,
// offers none) and "LIST OVERVIEW.FMT".  Kept across reconnections; forgotten after a login.

// The column (0: the first field after the article number) of the header `field` (any case;
// "lines" and "bytes" also match the metadata items ":lines", ":bytes") in the server's overview
// lines; -1 when the server offers no overview or its overview lacks the field.
int overviewColumn(const char* field);
// The number of fields after the article number (0 without an overview).
int overviewColumns();
// True when the column's values carry their header name ("Xref: ...", the format's "full").
bool overviewFullColumn(int column);
// The lower-case name of the column's field.
const std::string& overviewFieldName(int column);
// The command that asks for overview lines: "OVER", or "XOVER" once OVER was refused.
const char* overviewCommand();
// The overview command was refused as unknown: the next one is XOVER, after that none.
void overviewRefused();
// Forgets what was learned (asked again on next need).
void overviewForget();

// ---- Group selection ---------------------------------------------------------------------------

// Selects `group` (or, given none, currentNewsgroup) with "GROUP".  0 selected, with the numbers
// stored where places are given; -1 no such group (outputs 0; reported when `complain`).  Any other
// refusal ends the program, and so does a success response whose numbers cannot be read or taken
// (articleNumbersUsable, a count within the same bounds): the reading state is saved as it was.
// The group already selected is answered without a command.  GROUP_GIVEN_UP when the exchange
// was given up (serverGivenUp): nothing is known of the group then.
constexpr int GROUP_GIVEN_UP = -2;
int getgroup(Newsgroup* group, long* first, long* last, long* count, bool complain);

// ---- Active list, new groups and posting -------------------------------------------------------

// Reads the full list of groups ("LIST") into NewsGroupTable, or with `newOnly` the groups created
// since the stored `newgroups_date` ("NEWGROUPS").  A refused or twice cut-off list ends the
// program: a partial list must never count as complete.
void getactive(bool newOnly);

// Parses one active line (changed in place: the blank after the name becomes a terminator).
// Returns 0 skipped, 1 not an active line (also a name unfit to be a file name, and numbers that
// cannot be taken: see articleNumbersUsable), 2 new group entered, 3 known group updated; stores
// the group through `group` (if given) for 2 and 3.  A line refused for its numbers changes no
// known group; a group not known yet is entered without numbers (first 1, last 0).
int parse_active_line(char* line, bool fromCache, Newsgroup** group);

// The group's active line, "%s %ld %ld %c"; a shared buffer valid until the next call.
const char* unparse_active_line(const Newsgroup* group);

// True when `name` is to be ignored under the validNewsgroups and ignoreNewsgroups lists (compiled
// on the first call, never re-read).
bool is_ignored_newsgroup(const char* name);

// Looks `name` up; when missing and the full list was never read (and `noFetch` is false and the
// name is not ignored), reads the full list and looks again.  1 with the group, or 0.
int verifyGroup(const char* name, Newsgroup** group, bool noFetch);

// The server's clock as "YYMMDD HHMMSS GMT" (from "DATE", else the local clock); a shared buffer.
const char* newgroupsDate();

// Posts (`post` true) or mails the article `text` (header lines, an empty line, the body).  1 sent,
// 0 failed, 2 posting refused with 440.  *error receives a message for the caller to report, or
// stays empty.  A posting that went out leaves its message-id in *messageId when given: the one
// of its header, else the one the server recommended ("" when neither is known).
int postArticle(const char* text, bool post, std::string* error,
                std::string* messageId = nullptr);

// Hands the article to the `mailer` command on its standard input: 1 when it exited with status 0.
int mailArticle(const char* text);

// Splits `text` into lines, wrapping long body lines at `breakLength`/`lineLength` when both are set.
std::vector<std::string> wrapText(const char* text);

// wrapText with explicit settings: B = breakLength, L = lineLength (0 for either: no wrapping).
std::vector<std::string> wrapTextWith(const char* text, int breakLength, int lineLength,
                                      const char* includePrefix);

// Number of complete "LIST" reads so far.
extern int active_read;

// What the reading of the active list asks of the layers above it, set by the program's top
// (app/startup.h connectLayers); an unset one does nothing (false).  Whether the subject sort
// needs the dates or the threads (a group first seen then fetches them); the end of a prefetch
// working on numbers the new list is about to change; the articles of a subscribed group brought
// in line with its new numbers (reading/internals.h articleArrayResync).
struct ActiveListHooks {
  bool (*sortNeedsDates)() = nullptr;
  bool (*sortNeedsThreads)() = nullptr;
  void (*stopPrefetching)() = nullptr;
  void (*resyncArticles)(Newsgroup* group, long first, long last, long count) = nullptr;
};
extern ActiveListHooks ActiveHooks;

// Back to the state at program start (no list read, name lists not compiled); for tests.
void activeReset();

// ---- Articles and header lists ---------------------------------------------------------------
// Articles go into files of the article file cache (model/file_cache.h): the article exactly as
// received (the record's `baseFile`), and its display form (`file`).  A cell is a malloc'ed
// one-word variable holding the cache entry; the cache clears it when it deletes the file.

struct ArtStruct;
struct FileCacheEntry;

// The raw article `number` of `group`: 1 with its cell (the record keeps owning it; the entry is
// locked, the caller unlocks it); 0 when the server cannot supply it (refused, or cut off twice);
// -1 when the cache cannot take it.  A connection lost in the middle of the article is recovered
// and the article fetched again.  The raw file already cached is reused without a command.
// Ends the program when the user gives up after a cache file could not be created.
// ARTICLE_GIVEN_UP when the fetch was given up (cancelled, or past the articleSizeLimit
// resource, reported): the article is not missing, only not fetched, and no file is left.
constexpr int ARTICLE_GIVEN_UP = -2;
int get_base_article(Newsgroup* group, long number, FileCacheEntry*** cell);

// Why the last get_base_article (or reading/artformat.h getarticle) brought no article: none of these (it was not
// available), given up, too large, or the cache could not take it (LastCacheErrno tells why).
enum ArticleFailure {
  ARTICLE_FAILURE_NONE,
  ARTICLE_FAILURE_GIVEN_UP,
  ARTICLE_FAILURE_TOO_LARGE,
  ARTICLE_FAILURE_CACHE
};
extern ArticleFailure LastArticleFailure;
extern int LastCacheErrno;
// True when the last fetch brought no article for a reason that says nothing of the article.
inline bool articleFetchGivenUp() {
  return serverGivenUp() || LastArticleFailure == ARTICLE_FAILURE_GIVEN_UP ||
         LastArticleFailure == ARTICLE_FAILURE_TOO_LARGE;
}

// The cache cells of the articles: the cache's directory ("" without one), a new empty cell,
// and the end of a cell (its file, if any, deleted).
const char* cacheDirectory();
FileCacheEntry** newCell();
void destroyCell(FileCacheEntry** cell);

// One header field of one article: by number (*value owned, or none) and by message-id (result
// owned, or none; *code receives the failing response code, 430 for no such article, 0 for other
// failures).  A message-id or field that cannot go into a command line is never sent (code 430).
void xhdr(Newsgroup* group, long number, const char* field, char** value);
char* xhdr_id(Newsgroup* group, const char* messageId, const char* field, int* code);
// Their common part: sends `command` (an XHDR for one article) and returns its value.
char* xhdr_single(Newsgroup* group, const std::string& command, int* code);

// Decodes a subject or author as the window shows it (encoded words): true with the text in
// *decoded, false when the value is shown as it is.  Set by the program's top (app/startup.h
// connectLayers: reading/mime.h does the decoding); unset, every value is kept as received.
extern bool (*DecodeHeaderText)(const char* value, std::string* decoded);

// The display text derived from a header value for `fixStore` (owned).
using HeaderFixFunction = char* (*)(Newsgroup* group, long number, const char* value);

// Fetches the header `field` of the articles first..last that still need it into their records:
// the value into `store` (may be null), fix(value) into `fixStore` (with `fix`).  With `limit`,
// one range of at most *limit articles is fetched per call: 0 when there is more to do (*limit
// then holds the number of lines received), 1 when the walk has passed `last`.  Without it every
// range is fetched and the result is 1.  1 also after a failure (reported).  Articles the server
// does not answer for become ART_MISSING when `essential`, else get an empty text.
// After a bounded call that returned 0, HeaderListNext holds the article after the range it
// fetched: a caller going on with the same walk passes it as `first` (rather than walking again
// over the articles done), as long as nothing has taken the headers of those articles away.
extern long HeaderListNext;
int getlist(Newsgroup* group, long first, long last, bool unreadOnly, long* limit,
            const char* field, char* ArtStruct::*store, HeaderFixFunction fix,
            char* ArtStruct::*fixStore, bool essential);
int getsubjectlist(Newsgroup* group, long first, long last, bool unreadOnly, long* limit);
int getauthorlist(Newsgroup* group, long first, long last, bool unreadOnly, long* limit);
int getlineslist(Newsgroup* group, long first, long last, bool unreadOnly, long* limit);
int getdatelist(Newsgroup* group, long first, long last, bool unreadOnly, long* limit);
int getidlist(Newsgroup* group, long first, long last, bool unreadOnly, long* limit);
int getreflist(Newsgroup* group, long first, long last, bool unreadOnly, long* limit);
int getxreflist(Newsgroup* group, long first, long last, bool unreadOnly, long* limit);
int getnewsgroupslist(Newsgroup* group, long first, long last, bool unreadOnly, long* limit);

// The author shown in the subject index, from a From text (authorFullName: the name, else the
// address), and the line-count text "[42]" from a Lines value.  Owned.
char* authorFixFunction(Newsgroup* group, long number, const char* from);
char* linesFixFunction(Newsgroup* group, long number, const char* value);
