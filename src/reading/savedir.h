#pragma once

// The save directory (~/News by default): the articles saved, and the kill files below it.

// Makes sure the save directory (the saveDir resource) exists, creating it (mode 0777 before
// the file-creation mask) the first time, and stores its expanded name in
// app_resources.expandedSaveDir; later calls return true at once.  False, having reported why,
// when the name cannot be expanded or the directory cannot be made (or is no directory).
bool createNewsDir();
