// Link-seam stand-ins for the screen functions the logic calls: they record what they were
// asked and answer from queues the tests fill.
#include "fakes/screen_fake.h"

#include "core/screen.h"

// All appended texts run together, for searches across message borders; FakeInfoWindow keeps them
// one by one, for counts and exact comparison.
std::string FakeInfoWindowText;
std::vector<std::string> FakeInfoWindow;
std::vector<std::string> FakeInfoLines;
// A test may set this to pretend that another line is on top.
long FakeTopInfoLineId = 1;
std::vector<std::string> FakeExitDialogs;
std::vector<std::string> FakeRetryDialogs;
// Answers are used up from the front, one per dialog, so a test must queue them in the order in
// which the dialogs will come.
std::deque<bool> FakeRetryAnswers;
std::vector<std::string> FakePasswordPrompts;
// nullopt stands for a cancelled dialog; an empty string is a real answer, given with success.
std::deque<std::optional<std::string>> FakePasswordAnswers;
std::vector<std::string> FakeTextPrompts;
std::deque<std::optional<std::string>> FakeTextAnswers;
std::vector<std::string> FakeConfirmations;
std::deque<bool> FakeConfirmAnswers;
std::vector<std::string> FakeChoices;
std::vector<std::vector<std::string>> FakeChoiceLabels;
std::deque<int> FakeChoiceAnswers;
std::deque<bool> FakeAbortAnswers;
int FakeAbortCalls = 0;
std::vector<std::string> FakeCancelWindows;
int FakeCancelDestroyCalls = 0;
int FakeMapMainWindowCalls = 0;
int FakeBusyCalls = 0;
int FakeUnbusyCalls = 0;
int FakeInfoWindowToFront = 0;

// Empties the joined text alone; the separate messages in FakeInfoWindow stay, so their number can
// still be checked.
void fakeInfoWindowClear() { FakeInfoWindowText.clear(); }

// These globals last for the whole process. Unused answers are dropped too, or a queue left over
// from one test would answer the dialogs of the next. A new recorder or queue has to be added here
// as well.
void fakeScreenReset() {
  FakeInfoWindowText.clear();
  FakeInfoWindow.clear();
  FakeInfoLines.clear();
  FakeTopInfoLineId = 1;
  FakeExitDialogs.clear();
  FakeRetryDialogs.clear();
  FakeRetryAnswers.clear();
  FakePasswordPrompts.clear();
  FakePasswordAnswers.clear();
  FakeTextPrompts.clear();
  FakeTextAnswers.clear();
  FakeConfirmations.clear();
  FakeConfirmAnswers.clear();
  FakeChoices.clear();
  FakeChoiceLabels.clear();
  FakeChoiceAnswers.clear();
  FakeAbortAnswers.clear();
  FakeAbortCalls = 0;
  FakeCancelWindows.clear();
  FakeCancelDestroyCalls = 0;
  FakeMapMainWindowCalls = 0;
  FakeBusyCalls = 0;
  FakeUnbusyCalls = 0;
  FakeInfoWindowToFront = 0;
}

void screenInfoWindowAppend(const std::string& text) {
  FakeInfoWindow.push_back(text);
  FakeInfoWindowText += text;
}

void screenInfoWindowToFront() { ++FakeInfoWindowToFront; }

// Counts the bytes appended since the last clear or reset, so it falls back to 0 after
// fakeInfoWindowClear.
size_t screenInfoWindowLength() { return FakeInfoWindowText.size(); }

void screenInfoLine(const std::string& text, bool flush) {
  (void)flush;
  FakeInfoLines.push_back(text);
}

long screenTopInfoLineId() { return FakeTopInfoLineId; }

void screenMapMainWindow() { ++FakeMapMainWindowCalls; }

void screenExitDialog(const std::string& message) { FakeExitDialogs.push_back(message); }

bool screenRetryDialog(const std::string& message) {
  // Recorded before the queue is looked at, so a dialog without a prepared answer still leaves its
  // trace.
  FakeRetryDialogs.push_back(message);
  // Calling front on an empty deque is undefined, so the empty case returns first; without an
  // answer the user counts as not retrying.
  if (FakeRetryAnswers.empty()) return false;
  bool answer = FakeRetryAnswers.front();
  FakeRetryAnswers.pop_front();
  return answer;
}

void zafBusyCursor() { ++FakeBusyCalls; }
void zafUnbusyCursor() { ++FakeUnbusyCalls; }

// A text dialog: the prompt recorded, the next answer of the queue given (an empty queue, or
// an empty answer, cancels).
static bool textDialog(std::vector<std::string>& prompts,
                       std::deque<std::optional<std::string>>& answers, const std::string& prompt,
                       std::string* answer) {
  prompts.push_back(prompt);
  if (answers.empty()) return false;
  // Moved out before pop_front, which destroys the element that front refers to.
  std::optional<std::string> given = std::move(answers.front());
  answers.pop_front();
  // A cancelled dialog has used up its queue entry, but leaves the caller's string untouched.
  if (!given) return false;
  *answer = std::move(*given);
  return true;
}

bool screenPasswordBox(const std::string& prompt, std::string* password) {
  return textDialog(FakePasswordPrompts, FakePasswordAnswers, prompt, password);
}

bool screenTextBox(const std::string& prompt, const std::string& initial, std::string* answer) {
  (void)initial;
  // The initial text is dropped, so a test that wants it accepted must queue that same text as the
  // answer.
  return textDialog(FakeTextPrompts, FakeTextAnswers, prompt, answer);
}

bool screenConfirmationBox(const std::string& message, const char* firstLabel,
                           const char* secondLabel, bool firstConfirms, ConfirmEscape escape) {
  (void)escape;
  (void)firstLabel;
  (void)secondLabel;
  (void)firstConfirms;
  FakeConfirmations.push_back(message);
  // The default is false, whichever button the caller made the confirming one.
  if (FakeConfirmAnswers.empty()) return false;
  bool answer = FakeConfirmAnswers.front();
  FakeConfirmAnswers.pop_front();
  return answer;
}

int screenChoiceBox(const std::string& message, const std::vector<std::string>& labels) {
  FakeChoices.push_back(message);
  // Kept in step with FakeChoices: the labels at an index belong to the message at the same index.
  FakeChoiceLabels.push_back(labels);
  // One past the last index, so it names none of the labels: with three of them the result is 3. A
  // queued answer is returned as it is, without a range check.
  if (FakeChoiceAnswers.empty()) return static_cast<int>(labels.size());
  int answer = FakeChoiceAnswers.front();
  FakeChoiceAnswers.pop_front();
  return answer;
}

bool abortP() {
  // Counted even when no answer is queued, so a test can tell how often the code asked. With an
  // empty queue the work goes on.
  ++FakeAbortCalls;
  if (FakeAbortAnswers.empty()) return false;
  bool answer = FakeAbortAnswers.front();
  FakeAbortAnswers.pop_front();
  return answer;
}

// A null name is recorded as "Cancel", because a std::string cannot be built from a null pointer.
void cancelCreate(const char* name) { FakeCancelWindows.push_back(name ? name : "Cancel"); }

void cancelDestroy() { ++FakeCancelDestroyCalls; }
