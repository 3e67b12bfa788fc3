"""The Grafana dashboard (deploy/grafana/qelservice-fleet.json) against a real Prometheus fed with
the fleet demo's terminals (its mix of models and scenarios, the shipped rules, 1 s intervals):
every query of every panel and of every template variable must return series once the rules have
had time to fire. Variables are given the first value their own query returns, as Grafana does
when the dashboard opens; a `$` left over names a variable the dashboard does not define.

Usage: dashboard_test.py DASHBOARD EMULATOR EXPORTER      (exit 77: a tool is missing)
"""

import json
import re
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools" / "fleet"))
import fleet  # noqa: E402
from checks import Failure, check, script  # noqa: E402

LABEL_VALUES = re.compile(r"^label_values\((.+),\s*(\w+)\)$")
VARIABLE = re.compile(r"\$\{?(\w+)\}?")


def panels_of(dashboard: dict) -> list:
    """Every panel, those inside collapsed rows too."""
    found = []
    for panel in dashboard.get("panels", []):
        found.append(panel)
        found.extend(panel.get("panels", []))
    return found


def queries(dashboard: dict) -> list:
    """(where, expression) of each panel target."""
    return [(f"panel {panel.get('title')!r} target {target.get('refId')}", target["expr"])
            for panel in panels_of(dashboard) for target in panel.get("targets", []) if "expr" in target]


def substitute(expr: str, values: dict, where: str) -> str:
    def value(match):
        name = match.group(1)
        if name not in values:
            raise Failure(f"{where}: ${name} is not a variable of the dashboard")
        return values[name]
    return VARIABLE.sub(value, expr)


def variable_values(dashboard: dict, api: fleet.PrometheusApi) -> dict:
    """Each query variable's first value, in the order Grafana resolves them."""
    values = {}
    for variable in dashboard["templating"]["list"]:
        if variable["type"] == "datasource":
            check(variable.get("query") == "prometheus", f"variable {variable['name']} chooses a Prometheus data source")
            continue
        query = variable["query"]["query"] if isinstance(variable["query"], dict) else variable["query"]
        match = LABEL_VALUES.match(query)
        check(match, f"variable {variable['name']} is a label_values() query ({query})")
        selector = substitute(match.group(1), values, f"variable {variable['name']}")
        found = sorted({labels[match.group(2)] for labels, _ in api.query(selector) if match.group(2) in labels})
        check(found, f"variable {variable['name']} has values ({', '.join(found[:5])}...)")
        values[variable["name"]] = found[0]
    return values


def against_fleet(dashboard: dict, f: fleet.Fleet):
    check(all(panel.get("datasource", {}).get("uid") == "${datasource}"
              for panel in panels_of(dashboard) if panel["type"] != "row"),
          "every panel reads the data source the dashboard's variable chooses")
    f.start_alerting()
    plans = fleet.fleet_mix(8)
    f.start_terminals(plans)
    api = f.prometheus
    fleet.wait_until("Prometheus to scrape every terminal", lambda: f.terminals_up() == len(plans), 60)
    # The demo's first alerts: the overheating CPUs' QelspSensorCritical, 10 s after they heat.
    fleet.wait_until("an alert of the shipped rules to fire",
                     lambda: api.query('ALERTS{alertstate="firing",alertname="QelspSensorCritical"}'), 60)

    values = variable_values(dashboard, api)
    empty = []
    for where, expr in queries(dashboard):
        if not api.query(substitute(expr, values, where)):
            empty.append(f"{where}: {expr}")
    check(not empty, f"each of the {len(queries(dashboard))} panel queries returns series "
                     f"(with {values}); empty: {empty}")


def run(dashboard: str, emulator: str, exporter: str):
    started = time.monotonic()
    try:
        with fleet.Fleet(emulator, exporter, fleet.Ports.free(8), fleet.Timing()) as f:
            against_fleet(json.loads(Path(dashboard).read_text()), f)
    finally:
        print(f"(ran {time.monotonic() - started:.0f} s)")


def main() -> int:
    return script(__doc__, 3, fleet.missing_programs(fleet.PROMETHEUS, fleet.ALERTMANAGER), run,
                  (Failure, fleet.FleetError))


if __name__ == "__main__":
    sys.exit(main())
