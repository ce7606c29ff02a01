#pragma once

// Runs the background work (rescan, prefetch) as a toolkit work procedure: one step whenever no
// events are pending, so a key press waits for at most one step.  Each step runs on the
// background fiber (core/fiber.h): when it must wait for the server, the fiber stops, the event
// loop goes on (keys, redraws), and the step goes on when the server's answer is there.  The
// step never holds the event loop while the server is slow or silent.

// Connects the background work to the event loop and to newsgroup mode; before news is read.
void backgroundInstall();

// Runs `work` on the background fiber: true when it ended at once, false when it waits for the
// server (`done` then runs on the main side once it has ended) or when other background work
// waits (nothing is run then: try later, see backgroundBusy).
bool backgroundRunOnFiber(void (*work)(), void (*done)());
// True while background work waits for the server in the middle of an exchange.
bool backgroundBusy();
// True when no background work is wanted, due or under way (the program can sit idle).
bool backgroundSettled();
// Brings background work that waits in the middle of an exchange to its end at once: its waits
// go on as long as the server keeps sending, briefly; after that the exchange is given up and
// the connection dropped (the next command reconnects).  Called before a command that needs the
// connection or changes what the background work works on.
void backgroundSettle();
