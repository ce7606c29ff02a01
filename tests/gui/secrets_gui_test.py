#!/usr/bin/env python3
"""The login password of the real zaf, under Xvfb, against a private INN instance whose reader
port requires a login: given on the command line, through NNTPAUTH or typed into the dialog, and
wrong, it shows neither in the process's command line or environment, nor in its window
properties or output, nor in a core file of the process.

Core files are made twice: by gcore (which reads the running process as a core writer does) and
by the system after an abort (zaf runs with +dumpCore, so the abort is not caught).  In the
sanitizer build the runtime's terabytes of reserved address space make real core files useless;
there the memory a core writer saves (every readable mapping not marked "dd") is read directly.

Run inside an xharness session with one test name, e.g.
    xharness session -- secrets_gui_test.py Secrets.test_a_password_on_the_command_line
"""

import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zafgui import ZAF, Child, Inn, Zaf, run, wait_for, xh  # noqa: E402

PASSWORD = b"s3cret"          # what the INN instance's login takes
WRONG = b"n0tThePassw0rd"    # a wrong one
CANARY = b"InterNetNews"     # in the server's greeting, which the program keeps


def sanitized(pid):
    with open("/proc/%d/maps" % pid) as maps:
        return any("libasan" in line for line in maps)


def search(chunks, needles):
    """{needle: found} over an iterable of byte strings read in order; each chunk is searched
    together with the end of the one before, so nothing is missed at a boundary."""
    found = {n: False for n in needles}
    keep = max(len(n) for n in needles)
    tail = b""
    total = 0
    for chunk in chunks:
        if chunk is None:  # a gap: what follows is not contiguous
            tail = b""
            continue
        total += len(chunk)
        window = tail + chunk
        for n in needles:
            found[n] = found[n] or n in window
        tail = window[-keep:]
    return total, found


def core_file_chunks(path):
    """The data of a (sparse) core file, holes skipped."""
    fd = os.open(path, os.O_RDONLY)
    try:
        at = 0
        while True:
            try:
                data = os.lseek(fd, at, os.SEEK_DATA)
            except OSError:
                return
            hole = os.lseek(fd, data, os.SEEK_HOLE)
            yield None
            while data < hole:
                chunk = os.pread(fd, min(hole - data, 1 << 20), data)
                if not chunk:
                    break
                data += len(chunk)
                yield chunk
            at = hole
    finally:
        os.close(fd)


def memory_chunks(pid):
    """What a core writer saves of process `pid`: its readable mappings not marked "dd"."""
    ranges = []
    current = None
    with open("/proc/%d/smaps" % pid) as smaps:
        for line in smaps:
            head = line.split()
            if "-" in head[0] and len(head) >= 5 and not head[0].endswith(":"):
                lo, hi = head[0].split("-")
                current = (int(lo, 16), int(hi, 16), head[1])
            elif line.startswith("VmFlags:") and current:
                if current[2][0] == "r" and "dd" not in head[1:]:
                    ranges.append(current[:2])
    with open("/proc/%d/mem" % pid, "rb", 0) as mem:
        for lo, hi in ranges:
            yield None
            at = lo
            while at < hi:
                try:
                    mem.seek(at)
                    chunk = mem.read(min(hi - at, 1 << 20))
                except OSError:
                    break  # a special mapping the kernel does not hand out
                if not chunk:
                    break
                at += len(chunk)
                yield chunk


class Secrets(unittest.TestCase):
    def setUp(self):
        self.inn = Inn("--auth")
        with open(os.path.join(self.inn.dir, "auth-port")) as f:
            self.port = int(f.read().strip())
        self.home = tempfile.mkdtemp(prefix="zgui-home.", dir="/tmp")
        self.log = os.path.join(self.home, "zaf.log")
        self.proc = None

    def tearDown(self):
        if self.proc:
            self.proc.stop(signal.SIGKILL)
        self.inn.stop()
        shutil.rmtree(self.home, ignore_errors=True)

    def launch(self, args, env=None):
        """zaf in the home directory (where the system writes its core file), core files
        allowed; returns the window's Zaf helper."""
        environment = dict(os.environ, HOME=self.home, DOTDIR=self.home, TMPDIR=self.home)
        environment.pop("NNTPSERVER", None)
        environment.update(env or {})
        with open(self.log, "wb") as log:
            self.proc = Child(
                [ZAF, "-nntpServer", "127.0.0.1", "-xrm", "Zaf.nntpPort: %d" % self.port,
                 "-xrm", "*Information.geometry: 400x120+800+850", "+dumpCore", *args],
                cwd=self.home, env=environment, stdin=subprocess.DEVNULL, stdout=log,
                stderr=subprocess.STDOUT,
                preexec_fn=lambda: resource.setrlimit(
                    resource.RLIMIT_CORE, (resource.RLIM_INFINITY, resource.RLIM_INFINITY)))
        z = Zaf(self.inn, home=self.home)
        z.pid = str(self.proc.pid)
        z.window = int(xh("wait-window", "--pid", z.pid, "--timeout", "60", "--name", "^zaf"))
        return z

    def logged_in(self, z):
        z.wait_list(lambda l: "zaf.test.alpha" in l, timeout=30, what="add mode after the login")

    def read_proc(self, name):
        with open("/proc/%d/%s" % (self.proc.pid, name), "rb") as f:
            return f.read()

    def assert_nowhere(self, secret, z, memory=True):
        """The secret is in none of the process's outward traces and core images; the canary
        shows that each image holds the program's ordinary memory."""
        pid = self.proc.pid
        self.assertNotIn(secret, self.read_proc("cmdline"))
        self.assertNotIn(secret, self.read_proc("environ"))
        wm = run(["xprop", "-id", str(z.window), "WM_COMMAND"], text=False)
        self.assertNotIn(secret, wm.stdout)
        images = []
        if memory:
            images.append(("memory a core writer saves", search(memory_chunks(pid),
                                                                [CANARY, secret])))
        real = memory and not sanitized(pid)
        if real:
            prefix = os.path.join(self.home, "gcore")
            run(["timeout", "120", "gcore", "-o", prefix, str(pid)], check=True)
            path = "%s.%d" % (prefix, pid)
            images.append(("gcore", search(core_file_chunks(path), [CANARY, secret])))
            os.unlink(path)
        os.kill(pid, signal.SIGABRT)
        self.proc.wait(timeout=30)
        self.assertEqual(self.proc.returncode, -signal.SIGABRT)
        with open("/proc/sys/kernel/core_pattern") as f:
            pattern = f.read().strip()
        if real and not pattern.startswith("|") and "/" not in pattern:
            cores = [n for n in os.listdir(self.home) if n.startswith("core")]
            self.assertEqual(len(cores), 1, "the system wrote no core file")
            path = os.path.join(self.home, cores[0])
            images.append(("system core file", search(core_file_chunks(path), [CANARY, secret])))
            os.unlink(path)
        for name, (total, found) in images:
            self.assertGreater(total, 100000, name)
            self.assertTrue(found[CANARY], name)
            self.assertFalse(found[secret], name)
        with open(self.log, "rb") as f:
            self.assertNotIn(secret, f.read())

    def test_a_password_on_the_command_line(self):
        z = self.launch(["-authenticator", "user/pass tester/" + PASSWORD.decode()])
        self.logged_in(z)
        # The rest of the value stays visible: a restart from it asks for the password.
        self.assertIn(b"\0user/pass tester\0", self.read_proc("cmdline"))
        self.assert_nowhere(PASSWORD, z)

    def test_a_password_in_a_resource_line_of_the_command_line(self):
        z = self.launch(["-xrm", "*authenticator: user/pass tester/" + PASSWORD.decode()])
        self.logged_in(z)
        self.assert_nowhere(PASSWORD, z)

    def test_a_password_from_nntpauth(self):
        z = self.launch([], env={"NNTPAUTH": "user/pass tester/" + PASSWORD.decode()})
        self.logged_in(z)
        # The sanitizer's runtime keeps its own copy of the environment the program started
        # with; only the plain build has no copy at all.
        self.assert_nowhere(PASSWORD, z, memory=not sanitized(self.proc.pid))

    def test_a_typed_password(self):
        z = self.launch(["-authenticator", "user/pass tester",
                         "-xrm", "Zaf.authenticateOnConnect: True"])
        dialog = wait_for(lambda: xh("wait-window", "--name", "^ZAF: ", "--timeout", "10",
                                     check=False), what="password dialog")
        xh("type", dialog, PASSWORD.decode())
        xh("key", dialog, "Return")
        self.logged_in(z)
        self.assert_nowhere(PASSWORD, z)

    def test_a_mistyped_option_does_not_echo_the_password(self):
        # "-authenticato" is a prefix of two options: the usage text names what is left over.
        out = run([ZAF, "-authenticato", "user/pass tester/" + PASSWORD.decode()],
                  env=dict(os.environ, HOME=self.home), text=False, timeout=30)
        self.assertEqual(out.returncode, 0)
        self.assertTrue(out.stdout.startswith(b"Unknown options: -authenticato user/pass tester"),
                        out.stdout[:100])
        self.assertNotIn(PASSWORD, out.stdout + out.stderr)

    def test_a_wrong_password(self):
        z = self.launch(["-authenticator", "user/pass tester/" + WRONG.decode()])
        # The list is refused ("502 Authentication failed"): the fatal error's dialog.
        wait_for(lambda: xh("wait-window", "--name", "^ZAF: ", "--timeout", "10",
                            check=False), timeout=30, what="error dialog")
        self.assert_nowhere(WRONG, z)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[1:], verbosity=2)
