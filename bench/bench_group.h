#pragma once

// The synthetic group the in-memory benchmarks work on: listed articles in threads of varied
// size and depth (a new thread every few articles on average; a reply joins one of the current
// thread's members), sequential message-ids, References chains of up to eight ids, a few
// thousand authors, and with `dates` dates that mostly rise.  The same seed gives the same
// group in every run.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "model/artstruct.h"
#include "reading/internals.h"

inline double seconds(std::chrono::steady_clock::time_point from) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

inline std::string idOf(long n) { return "<" + std::to_string(n) + ".bench@zaf.example>"; }

// An author with an address ("Poster 7 <poster7@zaf.example>"), or the bare name.
inline std::string authorOf(long k, bool address = true) {
  std::string name = "Poster " + std::to_string(k);
  return address ? name + " <poster" + std::to_string(k) + "@zaf.example>" : name;
}

// Gives every article of the group its headers, as entering it would.
inline Newsgroup* benchGroup(const char* name, long articles, uint8_t fetch, bool dates,
                             bool addresses) {
  newsGroupTableCreate();
  Newsgroup* g = newsgroupNew(name, 1, articles, false);
  if (!newsGroupTableEnter(g)) exit(1);
  g->status = GROUP_SUBSCRIBED;
  g->fetch = fetch;
  artListSet(g);
  std::mt19937 random(2024);
  std::vector<long> parentOf(size_t(articles) + 1, 0);
  long threadStart = 1, thread = 0;
  for (long n = 1; n <= articles; ++n) {
    if (n == threadStart || random() % 12 == 0) {
      threadStart = n;
      ++thread;
    } else {
      parentOf[size_t(n)] = threadStart + long(random() % (n - threadStart));
    }
    std::string subject = "Topic number " + std::to_string(thread) + " of the benchmark";
    if (parentOf[size_t(n)]) subject = "Re: " + subject;
    std::string refs;
    std::vector<long> chain;
    for (long a = parentOf[size_t(n)]; a && chain.size() < 8; a = parentOf[size_t(a)])
      chain.push_back(a);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
      refs += (refs.empty() ? "" : " ") + idOf(*it);
    char date[64] = "";
    if (dates) {
      long minute = n / 3 + long(random() % 600);
      snprintf(date, sizeof date, "%ld Jan 2024 %02ld:%02ld:%02ld GMT", 1 + (minute / 1440) % 28,
               (minute / 60) % 24, minute % 60, long(random() % 60));
    }
    std::string author = authorOf(long(random() % 4000), addresses);
    ArtStruct* node = artStructGet(g, n, true);
    node->subject = strdup(subject.c_str());
    node->author = strdup(author.c_str());
    node->from = strdup(author.c_str());
    if (dates) node->date = strdup(date);
    node->id = strdup(idOf(n).c_str());
    node->references = refs.empty() ? nullptr : strdup(refs.c_str());
    node->status = ART_LISTED;
    artStructSet(g, &node);
  }
  return g;
}
