"""An estate of stores on one machine: in each store, emulated terminals with their qelsp-exporter
and a store agent (vmagent) that scrapes them from the store's inventory and writes to the centre;
at the centre, VictoriaMetrics, vmalert with the shipped rules and two Alertmanager peers that
send to a webhook receiver inside this process.

Each store has its own loopback addresses, 127.0.S.T: terminal T of store S, and 127.0.S.254 for
its agent's own HTTP page; the centre listens on 127.0.0.1. Every port is one the kernel gave free
when the estate starts. The engines run with the flags and files of deploy/estate/, with only the
addresses, paths and intervals of this machine put in their place.

A store's WAN link is what its agent sends to the centre. When this runs as root, each store's
agent runs as a user of its own, and cutting the link is an nftables rule that drops that user's
packets to the central store, as a dead link drops them: the agent keeps scraping into its disk
buffer and resends once the rule is gone.

Where the machine cannot hold an exporter per terminal, the rest of the terminals are served by
replayers (replayer.py beside this) from answers recorded from real exporters when the estate
starts: what the store agents scrape is the same, but a replayed terminal is no exporter.

Used by tools/estate-demo, benchmarks/estate-benchmark and the estate tests; standard library
and PyYAML.
"""

import json
import os
import re
import shlex
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request
from dataclasses import dataclass, field
from pathlib import Path
from typing import Callable, Optional

import yaml

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "fleet"))
import fleet  # noqa: E402
from webhook import WebhookReceiver  # noqa: E402

SOURCE_DIR = Path(__file__).resolve().parents[2]
DEPLOY = SOURCE_DIR / "deploy"
ESTATE = DEPLOY / "estate"
RULES = [DEPLOY / "prometheus" / "qelservice-rules.yml", ESTATE / "centre" / "estate-rules.yml"]
JOB = "qelservice"
ALERTMANAGER = "prometheus-alertmanager"  # Debian's name for the alertmanager binary
PROGRAMS = ["vmagent", "victoria-metrics", "vmalert", ALERTMANAGER]
REGIONS = ["north", "south", "east", "west"]
MAX_STORES = 250     # 127.0.S.x with S from 1
MAX_TERMINALS = 250  # 127.0.x.T with T from 1; .254 is the agent's
AGENT_HOST = 254
# Users the store agents run as when this runs as root, one per store: a store's link is cut
# by the packets of its user.
AGENT_UID_BASE = 61000
REPLAYER = Path(__file__).resolve().parent / "replayer.py"
REPLAYED_PER_PROCESS = 2500
# The answer of a terminal whose CPU fan stopped: its speed 0 rpm, its LED word the stop's.
FAN_STOP_SCENARIO = '[[event]]\nat = 0.0\nfan = "CPU Fan"\nrpm = 0\n\n[[event]]\nat = 0.0\nled_word = 0x0009\n'
# The series the agent adds to each scrape; all others are what the exporter served.
AUTO_SERIES = re.compile(r"up|scrape_.*")


class EstateError(Exception):
    """A step that could not be done; the message says which and where to look."""


def missing_programs() -> list:
    return [name for name in PROGRAMS if shutil.which(name) is None]


def can_cut_links() -> Optional[str]:
    """None when store links can be cut here, else why not."""
    if os.geteuid() != 0:
        return "cutting a store's link needs root (nftables rules, an agent user per store)"
    if shutil.which("nft") is None:
        return "nft not found (Debian package nftables; tools/install-deps installs it)"
    return None


def wait_until(what: str, probe: Callable, timeout: float, interval: float = 0.25):
    """Returns probe()'s first true value; EstateError once `timeout` seconds have passed."""
    return fleet.wait_until(what, probe, timeout, interval, error=EstateError)


def free_port(host: str = "127.0.0.1") -> int:
    """A port the kernel has free on `host` now (bind to port 0)."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as probe:
        probe.bind((host, 0))
        return probe.getsockname()[1]


# The exporter's metrics of its own process (its build, its scrape time, CPU and memory) change
# at every scrape and describe a process a replayer is not: only the terminal's series are recorded.
OWN_SERIES = re.compile(rb"^(# (HELP|TYPE) )?(qelsp_exporter_|process_)")


def terminal_series(answer: bytes) -> bytes:
    """The answer without the exporter's metrics of its own process."""
    return b"".join(line for line in answer.splitlines(keepends=True) if not OWN_SERIES.match(line))


def http_get(url: str, timeout: float = 5) -> bytes:
    with urllib.request.urlopen(url, timeout=timeout) as reply:
        return reply.read()


def answers(url: str) -> bool:
    try:
        http_get(url, timeout=1)
    except OSError:  # also urllib.error.HTTPError: 503 while it starts
        return False
    return True


def store_name(index: int) -> str:
    return f"{index:04d}"


def terminal_address(store: int, terminal: int) -> str:
    return f"127.0.{store}.{terminal}"


def engine_flags(default_file: Path, overrides: dict) -> list:
    """The flags of a shipped /etc/default file (its ARGS), each flag named in `overrides`
    replaced by the values given there (a list for a flag given more than once)."""
    text = default_file.read_text().replace("\\\n", " ")
    found = re.search(r'^ARGS="([^"]*)"', text, re.MULTILINE)
    if not found:
        raise EstateError(f"{default_file} has no ARGS")
    flags = [flag for flag in shlex.split(found.group(1)) if flag.split("=", 1)[0] not in overrides]
    for name, values in overrides.items():
        for value in values if isinstance(values, list) else [values]:
            flags.append(f"{name}={value}")
    return flags


@dataclass
class Timing:
    """The intervals of the estate on this machine, shorter than the shipped ones."""
    scrape_interval: float = 1.0
    evaluation_interval: float = 1.0
    group_wait: float = 1.0
    group_interval: float = 1.0
    # How old a sample must be for the central store to answer with it (the shipped 5 s).
    latency_offset: float = 1.0


def duration(value: float) -> str:
    """Seconds in the engines' duration syntax, which takes no fractions."""
    return f"{round(value * 1000)}ms"


def seconds(text: str) -> float:
    """A duration of the shipped configuration in seconds: "5s", "500ms"."""
    found = re.fullmatch(r"(\d+(?:\.\d+)?)(ms|s)", text)
    if not found:
        raise EstateError(f"unexpected duration {text!r} in the shipped configuration")
    return float(found.group(1)) / (1000 if found.group(2) == "ms" else 1)


class CentralStore:
    """VictoriaMetrics' Prometheus query API and its raw export."""

    def __init__(self, base: str):
        self.base = base

    def query(self, expr: str) -> list:
        """An instant query: [(labels, value)]."""
        url = f"{self.base}/api/v1/query?" + urllib.parse.urlencode({"query": expr})
        try:
            reply = json.loads(http_get(url, timeout=60))  # an estate-wide count takes seconds under load
        except (OSError, ValueError) as error:
            raise EstateError(f"query {expr!r} at the central store failed: {error}") from error
        if reply.get("status") != "success":
            raise EstateError(f"query {expr!r}: {reply.get('error')}")
        return [(item["metric"], float(item["value"][1])) for item in reply["data"]["result"]]

    def value(self, expr: str) -> Optional[float]:
        result = self.query(expr)
        return result[0][1] if result else None

    def export(self, selector: str, start: float, end: float) -> list:
        """Every stored sample of the matching series in [start, end] (Unix seconds), as
        (labels, [(timestamp in ms, value)] in time order)."""
        url = f"{self.base}/api/v1/export?" + urllib.parse.urlencode(
            {"match[]": selector, "start": f"{start:.3f}", "end": f"{end:.3f}"})
        try:
            lines = http_get(url, timeout=30).splitlines()
        except OSError as error:
            raise EstateError(f"export of {selector} from the central store failed: {error}") from error
        series = []
        for line in lines:
            item = json.loads(line)
            # Samples that came late are exported as stored, not in time order.
            series.append((item["metric"], sorted(zip(item["timestamps"], item["values"]))))
        return series


@dataclass
class Started:
    name: str
    process: subprocess.Popen
    log: Path

    def log_tail(self, lines: int = 15) -> str:
        try:
            return "\n".join(self.log.read_text(errors="replace").splitlines()[-lines:])
        except OSError:
            return ""


@dataclass
class Terminal:
    name: str
    address: str  # host:port of its exporter
    started: Optional[Started]  # its exporter, or the replayer that serves it
    start_file: Optional[Path] = None  # its scenario's clock starts once this exists
    replayed: bool = False  # served from recorded answers, not by an exporter of its own


@dataclass
class Store:
    index: int
    name: str
    region: str
    directory: Path
    terminals: list = field(default_factory=list)
    processes: list = field(default_factory=list)  # Started: its terminals, then its agent
    agent: Optional[Started] = None
    agent_argv: list = field(default_factory=list)
    agent_url: str = ""
    uid: Optional[int] = None
    cut_handle: Optional[int] = None  # the nftables rule that cuts its link, while it is cut


@dataclass
class Record:
    """What the centre holds of one terminal over a time: its scrapes, checked one by one
    against what the agent counted in the exporter's answer and what the exporter serves."""
    terminal: str
    served: int        # samples the exporter serves a scrape (read from it now)
    scrapes: list      # timestamps (ms) of the scrapes, in order
    failed: int        # scrapes whose `up` was 0
    samples: int       # the exporter's samples stored for them
    wrong: dict        # timestamp: (samples stored, samples the agent counted), where not both `served`

    def gaps(self) -> list:
        """The distinct intervals between consecutive scrapes, in ms."""
        return sorted({b - a for a, b in zip(self.scrapes, self.scrapes[1:])})


class Estate:
    """Starts and stops everything; use as a context manager."""

    def __init__(self, emulator: str, exporter: str, timing: Timing = Timing(), keep: bool = False):
        self.emulator, self.exporter = os.path.abspath(emulator), os.path.abspath(exporter)
        self.timing, self.keep = timing, keep
        self.workdir = Path(tempfile.mkdtemp(prefix="qelsp-estate."))
        # The agents may run as users of their own: they read their configuration here.
        self.workdir.chmod(0o755)
        self.centre_processes = []  # Started, in start order
        self.stores = []
        self.replayers = []  # Started: the processes that serve the replayed terminals
        self.receiver = None
        self.centre = None
        self.alertmanagers = []  # (Started, web URL)
        self.nft_table = f"qelsp_estate_{os.getpid()}"
        self.cutting = can_cut_links() is None
        self.nft_added = False

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()
        return False

    # --- starting ------------------------------------------------------------------------
    def _spawn(self, name: str, argv: list, user: Optional[int] = None, group: Optional[list] = None) -> Started:
        """Starts a program with its log in logs/; it joins `group` (the centre's by default)."""
        log = self.workdir / "logs" / f"{name}.log"
        log.parent.mkdir(exist_ok=True)
        ids = {"user": user, "group": user, "extra_groups": []} if user is not None else {}
        with open(log, "ab") as out:
            try:
                process = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                                           cwd=self.workdir, start_new_session=True, **ids)
            except OSError as error:
                raise EstateError(f"cannot run {argv[0]} for {name}: {error.strerror}") from error
        started = Started(name, process, log)
        (self.centre_processes if group is None else group).append(started)
        return started

    def _wait_answering(self, started: Started, url: str, timeout: float = 60):
        def probe():
            if started.process.poll() is not None:
                raise EstateError(f"{started.name} exited with status {started.process.returncode}:\n"
                                  f"{started.log_tail()}")
            return answers(url)
        wait_until(f"{started.name} to answer at {url}", probe, timeout, 0.1)

    def start_centre(self):
        """The webhook receiver, VictoriaMetrics, the two Alertmanager peers and vmalert, each
        answering when this returns."""
        self.receiver = WebhookReceiver()
        store_port = free_port()
        self.centre = CentralStore(f"http://127.0.0.1:{store_port}")
        store = self._spawn("victoria-metrics", ["victoria-metrics"] + engine_flags(
            ESTATE / "centre" / "victoria-metrics.default",
            {"-storageDataPath": self.workdir / "centre-data", "-httpListenAddr": f"127.0.0.1:{store_port}",
             "-search.latencyOffset": duration(self.timing.latency_offset)}))
        self._wait_answering(store, f"{self.centre.base}/health")
        self._start_alertmanagers()
        alerting_port = free_port()
        vmalert = self._spawn("vmalert", ["vmalert"] + engine_flags(ESTATE / "centre" / "vmalert.default", {
            "-rule": [str(path) for path in RULES],
            "-datasource.url": self.centre.base, "-remoteWrite.url": self.centre.base,
            "-remoteRead.url": self.centre.base,
            "-notifier.url": [url for _, url in self.alertmanagers],
            "-evaluationInterval": duration(self.timing.evaluation_interval),
            "-httpListenAddr": f"127.0.0.1:{alerting_port}"}))
        self._wait_answering(vmalert, f"http://127.0.0.1:{alerting_port}/health")

    def _alertmanager_config(self) -> Path:
        """The shipped configuration, its receivers sent here and its waits shortened."""
        config = yaml.safe_load((ESTATE / "centre" / "alertmanager.yml").read_text())
        config["route"]["group_wait"] = duration(self.timing.group_wait)
        config["route"]["group_interval"] = duration(self.timing.group_interval)
        for receiver in config["receivers"]:
            for hook in receiver.get("webhook_configs", []):
                hook["url"] = self.receiver.base + urllib.parse.urlsplit(hook["url"]).path
        path = self.workdir / "alertmanager.yml"
        path.write_text(yaml.safe_dump(config))
        return path

    def _start_alertmanagers(self):
        config = self._alertmanager_config()
        ports = [(free_port(), free_port()) for _ in range(2)]
        for peer, (web, gossip) in enumerate(ports):
            other = ports[1 - peer][1]
            name = f"alertmanager-{'ab'[peer]}"
            started = self._spawn(name, [ALERTMANAGER] + engine_flags(ESTATE / "centre" / "alertmanager.default", {
                "--config.file": config, "--storage.path": self.workdir / f"{name}-data",
                "--web.listen-address": f"127.0.0.1:{web}",
                "--cluster.listen-address": f"127.0.0.1:{gossip}",
                "--cluster.peer": f"127.0.0.1:{other}"}))
            self.alertmanagers.append((started, f"http://127.0.0.1:{web}"))
        for started, url in self.alertmanagers:
            self._wait_answering(started, f"{url}/-/ready")

    def start_stores(self, count: int, terminals: int, fan_stops: tuple = (), real: Optional[int] = None):
        """`count` stores of `terminals` terminals each, regions in turn. `fan_stops` holds
        (store index, terminal index) pairs: those terminals' CPU fans stop once stop_fan() is
        called for them. The first `real` terminals (all by default) are real exporters on
        emulated terminals; the others are served by replayers from answers recorded here."""
        if self.cutting:
            self._run_nft(f"add table inet {self.nft_table}")
            self.nft_added = True
            self._run_nft(f"add chain inet {self.nft_table} output {{ type filter hook output priority 0 ; }}")
        real = count * terminals if real is None else real
        replayed = []
        for index in range(1, count + 1):
            store = Store(index, store_name(index), REGIONS[(index - 1) % len(REGIONS)], self.workdir / f"store-{index:04d}")
            store.directory.mkdir()
            self.stores.append(store)  # first, so that stop() finds whatever of it started
            for number in range(1, terminals + 1):
                stops = (index, number) in fan_stops
                if self.terminal_count() < real:
                    store.terminals.append(self._start_terminal(store, number, stops))
                else:
                    store.terminals.append(self._replayed_terminal(store, number, stops))
                    replayed.append(store.terminals[-1])
        if replayed:
            self.start_replayers(replayed)
        for store in self.stores:
            for terminal in store.terminals:
                self._wait_terminal(terminal)
            self._start_agent(store)

    def _start_terminal(self, store: Store, number: int, fan_stops: bool) -> Terminal:
        host = terminal_address(store.index, number)
        port = free_port(host)
        name = f"till-{number:02d}"
        argv = [self.emulator, "--profile", "default"]
        start_file = None
        if fan_stops:
            start_file = store.directory / f"{name}.fan-stop"
            scenario = store.directory / f"{name}.scenario.toml"
            # Stopped for good from the moment stop_fan() creates the start file.
            scenario.write_text(FAN_STOP_SCENARIO)
            argv += ["--scenario", str(scenario), "--start-file", str(start_file)]
        argv += ["--", self.exporter, "--source=device", f"--web.listen-address={host}:{port}"]
        started = self._spawn(f"store-{store.name}-{name}", argv, group=store.processes)
        return Terminal(name, f"{host}:{port}", started, start_file)

    def _replayed_terminal(self, store: Store, number: int, fan_stops: bool) -> Terminal:
        host = terminal_address(store.index, number)
        name = f"till-{number:02d}"
        start_file = store.directory / f"{name}.fan-stop" if fan_stops else None
        return Terminal(name, f"{host}:{free_port(host)}", None, start_file, replayed=True)

    def record_answers(self) -> dict:
        """A real exporter's answer on a healthy emulated terminal and on one whose CPU fan
        stopped, each once it stays the same between two scrapes: {name: file}."""
        directory = self.workdir / "recorded"
        directory.mkdir(exist_ok=True)
        scenario = directory / "fan-stop.scenario.toml"
        scenario.write_text(FAN_STOP_SCENARIO)
        (directory / "go").touch()
        extra = {"healthy": [], "fan-stopped": ["--scenario", str(scenario), "--start-file", str(directory / "go")]}
        files, group = {}, []
        try:
            for name, options in extra.items():
                port = free_port()
                started = self._spawn(f"recording-{name}", [self.emulator, "--profile", "default"] + options + [
                    "--", self.exporter, "--source=device", f"--web.listen-address=127.0.0.1:{port}"], group=group)
                url = f"http://127.0.0.1:{port}/metrics"
                self._wait_answering(started, url)
                last = [b""]

                def settled():
                    time.sleep(1)
                    answer, last[0] = last[0], terminal_series(http_get(url))
                    return answer == last[0] and b"qelsp_fan_speed_rpm" in answer
                wait_until(f"the {name} answer to settle", settled, 60)
                files[name] = directory / f"{name}.prom"
                files[name].write_bytes(last[0])
        finally:
            self._stop_group(group)
        if files["healthy"].read_bytes() == files["fan-stopped"].read_bytes():
            raise EstateError("the recorded answer of a stopped fan is the healthy one")
        return files

    def start_replayers(self, terminals: list):
        """Replayers that serve these terminals (not yet served) from answers recorded now."""
        answers = {name: str(path) for name, path in self.record_answers().items()}
        for first in range(0, len(terminals), REPLAYED_PER_PROCESS):
            part = terminals[first:first + REPLAYED_PER_PROCESS]
            plan = self.workdir / f"replayer-{len(self.replayers) + 1}.json"
            plan.write_text(json.dumps({"answers": answers, "terminals": [
                {"address": t.address.rsplit(":", 1)[0], "port": int(t.address.rsplit(":", 1)[1]),
                 "stop_file": str(t.start_file) if t.start_file else None} for t in part]}))
            started = self._spawn(plan.stem, [sys.executable, str(REPLAYER), str(plan)], group=self.replayers)
            for terminal in part:
                terminal.started = started

    def _wait_terminal(self, terminal: Terminal):
        self._wait_answering(terminal.started, f"http://{terminal.address}/metrics", 60)

    def _start_agent(self, store: Store):
        """The store's inventory and the shipped scrape configuration beside it, then vmagent
        with the shipped flags."""
        inventory = [{"targets": [t.address], "labels": {"store": store.name, "region": store.region,
                                                          "terminal": t.name}} for t in store.terminals]
        (store.directory / "inventory.yml").write_text(yaml.safe_dump(inventory))
        scrape = yaml.safe_load((ESTATE / "store" / "vmagent.yml").read_text())
        scrape["global"]["scrape_interval"] = duration(self.timing.scrape_interval)
        # The shipped timeout, unless it is longer than the interval, which vmagent refuses.
        if seconds(scrape["global"]["scrape_timeout"]) > self.timing.scrape_interval:
            scrape["global"]["scrape_timeout"] = duration(self.timing.scrape_interval)
        (store.directory / "vmagent.yml").write_text(yaml.safe_dump(scrape))
        buffer = store.directory / "buffer"
        buffer.mkdir()
        if self.cutting:
            store.uid = AGENT_UID_BASE + store.index
            os.chown(buffer, store.uid, store.uid)
        host = terminal_address(store.index, AGENT_HOST)
        port = free_port(host)
        store.agent_url = f"http://{host}:{port}"
        store.agent_argv = ["vmagent"] + engine_flags(
            ESTATE / "store" / "qelsp-store-agent.default", {
                "-promscrape.config": store.directory / "vmagent.yml",
                "-promscrape.fileSDCheckInterval": "1s",
                "-remoteWrite.url": f"{self.centre.base}/api/v1/write",
                "-remoteWrite.tmpDataPath": buffer,
                "-remoteWrite.sendTimeout": "5s",
                "-httpListenAddr": f"{host}:{port}"})
        self._run_agent(store)

    def _run_agent(self, store: Store):
        store.agent = self._spawn(f"store-{store.name}-agent", store.agent_argv, user=store.uid, group=store.processes)
        self._wait_answering(store.agent, f"{store.agent_url}/health")

    def restart_agent(self, store: Store, signum: int = signal.SIGTERM):
        """Ends the store's agent with `signum` and starts it again on the same buffer."""
        store.agent.process.send_signal(signum)
        try:
            store.agent.process.wait(30)
        except subprocess.TimeoutExpired as error:
            raise EstateError(f"the agent of store {store.name} did not end on {signal.Signals(signum).name}") from error
        self._run_agent(store)

    # --- faults --------------------------------------------------------------------------
    def _run_nft(self, command: str) -> str:
        done = subprocess.run(["nft", "--echo", "--handle"] + shlex.split(command), capture_output=True, text=True)
        if done.returncode != 0:
            raise EstateError(f"nft {command}: {done.stderr.strip()}")
        return done.stdout

    def cut_link(self, store: Store):
        """Drops everything the store's agent sends to the central store."""
        if not self.cutting:
            raise EstateError(can_cut_links())
        port = urllib.parse.urlsplit(self.centre.base).port
        echoed = self._run_nft(f"add rule inet {self.nft_table} output meta skuid {store.uid} "
                               f"ip daddr 127.0.0.1 tcp dport {port} drop")
        found = re.search(r"# handle (\d+)", echoed)
        if not found:
            raise EstateError(f"nft did not tell the handle of the rule that cuts store {store.name}: {echoed}")
        store.cut_handle = int(found.group(1))

    def restore_link(self, store: Store):
        if store.cut_handle is not None:
            self._run_nft(f"delete rule inet {self.nft_table} output handle {store.cut_handle}")
            store.cut_handle = None

    def restart_central_store(self, down: float):
        """Stops the central store, waits `down` seconds, and starts it again on its data."""
        index = next(i for i, p in enumerate(self.centre_processes) if p.name == "victoria-metrics")
        old = self.centre_processes[index]
        self._stop_group([old])
        time.sleep(down)
        new = self._spawn(old.name, old.process.args)
        self.centre_processes.pop()  # back where the old one was: the stop order stays
        self.centre_processes[index] = new
        self._wait_answering(new, f"{self.centre.base}/health")

    def stop_alertmanager(self, peer: int):
        self._stop_group([self.alertmanagers[peer][0]])

    def stop_fan(self, terminal: Terminal):
        terminal.start_file.touch()

    # --- reading -------------------------------------------------------------------------
    def agent_metric(self, store: Store, name: str) -> float:
        """The sum of one of the store agent's own metrics (its /metrics page)."""
        try:
            text = http_get(f"{store.agent_url}/metrics").decode(errors="replace")
        except OSError as error:
            raise EstateError(f"the agent of store {store.name} does not answer: {error}") from error
        pattern = re.compile(rf"^{re.escape(name)}(\{{[^}}]*\}})? (\S+)$", re.MULTILINE)
        return sum(float(value) for _, value in pattern.findall(text))

    def served_samples(self, terminal: Terminal) -> int:
        """The samples one scrape of the terminal's exporter serves now."""
        text = http_get(f"http://{terminal.address}/metrics").decode(errors="replace")
        return sum(1 for line in text.splitlines() if line and not line.startswith("#"))

    def record(self, store: Store, start: float, end: float) -> list:
        """A Record of each of the store's terminals over [start, end] (Unix seconds)."""
        series = self.centre.export(f'{{job="{JOB}",store="{store.name}"}}', start, end)
        return [self._record(terminal, series) for terminal in store.terminals]

    def _record(self, terminal: Terminal, series: list) -> Record:
        up, counted, stored = {}, {}, {}
        for labels, samples in series:
            if labels.get("terminal") != terminal.name:
                continue
            name = labels["__name__"]
            for timestamp, value in samples:
                if name == "up":
                    up[timestamp] = value
                elif name == "scrape_samples_scraped":
                    counted[timestamp] = value
                elif not AUTO_SERIES.fullmatch(name):
                    stored[timestamp] = stored.get(timestamp, 0) + 1
        served = self.served_samples(terminal)
        times = sorted(up)
        wrong = {t: (stored.get(t), counted.get(t)) for t in times if not stored.get(t) == counted.get(t) == served}
        return Record(terminal.name, served, times, sum(1 for t in times if up[t] != 1),
                      sum(stored.get(t, 0) for t in times), wrong)

    def terminals_up(self) -> int:
        return int(self.centre.value(f'sum(up{{job="{JOB}"}})') or 0)

    def terminal_count(self) -> int:
        return sum(len(store.terminals) for store in self.stores)

    def last_heard(self, store: Store) -> Optional[float]:
        """Unix time of the store's latest scrape at the centre."""
        return self.centre.value(f'max(timestamp(up{{job="{JOB}",store="{store.name}"}}))')

    def summary(self) -> list:
        """The estate as the central store sees it: terminals up per region, stores with a
        problem (silent, terminals down, alerts firing) and the alerts firing."""
        now = time.time()
        lines = ["REGION  TERMINALS UP"]
        counts = {labels["region"]: value for labels, value in self.centre.query(f'count by (region) (up{{job="{JOB}"}})')}
        for labels, value in sorted(self.centre.query(f'sum by (region) (up{{job="{JOB}"}})'), key=lambda x: x[0]["region"]):
            lines.append(f"{labels['region']:<7} {value:.0f} of {counts.get(labels['region'], 0):.0f}")
        heard = {labels["store"]: value for labels, value in
                 self.centre.query(f'max by (store) (timestamp(up{{job="{JOB}"}}))')}
        down = {labels["store"]: value for labels, value in
                self.centre.query(f'sum by (store) (up{{job="{JOB}"}} == bool 0) > 0')}
        firing = self.centre.query('ALERTS{alertstate="firing"}')
        problems = []
        for store in self.stores:
            why = []
            silent = now - heard[store.name] if store.name in heard else None
            if silent is None or silent > 3 * self.timing.scrape_interval + 2:
                why.append("nothing heard yet" if silent is None else f"silent for {silent:.0f} s")
            if store.name in down:
                why.append(f"{down[store.name]:.0f} terminals down")
            alerts = sorted(f"{labels['alertname']}" + (f" ({labels['instance']}, {labels['name']})" if "name" in labels
                                                         else f" ({labels['instance']})" if "instance" in labels else "")
                            for labels, _ in firing if labels.get("store") == store.name)
            why += alerts
            if why:
                problems.append(f"store {store.name} ({store.region}): {'; '.join(why)}")
        lines.append("STORES WITH A PROBLEM")
        lines += problems or ["none"]
        lines.append(f"alerts firing: {len(firing)}")
        return lines

    # --- stopping ------------------------------------------------------------------------
    def stop(self):
        """The stores first, then the centre's servers one by one, the last started first
        (vmalert before the store it writes to); the nftables table last."""
        self._stop_group([p for store in self.stores for p in store.processes] + self.replayers)
        for started in reversed(self.centre_processes):
            self._stop_group([started])
        self.centre_processes = []
        if self.nft_added:
            subprocess.run(["nft", "delete", "table", "inet", self.nft_table], capture_output=True)
            self.nft_added = False
        if self.receiver:
            self.receiver.close()
            self.receiver = None
        if not self.keep:
            shutil.rmtree(self.workdir, ignore_errors=True)

    @staticmethod
    def _stop_group(group: list):
        """SIGTERM to each, then SIGKILL to what still runs after 15 s."""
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
        group.clear()
