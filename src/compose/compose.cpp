// Compositions: the header record, the templates of each kind, the header rules of responses and
// the field functions on a composition text.
#include "compose/compose.h"

#include <errno.h>
#include <netdb.h>
#include <pwd.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "compose/cancel.h"
#include "core/files.h"
#include "core/mesg.h"
#include "core/mesg_strings.h"
#include "core/process.h"
#include "core/resources.h"
#include "core/screen.h"
#include "core/version.h"
#include "compose/identity.h"
#include "model/varfile.h"
#include "model/artstruct.h"
#include "model/file_cache.h"
#include "nntp/server.h"

int PostingMode = COMPOSE_POST;
const char* const PostingModeStrings[8] = {"post", "followup", "reply", "forward",
                                           "gripe", "followup", "post", "mail"};
struct Header Header;
const char* const GRIPE_ADDRESS = "zaf-bugs@localhost";

namespace {

constexpr size_t TITLE_MAX = 127;
constexpr size_t HOST_MAX = 1023;

const char* const NOT_ENTITLED_SUPERSEDE = "Not entitled to supersede the article";
const char* const NO_MESSAGE_ID = "The article has no Message-ID: it cannot be superseded.";
const char* const NO_DOMAIN =
    "Could not determine your host's domain.\n\tThe host name `%s' has none, and neither its "
    "canonical name\n\tnor `%s' nor `%s' gives one.\n\tSet the DOMAIN environment variable or the "
    "domainName X resource to your domain\n\t(DOMAIN=.example.org, or Zaf.domainName: "
    "example.org) in order to post or send mail.";
const char* const ASK_DOMAIN =
    "The host `%s' has no domain, and none is set or found\n"
    "(DOMAIN, domainName, %s, %s).\n"
    "Type your domain (example.org) or your address (you@example.org);\n"
    "it is used now and kept in `%s' for later compositions.";
const char* const NOT_A_DOMAIN = "`%s' is neither a domain nor an address.\n";
const char* const DOMAIN_KEPT =
    "From lines now give `%s@%s'.\n\tThe answer is kept in `%s' (variable %s);\n\tthe DOMAIN "
    "environment variable or the domainName resource take precedence over it.";
// The cache file's variable that keeps the answer of the domain dialog.
const char* const DOMAIN_VARIABLE = "mail_domain";
const char* const POSTER_BOTH =
    "`Followup-To' line in message says to reply to poster.\nIgnore it and post as well, or just "
    "send E-mail?";
const char* const POSTER_ONE =
    "`Followup-To' line in message says to reply to poster.\nPost followup or mail reply?";
const char* const FOLLOWUP_CROSSPOST =
    "The default `Newsgroups' line of your followup contains multiple newsgroups.\n\tPlease be "
    "sure to remove inappropriate newsgroups before sending your message,\n\tand/or to put a "
    "more appropriate list of groups in your `Followup-To' line.";
const char* const FOLLOWUP_FROM_FOLLOWUPTO =
    "Note that the article to which you are responding contains a `Followup-To' line,\n\tso the "
    "default `Newsgroups' line of your followup has been set from that line\n\trather than from "
    "the `Newsgroups' line of the original article.";
const char* const INCLUDE_COMMAND_FAILED = "Cannot execute includeCommand (`popen' failed).";

const char* const BUG_TEMPLATE =
    "X VERSION, RELEASE, and PATCH LEVEL:\n"
    "    [e.g., X Version 11, Release 4, Patch Level 18]\n"
    "\n"
    "CLIENT MACHINE and OPERATING SYSTEM:\n"
    "    [e.g., DECStation 5000/200 running Ultrix 4.2, ...]\n"
    "\n"
    "NEWS SYSTEM and VERSION:\n"
    "    [e.g., Cnews, Bnews, InterNet News, ...]\n"
    "\n"
    "SYNOPSIS:\n"
    "    [brief description of the problem and where it is located]\n"
    "\n"
    "DESCRIPTION:\n"
    "    [detailed description]\n"
    "\n"
    "REPEAT BY:\n"
    "    [what you did to get the error]\n"
    "\n"
    "SAMPLE FIX:\n"
    "    [preferred, but not necessary.  Please send context diffs (diff -c -b)]";

// A value for one header line: line breaks (and NULs) become blanks, so that text from an
// article, the server or the environment can never start a header line of its own.
std::string oneLine(std::string_view text) {
  std::string s(text);
  for (char& c : s)
    if (c == '\n' || c == '\r' || c == '\0') c = ' ';
  return s;
}

std::string fromC(const char* text) { return text ? oneLine(text) : std::string(); }

// The environment variable's value; null when unset (and, with `nonEmpty`, when empty).
const char* envValue(const char* name, bool nonEmpty) {
  const char* v = getenv(name);
  if (v && nonEmpty && !*v) return nullptr;
  return v;
}

bool set(const char* text) { return text && *text; }

std::string cut(std::string text, size_t max) {
  if (text.size() > max) text.resize(max);
  return text;
}

std::string fromLine(const struct Header& h) {
  return composeAddressLine("From", h.user, h.host, h.fullName);
}

std::string replyToLine() {
  return set(app_resources.replyTo) ? "Reply-To: " + fromC(app_resources.replyTo) + "\n" : "";
}

// ---- Identity ----

std::string machineName() {
  char name[1025] = "";
  // gethostname may leave a cut name without its terminator, so one byte is held back and the last
  // byte is set to NUL in any case; a failed call gives the empty name.
  if (gethostname(name, sizeof name - 1) != 0) name[0] = '\0';
  name[sizeof name - 1] = '\0';
  return name;
}

// Asks the resolver for the machine's canonical name and keeps the plain name when the lookup
// fails or gives none. The result becomes realHost, the name that the ownership checks compare
// with.
std::string canonicalName(const std::string& machine) {
  addrinfo hints{};
  hints.ai_flags = AI_CANONNAME;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  std::string result = machine;
  if (!machine.empty() && getaddrinfo(machine.c_str(), nullptr, &hints, &found) == 0) {
    if (found && found->ai_canonname && *found->ai_canonname) result = found->ai_canonname;
    freeaddrinfo(found);
  }
  return cut(oneLine(result), HOST_MAX);
}

// Taken from the password database by the real user id, so setting USER does not change it.
// cancelEntitled and the Sender line rely on this name.
std::string realLoginName() {
  const passwd* pw = getpwuid(getuid());
  return pw && pw->pw_name ? oneLine(pw->pw_name) : std::string();
}

// FULLNAME, else the password database's comment up to its first comma, with its first "&"
// replaced by the user name with a capital first letter.
std::string fullNameOf(const std::string& user) {
  if (const char* v = envValue("FULLNAME", false)) return oneLine(v);
  const passwd* pw = getpwuid(getuid());
  if (!pw || !pw->pw_gecos) return "";
  // For the user "jo" the entry "& Smith,Room 5" is first cut to "& Smith" and then becomes "Jo
  // Smith". Only a letter from a to z is capitalized; any other first character stays as it is.
  std::string gecos = pw->pw_gecos;
  gecos = gecos.substr(0, gecos.find(','));
  size_t amp = gecos.find('&');
  if (amp != std::string::npos) {
    std::string name = user;
    if (!name.empty() && name[0] >= 'a' && name[0] <= 'z') name[0] = name[0] - 'a' + 'A';
    gecos.replace(amp, 1, name);
  }
  return oneLine(gecos);
}

// The article's fields: from its record where it holds them, the rest from the server.
void fillArticleFields(long article, struct Header* h) {
  h->article = article;
  Newsgroup* group = h->group;
  const ArtStruct* a = group ? artStructGet(group, article, false) : nullptr;
  if (a && a->start != article) a = nullptr;  // a run of articles holds no one article's texts
  // Ties a header name to its place in the article record and to the string it fills. A null
  // `stored` marks a field that is asked of the server without looking in the record.
  struct Field {
    const char* name;
    char* ArtStruct::*stored;
    std::string* target;
  };
  const Field fields[] = {
      {"newsgroups", &ArtStruct::newsgroups, &h->newsgroups},
      {"subject", &ArtStruct::subject, &h->subject},
      {"references", &ArtStruct::references, &h->references},
      {"from", &ArtStruct::from, &h->from},
      {"message-id", &ArtStruct::id, &h->messageId},
      {"followup-to", nullptr, &h->followupTo},
      {"sender", nullptr, &h->sender},
      {"reply-to", nullptr, &h->replyTo},
      {"distribution", nullptr, &h->distribution},
      {"keywords", nullptr, &h->keywords},
  };
  for (const Field& f : fields) {
    if (a && f.stored && a->*f.stored) {
      *f.target = oneLine(a->*f.stored);
      continue;
    }
    if (!group) continue;
    // Starting from null means that a request that yields nothing leaves the target as it was;
    // free accepts the null.
    char* value = nullptr;
    xhdr(group, article, f.name, &value);
    if (value) *f.target = oneLine(value);
    free(value);
  }
}

// The start of a small system file (a mail name, the resolver's configuration); empty when it
// cannot be read.
std::string systemFileText(const char* name) {
  std::string text;
  UniqueFile f(name && *name ? fopen(name, "re") : nullptr);
  if (!f) return text;
  char buffer[4096];
  size_t n;
  // The limit is tested between reads, so a text can pass 65536 bytes by less than one buffer. It
  // keeps a huge or endless file from filling the memory.
  while (text.size() < 65536 && (n = fread(buffer, 1, sizeof buffer, f.get())) > 0)
    text.append(buffer, n);
  return text;
}

const char* shown(const char* name) { return name ? name : ""; }

// Asks for the domain or address until one is given (used, and kept in the cache file) or the
// dialog is aborted (false).
bool askMailHost(const MailHostFacts& facts, MailHost* result) {
  const std::string hidden = mailHostHidden(facts);
  const char* cache = cache_file.empty() ? "~/.zafcache" : cache_file.c_str();
  std::string prompt = errorBufferFormat(ASK_DOMAIN, hidden.c_str(),
                                         shown(app_resources.mailNameFile),
                                         shown(app_resources.resolverConfigFile), cache);
  std::string answer;
  // A refused answer goes back into the box for correction. The complaint is put before the first
  // prompt, not before the last text shown, so repeated mistakes do not pile up complaints.
  for (std::string asked = prompt; screenTextBox(asked, answer, &answer);) {
    if (mailHostFromAnswer(answer, hidden, result)) {
      result->source = MAILHOST_REMEMBERED;
      // The blanks around the answer are cut off, so the cache file holds the bare domain or
      // address, which fillHosts hands to later searches as the remembered one.
      std::string kept = answer.substr(answer.find_first_not_of(" \t"));
      kept = kept.substr(0, kept.find_last_not_of(" \t") + 1);
      var_set_value(&cache_variables, DOMAIN_VARIABLE, kept.c_str());
      if (!cache_file.empty()) (void)var_write_file(cache_variables, cache_file.c_str());
      return true;
    }
    asked = errorBufferFormat(NOT_A_DOMAIN, answer.c_str()) + prompt;
  }
  return false;
}

// The host for From lines (and the user's name, when an address was given): the search, then
// the dialog; false when the user gave nothing (reported).
bool fillHosts(struct Header* h, std::string* addressUser) {
  MailHostFacts facts;
  facts.machine = machineName();
  // The machine's own name is kept in realHost, apart from the host shown in From lines, so that a
  // hidden host or a chosen domain does not alter the ownership checks.
  h->realHost = canonicalName(facts.machine);
  facts.canonical = h->realHost;
  if (const char* v = envValue("HIDDENHOST", true))
    facts.hiddenHost = v;
  else if (set(app_resources.hiddenHost))
    facts.hiddenHost = app_resources.hiddenHost;
  const char* path = envValue("HIDDENPATH", true);
  h->path = oneLine(path ? path : facts.machine);
  // Here the resource goes before the environment, the reverse of the hidden host above, where
  // HIDDENHOST goes before its resource.
  if (set(app_resources.domainName))
    facts.domain = app_resources.domainName;
  else if (const char* v = envValue("DOMAIN", true))
    facts.domain = v;
  if (char* kept = var_get_value(cache_variables, DOMAIN_VARIABLE)) {
    facts.remembered = kept;
    free(kept);
  }
  MailHost found;
  // The first search uses what is at hand; the two system files are read only when it fails. The
  // second search then runs with their contents added, and the dialog opens only after that one
  // fails too.
  if (!mailHostFind(facts, &found)) {
    facts.mailName = systemFileText(app_resources.mailNameFile);
    facts.resolverDomain =
        mailHostResolverDomain(systemFileText(app_resources.resolverConfigFile));
  }
  if (found.source == MAILHOST_NONE && !mailHostFind(facts, &found)) {
    if (!askMailHost(facts, &found)) {
      mesgPane(MESG_ERROR, 0, NO_DOMAIN, mailHostHidden(facts).c_str(),
               shown(app_resources.mailNameFile), shown(app_resources.resolverConfigFile));
      return false;
    }
    const char* cache = cache_file.empty() ? "~/.zafcache" : cache_file.c_str();
    // An answer with just a domain carries no user, so the message shows the name that getHeader
    // will fall back on.
    std::string user = found.user.empty() ? getUser() : found.user;
    mesgPane(MESG_INFO, 0, DOMAIN_KEPT, user.c_str(), found.host.c_str(), cache,
             DOMAIN_VARIABLE);
  }
  *addressUser = oneLine(found.user);
  h->host = cut(oneLine(found.host), HOST_MAX);
  return true;
}

// ---- Included text ----

// The include command's line: each "%s" in turn the prefix and the file name, shell-quoted;
// "%%" a "%"; everything else as written.
std::string includeCommandLine(const char* format, const std::string& prefix,
                               const std::string& file) {
  std::string line;
  // For "fmt -p %s %s" the first "%s" becomes the prefix and the second the file; any further one
  // is the file again. Quoting is needed because a prefix such as "> " would otherwise be read by
  // the shell as a redirection.
  int used = 0;
  for (const char* p = format; *p; ++p) {
    if (p[0] == '%' && p[1] == '%') {
      line += '%';
      ++p;
    } else if (p[0] == '%' && p[1] == 's') {
      line += processShellQuoted(used++ == 0 ? prefix : file);
      ++p;
    } else {
      line += *p;
    }
  }
  return line;
}

std::string openingText(int mode, const struct Header& h) {
  if (mode == COMPOSE_REPLY) return "In article " + h.messageId + ",\n you write:\n";
  if (mode == COMPOSE_FORWARD)
    return "\n------ Forwarded Article " + h.messageId + "\n------ From " + h.from + "\n\n";
  return "In article " + h.messageId + ",\n " + h.from + " writes:\n";
}

// The article's lines after its header (every line with includeHeader), each behind `prefix`.
std::string quotedLines(const std::string& article, const std::string& prefix) {
  // Without includeHeader and with the prefix "> ", the text "From: a\n\nHi\nBye" gives "> Hi\n>
  // Bye". An article with no empty line counts as all header and gives nothing.
  size_t at = 0;
  if (!app_resources.includeHeader) {
    // The header ends at its first empty line; a whole line is tested, whatever its length.
    while (at < article.size()) {
      size_t end = article.find('\n', at);
      if (end == std::string::npos) {
        at = article.size();
        break;
      }
      bool empty = end == at;
      at = end + 1;
      if (empty) break;
    }
  }
  std::string out;
  while (at < article.size()) {
    size_t end = article.find('\n', at);
    size_t next = end == std::string::npos ? article.size() : end + 1;
    out += prefix;
    out.append(article, at, next - at);
    at = next;
  }
  return out;
}

}  // namespace

std::string composeAddressLine(const char* field, const std::string& user,
                               const std::string& host, const std::string& fullName) {
  return std::string(field) + ": " + user + "@" + host + " (" + fullName + ")\n";
}

// Counts commas, not names: "a,b,c" gives 3, and "a,,b" gives 3 as well. A value of blanks alone
// gives 0.
int composeCountGroups(std::string_view value) {
  if (value.find_first_not_of(" \t\n") == std::string_view::npos) return 0;
  int n = 1;
  for (char c : value)
    if (c == ',') ++n;
  return n;
}

// ---- Kinds ----

bool composeModePosts(int mode) {
  return mode == COMPOSE_POST || mode == COMPOSE_FOLLOWUP || mode == COMPOSE_FOLLOWUP_REPLY ||
         mode == COMPOSE_POST_MAIL;
}
// Defined by exclusion, so a mode not named in these functions counts as mail, in line with the
// default title of composeTitle. The two combined modes are true both here and in
// composeModePosts.
bool composeModeMails(int mode) { return !(mode == COMPOSE_POST || mode == COMPOSE_FOLLOWUP); }
bool composeModeIsResponse(int mode) {
  return mode == COMPOSE_FOLLOWUP || mode == COMPOSE_REPLY || mode == COMPOSE_FOLLOWUP_REPLY;
}
bool composeModeFollowup(int mode) {
  return mode == COMPOSE_FOLLOWUP || mode == COMPOSE_FOLLOWUP_REPLY;
}
bool composeModeReply(int mode) { return mode == COMPOSE_REPLY || mode == COMPOSE_FOLLOWUP_REPLY; }

const char* composeAbortedWord(int mode) {
  if (mode == COMPOSE_POST || mode == COMPOSE_FOLLOWUP) return "article";
  if (mode == COMPOSE_FOLLOWUP_REPLY || mode == COMPOSE_POST_MAIL) return "article and mail message";
  return "mail message";
}

// ---- Header record ----

std::string getUser() {
  if (const char* v = envValue("USER", false)) return oneLine(v);
  return realLoginName();
}

void freeHeader(struct Header* header) {
  // The cached copy has to be released before the record is reset, because the reset loses the
  // handle to it. A record that has been reset can be freed again without harm.
  if (header->articleFile && FileCache) file_cache_file_release(FileCache, header->articleFile);
  header->articleFile = nullptr;
  *header = {};
}

int getHeader(long article, struct Header* header) {
  // Old contents are released first, so one record can serve for several articles in turn. A
  // failure below empties it again, so the caller has nothing to free after a 0.
  freeHeader(header);
  header->group = CurrentGroup;
  // Article 0 stands for a new composition: no article is read, and the newsgroups are just the
  // current group, if there is one.
  if (article == 0)
    header->newsgroups = CurrentGroup ? oneLine(CurrentGroup->name) : "";
  else
    fillArticleFields(article, header);
  std::string addressUser;
  if (!fillHosts(header, &addressUser)) {
    freeHeader(header);
    return 0;
  }
  if (set(app_resources.organization))
    header->organization = oneLine(app_resources.organization);
  else if (const char* v = envValue("ORGANIZATION", false))
    header->organization = oneLine(v);
  // The user given with an address goes before USER, while realUser ignores both. The full name
  // comes last because fullNameOf may put `user` in place of an "&".
  header->user = addressUser.empty() ? getUser() : addressUser;
  header->realUser = realLoginName();
  header->fullName = fullNameOf(header->user);
  return 1;
}

// ---- Titles and templates ----

std::string composeTitle(int mode, const struct Header& h) {
  std::string group = h.group ? h.group->name : h.newsgroups;
  std::string number = std::to_string(h.article);
  std::string title;
  switch (mode) {
    case COMPOSE_POST:
      title = h.newsgroups.empty() ? "Post article" : "Post article to `" + h.newsgroups + "'";
      break;
    case COMPOSE_FOLLOWUP:
      title = "Followup to article " + number + " in `" + group + "'";
      break;
    case COMPOSE_REPLY:
      title = "Reply to article " + number + " in `" + group + "'";
      break;
    case COMPOSE_FORWARD:
      title = "Forward article " + number + " in `" + group + "' via mail";
      break;
    case COMPOSE_GRIPE:
      title = "Gripe";
      break;
    case COMPOSE_FOLLOWUP_REPLY:
      title = "Followup and reply to article " + number + " in `" + group + "'";
      break;
    case COMPOSE_POST_MAIL:
      title = h.newsgroups.empty() ? "Post and mail article"
                                   : "Post article to `" + h.newsgroups + "' and mail it";
      break;
    default:
      title = "Send a mail message";
  }
  return cut(title, TITLE_MAX);
}

bool composeNewTemplate(bool inGroup, bool doPost, bool doMail, struct Header* h,
                        ComposeTemplate* t) {
  if (!getHeader(0, h)) return false;
  if (!(inGroup && doPost && CurrentGroup)) h->newsgroups.clear();
  t->mode = !doPost ? COMPOSE_MAIL : doMail ? COMPOSE_POST_MAIL : COMPOSE_POST;
  t->title = composeTitle(t->mode, *h);
  std::string& s = t->text;
  s = fromLine(*h) + replyToLine();
  // The insert position is the first field left for the user to fill: Newsgroups when posting with
  // no group, else To when mailing, else Subject. npos means that none has been found yet, and a
  // later field takes the place only then.
  size_t insert = std::string::npos;
  if (doPost) {
    s += "Path: " + h->path + "!" + h->user + "\n";
    s += "Newsgroups: ";
    if (h->newsgroups.empty()) insert = s.size();
    s += h->newsgroups + "\n";
  }
  if (doMail) {
    s += "To: ";
    if (insert == std::string::npos) insert = s.size();
    s += "\n";
    if (app_resources.cc) s += "Cc: " + h->user + "\n";
  }
  s += "Subject: ";
  if (insert == std::string::npos) insert = s.size();
  s += "\n";
  if (doPost) {
    s += "Distribution: " + fromC(app_resources.distribution) + "\n";
    s += "Followup-To: \n";
    s += "Organization: " + h->organization + "\n";
    s += "Keywords: \n";
  }
  s += "\n";
  t->insertPos = insert;
  return true;
}

// The current article of the current group, with the header filled for it and a copy of its
// display file; false when there is none.
static bool answerCurrentArticle(struct Header* h) {
  if (!CurrentGroup || CurrentGroup->current < 1 || CurrentGroup->current > CurrentGroup->last)
    return false;
  long number = CurrentGroup->current;
  if (!getHeader(number, h)) return false;
  // The copy is made after getHeader, which empties the record first. As in fillArticleFields, a
  // record with another start number stands for a run of articles, so its file is not taken for
  // this one.
  const ArtStruct* a = artStructGet(CurrentGroup, number, false);
  if (a && a->start == number && a->file && *a->file && FileCache)
    file_cache_file_copy(FileCache, *a->file, &h->articleFile);
  return true;
}

bool composeResponseTemplate(bool doFollowup, bool doReply, struct Header* h,
                             ComposeTemplate* t) {
  if (!answerCurrentArticle(h)) return false;
  // Only the exact word "poster" counts. With a reply already asked for, the question is whether
  // to post as well; otherwise choice 1 means both, 2 a post alone and 3 mail alone.
  if (doFollowup && h->followupTo == "poster") {
    if (doReply) {
      int choice = screenChoiceBox(POSTER_BOTH, {"post and send mail", "send mail"});
      doFollowup = choice == 1;
    } else {
      int choice = screenChoiceBox(POSTER_ONE, {"post and send mail", "post", "send mail"});
      doFollowup = choice != 3;
      doReply = choice != 2;
    }
  }
  t->mode = doFollowup && doReply ? COMPOSE_FOLLOWUP_REPLY
            : doFollowup          ? COMPOSE_FOLLOWUP
                                  : COMPOSE_REPLY;
  t->title = composeTitle(t->mode, *h);
  // With `initial` true, update_headers touches no text, so the null pointer is allowed here. The
  // added line break makes the empty line that ends the header, and the insert position is just
  // after it.
  t->text = update_headers(*h, true, doFollowup, doReply, nullptr) + "\n";
  t->insertPos = t->text.size();
  return true;
}

bool composeForwardTemplate(struct Header* h, ComposeTemplate* t) {
  if (!answerCurrentArticle(h)) return false;
  t->mode = COMPOSE_FORWARD;
  t->title = composeTitle(t->mode, *h);
  std::string group = h->group ? oneLine(h->group->name) : "";
  t->text = fromLine(*h) + replyToLine() + "To: ";
  // The position is taken in the middle of the building, right after "To: ", the field that is
  // left empty for the user.
  t->insertPos = t->text.size();
  t->text += "\nSubject: " + h->subject + "  [" + group + "]\n";
  if (app_resources.ccForward) t->text += "Cc: " + h->user + "\n";
  t->text += "\n";
  return true;
}

std::string composeMessageId(const std::string& host) {
  // The counter tells apart ids made by one process within the same second: at time 1000, process
  // 42 gives "<zaf.1000.42.1@host>" first and then "<zaf.1000.42.2@host>".
  static unsigned long count = 0;
  return "<zaf." + std::to_string(static_cast<long long>(time(nullptr))) + "." +
         std::to_string(static_cast<long>(getpid())) + "." + std::to_string(++count) + "@" +
         host + ">";
}

bool composeSupersedeTemplate(struct Header* h, ComposeTemplate* t) {
  if (!answerCurrentArticle(h)) return false;
  if (!cancelEntitled(*h)) {
    mesgPane(MESG_ERROR, 0, "%s", NOT_ENTITLED_SUPERSEDE);
    freeHeader(h);
    return false;
  }
  if (h->messageId.empty()) {
    mesgPane(MESG_ERROR, 0, "%s", NO_MESSAGE_ID);
    freeHeader(h);
    return false;
  }
  const char* file = h->articleFile && FileCache ? file_cache_file_name(FileCache, h->articleFile)
                                                 : nullptr;
  std::string article;
  int error = 0;
  if (!utReadFile(file, &article, &error)) {
    mesgPane(MESG_ERROR, 0, MSG_CANT_OPEN_ARTICLE, file ? file : "", mesgErrorText(error));
    freeHeader(h);
    return false;
  }
  size_t empty = article.find("\n\n");
  std::string body = empty == std::string::npos ? "" : article.substr(empty + 2);
  t->mode = COMPOSE_POST;
  t->title = cut("Supersede article " + std::to_string(h->article) + " in `" +
                     (h->group ? oneLine(h->group->name) : h->newsgroups) + "'",
                 TITLE_MAX);
  std::string& s = t->text;
  s = fromLine(*h) + replyToLine();
  s += "Path: " + h->path + "!" + h->user + "\n";
  s += "Newsgroups: " + h->newsgroups + "\n";
  s += "Subject: " + h->subject + "\n";
  // References go over unchanged, without the old article's own id, because the new text takes
  // that article's place rather than answering it. Organization is the user's setting from
  // getHeader; it is not read from the article.
  const struct {
    const char* name;
    const std::string& value;
  } kept[] = {{"References", h->references},
              {"Followup-To", h->followupTo},
              {"Distribution", h->distribution},
              {"Keywords", h->keywords},
              {"Organization", h->organization}};
  for (const auto& field : kept)
    if (!field.value.empty()) s += std::string(field.name) + ": " + field.value + "\n";
  // The replacement needs an id of its own, as Supersedes names the old one.
  s += "Message-ID: " + composeMessageId(h->host) + "\n";
  s += "Supersedes: " + h->messageId + "\n\n";
  t->insertPos = s.size();
  s += body;
  t->signature = false;
  return true;
}

bool composeGripeTemplate(struct Header* h, ComposeTemplate* t) {
  if (!getHeader(0, h)) return false;
  t->mode = COMPOSE_GRIPE;
  t->title = composeTitle(t->mode, *h);
  t->text = fromLine(*h) + replyToLine() + "To: " + GRIPE_ADDRESS +
            "\nSubject: GRIPE about ZAF " + ZAF_VERSION + "\n\n";
  // Counted before the template is appended, while text.size() is still the header's length. The
  // first "[" is at offset 41 of the template, so the position is 41 past the header. The template
  // must keep at least one "[", or strchr returns null.
  t->insertPos = t->text.size() + strchr(BUG_TEMPLATE, '[') - BUG_TEMPLATE;
  t->text += BUG_TEMPLATE;
  t->text += "\n";
  return true;
}

// ---- Header rules of responses ----

std::string composeSubjectLine(const struct Header& h) {
  const std::string& s = h.subject;
  // Three spellings are known, each with its blank: "Re: x" stays, while "Re:x" becomes "Re:
  // Re:x". A subject shorter than four characters simply compares unequal.
  bool hasRe = s.compare(0, 4, "Re: ") == 0 || s.compare(0, 4, "RE: ") == 0 ||
               s.compare(0, 4, "re: ") == 0;
  return (hasRe ? "Subject: " : "Subject: Re: ") + s + "\n";
}

// Works in two ways. For a new template it returns the whole header and leaves `text` alone. On a
// switch it returns only the lines that are missing, so what the user has typed in fields already
// there stays, and it removes from `text` the followup fields when there is no followup and the
// mail fields when there is no reply. Inserting the returned lines is left to the caller.
std::string update_headers(const struct Header& h, bool initial, bool doFollowup, bool doReply,
                           std::string* text) {
  std::string lines;
  auto wanted = [&](std::string_view name) {
    return initial || fieldFind(*text, name) == std::string::npos;
  };
  if (wanted("From:")) lines += fromLine(h);
  if (set(app_resources.replyTo) && wanted("Reply-To:")) lines += replyToLine();
  if (wanted("Subject:")) lines += composeSubjectLine(h);
  if (doFollowup) {
    if (wanted("Path:")) lines += "Path: " + h.path + "!" + h.user + "\n";
    if (wanted("Newsgroups:")) {
      bool useFollowupTo = !h.followupTo.empty() && h.followupTo != "poster";
      const std::string& groups = useFollowupTo ? h.followupTo : h.newsgroups;
      lines += "Newsgroups: " + groups + "\n";
      // A limit of 0 turns the warning off; a limit of 3 lets "a,b" pass and warns on "a,b,c".
      int limit = app_resources.warnings.followup.crossPost;
      if (limit != 0 && composeCountGroups(groups) >= limit)
        mesgPane(MESG_WARNING, 0, "%s", FOLLOWUP_CROSSPOST);
      if (app_resources.warnings.followup.followupTo && !h.followupTo.empty() &&
          h.followupTo != h.newsgroups)
        mesgPane(MESG_WARNING, 0, "%s", FOLLOWUP_FROM_FOLLOWUPTO);
    }
    if (wanted("Distribution:")) {
      std::string d = !h.distribution.empty() ? h.distribution : fromC(app_resources.distribution);
      lines += "Distribution: " + d + "\n";
    }
    if (wanted("Followup-To:")) lines += "Followup-To: \n";
    if (wanted("References:")) {
      // The id of the answered article goes last, as the latest in the thread. The double blank
      // left by empty references disappears in trim_references, which rebuilds the line.
      std::string refs = "References: " + h.references + " " + h.messageId + "\n";
      trim_references(&refs);
      lines += refs;
    }
    if (wanted("Organization:")) lines += "Organization: " + h.organization + "\n";
    if (wanted("Keywords:")) lines += "Keywords: " + h.keywords + "\n";
  } else if (!initial) {
    for (const char* name : {"Path:", "Newsgroups:", "Distribution:", "Followup-To:",
                             "References:", "Organization:", "Keywords:"})
      fieldRemoveAll(text, name);
  }
  if (!doReply) {
    if (!initial)
      for (const char* name : {"To:", "Cc:", "X-Newsgroups:", "In-reply-to:"})
        fieldRemoveAll(text, name);
    return lines;
  }
  if (wanted("To:")) lines += "To: " + (!h.replyTo.empty() ? h.replyTo : h.from) + "\n";
  if (app_resources.cc && wanted("Cc:")) lines += "Cc: " + h.user + "\n";
  // X-Newsgroups and In-reply-to are added for a reply by mail alone; a combined response has
  // Newsgroups and References instead.
  if (doFollowup) return lines;
  if (wanted("X-Newsgroups:")) lines += "X-Newsgroups: " + h.newsgroups + "\n";
  if (wanted("In-reply-to:")) lines += "In-reply-to: " + h.messageId + "\n";
  return lines;
}

void composeSwitch(const struct Header& header, int mode, std::string* text) {
  if (!composeModeIsResponse(mode)) return;
  std::string lines =
      update_headers(header, false, composeModeFollowup(mode), composeModeReply(mode), text);
  // The new lines go in at the very front, so they land in the header even when the text starts
  // with its empty line.
  text->insert(0, lines);
}

ComposeButtonStates composeButtonStates(int mode) {
  bool f = composeModeFollowup(mode), r = composeModeReply(mode);
  // A followup alone gives {false, true, true, true}, a reply alone {true, false, true, true} and
  // both together {true, true, false, true}; any other mode gives false four times.
  return {r, f, f != r, f || r};
}

// Rebuilds the line from its field name and its well-formed ids, and returns the new length. When
// it is too long, ids are dropped from the second on, so the start of the thread and its latest
// articles remain.
size_t trim_references(std::string* line) {
  size_t colon = line->find(':');
  std::string name = colon == std::string::npos ? "References:" : line->substr(0, colon + 1);
  std::vector<std::string> ids;
  size_t at = colon == std::string::npos ? 0 : colon + 1;
  while (at < line->size()) {
    size_t b = line->find_first_not_of(" \t\n", at);
    if (b == std::string::npos) break;
    size_t e = line->find_first_of(" \t\n", b);
    if (e == std::string::npos) e = line->size();
    std::string_view word(line->data() + b, e - b);
    // One "<" in front and one ">" at the end are accepted and no others between, so "<a@b><c@d>"
    // run together is left out, as is any plain word.
    if (word.size() >= 2 && word.front() == '<' && word.back() == '>' &&
        word.find('<', 1) == std::string_view::npos && word.find('>') == word.size() - 1)
      ids.emplace_back(word);
    at = e;
  }
  // The length the line would have: name, blank, ids with one blank between, line break.
  size_t length = name.size() + 2;
  for (const std::string& id : ids) length += id.size() + 1;
  if (!ids.empty()) --length;
  size_t drop = 0;  // ids dropped from the second on
  // Twelve ids of 50 characters after "References:" make 13 + 12 * 51 - 1 = 624; dropping three
  // gives 471 and stops, leaving the first id and the last eight. The loop also stops at two ids,
  // so a line with very long ones can remain above 510.
  while (length > 510 && ids.size() - drop > 2) {
    length -= ids[1 + drop].size() + 1;
    ++drop;
  }
  std::string out = name + " ";
  for (size_t i = 0; i < ids.size(); ++i) {
    if (i >= 1 && i < 1 + drop) continue;
    if (i > 0) out += ' ';
    out += ids[i];
  }
  out += '\n';
  *line = std::move(out);
  return line->size();
}

bool getIncludedArticleText(int mode, const struct Header& header, std::string* text) {
  const char* file =
      header.articleFile && FileCache ? file_cache_file_name(FileCache, header.articleFile)
                                      : nullptr;
  std::string quoted;
  std::string prefix = fromC(app_resources.includePrefix);
  // A forwarded article goes in as it is, with neither the command nor the prefix applied.
  if (set(app_resources.includeCommand) && mode != COMPOSE_FORWARD) {
    if (!file) {
      mesgPane(MESG_ERROR, 0, "%s", INCLUDE_COMMAND_FAILED);
      return false;
    }
    std::string line = includeCommandLine(app_resources.includeCommand, prefix, file);
    ProcessStatus status = processRun(processShellCommand(line), nullptr, &quoted);
    // Only a command that could not be started is an error; its exit status is not looked at, and
    // whatever output was collected is used.
    if (!status.started) {
      mesgPane(MESG_ERROR, 0, "%s", INCLUDE_COMMAND_FAILED);
      return false;
    }
  } else {
    std::string article;
    int error = 0;
    if (!utReadFile(file, &article, &error)) {
      mesgPane(MESG_ERROR, 0, MSG_CANT_OPEN_ARTICLE, file ? file : "", mesgErrorText(error));
      return false;
    }
    bool usePrefix = app_resources.includeSep && mode != COMPOSE_FORWARD;
    quoted = quotedLines(article, usePrefix ? prefix : "");
  }
  *text = openingText(mode, header) + quoted;
  if (mode == COMPOSE_FORWARD) *text += "\n------ End of Forwarded Article\n";
  return true;
}

// ---- Fields ----

namespace {

// Returns the index of the line break that ends the last header line: 4 for "A: 1\n\nx". A 0 means
// that the text is empty or starts with its empty line; without an empty line the whole text is
// header.
size_t headerEnd(std::string_view text) {
  if (!text.empty() && text[0] == '\n') return 0;
  size_t e = text.find("\n\n");
  return e == std::string_view::npos ? text.size() : e;
}

// The occurrence of the field before position `before` (exclusive) in the header area.
size_t fieldFindBefore(std::string_view text, std::string_view name, size_t before) {
  // The line break in front ties the match to the start of a line, so "To:" does not hit inside
  // "Reply-To:". The search runs backwards and thus gives the last occurrence.
  std::string needle = "\n";
  needle += name;
  if (before >= 1) {
    size_t hit = text.rfind(needle, before - 1);
    if (hit != std::string_view::npos) return hit + 1;
  }
  // The first line has no line break before it and needs a test of its own.
  if (text.substr(0, name.size()) == name && 0 < before && 0 < headerEnd(text)) return 0;
  return std::string_view::npos;
}

}  // namespace

size_t fieldFind(std::string_view text, std::string_view name) {
  size_t end = headerEnd(text);
  if (end == 0) return std::string_view::npos;  // the text starts with its empty line
  return fieldFindBefore(text, name, end + 1);
}

bool fieldIsMultiple(std::string_view text, std::string_view name) {
  size_t last = fieldFind(text, name);
  if (last == std::string_view::npos || last == 0) return false;
  // In "From: a\nTo: b\nTo: c\n\n" the last "To:" is at 14. With 13 as the bound, the line break
  // at 13, which belongs to it, is left out and the one at 7 is found, so the field is multiple.
  return fieldFindBefore(text, name, last - 1) != std::string_view::npos;
}

bool fieldBounds(std::string_view text, std::string_view name, size_t* start, size_t* end) {
  size_t s = fieldFind(text, name);
  if (s == std::string_view::npos) return false;
  size_t e = s;
  // Lines that start with a blank or a tab continue the field: "To: a,\n b\nCc: c\n" gives 0 and
  // 10 for "To:". The end lies past the last line break, so erasing the range removes whole lines.
  for (;;) {
    size_t newline = text.find('\n', e);
    if (newline == std::string_view::npos) {
      e = text.size();
      break;
    }
    e = newline + 1;
    if (e >= text.size() || (text[e] != ' ' && text[e] != '\t')) break;
  }
  *start = s;
  *end = e;
  return true;
}

// The bounds are found anew for each round, because an erase moves all that follows. Each round
// removes at least the name, so the loop ends; the name must not be empty.
void fieldRemoveAll(std::string* text, std::string_view name) {
  size_t start, end;
  while (fieldBounds(*text, name, &start, &end)) text->erase(start, end - start);
}

std::string fieldValue(std::string_view text, std::string_view name) {
  size_t start, end;
  if (!fieldBounds(text, name, &start, &end)) return "";
  // Only the final line break is taken off below: the blank after the colon and the breaks of
  // continued lines remain, so "To: a,\n b\n" gives " a,\n b".
  std::string value(text.substr(start + name.size(), end - start - name.size()));
  if (!value.empty() && value.back() == '\n') value.pop_back();
  return value;
}
