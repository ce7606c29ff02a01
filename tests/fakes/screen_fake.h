#pragma once

// What the fake screen was asked, in order, and the answers it gives; tests reset these in their
// fixtures with fakeScreenReset().

#include <deque>
#include <optional>
#include <string>
#include <vector>

// Everything appended to the Information window since the last reset or clear; its length is
// what screenInfoWindowLength reports.
extern std::string FakeInfoWindowText;
// Each text appended, one entry per call.
extern std::vector<std::string> FakeInfoWindow;
// Each text set on the info line.
extern std::vector<std::string> FakeInfoLines;
// The identity screenTopInfoLineId reports (0: no info line).
extern long FakeTopInfoLineId;
// Messages of the exit and retry dialogs, in order.
extern std::vector<std::string> FakeExitDialogs;
extern std::vector<std::string> FakeRetryDialogs;
// Answers of the retry dialog (true: retry); an empty queue answers "exit".
extern std::deque<bool> FakeRetryAnswers;
// Prompts of the password dialog, in order, and its answers (none: "Abort"); an empty queue
// answers "Abort".
extern std::vector<std::string> FakePasswordPrompts;
extern std::deque<std::optional<std::string>> FakePasswordAnswers;
// Prompts of the text box, in order, and its answers (none: "Abort"); an empty queue answers
// "Abort".
extern std::vector<std::string> FakeTextPrompts;
extern std::deque<std::optional<std::string>> FakeTextAnswers;
// Questions of the confirmation box, in order, and its answers (true: confirmed); an empty
// queue answers false, as the box does before the main window exists.
extern std::vector<std::string> FakeConfirmations;
extern std::deque<bool> FakeConfirmAnswers;
// Questions of the choice box with their button labels, in order, and its answers (1-based
// button numbers); an empty queue answers the last button.
extern std::vector<std::string> FakeChoices;
extern std::vector<std::vector<std::string>> FakeChoiceLabels;
extern std::deque<int> FakeChoiceAnswers;
// Answers of abortP, one per call (an empty queue answers false), and the number of calls.
extern std::deque<bool> FakeAbortAnswers;
extern int FakeAbortCalls;
// The names of the Cancel windows shown, in order, and the calls of cancelDestroy.
extern std::vector<std::string> FakeCancelWindows;
extern int FakeCancelDestroyCalls;
// Calls of screenInfoWindowToFront.
extern int FakeInfoWindowToFront;
// Calls of screenMapMainWindow, zafBusyCursor and zafUnbusyCursor.
extern int FakeMapMainWindowCalls;
extern int FakeBusyCalls;
extern int FakeUnbusyCalls;

// Empties the Information window, as its clear button does.
void fakeInfoWindowClear();

// Back to the start: nothing recorded, no answers queued, info line identity 1.
void fakeScreenReset();
