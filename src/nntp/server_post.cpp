// Sending finished articles: posting with "POST" and mailing through the mailer command, and the
// line wrapping both use.
#include "nntp/server.h"

#include <signal.h>
#include <strings.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/mesg.h"
#include "core/screenwidth.h"
#include "core/process.h"
#include "core/resources.h"
#include "core/utils.h"
#include "nntp/clientlib.h"

namespace {

// The wrapping state: the line being collected, characters pushed back after a break (they are
// read again before the rest of the text), and the threshold of the current paragraph.  Lengths
// are columns on screen; a character is never split.
struct Wrapper {
  const char* text;
  size_t at = 0;
  std::string pending;
  size_t pendingAt = 0;
  std::string line;
  size_t lineColumns = 0;
  size_t threshold;
  size_t length;
  const char* prefix;
  size_t prefixLength;
  size_t prefixColumns;
  std::vector<std::string> lines;

  bool atEnd() const { return pendingAt == pending.size() && text[at] == '\0'; }
  char peek() const { return pendingAt < pending.size() ? pending[pendingAt] : text[at]; }
  // The next character whole: one byte, or a UTF-8 sequence in a UTF-8 display.  The pushed-back
  // characters hold whole characters only, so a sequence never spans both sources.
  std::string_view nextChar() const {
    std::string_view rest = pendingAt < pending.size()
                                ? std::string_view(pending).substr(pendingAt)
                                : std::string_view(text + at, strnlen(text + at, 4));
    return rest.substr(0, screenCharLength(rest));
  }
  void take(size_t n = 1) {
    if (pendingAt < pending.size())
      pendingAt += n;
    else
      at += n;
  }

  // Breaks the full line before the character `next` (not yet taken), which counts as the
  // position just after the line's last character.
  void breakLine(char next) {
    threshold = length;
    // The last blank at or before the column `length`, as a byte position.
    size_t end = screenCut(line, length);
    size_t p = 0;
    for (size_t i = end; i >= 1; --i) {
      char c = i < line.size() ? line[i] : next;
      if (utIsBlank(c)) {
        p = i;
        break;
      }
    }
    bool hardCut = p == 0;
    size_t cut = hardCut ? end : p;
    if (cut == 0) cut = screenCharLength(line);  // one character wider than the line
    std::string rest = line.substr(cut) + pending.substr(pendingAt);
    line.resize(cut);
    // A prefix as long as the line would leave no room for text (and never make progress).
    bool quoted = prefixLength > 0 && prefixColumns < length &&
                  line.compare(0, prefixLength, prefix) == 0;
    lines.push_back(std::move(line));
    line.clear();
    lineColumns = 0;
    pending = std::move(rest);
    pendingAt = 0;
    if (!hardCut) {
      while (!atEnd() && utIsBlank(peek())) take();
      if (!atEnd() && peek() == '\n') {
        // The break fell just before a line end: nothing continues, so no continuation line
        // (and no lone prefix) is started.
        take();
        return;
      }
    }
    if (quoted) {
      line.assign(prefix, prefixLength);
      lineColumns = prefixColumns;
    }
  }

  void run() {
    while (!atEnd()) {
      char c = peek();
      if (c == '\n') {
        take();
        if (line.empty()) threshold = 0;  // an empty line: the next paragraph starts over
        lines.push_back(std::move(line));
        line.clear();
        lineColumns = 0;
        continue;
      }
      // The line breaks before a character that would take it past the threshold (a wide
      // character can end one column short of it).
      size_t limit = threshold ? threshold : initialThreshold;
      std::string_view ch = nextChar();
      size_t columns = ch.size() == 1 ? 1 : screenWidth(ch);
      if (lineColumns > 0 && lineColumns + columns > limit) {
        breakLine(c);
        continue;
      }
      line.append(ch);
      lineColumns += columns;
      take(ch.size());
    }
    if (!line.empty()) lines.push_back(std::move(line));
  }

  size_t initialThreshold = 0;
};

std::vector<std::string> splitLines(const char* text) {
  std::vector<std::string> lines;
  const char* p = text;
  while (*p) {
    const char* newline = strchr(p, '\n');
    if (!newline) {
      lines.emplace_back(p);
      break;
    }
    lines.emplace_back(p, newline);
    p = newline + 1;
  }
  return lines;
}

// An article taken apart for posting: the header lines and where the body begins.
struct Article {
  std::vector<std::string> header;
  const char* body = "";
  std::string messageId;
};

std::string trimmed(const std::string& text) {
  size_t b = text.find_first_not_of(" \t\r");
  if (b == std::string::npos) return "";
  size_t e = text.find_last_not_of(" \t\r");
  return text.substr(b, e - b + 1);
}

// Header lines run up to the first line that has no ":" and does not continue a field; that
// line is not a header line, and unless it is empty it is the body's first line.
Article splitArticle(const char* text) {
  Article a;
  const char* p = text;
  while (*p) {
    const char* newline = strchr(p, '\n');
    std::string line(p, newline ? newline : p + strlen(p));
    if (line.find(':') == std::string::npos && line[0] != ' ' && line[0] != '\t') {
      a.body = line.empty() && newline ? newline + 1 : p;
      return a;
    }
    if (strncasecmp(line.c_str(), "Message-ID:", 11) == 0) a.messageId = trimmed(line.substr(11));
    a.header.push_back(std::move(line));
    p = newline ? newline + 1 : p + strlen(p);
  }
  a.body = p;
  return a;
}

// The message-id a server suggests in its 340 answer ("340 Ok, recommended Message-ID <...>").
std::string recommendedId(const char* response) {
  const char* open = strchr(response, '<');
  const char* close = open ? strchr(open, '>') : nullptr;
  if (!close) return "";
  std::string id(open, close + 1);
  if (id.find_first_of(" \t") != std::string::npos || id.find('@') == std::string::npos) return "";
  return id;
}

void sendDataLine(const std::string& line) {
  if (line[0] == '.')
    put_server_buffered("." + line);
  else
    put_server_buffered(line);
}

// Sends the article after the server's 340 and reads the final answer (no recovery here).
char* sendArticle(const Article& a, const std::string& addedId) {
  for (const std::string& line : a.header) sendDataLine(line);
  if (!addedId.empty()) put_server_buffered("Message-ID: " + addedId);
  put_server_buffered("");
  for (const std::string& line : wrapText(a.body)) sendDataLine(line);
  put_server(".");
  return get_data_from_server(true);
}

// After the answer to a posting was lost: reconnects (through the common recovery) and asks
// whether the article arrived.  1 it is there, 0 it is not, -1 unknown.
int postedState(const std::string& id) {
  if (!serverSafeArgument(id)) return -1;
  std::string command = "STAT " + id;
  static char lost[] = "";
  char* response = lost;
  check_server_response(command.c_str(), &response);
  if (ServerDown) return -1;
  if (strncmp(response, "223", 3) == 0) return 1;
  if (strncmp(response, "430", 3) == 0) return 0;
  return -1;
}

const char* const UNCERTAIN_POSTING =
    "Lost connection to the NNTP server while posting.\n\tThe article may have been posted;"
    " check the newsgroup before sending it again.";

const char* const NOT_POSTED =
    "Lost connection to the NNTP server while posting.\n\tThe article was not posted.";

}  // namespace

std::vector<std::string> wrapText(const char* text) {
  return wrapTextWith(text, app_resources.breakLength, app_resources.lineLength,
                      app_resources.includePrefix);
}

int postArticle(const char* text, bool post, std::string* error, std::string* messageId) {
  error->clear();
  if (messageId) messageId->clear();
  if (!post) return mailArticle(text);
  Article article = splitArticle(text);
  std::string addedId;
  ServerWaitScope wait;
  for (int attempt = 0;; ++attempt) {
    put_server("POST");
    char* response = get_data_from_server(true);
    check_server_response("POST", &response);
    if (serverGivenUp()) {
      // Cancelled before the article went out.
      *error = "Posting cancelled: the article was not posted.";
      return 0;
    }
    if (response[0] != '3') {
      mesgPane(MESG_ERROR, 0, "NNTP serious error: `%s'.", response);
      return atoi(response) == 440 ? 2 : 0;
    }
    // Without a message-id a posting whose answer was lost could not be looked for; take the
    // one the server suggests.
    if (article.messageId.empty() && addedId.empty()) addedId = recommendedId(response);
    response = sendArticle(article, addedId);
    const std::string& id = article.messageId.empty() ? addedId : article.messageId;
    if (!ServerDown) {
      if (response[0] == '2') {
        if (messageId) *messageId = id;
        return 1;
      }
      *error = std::string("Error from NNTP server: ") + response;
      return 0;
    }
    int state = id.empty() ? -1 : postedState(id);
    if (state == 1) {
      if (messageId) *messageId = id;
      return 1;
    }
    if (state == 0 && attempt == 0) continue;  // it did not arrive: send it once more
    *error = state == 0 ? NOT_POSTED : UNCERTAIN_POSTING;
    return 0;
  }
}

int mailArticle(const char* text) {
  if (!app_resources.mailer || !text) return 0;
  std::string message;
  const char* p = text;
  while (*p && *p != '\n') {
    const char* newline = strchr(p, '\n');
    size_t length = newline ? static_cast<size_t>(newline - p) : strlen(p);
    message.append(p, length).push_back('\n');
    p += length + (newline ? 1 : 0);
  }
  for (const std::string& line : wrapText(p)) message.append(line).push_back('\n');
  std::string_view input(message);
  // The mailer resource is a command line the user wrote: the shell runs it.
  return processSucceeded(processRun(processShellCommand(app_resources.mailer), &input, nullptr))
             ? 1
             : 0;
}

std::vector<std::string> wrapTextWith(const char* text, int breakLength, int lineLength,
                                      const char* includePrefix) {
  if (!text) return {};
  if (breakLength <= 0 || lineLength <= 0) return splitLines(text);
  Wrapper w;
  w.text = text;
  w.initialThreshold = static_cast<size_t>(breakLength);
  w.threshold = 0;
  w.length = static_cast<size_t>(lineLength);
  w.prefix = includePrefix ? includePrefix : "";
  w.prefixLength = strlen(w.prefix);
  w.prefixColumns = screenWidth(w.prefix);
  w.run();
  return std::move(w.lines);
}
