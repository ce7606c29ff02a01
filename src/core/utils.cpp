#include "core/utils.h"

#include <sys/mman.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "core/error_hnds.h"

#include "core/resources.h"
#include "core/screenwidth.h"

namespace {

// Results longer than the system's path limit are not names the program can use.
bool fitsPath(const std::string& path) { return path.size() < PATH_MAX; }

// An empty HOME or home directory counts as none: names would land in the root directory.
const char* homeOfCurrentUser() {
  if (const char* home = getenv("HOME"); home && *home) return home;
  const passwd* pw = getpwuid(getuid());
  return pw && pw->pw_dir && *pw->pw_dir ? pw->pw_dir : nullptr;
}

char* ownedCopy(const std::string& text) { return utStrdup(text.c_str()); }

bool readable(const std::string& path) { return access(path.c_str(), R_OK) == 0; }

// An environment variable or setting that is set and not empty, else null.
const char* nonEmpty(const char* value) { return value && *value ? value : nullptr; }

// The length of the well-formed UTF-8 sequence of two to four bytes at text[at], else 0.
size_t utf8SequenceLength(std::string_view text, size_t at) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(at);
  size_t length = lead >= 0xc2 && lead <= 0xdf ? 2 : lead >= 0xe0 && lead <= 0xef ? 3
                  : lead >= 0xf0 && lead <= 0xf4                 ? 4
                                                                 : 0;
  if (length == 0 || at + length > text.size()) return 0;
  // The second byte's range excludes overlong forms, surrogates and code points past U+10FFFF.
  unsigned char low = lead == 0xe0 ? 0xa0 : lead == 0xf0 ? 0x90 : 0x80;
  unsigned char high = lead == 0xed ? 0x9f : lead == 0xf4 ? 0x8f : 0xbf;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (size_t i = 2; i < length; ++i)
    if (byte(at + i) < 0x80 || byte(at + i) > 0xbf) return 0;
  return length;
}

// The caret form of a C0 control character or DEL: "^[" for escape, "^?" for DEL.
void appendCaret(std::string* out, unsigned char c) {
  out->push_back('^');
  out->push_back(c == 0x7f ? '?' : static_cast<char>(c + 0x40));
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

char foldAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

struct XlateTables {
  std::array<unsigned char, 256> toLatin1;
  std::array<unsigned char, 256> toSeven;
};

constexpr XlateTables buildXlateTables() {
  XlateTables t{};
  for (int i = 0; i < 256; ++i) t.toLatin1[i] = t.toSeven[i] = static_cast<unsigned char>(i);
  constexpr unsigned char pairs[][2] = {{91, 196}, {93, 197},  {92, 214},  {123, 228},
                                        {125, 229}, {124, 246}, {36, 164},  {64, 201},
                                        {94, 220},  {96, 233},  {126, 252}};
  for (const auto& p : pairs) {
    t.toLatin1[p[0]] = p[1];
    t.toSeven[p[1]] = p[0];
  }
  return t;
}

constexpr XlateTables XLATE = buildXlateTables();

void translate(char* string, const std::array<unsigned char, 256>& table) {
  if (!string) return;
  for (unsigned char* p = reinterpret_cast<unsigned char*>(string); *p; ++p) *p = table[*p];
}

}  // namespace

const char* utHomeDirectory() { return homeOfCurrentUser(); }

std::vector<std::string> utGroupNames(std::string_view value, const char* blanks) {
  std::vector<std::string> names;
  size_t at = 0;
  while (at <= value.size()) {
    size_t end = value.find_first_of(",\n", at);
    if (end == std::string_view::npos) end = value.size();
    std::string_view name = value.substr(at, end - at);
    size_t first = name.find_first_not_of(blanks);
    if (first != std::string_view::npos)
      names.emplace_back(name.substr(first, name.find_last_not_of(blanks) - first + 1));
    at = end + 1;
  }
  return names;
}

std::string utVisible(std::string_view text, bool keepLayout) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size(); ++at) {
    unsigned char c = static_cast<unsigned char>(text[at]);
    if (keepLayout && (c == '\n' || c == '\t')) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x20 || c == 0x7f) {
      appendCaret(&out, c);
    } else if (size_t length = c >= 0x80 ? utf8SequenceLength(text, at) : 0) {
      // U+0080 to U+009F, the C1 controls, written in UTF-8.
      if (c == 0xc2 && static_cast<unsigned char>(text[at + 1]) < 0xa0) {
        out += "M-";
        appendCaret(&out, static_cast<unsigned char>(text[at + 1]) - 0x80);
      } else {
        out.append(text.substr(at, length));
      }
      at += length - 1;
    } else if (c >= 0x80 && c < 0xa0) {
      // A C1 control as a single byte (ISO 8859-1 text); 0x9b alone starts an escape sequence.
      out += "M-";
      appendCaret(&out, c - 0x80);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

const char* utTildeExpand(const char* name) {
  static std::string expanded;
  if (!name || !*name) return nullptr;
  if (name[0] != '~') {
    expanded = name;
  } else {
    const char* slash = strchr(name, '/');
    if (!slash) return nullptr;  // "~" or "~user" alone
    const char* home;
    if (slash == name + 1) {
      home = homeOfCurrentUser();
    } else {
      // The whole user name is looked up: a shortened one could name somebody else.
      std::string user(name + 1, slash);
      const passwd* pw = getpwnam(user.c_str());
      home = pw ? nonEmpty(pw->pw_dir) : nullptr;
    }
    if (!home) return nullptr;
    expanded = std::string(home) + slash;
  }
  if (!fitsPath(expanded)) return nullptr;
  return expanded.c_str();
}

const char* utNameExpand(const char* name) {
  static std::string expanded;
  if (!name || !*name) return nullptr;
  if (name[0] == '~' || name[0] == '/') return utTildeExpand(name);
  const char* dotDir = nonEmpty(getenv("DOTDIR"));
  expanded = dotDir ? std::string(dotDir) + "/" + name : std::string(name);
  if (!fitsPath(expanded)) return nullptr;
  return expanded.c_str();
}

const char* nntpServer() {
  if (const char* server = nonEmpty(app_resources.cmdLineNntpServer)) return server;
  if (const char* server = nonEmpty(getenv("NNTPSERVER"))) return server;
  return nonEmpty(app_resources.nntpServer);
}

namespace {

// The host of a server named "nntps://host[:port][/]" or "nntp://..." (the same files as the
// plain name: a "/" would make the name a path into directories that do not exist).
std::string serverFilePart(const char* server) {
  const char* scheme = strstr(server, "://");
  if (!scheme) return server;
  std::string host = scheme + 3;
  host.erase(std::min(host.find('/'), host.size()));
  if (!host.empty() && host[0] == '[') {
    size_t close = host.find(']');
    return close == std::string::npos ? host.substr(1) : host.substr(1, close - 1);
  }
  host.erase(std::min(host.rfind(':'), host.size()));
  return host;
}

}  // namespace

char* findServerFile(const char* name, bool mayUseServerName, bool* chosen) {
  if (chosen) *chosen = false;
  const char* server = nntpServer();
  const char* expanded = utNameExpand(name);
  if (!expanded) return nullptr;
  std::string plain = expanded;
  if (server) {
    std::string longName = plain + "-" + serverFilePart(server);
    if (fitsPath(longName) && (readable(longName) || (mayUseServerName && !readable(plain)))) {
      if (chosen) *chosen = true;
      return ownedCopy(longName);
    }
  }
  return ownedCopy(plain);
}

char* utTrimSpaces(char* string) {
  if (!string) return nullptr;
  while (isBlank(*string)) ++string;
  char* end = string + strlen(string);
  while (end > string && isBlank(end[-1])) *--end = '\0';
  return string;
}

void utDowncase(char* string) {
  if (!string) return;
  for (; *string; ++string) *string = foldAscii(*string);
}

int utSubstring(const char* string, const char* pattern) {
  if (!pattern || !*pattern) return 1;
  if (!string) return 0;
  return strstr(string, pattern) ? 1 : 0;
}

int utSubjectCompare(const char* a, const char* b) {
  if (!a) a = "";
  if (!b) b = "";
  // In a UTF-8 display a character is its whole sequence: the bytes that continue one count
  // with it.
  for (int i = 0, characters = 0;; ++i) {
    if (!screenContinues(static_cast<unsigned char>(a[i])) && ++characters > 24) return 0;
    if (!a[i]) return b[i] ? -1 : 0;
    if (!b[i]) return 1;
    signed char fa = static_cast<signed char>(foldAscii(a[i]));
    signed char fb = static_cast<signed char>(foldAscii(b[i]));
    if (fa != fb) return fa - fb;
  }
  return 0;
}


void utXlate(char* string) { translate(string, XLATE.toLatin1); }

void utUnXlate(char* string) { translate(string, XLATE.toSeven); }

int utDigits(long n) { return snprintf(nullptr, 0, "%ld", n); }

int do_chmod(FILE* stream, const char* name, mode_t mode) {
  (void)stream;
  if (!name) return 0;
  return chmod(name, mode);
}

namespace {

// Either `block`, or the end of the program.
template <class T>
T* utChecked(T* block) {
  if (!block) ehErrorExitZAF("out of memory");
  return block;
}

}  // namespace

void* utMalloc(size_t size) { return utChecked(malloc(size ? size : 1)); }

void* utCalloc(size_t count, size_t size) {
  return utChecked(calloc(count ? count : 1, size ? size : 1));
}

void* utRealloc(void* block, size_t size) { return utChecked(realloc(block, size ? size : 1)); }

char* utStrdup(const char* text) { return utChecked(strdup(text)); }

char* utStrndup(const char* text, size_t length) { return utChecked(strndup(text, length)); }

void* utPagesAligned(size_t size) {
  // Twice the size is mapped, and what lies outside the aligned part given back.
  void* mapped = mmap(nullptr, 2 * size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) ehErrorExitZAF("out of memory");
  uintptr_t start = reinterpret_cast<uintptr_t>(mapped);
  uintptr_t aligned = (start + size - 1) & ~(uintptr_t(size) - 1);
  if (aligned > start) munmap(mapped, aligned - start);
  uintptr_t end = start + 2 * size;
  if (end > aligned + size) munmap(reinterpret_cast<void*>(aligned + size), end - aligned - size);
  return reinterpret_cast<void*>(aligned);
}

void utPagesRelease(void* pages, size_t size) {
  if (pages) munmap(pages, size);
}
