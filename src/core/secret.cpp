#include "core/secret.h"

#include <strings.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "core/utils.h"

namespace {

size_t pageSize() {
  static const size_t size = [] {
    long n = sysconf(_SC_PAGESIZE);
    return n > 0 ? static_cast<size_t>(n) : size_t{4096};
  }();
  return size;
}

// Pages for at least `bytes` bytes, left out of core files and, where allowed, out of swap.
char* mapSecretPages(size_t bytes, size_t* mapped) {
  size_t page = pageSize();
  size_t size = (bytes + page - 1) / page * page;
  void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  madvise(p, size, MADV_DONTDUMP);
  // Locking needs a memory-lock allowance; without it the text may reach swap, nothing worse.
  (void)mlock(p, size);
  *mapped = size;
  return static_cast<char*>(p);
}

void unmapSecretPages(char* data, size_t mapped) {
  if (!data) return;
  explicit_bzero(data, mapped);
  munlock(data, mapped);
  munmap(data, mapped);
}

// How much stack below the caller's frame secretScrubScratch overwrites: far more than the
// deepest call chain that handles a secret plus a signal frame with a full register save area.
constexpr size_t SCRUB_STACK_BYTES = 64 * 1024;

#if defined(__x86_64__)
// The vector registers to zero.  vzeroall clears ymm0-15 whole; with AVX-512 the C library's
// string functions also use ymm16-31, which only EVEX instructions reach.
void clearSseRegisters() {
  asm volatile(
      "pxor %%xmm0, %%xmm0\n\tpxor %%xmm1, %%xmm1\n\tpxor %%xmm2, %%xmm2\n\t"
      "pxor %%xmm3, %%xmm3\n\tpxor %%xmm4, %%xmm4\n\tpxor %%xmm5, %%xmm5\n\t"
      "pxor %%xmm6, %%xmm6\n\tpxor %%xmm7, %%xmm7\n\tpxor %%xmm8, %%xmm8\n\t"
      "pxor %%xmm9, %%xmm9\n\tpxor %%xmm10, %%xmm10\n\tpxor %%xmm11, %%xmm11\n\t"
      "pxor %%xmm12, %%xmm12\n\tpxor %%xmm13, %%xmm13\n\tpxor %%xmm14, %%xmm14\n\t"
      "pxor %%xmm15, %%xmm15" ::
          : "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9",
            "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15");
}

__attribute__((target("avx"))) void clearAvxRegisters() {
  asm volatile("vzeroall" ::: "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7",
               "xmm8", "xmm9", "xmm10", "xmm11", "xmm12", "xmm13", "xmm14", "xmm15");
}

__attribute__((target("avx512f"))) void clearAvx512Registers() {
  asm volatile(
      "vpxord %%zmm16, %%zmm16, %%zmm16\n\tvpxord %%zmm17, %%zmm17, %%zmm17\n\t"
      "vpxord %%zmm18, %%zmm18, %%zmm18\n\tvpxord %%zmm19, %%zmm19, %%zmm19\n\t"
      "vpxord %%zmm20, %%zmm20, %%zmm20\n\tvpxord %%zmm21, %%zmm21, %%zmm21\n\t"
      "vpxord %%zmm22, %%zmm22, %%zmm22\n\tvpxord %%zmm23, %%zmm23, %%zmm23\n\t"
      "vpxord %%zmm24, %%zmm24, %%zmm24\n\tvpxord %%zmm25, %%zmm25, %%zmm25\n\t"
      "vpxord %%zmm26, %%zmm26, %%zmm26\n\tvpxord %%zmm27, %%zmm27, %%zmm27\n\t"
      "vpxord %%zmm28, %%zmm28, %%zmm28\n\tvpxord %%zmm29, %%zmm29, %%zmm29\n\t"
      "vpxord %%zmm30, %%zmm30, %%zmm30\n\tvpxord %%zmm31, %%zmm31, %%zmm31" ::
          : "xmm16", "xmm17", "xmm18", "xmm19", "xmm20", "xmm21", "xmm22", "xmm23", "xmm24",
            "xmm25", "xmm26", "xmm27", "xmm28", "xmm29", "xmm30", "xmm31");
}

void clearVectorRegisters() {
  if (__builtin_cpu_supports("avx512f")) clearAvx512Registers();
  if (__builtin_cpu_supports("avx"))
    clearAvxRegisters();
  else
    clearSseRegisters();
}
#else
void clearVectorRegisters() {}
#endif

// A frame of its own below the caller's, overwritten whole.
__attribute__((noinline)) void scrubStackBelow() {
  char area[SCRUB_STACK_BYTES];
  explicit_bzero(area, sizeof area);
  // Keeps the area (and so the frame) from being optimised away.
  asm volatile("" : : "r"(area) : "memory");
}

// The whole values of the authenticator settings of the command line, and what each was cut to.
struct CommandLineValue {
  std::string shortened;
  SecretText whole;
};
std::vector<CommandLineValue> CommandLineValues;

SecretText Authenticator;

// Cuts the password off `value` in place (from the "/" before it); records the whole value.
void takeOptionValue(char* value) {
  size_t offset = secretPasswordOffset(value);
  if (offset == std::string::npos) return;
  CommandLineValue entry;
  if (!secretAssign(&entry.whole, value, strlen(value))) return;
  secretWipe(value + offset - 1, strlen(value + offset - 1));
  entry.shortened = value;
  CommandLineValues.push_back(std::move(entry));
}

// True when the resource line `line` ("name: value") names the authenticator resource (by its
// name or class, as the last component); *valueStart receives where the value begins.
bool namesAuthenticator(const char* line, size_t* valueStart) {
  const char* colon = strchr(line, ':');
  const char* newline = strchr(line, '\n');
  if (!colon || (newline && newline < colon)) return false;
  const char* end = colon;
  while (end > line && utIsBlank(end[-1])) --end;
  const char* component = end;
  while (component > line && component[-1] != '.' && component[-1] != '*') --component;
  std::string last(component, static_cast<size_t>(end - component));
  if (last != "authenticator" && last != "Authenticator") return false;
  const char* value = colon + 1;
  while (utIsBlank(*value)) ++value;
  *valueStart = static_cast<size_t>(value - line);
  return true;
}

// One escape-decoded character of a resource value at raw[i]; advances i.  The sequences are
// those the resource manager understands: backslash-space, -tab, -n, -backslash, three octal
// digits, and backslash-newline (nothing).  False at the end of the line.
bool decodeValueChar(const char* raw, size_t* i, char* out, bool* produced) {
  char c = raw[*i];
  if (c == '\0' || c == '\n') return false;
  *produced = true;
  if (c != '\\') {
    *out = c;
    ++*i;
    return true;
  }
  char next = raw[*i + 1];
  if (next == ' ' || next == '\t' || next == '\\') {
    *out = next;
    *i += 2;
  } else if (next == 'n') {
    *out = '\n';
    *i += 2;
  } else if (next == '\n') {
    *produced = false;
    *i += 2;
  } else if (next >= '0' && next <= '7' && raw[*i + 2] >= '0' && raw[*i + 2] <= '7' &&
             raw[*i + 3] >= '0' && raw[*i + 3] <= '7') {
    *out = static_cast<char>(((next - '0') << 6) | ((raw[*i + 2] - '0') << 3) | (raw[*i + 3] - '0'));
    *i += 4;
  } else {
    *out = '\\';
    ++*i;
  }
  return true;
}

// An "-xrm" line setting the authenticator: the value decoded as the resource manager would,
// the password cut off the raw text in place (the rest of the line's text moves up).
void takeResourceLine(char* line) {
  size_t valueStart = 0;
  if (line[0] == '!' || line[0] == '#' || !namesAuthenticator(line, &valueStart)) return;
  CommandLineValue entry;
  std::vector<size_t> rawAt;  // raw position of each decoded character
  size_t i = valueStart;
  char c;
  bool produced = false;
  size_t before = i;
  while (decodeValueChar(line, &i, &c, &produced)) {
    if (produced) {
      rawAt.push_back(before);
      if (!secretAppend(&entry.whole, &c, 1)) return;
    }
    before = i;
  }
  secretWipe(&c, sizeof c);
  size_t offset = secretPasswordOffset(secretText(entry.whole));
  if (offset == std::string::npos) return;
  size_t cut = rawAt[offset - 1];
  size_t lineEnd = i;
  size_t total = strlen(line);
  size_t restLength = total - lineEnd;
  size_t removed = lineEnd - cut;
  memmove(line + cut, line + lineEnd, restLength);
  secretWipe(line + cut + restLength, removed);
  entry.shortened.assign(secretText(entry.whole), offset - 1);
  CommandLineValues.push_back(std::move(entry));
}

}  // namespace

SecretText::SecretText(SecretText&& other) noexcept
    : data(std::exchange(other.data, nullptr)),
      length(std::exchange(other.length, 0)),
      mapped(std::exchange(other.mapped, 0)) {}

SecretText& SecretText::operator=(SecretText&& other) noexcept {
  if (this != &other) {
    secretFree(this);
    data = std::exchange(other.data, nullptr);
    length = std::exchange(other.length, 0);
    mapped = std::exchange(other.mapped, 0);
  }
  return *this;
}

SecretText::~SecretText() { secretFree(this); }

const char* secretText(const SecretText& secret) { return secret.data ? secret.data : ""; }

bool secretAssign(SecretText* secret, const char* text, size_t length) {
  secretFree(secret);
  return secretAppend(secret, text, length);
}

bool secretAppend(SecretText* secret, const char* text, size_t length) {
  if (secret->length + length + 1 > secret->mapped) {
    size_t want = std::max(secret->mapped * 2, secret->length + length + 1);
    size_t mapped = 0;
    char* fresh = mapSecretPages(want, &mapped);
    if (!fresh) {
      secretFree(secret);
      return false;
    }
    if (secret->length) memcpy(fresh, secret->data, secret->length);
    unmapSecretPages(secret->data, secret->mapped);
    secret->data = fresh;
    secret->mapped = mapped;
  }
  if (length) memcpy(secret->data + secret->length, text, length);
  secret->length += length;
  secret->data[secret->length] = '\0';
  return true;
}

void secretFree(SecretText* secret) {
  unmapSecretPages(secret->data, secret->mapped);
  secret->data = nullptr;
  secret->length = 0;
  secret->mapped = 0;
}

void secretScrubScratch() {
  // The registers first: the stack scrub's own calls must find nothing left to save.
  clearVectorRegisters();
  scrubStackBelow();
  clearVectorRegisters();
}

void secretWipe(void* text, size_t length) {
  if (text && length) explicit_bzero(text, length);
}

void secretWipe(std::string* text) {
  secretWipe(text->data(), text->size());
  text->clear();
}

size_t secretPasswordOffset(const char* authenticator) {
  if (!authenticator) return std::string::npos;
  const char* p = authenticator;
  while (utIsBlank(*p)) ++p;
  if (strncasecmp(p, "user/pass", 9) != 0) return std::string::npos;
  const char* first = strchr(authenticator, '/');
  const char* second = first ? strchr(first + 1, '/') : nullptr;
  return second ? static_cast<size_t>(second + 1 - authenticator) : std::string::npos;
}

const char* secretKeepAuthenticator(const char* text, size_t length) {
  if (!text) return nullptr;
  SecretText fresh;
  if (!secretAssign(&fresh, text, length)) return nullptr;
  Authenticator = std::move(fresh);
  return secretText(Authenticator);
}

const char* secretTakeAuthenticatorFromEnvironment(const char* name) {
  SecretScrub scrub;
  char* value = getenv(name);
  if (!value) return nullptr;
  size_t length = strlen(value);
  const char* kept = secretKeepAuthenticator(value, length);
  secretWipe(value, length);
  unsetenv(name);
  return kept;
}

void secretTakeCommandLine(int argc, char** argv) {
  SecretScrub scrub;
  for (int i = 1; i < argc; ++i) {
    // The toolkit takes a unique prefix of an option for the option: "-xr" is "-xrm" ("-x" is
    // not unique).
    size_t length = strlen(argv[i]);
    if (length >= 3 && strncmp(argv[i], "-xrm", length) == 0 && i + 1 < argc) {
      takeResourceLine(argv[++i]);
    } else {
      // Whatever option it follows: after a mistyped "-authenticator" the value would be
      // echoed in the usage text.
      takeOptionValue(argv[i]);
    }
  }
}

const char* secretSettleAuthenticator(char* value) {
  SecretScrub scrub;
  if (!value) {
    CommandLineValues.clear();
    return nullptr;
  }
  const SecretText* whole = nullptr;
  for (auto it = CommandLineValues.rbegin(); it != CommandLineValues.rend(); ++it) {
    if (it->shortened == value) {
      whole = &it->whole;
      break;
    }
  }
  const char* kept = whole ? secretKeepAuthenticator(whole->data, whole->length)
                           : secretKeepAuthenticator(value, strlen(value));
  size_t offset = secretPasswordOffset(value);
  if (offset != std::string::npos) secretWipe(value + offset - 1, strlen(value + offset - 1));
  CommandLineValues.clear();
  return kept;
}

void secretReset() {
  secretFree(&Authenticator);
  CommandLineValues.clear();
}
