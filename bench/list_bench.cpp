// The "LIST" benchmark: 100,000 groups read into NewsGroupTable, against the time to merely
// receive the same bytes from the same server over the same kind of loopback socket.  Also
// reports the heap taken per group once the table is loaded.
//
//   list_bench [groups [rounds]]            serve the list from a loopback server in this program,
//                                           which writes the prepared bytes as fast as the socket
//                                           takes them
//   list_bench --server HOST PORT [rounds]  read the list of a running server (bench/run starts a
//                                           private INN instance with 100,000 extra groups)
//   list_bench --server HOST PORT rounds --tls CAFILE
//                                           the same over TLS from the first byte; the floor
//                                           receives the list over a TLS socket of its own with
//                                           the cipher zaf's connection used ("_tls" names)
//
// Output, one line per measure: "name ratio floor_seconds zaf_seconds" (for the memory figure
// the columns are bytes per group, the bytes of one active line, and the total heap bytes).
#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/startup.h"
#include "core/avl.h"
#include "core/resources.h"
#include "list_server.h"
#include "model/artstruct.h"
#include "nntp/clientlib.h"
#include "nntp/server.h"

namespace {

// The active list of `count` groups in a fixed pseudo-random order (a real server lists groups
// in creation order, not sorted), as a server sends it after its 215 line.
std::string buildList(int count) {
  std::vector<int> order(static_cast<size_t>(count));
  std::iota(order.begin(), order.end(), 0);
  std::shuffle(order.begin(), order.end(), std::mt19937(12345));
  static const char* const top[] = {"alt", "comp", "sci", "rec", "soc", "news", "misc", "talk"};
  std::string body;
  body.reserve(static_cast<size_t>(count) * 48);
  char line[128];
  for (int i : order) {
    snprintf(line, sizeof line, "%s.bench.h%03d.group%06d %010d %010d %c\r\n", top[i % 8],
             (i / 8) % 500, i, 1000 + i % 7919, 1 + i % 331, "ymn"[i % 3]);
    body += line;
  }
  return body;
}



// The TLS floor: as receiveOnly, over TLS from the first byte with the given cipher (TLS 1.3
// suite names, or a TLS 1.2 cipher).
double receiveOnlyTls(const char* host, int port, const char* caFile, const std::string& cipher) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  inet_pton(AF_INET, host, &address.sin_addr);
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    perror("connect");
    exit(1);
  }
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_load_verify_locations(ctx, caFile, nullptr);
  if (!cipher.empty()) {
    SSL_CTX_set_ciphersuites(ctx, cipher.c_str());
    SSL_CTX_set_cipher_list(ctx, cipher.c_str());
  }
  SSL* ssl = SSL_new(ctx);
  SSL_set_fd(ssl, fd);
  if (SSL_connect(ssl) != 1) {
    fprintf(stderr, "list_bench: TLS handshake failed\n");
    exit(1);
  }
  if (!cipher.empty() && cipher != SSL_get_cipher_name(ssl)) {
    fprintf(stderr, "list_bench: the floor got cipher %s, not %s\n", SSL_get_cipher_name(ssl),
            cipher.c_str());
    exit(1);
  }
  std::vector<char> buffer(64 * 1024);
  auto readLine = [&] {
    char c;
    while (SSL_read(ssl, &c, 1) == 1 && c != '\n') {
    }
  };
  readLine();
  SSL_write(ssl, "MODE READER\r\n", 13);
  readLine();
  auto start = std::chrono::steady_clock::now();
  SSL_write(ssl, "LIST\r\n", 6);
  std::string tail;
  for (;;) {
    int n = SSL_read(ssl, buffer.data(), static_cast<int>(buffer.size()));
    if (n <= 0) break;
    size_t keep = std::min<size_t>(static_cast<size_t>(n), 5);
    tail.append(buffer.data() + n - keep, keep);
    if (tail.size() > 5) tail.erase(0, tail.size() - 5);
    if (tail == "\r\n.\r\n") break;
  }
  double t = seconds(start);
  SSL_free(ssl);
  SSL_CTX_free(ctx);
  close(fd);
  return t;
}

// The cipher of zaf's last TLS connection.
std::string ZafCipher;

double loadWithZaf() {
  serverReset();
  activeReset();
  newsGroupTableCreate();
  start_server();
  auto start = std::chrono::steady_clock::now();
  getactive(false);
  double t = seconds(start);
  if (const char* c = clientlibTlsCipher()) ZafCipher = c;
  close_server();
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  bool external = argc > 1 && strcmp(argv[1], "--server") == 0;
  if (external && argc < 4) {
    fprintf(stderr, "usage: list_bench [groups [rounds]] | --server HOST PORT [rounds]\n");
    return 2;
  }
  int count = external ? 0 : (argc > 1 ? atoi(argv[1]) : 100000);
  int rounds = external ? (argc > 4 ? atoi(argv[4]) : 5) : (argc > 2 ? atoi(argv[2]) : 5);
  const char* host = external ? argv[2] : "127.0.0.1";
  const char* caFile = external && argc > 6 && strcmp(argv[5], "--tls") == 0 ? argv[6] : nullptr;
  ListServer server;
  static std::string port;
  size_t listBytes = 0;
  if (external) {
    port = argv[3];
  } else {
    server.list = buildList(count);
    listBytes = server.list.size();
    server.start();
    port = std::to_string(server.port);
  }

  resourcesSetDefaults(&app_resources);

  connectLayers();  // the layers tied as in the program (app/startup.h)
  app_resources.nntpServer = host;
  app_resources.nntpPort = port.c_str();
  if (caFile) {
    app_resources.nntpTLS = "tls";
    app_resources.nntpTLSCA = caFile;
  }
  unsetenv("NNTPSERVER");

  // Memory: the heap taken by one load into a fresh table.
  newsGroupTableFree();
  // Blocks taken with mmap (the large arrays) count as well as the arena's.
  auto heap = [] {
    struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
  };
  size_t before = heap();
  double first = loadWithZaf();
  size_t after = heap();
  int groups = ActiveGroupsCount;
  if (!external && groups != count) {
    fprintf(stderr, "list_bench: %d groups loaded, %d expected\n", groups, count);
    return 1;
  }
  if (external) {
    for (AvlGenerator* gen = avl_init_gen(NewsGroupTable, AVL_FORWARD);;) {
      void* value;
      if (!avl_gen(gen, nullptr, &value)) {
        avl_free_gen(gen);
        break;
      }
      const Newsgroup* g = static_cast<const Newsgroup*>(value);
      listBytes += strlen(unparse_active_line(g)) + 2;
    }
  }

  double floor = 1e9, zaf = first;
  for (int i = 0; i < rounds; ++i) {
    floor = std::min(floor, caFile ? receiveOnlyTls(host, atoi(port.c_str()), caFile, ZafCipher)
                                   : receiveOnly(host, atoi(port.c_str())));
    zaf = std::min(zaf, loadWithZaf());
  }
  if (!external) server.stop();

  const char* suffix = caFile ? "_server_tls" : external ? "_server" : "";
  double perGroup = static_cast<double>(after - before) / groups;
  printf("list_%dk%s %.2f %.4f %.4f\n", (groups + 500) / 1000, suffix, zaf / floor, floor, zaf);
  printf("memory_per_group%s %.0f %.0f %zu\n", suffix, perGroup,
         static_cast<double>(listBytes) / groups, after - before);
  return 0;
}
