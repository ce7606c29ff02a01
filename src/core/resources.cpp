/*
 * Supplies the built-in values of the settings record, turns raw settings into ready forms, and
 * builds the usage text. resourcesSetDefaults fills a record, and app_resources starts out that
 * way before main runs. Once the raw strings are in place, resourcesPostProcess rewrites the
 * record in place: words become flag bits, header lists become a lookup tree, and the directory
 * and charset are settled. Strings derived on the way are stored through keepCopy, so the record
 * can hold plain pointers that nobody frees. resourcesRelease undoes the tree and returns the
 * record to its defaults.
 */
#include "core/resources.h"

#include <iconv.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "core/avl.h"
#include "core/error_hnds.h"
#include "core/mesg.h"
#include "core/mesg_strings.h"
#include "core/secret.h"
#include "core/utils.h"
#include "core/version.h"

namespace {

AppResources defaultResources() {
  AppResources r;
  resourcesSetDefaults(&r);
  return r;
}

// A copy that lives for the rest of the run; the store owns it and goes away at exit.
char* keepCopy(const char* text) {
  // A deque leaves existing elements where they are when it grows at the end, so pointers handed
  // out earlier stay valid. A vector would move its strings, and short ones keep their characters
  // inside the string object itself.
  static std::deque<std::string> store;
  return store.emplace_back(text ? text : "").data();
}

bool isSeparator(char c) { return c == ',' || c == ' ' || c == '\t' || c == '\n'; }

// The words of a list setting: separated by commas, blanks, tabs and newlines.
std::vector<std::string> splitWords(const char* text) {
  std::vector<std::string> words;
  std::string word;
  for (const char* p = text; p && *p; ++p) {
    if (isSeparator(*p)) {
      // Runs of separators and leading ones yield no empty words: " a,, b" gives "a" and "b".
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += *p;
    }
  }
  // The last word has no separator after it, so the loop leaves it pending here. A null or empty
  // text gets here with nothing pending and returns an empty list.
  if (!word.empty()) words.push_back(word);
  return words;
}

// A lower-case copy of a header list setting, or null when it is unset or equals `noFilter`.
const char* settleHeaderList(const char* value, const char* noFilter) {
  if (!value) return nullptr;
  char* copy = keepCopy(value);
  // Lower-casing comes before the comparison, so "ALL" counts as "all". The whole text must equal
  // `noFilter`; "all from" stays an ordinary list of two names.
  utDowncase(copy);
  return strcmp(copy, noFilter) == 0 ? nullptr : copy;
}

// Has the callback signature of resourcesConfirmFlags; resourcesPostProcess passes it there, while
// other callers may pass their own function or null.
void reportUnknownConfirm(const char* word) {
  mesgPane(MESG_ERROR, 0, MSG_UNKNOWN_CONFIRM, word);
}

struct ConfirmWord {
  const char* word;
  int bit;
};

// Words are matched exactly, including case, so "ngquit" is unknown. The order of the rows does
// not matter because no word appears twice.
const ConfirmWord CONFIRM_WORDS[] = {
    {"ngExit", CONFIRM_NG_EXIT},       {"ngQuit", CONFIRM_NG_QUIT},
    {"ngCatchUp", CONFIRM_NG_CATCH_UP}, {"ngGetList", CONFIRM_NG_GET_LIST},
    {"ngUnsub", CONFIRM_NG_UNSUB},     {"artCatchUp", CONFIRM_ART_CATCH_UP},
    {"artUnsub", CONFIRM_ART_UNSUB},   {"artFedUp", CONFIRM_ART_FED_UP},
    {"artCancel", CONFIRM_ART_CANCEL},
};

// The words of the header list go into the header tree, in lower case.
void fillHeaderTree(AppResources* r, const char* list) {
  for (const std::string& word : splitWords(list)) {
    // The word is destroyed with the list when the loop ends, so the tree is given a copy that
    // outlives it.
    char* key = keepCopy(word.c_str());
    utDowncase(key);
    // The value 1 is only a marker; the keys carry the information. A negative result is treated
    // as lack of memory and ends the program.
    if (avl_insert(r->headerTree, key, reinterpret_cast<void*>(1)) < 0)
      ehErrorExitZAF(MSG_OUT_OF_MEMORY);
  }
}

// The temporary directory: the setting, else TMPDIR, else /tmp; tilde-expanded, owned.
const char* settleTmpDir(const char* value) {
  // Only a null setting falls through to the next choice. An empty tmpDir setting, or an empty
  // TMPDIR, is taken as given and does not lead to /tmp.
  std::string setting = value ? value : getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp";
  const char* expanded = utTildeExpand(setting.c_str());
  return expanded ? keepCopy(expanded) : nullptr;
}

// The fallback charset of undeclared 8-bit text (the MIME decoder gets it at start-up, see
// app/startup.h settleResources); a name the converter does not know is reported and the default
// kept.
void settleFallbackCharset(AppResources* r) {
  const char* name = r->fallbackCharset;
  if (!name || !*name) name = "WINDOWS-1252";
  // The converter is opened only to find out whether the name is known; nothing is converted, and
  // the descriptor is closed again at once.
  iconv_t cd = iconv_open("UTF-8", name);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    mesgPane(MESG_ERROR, 0, "Unknown character set `%s' in fallbackCharset; WINDOWS-1252 used.",
             name);
    name = "WINDOWS-1252";
  } else {
    iconv_close(cd);
  }
  // The pointer is either the setting's own string or a literal, so no copy is needed.
  r->fallbackCharset = name;
}

// One entry per option, with tabs lining up the descriptions; resourcesUsageText adds the final
// newline. Some entries are built from adjacent literals that the language joins, so a comma
// between those pieces would split one option into two entries, and a dropped comma elsewhere
// would merge two options.
const char* const USAGE_LINES[] = {
    "\t-addButtonList\t\tList of Add mode buttons",
    "\t-allButtonList\t\tList of All mode buttons",
    "\t-artButtonList\t\tList of Article mode buttons (top box)",
    "\t-artSpecButtonList\tList of Article mode buttons (bottom box)",
    "\t+/-articleScrollBack\tScroll back to current article after performing\n\t\t\t\toperations on "
    "others in article mode",
    "\t+/-authorFullName\tUse author's fullname in article list",
    "\t-breakLength\t\tLength of line at which line wrapping begins",
    "\t-busyIconName\t\tIcon name used when busy",
    "\t-busyIconPixmap\t\tIcon pixmap used when busy",
    "\t-cacheFile file\tZAF variable/active cache filename",
    "\t-cancelCount number\tNumber of articles to search before popping up\n\t\t\t\tthe cancel "
    "button",
    "\t+/-cc\t\t\tInclude 'Cc: user' in replies",
    "\t+/-ccForward\t\tInclude 'Cc: user' in forwarded messages",
    "\t-confirm\t\tTurn on/off confirmation boxes",
    "\t-deadLetters file\tFile to store failed postings/messages",
    "\t-defaultLines number\tDefault number of lines above cursor",
    "\t+/-discardOld\t\tDiscard unshown articles when onlyShow is in effect",
    "\t+/-displayLineCount\tDisplay line count in the subject index",
    "\t+/-displayLocalTime\t\tDisplay local time in the Date: field",
    "\t-distribution\t\tDefault distribution for messages",
    "\t-editorCommand\t\tEditor to use (defaults to the toolkit editor)",
    "\t+/-executableSignatures\tExecute signature files that are executable\n\t\t\t\tto get "
    "signature text",
    "\t+/-fullNewsrc\t\tNewsrc file should contain all known newsgroups",
    "\t-geometry WxH+X+Y\tSize and position of window",
    "\t-hiddenHost host\tHost name to put in \"From\" lines\n\t\t\t\tof composed messages",
    "\t-iconGeometry +X+Y\tPosition of icon",
    "\t-iconName\t\tIcon name used when unread articles",
    "\t-iconPixmap\t\tIcon used when unread articles",
    "\t-ignoreNewsgroups list\tRegexps of valid newsgroups to ignore",
    "\t-includeCommand\t\tCommand to use for article insertions\n\t\t\t\t(defaults to the toolkit "
    "editor)",
    "\t+/-includeHeader\tInclude original article's header",
    "\t-includePrefix\t\tPrefix for included lines",
    "\t+/-includeSep\t\tPut prefix in front of included lines",
    "\t+/-info\t\t\tPut all information in the message pane",
    "\t+/-killFiles\t\tTurn on/off the use of kill files",
    "\t-leaveHeaders list\tHeaders to leave",
    "\t-lineLength\t\tLength of lines for article postings",
    "\t+/-localSignatures\tSearch for signature files as for local\n\t\t\t\tkill files",
    "\t+/-lockFile\t\tname of the ZAF lock file",
    "\t-mailer\t\t\tMailer to use",
    "\t-maxGroups number\tMost newsgroups accepted in the server's list",
    "\t-maxLines number\tMaximum number of lines above cursor (if\n\t\t\t\tnegative, minimum number "
    "below cursor)",
    "\t-minLines number\tMinimum number of lines above cursor",
    "\t-newsrcFile file\t.newsrc filename",
    "\t-ngButtonList\t\tList of Newsgroup mode buttons",
    "\t+/-nntpClearLogin\tAllow a login without TLS when TLS is optional",
    "\t-nntpServer name\tNNTP server",
    "\t-nntpTLS mode\t\tEncryption: off, starttls, optional or tls",
    "\t-nntpTLSCA file\t\tFile or directory of trusted certificates",
    "\t-onlyShow num\t\tOnly show the last num articles in a newsgroup",
    "\t-organization\t\tName of your organization",
    "\t+/-pageArticles\t\tSpacebar scrolls the current article",
    "\t-pointerBackground color background color of mouse cursor",
    "\t-pointerForeground color foreground color of mouse cursor",
    "\t-prefetchMax\t\tMaximum number of articles to prefetch",
    "\t-printCommand\t\tCommand to use to print out an article",
    "\t-replyTo\t\tValue used for the Reply-To field",
    "\t-rescanTime\t\tIdle time before checking for new articles",
    "\t+/-resetSave\t\tReset the save dialog string upon entering\n\t\t\t\teach newsgroup",
    "\t-saveDir directory\tDirectory for saving files",
    "\t-saveMode mode\t\tMethod of saving articles",
    "\t-saveNewsrcFile file\tSaved .newsrc filename",
    "\t-savePostings file\tFile to save postings/messages",
    "\t-saveString\t\tString to use in the save dialog",
    "\t-signatureFile file\tSignature file for posting",
    "\t+/-signatureNotify\tNotify user which signature file is being used",
    "\t+/-sortedSubjects\tSubject sorting order",
    "\t+/-stayInArticleMode\tSwitch to the next newsgroup whenever possible\n\t\t\t\tinstead of "
    "exiting article mode",
    "\t-stripHeaders list\tHeaders to strip",
    "\t+/-subjectRead\t\tChange default from next unread to subject next",
    "\t-tmpDir\t\t\tTemporary article directory",
    "\t-topLines number\tNumber of lines used by the top window",
    "\t+/-typeAhead\t\tEnable typeahead",
    "\t+/-unreadIconName\tIcon name used when unread articles",
    "\t+/-unreadIconPixmap\tIcon pixmap used when unread articles",
    "\t+/-updateNewsrc\t\tUpdate the .newsrc file each time a group\n\t\t\t\tis exited",
    "\t-verboseKill actions\tNotify user of specified actions when\n\t\t\t\tprocessing KILL files",
    "\t-watchUnread\t\tList of news groups to monitor",
};

}  // namespace

// At this point headerTree is null and the flag words are zero; they get their values in
// resourcesPostProcess.
AppResources app_resources = defaultResources();

const char* resourcesDefaultIconName() { return "zaf"; }

const char* resourcesDefaultTitle() {
  // Built on the first call, which may come from the initialiser of app_resources, before main.
  // Being static, it keeps the returned pointer valid afterwards.
  static const std::string title = std::string("zaf - version ") + ZAF_VERSION;
  return title.c_str();
}

void resourcesSetDefaults(AppResources* r) {
  *r = AppResources{};
// The list header is expanded here with assignments, while the struct expands the same list into
// fields, so a new entry there gets both its field and its default. Pixels and pixmaps expand to
// nothing and keep the zero from the value-initialised record.
#define ZAF_STRING(name, cls, def) r->name = def;
#define ZAF_BOOLEAN(name, cls, def) r->name = def;
#define ZAF_INT(name, cls, def) r->name = def;
#define ZAF_PIXEL(name, cls, xDefault)
#define ZAF_PIXMAP(name, cls)
#include "core/resource_list.h"
#undef ZAF_STRING
#undef ZAF_BOOLEAN
#undef ZAF_INT
#undef ZAF_PIXEL
#undef ZAF_PIXMAP
  // These assignments come after the list and so replace whatever default it gives for the same
  // fields. The warnings are not in the list and get their defaults only here.
  r->iconName = resourcesDefaultIconName();
  r->title = resourcesDefaultTitle();
  r->warnings.followup.followupTo = true;
  r->warnings.followup.crossPost = 2;
  r->warnings.posting.followupTo = 5;
  r->warnings.posting.crossPost = 10;
  r->verifyFrom = true;
  r->verifyFromCommand = "/usr/lib/sendmail -bv";
  r->mailNameFile = "/etc/mailname";
  r->resolverConfigFile = "/etc/resolv.conf";
}

void resourcesRelease(AppResources* r) {
  // The tree goes first, because the reset overwrites the record's pointer to it. Its keys belong
  // to the store of keepCopy and stay there.
  avl_free_table(r->headerTree, nullptr, nullptr);
  resourcesSetDefaults(r);
}

int resourcesSaveModeFlags(const char* saveMode) {
  auto has = [saveMode](const char* word) { return utSubstring(saveMode, word) != 0; };
  int flags = 0;
  // The first match wins, so a text with both "mailbox" and "formfeed" selects the mailbox format.
  // For example, "mailbox noheaders" gives 1 + 32 + 256 = 289, and a text with none of the words
  // gives 2 + 16 + 256 = 274.
  if (has("mailbox"))
    flags |= SAVE_MAILBOX;
  else if (has("formfeed"))
    flags |= SAVE_FORMFEED;
  else
    flags |= SAVE_NORMAL;
  flags |= has("noheaders") ? SAVE_NOHEADERS : SAVE_HEADERS;
  flags |= has("subdirs") ? SAVE_SUBDIRS : SAVE_ONEDIR;
  return flags;
}

int resourcesConfirmFlags(const char* confirm, void (*unknownWord)(const char* word)) {
  int flags = 0;
  // A null or empty setting has no words and gives 0. Repeated words set the same bit again, so
  // "ngQuit,artCancel,ngQuit" gives 2 | 64 = 66.
  for (const std::string& word : splitWords(confirm)) {
    bool known = false;
    for (const ConfirmWord& entry : CONFIRM_WORDS) {
      if (word == entry.word) {
        flags |= entry.bit;
        known = true;
        break;
      }
    }
    // An unknown word does not stop the scan; the known words around it still count.
    if (!known && unknownWord) unknownWord(word.c_str());
  }
  return flags;
}

// Expects raw settings and a record without a tree: headerTree is overwritten, so a record already
// processed has to go through resourcesRelease first.
void resourcesPostProcess(AppResources* r) {
  r->saveModeFlags = resourcesSaveModeFlags(r->saveMode);

  r->headerTree = avl_init_table(avl_strcmp);
  if (!r->headerTree) ehErrorExitZAF(MSG_OUT_OF_MEMORY);
  // With neither list set this mode stays and the tree is empty, which means no header is hidden.
  r->headerMode = STRIP_HEADERS;
  r->leaveHeaders = settleHeaderList(r->leaveHeaders, "all");
  r->stripHeaders = settleHeaderList(r->stripHeaders, "none");
  // Tested after both lists are settled, so only two real filters conflict. leaveHeaders "all"
  // together with stripHeaders "path" passes, since "all" has already become null.
  if (r->leaveHeaders && r->stripHeaders)
    ehErrorExitZAF(MSG_HEADER_LISTS);
  if (r->leaveHeaders) {
    r->headerMode = LEAVE_HEADERS;
    fillHeaderTree(r, r->leaveHeaders);
  } else if (r->stripHeaders) {
    fillHeaderTree(r, r->stripHeaders);
  }

  r->confirmFlags = resourcesConfirmFlags(r->confirm, reportUnknownConfirm);

  r->tmpDir = settleTmpDir(r->tmpDir);

  settleFallbackCharset(r);

  // An empty command counts as unset, so later code needs to test only for null.
  if (r->editorCommand && !*r->editorCommand) r->editorCommand = nullptr;
  // With an editor command set, both lengths are forced to 0, whatever the user configured for
  // them.
  if (r->editorCommand) {
    r->breakLength = 0;
    r->lineLength = 0;
  }

  // The variable's text moves into secret memory; children (editor, mailer, authenticator
  // command) do not inherit it.
  if (const char* auth = secretTakeAuthenticatorFromEnvironment("NNTPAUTH")) r->authenticator = auth;
}

std::string resourcesUsageText(int argc, char** argv) {
  std::string text = "Unknown options:";
  for (int i = 1; i < argc; ++i) {
    // Arguments containing a colon are left out of the list: "-foo host:0 bar" is reported as
    // "-foo bar".
    if (strchr(argv[i], ':')) continue;
    text += ' ';
    text += argv[i];
  }
  text += "\n\nusage: ";
  // The argument vector may be empty or start with null, hence the fixed name as a fallback.
  text += argc > 0 && argv[0] ? argv[0] : "zaf";
  text += "\n [options] [-display host:display]\n";
  for (const char* line : USAGE_LINES) {
    text += line;
    text += '\n';
  }
  return text;
}

void usage(int argc, char** argv) {
  std::string text = resourcesUsageText(argc, argv);
  fputs(text.c_str(), stdout);
  fflush(stdout);
  exit(0);
}
