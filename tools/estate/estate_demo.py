"""The estate demo: stores of emulated terminals, each with its store agent, writing to a central
VictoriaMetrics with vmalert and two Alertmanager peers; the estate's summary from the central
store; then one store's WAN link cut, a fan stopping there during the outage, the link restored,
the page at the webhook receiver and the backfilled data. Run through tools/estate-demo, which
builds what it needs."""

import argparse
import signal
import sys
import time

import estate


STARTED = time.monotonic()


def say(text: str, heading: bool = False):
    """A line of the demo's story, after the seconds since it started; or a heading."""
    print(f"\n==== {text}" if heading else f"[{time.monotonic() - STARTED:5.1f} s] {text}", flush=True)


def print_summary(e: estate.Estate, title: str):
    say(f"{title}, from the central store", heading=True)
    print("\n".join(e.summary()), flush=True)


def follow_outage(e: estate.Estate, store: estate.Store, seconds: float, fan_after: float):
    """Shows the cut store's agent buffering and the centre hearing nothing; stops the fan."""
    cut = time.monotonic()
    fan = store.terminals[0]
    stopped = False
    while time.monotonic() - cut < seconds:
        if not stopped and time.monotonic() - cut >= fan_after:
            e.stop_fan(fan)
            stopped = True
            say(f"{store.name}/{fan.name}: its CPU fan stops (the exporter in the store serves 0 rpm)")
        heard = e.last_heard(store)
        pending = e.agent_metric(store, "vmagent_remotewrite_pending_data_bytes")
        heard_text = f"{time.time() - heard:.0f} s ago" if heard else "never"
        say(f"store {store.name}: its agent holds {pending / 1024:.1f} KiB for the centre; "
                  f"the centre last heard of it {heard_text}")
        time.sleep(5)


def show_backfill(e: estate.Estate, store: estate.Store, cut: float, restored: float) -> bool:
    """The outage's data at the centre, terminal by terminal, and the fan's readings."""
    records = e.record(store, cut, restored)
    complete = True
    for r in records:
        whole = not r.failed and not r.wrong and len(r.scrapes) >= (restored - cut) / e.timing.scrape_interval - 2
        complete = complete and whole
        print(f"  {store.name}/{r.terminal}: {len(r.scrapes)} scrapes, {r.samples} samples "
              f"({r.served} a scrape, as the exporter serves), intervals {r.gaps()} ms: "
              f"{'complete' if whole else 'INCOMPLETE'}")
    instance = f"{store.name}/{store.terminals[0].name}"
    readings = [sample for _, samples in e.centre.export(
        f'qelsp_fan_speed_rpm{{instance="{instance}",name="CPU Fan"}}', cut, restored) for sample in samples]
    if readings:
        stop = next((t for t, value in readings if value == 0), None)
        running = sum(1 for _, value in readings if value > 0)
        print(f"  {instance} CPU Fan during the outage: {running} readings of {readings[0][1]:.0f} rpm, then "
              + (f"{len(readings) - running} of 0 rpm from {time.strftime('%H:%M:%S', time.localtime(stop / 1000))}"
                 if stop else "no stop"))
    return complete


def run(args) -> int:
    why_not = estate.can_cut_links()
    if why_not:
        print(f"estate-demo: {why_not}", file=sys.stderr)
        return 1
    cut_store = min(2, args.stores)
    with estate.Estate(args.emulator, args.exporter, keep=args.keep) as e:
        say(f"an estate of {args.stores} stores of {args.terminals_per_store} emulated terminals (state in {e.workdir})", heading=True)
        e.start_centre()
        say(f"centre: VictoriaMetrics on {e.centre.base}, vmalert with the shipped rules every "
                  f"{e.timing.evaluation_interval:g} s, Alertmanager peers "
                  f"{' and '.join(url for _, url in e.alertmanagers)}, webhook receiver {e.receiver.base}")
        e.start_stores(args.stores, args.terminals_per_store, fan_stops={(cut_store, 1)})
        for store in e.stores[:3]:
            say(f"store {store.name} ({store.region}): terminals {', '.join(t.address for t in store.terminals)}; "
                      f"agent {store.agent_url}, scraping every {e.timing.scrape_interval:g} s")
        if len(e.stores) > 3:
            say(f"... and {len(e.stores) - 3} more stores, 127.0.S.T each")
        count = e.terminal_count()
        estate.wait_until("the centre to hear every terminal", lambda: e.terminals_up() == count, 120, 0.5)
        say(f"the centre hears all {count} terminals, labelled by their agents from the stores' inventories")
        print_summary(e, "the estate")

        store = e.stores[cut_store - 1]
        say(f"store {store.name}: its WAN link goes down for {args.outage:g} s (nftables drops what its agent sends)", heading=True)
        e.cut_link(store)
        cut = time.time()
        follow_outage(e, store, args.outage, fan_after=min(5.0, args.outage / 3))
        print_summary(e, "the estate during the outage")
        e.restore_link(store)
        restored = time.time()
        say(f"store {store.name}: the link is back", heading=True)
        estate.wait_until("the backlog to reach the centre", lambda: time.time() - (e.last_heard(store) or 0) <
                          3 * e.timing.scrape_interval, 180, 0.5)
        say(f"the centre has the store's backlog, {time.time() - restored:.1f} s after the link returned")
        instance = f"{store.name}/{store.terminals[0].name}"
        page = estate.wait_until("the page for the stopped fan", lambda: e.receiver.alerts(
            "firing", alertname="QelspFanStopped", instance=instance), 180, 0.5)
        notification, alert = page[0]
        say(f"webhook receiver {notification.receiver}: FIRING {alert['labels']['alertname']} "
                  f"[{alert['labels'].get('severity')}]: {alert['annotations'].get('summary')}, "
                  f"{notification.received - restored:.1f} s after the link returned")
        say(f"store {store.name}: what the centre holds of the outage", heading=True)
        complete = show_backfill(e, store, cut, restored)
        estate.wait_until("the alert in the central store", lambda: e.centre.query(
            f'ALERTS{{alertstate="firing",instance="{instance}"}}'), 60, 0.5)
        print_summary(e, "the estate after the outage")
        pages = len(e.receiver.alerts("firing", alertname="QelspFanStopped", instance=instance))
        say(f"pages for the fan so far: {pages} (two Alertmanager peers, one page)")
        say("stopping the estate", heading=True)
    say("done: every process stopped, the nftables table removed" +
              ("" if not args.keep else f", state kept in {e.workdir}"))
    if not complete:
        print("estate-demo: the centre lacks data of the outage", file=sys.stderr)
        return 1
    return 0


def stop_on_signals():
    """Ctrl-C, SIGTERM and SIGHUP leave through the estate's stop, with status 128 + the signal."""
    def leave(signum, frame):
        print(f"\nestate-demo: stopped by {signal.Signals(signum).name}; so is everything it started",
              file=sys.stderr)
        sys.exit(128 + signum)
    for signum in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(signum, leave)


def main() -> int:
    parser = argparse.ArgumentParser(prog="estate-demo", description=__doc__.split("\n\n")[0])
    parser.add_argument("--stores", type=int, default=4, help="how many stores (default 4)")
    parser.add_argument("--terminals-per-store", type=int, default=3, help="terminals in each store (default 3)")
    parser.add_argument("--outage", type=float, default=30, help="seconds the store's link is down (default 30)")
    parser.add_argument("--emulator", required=True, help="the qelsvcp-emu launcher")
    parser.add_argument("--exporter", required=True, help="the qelsp-exporter program")
    parser.add_argument("--keep", action="store_true", help="keep the temporary directory (logs, configuration, data)")
    args = parser.parse_args()
    if not 1 <= args.stores <= estate.MAX_STORES:
        parser.error(f"the number of stores must be 1 to {estate.MAX_STORES}")
    if not 1 <= args.terminals_per_store <= estate.MAX_TERMINALS:
        parser.error(f"the number of terminals per store must be 1 to {estate.MAX_TERMINALS}")
    if not 10 <= args.outage <= 3600:
        parser.error("the outage must last 10 to 3600 seconds")
    missing = estate.missing_programs()
    if missing:
        print(f"estate-demo: {' and '.join(missing)} not found: run 'bash tools/install-deps'", file=sys.stderr)
        return 1
    stop_on_signals()
    try:
        return run(args)
    except estate.EstateError as error:
        print(f"estate-demo: {error}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
