#include "reading/ownposts.h"

#include <cstdlib>
#include <deque>
#include <vector>

#include "core/utils.h"
#include "model/artstruct.h"
#include "nntp/server.h"
#include "reading/internals.h"

namespace {

struct OwnPost {
  std::string id;
  std::vector<std::string> groups;
};

std::deque<OwnPost> OwnPosts;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool wellFormedId(std::string_view id) {
  if (id.size() < 5 || id.front() != '<' || id.back() != '>') return false;
  size_t at = id.find('@');
  if (at == std::string_view::npos || at < 2 || at > id.size() - 3) return false;
  for (char c : id)
    if (isBlank(c) || static_cast<unsigned char>(c) < ' ') return false;
  return true;
}

bool postedTo(const OwnPost& post, const Newsgroup* group) {
  if (!group) return true;
  for (const std::string& name : post.groups)
    if (name == group->name) return true;
  return false;
}

// The group to ask the server about the posting in: `group`, else the first known one.
Newsgroup* askingGroup(const OwnPost& post, Newsgroup* group) {
  if (group) return group;
  for (const std::string& name : post.groups)
    if (Newsgroup* g = newsGroupTableLookup(name.c_str())) return g;
  return nullptr;
}

// Marks the entries of the Xref value `xref` (a host, then "group:number" words) read.  True
// when nothing is left to wait for; *marked counts the articles marked.
bool markXref(const std::string& xref, int* marked) {
  bool done = true;
  xrefEntries(xref, [&done, marked](const std::string& name, long number) {
    Newsgroup* g = newsGroupTableLookup(name.c_str());
    if (number < 1 || !g || !(g->status & GROUP_SUBSCRIBED) || number < g->first) return;
    if (number > g->last) {
      // The group's numbers come from before the article arrived: the next rescan brings them.
      done = false;
      return;
    }
    artListSet(g);
    artListStatusRange(g, number, number, 0, ART_READ);
    ++*marked;
  });
  return done;
}

}  // namespace

void ownPostsRemember(std::string_view messageId, std::string_view newsgroups) {
  if (!wellFormedId(messageId)) return;
  std::vector<std::string> groups = utGroupNames(newsgroups, " \t\r");
  if (groups.empty()) return;
  while (OwnPosts.size() >= OWN_POSTS_MAX) OwnPosts.pop_front();
  OwnPosts.push_back({std::string(messageId), std::move(groups)});
}

bool ownPostsWaiting(const Newsgroup* group) {
  for (const OwnPost& post : OwnPosts)
    if (postedTo(post, group)) return true;
  return false;
}

int ownPostsMarkArrived(Newsgroup* group) {
  int marked = 0;
  for (auto it = OwnPosts.begin(); it != OwnPosts.end();) {
    if (!postedTo(*it, group)) {
      ++it;
      continue;
    }
    Newsgroup* asking = askingGroup(*it, group);
    if (!asking) {
      // None of its groups exists here: it can never be marked.
      it = OwnPosts.erase(it);
      continue;
    }
    int code = 0;
    char* xref = xhdr_id(asking, it->id.c_str(), "xref", &code);
    bool done = false;
    if (xref) {
      done = markXref(xref, &marked);
      free(xref);
    }
    it = done ? OwnPosts.erase(it) : it + 1;
  }
  return marked;
}

std::string ownPostsList() {
  std::string list;
  for (const OwnPost& post : OwnPosts) list += (list.empty() ? "" : " ") + post.id;
  return list;
}

void ownPostsReset() { OwnPosts.clear(); }
