"""The README's example as an operator meets it: the exporter under the emulator's installed
`fan-stops-long` scenario, watched by a real Prometheus and Alertmanager that run the shipped
configuration as it is (15 s scrape and evaluation intervals, the shipped rules, Alertmanager's
30 s group_wait). Only what must change on a test machine is changed: the target, the
Alertmanager address and the receivers' URL. QelspFanStopped must fire and reach the pager
receiver while the fan is still stopped. Prints when each step happened after the stop; asserts
nothing on how long a step took.

Usage: readme_example_test.py DEPLOY_PROMETHEUS_DIR EMULATOR EXPORTER      (exit 77: a tool is missing)
"""

import shutil
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools" / "fleet"))
import fleet  # noqa: E402
from checks import Failure, Processes, check, script  # noqa: E402

SCENARIO = "fan-stops-long"
FAN_STOPS_AT = 30.0  # seconds after the terminal is first opened
FAN_RUNS_AT = 150.0
FAN = 'name="CPU Fan"'


def edited(path: Path, replacements: dict):
    text = path.read_text()
    for old, new in replacements.items():
        if old not in text:
            raise Failure(f"{path.name} no longer holds {old!r}: this test must follow it")
        text = text.replace(old, new)
    path.write_text(text)


def configure(deploy: Path, work: Path, exporter_port: int, alertmanager_port: int, receiver_url: str) -> Path:
    config = work / "prometheus"
    shutil.copytree(deploy, config)
    (config / "targets" / "store-0042.yml").unlink()
    (config / "targets" / "local.yml").write_text(f"- targets: ['127.0.0.1:{exporter_port}']\n")
    edited(config / "prometheus.yml", {"localhost:9093": f"127.0.0.1:{alertmanager_port}"})
    edited(config / "alertmanager.yml", {"http://alerts.example:9099": receiver_url})
    return config


def example(deploy: Path, emulator: str, exporter: str, work: Path, processes: Processes):
    exporter_port, prometheus_port, alertmanager_port, receiver_port = fleet.free_ports(4)
    receiver = fleet.WebhookReceiver(receiver_port)
    try:
        config = configure(deploy, work, exporter_port, alertmanager_port, f"http://127.0.0.1:{receiver_port}")
        opened = time.monotonic()  # the scenario's clock starts at the exporter's first open, just after
        processes.spawn([emulator, "--scenario", SCENARIO, "--", exporter, "--source=device",
                         f"--web.listen-address=127.0.0.1:{exporter_port}"], work / "exporter.log")
        processes.spawn([fleet.ALERTMANAGER, f"--config.file={config / 'alertmanager.yml'}",
                         f"--storage.path={work / 'alertmanager-data'}",
                         f"--web.listen-address=127.0.0.1:{alertmanager_port}", "--cluster.listen-address="],
                        work / "alertmanager.log")
        processes.spawn([fleet.PROMETHEUS, f"--config.file={config / 'prometheus.yml'}",
                         f"--storage.tsdb.path={work / 'prometheus-data'}",
                         f"--web.listen-address=127.0.0.1:{prometheus_port}"], work / "prometheus.log")
        api = fleet.PrometheusApi(prometheus_port)
        fleet.wait_until("Prometheus to be ready", api.ready, 60)
        fleet.wait_until("the first scrape of the exporter", lambda: api.value('up{job="qelservice"}') == 1, 60)
        check(api.value(f"qelsp_fan_speed_rpm{{{FAN}}}") == 3150, "Prometheus scrapes the terminal, its CPU fan at 3150 rpm")

        stopped = opened + FAN_STOPS_AT
        seen = {}

        def progress():
            now = time.monotonic() - stopped
            for labels, _ in api.query(f'ALERTS{{alertname="QelspFanStopped",{FAN}}}'):
                seen.setdefault(labels["alertstate"], now)
            found = receiver.find("firing", alertname="QelspFanStopped")
            if found:
                seen.setdefault("at the pager", now)
            return found
        notification, alert = fleet.wait_until("QelspFanStopped at the pager receiver", progress,
                                               FAN_RUNS_AT + 30, 0.5)
        for step in ("pending", "firing", "at the pager"):
            print(f"QelspFanStopped {step}: {seen.get(step, float('nan')):.1f} s after the fan stopped", flush=True)
        check(api.value(f"qelsp_fan_speed_rpm{{{FAN}}}") == 0,
              "the alert arrives while the fan of the scenario still stands")
        check(notification.body.get("receiver") == "pager" and alert["labels"].get("severity") == "critical" and
              alert["labels"].get("instance") == f"127.0.0.1:{exporter_port}" and
              alert["annotations"].get("summary") == f"CPU Fan has stopped on 127.0.0.1:{exporter_port}",
              "the shipped route pages with the terminal's alert")
    finally:
        receiver.close()


def run(deploy: str, emulator: str, exporter: str):
    with tempfile.TemporaryDirectory(prefix="qelsp-readme.") as directory, Processes() as processes:
        work = Path(directory)
        try:
            example(Path(deploy), emulator, exporter, work, processes)
        except (Failure, fleet.FleetError):
            for log in sorted(work.glob("*.log")):
                print(f"--- last lines of {log.name}\n" + "\n".join(log.read_text(errors="replace").splitlines()[-10:]))
            raise
    print("README example: ok")


def main() -> int:
    return script(__doc__, 3, fleet.missing_programs(fleet.PROMETHEUS, fleet.ALERTMANAGER), run,
                  (Failure, fleet.FleetError))


if __name__ == "__main__":
    sys.exit(main())
