"""QelspTextfileStale with Debian's real node_exporter and Prometheus: a file `qelsp export` wrote
and then left (its modification time set ten minutes back, as a writer dead that long leaves it)
fires the shipped rule, while node_exporter goes on serving the file's `qelsp_up 1`; a file a
running `qelsp export --interval 1` keeps rewriting does not. This holds the rule's selector to
the `file` label node_exporter really gives. Rules evaluated every second; waits have deadlines.

Usage: textfile_stale_test.py RULES EMULATOR QELSP      (exit 77: a tool is missing)
"""

import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools" / "fleet"))
import fleet  # noqa: E402
from checks import Failure, Processes, check, script  # noqa: E402

STALE_FOR = 600  # seconds


def textfiles(rules: str, emulator: str, qelsp: str, work: Path, processes: Processes):
    stale_port, live_port, prometheus_port = fleet.free_ports(3)
    for name in ("stale", "live"):
        (work / name).mkdir()
    stale = work / "stale" / "qelsp.prom"
    once = subprocess.run([emulator, "--", qelsp, "export", "--textfile", str(stale)],
                          capture_output=True, text=True, timeout=60)
    check(once.returncode == 0, f"qelsp export writes the file once (status {once.returncode}: {once.stderr.strip()})")
    then = time.time() - STALE_FOR
    os.utime(stale, (then, then))
    processes.spawn([emulator, "--", qelsp, "export", "--textfile", str(work / "live" / "qelsp.prom"), "--interval", "1"])
    for name, port in (("stale", stale_port), ("live", live_port)):
        processes.spawn([fleet.NODE_EXPORTER, f"--web.listen-address=127.0.0.1:{port}", "--collector.disable-defaults",
                         "--collector.textfile", f"--collector.textfile.directory={work / name}"])
    config = work / "prometheus.yml"
    config.write_text(f"""global: {{scrape_interval: 1s, evaluation_interval: 1s}}
rule_files: ['{rules}']
scrape_configs:
  - job_name: node
    static_configs:
      - {{targets: ['127.0.0.1:{stale_port}'], labels: {{textfile: stale}}}}
      - {{targets: ['127.0.0.1:{live_port}'], labels: {{textfile: live}}}}
""")
    processes.spawn([fleet.PROMETHEUS, f"--config.file={config}", f"--storage.tsdb.path={work / 'data'}",
                     f"--web.listen-address=127.0.0.1:{prometheus_port}"])
    api = fleet.PrometheusApi(prometheus_port)
    fleet.wait_until("Prometheus to be ready", api.ready, 60)
    fleet.wait_until("both node_exporters serving a qelsp file",
                     lambda: len(api.query('qelsp_up{collector="service"} == 1')) == 2, 60)
    print("ok: node_exporter serves qelsp_up 1 from both files, the stale one too", flush=True)

    firing = fleet.wait_until("QelspTextfileStale to fire",
                              lambda: api.query('ALERTS{alertname="QelspTextfileStale",alertstate="firing"}'), 30)
    labels = firing[0][0]
    check(len(firing) == 1 and labels.get("textfile") == "stale" and labels.get("severity") == "critical",
          f"the alert fires for the abandoned file only (got {[l for l, _ in firing]})")
    check(labels.get("file", "").endswith("qelsp.prom"), f"with the file node_exporter names ({labels.get('file')})")
    # Ten more evaluations: the rewritten file never raised it.
    time.sleep(10)
    check(not api.query('max_over_time(ALERTS{alertname="QelspTextfileStale",textfile="live"}[1m])'),
          "a file qelsp export keeps rewriting never raises it")


def run(rules: str, emulator: str, qelsp: str):
    with tempfile.TemporaryDirectory(prefix="qelsp-stale.") as directory, Processes() as processes:
        textfiles(rules, emulator, qelsp, Path(directory), processes)


def main() -> int:
    return script(__doc__, 3, fleet.missing_programs(fleet.PROMETHEUS, fleet.NODE_EXPORTER), run,
                  (Failure, fleet.FleetError, OSError, subprocess.SubprocessError))


if __name__ == "__main__":
    sys.exit(main())
