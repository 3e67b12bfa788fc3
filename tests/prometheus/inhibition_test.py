"""The shipped Alertmanager example (deploy/prometheus/alertmanager.yml) in a real Alertmanager:
alerts are posted to its API as Prometheus would, and each must come out active or inhibited
as the example's inhibit rules mean: a terminal that is down, whose library does not start or
whose textfile is stale mutes its sensor alerts, and a stopped fan mutes the critical state of
the same sensor only.

Usage: inhibition_test.py DEPLOY_PROMETHEUS_DIR      (exit 77: Alertmanager is missing)
"""

import json
import sys
import tempfile
import urllib.request
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools" / "fleet"))
import fleet  # noqa: E402
import ports  # noqa: E402

# (alertname, instance, handle) and whether the example must let it through.
CASES = [
    ("QelspExporterDown", "till-02:9741", None, "active"),
    ("QelspFanStopped", "till-02:9741", "00020000", "suppressed"),       # its terminal is down
    ("QelspFanStopped", "till-01:9741", "00020000", "active"),
    ("QelspSensorCritical", "till-01:9741", "00020000", "suppressed"),   # the same fan, stopped
    ("QelspSensorCritical", "till-01:9741", "00030000", "active"),       # another sensor
    ("QelspServiceNotStarted", "till-03:9741", None, "active"),
    ("QelspSensorFlapping", "till-03:9741", "00010003", "suppressed"),   # its library is down
    ("QelspSensorFlapping", "till-04:9741", "00010003", "active"),
    ("QelspTextfileStale", "till-05:9100", None, "active"),
    ("QelspFanStopped", "till-05:9100", "00020000", "suppressed"),       # its textfile is stale
]


def labels_of(alertname: str, instance: str, handle) -> dict:
    labels = {"alertname": alertname, "instance": instance, "job": "qelservice", "store": "0042",
              "severity": "warning" if alertname == "QelspSensorFlapping" else "critical"}
    if handle:
        labels["handle"] = handle
    return labels


def api(port: int, path: str, body=None):
    request = urllib.request.Request(f"http://127.0.0.1:{port}/api/v2/{path}",
                                     data=json.dumps(body).encode() if body is not None else None,
                                     headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(request, timeout=5) as reply:
        text = reply.read()
    return json.loads(text) if text else None


def states(port: int) -> dict:
    return {(a["labels"]["alertname"], a["labels"]["instance"], a["labels"].get("handle")): a["status"]["state"]
            for a in api(port, "alerts")}


def all_taken(found: dict):
    return found if len(found) == len(CASES) else None


def main() -> int:
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    if fleet.missing_programs(fleet.ALERTMANAGER):
        print(f"SKIPPED: {fleet.ALERTMANAGER} not found (tools/install-deps installs it)")
        return 77
    with tempfile.TemporaryDirectory(prefix="qelsp-inhibition.") as directory:
        storage, log = Path(directory) / "data", Path(directory) / "alertmanager.log"
        try:
            alertmanager, port = ports.start_server("Alertmanager", lambda port: [
                fleet.ALERTMANAGER, f"--config.file={Path(sys.argv[1]) / 'alertmanager.yml'}", f"--storage.path={storage}",
                f"--web.listen-address=127.0.0.1:{port}", "--cluster.listen-address="], log)
        except fleet.FleetError as error:
            print(f"FAIL: {error}")
            return 1
        try:
            api(port, "alerts", [{"labels": labels_of(name, instance, handle)} for name, instance, handle, _ in CASES])
            expected = {(name, instance, handle): state for name, instance, handle, state in CASES}
            got = fleet.wait_until("every alert to be taken", lambda: all_taken(states(port)), 30)
            failures = [f"{key}: {got.get(key)}, expected {state}" for key, state in expected.items() if got.get(key) != state]
            for (name, instance, handle), state in expected.items():
                mark = "ok" if got.get((name, instance, handle)) == state else "FAIL"
                print(f"{mark}: {name} on {instance}{' ' + handle if handle else ''} is {got.get((name, instance, handle))}")
            if failures:
                print("FAIL: the example's inhibit rules do not do what they mean:\n  " + "\n  ".join(failures))
                return 1
        except (fleet.FleetError, OSError, ValueError) as error:
            print(f"FAIL: {error}\n--- Alertmanager's log\n{log.read_text(errors='replace')}")
            return 1
        finally:
            ports.stop(alertmanager)
    return 0


if __name__ == "__main__":
    sys.exit(main())
