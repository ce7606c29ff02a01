#pragma once

// Compositions without the window: the kinds of composition, the record of the user's identity
// and of the article answered (`Header`), the template each kind starts with, the header rules
// of follow-ups, replies and forwards, the field functions on a composition text, and sending
// (the checks and repairs of a finished text, posting, mailing, saved copies and the dead-letter
// file).
//
// The composition window and the external editor (the X side) hold the text; they call these
// functions with it and act on what comes back:
//   - a command that starts a composition: refuse when one is open, then composeNewTemplate /
//     composeResponseTemplate / composeForwardTemplate / composeGripeTemplate fill `Header` and
//     a ComposeTemplate; set PostingMode to its mode and show its title and text with the
//     insertion point at its position (put PostingMode back when that fails);
//   - the switch commands: composeSwitch with the new kind rewrites the text; the title comes
//     from composeTitle and the buttons from composeButtonStates;
//   - send: compSendText checks, repairs and sends the text, and says whether the composition
//     is over or the user goes back to the text (and where);
//   - abort: composeAbort saves the text in the dead-letter file; the composition may close
//     only when that worked;
//   - save: saveMessage(app_resources.savePostings, text).
// Every text that comes from an article, the server or the environment goes into a header line
// with its line breaks turned into blanks, so it can never start a header line of its own.

#include <cstddef>
#include <string>
#include <string_view>

struct Newsgroup;
struct FileCacheEntry;

// ---- Kinds of composition ------------------------------------------------------------------

constexpr int COMPOSE_POST = 0;
constexpr int COMPOSE_FOLLOWUP = 1;
constexpr int COMPOSE_REPLY = 2;
constexpr int COMPOSE_FORWARD = 3;
constexpr int COMPOSE_GRIPE = 4;
constexpr int COMPOSE_FOLLOWUP_REPLY = 5;
constexpr int COMPOSE_POST_MAIL = 6;
constexpr int COMPOSE_MAIL = 7;

// The kind of the composition in progress; meaningful only while one is open.
extern int PostingMode;
// Each kind's word for signature files and programs, indexed by the kind.
extern const char* const PostingModeStrings[8];

// What a kind does: posts, mails, answers an article (follow-up, reply or both), follows up
// (1 or 5), replies (2 or 5).
bool composeModePosts(int mode);
bool composeModeMails(int mode);
bool composeModeIsResponse(int mode);
bool composeModeFollowup(int mode);
bool composeModeReply(int mode);

// "article", "article and mail message" or "mail message": what an abort of the kind loses,
// for "Aborted %s.".
const char* composeAbortedWord(int mode);

// ---- The header record ---------------------------------------------------------------------

// The values a template is made of.  Texts are empty when absent; none holds a line break.
struct Header {
  Newsgroup* group = nullptr;               // the current group when the composition started
  long article = 0;                         // the article answered or forwarded; 0: none
  FileCacheEntry* articleFile = nullptr;    // cell of a copy of its display file, or none
  std::string newsgroups;                   // its Newsgroups; for a new message the group's name
  std::string subject;
  std::string messageId;
  std::string followupTo;
  std::string references;
  std::string from;
  std::string sender;
  std::string replyTo;
  std::string distribution;
  std::string keywords;
  std::string user;          // the user's name for From lines (getUser)
  std::string realUser;      // login name of the real user id
  std::string fullName;
  std::string host;          // host part of From addresses: the hidden host with the domain
  std::string realHost;      // the machine's canonical name
  std::string path;          // host of Path lines
  std::string organization;
};

// The composition in progress.
extern struct Header Header;

// The user's name: USER, else the login name of the real user id, else "".
std::string getUser();

// Fills `header` for a new message (article 0) or for the article `article` of CurrentGroup
// (texts from its record where it holds them, the rest with XHDR).  The host of From lines comes
// from the search of identity.h; when that finds no domain, a dialog asks for one (or for an
// address, whose user name then goes into `user`), and the answer is kept in the cache file
// (variable "mail_domain") for later compositions.  1 on success; 0 when no domain was found and
// the dialog was aborted (reported; the record is then empty).
int getHeader(long article, struct Header* header);

// Releases the article file copy and empties every text.
void freeHeader(struct Header* header);

// ---- Templates -----------------------------------------------------------------------------

// A composition ready to be shown: its kind, the window title (at most 127 characters), the
// text and the insertion position (a byte offset into the text).
struct ComposeTemplate {
  int mode = COMPOSE_POST;
  std::string title;
  std::string text;
  size_t insertPos = 0;
  bool signature = true;  // the signature is appended (a superseding article has the old one)
};

// The window title of `mode` for `header` ("Post article to `%s'", "Reply to article %ld in
// `%s'", ...), cut to 127 characters.
std::string composeTitle(int mode, const struct Header& header);

// A new posting, posting and mail, or mail (post_or_mail): with `inGroup` and posting, the
// current group is the default Newsgroups value.  False when getHeader failed.
bool composeNewTemplate(bool inGroup, bool doPost, bool doMail, struct Header* header,
                        ComposeTemplate* result);
// A follow-up, reply or both to the current article of CurrentGroup (followup_or_reply); an
// article whose Followup-To says "poster" makes it ask first.  False when there is no current
// article or getHeader failed.
bool composeResponseTemplate(bool doFollowup, bool doReply, struct Header* header,
                             ComposeTemplate* result);
// Forwarding the current article by mail.  False as composeResponseTemplate.
bool composeForwardTemplate(struct Header* header, ComposeTemplate* result);
// A new version of the current article of CurrentGroup, which must be the user's own (the
// check of cancelEntitled; else "Not entitled to supersede the article"): a posting with its
// header fields (Newsgroups, Subject, References, Followup-To, Distribution, Keywords), a new
// Message-ID, "Supersedes:" with its Message-ID, and its text as shown, without a new signature.
// False when there is no current article, it has no Message-ID, it is another's or its text
// cannot be read (reported).
bool composeSupersedeTemplate(struct Header* header, ComposeTemplate* result);

// A new message-id for an article posted from `host`: "<zaf.TIME.PROCESS.COUNT@host>".
std::string composeMessageId(const std::string& host);

// A problem report to the program's maintainers.  False when getHeader failed.
bool composeGripeTemplate(struct Header* header, ComposeTemplate* result);

// The maintainers' address of gripes.
extern const char* const GRIPE_ADDRESS;

// The header lines of a response (in order: From, Reply-To, Subject, the follow-up fields, the
// reply fields).  With `initial` false only the fields that `text` lacks are produced, and the
// fields of a side that is off are removed from *text (which may then be null only when
// `initial` is true).
std::string update_headers(const struct Header& header, bool initial, bool doFollowup,
                           bool doReply, std::string* text);

// The Subject line of a response: "Subject: " before a subject that begins with "Re: ", "RE: "
// or "re: ", else "Subject: Re: ".
std::string composeSubjectLine(const struct Header& header);

// Applies the kind `mode` (a response kind; others change nothing) to the open composition's
// text: the missing fields of the new kind go to the very beginning, those of a side switched
// off are removed.
void composeSwitch(const struct Header& header, int mode, std::string* text);

// Which of the window's switch and include buttons a kind makes active.
struct ComposeButtonStates {
  bool switchFollowup;
  bool switchReply;
  bool switchBoth;
  bool includeArticle;
};
ComposeButtonStates composeButtonStates(int mode);

// Rewrites the "References:" line *line (ending with a line break): only well-formed message
// ids stay, and while the line is longer than 510 characters ids are dropped from the second
// on (the first and the last stay).  The new length.
size_t trim_references(std::string* line);

// The text of the answered article for inclusion, framed by the kind's opening and closing
// texts: each line after the article's header (the whole article with includeHeader) gets the
// includePrefix when includeSep is set (not when forwarding); or, with includeCommand set and
// not forwarding, the output of that command.  False when the article file cannot be read
// (reported).
bool getIncludedArticleText(int mode, const struct Header& header, std::string* text);

// ---- Fields of a composition text ------------------------------------------------------------
// Names include their colon ("Subject:") and match exactly, case included.  The header area ends
// at the first empty line.

// The position of the field's last occurrence in the header area, or npos.
size_t fieldFind(std::string_view text, std::string_view name);
// True when the header area has the field more than once.
bool fieldIsMultiple(std::string_view text, std::string_view name);
// False when absent; else the range of the last occurrence: *start at its name, *end after the
// line break that ends it (continuation lines included), or the end of the text.
bool fieldBounds(std::string_view text, std::string_view name, size_t* start, size_t* end);
// Removes every occurrence of the field with its continuation lines.
void fieldRemoveAll(std::string* text, std::string_view name);
// The field's value: everything after the name, continuation lines included, without the final
// line break.  Empty when absent.
std::string fieldValue(std::string_view text, std::string_view name);
// The header line "<field>: <user>@<host> (<fullName>)\n" of From and Sender lines.
std::string composeAddressLine(const char* field, const std::string& user,
                               const std::string& host, const std::string& fullName);
// The groups of a Newsgroups value: its commas plus one; 0 for a blank value.
int composeCountGroups(std::string_view value);

// ---- Sending ---------------------------------------------------------------------------------

// What the window does after compSendText.
constexpr int SEND_EDIT = 0;   // back to the text: the composition stays open
constexpr int SEND_CLOSE = 1;  // everything was sent: close the composition

struct SendOutcome {
  int action = SEND_EDIT;
  // The program changed the text (the external editor must be given the new text).
  bool changed = false;
  // The user chose to edit again after the included-text question (the editor keeps its
  // changed state: Call_Editor(True, True)).
  bool keepChanged = false;
  // Where to put the insertion point; npos: leave it.
  size_t insertPos = std::string::npos;
  // A check failed: ring the bell.
  bool bell = false;
  // The kind to go on with.  After a two-way send of which one way failed, only the other way
  // is left to do: a follow-up and reply whose posting went out is a reply, and so on.
  int mode = COMPOSE_POST;
};

// Checks and repairs the finished text of a composition of kind `mode`, asks where a posting
// looks excessive, adds the identification line, checks the body and sends (posting through
// the server, mailing through the mailer), keeping copies.  A failed send leaves the text in
// the dead-letter file and the composition open: the text is never lost.
void compSendText(const struct Header& header, int mode, std::string* text, SendOutcome* outcome);

// 0 when the body holds nothing but an attribution, included lines and a signature; 1 otherwise.
int check_quoted_text(std::string_view text);

// The text with the courtesy-copy notice at the start of its body.
std::string insert_courtesy_tag(std::string_view text);

// Appends `text` as one mailbox entry ("From user date" line, ">" before body lines that begin
// with "From ", an empty line after it) to the file (tilde allowed; created with mode 0600).
// False when nothing or not all of it could be written (reported; a partial entry is cut off
// again).
bool saveMessage(const char* fileName, std::string_view text);
// saveMessage to app_resources.deadLetters.
bool saveDeadLetter(std::string_view text);

// The abort of a composition: reports "Aborted %s." and saves the text in the dead-letter file.
// True when the composition may close; false when the text could not be saved (reported), and
// the composition must stay.
bool composeAbort(int mode, std::string_view text);

// Back to the start-of-run state; for test fixtures.
void composeReset();
