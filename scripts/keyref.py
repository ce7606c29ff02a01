#!/usr/bin/env python3
r"""The key and button reference of README.md and doc/zaf.1, made from the application defaults
file (app-defaults/Zaf.in) and the help texts of the button tables (src/ui/Buttons.cpp, and
src/ui/artMode.cpp for article mode).

    scripts/keyref.py --write           rewrites the two sections in place
    scripts/keyref.py --check           fails when a section differs from what the files give
    scripts/keyref.py --check --add-binding FRAME.VIEW 'EVENT: action()'
                                        the same with one more binding (the test that a new
                                        binding without a line in the reference is caught)
    scripts/keyref.py --check --bind FRAME.VIEW 'EVENT: action()'
                                        the same with one more binding put first in its table,
                                        where it takes its key (the test that a key the manual
                                        page describes as another command is caught)
    scripts/keyref.py --check-order     fails when a binding can never be reached: one with
                                        modifiers after a binding of the same key without any
                                        (Xt takes the first that matches); with --add-binding
                                        the binding goes at the end of its table

Every translation table of a mode frame ("*ngFrame.newsgroups.translations", and the tables
of the other frames as they are added) and every button label of the frames' button boxes is
listed; a section between the markers is replaced whole.

--check also reads the keys the manual page's mode sections describe in words (the .SH
sections named after a mode, "ARTICLE MODE" and so on).  Each holds its key list between the
comments '.\" article mode keys begin' and '.\" article mode keys end' (the mode's title in
lower case); there every key is written in bold and followed by the command it runs, in bold
and in parentheses: "\fBn\fR, \fBp\fR ... (\fBartNext\fR, \fBartPrev\fR)".  A command (or a
run of commands joined by commas, "and" or "or") belongs to the keys named since the previous
one: one command to all of them, or one to each, in order.  The check fails when a key named there
is bound to another command (the first binding of the key in the mode's tables, the one Xt
takes), when a key of the mode is not named there, and when a macro argument of the page
holds a doubled backslash (it prints nothing: "\e" or "\(rs" prints a backslash).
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

# The kill commands choose where the kill is kept from the modifiers of the key or button
# press that runs them (or from their parameter): Shift (or pointer button 3) the group's kill
# file, Control (or button 2) the global kill file, neither this session only.
KILL_COMMANDS = ("artKillSubject", "artKillAuthor", "artKillThread", "artKillSubthread")
KILL_SCOPE_WORDS = {
    "session": "%s, for this session only (nothing is stored)",
    "local": "%s, and store the kill in the group's kill file (Shift held)",
    "global": "%s, and store the kill in the global kill file (Control held)",
}
KILL_BUTTON_WORDS = ("%s, for this session only; with Shift held, also stored in the group's "
                     "kill file, with Control in the global one")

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
    return dict(re.findall(r'ZAF_BUTTON\((\w+),\s*"((?:[^"\\]|\\.)*)"', buttons_cpp))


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


def kill_scope(key, actions):
    """The scope of a kill binding: its parameter, else the modifiers its key is typed with."""
    m = re.search(r"artKill\w+\(\s*(\w+)", actions)
    if m:
        return m.group(1).lower()
    mods = key.split("-")[:-1] if "-" in key[1:] else []
    letter = key.split("-")[-1]
    if "Shift" in mods or (len(letter) == 1 and letter.isupper()) or key == "Button 3":
        return "local"
    if "Ctrl" in mods or key == "Button 2":
        return "global"
    return "session"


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
                row = command
                if command in KILL_COMMANDS:
                    scope = kill_scope(key, actions)
                    row = (command, scope)
                    words = KILL_SCOPE_WORDS.get(scope, "%s") % words
                if row not in rows:
                    rows[row] = ([], command, words)
                    order.append(row)
                if key not in rows[row][0]:
                    rows[row][0].append(key)
        keys = [(", ".join(rows[r][0]), rows[r][1], rows[r][2]) for r in order]
        buttons = [(label, name, (KILL_BUTTON_WORDS if name in KILL_COMMANDS else "%s")
                    % helps.get(name, "")) for _, name, label in labels.get(frame, [])]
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
    # "\\" in a macro argument is read once more as an escape and prints nothing.
    return text.replace("\\", "\\(rs").replace("-", "\\-")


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


# ---- The keys of the manual page's mode sections -------------------------------------------------

# Key names as the page may write them, besides the names of the reference.
PAGE_KEY_ALIASES = {"|": "bar"}
NAMED_KEYS = {"Space", "Return", "KP_Enter", "Next", "Prior", "Up", "Down", "Left", "Right",
              "Tab", "Escape", "BackSpace", "Delete", "Home", "End", "Insert", "bar"}
COMMAND_PREFIXES = ("ng", "art", "all", "add", "comp")


def mode_marker(title, which):
    return '.\\" %s keys %s' % (title.lower(), which)


def roff_text(text, font, out):
    """Appends (font, character) pairs of one piece of roff text to out; returns the font in
    force at its end.  Only what the check needs: font changes, \\- and the backslash names."""
    i = 0
    while i < len(text):
        c = text[i]
        if c != "\\":
            out.append((font, c))
            i += 1
            continue
        nxt = text[i + 1:i + 2]
        if nxt == "f":
            name = text[i + 2:i + 3]
            if name == "(":
                name, i = text[i + 3:i + 5], i + 5
            else:
                i += 3
            font = {"B": "B", "I": "I", "3": "B", "2": "I"}.get(name, "R")
        elif nxt == "(":
            glyph = text[i + 2:i + 4]
            out.append((font, {"rs": "\\", "em": "-", "en": "-"}.get(glyph, "?")))
            i += 4
        elif nxt in ("e", "\\"):
            out.append((font, "\\"))
            i += 2
        elif nxt in ("&", "|", "^", "%", "c"):
            i += 2
        elif nxt == " ":
            out.append((font, " "))
            i += 2
        else:
            out.append((font, nxt))
            i += 2
    return font


def roff_arguments(text):
    """The arguments of a macro line: blank-separated, double quotes group."""
    return [a if not a.startswith('"') else a[1:-1].replace('""', '"')
            for a in re.findall(r'"(?:[^"]|"")*"|\S+', text)]


def roff_characters(lines):
    """(font, character) pairs of roff source lines; a line ends in a blank."""
    out, font = [], "R"
    alternating = ("BR", "RB", "BI", "IB", "IR", "RI")  # the fonts of odd and even arguments
    for line in lines:
        if line.startswith(('.\\"', "'\\\"")):
            continue
        if line.startswith((".", "'")):
            m = re.match(r"^[.']\s*(\S+)\s*(.*)$", line)
            if not m:
                continue
            name, rest = m.group(1), m.group(2)
            if name in ("B", "I"):
                roff_text(" ".join(roff_arguments(rest)), name, out)
            elif name in alternating:
                for n, arg in enumerate(roff_arguments(rest)):
                    roff_text(arg, name[n % 2], out)
            elif name == "IP" and rest:
                roff_text(roff_arguments(rest)[0], "R", out)
            out.append(("R", " "))
            continue
        font = roff_text(line, font, out)
        out.append((font, " "))
    return out


def page_items(lines):
    """The bold words of roff lines, each with the plain text before it: [(before, word)];
    bold text is cut into words at commas outside parentheses."""
    items, before, word = [], "", ""
    for font, c in roff_characters(lines) + [("R", " ")]:
        if font == "B" and (c != "," or word.count("(") > word.count(")")):
            word += c
            continue
        if word.strip():
            items.append((before, word.strip()))
            before = ""
        word = ""
        before += c
    return items


def page_key(word):
    word = PAGE_KEY_ALIASES.get(word, word)
    if len(word) == 1 or word in NAMED_KEYS or re.match(r"^F\d{1,2}$|^Button \d$", word):
        return word
    if re.match(r"^(?:(?:Ctrl|Meta|Shift|Alt)-)+\S+$", word):
        return word
    return None


def page_command(word):
    m = re.match(r"^([a-z][\w-]*)(\(.*\))?$", word)
    if not m:
        return None
    name = m.group(1)
    known = any(name.startswith(p) and name[len(p):len(p) + 1].isupper()
                for p in COMMAND_PREFIXES)
    if known or name in TOOLKIT_ACTIONS or name.split("(")[0] in OTHER_ACTIONS:
        return word
    return None


def page_claims(lines):
    """([(key, command)], [problem]) of a key list written as the module's comment says."""
    claims, problems, pending, group = [], [], [], []

    def settle():
        if not group:
            return
        if pending and len(group) != 1 and len(group) != len(pending):
            problems.append("the keys %s and the commands %s do not pair"
                            % (", ".join(pending), ", ".join(group)))
        for n, key in enumerate(pending):
            claims.append((key, group[0] if len(group) == 1 else group[min(n, len(group) - 1)]))
        del pending[:], group[:]

    for before, word in page_items(lines):
        command = page_command(word)
        if command:
            if group and not re.match(r"^[\s,]*(?:and\s*|or\s*)?$", before):
                settle()
            group.append(command)
            continue
        key = page_key(word)
        if key:
            settle()
            pending.append(key)
    settle()
    for key in pending:
        problems.append("%s names no command" % key)
    return claims, problems


def effective_bindings(frame_tables, first=None):
    """{key: actions} of a frame's tables: the first binding of each key, which Xt takes."""
    out = {}
    bindings = ([first] if first else []) + [b for _, table in frame_tables for b in table]
    for key, actions in bindings:
        out.setdefault(key, actions)
    return out


def accepted_names(actions, helps):
    """The names a page may give a binding's command: the reference's name and, when that has
    no parameters, each call of the binding as written."""
    command, _ = describe(actions, helps)
    names = {command}
    if "(" not in command:
        for name, params in re.findall(r"([\w-]+)\(([^)]*)\)", actions):
            names.add("%s(%s)" % (name, params.strip()) if params.strip() else name)
    return {re.sub(r"\s+", "", n) for n in names}, command


def mode_section_problems(man, appdefaults, buttons_cpp, first=None, extra=None):
    """What the mode sections of the manual page say about keys that the tables do not bind,
    and the keys they leave out; `first` (frame, binding) goes before the frame's bindings,
    `extra` (FRAME.VIEW, binding) after them."""
    problems = []
    lines = man.splitlines()
    for n, line in enumerate(lines):
        if line.startswith((".", "'")) and not line.startswith(('.\\"', "'\\\"")) and \
                "\\\\" in line:
            problems.append("doc/zaf.1:%d: a doubled backslash in a macro argument prints "
                            "nothing (write \\e or \\(rs): %s" % (n + 1, line))
    resources = resource_lines(appdefaults)
    if extra:
        resources.append("*%s.translations: #override \\n\n%s" % tuple(extra))
    tables, _ = parse_tables(resources)
    helps = dict(help_texts(buttons_cpp), **COMPOSITION_WORDS)
    sections = [(i, m.group(1)) for i, l in enumerate(lines)
                for m in [re.match(r'^\.SH\s+"?([^"]*)"?\s*$', l)] if m]
    for frame, title in MODES:
        heads = [i for i, name in sections if name == title.upper()]
        if not heads:
            continue
        where = 'doc/zaf.1, section "%s"' % title.upper()
        begin, end = mode_marker(title, "begin"), mode_marker(title, "end")
        body = lines[heads[0]:]
        body = body[:next((k for k in range(1, len(body)) if body[k].startswith(".SH")),
                          len(body))]
        if begin not in body or end not in body or body.index(end) < body.index(begin):
            problems.append("%s: no key list between '%s' and '%s'" % (where, begin, end))
            continue
        claims, faults = page_claims(body[body.index(begin) + 1:body.index(end)])
        problems += ["%s: %s" % (where, f) for f in faults]
        bound = effective_bindings(tables.get(frame, []),
                                   first[1] if first and first[0] == frame else None)
        for key, command in claims:
            if key not in bound:
                problems.append("%s: %s is described as %s, but the mode does not bind it"
                                % (where, key, command))
                continue
            names, actual = accepted_names(bound[key], helps)
            if re.sub(r"\s+", "", command) not in names:
                problems.append("%s: %s is described as %s, but app-defaults/Zaf.in binds it "
                                "to %s" % (where, key, command, actual))
        named = {key for key, _ in claims}
        for key in bound:
            if key not in named:
                problems.append("%s: the key %s (%s) is not described" %
                                (where, key, describe(bound[key], helps)[0]))
    return problems


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--write", action="store_true")
    p.add_argument("--check", action="store_true")
    p.add_argument("--check-order", action="store_true",
                   help="fail when a binding is taken by an earlier one of its table")
    p.add_argument("--add-binding", nargs=2, metavar=("FRAME.VIEW", "BINDING"))
    p.add_argument("--bind", nargs=2, metavar=("FRAME.VIEW", "BINDING"),
                   help="one more binding, first in its table (it takes its key)")
    p.add_argument("--root", default=ROOT)
    a = p.parse_args()
    read = lambda rel: open(os.path.join(a.root, rel)).read()
    if a.check_order:
        taken = taken_bindings(resource_lines(read("app-defaults/Zaf.in")), a.add_binding)
        for line in taken:
            print(line)
        return 1 if taken else 0
    tables = read("src/ui/Buttons.cpp") + read("src/ui/artMode.cpp")
    appdefaults = read("app-defaults/Zaf.in")
    first = None
    if a.bind:
        # A resource line of its own before the file's: the first table of its view.
        where, binding = a.bind
        added = "*%s.translations: #override \\n\\\n        %s\n" % (where, binding)
        added_tables, _ = parse_tables(resource_lines(added))
        frame = where.split(".", 1)[0]
        if frame in added_tables and added_tables[frame][0][1]:
            first = (frame, added_tables[frame][0][1][0])
        appdefaults = added + appdefaults
    ref = reference(appdefaults, tables, a.add_binding)
    docs = [("README.md", README_BEGIN, README_END, readme_section(ref)),
            ("doc/zaf.1", MAN_BEGIN, MAN_END, man_section(ref))]
    failed = False
    if not a.write:
        for problem in mode_section_problems(read("doc/zaf.1"), appdefaults, tables, first,
                                             a.add_binding):
            print(problem)
            failed = True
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
