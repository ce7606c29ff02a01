#pragma once

// All-groups mode: every known group with its subscription status.

// Enters all-groups mode.
void switchToAllMode();

// Shows and hides the all-groups frame.
void displayAllWidgets();
void hideAllWidgets();
