"""News servers of the tests: a private INN instance (Inn), the scripted server of the test
world as a hostile relay or a server of its own (HostileRelay, LoopbackServer), and reading
articles straight from a server over NNTP."""

import os
import socket
import tempfile

import zafgui
from .procs import Child, run
from .x11 import wait_for

class Inn:
    """A private INN instance (tests/inn/inn-instance)."""

    def __init__(self, *options):
        self.dir = tempfile.mkdtemp(prefix="zgui-inn.", dir="/tmp")
        os.chmod(self.dir, 0o755)
        out = run([zafgui.INN_INSTANCE, "start", self.dir, *options])
        if out.returncode != 0:
            raise RuntimeError("inn-instance start: " + out.stderr)
        with open(os.path.join(self.dir, "port")) as f:
            self.port = int(f.read().strip())

    def active(self):
        """{group: (first, last)} from the server's active file."""
        out = {}
        with open(os.path.join(self.dir, "db", "active")) as active:
            for line in active:
                f = line.split()
                if len(f) >= 4:
                    out[f[0]] = (int(f[2]), int(f[1]))
        return out

    def post(self, group, subject, body="A test article.\n"):
        return self.post_article("From: tester@zaf.test\nNewsgroups: %s\nSubject: %s\n\n%s" %
                                 (group, subject, body))

    def post_article(self, article):
        """Posts the whole article `article` (its header and body; bytes as they are, a str as
        UTF-8); returns its Message-ID."""
        if isinstance(article, str):
            article = article.encode()
        return run([zafgui.INN_INSTANCE, "post", self.dir], input=article, text=False,
                   check=True).stdout.decode().strip()

    def cancel(self, message_id):
        run([zafgui.INN_INSTANCE, "cancel", self.dir, message_id], check=True)

    def newgroup(self, name):
        run([zafgui.INN_INSTANCE, "newgroup", self.dir, name, "y"], check=True)

    def stop(self):
        run([zafgui.INN_INSTANCE, "stop", self.dir, "--remove"])


class HostileRelay:
    """The test world's scripted NNTP server (tests/support/fake_nntp_tool) as a relay to a news
    server on 127.0.0.1: it passes every client line on, except those its hostile answers
    choose, which it answers itself (tests/support/fake_nntp.h tells the details):

        relay = HostileRelay(inn.port, mode="trickle", on="ARTICLE 2", every_ms=100)
        relay = HostileRelay(inn.port, mode="endless", on="ARTICLE *", rate=20000, nth=1)
        relay = HostileRelay(inn.port, mode="stall", on="GROUP *", after_bytes=4,
                             stall_ms=5000, then="close")
        relay = HostileRelay(inn.port, rules=[dict(mode="stall", on="DATE"),
                                              dict(mode="trickle", on="XOVER *")])
        relay = HostileRelay.refusing()   # greets with 502, answers nothing
        server = HostileRelay.serving([("LIST", "215 list\nzaf.test.alpha 3 1 y\n."),
                                       ("GROUP *", "411 no such group"),
                                       ("*", "500 unknown command")])  # no INN behind it
        Zaf(relay, ...)                   # it has a .port, as Inn has

    A rule: `mode` "endless" (an endless body, at `rate` bytes a second, 0: as fast as the
    client reads), "trickle" (one byte every `every_ms`) or "stall" (`after_bytes` bytes, then
    nothing for `stall_ms`, then the rest, or with then="close" the end of the connection); `on`
    the client line ("*" at its end: a prefix); `nth` only the nth such line, counted over all
    connections (0: each); `reply` a reply of its own instead of the server's (its lines are
    sent with CR LF; for endless, the opening).  A serving server greets, then answers each
    line from its table of (line, reply): the first line that matches ("*" at its end: a
    prefix; "*" alone: any line) gives the reply, its lines sent with CR LF.

    The tool logs what happens, each entry with the time of time.monotonic()'s clock: lines(),
    since(t) and timed_lines() are what the client sent, connections() counts connections,
    events() has it all.  It ends on stop() (SIGTERM, by its PID) and when this process ends
    (its standard input closes)."""

    def __init__(self, inn_port=None, mode=None, on=None, rules=(), refuse=None, serve=None,
                 **options):
        binary_dir = os.environ.get("ZAF_BINARY_DIR", "")
        tool = os.path.join(binary_dir, "tests", "fake_nntp_tool")
        fd, self.log = tempfile.mkstemp(prefix="zgui-relay.", suffix=".log", dir="/tmp")
        os.close(fd)
        if refuse is not None:
            args = [tool, "refuse", "--greeting", refuse]
        elif serve is not None:
            greeting, answers = serve
            args = [tool, "serve", "--greeting", greeting]
            for line, reply in answers:
                args += ["--answer", line, "--reply", reply]
        else:
            args = [tool, "relay", "--to", str(inn_port)]
            rules = list(rules) + ([dict(mode=mode, on=on, **options)] if mode else [])
            for rule in rules:
                args += self._rule_arguments(**rule)
        self._final = None
        self.process = Child(args + ["--log", self.log])
        self.pid = self.process.pid
        first = self.process.stdout.readline().strip()
        if not first.isdigit():
            self.process.wait(10)
            error = self.process.stderr.read()
            self.stop()
            raise RuntimeError("fake_nntp_tool did not start: " + error)
        self.port = int(first)

    @classmethod
    def refusing(cls, greeting="502 Permission denied (fake server)"):
        """A server that greets with `greeting` and then only records what the client sends
        until it closes."""
        return cls(refuse=greeting)

    @classmethod
    def serving(cls, answers, greeting="200 fake server ready"):
        """A server without a server behind it: greets with `greeting`, then answers from the
        table `answers`, [(line, reply)]."""
        return cls(serve=(greeting, answers))

    @staticmethod
    def _rule_arguments(mode, on, nth=0, reply=None, rate=0, every_ms=100, after_bytes=0,
                        stall_ms=1000, then="rest"):
        args = ["--mode", mode, "--on", on, "--nth", str(nth), "--rate", str(rate),
                "--every-ms", str(every_ms), "--after-bytes", str(after_bytes),
                "--stall-ms", str(stall_ms), "--then", then]
        return args + (["--reply", reply] if reply is not None else [])

    def events(self):
        """[(seconds, connection, entry)] so far: entries of the fake server's transcript, as
        "C: ARTICLE 2" (a client line), "-- connection 2", "-- client closed", "-- hostile
        trickle 'ARTICLE 2'", "!! ..." (a failure)."""
        if self._final is not None:
            return list(self._final)
        out = []
        try:
            with open(self.log, encoding="latin-1") as f:
                for line in f:
                    parts = line.rstrip("\n").split("\t", 2)
                    if line.endswith("\n") and len(parts) == 3:
                        out.append((float(parts[0]), int(parts[1]), parts[2]))
        except FileNotFoundError:
            pass
        return out

    def timed_lines(self):
        """[(seconds, connection, line)] of the client's lines."""
        return [(t, c, e[3:]) for t, c, e in self.events() if e.startswith("C: ")]

    def lines(self):
        return [line for _, _, line in self.timed_lines()]

    def since(self, t):
        """The client's lines that came at time.monotonic() `t` or later."""
        return [line for when, _, line in self.timed_lines() if when >= t]

    def connections(self):
        return sum(1 for _, _, e in self.events() if e.startswith("-- connection "))

    def closes(self):
        """How many times the client closed a connection."""
        return sum(1 for _, _, e in self.events() if e == "-- client closed")

    def stop(self):
        """Ends the tool (by its PID) and keeps what it logged for the methods above."""
        if self._final is not None:
            return
        self.process.stop()
        self._final = self.events()
        os.unlink(self.log)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()


def raw_articles(port, group):
    """{number: bytes} of every article of `group` over NNTP, as the server has it (the CR LF
    of the transfer made LF, dots unstuffed)."""
    out = {}
    with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
        f = s.makefile("rwb")
        f.readline()
        f.write(("GROUP %s\r\n" % group).encode())
        f.flush()
        reply = f.readline().split()
        if reply[0] != b"211":
            return out
        for number in range(int(reply[2]), int(reply[3]) + 1):
            f.write(b"ARTICLE %d\r\n" % number)
            f.flush()
            if not f.readline().startswith(b"220"):
                continue
            lines = []
            while True:
                line = f.readline()
                if line in (b".\r\n", b""):
                    break
                line = line[:-2] if line.endswith(b"\r\n") else line
                lines.append(line[1:] if line.startswith(b"..") else line)
            out[number] = b"\n".join(lines) + b"\n"
    return out


def fetch_article(port, group, subject, timeout=15):
    """The text of the newest article of `group` whose Subject is `subject`, over NNTP; None
    when there is none within the time."""
    def attempt():
        with socket.create_connection(("127.0.0.1", port), timeout=10) as s:
            f = s.makefile("rwb")

            def cmd(line):
                f.write(line.encode() + b"\r\n")
                f.flush()
                return f.readline().decode("latin-1")

            f.readline()
            reply = cmd("GROUP " + group).split()
            if reply[0] != "211":
                return None
            first, last = int(reply[2]), int(reply[3])
            for number in range(last, max(first, last - 20) - 1, -1):
                if not cmd("ARTICLE %d" % number).startswith("220"):
                    continue
                lines = []
                while True:
                    line = f.readline().decode("latin-1").rstrip("\r\n")
                    if line == ".":
                        break
                    lines.append(line[1:] if line.startswith("..") else line)
                text = "\n".join(lines) + "\n"
                if "\nSubject: %s\n" % subject in "\n" + text:
                    return text
            return None
    try:
        return wait_for(attempt, timeout=timeout, step=0.5, what="article on the server")
    except AssertionError:
        return None


# ------------------------------------------------------------------------------------------
# A small news server for runs that need no INN (the scripted server, HostileRelay.serving): the
# opening dialogue, "LIST" from a prepared list, "DATE", "GROUP" with the list's numbers, "XHDR"
# (every article exists; no article text can be had: "423"), and 500 for anything else.

def LoopbackServer(groups):
    """The server of `groups`, [(name, last, first, flag)]; stop() ends it."""
    answers = [("MODE READER", "200 reader mode"),
               ("LIST*", "\n".join(["215 list follows"] +
                                   ["%s %d %d %s" % g for g in groups] + ["."])),
               ("DATE", "111 20260101000000")]
    for name, last, first, _ in groups:
        answers.append(("GROUP " + name,
                        "211 %d %d %d %s" % (max(0, last - first + 1), first, last, name)))
    # Every article of every group exists, its number the value of each header: the reply
    # holds them all, and the client keeps those of the range it asked for.
    numbers = range(min([g[2] for g in groups] or [1]), max([g[1] for g in groups] or [0]) + 1)
    answers += [("GROUP *", "411 no such group"),
                ("XHDR *", "\n".join(["221 headers follow"] + ["%d %d" % (n, n) for n in numbers]
                                     + ["."]))]
    answers += [(word + " *", "423 no such article")
                for word in ("ARTICLE", "HEAD", "BODY", "STAT", "XOVER")]
    answers += [("QUIT", "205 bye"), ("*", "500 unknown command")]
    return HostileRelay.serving(answers, "200 loopback server ready")
