#pragma once

// Article mode: one group, its subject index above and the current article below, with the
// reading, navigation and subject-search commands.

#include <X11/Intrinsic.h>

#include "ui/Buttons.h"

// Enters article mode with CurrentGroup (just entered for reading): 1, or -1 when the group has
// nothing to list (the mode it came from is shown again and the group left).
int switchToArticleMode();

// Shows and hides the article frame.
void displayArticleWidgets();
void hideArticleWidgets();

// Forgets the copy of the newsgroup list that the next-group command walks.
void resetArticleNewsgroupsList();

// Article mode's part of the action "doTheRightThing": pages the article, then reads on.
void artDoTheRightThing(Widget widget, XEvent* event, String* params, Cardinal* count);

// The dialog callbacks (client data: the button's number).
void gotoArticleHandler(Widget widget, XtPointer clientData, XtPointer callData);
void artListOldHandler(Widget widget, XtPointer clientData, XtPointer callData);
void subSearchHandler(Widget widget, XtPointer clientData, XtPointer callData);
void saveHandler(Widget widget, XtPointer clientData, XtPointer callData);
void savePartHandler(Widget widget, XtPointer clientData, XtPointer callData);

// The button tables of the two boxes (the mode's actions are registered from them).
extern ButtonListEntry ArtButtonList[];
extern int ArtButtonListCount;
extern ButtonListEntry ArtSpecButtonList[];
extern int ArtSpecButtonListCount;

ZAF_DECLARE_COMMAND(artQuit);
ZAF_DECLARE_COMMAND(artNextUnread);
ZAF_DECLARE_COMMAND(artNext);
ZAF_DECLARE_COMMAND(artPrev);
ZAF_DECLARE_COMMAND(artLast);
ZAF_DECLARE_COMMAND(artCurrent);
ZAF_DECLARE_COMMAND(artUp);
ZAF_DECLARE_COMMAND(artDown);
ZAF_DECLARE_COMMAND(artNextGroup);
ZAF_DECLARE_COMMAND(artGotoArticle);
ZAF_DECLARE_COMMAND(artCatchUp);
ZAF_DECLARE_COMMAND(artFedUp);
ZAF_DECLARE_COMMAND(artMarkRead);
ZAF_DECLARE_COMMAND(artMarkUnread);
ZAF_DECLARE_COMMAND(artSub);
ZAF_DECLARE_COMMAND(artUnsub);
ZAF_DECLARE_COMMAND(artScroll);
ZAF_DECLARE_COMMAND(artScrollBack);
ZAF_DECLARE_COMMAND(artScrollLine);
ZAF_DECLARE_COMMAND(artScrollBackLine);
ZAF_DECLARE_COMMAND(artScrollEnd);
ZAF_DECLARE_COMMAND(artScrollBeginning);
ZAF_DECLARE_COMMAND(artScrollIndex);
ZAF_DECLARE_COMMAND(artScrollIndexBack);
ZAF_DECLARE_COMMAND(artSubNext);
ZAF_DECLARE_COMMAND(artSubPrev);
ZAF_DECLARE_COMMAND(artThreadParent);
ZAF_DECLARE_COMMAND(artKillSubject);
ZAF_DECLARE_COMMAND(artKillAuthor);
ZAF_DECLARE_COMMAND(artKillThread);
ZAF_DECLARE_COMMAND(artKillSubthread);
ZAF_DECLARE_COMMAND(artSubSearch);
ZAF_DECLARE_COMMAND(artContinue);
ZAF_DECLARE_COMMAND(artPost);
ZAF_DECLARE_COMMAND(artPostAndMail);
ZAF_DECLARE_COMMAND(artMail);
ZAF_DECLARE_COMMAND(artExit);
ZAF_DECLARE_COMMAND(artCheckPoint);
ZAF_DECLARE_COMMAND(artGripe);
ZAF_DECLARE_COMMAND(artListOld);
ZAF_DECLARE_COMMAND(artResort);
ZAF_DECLARE_COMMAND(artSave);
ZAF_DECLARE_COMMAND(artSaveAttachment);
ZAF_DECLARE_COMMAND(artReply);
ZAF_DECLARE_COMMAND(artForward);
ZAF_DECLARE_COMMAND(artFollowup);
ZAF_DECLARE_COMMAND(artFollowupAndReply);
ZAF_DECLARE_COMMAND(artCancel);
ZAF_DECLARE_COMMAND(artSupersede);
ZAF_DECLARE_COMMAND(artRot13);
ZAF_DECLARE_COMMAND(artXlate);
ZAF_DECLARE_COMMAND(artHeader);
ZAF_DECLARE_COMMAND(artPrint);
