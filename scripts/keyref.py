#!/usr/bin/env python3
"""The key and button reference of README.md and doc/zaf.1, made from the application defaults
file (app-defaults/Zaf.in) and the help texts of the button tables (src/ui/Buttons.cpp, and
src/ui/artMode.cpp for article mode).

    scripts/keyref.py --write           rewrites the two sections in place
    scripts/keyref.py --check           fails when a section differs from what the files give
    scripts/keyref.py --check --add-binding FRAME.VIEW 'EVENT: action()'
                                        the same with one more binding (the test that a new
                                        binding without a line in the reference is caught)
    scripts/keyref.py --check-order     fails when a binding can never be reached: one with
                                        modifiers after a binding of the same key without any
                                        (Xt takes the first that matches); with --add-binding
                                        the binding goes at the end of its table

Every translation table of a mode frame ("*ngFrame.newsgroups.translations", and the tables
of the other frames as they are added) and every button label of the frames' button boxes is
listed; a section between the markers is replaced whole.
"""

import argparse
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

MODES = [("ngFrame", "Newsgroup mode"), ("artFrame", "Article mode"),
         ("allFrame", "All-groups mode"), ("addFrame", "Add mode"),
         ("Composition", "Composition window")]

# The composition window's buttons have no help texts of their own (the window has no info
# line); their words here.
COMPOSITION_WORDS = {
    "compAbort": "Abort the composition; its text is saved in the dead-letter file",
    "compSwitchFollowup": "Make the message a follow-up (posted)",
    "compSwitchReply": "Make the message a reply (mailed)",
    "compSwitchBoth": "Make the message a follow-up and a reply",
    "compSend": "Check and send the message",
    "compSave": "Append the text to the savePostings file; the composition stays open",
    "compIncludeArticle": "Insert the answered article at the cursor",
    "compIncludeFile": "Insert a file at the cursor",
}

# The toolkit's own text actions used in the tables, in words.
TOOLKIT_ACTIONS = {
    "next-line": "Move the cursor to the next line",
    "previous-line": "Move the cursor to the previous line",
    "next-page": "Scroll forward one page",
    "previous-page": "Scroll back one page",
    "scroll-one-line-up": "Scroll forward one line",
    "scroll-one-line-down": "Scroll back one line",
    "beginning-of-file": "Go to the beginning",
    "end-of-file": "Go to the end",
    "extend-end": "Select the lines under the pointer",
    "select-end": "Select the line under the pointer",
}

OTHER_ACTIONS = {
    "doTheRightThing": "Do the obvious next thing (in newsgroup mode: read the current group; in "
                       "article mode: page the article, at its end read the next unread one)",
    "doTheRightThing(jump)": "Read the current group, subscribing to it if necessary",
    "doPrefetch": "Select the lines under the pointer; the first one's group is fetched ahead",
}

# Commands whose parameter makes another form of them: a row of their own.
PARAMETER_FORMS = {
    "artFollowup(include)": "Post a followup to the current article, starting with the article "
                            "included",
    "artReply(include)": "Mail a reply to the author of the current article, starting with the "
                         "article included",
    "artFollowupAndReply(include)": "Post a followup and mail a reply, starting with the article "
                                    "included",
}

README_BEGIN, README_END = "<!-- key reference begin -->", "<!-- key reference end -->"
MAN_BEGIN, MAN_END = '.\\" key reference begin', '.\\" key reference end'


def resource_lines(text):
    """The resource lines of a resource file, continuation lines joined."""
    lines, current = [], ""
    for raw in text.splitlines():
        if not current and raw.lstrip().startswith("!"):
            continue
        if raw.endswith("\\"):
            current += raw[:-1] + "\n"
            continue
        current += raw
        if current.strip():
            lines.append(current)
        current = ""
    return lines


def help_texts(buttons_cpp):
    return dict(re.findall(r'\{"(\w+)",\s*\w+Callbacks,\s*"((?:[^"\\]|\\.)*)"', buttons_cpp))


def key_name(event):
    """':<Key>R' -> 'R', 'Ctrl<Key>v' -> 'Ctrl-v', '<Btn1Up>' -> 'Button 1'."""
    event = event.strip()
    m = re.match(r"^:?\s*((?:\w+\s*)*?)<Key>(\w*)$", event)
    if m:
        mods = [w for w in m.group(1).split() if w]
        key = {"space": "Space", "minus": "-", "asciicircum": "^", "slash": "/",
               "backslash": "\\", "greater": ">", "less": "<"}.get(m.group(2), m.group(2))
        return "-".join(mods + [key]) if key else None
    m = re.match(r"^<Btn(\d)(Up|Down)>$", event)
    if m:
        return "Button %s" % m.group(1)
    return event


def parse_tables(lines):
    """{frame: [(view, [(key, action_text)])]} and {frame: [(box, name, label)]}."""
    tables, labels = {}, {}
    for line in lines:
        m = re.match(r"^\*(\w+)\.(?:pane\.)?(\w+)\.translations:\s*(.*)$", line, re.S)
        if m and m.group(1) in dict(MODES):
            body = m.group(3).replace("#override", "").replace("#augment", "")
            bindings = []
            for entry in body.split("\n"):
                entry = entry.strip().rstrip("\\").replace("\\n", "").strip()
                if not entry:
                    continue
                # The event ends at the colon that follows its closing ">" and key name.
                em = re.match(r"^(.*?<[^>]*>\w*)\s*:\s*(.*)$", entry)
                if not em:
                    continue
                key = key_name(em.group(1))
                actions = em.group(2).strip()
                if key is None or actions == "no-op()":
                    continue
                bindings.append((key, actions))
            tables.setdefault(m.group(1), []).append((m.group(2), bindings))
            continue
        m = re.match(r"^\*(\w+)\.(?:pane\.)?(\w+)\.(\w+)\.label:\s*(.*)$", line)
        if m and m.group(1) in dict(MODES):
            labels.setdefault(m.group(1), []).append((m.group(2), m.group(3), m.group(4).strip()))
    return tables, labels


def taken_bindings(lines, extra=None):
    """["FRAME.VIEW: EVENT is taken by the earlier EVENT"] for each binding no key press can
    reach: one with modifiers after a binding of the same key that lists none (which takes the
    key whatever the modifiers) and does something else.  `extra` (FRAME.VIEW, binding) is
    added at the end of its table."""
    out = []
    for line in lines:
        m = re.match(r"^\*(\w+)\.(?:pane\.)?(\w+)\.translations:\s*(.*)$", line, re.S)
        if not m:
            continue
        where = "%s.%s" % (m.group(1), m.group(2))
        entries = [e.strip().rstrip("\\").replace("\\n", "").strip()
                   for e in m.group(3).split("\n")]
        if extra and extra[0] == where:
            entries.append(extra[1])
        plain = {}  # key: (event, actions) of its first binding without modifiers
        for entry in entries:
            em = re.match(r"^(.*?<[^>]*>\w*)\s*:\s*(.*)$", entry)
            km = em and re.match(r"^:?\s*((?:\w+\s*)*?)<Key>(\w+)$", em.group(1).strip())
            if not km:
                continue
            event, actions, key = em.group(1).strip(), em.group(2).strip(), km.group(2)
            if key in plain and km.group(1).strip() and plain[key][1] != actions:
                out.append("%s: %s is taken by the earlier %s" % (where, event, plain[key][0]))
            if not km.group(1).strip():
                plain.setdefault(key, (event, actions))
    return out


def describe(actions, helps):
    """The command name and the words for a binding's action list."""
    calls = re.findall(r"([\w-]+)\(([^)]*)\)", actions)
    for name, params in calls:
        full = "%s(%s)" % (name, params.strip())
        if full in PARAMETER_FORMS:
            return full, PARAMETER_FORMS[full]
    for name, params in calls:
        if name in helps:
            return name, helps[name]
    for name, params in calls:
        full = "%s(%s)" % (name, params.strip()) if params.strip() else name
        if full in OTHER_ACTIONS:
            return full, OTHER_ACTIONS[full]
        if name in OTHER_ACTIONS and name != calls[0][0]:
            return name, OTHER_ACTIONS[name]
    for name, params in calls:
        if name in OTHER_ACTIONS:
            return name, OTHER_ACTIONS[name]
        if name in TOOLKIT_ACTIONS:
            return name, TOOLKIT_ACTIONS[name]
    return (calls[0][0] if calls else actions), ""


def reference(appdefaults, buttons_cpp, extra=None):
    """[(mode title, [(keys, command, words)], [(label, command, words)])]."""
    lines = resource_lines(appdefaults)
    if extra:
        where, binding = extra
        lines.append("*%s.translations: #override \\n\n%s" % (where, binding))
    tables, labels = parse_tables(lines)
    helps = dict(help_texts(buttons_cpp), **COMPOSITION_WORDS)
    out = []
    for frame, title in MODES:
        if frame not in tables and frame not in labels:
            continue
        rows, order = {}, []
        for view, bindings in tables.get(frame, []):
            for key, actions in bindings:
                command, words = describe(actions, helps)
                if command not in rows:
                    rows[command] = ([], words)
                    order.append(command)
                if key not in rows[command][0]:
                    rows[command][0].append(key)
        keys = [(", ".join(rows[c][0]), c, rows[c][1]) for c in order]
        buttons = [(label, name, helps.get(name, "")) for _, name, label in labels.get(frame, [])]
        out.append((title, keys, buttons))
    return out


def readme_section(ref):
    out = [README_BEGIN, ""]
    for title, keys, buttons in ref:
        out.append("### %s" % title)
        out.append("")
        out.append("| key | command | what it does |")
        out.append("|---|---|---|")
        for k, c, w in keys:
            out.append("| %s | `%s` | %s |" % (", ".join("`%s`" % x for x in k.split(", ")), c, w))
        out.append("")
        out.append("| button | command | what it does |")
        out.append("|---|---|---|")
        for label, c, w in buttons:
            out.append("| %s | `%s` | %s |" % (label, c, w))
        out.append("")
    out.append(README_END)
    return "\n".join(out)


def man_escape(text):
    return text.replace("\\", "\\\\").replace("-", "\\-")


def man_section(ref):
    out = [MAN_BEGIN]
    for title, keys, buttons in ref:
        out.append('.SS "%s"' % title)
        out.append("Keys:")
        for k, c, w in keys:
            out.append(".TP")
            out.append(".B %s" % man_escape(k))
            out.append("%s (\\fB%s\\fR)" % (man_escape(w) or man_escape(c), c))
        out.append(".PP")
        out.append("Buttons:")
        for label, c, w in buttons:
            out.append(".TP")
            out.append(".B %s" % man_escape(label))
            out.append("%s (\\fB%s\\fR)" % (man_escape(w) or man_escape(c), c))
    out.append(MAN_END)
    return "\n".join(out)


def replace_section(text, begin, end, section):
    if begin not in text or end not in text:
        return None
    head = text[:text.index(begin)]
    tail = text[text.index(end) + len(end):]
    return head + section + tail


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--write", action="store_true")
    p.add_argument("--check", action="store_true")
    p.add_argument("--check-order", action="store_true",
                   help="fail when a binding is taken by an earlier one of its table")
    p.add_argument("--add-binding", nargs=2, metavar=("FRAME.VIEW", "BINDING"))
    p.add_argument("--root", default=ROOT)
    a = p.parse_args()
    read = lambda rel: open(os.path.join(a.root, rel)).read()
    if a.check_order:
        taken = taken_bindings(resource_lines(read("app-defaults/Zaf.in")), a.add_binding)
        for line in taken:
            print(line)
        return 1 if taken else 0
    tables = read("src/ui/Buttons.cpp") + read("src/ui/artMode.cpp")
    ref = reference(read("app-defaults/Zaf.in"), tables, a.add_binding)
    docs = [("README.md", README_BEGIN, README_END, readme_section(ref)),
            ("doc/zaf.1", MAN_BEGIN, MAN_END, man_section(ref))]
    failed = False
    for rel, begin, end, section in docs:
        text = read(rel)
        wanted = replace_section(text, begin, end, section)
        if wanted is None:
            print("%s: no key reference section (%s ... %s)" % (rel, begin, end))
            failed = True
        elif wanted != text:
            if a.write:
                with open(os.path.join(a.root, rel), "w") as f:
                    f.write(wanted)
                print("%s: key reference rewritten" % rel)
            else:
                print("%s: the key reference differs from app-defaults/Zaf.in; run "
                      "scripts/keyref.py --write" % rel)
                failed = True
    return 1 if failed and not a.write else 0


if __name__ == "__main__":
    sys.exit(main())
