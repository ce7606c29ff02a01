// The search for the host of From addresses, the answers of the domain dialog, the system files
// it reads, and the verdicts of the From address check.
#include "compose/identity.h"

#include <gtest/gtest.h>

#include "core/process.h"

namespace {

// Checks host search, dialog answers, system file parsing and address verdicts as pure functions
// driven by tables. The facts that would come from the system are passed in as strings, and
// process results are filled in by hand, so no lookup is made and no program is run. The helper
// here builds one set of facts, with the last three empty unless a case needs them. Each failure
// prints the case's label or input, since many cases share one assertion.
MailHostFacts F(const char* hidden, const char* machine, const char* canonical,
                const char* domain, const char* remembered = "", const char* mailName = "",
                const char* resolverDomain = "") {
  // The values are matched to the fields by position. The parameters share one type, so two
  // swapped arguments would still compile.
  return {hidden, machine, canonical, domain, remembered, mailName, resolverDomain};
}

TEST(MailHost, SearchOrder) {
  // The rows fix the order of the search: a name that already has a dot, the configured domain,
  // the remembered answer, the canonical name, the mail name, the resolver's domain. A domain is
  // joined to the short host, so `vm` with `walk.test` gives `vm.walk.test`, while a canonical
  // name or mail name is taken as the whole host. With a hidden host such as `news`, those two are
  // passed over and the resolver's domain gives `news.res.test`.
  const struct {
    const char* what;
    MailHostFacts facts;  // hidden host, machine, canonical, domain, remembered, mail name,
                          // resolver domain
    const char* host;  // null: nothing found
    // Names the fact that decided the result. A machine name that has its own dot is reported as
    // MAILHOST_HIDDEN as well.
    MailHostSource source;
    const char* user;
  } cases[] = {
      {"a machine name with a dot is used as it is", F("", "vm.walk.test", "", ".other.test"),
       "vm.walk.test", MAILHOST_HIDDEN, ""},
      {"a hidden host with a dot is used as it is", F("news.example.org", "vm", "", ".x.test"),
       "news.example.org", MAILHOST_HIDDEN, ""},
      {"the configured domain with its dot", F("", "vm", "", ".walk.test"), "vm.walk.test",
       MAILHOST_DOMAIN, ""},
      {"the configured domain without a dot means the same", F("", "vm", "", "walk.test"),
       "vm.walk.test", MAILHOST_DOMAIN, ""},
      {"a full name given as domain is the machine's name", F("", "vm", "", "vm.walk.test"),
       "vm.walk.test", MAILHOST_DOMAIN, ""},
      {"with its leading dot a value is always a domain", F("", "vm", "", ".vm.walk.test"),
       "vm.vm.walk.test", MAILHOST_DOMAIN, ""},
      {"the hidden host gets the domain", F("news", "vm", "vm.lan.test", ".walk.test"),
       "news.walk.test", MAILHOST_DOMAIN, ""},
      {"the configured domain before the remembered answer",
       F("", "vm", "", ".walk.test", "me@else.test"), "vm.walk.test", MAILHOST_DOMAIN, ""},
      {"a remembered domain", F("", "vm", "vm.lan.test", "", "walk.test"), "vm.walk.test",
       MAILHOST_REMEMBERED, ""},
      {"a remembered address gives the user too", F("", "vm", "", "", "ann@walk.test"),
       "walk.test", MAILHOST_REMEMBERED, "ann"},
      {"the canonical name", F("", "vm", "vm.lan.test", "", "", "mail.test"), "vm.lan.test",
       MAILHOST_CANONICAL, ""},
      {"the mail name after a canonical name without a dot",
       F("", "vm", "vm", "", "", "walk.test\n", "res.test"), "walk.test", MAILHOST_MAILNAME, ""},
      {"a mail name without a dot is no domain", F("", "vm", "vm", "", "", "vm\n", "res.test"),
       "vm.res.test", MAILHOST_RESOLVER, ""},
      {"the machine's names say nothing of a hidden host",
       F("news", "vm", "vm.lan.test", "", "", "walk.test", "res.test"), "news.res.test",
       MAILHOST_RESOLVER, ""},
      {"nothing at all", F("", "vm", "vm", "", "", "vm\n", ""), nullptr, MAILHOST_NONE, ""},
      {"a domain of dots and a blank one are none", F("", "vm", "", "..", "a b"), nullptr,
       MAILHOST_NONE, ""},
  };
  for (const auto& c : cases) {
    MailHost found;
    bool ok = mailHostFind(c.facts, &found);
    EXPECT_EQ(ok, c.host != nullptr) << c.what;
    EXPECT_EQ(found.source, c.source) << c.what;
    // A null host marks a failed search and cannot be compared as a string. The source and the
    // user are still checked, as they must be MAILHOST_NONE and empty.
    if (c.host) {
      EXPECT_EQ(found.host, c.host) << c.what;
    }
    EXPECT_EQ(found.user, c.user) << c.what;
  }
}

TEST(MailHost, DialogAnswers) {
  // Without an `@` the answer is a domain for the machine `vm`, or its full name if it already
  // starts with `vm.`. With an `@` the part behind it is the host as typed, which needs a dot and
  // must not start with one. So `test` is accepted as `vm.test`, but `ann@localhost` is refused.
  const struct {
    const char* answer;
    // An empty string is an accepted answer that names no user, which differs from null.
    const char* user;  // null: refused
    const char* host;
  } cases[] = {
      {"walk.test", "", "vm.walk.test"},
      {" .walk.test ", "", "vm.walk.test"},
      {"vm.walk.test", "", "vm.walk.test"},
      {"root@vm.walk.test", "root", "vm.walk.test"},
      {"ann@walk.test", "ann", "walk.test"},
      {"test", "", "vm.test"},  // a domain of one label, as typed
      {"", nullptr, nullptr},
      {"...", nullptr, nullptr},
      {"walk test", nullptr, nullptr},
      {"@walk.test", nullptr, nullptr},
      {"ann@", nullptr, nullptr},
      {"ann@localhost", nullptr, nullptr},
      {"ann@.walk.test", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    MailHost found;
    bool ok = mailHostFromAnswer(c.answer, "vm", &found);
    if (!c.user) {
      EXPECT_FALSE(ok) << "[" << c.answer << "]";
      continue;
    }
    ASSERT_TRUE(ok) << c.answer;
    EXPECT_EQ(found.user, c.user) << c.answer;
    EXPECT_EQ(found.host, c.host) << c.answer;
  }
}

TEST(MailHost, SystemFiles) {
  // A later line replaces an earlier one, and a search list counts with its first name: `domain
  // first.test` followed by `search later.test other.test` gives `later.test`. The keyword has to
  // match as a whole word, so `searchx` is ignored, and a missing final newline does no harm.
  const struct {
    const char* text;
    const char* domain;
  } resolver[] = {
      {"nameserver 10.0.0.1\n", ""},
      {"domain walk.test\nnameserver 10.0.0.1\n", "walk.test"},
      {"search a.test b.test\n", "a.test"},
      {"domain first.test\nsearch later.test other.test\n", "later.test"},
      {"search .\n", ""},
      {"# domain commented.test\nsearchx no.test\n", ""},
      {"domain\ttab.test", "tab.test"},
  };
  for (const auto& c : resolver) EXPECT_EQ(mailHostResolverDomain(c.text), c.domain) << c.text;
  // The first line counts, with the blanks around it removed. It must contain a dot, must not
  // start with one, and must hold neither an inner blank nor an `@`; otherwise the result is
  // empty.
  const struct {
    const char* text;
    const char* name;
  } mailNames[] = {
      {"vm.walk.test\n", "vm.walk.test"}, {"  walk.test  \nsecond.test\n", "walk.test"},
      {"vm\n", ""}, {"", ""}, {"a b.test\n", ""}, {".walk.test\n", ""}, {"x@walk.test\n", ""},
  };
  for (const auto& c : mailNames) EXPECT_EQ(mailHostMailName(c.text), c.name) << c.text;
}

// Describes a child that started and ended by itself; the start error and the signal keep their
// defaults.
ProcessStatus exitedWith(int code) {
  ProcessStatus s;
  s.started = true;
  s.exited = true;
  s.exitCode = code;
  return s;
}

TEST(FromCheck, Verdicts) {
  ProcessStatus missing;
  // `started` and `exited` keep their defaults, so the exit code must not be read as an answer
  // here.
  missing.startError = 2;
  ProcessStatus killed;
  killed.started = true;
  killed.signal = 9;
  // Codes 1, 2, 65, 67 and 68 count as a refusal of the address. The other failures leave the
  // question open, as does a child that never started or was killed.
  const struct {
    const char* what;
    ProcessStatus status;
    // For an address in the own domain a refusal becomes undecided: code 67 gives
    // FROM_CHECK_REFUSED with false and FROM_CHECK_UNDECIDED with true. Code 0 is accepted either
    // way.
    bool own;
    FromCheckVerdict verdict;
  } cases[] = {
      {"accepted", exitedWith(0), false, FROM_CHECK_ACCEPTED},
      {"accepted, own domain", exitedWith(0), true, FROM_CHECK_ACCEPTED},
      {"EX_NOUSER", exitedWith(67), false, FROM_CHECK_REFUSED},
      {"EX_NOHOST", exitedWith(68), false, FROM_CHECK_REFUSED},
      {"EX_DATAERR", exitedWith(65), false, FROM_CHECK_REFUSED},
      {"a plain no", exitedWith(1), false, FROM_CHECK_REFUSED},
      {"exim's failed verification", exitedWith(2), false, FROM_CHECK_REFUSED},
      {"exim's failed verification of the own domain", exitedWith(2), true,
       FROM_CHECK_UNDECIDED},
      {"EX_NOUSER in the own domain", exitedWith(67), true, FROM_CHECK_UNDECIDED},
      {"EX_TEMPFAIL", exitedWith(75), false, FROM_CHECK_UNDECIDED},
      {"EX_CONFIG", exitedWith(78), false, FROM_CHECK_UNDECIDED},
      {"EX_UNAVAILABLE", exitedWith(69), false, FROM_CHECK_UNDECIDED},
      {"EX_OSERR", exitedWith(71), false, FROM_CHECK_UNDECIDED},
      {"EX_SOFTWARE", exitedWith(70), false, FROM_CHECK_UNDECIDED},
      {"EX_USAGE", exitedWith(64), false, FROM_CHECK_UNDECIDED},
      {"not found by the shell", exitedWith(127), false, FROM_CHECK_UNDECIDED},
      {"not executable", exitedWith(126), false, FROM_CHECK_UNDECIDED},
      {"missing program", missing, false, FROM_CHECK_UNDECIDED},
      {"killed", killed, false, FROM_CHECK_UNDECIDED},
  };
  for (const auto& c : cases) EXPECT_EQ(fromCheckVerdict(c.status, c.own), c.verdict) << c.what;
}

TEST(FromCheck, OwnDomain) {
  // The domain is read from both address forms and comes back in lower case. For the host
  // `vm.walk.test`, own means that name, its parent `walk.test`, other hosts below the parent, and
  // the bare real host `vm`. The match has to fall on a dot, so `notwalk.test` is foreign, and the
  // last label `test` alone is not enough.
  const struct {
    const char* value;
    const char* domain;
    bool own;  // host vm.walk.test, real host vm
  } cases[] = {
      {"root@vm.walk.test (root)", "vm.walk.test", true},
      {"Root <ROOT@VM.Walk.Test>", "vm.walk.test", true},
      {"ann@walk.test", "walk.test", true},
      {"ann@mail.walk.test (Ann)", "mail.walk.test", true},
      {"ann@vm", "vm", true},
      {"ann@example.org", "example.org", false},
      {"ann@test", "test", false},
      {"ann@notwalk.test", "notwalk.test", false},
      {"no address", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fromAddressDomain(c.value), c.domain) << c.value;
    EXPECT_EQ(fromAddressIsOwn(c.value, "vm.walk.test", "vm"), c.own) << c.value;
  }
}

}  // namespace
