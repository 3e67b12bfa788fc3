"""The replayer that stands in for terminals the machine cannot hold: the answers it serves are
a real exporter's, healthy and with the CPU fan stopped (read back here for the fan's reading
and state); a terminal switches to the stopped answer at its first scrape after its stop file
exists, on a kept-alive connection as the store agent holds one, and no other terminal does;
anything but GET /metrics, and a request head past its limit, is refused.

Usage: replayer_test.py EMULATOR EXPORTER
"""

import http.client
import socket
import sys
from pathlib import Path

SOURCE = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(SOURCE / "tools" / "estate"))
sys.path.insert(0, str(SOURCE / "tests" / "prometheus"))
import estate  # noqa: E402
from checks import Failure, check  # noqa: E402

STORE = 250  # 127.0.250.T: beside the estates other tests start, which number stores from 1
FAN = 'qelsp_fan_speed_rpm{name="CPU Fan",handle="00020000",kind="fan"}'
CRITICAL = 'qelsp_sensor_state{name="CPU Fan",handle="00020000",kind="fan",state="Critical"}'


def reading(text: str, series: str) -> str:
    values = [line.rsplit(" ", 1)[1] for line in text.splitlines() if line.startswith(series + " ")]
    return values[0] if len(values) == 1 else f"{len(values)} lines"


def get(connection: http.client.HTTPConnection, path: str = "/metrics") -> tuple:
    connection.request("GET", path)
    reply = connection.getresponse()
    return reply.status, reply.read().decode()


def refused(address: str, request: bytes) -> bytes:
    """What the replayer sends back to a raw request before it closes the connection."""
    host, port = address.rsplit(":", 1)
    with socket.create_connection((host, int(port)), timeout=10) as raw:
        raw.sendall(request)
        answer = b""
        while chunk := raw.recv(65536):
            answer += chunk
    return answer


def run(e: estate.Estate):
    answers = e.record_answers()
    healthy, stopped = (answers[name].read_text() for name in ("healthy", "fan-stopped"))
    check(reading(healthy, FAN) == "3150" and reading(healthy, CRITICAL) == "0",
          "recorded healthy: the CPU fan at 3150 rpm, not critical")
    check(reading(stopped, FAN) == "0" and reading(stopped, CRITICAL) == "1",
          "recorded with the fan stopped: 0 rpm, critical")

    terminals = []
    for number in (1, 2):
        host = estate.terminal_address(STORE, number)
        terminals.append(estate.Terminal(f"till-{number:02d}", f"{host}:{estate.free_port(host)}", None,
                                         e.workdir / f"till-{number:02d}.fan-stop", replayed=True))
    e.start_replayers(terminals)
    for terminal in terminals:
        e._wait_answering(terminal.started, f"http://{terminal.address}/metrics")
    first, second = (http.client.HTTPConnection(*t.address.rsplit(":", 1), timeout=10) for t in terminals)
    check(get(first) == (200, healthy) and get(second) == (200, healthy), "both serve the healthy answer")
    e.stop_fan(terminals[0])
    check(get(first) == (200, stopped), "the first, its stop file made, serves the stopped answer on the same connection")
    check(get(second) == (200, healthy), "the second still serves the healthy answer")
    check(get(first, "/other")[0] == 404, "another path: 404")
    check(refused(terminals[1].address, b"GET /metrics HTTP/1.1\r\nX: " + b"a" * 10000 + b"\r\n\r\n") == b"",
          "a request head past the limit: the connection closed unanswered")


def main() -> int:
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    with estate.Estate(sys.argv[1], sys.argv[2]) as e:
        try:
            run(e)
        except (Failure, estate.EstateError, OSError) as error:
            print(f"FAILED: {error}", flush=True)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
