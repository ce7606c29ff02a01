#pragma once

// Article mode: reading a group (subject index above, article below).

// Enters article mode with CurrentGroup.
void switchToArticleMode();

// Shows and hides the article frame.
void displayArticleWidgets();
void hideArticleWidgets();
