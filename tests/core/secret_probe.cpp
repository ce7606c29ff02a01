// A small program for the core-file tests of the login secrets (secret_test.cpp): it takes the
// authenticator from NNTPAUTH and logs in to a news server on request, exactly as the program
// does, selects a group, prints the server's answer and waits for one line on standard input:
// "abort" ends it by SIGABRT (so that the system writes a core file), anything else quietly.
//
//   secret_probe HOST PORT [--keep-copy] [--environment-from-input]
//
// --keep-copy keeps one plain heap copy of the authenticator: the control case, which shows
// that a copy left in ordinary memory is found in the core file.  --environment-from-input reads
// NNTPAUTH's value from the first line of standard input and puts it into the environment at
// run time (the address sanitizer's runtime keeps a copy of the environment the program
// started with, beyond the program's reach).  The program itself holds no password text: the
// only one it knows comes through its environment.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/startup.h"
#include "core/resources.h"
#include "core/zaf.h"
#include "nntp/clientlib.h"
#include "nntp/server.h"

char* volatile KeptCopy = nullptr;

int main(int argc, char** argv) {
  if (argc < 3) {
    fputs("usage: secret_probe HOST PORT [--keep-copy]\n", stderr);
    return 2;
  }
  bool keepCopy = false, fromInput = false;
  for (int i = 3; i < argc; ++i) {
    keepCopy = keepCopy || strcmp(argv[i], "--keep-copy") == 0;
    fromInput = fromInput || strcmp(argv[i], "--environment-from-input") == 0;
  }
  if (fromInput) {
    // Byte by byte, without the standard input's buffer, which would keep a copy.
    char line[256];
    size_t n = 0;
    while (n + 1 < sizeof line && read(0, &line[n], 1) == 1 && line[n] != '\n') ++n;
    line[n] = '\0';
    setenv("NNTPAUTH", line, 1);
    explicit_bzero(line, sizeof line);
  }
  ZAFState = 0;
  resourcesSetDefaults(&app_resources);
  connectLayers();  // the layers tied as in the program (app/startup.h)
  app_resources.nntpServer = argv[1];
  app_resources.nntpPort = argv[2];
  resourcesPostProcess(&app_resources);
  if (keepCopy && app_resources.authenticator)
    KeptCopy = strdup(app_resources.authenticator);
  ServerTimeout = 30;
  start_server();
  const char* command = "GROUP zaf.test.alpha";
  put_server(command);
  char* response = get_data_from_server(true);
  check_server_response(command, &response);
  printf("%s\n", response);
  fflush(stdout);
  char word[16] = "";
  if (fgets(word, sizeof word, stdin) && strncmp(word, "abort", 5) == 0) abort();
  // Quietly: the leak check has nothing to say about a program that is stopped on purpose.
  _exit(0);
}
