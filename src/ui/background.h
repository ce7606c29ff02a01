#pragma once

// Runs the background work (rescan, prefetch) as a toolkit work procedure: one step whenever no
// events are pending, so a key press waits for at most one step.

// Connects the background work to the event loop and to newsgroup mode; before news is read.
void backgroundInstall();
