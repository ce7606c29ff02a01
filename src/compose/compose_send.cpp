// Sending a finished composition: the checks and repairs of its header, the questions about
// excessive postings, the identification line, the body checks, posting and mailing, copies of
// sent messages and the dead-letter file.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <vector>

#include "compose/compose.h"
#include "compose/identity.h"
#include "core/files.h"
#include "core/mesg.h"
#include "core/mesg_strings.h"
#include "core/process.h"
#include "core/resources.h"
#include "core/screen.h"
#include "core/utils.h"
#include "core/version.h"
#include "model/artstruct.h"
#include "nntp/server.h"
#include "reading/mime.h"
#include "reading/ownposts.h"

namespace {

// The argument is the field name without its colon, as in "Subject"; Attempt::multiple supplies
// it.
const char* const MULTIPLE_FIELDS =
    "There are multiple %s fields in your message!\n\tPlease delete all but one of them\n\tand "
    "resend.";
// Ends in a line break and a tab because the report is built in pieces: EMPTY_ADDED, FILL_IN or
// DEFAULT_ADDED follow with MESG_APPEND. The same holds for the other pieces with that ending.
const char* const SUBJECT_MISSING = "The Subject field is missing in your message!\n\t";
const char* const SUBJECT_EMPTY = "The Subject field in your message is empty!\n\t";
const char* const EMPTY_ADDED = "An empty one has been added.\n\t";
const char* const FILL_IN = "Please fill it in and resend.";
const char* const NEWSGROUPS_MISSING = "The Newsgroups field is missing in your message!\n\t";
const char* const DEFAULT_ADDED =
    "A default value has been added.\n\tPlease edit it as necessary\n\tand resend.";
const char* const BAD_FROM =
    "Bad `From' address `%s'.\n\tPlease fix it and resend, or abort your message.";
// Arguments in order: the address, the configured command, and the text telling how the command
// ended. SENT_UNCHECKED takes the same three; CHECK_FAILED takes only the last two.
const char* const CHECK_UNDECIDED =
    "The `From' address `%s' could not be checked:\n`%s' %s.\nSend anyway, or go back to the "
    "text?\n(verifyFrom: False turns the check off.)";
const char* const SENT_UNCHECKED = "The `From' address `%s' goes out unchecked: `%s' %s.";
const char* const CHECK_FAILED =
    "The `From' address could not be checked: `%s' %s.\n\tFix the verifyFromCommand resource, "
    "or set verifyFrom off.";
const char* const BAD_HEADER_LINE =
    "Bad header line `%s' in your message.\n\tPlease fix it and resend, or abort your message.";
const char* const NO_POSTABLE =
    "No postable newsgroups in `Newsgroups' line.\n\tPlease fix it and resend or save and abort.";
const char* const MANY_GROUPS =
    "The `Newsgroups' line of your message contains %d newsgroups.\n\tPlease consider reducing "
    "the number of groups to which you are posting.";
const char* const MANY_GROUPS_NO_FOLLOWUP =
    "The `Newsgroups' line of your message contains %d newsgroups.\n\tPlease consider either "
    "reducing the number of newsgroups to which you are posting\n\tor adding a `Followup-To' "
    "line containing a smaller number of groups.";
const char* const MANY_GROUPS_AND_FOLLOWUP =
    "The `Newsgroups' line of your message contains %d newsgroups,\n\tand the `Followup-To' line "
    "contains %d newsgroups.\n\tPlease consider reducing the number of groups in your "
    "`Newsgroups' and/or `Followup-To' line.";
const char* const NO_BODY =
    "Your message has no body, or the blank line after the header is missing.\n\tPlease fix "
    "this and resend, or abort your message.";
const char* const ONLY_INCLUDED = "Message appears to contain only\nincluded text.  Post anyway?";
const char* const MODERATED =
    "One or more moderated newsgroups in `Newsgroups' line of message.\n\tArticle will be mailed "
    "to moderator by server.";
const char* const NOT_SAVED = "Cannot determine save file name.\n\tArticle/message not saved.";
const char* const KEPT_OPEN = "The composition stays open: send it again, or abort it.";
const char* const ABORT_REFUSED =
    "The composition stays open so that your message is not lost;\n\tsave it elsewhere or "
    "send it.";
const char* const DEFAULT_COURTESY =
    "[This is a courtesy copy of a message which was also posted to the\n newsgroup(s) shown in "
    "the header.]";

// Cuts the characters of `blanks` from both ends; a text made of nothing else gives "". Inner
// blanks stay, so " a b\n" becomes "a b".
std::string trimmed(std::string_view text, const char* blanks = " \t\n") {
  size_t b = text.find_first_not_of(blanks);
  if (b == std::string_view::npos) return "";
  size_t e = text.find_last_not_of(blanks);
  return std::string(text.substr(b, e - b + 1));
}

// The combined status bits of the named groups that exist.
int groupStatus(std::string_view value) {
  // The bits are joined with OR, so a set bit means that at least one group has it, not that all
  // do. Names missing from the group table add nothing, and a value without known groups gives 0.
  int status = 0;
  for (const std::string& name : utGroupNames(value, " \t"))
    if (Newsgroup* g = newsGroupTableLookup(name.c_str())) status |= g->status;
  return status;
}

// The address check: the configured program and its options, then "--" and the address, run
// without a shell; an address that begins with "-" is refused before, and an empty command
// accepts everything.  The verdict, with *why telling how the check ended.
FromCheckVerdict addressVerdict(const std::string& address, bool ownDomain, std::string* why) {
  const char* command = app_resources.verifyFromCommand;
  if (!command || !*command) return FROM_CHECK_ACCEPTED;
  // These early returns leave *why untouched; only a check that tried to run the command fills it
  // in.
  if (address.empty() || address[0] == '-') return FROM_CHECK_REFUSED;
  std::vector<std::string> argv;
  std::string_view c(command);
  size_t at = 0;
  // Splits the command at blanks and tabs only. Quotes have no meaning here, so an option that
  // contains a blank cannot be written in the resource.
  while ((at = c.find_first_not_of(" \t", at)) != std::string_view::npos) {
    size_t e = c.find_first_of(" \t", at);
    if (e == std::string_view::npos) e = c.size();
    argv.emplace_back(c.substr(at, e - at));
    at = e;
  }
  // The "--" tells the program, by the usual convention, that no options follow, so the address is
  // taken as an operand.
  argv.push_back("--");
  argv.push_back(address);
  ProcessOptions options;
  options.input = PROCESS_NULL;
  options.output = PROCESS_NULL;
  ChildProcess child;
  ProcessStatus status;
  // When the start fails, `status` keeps what processStart put there, so a command that could not
  // run also ends in a verdict and an explanation.
  if (processStart(argv, options, &child, &status)) status = processWait(&child);
  *why = processStatusText(status);
  return fromCheckVerdict(status, ownDomain);
}

// One send attempt.  Each check returns false after setting the outcome for going back to the
// text.
struct Attempt {
  // The checks share the text and edit it in place, so each one sees the repairs of those before
  // it, and repairs survive when a later check sends the user back.
  const struct Header& header;
  int mode;
  std::string* text;
  SendOutcome* out;
  int name;
  bool changed = false;

  // New lines go in at offset 0, so the line inserted last ends up first in the header. Every
  // offset into the text taken before the call is stale afterwards.
  void insert(const std::string& line) {
    text->insert(0, line);
    changed = true;
  }
  // Always returns false, so that a check can record the outcome and stop in one statement. The
  // insertion point is not touched here; a check that wants to move it sets out->insertPos itself.
  bool back(bool bell, bool textChanged) {
    out->action = SEND_EDIT;
    out->bell = bell;
    out->changed = textChanged;
    return false;
  }
  bool backChanged(bool bell = true) { return back(bell, true); }
  bool multiple(const char* field) {
    mesgPane(MESG_ERROR, name, MULTIPLE_FIELDS, field);
    return backChanged();
  }

  bool checkHeaderSyntax();
  bool checkSubject();
  bool checkFrom();
  bool checkNewsgroups();
  bool askAboutGroups();
  bool checkPostingHeader();
  bool checkBody();
  void send();
};

// Every line of the header must be a field ("Name: value", the name of printable characters
// other than the colon) or continue the one before it.  A line that is neither would be taken
// by the server or the mailer as the start of the body, or make it refuse the message.  A text
// without an empty line is left to the body check, which names that.
bool Attempt::checkHeaderSyntax() {
  if (text->empty() || (*text)[0] == '\n') return true;
  // Points at the line break that ends the last header line. The loop therefore finds a line break
  // for each line it looks at, and no line is empty, since an empty one would have been an earlier
  // match; line[0] below relies on that.
  size_t end = text->find("\n\n");
  if (end == std::string::npos) return true;
  for (size_t at = 0; at <= end;) {
    size_t e = text->find('\n', at);
    std::string_view line(text->data() + at, e - at);
    size_t colon = line.find(':');
    bool field = colon != std::string_view::npos && colon > 0;
    for (size_t i = 0; field && i < colon; ++i) {
      // Unsigned, so that bytes above 127 compare as large values and fail the range. A blank
      // before the colon fails too: "Subject : x" is not a field.
      unsigned char c = static_cast<unsigned char>(line[i]);
      field = c > ' ' && c <= '~';
    }
    // The first line has nothing before it to continue, so a leading blank there is an error.
    bool continuation = at > 0 && (line[0] == ' ' || line[0] == '\t');
    if (!field && !continuation) {
      std::string shown(line.substr(0, 200));
      mesgPane(MESG_ERROR, name, BAD_HEADER_LINE, shown.c_str());
      // Nothing has been inserted yet when this check runs, so the start of the bad line is also
      // its place in the text the user gets back.
      out->insertPos = at;
      return back(true, changed);
    }
    at = e + 1;
  }
  return true;
}

// A missing subject can be rebuilt only for a follow-up, from the article answered, and sending
// then goes on. For other kinds an empty line is added and the user must fill it in.
bool Attempt::checkSubject() {
  if (fieldIsMultiple(*text, "Subject:")) return multiple("Subject");
  if (fieldFind(*text, "Subject:") == std::string::npos) {
    if (!composeModeFollowup(mode)) {
      insert("Subject: \n");
      mesgPane(MESG_ERROR, name, "%s", SUBJECT_MISSING);
      mesgPane(MESG_ERROR | MESG_APPEND, name, "%s", EMPTY_ADDED);
      mesgPane(MESG_ERROR | MESG_APPEND, name, "%s", FILL_IN);
      return backChanged();
    }
    insert(composeSubjectLine(header));
  }
  if (trimmed(fieldValue(*text, "Subject:")).empty()) {
    mesgPane(MESG_ERROR, name, "%s", SUBJECT_EMPTY);
    mesgPane(MESG_ERROR | MESG_APPEND, name, "%s", FILL_IN);
    return back(true, changed);
  }
  return true;
}

// Settles who the message claims to be from. A missing From line is generated from the header
// record, one that equals the real login identity passes as it is, and any other is checked when
// verifyFrom is set and then gets a Sender line naming the real user.
bool Attempt::checkFrom() {
  // The Sender line is decided afresh on each attempt; one left by an earlier attempt that was
  // sent back would otherwise stay beside the new one or outlive a corrected From.
  fieldRemoveAll(text, "Sender:");
  if (fieldIsMultiple(*text, "From:")) return multiple("From");
  size_t start, end;
  if (!fieldBounds(*text, "From:", &start, &end)) {
    insert(composeAddressLine("From", header.user, header.host, header.fullName));
    return true;
  }
  std::string field = text->substr(start, end - start);
  // The whole line must match, full name and final line break included; a different comment in
  // parentheses is enough to take the longer way.
  if (field == composeAddressLine("From", header.realUser, header.realHost, header.fullName))
    return true;
  if (app_resources.verifyFrom) {
    // Takes the rest of the first line after "From:", which is 5 characters long. For "From:
    // joe\n" the line break is at 9, so 4 characters, " joe", are taken. Continuation lines are
    // left out of the check.
    std::string first = field.substr(5, field.find('\n') == std::string::npos
                                            ? std::string::npos
                                            : field.find('\n') - 5);
    std::string address = trimmed(first);
    std::string why;
    bool own = fromAddressIsOwn(address, header.host, header.realHost);
    FromCheckVerdict verdict = addressVerdict(address, own, &why);
    if (verdict == FROM_CHECK_UNDECIDED) {
      // Not the address's fault, or not surely: the user knows the address better.
      const char* command = app_resources.verifyFromCommand;
      if (!screenConfirmationBox(
              errorBufferFormat(CHECK_UNDECIDED, address.c_str(), command, why.c_str()),
              "send anyway", "edit", true)) {
        mesgPane(MESG_ERROR, 0, CHECK_FAILED, command, why.c_str());
        return backChanged();
      }
      mesgPane(MESG_INFO, name, SENT_UNCHECKED, address.c_str(), command, why.c_str());
    } else if (verdict == FROM_CHECK_REFUSED) {
      mesgPane(MESG_ERROR, 0, BAD_FROM, address.c_str());
      return backChanged();
    }
  }
  // Reached also with verifyFrom off: the address then goes unchecked, but the real user is still
  // named.
  insert(composeAddressLine("Sender", header.realUser, header.realHost, header.fullName));
  return true;
}

// Makes sure there is one Newsgroups line, naming at least one postable group, without blanks
// after its commas. A missing line is filled with a proposal, but the user must confirm it by
// sending again.
bool Attempt::checkNewsgroups() {
  if (fieldIsMultiple(*text, "Newsgroups:")) return multiple("Newsgroups");
  size_t start, end;
  if (!fieldBounds(*text, "Newsgroups:", &start, &end)) {
    // A new article has no groups to offer (its record holds the current group's name).
    bool useFollowupTo = !header.followupTo.empty() && header.followupTo != "poster";
    // A follow-up goes where the article's Followup-To points, else to its own groups. The word
    // "poster" there is a request for mail and not a group name, so it is passed over.
    std::string value = header.article == 0 ? ""
                        : useFollowupTo     ? header.followupTo
                                            : header.newsgroups;
    insert("Newsgroups: " + value + "\n");
    mesgPane(MESG_ERROR, name, "%s", NEWSGROUPS_MISSING);
    if (value.empty()) {
      mesgPane(MESG_ERROR | MESG_APPEND, name, "%s", EMPTY_ADDED);
      mesgPane(MESG_ERROR | MESG_APPEND, name, "%s", FILL_IN);
    } else {
      mesgPane(MESG_ERROR | MESG_APPEND, name, "%s", DEFAULT_ADDED);
    }
    return backChanged();
  }
  std::string field = text->substr(start, end - start);
  std::string normal;
  // Drops blanks and tabs that follow a comma: "Newsgroups: a.b, c.d" becomes "Newsgroups:
  // a.b,c.d". Blanks elsewhere are kept.
  for (size_t i = 0; i < field.size(); ++i) {
    normal += field[i];
    if (field[i] == ',')
      while (i + 1 < field.size() && (field[i + 1] == ' ' || field[i + 1] == '\t')) ++i;
  }
  // A field at the very end of the text may lack its line break. Adding it here lets pop_back
  // below remove exactly that character and keeps the reinserted line apart from the next one.
  if (normal.empty() || normal.back() != '\n') normal += '\n';
  std::string value = normal.substr(strlen("Newsgroups:"));
  value.pop_back();
  // One postable group is enough to go on; the combined bits do not tell which one it is.
  if (!(groupStatus(value) & GROUP_POSTABLE)) {
    mesgPane(0, name, "%s", NO_POSTABLE);
    return back(false, changed);
  }
  if (normal != field) {
    fieldRemoveAll(text, "Newsgroups:");
    insert(normal);
  }
  return true;
}

// Two separate limits, each switched off by 0 and each reached when the count equals it. With
// followupTo at 5, a posting to 6 groups raises a question if it has no Followup-To or one of 5 or
// more groups, but not if its Followup-To names 2. A posting over both limits can be asked about
// twice.
bool Attempt::askAboutGroups() {
  int count = composeCountGroups(fieldValue(*text, "Newsgroups:"));
  int crossPost = app_resources.warnings.posting.crossPost;
  if (crossPost != 0 && count >= crossPost &&
      !screenConfirmationBox(errorBufferFormat(MANY_GROUPS, count), "post", "edit", true))
    return back(false, changed);
  int followupTo = app_resources.warnings.posting.followupTo;
  if (followupTo != 0 && count >= followupTo) {
    std::string followups = fieldValue(*text, "Followup-To:");
    int followupCount = composeCountGroups(followups);
    const char* question = nullptr;
    if (followupCount == 0)
      question = errorBufferFormat(MANY_GROUPS_NO_FOLLOWUP, count);
    else if (followupCount >= followupTo)
      question = errorBufferFormat(MANY_GROUPS_AND_FOLLOWUP, count, followupCount);
    if (question && !screenConfirmationBox(question, "post", "edit", true))
      return back(false, changed);
  }
  return true;
}

// The questions about groups come after checkNewsgroups, so they count the groups of a line known
// to exist. Path and the identification line are added only once the user has agreed to post.
bool Attempt::checkPostingHeader() {
  if (!checkSubject()) return false;
  if (composeModeFollowup(mode) && fieldFind(*text, "References:") == std::string::npos &&
      !header.messageId.empty())
    insert("References: " + header.messageId + "\n");
  if (!checkFrom() || !checkNewsgroups() || !askAboutGroups()) return false;
  if (fieldIsMultiple(*text, "Path:")) return multiple("Path");
  if (fieldFind(*text, "Path:") == std::string::npos)
    insert("Path: " + header.path + "!" + header.user + "\n");
  // Removing the old X-newsreader line first keeps repeated attempts from piling up copies of it.
  for (const char* field : {"Relay-Version:", "Posting-Version:", "X-newsreader:"})
    fieldRemoveAll(text, field);
  insert(std::string("X-newsreader: zaf ") + ZAF_VERSION + "\n");
  return true;
}

bool Attempt::checkBody() {
  size_t empty = text->find("\n\n");
  size_t body = empty == std::string::npos ? text->size() : empty + 2;
  body = text->find_first_not_of(" \t\n", body);
  std::string_view rest = body == std::string::npos ? std::string_view()
                                                    : std::string_view(*text).substr(body);
  // A body that starts with the signature separator counts as no body: in "Subject: x\n\n-- \nme"
  // nothing stands before the signature. The second form covers a text that ends right after the
  // separator.
  if (empty == std::string::npos || rest.empty() || rest.substr(0, 4) == "-- \n" || rest == "-- ") {
    mesgPane(MESG_ERROR, name, "%s", NO_BODY);
    out->insertPos = text->size();
    return backChanged();
  }
  if (check_quoted_text(*text) == 0 &&
      !screenConfirmationBox(ONLY_INCLUDED, "Yes", "Re-edit", true)) {
    // Puts the user at the start of the body, just after the empty line.
    out->insertPos = empty + 2;
    out->keepChanged = true;
    return back(false, true);
  }
  return true;
}

// Gives "" instead of a null pointer, so the result can go into a std::string or a %s.
const char* expandedOrEmpty(const char* name) {
  const char* e = name ? utTildeExpand(name) : nullptr;
  return e ? e : "";
}

// Sends in one pass, or in two for the two-way kinds: posting first, then mail. A failed first
// pass does not stop the second; the flags record each way's result, and the end works out which
// kind is left to do.
void Attempt::send() {
  bool twoWays = mode == COMPOSE_FOLLOWUP_REPLY || mode == COMPOSE_POST_MAIL;
  std::string copyFile;
  bool deadLetterDone = false;
  bool postFailed = false, mailFailed = false, postDone = false;
  std::string mailText = *text;
  for (int pass = 0; pass < (twoWays ? 2 : 1); ++pass) {
    bool posting = composeModePosts(mode) && pass == 0;
    // In a two-way send the second pass uses mailText, which by then carries the courtesy notice;
    // the posted text stays without it.
    const std::string& message = posting || !twoWays ? *text : mailText;
    std::string error;
    // Text that is not ASCII goes out declared as UTF-8, its header words encoded.
    const std::string sent = mimeOutgoing(message);
    std::string postedId;
    int result = postArticle(sent.c_str(), posting, &error, &postedId);
    if (result == 1) {
      // Marked read where it arrives, as the user has read it already.
      if (posting) ownPostsRemember(postedId, fieldValue(message, "Newsgroups:"));
      // The copy is of the encoded form that was sent, while the dead-letter file below gets the
      // text as the user wrote it.
      const char* copy = posting ? app_resources.saveSentPostings : app_resources.saveSentMail;
      if (copy && *copy) {
        std::string expanded = expandedOrEmpty(copy);
        // When both copies would go to the same file, the mail copy is skipped. copyFile is set
        // only after a successful save, so if saving the posting failed, the mail copy is still
        // tried.
        if (!(pass == 1 && !copyFile.empty() && expanded == copyFile)) {
          if (saveMessage(copy, sent)) copyFile = expanded;
        }
      }
      if (posting)
        mesgPane(MESG_INFO, name, "%s",
                 groupStatus(fieldValue(message, "Newsgroups:")) & GROUP_MODERATED
                     ? MODERATED
                     : "Article posted.");
      else
        mesgPane(MESG_INFO, name, "%s", "Mail message sent.");
      if (posting) postDone = true;
    } else {
      out->bell = true;
      if (result == 2)
        mesgPane(MESG_ERROR, name, "%s", "Posting not allowed from this machine.");
      else if (!error.empty())
        mesgPane(MESG_ERROR, name, "%s", error.c_str());
      else
        mesgPane(MESG_ERROR, name, "%s",
                 posting ? "Could not post article." : "Could not send mail message.");
      (posting ? postFailed : mailFailed) = true;
      // At most one dead letter for each attempt: when both ways fail, the posting's text is saved
      // and the mail version, which differs only by the notice, is not.
      if (!deadLetterDone) {
        deadLetterDone = true;
        if (saveDeadLetter(message))
          mesgPane(MESG_ERROR, name, "Saving in `%s'.", expandedOrEmpty(app_resources.deadLetters));
      }
    }
    if (twoWays && pass == 0) mailText = insert_courtesy_tag(*text);
  }
  if (!postFailed && !mailFailed) {
    out->action = SEND_CLOSE;
    return;
  }
  // Something was not sent: the composition stays, with only what is left to do.
  mesgPane(MESG_ERROR, name, "%s", KEPT_OPEN);
  out->action = SEND_EDIT;
  out->changed = true;
  // The posting is out and the mail failed: a follow-up and reply goes on as a reply, a post and
  // mail as mail. The text becomes the mail version, because a one-way send adds no notice of its
  // own. When both ways failed, neither branch applies and the kind stays two-way.
  if (twoWays && postDone) {
    out->mode = mode == COMPOSE_FOLLOWUP_REPLY ? COMPOSE_REPLY : COMPOSE_MAIL;
    *text = mailText;
  } else if (twoWays && !mailFailed) {
    out->mode = mode == COMPOSE_FOLLOWUP_REPLY ? COMPOSE_FOLLOWUP : COMPOSE_POST;
  }
}

// The mailbox entry of `text`.
std::string mailboxEntry(std::string_view text) {
  time_t now = time(nullptr);
  char date[64] = "";
  // ctime_r ends its text with a line break, which also ends the "From " line. It needs at least
  // 26 bytes.
  ctime_r(&now, date);
  std::string entry = "From " + getUser() + " " + date;
  size_t at = 0;
  while (at < text.size()) {
    size_t e = text.find('\n', at);
    size_t next = e == std::string_view::npos ? text.size() : e + 1;
    // Mailbox readers take a line beginning with "From " as the start of a new message, so "From
    // here on" is stored as ">From here on". A "From:" header line does not match, as its fifth
    // character is the colon.
    if (text.substr(at, 5) == "From ") entry += '>';
    entry.append(text.substr(at, next - at));
    at = next;
  }
  // The first line break ends a last line that has none, the second makes the empty line between
  // entries. A text that already ends in a line break gets one empty line more.
  entry += "\n\n";
  return entry;
}

}  // namespace

// The syntax check comes before any repair, and the body check after all of them, so the offsets
// each one reports fit the text as it then stands. Subject, From and Newsgroups are checked only
// for kinds that post; pure mail gets just its identification line between the two.
void compSendText(const struct Header& header, int mode, std::string* text, SendOutcome* out) {
  *out = SendOutcome{};
  out->mode = mode;
  Attempt a{header, mode, text, out, newMesgPaneName()};
  if (!a.checkHeaderSyntax()) return;
  if (composeModePosts(mode)) {
    if (!a.checkPostingHeader()) return;
  } else {
    fieldRemoveAll(text, "X-mailer:");
    a.insert(std::string("X-mailer: zaf ") + ZAF_VERSION + "\n");
  }
  if (!a.checkBody()) return;
  a.send();
}

int check_quoted_text(std::string_view text) {
  size_t empty = text.find("\n\n");
  if (empty == std::string_view::npos) return 1;
  size_t body = text.find_first_not_of(" \t\n", empty + 2);
  if (body == std::string_view::npos) return 1;
  std::string_view rest = text.substr(body);
  size_t second = rest.find('\n');
  if (rest[0] != 'I' || second == std::string_view::npos || second + 1 >= rest.size() ||
      (rest[second + 1] != ' ' && rest[second + 1] != '\t'))
    return 1;
  std::string prefix = app_resources.includePrefix ? app_resources.includePrefix : "";
  size_t at = rest.find('\n', second + 1);
  while (at != std::string_view::npos && at + 1 < rest.size()) {
    at += 1;
    size_t e = rest.find('\n', at);
    std::string_view line = rest.substr(at, e == std::string_view::npos ? std::string_view::npos
                                                                         : e - at);
    // What follows the signature separator is not looked at, so a signature alone does not count
    // as new text.
    if (line == "-- ") return 0;
    // An empty prefix would match every line; it is treated as matching none, so any line that is
    // not blank then counts as new text.
    bool quoted = !prefix.empty() && line.substr(0, prefix.size()) == prefix;
    if (!quoted && line.find_first_not_of(" \t") != std::string_view::npos) return 1;
    at = e;
  }
  return 0;
}

// An unset resource gives the default notice, an empty one turns the notice off. Text without an
// empty line after the header is returned unchanged.
std::string insert_courtesy_tag(std::string_view text) {
  const char* resource = app_resources.courtesyCopyMessage;
  std::string notice = resource ? resource : DEFAULT_COURTESY;
  size_t empty = text.find("\n\n");
  if (notice.empty() || empty == std::string_view::npos) return std::string(text);
  std::string out(text.substr(0, empty + 2));
  out += notice;
  // Makes the notice end in an empty line whatever the resource holds: "x", "x\n" and "x\n\n" all
  // become "x\n\n" before the body.
  if (notice.size() >= 2 && notice.compare(notice.size() - 2, 2, "\n\n") == 0) {
  } else if (notice.back() == '\n') {
    out += "\n";
  } else {
    out += "\n\n";
  }
  out.append(text.substr(empty + 2));
  return out;
}

bool saveMessage(const char* fileName, std::string_view text) {
  const char* expanded = fileName ? utTildeExpand(fileName) : nullptr;
  if (!expanded) {
    mesgPane(MESG_ERROR, 0, "%s", NOT_SAVED);
    return false;
  }
  std::string path = expanded;
  info(errorBufferFormat("Saving in %s", path.c_str()), true);
  UniqueFd fd(open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600));
  if (fd.fd < 0) {
    mesgPane(MESG_ERROR, 0, MSG_CANT_OPEN_FILE, path.c_str(), mesgErrorText(errno));
    return false;
  }
  struct stat before;
  // The size before writing is where a failed entry is cut off; without it the file is left as it
  // is.
  bool sized = fstat(fd.fd, &before) == 0;
  if (!utWriteAll(fd.fd, mailboxEntry(text))) {
    // Kept at once, because ftruncate may change errno before the report uses it.
    int error = errno;
    // A half-written entry would garble the mailbox: cut it off again.
    if (sized) (void)!ftruncate(fd.fd, before.st_size);
    mesgPane(MESG_ERROR, 0, MSG_WRITE_ERROR, path.c_str(), mesgErrorText(error));
    return false;
  }
  // Some file systems report a failed write only at close, so success is claimed only after this.
  if (fd.closeNow() != 0) {
    mesgPane(MESG_ERROR, 0, MSG_WRITE_ERROR, path.c_str(), mesgErrorText(errno));
    return false;
  }
  return true;
}

bool saveDeadLetter(std::string_view text) { return saveMessage(app_resources.deadLetters, text); }

// Saves first and reports "Aborted" only afterwards, since the caller closes the composition on
// true and the text would then be gone.
bool composeAbort(int mode, std::string_view text) {
  int name = newMesgPaneName();
  if (!saveDeadLetter(text)) {
    mesgPane(MESG_ERROR, name, "%s", ABORT_REFUSED);
    return false;
  }
  mesgPane(MESG_INFO, name, "Aborted %s.", composeAbortedWord(mode));
  mesgPane(MESG_INFO, name, "Saving in `%s'.", expandedOrEmpty(app_resources.deadLetters));
  return true;
}

void composeReset() {
  freeHeader(&Header);
  PostingMode = COMPOSE_POST;
  ownPostsReset();
}
