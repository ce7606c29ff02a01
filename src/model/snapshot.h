#pragma once

// The read-state snapshot of one group: taken when the group is entered, written back when
// article mode is left with its exit command (so the group keeps the read marks it had on
// entry), discarded when the group's resources are released.  One snapshot exists at a time.

struct Newsgroup;

// Replaces any existing snapshot by one of this group's read marks from first to last.
void groupSnapshotSave(Newsgroup* group);
// Writes the saved read marks back and discards the snapshot.  Only into the group it was
// saved for with first and last unchanged; any other request is refused (false).
bool groupSnapshotRestore(Newsgroup* group);
// Discards the snapshot when it belongs to a group of this name.
void groupSnapshotFree(Newsgroup* group);
