"""End to end: one emulated terminal whose CPU fan stops for 30 s (cpu-fan-stops), its exporter
scraped every second by a real Prometheus that evaluates the shipped rules every second, and a
real Alertmanager sending to a webhook receiver. The stop must show in the state metric, the
change counter, ALERTS and at the receiver, and all of them must return when the fan runs again.
Waits have deadlines; nothing is asserted on how long a step took.

Usage: fleet_alert_test.py EMULATOR EXPORTER      (exit 77: a tool is missing)
"""

import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools" / "fleet"))
import fleet  # noqa: E402
import ports  # noqa: E402
from checks import Failure, check  # noqa: E402

TERMINAL = "till-001"
FAN = f'terminal="{TERMINAL}",name="CPU Fan"'
# The pair of alerts a stopped fan raises, as (alertname, sensor).
FAN_ALERTS = {("QelspFanStopped", "CPU Fan"), ("QelspSensorCritical", "CPU Fan")}


def runs(values: list) -> list:
    """The values with repeats collapsed: [0, 0, 1, 1, 0] -> [0, 1, 0]."""
    return [v for i, v in enumerate(values) if i == 0 or v != values[i - 1]]


def firing_alerts(f: fleet.Fleet) -> set:
    return {(labels["alertname"], labels.get("name"))
            for labels, _ in f.prometheus.query(f'ALERTS{{alertstate="firing",terminal="{TERMINAL}"}}')}


def receiver_alerts(f: fleet.Fleet, status: str) -> set:
    return {(alert["labels"]["alertname"], alert["labels"].get("name"))
            for notification in f.receiver.notifications() for alert in notification.body.get("alerts", [])
            if alert.get("status") == status and alert["labels"].get("terminal") == TERMINAL}


def run(f: fleet.Fleet):
    f.start_alerting()
    f.start_terminals([fleet.TerminalPlan(TERMINAL, "default", fleet.FAN_STOP_SCENARIO)])
    fleet.wait_until("Prometheus to scrape the terminal", lambda: f.terminals_up() == 1, 60)
    print("ok: Prometheus discovers the terminal from its target file and scrapes it", flush=True)

    # The fan stops 15 s after start: the rules need 10 s of it, Alertmanager about 1 s more.
    # The reading and the state may reach Prometheus a scrape apart, and so fire an evaluation
    # apart.
    fleet.wait_until("both alerts of the stopped fan to fire", lambda: firing_alerts(f) >= FAN_ALERTS, 75)
    check(f.prometheus.value(f'qelsp_sensor_state{{{FAN},state="Critical"}}') == 1 and
          f.prometheus.value(f'qelsp_sensor_state{{{FAN},state="Ok"}}') == 0,
          "qelsp_sensor_state of the CPU Fan is Critical while it stands")
    check(f.prometheus.value(f"qelsp_sensor_state_changes_total{{{FAN}}}") == 1,
          "qelsp_sensor_state_changes_total of the CPU Fan counts the one change")
    check(firing_alerts(f) == FAN_ALERTS, f"ALERTS firing for the terminal are exactly {sorted(FAN_ALERTS)}")
    summary = f.summary()
    row = [line.split("  ") for line in summary if line.startswith(TERMINAL)]
    cells = [cell.strip() for cell in row[0] if cell.strip()] if row else []
    check(cells[3:] == ["up", "started", "CPU Fan", "QelspFanStopped (CPU Fan), QelspSensorCritical (CPU Fan)"] and
          summary[-1].startswith("exporters up: 1 of 1; libraries started: 1; sensors critical: 1 on 1"),
          f"the fleet summary shows the terminal up, started, its CPU Fan critical and both alerts (got {summary})")
    fleet.wait_until("the firing alerts at the webhook receiver", lambda: receiver_alerts(f, "firing") >= FAN_ALERTS, 30)
    _, alert = f.receiver.find("firing", alertname="QelspFanStopped", terminal=TERMINAL)
    check(alert["labels"].get("severity") == "critical" and
          alert["annotations"].get("summary") == f"CPU Fan has stopped on {TERMINAL}",
          "the webhook receiver gets QelspFanStopped, critical, with its summary")
    check(receiver_alerts(f, "firing") == FAN_ALERTS, "no other alert of the terminal reaches the receiver")

    # The fan runs again 45 s after start.
    fleet.wait_until("the resolved alerts at the webhook receiver", lambda: receiver_alerts(f, "resolved") >= FAN_ALERTS, 75)
    print("ok: the webhook receiver gets both alerts resolved", flush=True)
    check(not firing_alerts(f), "no ALERTS firing for the terminal once the fan runs")
    check(f.prometheus.value(f'qelsp_sensor_state{{{FAN},state="Ok"}}') == 1 and
          f.prometheus.value(f"qelsp_fan_speed_rpm{{{FAN}}}") == 3150,
          "the CPU Fan is Ok again, at 3150 rpm")

    # Everything Prometheus stored, scrape by scrape: one stop and one return, nothing else.
    window = "[10m]"
    critical = f.prometheus.samples(f'qelsp_sensor_state{{{FAN},state="Critical"}}{window}')
    check(len(critical) == 1 and runs(critical[0][1]) == [0, 1, 0],
          f"the stored Critical state went 0, 1, 0 (got {[runs(v) for _, v in critical]})")
    changes = f.prometheus.samples(f"qelsp_sensor_state_changes_total{{{FAN}}}{window}")
    check(len(changes) == 1 and runs(changes[0][1]) == [0, 1, 2],
          f"the stored change counter went 0, 1, 2 (got {[runs(v) for _, v in changes]})")
    others = f.prometheus.query(f'max_over_time(qelsp_sensor_state{{terminal="{TERMINAL}",name!="CPU Fan",'
                                f'state="Critical"}}{window}) == 1')
    check(not others, f"no other sensor was ever Critical (got {[l.get('name') for l, _ in others]})")
    sensors = f.prometheus.query(f'count(qelsp_sensor_state{{terminal="{TERMINAL}",state="Ok"}})')
    check(sensors and sensors[0][1] == 11, "all 11 sensors of the default terminal are scraped")


def fail(f: fleet.Fleet, error: Exception):
    print(f"FAIL: {error}", flush=True)
    for started_process in f.terminals + f.servers:
        tail = started_process.log_tail()
        if tail:
            print(f"--- last lines of {started_process.name}'s log\n{tail}")


def main() -> int:
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    missing = fleet.missing_programs(fleet.PROMETHEUS, fleet.ALERTMANAGER)
    if missing:
        print(f"SKIPPED: {', '.join(missing)} not found (tools/install-deps installs them)")
        return 77
    started = time.monotonic()
    try:
        for attempt in range(1, ports.ATTEMPTS + 1):
            # The servers and the terminal bind their ports themselves: ports found free just
            # before, and the fleet started again on others should a program beside us take one.
            chosen = fleet.Ports(*ports.free_ports(4))
            timing = fleet.Timing(scrape_interval=1, evaluation_interval=1)
            with fleet.Fleet(sys.argv[1], sys.argv[2], chosen, timing) as f:
                try:
                    run(f)
                    return 0
                except fleet.FleetError as error:
                    if attempt < ports.ATTEMPTS and ports.is_clash(str(error)):
                        print(f"(a port of {chosen} was taken, again on others: {error})", flush=True)
                        continue
                    fail(f, error)
                except Failure as error:
                    fail(f, error)
                return 1
    finally:
        print(f"(ran {time.monotonic() - started:.0f} s)")


if __name__ == "__main__":
    sys.exit(main())
