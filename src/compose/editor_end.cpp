// The decisions after the external editor has ended.
#include "compose/editor_end.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "compose/compose.h"
#include "core/files.h"

EditorEnd editorCheckEnd(const char* name, const EditorFileState& original, std::string* text,
                         int* error) {
  // Opened first: a file that cannot be opened is one the user may still have, untouched.
  UniqueFd probe(open(name, O_RDONLY | O_CLOEXEC));
  if (probe.fd < 0) {
    *error = errno;
    return EditorEnd::CannotOpen;
  }
  EditorFileState now;
  if (!editorFileState(name, &now, error)) return EditorEnd::CannotStat;
  if (now == original) return EditorEnd::Unchanged;
  if (now.size == 0) return EditorEnd::Empty;
  if (!utReadFile(name, text, error)) return EditorEnd::CannotOpen;
  return EditorEnd::Changed;
}

bool editorEndKeepsFile(EditorEnd end) { return end == EditorEnd::CannotOpen; }

EditorQuestion editorSendQuestion(int mode) {
  EditorQuestion q{"Send the message?", {{"Abort", -1}, {"Re-edit", -1}}};
  switch (mode) {
    case COMPOSE_POST:
      q.question = "Post the article?";
      break;
    case COMPOSE_FOLLOWUP:
      q.question = "Post the article?";
      q.choices.push_back({"as reply", COMPOSE_REPLY});
      q.choices.push_back({"as followup/reply", COMPOSE_FOLLOWUP_REPLY});
      break;
    case COMPOSE_REPLY:
      q.choices.push_back({"as followup", COMPOSE_FOLLOWUP});
      q.choices.push_back({"as followup/reply", COMPOSE_FOLLOWUP_REPLY});
      break;
    case COMPOSE_FOLLOWUP_REPLY:
      q.question = "Post and send the message?";
      q.choices.push_back({"as followup", COMPOSE_FOLLOWUP});
      q.choices.push_back({"as reply", COMPOSE_REPLY});
      break;
    case COMPOSE_POST_MAIL:
      q.question = "Post and send the message?";
      break;
    default:
      break;
  }
  q.choices.push_back({"Yes", -1});
  return q;
}

EditorStep editorAnswerStep(const EditorQuestion& question, int answer, int* mode) {
  if (answer < 1 || answer > static_cast<int>(question.choices.size())) answer = 2;
  if (answer == 1) return EditorStep::Abort;
  if (answer == 2) return EditorStep::ReEdit;
  const EditorChoice& c = question.choices[static_cast<size_t>(answer - 1)];
  if (c.mode >= 0) {
    *mode = c.mode;
    return EditorStep::SwitchTo;
  }
  return EditorStep::Send;
}
