"""Builds qelsp-exporter and the emulated terminal, then runs a fleet of N emulated terminals on
this machine (mixed models and scenarios), each with its own exporter on a loopback port, watched
by a real Prometheus and Alertmanager with file-based discovery and the shipped alerting rules:
the fleet's summary, the CPU fan of till-001 stopping, its alert arriving at a webhook receiver
and resolving, and the terminal of an unsupported model raising QelspServiceNotStarted. Ends by
itself after a little over a minute; stops everything it started, also on Ctrl-C."""

import argparse
import os
import signal
import subprocess
import sys
import tempfile
import time

import fleet

MAX_TERMINALS = 400
BUILD_TARGETS = ["qelsp-exporter", "qelsvcp-emu", "qelsvcp_emu"]


class Clock:
    def __init__(self):
        self.start = time.monotonic()

    def say(self, text: str):
        print(f"[{time.monotonic() - self.start:5.1f} s] {text}", flush=True)


def banner(text: str):
    print(f"\n==== {text}", flush=True)


class FanWatch:
    """Follows one terminal's CPU fan in Prometheus and its alerts at the webhook receiver,
    printing each change once."""

    def __init__(self, f: fleet.Fleet, clock: Clock, terminal: str):
        self.f, self.clock, self.terminal = f, clock, terminal
        self.selector = f'terminal="{terminal}",name="CPU Fan"'
        self.shown = None
        self.seen = set()  # alerts at the receiver already printed

    def until(self, status: str, timeout: float) -> bool:
        """Watches until QelspFanStopped arrives at the receiver with this status; False when it
        did not in time."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            self._show_prometheus()
            self._show_receiver()
            if self.f.receiver.find(status, alertname="QelspFanStopped", terminal=self.terminal):
                return True
            time.sleep(0.5)
        return False

    def _show_prometheus(self):
        api = self.f.prometheus
        rpm = api.value(f"qelsp_fan_speed_rpm{{{self.selector}}}")
        state = api.query(f"qelsp_sensor_state{{{self.selector}}} == 1")
        rules = sorted(f"{labels['alertname']} {labels['alertstate']}"
                       for labels, _ in api.query(f"ALERTS{{{self.selector}}}"))
        now = (rpm, state[0][0]["state"] if state else "?", tuple(rules))
        if rpm is not None and now != self.shown:
            self.clock.say(f"Prometheus: {self.terminal} CPU Fan {rpm:.0f} rpm, {now[1]}; "
                           f"rules: {', '.join(rules) or 'no alert'}")
            self.shown = now

    def _show_receiver(self):
        for notification in self.f.receiver.notifications():
            for alert in notification.body.get("alerts", []):
                labels = alert.get("labels", {})
                key = (alert.get("status"), labels.get("alertname"), labels.get("name"))
                if labels.get("terminal") != self.terminal or key in self.seen:
                    continue
                self.seen.add(key)
                self.clock.say(f"webhook receiver: {str(alert.get('status')).upper()} {labels.get('alertname')} "
                               f"[{labels.get('severity')}]: {alert.get('annotations', {}).get('summary', '')}")


def print_summary(f: fleet.Fleet, count: int):
    banner("fleet summary, from Prometheus's HTTP API")
    print("\n".join(f.summary(all_rows=count <= 24)), flush=True)


def unsupported_terminal(plans: list) -> str:
    """The fleet's terminal of a model the library does not support, if it has one."""
    return next((plan.name for plan in plans if plan.profile == "unsupported-model"), "")


def watch_not_started(f: fleet.Fleet, clock: Clock, terminal: str):
    """Waits for QelspServiceNotStarted of `terminal` at the webhook receiver (the shipped rule's
    `for: 1m` counts from its first scrape); FleetError when it does not come."""
    found = fleet.wait_until(f"QelspServiceNotStarted of {terminal}",
                             lambda: f.receiver.find("firing", alertname="QelspServiceNotStarted", terminal=terminal),
                             90, 0.5)
    clock.say(f"webhook receiver: FIRING QelspServiceNotStarted [{found[1]['labels'].get('severity')}]: "
              f"{found[1].get('annotations', {}).get('summary', '')}")


def run(args, ports: fleet.Ports, emulator: str, exporter: str) -> int:
    clock = Clock()
    plans = fleet.fleet_mix(args.terminals)
    timing = fleet.Timing()
    with fleet.Fleet(emulator, exporter, ports, timing, keep=args.keep) as f:
        banner(f"a fleet of {len(plans)} emulated terminals (state in {f.workdir})")
        f.start_alerting()
        clock.say(f"Prometheus on http://127.0.0.1:{ports.prometheus} (scrape and rule evaluation every "
                  f"{timing.scrape_interval:g} s), Alertmanager on :{ports.alertmanager}, "
                  f"webhook receiver on :{ports.receiver}")

        def progress(started, total):
            if started == total or started % 50 == 0:
                where = (f"127.0.0.1:{ports.terminal(0)}-{ports.terminal(total - 1)}" if args.base_port
                         else "free loopback ports")
                clock.say(f"terminals listening: {started} of {total}, exporters on {where}")
        f.start_terminals(plans, progress)
        started_at = time.monotonic()

        fleet.wait_until("Prometheus to scrape every terminal", lambda: f.terminals_up() == len(plans), 60)
        clock.say(f"Prometheus scrapes {len(plans)} of {len(plans)} terminals (file-based discovery)")
        # The scenarios' first events happen 4 to 5 s after start.
        time.sleep(max(0.0, started_at + 8 - time.monotonic()))

        print_summary(f, len(plans))

        fan_terminal = plans[0].name
        banner(f"{fan_terminal}: its CPU fan stops 15 s after start and runs again 30 s later; "
               "the alert rules wait 10 s")
        watch = FanWatch(f, clock, fan_terminal)
        ok = watch.until("firing", timeout=60)
        if ok:
            print_summary(f, len(plans))
            banner(f"{fan_terminal}: waiting for its CPU fan to run again")
            ok = watch.until("resolved", timeout=60)
        unsupported = unsupported_terminal(plans)
        if ok and unsupported:
            banner(f"{unsupported}: a model the library does not support; QelspServiceNotStarted waits 1 min")
            watch_not_started(f, clock, unsupported)
            print_summary(f, len(plans))
        banner("stopping the fleet")
    if not ok:
        print("fleet-demo: the fan-stop alert did not reach the webhook receiver in time",
              file=sys.stderr)
        return 1
    clock.say("done: every process stopped, temporary state removed" if not args.keep else
              f"done: every process stopped, state kept in {f.workdir}")
    return 0


class Interrupted(Exception):
    def __init__(self, signum: int):
        super().__init__(signum)
        self.signum = signum


def on_signal(signum, frame):
    raise Interrupted(signum)


def arguments():
    parser = argparse.ArgumentParser(
        prog="tools/fleet-demo", description=__doc__,
        epilog="Builds in $BUILD_DIR (default build/default). Needs prometheus and "
               "prometheus-alertmanager: bash tools/install-deps")
    parser.add_argument("terminals", nargs="?", type=int, default=8, metavar="N",
                        help=f"how many terminals, 1 to {MAX_TERMINALS} (default 8)")
    parser.add_argument("--base-port", type=int, metavar="P",
                        help="fixed loopback ports: Prometheus on P, Alertmanager on P+1, the webhook "
                             "receiver on P+2, the terminals from P+3 up (default: free ports)")
    parser.add_argument("--keep", action="store_true",
                        help="keep the temporary directory (configurations, target file, every process's log)")
    args = parser.parse_args()
    if not 1 <= args.terminals <= MAX_TERMINALS:
        parser.error(f"the number of terminals must be 1 to {MAX_TERMINALS}")
    if args.base_port is not None and not 1024 <= args.base_port <= 65535 - 3 - args.terminals + 1:
        parser.error(f"--base-port must be 1024 to {65535 - 3 - args.terminals + 1} for {args.terminals} terminals")
    return args


def build(directory: str) -> bool:
    """The programs the demo runs, built in `directory`; the build's output only when it fails."""
    print(f"==== building qelsp-exporter and the emulated terminal in {directory}", flush=True)
    with tempfile.TemporaryFile() as log:
        for command in (["cmake", "--preset", "default", "-B", directory],
                        ["cmake", "--build", directory, "--target", *BUILD_TARGETS]):
            if subprocess.run(command, stdout=log, stderr=subprocess.STDOUT).returncode != 0:
                log.seek(0)
                sys.stdout.buffer.write(log.read())
                return False
    return True


def main() -> int:
    args = arguments()
    missing = fleet.missing_programs(fleet.PROMETHEUS, fleet.ALERTMANAGER)
    if missing:
        print(f"fleet-demo: {' and '.join(missing)} not found: run 'bash tools/install-deps'", file=sys.stderr)
        return 1
    directory = os.environ.get("BUILD_DIR") or "build/default"
    os.chdir(fleet.SOURCE_DIR)
    # Ctrl-C, SIGTERM and SIGHUP unwind through the fleet's stop (also where the shell that
    # started the demo had SIGINT ignored).
    for signum in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(signum, on_signal)
    try:
        if not build(directory):
            return 1
        ports = fleet.Ports.from_base(args.base_port) if args.base_port else fleet.Ports.free(args.terminals)
        return run(args, ports, f"{directory}/emulator/qelsvcp-emu", f"{directory}/exporter/qelsp-exporter")
    except Interrupted as interruption:
        print(f"\nfleet-demo: stopped by {signal.Signals(interruption.signum).name}; "
              "so is everything it started", file=sys.stderr)
        return 128 + interruption.signum
    except fleet.FleetError as error:
        hint = "; without --base-port the demo takes free ports" if args.base_port else ""
        print(f"fleet-demo: {error}{hint}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
