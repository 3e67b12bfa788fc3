"""Free loopback ports for the servers the Prometheus tests start, so that these tests run beside
each other, beside other suites and beside whatever else listens on this machine.

Prometheus, Alertmanager and node_exporter bind their ports themselves and cannot be handed a
socket: each gets a port found free just before, and is started again on another one should a
program beside us take it in between (a bind clash).
"""

import os
import socket
import subprocess
import sys
from pathlib import Path
from typing import Callable

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools" / "fleet"))
import fleet  # noqa: E402

ATTEMPTS = 3


def free_ports(count: int) -> list:
    """`count` different loopback ports that nothing held a moment ago."""
    probes = [socket.socket(socket.AF_INET, socket.SOCK_STREAM) for _ in range(count)]
    try:
        for probe in probes:  # all held at once, so that no two are the same
            probe.bind(("127.0.0.1", 0))
        return [probe.getsockname()[1] for probe in probes]
    finally:
        for probe in probes:
            probe.close()


def is_clash(text: str) -> bool:
    """Whether a failure says a port was taken (the kernel's EADDRINUSE text, as Go, C and Python
    programs print it, or fleet's own check)."""
    return "address already in use" in text.lower() or " is taken" in text


def _listening_sockets(port: int) -> set:
    """The sockets listening on the port, as /proc/PID/fd names them."""
    found = set()
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            rows = Path(table).read_text().splitlines()[1:]
        except OSError:
            continue
        for row in rows:
            fields = row.split()  # local address, remote, state (0A: LISTEN), ..., inode
            if fields[3] == "0A" and int(fields[1].rsplit(":", 1)[1], 16) == port:
                found.add(f"socket:[{fields[9]}]")
    return found


def listens(process: subprocess.Popen, port: int) -> bool:
    """Whether the process itself listens on the port, not a program beside us that took it."""
    sockets = _listening_sockets(port)
    try:
        return any(os.readlink(fd) in sockets for fd in Path(f"/proc/{process.pid}/fd").iterdir())
    except OSError:  # a descriptor closed while looked at: asked again
        return False


def start_server(name: str, argv_on: Callable, log: Path) -> tuple:
    """(process, port): the server argv_on(port) runs, listening on a free loopback port; its
    standard error goes to `log`. FleetError when it cannot be started."""
    attempt = 1
    while True:
        port = free_ports(1)[0]
        with open(log, "wb") as out:
            process = subprocess.Popen(argv_on(port), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                       stderr=out)

        def up():
            return "ended" if process.poll() is not None else listens(process, port) and "listening"
        try:
            state = fleet.wait_until(f"{name} to listen on port {port}", up, 30, 0.1)
        except fleet.FleetError:
            stop(process)
            raise
        if state == "listening":
            return process, port
        text = log.read_text(errors="replace")
        if attempt == ATTEMPTS or not is_clash(text):
            raise fleet.FleetError(f"{name} ended with status {process.returncode}:\n{text.strip()}")
        print(f"({name}: port {port} was taken, again on another)", flush=True)
        attempt += 1


def stop(process: subprocess.Popen):
    if process.poll() is None:
        process.terminate()
    try:
        process.wait(10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
