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
  // Tested before the size, so a file that was written empty and left alone is Unchanged, not
  // Empty.
  if (now == original) return EditorEnd::Unchanged;
  if (now.size == 0) return EditorEnd::Empty;
  // The file opened a moment ago but its text could not be read. Reporting CannotOpen makes
  // editorEndKeepsFile keep it, so the user's text is not lost.
  if (!utReadFile(name, text, error)) return EditorEnd::CannotOpen;
  return EditorEnd::Changed;
}

bool editorEndKeepsFile(EditorEnd end) { return end == EditorEnd::CannotOpen; }

EditorQuestion editorSendQuestion(int mode) {
  // Each kind's question and its switches to the other kinds of answer (none: a null label).
  struct KindQuestion {
    int mode;
    const char* question;
    EditorChoice switches[2];
  };
  static const KindQuestion kinds[] = {
      {COMPOSE_POST, "Post the article?", {}},
      {COMPOSE_FOLLOWUP,
       "Post the article?",
       {{"as reply", COMPOSE_REPLY}, {"as followup/reply", COMPOSE_FOLLOWUP_REPLY}}},
      {COMPOSE_REPLY,
       "Send the message?",
       {{"as followup", COMPOSE_FOLLOWUP}, {"as followup/reply", COMPOSE_FOLLOWUP_REPLY}}},
      {COMPOSE_FOLLOWUP_REPLY,
       "Post and send the message?",
       {{"as followup", COMPOSE_FOLLOWUP}, {"as reply", COMPOSE_REPLY}}},
      {COMPOSE_POST_MAIL, "Post and send the message?", {}},
  };
  // Abort and Re-edit must stay first and second, because editorAnswerStep recognises them by
  // position. A mode missing from the table keeps this question and gets only Yes added.
  EditorQuestion q{"Send the message?", {{"Abort", -1}, {"Re-edit", -1}}};
  for (const KindQuestion& k : kinds) {
    if (k.mode != mode) continue;
    q.question = k.question;
    for (const EditorChoice& c : k.switches)
      if (c.label != nullptr) q.choices.push_back(c);
  }
  q.choices.push_back({"Yes", -1});
  return q;
}

EditorStep editorAnswerStep(const EditorQuestion& question, int answer, int* mode) {
  // An answer such as 0 becomes Re-edit, the choice that neither sends nor drops the text.
  if (answer < 1 || answer > static_cast<int>(question.choices.size())) answer = 2;
  if (answer == 1) return EditorStep::Abort;
  if (answer == 2) return EditorStep::ReEdit;
  const EditorChoice& c = question.choices[static_cast<size_t>(answer - 1)];
  // For a followup the choices are Abort, Re-edit, "as reply", "as followup/reply" and Yes. Answer
  // 3 reads index 2 and switches to COMPOSE_REPLY; answer 5 finds mode -1 and sends. This relies
  // on the kinds of composition being numbered from 0 up.
  if (c.mode >= 0) {
    *mode = c.mode;
    return EditorStep::SwitchTo;
  }
  return EditorStep::Send;
}
