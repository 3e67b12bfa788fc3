"""The estate benchmark's figures against the estate's size, as PNG: run by Debian's Python,
for which python3-matplotlib is installed.

Usage: plots.py RESULTS.json FOLDER   (writes estate-*.png into FOLDER)
"""

import json
import sys
from pathlib import Path

import matplotlib

matplotlib.use("Agg")  # no display
import matplotlib.pyplot as plt  # noqa: E402

# (file, title, y label, [(legend, figure of a result)]); the CPU and memory ones on a log
# scale, where the central store and one exporter differ a hundredfold.
LOG = {"estate-cpu.png", "estate-memory.png"}
PLOTS = [
    ("estate-centre-load.png", "At the centre", "thousands", [
        ("active series", lambda r: None if r["series"] is None else r["series"] / 1000),
        ("samples per second", lambda r: r["samples_per_s"] / 1000)]),
    ("estate-cpu.png", "CPU (median process; machine shared with other builds)", "% of a core", [
        ("central store", lambda r: r["centre"]["cpu"] * 100),
        ("one store agent (50 terminals)", lambda r: r["agents"]["cpu"] * 100),
        ("one exporter (real)", lambda r: r["exporters"]["cpu"] * 100)]),
    ("estate-memory.png", "Memory, PSS", "MiB", [
        ("central store", lambda r: r["centre"]["pss"]),
        ("one store agent (50 terminals)", lambda r: r["agents"]["pss"]),
        ("one exporter (real)", lambda r: r["exporters"]["pss"])]),
    ("estate-page-latency.png", "Fan stop to page", "seconds", [
        ("median", lambda r: r["median"]),
        ("p99", lambda r: r["p99"]),
        ("bound", lambda r: r["bound"])]),
    ("estate-scrape-failures.png", "Scrapes at the centre that failed", "scrapes", [
        ("failed", lambda r: r["failed"])]),
]


def label(result: dict) -> str:
    return f"{result['terminals']:,}\n({result['real']:,} real)"


def draw(results: list, folder: Path):
    sizes = [r["terminals"] for r in results]
    for name, title, unit, lines in PLOTS:
        figure, axes = plt.subplots(figsize=(6.4, 4))
        for legend, value in lines:
            # A figure a run could not count is left out, not drawn as 0.
            points = [(r["terminals"], value(r)) for r in results if value(r) is not None]
            axes.plot([x for x, _ in points], [y for _, y in points], marker="o", label=legend,
                      linestyle="--" if legend == "bound" else "-")
        axes.set_xscale("log")
        axes.set_xticks(sizes, [label(r) for r in results])
        axes.minorticks_off()
        axes.set_xlabel("terminals in the estate (of which real exporters)")
        axes.set_ylabel(unit)
        if name in LOG:
            axes.set_yscale("log")
        else:
            axes.set_ylim(bottom=0, top=max(1, axes.get_ylim()[1]))
        axes.set_title(title)
        axes.grid(True, alpha=0.3)
        axes.legend()
        figure.tight_layout()
        figure.savefig(folder / name, dpi=100)
        plt.close(figure)
        print(f"plot {folder / name}")


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: plots.py RESULTS.json FOLDER")
    Path(sys.argv[2]).mkdir(parents=True, exist_ok=True)
    draw(json.loads(Path(sys.argv[1]).read_text()), Path(sys.argv[2]))
