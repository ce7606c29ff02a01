// The host of From addresses and the verdicts of the From address check.
#include "compose/identity.h"

#include "core/process.h"

namespace {

std::string trimmedText(std::string_view text) {
  size_t b = text.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return "";
  size_t e = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(b, e - b + 1));
}

bool hasBlank(std::string_view text) {
  return text.find_first_of(" \t\r\n") != std::string_view::npos;
}

bool hasDot(std::string_view text) { return text.find('.') != std::string_view::npos; }

// Changes only the ASCII letters, so the result does not depend on the locale.
std::string lowered(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = c - 'A' + 'a';
  return text;
}

// What follows the first dot of a name, when that is still a domain of two labels or more.
std::string domainOf(const std::string& name) {
  // "news.walk.test" gives "walk.test", but "walk.test" gives nothing. A bare last label such as
  // "test" would otherwise make every address below it count as the user's own.
  size_t dot = name.find('.');
  if (dot == std::string::npos) return "";
  std::string rest = name.substr(dot + 1);
  return hasDot(rest) ? rest : "";
}

// The words of a line.
std::string firstWordAfter(std::string_view line, size_t at) {
  size_t b = line.find_first_not_of(" \t", at);
  if (b == std::string_view::npos) return "";
  // A carriage return also ends the word, so lines ending in "\r\n" leave no stray character in
  // it.
  size_t e = line.find_first_of(" \t\r", b);
  return std::string(line.substr(b, e == std::string_view::npos ? std::string_view::npos : e - b));
}

}  // namespace

std::string mailHostHidden(const MailHostFacts& facts) {
  return facts.hiddenHost.empty() ? facts.machine : facts.hiddenHost;
}

// For the host "vm", both "walk.test" and ".walk.test" give "vm.walk.test", and "vm.walk.test"
// stays as it is, while ".vm.walk.test" gives "vm.vm.walk.test". An empty result means the domain
// is unusable: blank, made of dots only, or containing a blank or "@".
std::string mailHostJoin(const std::string& host, std::string_view domain) {
  std::string d = trimmedText(domain);
  if (hasBlank(d) || d.find('@') != std::string::npos) return "";
  size_t first = d.find_first_not_of('.');
  if (first == std::string::npos) return "";
  bool leadingDot = first > 0;
  d.erase(0, first);
  if (host.empty()) return d;
  // "vm.walk.test" for the machine "vm" names the machine, not a domain below it; with its
  // leading dot a value is always a domain.
  if (!leadingDot && d.size() > host.size() && d.compare(0, host.size(), host) == 0 &&
      d[host.size()] == '.')
    return d;
  return host + "." + d;
}

// Accepts a whole address, which sets user and host, or a domain alone, which is joined to
// `hidden` and leaves the user empty. *result is written only on success.
bool mailHostFromAnswer(std::string_view answer, const std::string& hidden, MailHost* result) {
  std::string a = trimmedText(answer);
  size_t at = a.rfind('@');
  if (at != std::string::npos) {
    std::string user = a.substr(0, at), host = a.substr(at + 1);
    if (user.empty() || host.empty() || hasBlank(a) || host.find('@') != std::string::npos ||
        host.front() == '.' || !hasDot(host))
      return false;
    result->user = user;
    result->host = host;
    return true;
  }
  std::string host = mailHostJoin(hidden, a);
  // The join alone does not ensure a dot: with an empty `hidden`, the answer "test" comes back as
  // "test" and is refused here.
  if (host.empty() || !hasDot(host)) return false;
  result->user.clear();
  result->host = host;
  return true;
}

// Tries the sources from the most explicit to the least and stops at the first usable one: the
// hidden or machine name if it has a dot, the set domain, the remembered answer, the machine's
// full names, the resolver's domain. An unusable value is passed over, not reported. On false
// *result holds its defaults.
bool mailHostFind(const MailHostFacts& facts, MailHost* result) {
  *result = MailHost{};
  const std::string hidden = mailHostHidden(facts);
  auto found = [&](std::string host, MailHostSource source) {
    result->host = std::move(host);
    result->source = source;
    return true;
  };
  if (hasDot(hidden)) return found(hidden, MAILHOST_HIDDEN);
  if (!facts.domain.empty()) {
    std::string host = mailHostJoin(hidden, facts.domain);
    if (!host.empty()) return found(host, MAILHOST_DOMAIN);
  }
  if (!facts.remembered.empty()) {
    MailHost answer;
    // Unlike the other sources, a remembered answer may carry a user name too, so the whole result
    // is copied before its source is set.
    if (mailHostFromAnswer(facts.remembered, hidden, &answer)) {
      *result = answer;
      result->source = MAILHOST_REMEMBERED;
      return true;
    }
  }
  // The machine's full names say nothing about another host named by HIDDENHOST.
  if (facts.hiddenHost.empty()) {
    if (hasDot(facts.canonical) && !hasBlank(facts.canonical))
      return found(facts.canonical, MAILHOST_CANONICAL);
    std::string mailName = mailHostMailName(facts.mailName);
    if (!mailName.empty()) return found(mailName, MAILHOST_MAILNAME);
  }
  if (!facts.resolverDomain.empty()) {
    std::string host = mailHostJoin(hidden, facts.resolverDomain);
    if (!host.empty()) return found(host, MAILHOST_RESOLVER);
  }
  return false;
}

std::string mailHostMailName(std::string_view text) {
  std::string line = trimmedText(text.substr(0, text.find('\n')));
  // The dot test also rejects an empty line, which must happen before front() and back() are
  // called below.
  if (!hasDot(line) || hasBlank(line) || line.find('@') != std::string::npos) return "";
  if (line.front() == '.' || line.back() == '.') return "";
  return line;
}

// Reads text in the style of resolv.conf. A later "domain" or "search" line replaces an earlier
// one, and only the first name of a search list is used: "search walk.test lab.test" gives
// "walk.test".
std::string mailHostResolverDomain(std::string_view text) {
  std::string domain;
  size_t at = 0;
  while (at < text.size()) {
    size_t e = text.find('\n', at);
    std::string_view line = text.substr(at, e == std::string_view::npos ? std::string_view::npos
                                                                         : e - at);
    at = e == std::string_view::npos ? text.size() : e + 1;
    for (std::string_view keyword : {"domain", "search"}) {
      // The keyword must begin the line and be followed by a blank or tab, so a longer word such
      // as "domainname" does not match.
      if (line.substr(0, keyword.size()) == keyword && line.size() > keyword.size() &&
          (line[keyword.size()] == ' ' || line[keyword.size()] == '\t'))
        domain = firstWordAfter(line, keyword.size());
    }
  }
  // The join with an empty host serves only as a validity test. The domain is returned as written,
  // because a leading dot still matters when mailHostFind joins it to the host.
  if (mailHostJoin("", domain).empty()) return "";
  return domain;
}

// Refuses an address only when the command ran to its end and its exit status speaks against the
// address. A command that did not start or did not exit normally proves nothing, and the user's
// own domain is never refused.
FromCheckVerdict fromCheckVerdict(const ProcessStatus& status, bool ownDomain) {
  if (processSucceeded(status)) return FROM_CHECK_ACCEPTED;
  if (!status.started || !status.exited) return FROM_CHECK_UNDECIDED;
  if (ownDomain) return FROM_CHECK_UNDECIDED;
  // The listed codes describe trouble with the command or the system. The rest, such as 1 or 68
  // (EX_NOHOST), are taken as a verdict on the address.
  switch (status.exitCode) {
    case 64:   // EX_USAGE: the command line is wrong, not the address
    case 66:   // EX_NOINPUT
    case 69:   // EX_UNAVAILABLE
    case 70:   // EX_SOFTWARE
    case 71:   // EX_OSERR
    case 72:   // EX_OSFILE
    case 73:   // EX_CANTCREAT
    case 74:   // EX_IOERR
    case 75:   // EX_TEMPFAIL
    case 76:   // EX_PROTOCOL
    case 77:   // EX_NOPERM
    case 78:   // EX_CONFIG
    case 126:  // found but not executable
    case 127:  // not found
      return FROM_CHECK_UNDECIDED;
    default:
      return FROM_CHECK_REFUSED;
  }
}

std::string fromAddressDomain(std::string_view value) {
  std::string_view v = value;
  size_t open = v.find('<');
  if (open != std::string_view::npos) {
    size_t close = v.find('>', open);
    v = v.substr(open + 1, close == std::string_view::npos ? std::string_view::npos
                                                           : close - open - 1);
  }
  size_t at = v.find('@');
  if (at == std::string_view::npos) return "";
  size_t end = v.find_first_of(" \t\n(>,", at + 1);
  std::string domain(v.substr(at + 1, end == std::string_view::npos ? std::string_view::npos
                                                                   : end - at - 1));
  while (!domain.empty() && domain.back() == '.') domain.pop_back();
  return lowered(domain);
}

bool fromAddressIsOwn(std::string_view value, const std::string& host,
                      const std::string& realHost) {
  std::string domain = fromAddressDomain(value);
  if (domain.empty()) return false;
  // Either name may match, and an empty one is skipped. For "news.walk.test" the own domains are
  // that name, "walk.test" and anything below it, such as "lab.walk.test".
  for (const std::string& name : {host, realHost}) {
    std::string n = lowered(name);
    if (n.empty()) continue;
    if (domain == n) return true;
    std::string d = domainOf(n);
    if (d.empty()) continue;
    if (domain == d) return true;
    // The character before the matching end must be a dot, so "sidewalk.test" is not taken for a
    // part of "walk.test". The length test comes first and keeps both positions inside the string.
    if (domain.size() > d.size() + 1 && domain.compare(domain.size() - d.size(), d.size(), d) == 0 &&
        domain[domain.size() - d.size() - 1] == '.')
      return true;
  }
  return false;
}
