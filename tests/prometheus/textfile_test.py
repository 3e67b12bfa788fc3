"""`qelsp export --textfile` read by Debian's node_exporter (textfile collector): node_exporter
serves every series of the file with its value and type; and while qelsp rewrites the file five
times a second on a terminal whose CPU fan stops and runs again, every scrape of node_exporter
finds the whole file (all series, no collector error) and the change shows through.

Usage: textfile_test.py EMULATOR QELSP      (exit 77: node_exporter is missing)
"""

import re
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools" / "fleet"))
import fleet  # noqa: E402
import ports  # noqa: E402
from checks import Failure, check  # noqa: E402

SAMPLE = re.compile(r'^([a-zA-Z_:][a-zA-Z0-9_:]*)(?:\{(.*)\})? (\S+)$')
LABEL = re.compile(r'([a-zA-Z_][a-zA-Z0-9_]*)="((?:[^"\\]|\\.)*)"')
CPU_FAN = ("qelsp_fan_speed_rpm", (("handle", "00020000"), ("kind", "fan"), ("name", "CPU Fan")))
CPU_FAN_CHANGES = ("qelsp_sensor_state_changes_total", CPU_FAN[1])


def parse(text: str) -> tuple:
    """Samples {(name, sorted labels): value} and types {family: type} of an exposition."""
    samples, types = {}, {}
    for line in text.splitlines():
        if line.startswith("# TYPE "):
            _, _, family, kind = line.split(" ", 3)
            types[family] = kind
        elif line and not line.startswith("#"):
            match = SAMPLE.match(line)
            if not match:
                raise Failure(f"not a sample line: {line!r}")
            labels = tuple(sorted(LABEL.findall(match.group(2) or "")))
            samples[(match.group(1), labels)] = float(match.group(3))
    return samples, types


def ours(parsed: tuple) -> tuple:
    samples, types = parsed
    return ({key: value for key, value in samples.items() if key[0].startswith("qelsp_")},
            {family: kind for family, kind in types.items() if family.startswith("qelsp_")})


def scrape(port: int) -> tuple:
    return parse(fleet.http_get(f"http://127.0.0.1:{port}/metrics").decode())


def run(emulator: str, qelsp: str, directory: Path, processes: list):
    textfile = directory / "qelsp.prom"
    once = subprocess.run([emulator, "--", qelsp, "export", "--textfile", str(textfile)],
                          capture_output=True, text=True, timeout=60)
    check(once.returncode == 0, f"qelsp export --textfile writes the file once (status {once.returncode}: {once.stderr.strip()})")
    written_samples, written_types = ours(parse(textfile.read_text()))

    # Its log in the directory it reads, where the collector takes only *.prom files.
    node_exporter, port = ports.start_server("node_exporter", lambda port: [
        fleet.NODE_EXPORTER, f"--web.listen-address=127.0.0.1:{port}", "--collector.disable-defaults",
        "--collector.textfile", f"--collector.textfile.directory={directory}"], directory / "node_exporter.log")
    processes.append(node_exporter)

    everything = scrape(port)
    samples, types = ours(everything)
    check(everything[0].get(("node_textfile_scrape_error", ())) == 0, "node_exporter reads the file without error")
    check(samples == written_samples, f"node_exporter serves all {len(written_samples)} series of the file with their values")
    check(types == written_types and types.get("qelsp_sensor_state_changes_total") == "counter",
          "node_exporter keeps each family's type")

    # The built-in fan-stops scenario: the CPU fan stops 1 s after the first open, runs at 3 s.
    processes.append(subprocess.Popen(
        [emulator, "--scenario", "fan-stops", "--", qelsp, "export", "--textfile", str(textfile), "--interval", "0.2"],
        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True))
    readings, scrapes = [], 0
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        everything = scrape(port)
        samples, _ = ours(everything)
        scrapes += 1
        if everything[0].get(("node_textfile_scrape_error", ())) != 0 or samples.keys() != written_samples.keys():
            raise Failure(f"scrape {scrapes} found a partial or unreadable file: "
                          f"{len(samples)} of {len(written_samples)} series")
        if not readings or readings[-1] != samples[CPU_FAN]:
            readings.append(samples[CPU_FAN])
        if samples[CPU_FAN_CHANGES] == 2:
            break
    check(samples[CPU_FAN_CHANGES] == 2 and readings[-1] == 3150 and 0 in readings,
          f"the stop and the return of the CPU fan show through node_exporter (readings {readings})")
    print(f"ok: each of {scrapes} scrapes while the file was rewritten found the whole file", flush=True)


def main() -> int:
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    if fleet.missing_programs(fleet.NODE_EXPORTER):
        print(f"SKIPPED: {fleet.NODE_EXPORTER} not found (tools/install-deps installs it)")
        return 77
    processes = []
    with tempfile.TemporaryDirectory(prefix="qelsp-textfile.") as directory:
        try:
            run(sys.argv[1], sys.argv[2], Path(directory), processes)
        except (Failure, fleet.FleetError, OSError, subprocess.SubprocessError) as error:
            print(f"FAIL: {error}", flush=True)
            return 1
        finally:
            for process in processes:
                process.terminate()
                process.wait(10)
    return 0


if __name__ == "__main__":
    sys.exit(main())
