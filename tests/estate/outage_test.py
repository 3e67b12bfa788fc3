"""End to end: an estate of three stores of two emulated terminals each, every store with its
agent (vmagent) writing to a central VictoriaMetrics, vmalert with the shipped rules, and two
Alertmanager peers. The second store's link to the centre is cut for 20 s; its first terminal's
CPU fan stops meanwhile, and its agent is killed (SIGKILL) and started again on its buffer.
Once the link returns, the centre must hold every scrape the agent made during the outage, but
for what it had not flushed to its buffer when killed, each with every sample the exporter
served, the stop among them, and the page for the fan must reach the webhook receiver once. Waits have deadlines; nothing is asserted
on how long a step took.

Usage: outage_test.py EMULATOR EXPORTER      (exit 77: a tool is missing, or not root)
"""

import re
import signal
import sys
import time
from pathlib import Path

SOURCE = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(SOURCE / "tools" / "estate"))
sys.path.insert(0, str(SOURCE / "tests" / "prometheus"))
import estate  # noqa: E402
from checks import Failure, check  # noqa: E402

STORES, TERMINALS = 3, 2
OUTAGE = 20.0  # seconds


def check_nothing_lost(e: estate.Estate, store: estate.Store, start: float, end: float, scraped: float,
                       killed: tuple):
    """Every scrape of the store's terminals in [start, end] at the centre, complete. The agent
    scrapes each terminal on a fixed schedule, so consecutive scrapes lie one interval apart;
    but around `killed` (from the kill to the agent's new start): it makes none while down, and
    what it had scraped but not yet flushed (-remoteWrite.flushInterval, 1 s) is gone."""
    interval_ms = round(e.timing.scrape_interval * 1000)
    kill_ms, back_ms = round(killed[0] * 1000), round(killed[1] * 1000)
    allowed = back_ms - kill_ms + 2 * interval_ms + 1000
    records = e.record(store, start, end)
    for r in records:
        print(f"{store.name}/{r.terminal}: {len(r.scrapes)} scrapes in the outage at the centre "
              f"({r.scrapes[0] / 1000 - start:+.1f} s to {r.scrapes[-1] / 1000 - start:+.1f} s from the cut; "
              f"the kill at {killed[0] - start:+.1f} s), {r.samples} samples; the exporter serves {r.served} a scrape",
              flush=True)
        edge = 1.25 * e.timing.scrape_interval
        check(r.scrapes and r.scrapes[0] / 1000 - start <= edge and end - r.scrapes[-1] / 1000 <= edge,
              f"{r.terminal}: scrapes from the outage's start to its end")
        odd = [(a, b) for a, b in zip(r.scrapes, r.scrapes[1:]) if abs(b - a - interval_ms) > interval_ms // 4]
        check(all(a <= kill_ms <= b and b - a <= allowed for a, b in odd),
              f"{r.terminal}: no scrape missing but around the agent's kill (gaps {r.gaps()} ms, "
              f"at most {allowed} ms there)")
        check(r.failed == 0, f"{r.terminal}: every scrape of the outage succeeded")
        check(not r.wrong, f"{r.terminal}: each scrape holds all {r.served} samples the exporter served, once"
              + (f" (at the centre, as counted by the agent: {r.wrong})" if r.wrong else ""))
    # The agent's own count of its scrapes in the same time: the window's edges may cut one
    # scrape of each terminal each, the kill one more.
    at_centre = sum(len(r.scrapes) for r in records)
    check(abs(at_centre - scraped) <= 3 * len(store.terminals),
          f"the centre holds the {at_centre} scrapes the agent counted ({scraped:.0f}, give or take the edges)")


def run(e: estate.Estate):
    e.start_centre()
    e.start_stores(STORES, TERMINALS, fan_stops={(2, 1)})
    count = STORES * TERMINALS
    estate.wait_until("the centre to hear every terminal", lambda: e.terminals_up() == count, 120, 0.5)
    print(f"ok: the centre hears all {count} terminals", flush=True)
    store = e.stores[1]
    fan = store.terminals[0]
    instance = f"{store.name}/{fan.name}"
    labels = e.centre.query(f'qelsp_terminal_info{{instance="{instance}"}}')
    check(len(labels) == 1 and {k: labels[0][0].get(k) for k in ("store", "region", "terminal", "job")} ==
          {"store": store.name, "region": store.region, "terminal": fan.name, "job": estate.JOB},
          "the agent labels each series with its store, region and terminal from the inventory")

    # The agent's own count of its scrapes during the outage.
    scraped = -e.agent_metric(store, "vm_promscrape_scrapes_total")
    cut = time.time()
    e.cut_link(store)
    estate.wait_until("the agent to buffer on disk", lambda: e.agent_metric(store, "vmagent_remotewrite_pending_data_bytes") > 0, 60, 0.5)
    print("ok: the cut store's agent buffers on disk", flush=True)
    e.stop_fan(fan)
    print(f"the fan stops {time.time() - cut:+.1f} s from the cut", flush=True)
    stopped = re.compile(r'^qelsp_fan_speed_rpm\{name="CPU Fan"[^}]*\} 0$', re.MULTILINE)
    estate.wait_until("the fan to stop at its exporter",
                      lambda: stopped.search(estate.http_get(f"http://{fan.address}/metrics").decode()), 30, 0.2)
    # Halfway, killed, the agent starts again on its buffer; its counter of scrapes starts again
    # at 0.
    time.sleep(max(0.0, cut + OUTAGE / 2 - time.time()))
    scraped += e.agent_metric(store, "vm_promscrape_scrapes_total")
    killed = time.time()
    e.restart_agent(store, signal.SIGKILL)
    killed = (killed, time.time())
    print(f"ok: the agent, killed, runs again on its buffer after {killed[1] - killed[0]:.1f} s", flush=True)
    time.sleep(max(0.0, cut + OUTAGE - time.time()))
    # What was on its way when the link went may still arrive: a flush interval's worth.
    heard = e.last_heard(store)
    check(heard < cut + 3 * e.timing.scrape_interval,
          f"nothing of the cut store reaches the centre during the outage (latest scrape at the centre "
          f"{heard - cut:+.1f} s from the cut)")
    check(e.centre.value(f'qelsp_fan_speed_rpm{{instance="{instance}",name="CPU Fan"}} == 0') is None,
          "the centre does not know of the stopped fan during the outage")
    check(any(other.name != store.name and e.last_heard(other) > cut for other in e.stores),
          "the other stores go on reaching the centre")
    scraped += e.agent_metric(store, "vm_promscrape_scrapes_total")
    restored = time.time()
    e.restore_link(store)

    page = estate.wait_until("the page for the stopped fan",
                             lambda: e.receiver.alerts("firing", alertname="QelspFanStopped", instance=instance), 180, 0.5)
    notification, alert = page[0]
    print(f"the page arrived {notification.received - restored:.1f} s after the link returned", flush=True)
    check(notification.receiver == "/pager" and alert["labels"].get("store") == store.name and
          alert["labels"].get("region") == store.region and alert["labels"].get("severity") == "critical",
          "the page for the fan goes to the pager, with the store and region")
    # The other peer has the notification by gossip and sends none; it waits a peer timeout (15 s).
    time.sleep(20)
    check(len(e.receiver.alerts("firing", alertname="QelspFanStopped", instance=instance)) == 1,
          "the two Alertmanager peers page once")

    check_nothing_lost(e, store, cut, restored, scraped, killed)
    rpm = [value for labels, samples in e.centre.export(
        f'qelsp_fan_speed_rpm{{instance="{instance}",name="CPU Fan"}}', cut, restored) for _, value in samples]
    check(rpm and rpm[0] > 0 and rpm[-1] == 0, f"the backfilled readings hold the fan's stop ({rpm[0]:.0f} rpm, then 0)")


def main() -> int:
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    missing = estate.missing_programs()
    why_not = estate.can_cut_links()
    if missing or why_not:
        print(f"SKIPPED: {' and '.join(missing) + ' not found' if missing else why_not}"
              f"{' (tools/install-deps installs them)' if missing else ''}")
        return 77
    with estate.Estate(sys.argv[1], sys.argv[2]) as e:
        try:
            run(e)
        except (Failure, estate.EstateError) as error:
            print(f"FAIL: {error}\nstate and logs kept in {e.workdir}", flush=True)
            e.keep = True
            return 1
    print("estate outage: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
