#pragma once

// The user's address in outgoing messages, without the display: where the host part of From
// addresses comes from (the configured names, the answer remembered from the domain dialog, the
// machine's own names and the resolver's domain), and what the answer of the From address check
// means.  compose.cpp gathers the facts (environment, resources, host database, files) and asks
// the user; these functions only decide, so that tables can test them.

#include <string>
#include <string_view>

struct ProcessStatus;

// ---- The host of From addresses ------------------------------------------------------------

// Where the host was found, in the order of the search.
enum MailHostSource {
  MAILHOST_NONE = 0,
  MAILHOST_HIDDEN,      // HIDDENHOST or the hiddenHost resource, or the machine name, has a dot
  MAILHOST_DOMAIN,      // the domainName resource, else DOMAIN, completes it
  MAILHOST_REMEMBERED,  // the answer of the domain dialog kept in the cache file
  MAILHOST_CANONICAL,   // the machine's canonical name in the host database
  MAILHOST_MAILNAME,    // the system's mail name (/etc/mailname)
  MAILHOST_RESOLVER,    // the resolver's domain ("domain" or first "search" of resolv.conf)
};

// What the search looks at; an empty text is absent.
struct MailHostFacts {
  std::string hiddenHost;      // HIDDENHOST, else the hiddenHost resource
  std::string machine;         // the machine's name (gethostname)
  std::string canonical;       // its canonical name
  std::string domain;          // the domainName resource, else DOMAIN
  std::string remembered;      // the domain dialog's answer kept from an earlier run
  std::string mailName;        // the mail name file's first line
  std::string resolverDomain;  // from the resolver's configuration
};

// The result: the host for From lines, and a user name when an address was given (else empty:
// the user's name stays as getUser has it).
struct MailHost {
  std::string user;
  std::string host;
  MailHostSource source = MAILHOST_NONE;
};

// The search.  The hidden host (HIDDENHOST or hiddenHost, else the machine name) is used as it
// is when it has a dot; otherwise it is completed by, in this order: the configured domain, the
// remembered answer, the canonical name and then the mail name (these two only for the
// machine's own name, which they replace, and only when they have a dot), the resolver's
// domain.  False when none gives a domain (*result then has source MAILHOST_NONE).
bool mailHostFind(const MailHostFacts& facts, MailHost* result);

// The hidden host the search starts from: facts.hiddenHost, else facts.machine.
std::string mailHostHidden(const MailHostFacts& facts);

// `host` completed by the domain `domain`: with or without its leading dot ("walk.test" and
// ".walk.test" both make "vm.walk.test" of "vm"); a domain that already starts with the host and
// a dot (and no leading dot) is taken as the whole name.  Empty when the domain is no domain (empty, only dots, or
// with blanks or "@").
std::string mailHostJoin(const std::string& host, std::string_view domain);

// The answer of the domain dialog (or the remembered one): an address "user@host" gives both;
// anything else is a domain for mailHostJoin.  False when it is neither.
bool mailHostFromAnswer(std::string_view answer, const std::string& hidden, MailHost* result);

// The mail name file's text: its first line without surrounding blanks; empty when that has no
// dot (a bare machine name is no domain) or holds blanks.
std::string mailHostMailName(std::string_view text);

// The resolver configuration's domain: the first word of the last "domain" or "search" line
// (the resolver takes the last one); empty when there is none or it is ".".
std::string mailHostResolverDomain(std::string_view text);

// ---- The From address check -----------------------------------------------------------------

enum FromCheckVerdict {
  FROM_CHECK_ACCEPTED = 0,  // status 0
  FROM_CHECK_REFUSED,       // the check says the address is bad: back to the text
  FROM_CHECK_UNDECIDED,     // the check could not tell: the user decides
};

// What the check's end means.  Accepted: status 0.  Undecided: the program could not be started,
// was killed by a signal, or exited with a status that tells of the check itself rather than of
// the address (sysexits: 64 EX_USAGE, 66 EX_NOINPUT, 69 EX_UNAVAILABLE, 70 EX_SOFTWARE,
// 71 EX_OSERR, 72 EX_OSFILE, 73 EX_CANTCREAT, 74 EX_IOERR, 75 EX_TEMPFAIL, 76 EX_PROTOCOL,
// 77 EX_NOPERM, 78 EX_CONFIG; the shell's 126 and 127); and any failure when `ownDomain` (the
// address is in the host's own domain, which a mail system that cannot resolve anything refuses
// too).  Refused: every other status (65 EX_DATAERR, 67 EX_NOUSER, 68 EX_NOHOST, exim's 2, the
// plain 1 of a script...).
FromCheckVerdict fromCheckVerdict(const ProcessStatus& status, bool ownDomain);

// The domain of a From value ("a@b.c (Name)", "Name <a@b.c>"): what follows the "@" of the
// address, lower case; empty when there is none.
std::string fromAddressDomain(std::string_view value);

// True when the From value's domain is `host` or `realHost`, or the domain of either (what
// follows its first dot, when that still has a dot), or a name in that domain.
bool fromAddressIsOwn(std::string_view value, const std::string& host,
                      const std::string& realHost);
