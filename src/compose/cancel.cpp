/*
 * Checks that an article belongs to the user, builds the control message that cancels it and posts
 * that message. cancelPrepare looks up the current article so that a caller can ask cancelQuestion
 * about it; cancelArticleNumber then loads the header afresh and repeats the ownership check, so
 * it does not depend on the earlier step having run. Both rest on cancelEntitled, which compares
 * the article's addresses with the real user and host that getHeader filled in. The record being
 * worked on is the global CancelHeader, emptied again on each way out once it has been filled.
 */
#include "compose/cancel.h"

#include <strings.h>

#include <cstdlib>

#include "compose/compose.h"
#include "core/mesg.h"
#include "core/resources.h"
#include "core/screenwidth.h"
#include "core/version.h"
#include "model/artstruct.h"
#include "nntp/server.h"
#include "reading/mime.h"

struct Header CancelHeader;

namespace {

const char* const NOT_ENTITLED = "Not entitled to cancel the article";
const char* const NOT_CANCELLED = "Article not cancelled.";
const char* const CANCELLED = "Article has been cancelled.";
const char* const CANCEL_MODERATED =
    "Message being canceled appears\n\tin one or more moderated newsgroups.\n\tCancel request "
    "will be\n\tmailed to moderator by server.";
const char* const POSTING_REFUSED = "Posting not allowed from this machine.";

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Characters that end the host part of an address.
bool endsHost(char c) {
  return isBlank(c) || c == '>' || c == ')' || c == '(' || c == ',' || c == ';' || c == '"';
}

bool sameHost(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

bool cancelAddressOwned(std::string_view value, std::string_view realUser,
                        std::string_view realHost) {
  // An unknown host owns nothing: compared as an empty name, it would match an address with
  // nothing after its "@".
  if (realHost.empty()) return false;
  for (size_t at = value.find('@'); at != std::string_view::npos; at = value.find('@', at + 1)) {
    size_t begin = at;
    while (begin > 0 && !isBlank(value[begin - 1]) && value[begin - 1] != '<') --begin;
    std::string_view local = value.substr(begin, at - begin);
    if (local != realUser && local != "root") continue;
    size_t end = at + 1;
    while (end < value.size() && !endsHost(value[end])) ++end;
    std::string_view host = value.substr(at + 1, end - at - 1);
    if (sameHost(host, realHost)) return true;
    if (host.size() > realHost.size() + 1 && host[realHost.size()] == '.' &&
        sameHost(host.substr(0, realHost.size()), realHost))
      return true;
  }
  return false;
}

bool cancelEntitled(const struct Header& h) {
  return cancelAddressOwned(h.from, h.realUser, h.realHost) ||
         cancelAddressOwned(h.sender, h.realUser, h.realHost);
}

std::string cancelMessage(const struct Header& h) {
  std::string from = composeAddressLine("From", h.user, h.host, h.fullName);
  std::string text = from;
  std::string real = composeAddressLine("From", h.realUser, h.realHost, h.fullName);
  // The Sender line appears only when the identity shown in From differs from the real one, and
  // then names the real one.
  if (from != real) text += composeAddressLine("Sender", h.realUser, h.realHost, h.fullName);
  if (app_resources.replyTo && *app_resources.replyTo)
    text += std::string("Reply-To: ") + app_resources.replyTo + "\n";
  text += "Path: " + h.path + "!" + h.user + "\n";
  text += "Subject: cancel " + h.messageId + "\n";
  text += "Newsgroups: " + h.newsgroups + "\n";
  std::string refs = "References: " + h.references + " " + h.messageId + "\n";
  trim_references(&refs);
  text += refs;
  if (!h.distribution.empty()) text += "Distribution: " + h.distribution + "\n";
  text += "Control: cancel " + h.messageId + "\n";
  // The leading line break makes the empty line that separates the header from the body.
  text += std::string("\nCancel message from ZAF ") + ZAF_VERSION + ".\n";
  return text;
}

std::string cancelQuestion(std::string_view subject) {
  std::string shown = mimeHeaderForDisplay(subject);
  size_t cut = screenCut(shown, 60);
  if (cut < shown.size()) shown = shown.substr(0, cut) + "...";
  return "Cancel the article `" + shown + "'?\nIt cannot be undone: are you sure?";
}

bool cancelPrepare(long* article, std::string* subject) {
  if (!CurrentGroup || CurrentGroup->current < 1 || CurrentGroup->current > CurrentGroup->last)
    return false;
  int name = newMesgPaneName();
  struct Header header;
  if (!getHeader(CurrentGroup->current, &header)) return false;
  // The verdict and both results are taken before freeHeader empties the record they come from.
  bool entitled = cancelEntitled(header);
  *article = header.article;
  *subject = header.subject;
  freeHeader(&header);
  if (!entitled) mesgPane(MESG_ERROR, name, "%s", NOT_ENTITLED);
  return entitled;
}

int cancelArticle() { return CurrentGroup ? cancelArticleNumber(CurrentGroup->current) : 0; }

int cancelArticleNumber(long article) {
  int name = newMesgPaneName();
  if (!CurrentGroup || article < 1 || article > CurrentGroup->last) return 0;
  if (!getHeader(article, &CancelHeader)) return 0;
  if (!cancelEntitled(CancelHeader)) {
    freeHeader(&CancelHeader);
    mesgPane(MESG_ERROR, name, "%s", NOT_ENTITLED);
    return 0;
  }
  // The control line needs the id and the message needs groups to go to, so nothing is posted when
  // either is empty.
  if (CancelHeader.messageId.empty() || CancelHeader.newsgroups.empty()) {
    freeHeader(&CancelHeader);
    mesgPane(MESG_ERROR, name, "%s", NOT_CANCELLED);
    return 0;
  }
  std::string text = cancelMessage(CancelHeader);
  std::string error;
  int result = postArticle(text.c_str(), true, &error);
  int posted = 0;
  if (result == 1) {
    uint8_t status = 0;
    const std::string& groups = CancelHeader.newsgroups;
    size_t at = 0;
    // For "a.b, c.d" the names end at 3 and 8, then `at` becomes 9, past the size of 8, and the
    // loop stops. The status bits are gathered with OR, so one moderated group is enough for the
    // moderator text.
    while (at <= groups.size()) {
      size_t end = groups.find_first_of(",\n", at);
      if (end == std::string::npos) end = groups.size();
      std::string group = groups.substr(at, end - at);
      size_t b = group.find_first_not_of(" \t");
      size_t e = group.find_last_not_of(" \t");
      if (b != std::string::npos) {
        group = group.substr(b, e - b + 1);
        if (Newsgroup* g = newsGroupTableLookup(group.c_str())) status |= g->status;
      }
      at = end + 1;
    }
    mesgPane(MESG_INFO, name, "%s", (status & GROUP_MODERATED) ? CANCEL_MODERATED : CANCELLED);
    posted = 1;
  } else if (result == 2) {
    mesgPane(MESG_ERROR, name, "%s", POSTING_REFUSED);
    mesgPane(MESG_ERROR | MESG_APPEND, name, "%s", NOT_CANCELLED);
  } else if (!error.empty()) {
    mesgPane(MESG_ERROR, name, "%s  %s", error.c_str(), NOT_CANCELLED);
  } else {
    mesgPane(MESG_ERROR, name, "%s", NOT_CANCELLED);
  }
  freeHeader(&CancelHeader);
  return posted;
}
