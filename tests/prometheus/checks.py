"""What the Prometheus tests share: a failed check ends the test with its message."""

import os
import subprocess
import sys


class Failure(Exception):
    pass


def check(condition, message: str):
    if not condition:
        raise Failure(message)
    print(f"ok: {message}", flush=True)


class Processes:
    """The programs a test starts, each stopped when the block ends: SIGTERM, SIGKILL for one
    that is still there 15 s later."""

    def __init__(self):
        self.started = []

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        for process in self.started:
            process.terminate()
        for process in self.started:
            try:
                process.wait(15)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        return False

    def spawn(self, argv: list, log=None) -> subprocess.Popen:
        """Starts argv with its output in the file `log` (discarded without one)."""
        with open(log or os.devnull, "wb") as out:
            process = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT)
        self.started.append(process)
        return process


def script(doc: str, arguments: int, missing: list, run, failures=(Failure,)) -> int:
    """A test script's exit status: 2 with the usage in `doc` unless sys.argv holds `arguments`
    arguments, 77 (SKIPPED) while a program of `missing` is not installed, 1 when run(*arguments)
    raises one of `failures`, else 0."""
    if len(sys.argv) != arguments + 1:
        print(doc, file=sys.stderr)
        return 2
    if missing:
        print(f"SKIPPED: {', '.join(missing)} not found (tools/install-deps installs them)")
        return 77
    try:
        run(*sys.argv[1:])
    except failures as error:
        print(f"FAIL: {error}", flush=True)
        return 1
    return 0
