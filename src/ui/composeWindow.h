#pragma once

// The composition window and the external editor.  At most one composition is open at a time;
// it is edited either in the "Composition" window (a label with the title, the text, and the
// button box of its commands) or, with the editorCommand resource set, in an external editor on
// a private temporary file.  The editor's end arrives through the child pipe (processMessage),
// after which the user is asked what to do with the text.
//

#include <X11/Intrinsic.h>

#include <cstddef>
#include <string>

#include "ui/Buttons.h"

// Opens the composition of kind PostingMode with `title` and the template `text` (the included
// article and, with `withSignature`, the signature are added here), the insertion point at
// `insertPos`.  0 on success; non-zero when the external editor could not be started (the
// composition is then closed again).
int composePane(const std::string& title, std::string text, size_t insertPos,
                bool withSignature = true);

// The compositions that need no article: a gripe (a problem report to the maintainers), a
// posting (`ingroups`: started in a group, whose name the template gets), a posting that is also
// mailed, a mail; and whether one is open.
void gripe();
void post(bool ingroups);
void post_and_mail(bool ingroups);
void mail();
bool pendingCompositionP();

// The responses to the current article of the current group.  With `withArticle` the
// composition starts with the answered article included at the insertion point, as the window's
// include-article command inserts it (the external editor is always given it).
void followup(bool withArticle = false);
void reply(bool withArticle = false);
void followup_and_reply(bool withArticle = false);
void forward();
// A new version of the user's own current article, replacing it on the server (Supersedes).
void supersede();

// The input callback of the child pipe: hands the ends of the watched children on
// (ZafWatchedChildrenEnded) and notices the end of the external editor.
void processMessage(XtPointer clientData, int* fd, XtInputId* id);

// The window's commands.
ZAF_DECLARE_COMMAND(compAbort);
ZAF_DECLARE_COMMAND(compSwitchFollowup);
ZAF_DECLARE_COMMAND(compSwitchReply);
ZAF_DECLARE_COMMAND(compSwitchBoth);
ZAF_DECLARE_COMMAND(compSend);
ZAF_DECLARE_COMMAND(compSave);
ZAF_DECLARE_COMMAND(compIncludeArticle);
ZAF_DECLARE_COMMAND(compIncludeFile);

extern ButtonListEntry CompButtonList[];
extern int CompButtonListCount;

// The composition's shell while the window is up (none with the external editor); for tests.
extern Widget ComposeTopLevel;
