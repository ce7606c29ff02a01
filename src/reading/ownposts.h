#pragma once

// The articles the user posted in this run, remembered by message-id with their groups until
// they arrive on the server, so that they are marked read in every group they were filed in, as
// if the user had read them there.  At most OWN_POSTS_MAX are remembered (the oldest goes first),
// and each arrival costs one XHDR by message-id.

#include <cstddef>
#include <string>
#include <string_view>

struct Newsgroup;

constexpr size_t OWN_POSTS_MAX = 32;

// Remembers a posting: its message-id ("<left@right>") and its Newsgroups value.  Nothing for a
// message-id of another form, or without a group.
void ownPostsRemember(std::string_view messageId, std::string_view newsgroups);

// True when a remembered posting went to `group` (to any group, for none).  Asks no server.
bool ownPostsWaiting(const Newsgroup* group);

// Marks the remembered postings of `group` (every one, for none) read where they arrived: asks
// the server for each one's Xref by message-id, and marks every entry of it that names a known
// group whose numbers reach it.  A posting is forgotten once each of its entries is marked, or
// names a group that is unknown or not subscribed; one the server does not have yet, or whose
// groups' numbers do not reach it yet, waits for the next call.  The number of articles marked.
int ownPostsMarkArrived(Newsgroup* group);

// The remembered postings' message-ids, oldest first; for tests.
std::string ownPostsList();

// Forgets every posting; for test fixtures.
void ownPostsReset();
