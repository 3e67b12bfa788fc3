"""The fleet demo: N emulated terminals watched by Prometheus and Alertmanager, the fleet's summary,
and the CPU fan of one terminal stopping, through its alert at the webhook receiver, until it runs
again and the alert resolves. Run through tools/fleet-demo, which builds what it needs."""

import argparse
import signal
import sys
import time

import fleet

PORTS = fleet.Ports(terminals=19300, prometheus=19790, alertmanager=19791, receiver=19792)
MAX_TERMINALS = 400  # ports 19300-19699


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


def run(args) -> int:
    clock = Clock()
    plans = fleet.fleet_mix(args.terminals)
    timing = fleet.Timing()
    with fleet.Fleet(args.emulator, args.exporter, PORTS, timing, keep=args.keep) as f:
        banner(f"a fleet of {len(plans)} emulated terminals (state in {f.workdir})")
        f.start_alerting()
        clock.say(f"Prometheus on http://127.0.0.1:{PORTS.prometheus} (scrape and rule evaluation every "
                  f"{timing.scrape_interval:g} s), Alertmanager on :{PORTS.alertmanager}, "
                  f"webhook receiver on :{PORTS.receiver}")

        def progress(started, total):
            if started == total or started % 50 == 0:
                clock.say(f"terminals listening: {started} of {total}, exporters on 127.0.0.1:"
                          f"{PORTS.terminals}-{PORTS.terminals + total - 1}")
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


def main() -> int:
    parser = argparse.ArgumentParser(prog="fleet-demo", description=__doc__)
    parser.add_argument("terminals", nargs="?", type=int, default=8, help="how many terminals (default 8)")
    parser.add_argument("--emulator", required=True, help="the qelsvcp-emu launcher")
    parser.add_argument("--exporter", required=True, help="the qelsp-exporter program")
    parser.add_argument("--keep", action="store_true", help="keep the temporary directory (logs, configuration)")
    args = parser.parse_args()
    if not 1 <= args.terminals <= MAX_TERMINALS:
        parser.error(f"the number of terminals must be 1 to {MAX_TERMINALS}")
    missing = fleet.missing_programs(fleet.PROMETHEUS, fleet.ALERTMANAGER)
    if missing:
        print(f"fleet-demo: {' and '.join(missing)} not found: run 'bash tools/install-deps'", file=sys.stderr)
        return 1
    # Ctrl-C, SIGTERM and SIGHUP unwind through the fleet's stop (also where the shell that
    # started the demo had SIGINT ignored).
    for signum in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(signum, on_signal)
    try:
        return run(args)
    except Interrupted as interruption:
        print(f"\nfleet-demo: stopped by {signal.Signals(interruption.signum).name}; "
              "so is everything it started", file=sys.stderr)
        return 128 + interruption.signum
    except fleet.FleetError as error:
        print(f"fleet-demo: {error}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
