#pragma once

// The state every layer may look at: how far the start-up went, and the child pipe.  main
// (app/zaf.cpp) runs the start-up order (app/startup.h); everything after it happens in callbacks
// of the toolkit's event loop.

// ZAFState bits.
constexpr int STATE_DISPLAY_UP = 1;  // the main window is realized: messages may use it
constexpr int STATE_NEWS_UP = 16;    // the news data are loaded: exit paths may write the .newsrc

extern int ZAFState;

// The two ends of the pipe on which the end of every child process is reported (the external
// editor's, the pipes' of the save commands; core/process.h processWatchChildren).
extern int inchannel;
extern int outchannel;
