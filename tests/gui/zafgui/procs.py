"""Child processes and files: every program the tests start goes through run (to its end) or
Child (one that runs beside the test); xh runs a command of the xharness session."""

import os
import signal
import stat
import subprocess

import zafgui

def run(args, input=None, check=False, text=True, env=None, timeout=None):
    """Runs the program `args` to its end, with `input` (str with `text`, else bytes) on its
    standard input and its output collected: a subprocess.CompletedProcess.  With `check` a
    failure raises subprocess.CalledProcessError."""
    return subprocess.run(list(args), input=input, capture_output=True, text=text, check=check,
                          env=env, timeout=timeout)


class Child:
    """A program that runs beside the test.  Its standard input is a pipe unless `stdin` says
    otherwise (a program that ends at its end of file ends with the test); its output goes to
    pipes (`stdout`, `stderr`: file objects or subprocess constants to redirect it).  stop()
    ends it by its PID; `preexec_fn`, `cwd` and `env` are Popen's."""

    def __init__(self, args, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                 stderr=subprocess.PIPE, text=True, **options):
        self.process = subprocess.Popen(list(args), stdin=stdin, stdout=stdout, stderr=stderr,
                                        text=text, **options)
        self.pid = self.process.pid
        self.stdin, self.stdout, self.stderr = (self.process.stdin, self.process.stdout,
                                                self.process.stderr)

    @property
    def returncode(self):
        return self.process.returncode

    def poll(self):
        return self.process.poll()

    def wait(self, timeout=None):
        return self.process.wait(timeout)

    def stop(self, sig=signal.SIGTERM, timeout=10):
        """Sends `sig` to the program (when it still runs), waits for its end (SIGKILL after
        `timeout` seconds) and closes its pipes."""
        if self.process.poll() is None:
            os.kill(self.pid, sig)
            try:
                self.process.wait(timeout)
            except subprocess.TimeoutExpired:
                os.kill(self.pid, signal.SIGKILL)
                self.process.wait()
        for stream in (self.stdin, self.stdout, self.stderr):
            if stream:
                stream.close()


# ------------------------------------------------------------------------------------------
# Commands of the session

def xh(*args, check=True):
    r = run([zafgui.XHARNESS, *args])
    if check and r.returncode != 0:
        raise RuntimeError("xharness %s: %s" % (" ".join(args), r.stderr))
    return r.stdout.strip()


def child_pids(pid, zombies_only=False):
    """The process numbers of the children of `pid` (with `zombies_only`, of those that ended
    and were not reaped)."""
    out = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
        except OSError:
            continue
        fields = stat[stat.rindex(")") + 2:].split()
        if int(fields[1]) == int(pid) and (fields[0] == "Z" or not zombies_only):
            out.append(int(entry))
    return out


def read_text(path):
    with open(path) as f:
        return f.read()


def write_script(path, body):
    """A shell script at `path` (executable by the user) running `body`."""
    with open(path, "w") as f:
        f.write("#!/bin/sh\n" + body)
    os.chmod(path, stat.S_IRWXU)
    return path
