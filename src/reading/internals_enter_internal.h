#pragma once

// The rooms of entering a group and what they share; only internals_enter.cpp and
// internals_kill.cpp include this.
//
//   internals_enter.cpp  the setup stages, the current article, entering and leaving, article
//                        access with the cross-posting marks
//   internals_kill.cpp   applying the kill files to a group's new articles, in bounded steps

struct ArtStruct;
struct Newsgroup;

namespace internals {

// The group whose kill processing the step size (KillChunkSize) belongs to.
extern Newsgroup* KillChunkGroup;

// The last number the node covers, at most `last`.
long runEnd(const ArtStruct* node, long last);
// Neither read nor missing.
bool unread(const ArtStruct* node);

}  // namespace internals
