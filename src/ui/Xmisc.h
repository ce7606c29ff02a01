#pragma once

// The icon: the program's default bitmap, the icon position, and the switch between the normal,
// the unread-news and the busy icon (pixmap and name).

// States, the argument of xmSetIconAndName.
constexpr int ICON_INITIAL = 0;   // set-up at start
constexpr int ICON_NORMAL = 1;    // no unread news in watched groups
constexpr int ICON_UNREAD = 2;    // unread news in watched groups
constexpr int ICON_BUSY = 3;      // the program is busy
constexpr int ICON_PREVIOUS = 4;  // no longer busy: back to the last normal or unread icon

// Sets the top-level shell's icon pixmap and icon name for `state`; nothing is sent to the X
// server when they do not change.
void xmSetIconAndName(int state);

// Sets the icon up at start: the initial icon and, with the iconGeometry resource, its place.
void xmIconCreate();

// The icon name now set; for tests.
const char* xmCurrentIconName();

// Once the window is up, its title adds the server and the unread count to the version title
// ("zaf - version 1.0: news.example.org - 12 unread"), unless the title resource was set by the
// user; so does the icon name ("zaf: news.example.org - 12 unread") where it would be the default
// one, not one the user set (iconName, unreadIconName, busyIconName).
void xmShowServerAndUnread(long unread);
