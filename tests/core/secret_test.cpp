// Secret memory, the command-line and environment copies of the authenticator, and core files of
// a program that logged in with a password.
#include "core/secret.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/inn_server.h"
#include "support/subprocess.h"
#include "support/testdir.h"

namespace {

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The flags of the mapping that holds `address`, from /proc/self/smaps ("" when not mapped).
std::string mappingFlags(const void* address) {
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  bool inside = false;
  auto at = reinterpret_cast<uintptr_t>(address);
  while (std::getline(smaps, line)) {
    unsigned long from = 0, to = 0;
    if (sscanf(line.c_str(), "%lx-%lx ", &from, &to) == 2) {
      inside = at >= from && at < to;
    } else if (inside && line.rfind("VmFlags:", 0) == 0) {
      return line.substr(8);
    }
  }
  return "";
}

bool hasFlag(const std::string& flags, const char* flag) {
  return contains(" " + flags + " ", std::string(" ") + flag + " ");
}

class SecretTest : public ::testing::Test {
 protected:
  void SetUp() override { secretReset(); }
  void TearDown() override { secretReset(); }
};

TEST_F(SecretTest, TextLivesInPagesLeftOutOfCoreFiles) {
  SecretText s;
  EXPECT_STREQ(secretText(s), "");
  ASSERT_TRUE(secretAssign(&s, "abc", 3));
  ASSERT_TRUE(secretAppend(&s, "def", 3));
  EXPECT_STREQ(secretText(s), "abcdef");
  EXPECT_TRUE(hasFlag(mappingFlags(s.data), "dd")) << mappingFlags(s.data);
  // Growing past a page keeps the text and moves it to pages of the same kind.
  std::string longer(10000, 'x');
  const char* before = s.data;
  ASSERT_TRUE(secretAppend(&s, longer.data(), longer.size()));
  EXPECT_EQ(std::string(secretText(s)), "abcdef" + longer);
  EXPECT_NE(s.data, before);
  EXPECT_EQ(mappingFlags(before), "") << "old pages not given back";
  EXPECT_TRUE(hasFlag(mappingFlags(s.data), "dd"));
  SecretText moved = std::move(s);
  EXPECT_EQ(s.data, nullptr);
  EXPECT_EQ(moved.length, 10006u);
  const char* pages = moved.data;
  secretFree(&moved);
  EXPECT_EQ(moved.data, nullptr);
  EXPECT_EQ(mappingFlags(pages), "");
}

TEST_F(SecretTest, PasswordOffset) {
  static const struct {
    const char* text;
    size_t offset;
  } cases[] = {
      {"user/pass tester/s3cret", 17},
      {"  USER/PASS  tester / s3cret ", 21},
      {"user/pass tester/a/b", 17},
      {"user/pass /pw", 11},
      {"user/pass tester", std::string::npos},
      {"user/pass", std::string::npos},
      {"MECH user/pw", std::string::npos},
      {"", std::string::npos},
  };
  for (const auto& c : cases) EXPECT_EQ(secretPasswordOffset(c.text), c.offset) << c.text;
  EXPECT_EQ(secretPasswordOffset(nullptr), std::string::npos);
}

// A command line as the kernel lays it out: one area of NUL-ended strings, argv pointing in.
struct CommandLine {
  std::string area;
  std::vector<char*> argv;
  explicit CommandLine(const std::vector<std::string>& args) {
    for (const std::string& a : args) area += a + '\0';
    size_t at = 0;
    for (const std::string& a : args) {
      argv.push_back(&area[at]);
      at += a.size() + 1;
    }
    argv.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(argv.size()) - 1; }
  std::string arg(int i) const { return argv[static_cast<size_t>(i)]; }
};

TEST_F(SecretTest, CommandLinePasswordsAreCutBeforeTheToolkitSeesThem) {
  static const struct {
    std::vector<std::string> args;
    int index;               // the argument to look at afterwards
    const char* shortened;   // what it then says
    const char* toolkit;     // what the toolkit would then find as the resource
    const char* whole;       // the authenticator that comes back
  } cases[] = {
      {{"zaf", "-authenticator", "user/pass tester/s3cret"}, 2, "user/pass tester",
       "user/pass tester", "user/pass tester/s3cret"},
      {{"zaf", "-authenticator", "  USER/PASS  tester / s3cret "}, 2, "  USER/PASS  tester ",
       "  USER/PASS  tester ", "  USER/PASS  tester / s3cret "},
      {{"zaf", "-xrm", "Zaf.authenticator: user/pass tester/s3cret"}, 2,
       "Zaf.authenticator: user/pass tester", "user/pass tester", "user/pass tester/s3cret"},
      // The resource manager's escapes: \134 is a backslash, \n a newline.
      {{"zaf", "-xrm", "*Authenticator:\tuser/pass tester/s3\\134c\\nret"}, 2,
       "*Authenticator:\tuser/pass tester", "user/pass tester", "user/pass tester/s3\\c\nret"},
      // The toolkit's abbreviation of -xrm.
      {{"zaf", "-xr", "Zaf.authenticator: user/pass tester/s3cret"}, 2,
       "Zaf.authenticator: user/pass tester", "user/pass tester", "user/pass tester/s3cret"},
      // The line after the value stays.
      {{"zaf", "-xrm", "Zaf.authenticator: user/pass t/s3cret\nZaf.info: off"}, 2,
       "Zaf.authenticator: user/pass t\nZaf.info: off", "user/pass t", "user/pass t/s3cret"},
      // The last of several values wins, as with the toolkit.
      {{"zaf", "-authenticator", "user/pass a/one", "-authenticator", "user/pass a/s3cret"}, 4,
       "user/pass a", "user/pass a", "user/pass a/s3cret"},
      // Not a password: left alone.
      {{"zaf", "-authenticator", "MECH s3cret"}, 2, "MECH s3cret", "MECH s3cret",
       "MECH s3cret"},
      {{"zaf", "-xrm", "Zaf.authenticatorCommand: user/pass a/s3cret"}, 2,
       "Zaf.authenticatorCommand: user/pass a/s3cret", "user/pass tester", "user/pass tester"},
      // A mistyped option name: the usage text echoes the value, but not its password.
      {{"zaf", "-authenticato", "user/pass a/s3cret"}, 2, "user/pass a", "user/pass tester",
       "user/pass tester"},
      {{"zaf", "-authenticator"}, 1, "-authenticator", "user/pass tester", "user/pass tester"},
  };
  for (const auto& c : cases) {
    secretReset();
    CommandLine line(c.args);
    secretTakeCommandLine(line.argc(), line.argv.data());
    EXPECT_EQ(line.arg(c.index), c.shortened) << c.args.back();
    // What was cut is gone from the whole area, not merely moved behind a terminator.
    if (!contains(c.shortened, "s3cret")) {
      EXPECT_FALSE(contains(line.area, "s3cret")) << c.args.back();
    }
    std::string found = c.toolkit;
    const char* kept = secretSettleAuthenticator(found.data());
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(std::string(kept), c.whole) << c.args.back();
  }
}

// A value from elsewhere (a resource file) is kept whole, and the toolkit's copy loses its
// password.
TEST_F(SecretTest, ToolkitCopyLosesItsPassword) {
  char value[] = "user/pass tester/s3cret";
  const char* kept = secretSettleAuthenticator(value);
  EXPECT_STREQ(kept, "user/pass tester/s3cret");
  EXPECT_TRUE(hasFlag(mappingFlags(kept), "dd"));
  EXPECT_STREQ(value, "user/pass tester");
  EXPECT_FALSE(contains(std::string(value, sizeof value), "s3cret"));
  EXPECT_EQ(secretSettleAuthenticator(nullptr), nullptr);
}

// ---- Core files --------------------------------------------------------------------------

// The address sanitizer reserves terabytes of address space, which makes real core files
// terabytes large (the system cuts them short); there the memory a core writer saves is read
// directly instead.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool REAL_CORE_FILES = false;
#else
constexpr bool REAL_CORE_FILES = true;
#endif

const std::string PROBE_DIR = std::string(ZAF_BINARY_DIR) + "/tests/";

// Where a copy of a password can be left depends on the machine: which string functions the C
// library picks for the processor (their vector registers), whether functions are bound lazily
// (the binder saves those registers on the stack) and where the stack lies.  The probe runs in
// several such layouts.
struct ProbeLayout {
  const char* name;
  const char* program;   // in the tests' build directory
  const char* tunables;  // GLIBC_TUNABLES, or null
  size_t padding;        // bytes of extra environment, which move the stack
};
const ProbeLayout PROBE_LAYOUTS[] = {
    {"as built", "secret_probe", nullptr, 0},
    {"bound lazily", "secret_probe_lazy", nullptr, 0},
    {"bound lazily, AVX2 string functions", "secret_probe_lazy",
     "glibc.cpu.hwcaps=-AVX512F,-AVX512VL,-AVX512BW", 0},
    {"bound lazily, SSE2 string functions, stack moved", "secret_probe_lazy",
     "glibc.cpu.hwcaps=-AVX2,-AVX512F,-AVX512VL,-AVX512BW", 3000},
};

// One run of secret_probe, logged in with NNTPAUTH, waiting for its word.
struct Probe {
  pid_t pid = -1;
  int toChild = -1;
  FILE* fromChild = nullptr;

  // The authenticator comes through NNTPAUTH: from the start, or, in the sanitizer build, put
  // there at run time (the sanitizer's runtime keeps its own copy of the starting environment).
  bool start(const std::string& dir, int port, const std::string& authenticator, bool keepCopy,
             const ProbeLayout& layout) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return false;
    pid = fork();
    if (pid == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      if (chdir(dir.c_str()) != 0) _exit(126);
      struct rlimit unlimited = {RLIM_INFINITY, RLIM_INFINITY};
      setrlimit(RLIMIT_CORE, &unlimited);
      if (REAL_CORE_FILES) setenv("NNTPAUTH", authenticator.c_str(), 1);
      if (layout.tunables) setenv("GLIBC_TUNABLES", layout.tunables, 1);
      if (layout.padding) setenv("ZAF_PROBE_PADDING", std::string(layout.padding, 'p').c_str(), 1);
      // The sanitizer runtime switches core files off unless told otherwise.
      std::string asan = getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") : "";
      setenv("ASAN_OPTIONS", (asan + (asan.empty() ? "" : ":") + "disable_coredump=0").c_str(), 1);
      std::string portText = std::to_string(port);
      std::string program = PROBE_DIR + layout.program;
      std::vector<const char*> args = {program.c_str(), "127.0.0.1", portText.c_str()};
      if (keepCopy) args.push_back("--keep-copy");
      if (!REAL_CORE_FILES) args.push_back("--environment-from-input");
      args.push_back(nullptr);
      execv(program.c_str(), const_cast<char**>(args.data()));
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    toChild = in[1];
    if (!REAL_CORE_FILES) {
      std::string line = authenticator + "\n";
      if (write(toChild, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return false;
    }
    fromChild = fdopen(out[0], "r");
    return pid > 0 && fromChild;
  }
  std::string firstLine() {
    char line[512] = "";
    if (!fgets(line, sizeof line, fromChild)) return "";
    return line;
  }
  // Sends the word and waits for the end; the wait status.
  int finish(const char* word) {
    ssize_t n = write(toChild, word, strlen(word));
    (void)n;
    close(toChild);
    toChild = -1;
    int status = 0;
    waitpid(pid, &status, 0);
    pid = -1;
    return status;
  }
  ~Probe() {
    if (toChild >= 0) close(toChild);
    if (fromChild) fclose(fromChild);
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};

struct CoreSearch {
  size_t bytesRead = 0;
  std::vector<bool> found;
};

// Looks for each of `needles` in a core file, reading only its data: a core file is sparse, and
// under the address sanitizer its holes add up to terabytes.
CoreSearch searchCoreFile(const std::string& path, const std::vector<std::string>& needles) {
  CoreSearch result;
  result.found.assign(needles.size(), false);
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return result;
  size_t overlap = 0;
  for (const std::string& n : needles) overlap = std::max(overlap, n.size());
  std::vector<char> buffer(1 << 20);
  off_t at = 0;
  for (;;) {
    off_t data = lseek(fd, at, SEEK_DATA);
    if (data < 0) break;  // no data after `at` (or no hole support: then `at` is 0 and all is read)
    off_t hole = lseek(fd, data, SEEK_HOLE);
    if (hole < 0) break;
    // One extent of data, read with an overlap so that no text is missed at a chunk's end.
    std::string window;
    for (off_t pos = data; pos < hole;) {
      size_t want = static_cast<size_t>(std::min<off_t>(hole - pos, static_cast<off_t>(buffer.size())));
      ssize_t n = pread(fd, buffer.data(), want, pos);
      if (n <= 0) break;
      pos += n;
      result.bytesRead += static_cast<size_t>(n);
      window.append(buffer.data(), static_cast<size_t>(n));
      for (size_t i = 0; i < needles.size(); ++i)
        if (!result.found[i] && contains(window, needles[i])) result.found[i] = true;
      if (window.size() > overlap) window.erase(0, window.size() - overlap);
    }
    at = hole;
  }
  close(fd);
  return result;
}

// Looks for each of `needles` in the memory of process `pid` that a core writer would save: the
// readable mappings of /proc/PID/smaps that are not marked "dd" (left out of core dumps).
CoreSearch searchProcessMemory(pid_t pid, const std::vector<std::string>& needles) {
  CoreSearch result;
  result.found.assign(needles.size(), false);
  std::string proc = "/proc/" + std::to_string(pid);
  int mem = open((proc + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
  if (mem < 0) return result;
  size_t overlap = 0;
  for (const std::string& n : needles) overlap = std::max(overlap, n.size());
  std::ifstream smaps(proc + "/smaps");
  std::string line;
  unsigned long from = 0, to = 0;
  char perms[8] = "";
  std::vector<char> buffer(1 << 20);
  while (std::getline(smaps, line)) {
    unsigned long a = 0, b = 0;
    char p[8] = "";
    if (sscanf(line.c_str(), "%lx-%lx %7s ", &a, &b, p) == 3) {
      from = a, to = b;
      memcpy(perms, p, sizeof perms);
      continue;
    }
    if (line.rfind("VmFlags:", 0) != 0 || perms[0] != 'r' || hasFlag(line.substr(8), "dd"))
      continue;
    std::string window;
    for (unsigned long pos = from; pos < to;) {
      size_t want = std::min<unsigned long>(to - pos, buffer.size());
      ssize_t n = pread(mem, buffer.data(), want, static_cast<off_t>(pos));
      if (n <= 0) break;  // a special mapping the kernel does not hand out
      pos += static_cast<unsigned long>(n);
      result.bytesRead += static_cast<size_t>(n);
      window.append(buffer.data(), static_cast<size_t>(n));
      for (size_t i = 0; i < needles.size(); ++i)
        if (!result.found[i] && contains(window, needles[i])) result.found[i] = true;
      if (window.size() > overlap) window.erase(0, window.size() - overlap);
    }
  }
  close(mem);
  return result;
}

// Where the system puts the core file of a process of `dir`: there, when the pattern is a plain
// file name (the default "core"); "" when it goes elsewhere (a pipe to a crash collector).
bool coreLandsInTheWorkingDirectory() {
  std::string pattern = readFile("/proc/sys/kernel/core_pattern");
  return !pattern.empty() && pattern[0] != '|' && pattern.find('/') == std::string::npos;
}

std::vector<std::string> filesStartingWith(const std::string& dir, const std::string& prefix) {
  std::vector<std::string> out;
  if (DIR* d = opendir(dir.c_str())) {
    while (struct dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name.rfind(prefix, 0) == 0) out.push_back(dir + "/" + name);
    }
    closedir(d);
  }
  return out;
}

// Logs in to the password-protected INN port, then looks for the password in what a core file
// would hold: the memory a core writer saves and, outside the sanitizer build, core files
// written by gcore (which reads the running process as a core writer does) and by the system
// after an abort.  The password is in none; the control run, which keeps a plain copy, shows
// that a copy in ordinary memory would be found.  Each layout of PROBE_LAYOUTS runs; the control
// run needs only the first.
TEST(SecretCore, NoPasswordInTheCoreFileOfALoggedInProgram) {
  const InnServer* inn = innServer();
  ASSERT_NE(inn, nullptr);
  ASSERT_NE(inn->authPort, 0);
  const std::string password = INN_AUTH_PASSWORD;
  const std::string authenticator = std::string("user/pass ") + INN_AUTH_USER + "/" + password;
  const std::vector<std::string> needles = {"zaf.test.alpha", password};
  struct Run {
    const ProbeLayout* layout;
    bool control;
  };
  std::vector<Run> runs;
  for (const ProbeLayout& layout : PROBE_LAYOUTS) runs.push_back({&layout, false});
  runs.push_back({&PROBE_LAYOUTS[0], true});
  for (const auto& [layout, control] : runs) {
    SCOPED_TRACE(std::string(control ? "control: a plain copy kept" : "as the program keeps it") +
                 "; " + layout->name);
    TestDir dir;
    Probe probe;
    ASSERT_TRUE(probe.start(dir.path, inn->authPort, authenticator, control, *layout));
    std::string answer = probe.firstLine();
    // 211: the group was selected, so the login (asked for with 480) succeeded.
    ASSERT_EQ(answer.substr(0, 4), "211 ") << answer;

    std::string environment = readFile("/proc/" + std::to_string(probe.pid) + "/environ");
    EXPECT_FALSE(contains(environment, password));

    std::vector<std::pair<std::string, CoreSearch>> images;
    images.emplace_back("memory a core writer saves", searchProcessMemory(probe.pid, needles));
    if (REAL_CORE_FILES) {
      std::string out, err;
      std::string gcorePrefix = dir.path + "/gcore";
      ASSERT_EQ(testRunProcess({"timeout", "120", "gcore", "-o", gcorePrefix,
                                std::to_string(probe.pid)},
                               "", &out, &err),
                0)
          << err;
      std::string written = gcorePrefix + "." + std::to_string(probe.pid);
      images.emplace_back("gcore", searchCoreFile(written, needles));
      unlink(written.c_str());
    }
    int status = probe.finish("abort\n");
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << status;
    if (REAL_CORE_FILES && coreLandsInTheWorkingDirectory()) {
      std::vector<std::string> written = filesStartingWith(dir.path, "core");
      ASSERT_EQ(written.size(), 1u) << "the system wrote no core file";
      images.emplace_back("system core file", searchCoreFile(written[0], needles));
      unlink(written[0].c_str());
    }
    for (const auto& [name, search] : images) {
      ASSERT_GT(search.bytesRead, 100000u) << name;
      // The image holds the program's ordinary memory: the group's answer is there.
      EXPECT_TRUE(search.found[0]) << name;
      EXPECT_EQ(search.found[1], control) << name;
    }
  }
}

}  // namespace
