"""A fleet of emulated terminals on one machine, watched by a real Prometheus and Alertmanager.

Each terminal is a qelsp-exporter run under the emulator (qelsvcp-emu) on a loopback port of its
own. Prometheus finds them through a file_sd target file, scrapes them and evaluates the shipped
alerting rules (deploy/prometheus/qelservice-rules.yml); Alertmanager sends its notifications to
a webhook receiver inside this process. Everything lives in one temporary directory and is
stopped by Fleet.stop(), which the context manager calls also on Ctrl-C.

Used by tools/fleet-demo, benchmarks/fleet-benchmark and the end-to-end tests; standard library
only.
"""

import json
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import urllib.parse
import urllib.request
from dataclasses import dataclass
from pathlib import Path
from typing import Callable, Optional

from webhook import WebhookReceiver  # noqa: F401 (also the tests' receiver)

SOURCE_DIR = Path(__file__).resolve().parents[2]
RULES = SOURCE_DIR / "deploy" / "prometheus" / "qelservice-rules.yml"
HERE = Path(__file__).resolve().parent
JOB = "qelservice"  # the job name the rules expect
PROMETHEUS = "prometheus"
ALERTMANAGER = "prometheus-alertmanager"  # Debian's name for the alertmanager binary
NODE_EXPORTER = "prometheus-node-exporter"


class FleetError(Exception):
    """A step that could not be done; the message says which and where to look."""


def missing_programs(*names: str) -> list:
    return [name for name in names if shutil.which(name) is None]


def wait_until(what: str, probe: Callable, timeout: float, interval: float = 0.25, error: type = None):
    """Returns probe()'s first true value; `error` (FleetError by default) once `timeout` seconds
    have passed."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise (error or FleetError)(f"gave up after {timeout:.0f} s waiting for {what}")
        time.sleep(interval)


def port_is_free(port: int) -> bool:
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        try:
            probe.bind(("127.0.0.1", port))
        except OSError:
            return False
    return True


def free_ports(count: int) -> list:
    """`count` distinct loopback ports the kernel has free now: each bound to port 0 and held
    until all are chosen, then let go for the servers they are passed to."""
    sockets = []
    try:
        for _ in range(count):
            probe = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            sockets.append(probe)
            probe.bind(("127.0.0.1", 0))
        return [probe.getsockname()[1] for probe in sockets]
    finally:
        for probe in sockets:
            probe.close()


def is_listening(port: int) -> bool:
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=0.5):
            return True
    except OSError:
        return False


def http_get(url: str, timeout: float = 5) -> bytes:
    with urllib.request.urlopen(url, timeout=timeout) as reply:
        return reply.read()


def duration(seconds: float) -> str:
    """Prometheus's and Alertmanager's duration syntax, which takes no fractions."""
    return f"{round(seconds * 1000)}ms"


def named_file(name: str, folder: str) -> str:
    """A profile or scenario: one of ours in tools/fleet/FOLDER, else the emulator's built-in."""
    ours = HERE / folder / f"{name}.toml"
    return str(ours) if ours.exists() else name


@dataclass
class TerminalPlan:
    name: str
    profile: str
    scenario: Optional[str] = None


# The terminals of a fleet after the first: healthy ones, an overheating CPU, a flapping +12V
# rail and a model the library does not support.
_MIX = [
    ("default", None),
    ("entry", "cpu-overheats"),
    ("default", "voltage-flaps"),
    ("entry", None),
    ("unsupported-model", None),
    ("default", None),
    ("default", "cpu-overheats"),
    ("entry", None),
]
FAN_STOP_SCENARIO = "cpu-fan-stops"


def fleet_mix(count: int) -> list:
    """`count` terminals; the first one's CPU fan stops (cpu-fan-stops: at 15 s, for 30 s)."""
    plans = [TerminalPlan("till-001", "default", FAN_STOP_SCENARIO)]
    for index in range(1, count):
        profile, scenario = _MIX[(index - 1) % len(_MIX)]
        plans.append(TerminalPlan(f"till-{index + 1:03d}", profile, scenario))
    return plans


@dataclass
class Ports:
    """Loopback ports: the three servers, and the terminals' from `terminals` up, or, where
    `terminal_ports` is given, those."""
    terminals: int
    prometheus: int
    alertmanager: int
    receiver: int
    terminal_ports: Optional[list] = None

    def terminal(self, index: int) -> int:
        return self.terminal_ports[index] if self.terminal_ports else self.terminals + index

    @classmethod
    def free(cls, terminals: int) -> "Ports":
        """Ports free now, for the servers and `terminals` terminals."""
        prometheus, alertmanager, receiver, *ours = free_ports(3 + terminals)
        return cls(ours[0] if ours else 0, prometheus, alertmanager, receiver, ours)

    @classmethod
    def from_base(cls, base: int) -> "Ports":
        """Fixed ports: Prometheus on `base`, Alertmanager and the receiver next, the terminals
        from `base` + 3 up."""
        return cls(base + 3, base, base + 1, base + 2)


@dataclass
class Timing:
    scrape_interval: float = 1.0
    evaluation_interval: float = 1.0
    # Alertmanager: how long a new group waits, and how often a changed group is sent again.
    group_wait: float = 1.0
    group_interval: float = 1.0


class PrometheusApi:
    def __init__(self, port: int):
        self.base = f"http://127.0.0.1:{port}"

    def _result(self, expr: str) -> list:
        url = f"{self.base}/api/v1/query?" + urllib.parse.urlencode({"query": expr})
        try:
            reply = json.loads(http_get(url))
        except (OSError, ValueError) as error:
            raise FleetError(f"Prometheus query {expr!r} failed: {error}") from error
        if reply.get("status") != "success":
            raise FleetError(f"Prometheus query {expr!r}: {reply.get('error')}")
        return reply["data"]["result"]

    def query(self, expr: str) -> list:
        """An instant query: [(labels, value)] of a vector result."""
        return [(item["metric"], float(item["value"][1])) for item in self._result(expr)]

    def samples(self, expr: str) -> list:
        """A range-vector query (`selector[window]`): [(labels, [values in time order])]."""
        return [(item["metric"], [float(value) for _, value in item["values"]]) for item in self._result(expr)]

    def value(self, expr: str) -> Optional[float]:
        """The value of a query that yields at most one series."""
        result = self.query(expr)
        return result[0][1] if result else None

    def ready(self) -> bool:
        try:
            http_get(f"{self.base}/-/ready", timeout=1)
        except OSError:  # also urllib.error.HTTPError: 503 while it starts
            return False
        return True


@dataclass
class Started:
    name: str
    process: subprocess.Popen
    log: Path
    port: int
    plan: Optional[TerminalPlan] = None

    def log_tail(self, lines: int = 15) -> str:
        try:
            text = self.log.read_text(errors="replace").splitlines()
        except OSError:
            return ""
        return "\n".join(text[-lines:])


def process_cpu_seconds(pid: int) -> float:
    """User and system CPU time of a running process (0 once it is gone)."""
    try:
        fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    except OSError:
        return 0.0
    # utime and stime: fields 14 and 15 of proc(5), here counted after the command's ")".
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class Fleet:
    """Starts and stops everything; use as a context manager."""

    def __init__(self, emulator: str, exporter: str, ports: Ports, timing: Timing = Timing(),
                 keep: bool = False):
        # Absolute: the processes run in the temporary directory.
        self.emulator, self.exporter = os.path.abspath(emulator), os.path.abspath(exporter)
        self.ports, self.timing = ports, timing
        self.keep = keep
        self.workdir = Path(tempfile.mkdtemp(prefix="qelsp-fleet."))
        self.terminals = []  # Started, in start order
        self.servers = []    # Started: Alertmanager, Prometheus
        self.receiver = None
        self.prometheus = PrometheusApi(ports.prometheus)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
        return False

    # --- starting ------------------------------------------------------------------------
    def _spawn(self, name: str, argv: list, port: int, plan: Optional[TerminalPlan] = None) -> Started:
        if not port_is_free(port):
            raise FleetError(f"port {port} of {name} is taken on 127.0.0.1: stop what uses it, or use other ports")
        log = self.workdir / "logs" / f"{name}.log"
        log.parent.mkdir(exist_ok=True)
        with open(log, "wb") as out:
            try:
                process = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                                           cwd=self.workdir)
            except OSError as error:
                raise FleetError(f"cannot run {argv[0]} for {name}: {error.strerror}") from error
        return Started(name, process, log, port, plan)

    def _wait_listening(self, started: Started, timeout: float = 30):
        def probe():
            if started.process.poll() is not None:
                raise FleetError(f"{started.name} exited with status {started.process.returncode}:\n"
                                 f"{started.log_tail()}")
            return is_listening(started.port)
        wait_until(f"{started.name} to listen on port {started.port}", probe, timeout, 0.05)

    def start_alerting(self):
        """The webhook receiver, Alertmanager and Prometheus, each ready when this returns."""
        try:
            self.receiver = WebhookReceiver(self.ports.receiver)
        except OSError as error:
            raise FleetError(f"the webhook receiver cannot listen on 127.0.0.1:{self.ports.receiver}: "
                             f"{error.strerror}") from error
        alertmanager = self._spawn("alertmanager", self._alertmanager_argv(), self.ports.alertmanager)
        self.servers.append(alertmanager)
        prometheus = self._spawn("prometheus", self._prometheus_argv(), self.ports.prometheus)
        self.servers.append(prometheus)
        for server in self.servers:
            self._wait_listening(server, 60)
        wait_until("Prometheus to be ready", self.prometheus.ready, 60)

    def _alertmanager_argv(self) -> list:
        t = self.timing
        config = {
            "route": {
                "receiver": "webhook",
                "group_by": ["alertname", "terminal", "name"],
                "group_wait": duration(t.group_wait),
                "group_interval": duration(t.group_interval),
                "repeat_interval": "1h",
            },
            "receivers": [{"name": "webhook",
                           "webhook_configs": [{"url": self.receiver.base + "/alerts", "send_resolved": True}]}],
        }
        path = self.workdir / "alertmanager.yml"
        path.write_text(json.dumps(config, indent=2))  # JSON is YAML
        return [ALERTMANAGER, f"--config.file={path}", f"--storage.path={self.workdir / 'alertmanager-data'}",
                f"--web.listen-address=127.0.0.1:{self.ports.alertmanager}",
                "--cluster.listen-address=",  # a single instance: no gossip port
                "--log.level=warn"]

    def _prometheus_argv(self) -> list:
        t = self.timing
        config = {
            "global": {"scrape_interval": duration(t.scrape_interval),
                       "scrape_timeout": duration(t.scrape_interval),
                       "evaluation_interval": duration(t.evaluation_interval)},
            "rule_files": [str(RULES)],
            "alerting": {"alertmanagers": [{"static_configs": [{"targets": [f"127.0.0.1:{self.ports.alertmanager}"]}]}]},
            "scrape_configs": [{"job_name": JOB,
                                "file_sd_configs": [{"files": [str(self.workdir / "targets" / "*.json")],
                                                     "refresh_interval": "5s"}],
                                # The terminal's name, not its loopback address, in every series
                                # and so in every notification.
                                "relabel_configs": [{"source_labels": ["terminal"],
                                                     "target_label": "instance"}]}],
        }
        (self.workdir / "targets").mkdir(exist_ok=True)
        path = self.workdir / "prometheus.yml"
        path.write_text(json.dumps(config, indent=2))
        return [PROMETHEUS, f"--config.file={path}", f"--storage.tsdb.path={self.workdir / 'prometheus-data'}",
                f"--web.listen-address=127.0.0.1:{self.ports.prometheus}",
                # Alerts go to Alertmanager again each second while they last, not each minute.
                "--rules.alert.resend-delay=1s", "--log.level=warn"]

    def start_terminals(self, plans: list, progress: Callable = lambda started, total: None):
        """Each terminal's exporter under the emulator, on consecutive ports. All start at once;
        the target file Prometheus watches is rewritten each second with those that listen, so
        that a terminal is scraped soon after its scenario's clock has started."""
        for index, plan in enumerate(plans):
            port = self.ports.terminal(index)
            argv = [self.emulator, "--profile", named_file(plan.profile, "profiles")]
            if plan.scenario:
                argv += ["--scenario", named_file(plan.scenario, "scenarios")]
            # The emulated terminal is read as a device, whatever object manager this machine has.
            argv += ["--", self.exporter, "--source=device", f"--web.listen-address=127.0.0.1:{port}",
                     "--service.retry-interval=5"]
            self.terminals.append(self._spawn(plan.name, argv, port, plan))
        written = 0.0
        for count, started in enumerate(self.terminals, 1):
            self._wait_listening(started)
            if time.monotonic() - written >= 1:
                self._write_targets(self.terminals[:count])
                written = time.monotonic()
            progress(count, len(plans))
        self._write_targets(self.terminals)

    def _write_targets(self, terminals: list):
        groups = [{"targets": [f"127.0.0.1:{t.port}"],
                   "labels": {"terminal": t.plan.name, "profile": t.plan.profile,
                              "scenario": t.plan.scenario or "none"}} for t in terminals]
        target_file = self.workdir / "targets" / "fleet.json"
        partial = target_file.with_suffix(".json.new")
        partial.write_text(json.dumps(groups, indent=1))
        os.replace(partial, target_file)  # Prometheus never reads half a file

    # --- watching ------------------------------------------------------------------------
    def terminals_up(self) -> int:
        return int(self.prometheus.value(f'count(up{{job="{JOB}"}} == 1)') or 0)

    def summary(self, all_rows: bool = True) -> list:
        """The fleet as Prometheus sees it, one line per terminal: does its exporter answer,
        did its library start, which sensors are critical, which alerts fire. Without
        `all_rows`, terminals with nothing to report are only counted."""
        api = self.prometheus
        by_terminal = {}
        for labels, value in api.query(f'up{{job="{JOB}"}}'):
            by_terminal[labels["terminal"]] = {"labels": labels, "up": value == 1, "library": "-",
                                               "critical": [], "alerts": []}
        for labels, _ in api.query("qelsp_service_start_code"):
            if labels.get("terminal") in by_terminal:
                result = labels.get("result", "?")
                by_terminal[labels["terminal"]]["library"] = "started" if result == "SC_OK" else result
        for labels, _ in api.query('qelsp_sensor_state{state="Critical"} == 1'):
            if labels.get("terminal") in by_terminal:
                by_terminal[labels["terminal"]]["critical"].append(labels.get("name", "?"))
        for labels, _ in api.query('ALERTS{alertstate="firing"}'):
            if labels.get("terminal") in by_terminal:
                sensor = f" ({labels['name']})" if "name" in labels else ""
                by_terminal[labels["terminal"]]["alerts"].append(labels["alertname"] + sensor)

        rows = [("TERMINAL", "PROFILE", "SCENARIO", "EXPORTER", "LIBRARY", "CRITICAL SENSORS", "ALERTS FIRING")]
        quiet = 0
        for name in sorted(by_terminal):
            t = by_terminal[name]
            if not all_rows and t["up"] and t["library"] == "started" and not t["critical"] and not t["alerts"]:
                quiet += 1
                continue
            rows.append((name, t["labels"].get("profile", "?"), t["labels"].get("scenario", "?"),
                         "up" if t["up"] else "DOWN", t["library"], ", ".join(sorted(t["critical"])) or "-",
                         ", ".join(sorted(t["alerts"])) or "-"))
        widths = [max(len(row[i]) for row in rows) for i in range(len(rows[0]))]
        lines = ["  ".join(cell.ljust(width) for cell, width in zip(row, widths)).rstrip() for row in rows]
        if quiet:
            lines.append(f"... and {quiet} more terminals up, started, nothing critical")
        values = list(by_terminal.values())
        lines.append(f"exporters up: {sum(t['up'] for t in values)} of {len(values)}; "
                     f"libraries started: {sum(t['library'] == 'started' for t in values)}; "
                     f"sensors critical: {sum(len(t['critical']) for t in values)} on "
                     f"{sum(bool(t['critical']) for t in values)} terminals")
        return lines

    def cpu_seconds(self) -> dict:
        """CPU time so far of the terminals together and of each server."""
        figures = {"terminals": sum(process_cpu_seconds(t.process.pid) for t in self.terminals)}
        for server in self.servers:
            figures[server.name] = process_cpu_seconds(server.process.pid)
        return figures

    # --- stopping ------------------------------------------------------------------------
    def stop(self):
        """Terminals first, then the servers: each gets SIGTERM, a straggler SIGKILL."""
        for group in (self.terminals, self.servers):
            for started in group:
                if started.process.poll() is None:
                    started.process.send_signal(signal.SIGTERM)
            deadline = time.monotonic() + 15
            for started in group:
                try:
                    started.process.wait(max(0.1, deadline - time.monotonic()))
                except subprocess.TimeoutExpired:
                    started.process.kill()
                    started.process.wait()
        self.terminals, self.servers = [], []
        if self.receiver:
            self.receiver.close()
            self.receiver = None
        if not self.keep:
            shutil.rmtree(self.workdir, ignore_errors=True)
