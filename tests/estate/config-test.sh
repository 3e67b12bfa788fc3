#!/usr/bin/env bash
# The estate's configuration in the engines' own checks: the store agent's scrape configuration
# and flags (vmagent -dryRun), the discovery of the example inventory with the labels the agent
# sets (promtool), the centre's flags and rules (victoria-metrics and vmalert -dryRun, promtool),
# the estate rules' unit tests, the Alertmanager configuration and its routes (amtool), and the
# systemd units.
# Usage: config-test.sh DEPLOY_DIR RULES_TEST_FILE      (DEPLOY_DIR: deploy/ of the source tree)
set -euo pipefail
deploy=$1
rules_test=$2
estate=$deploy/estate
for tool in vmagent vmalert victoria-metrics promtool amtool; do
  if ! command -v $tool >/dev/null; then
    echo "SKIPPED: $tool not found (Debian packages victoria-metrics, prometheus, prometheus-alertmanager; tools/install-deps installs them)"
    exit 77
  fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The flags of an /etc/default file, one a line, as systemd hands them to the engine.
flags_of() { (set +u; . "$1"; printf '%s\n' $ARGS); }
fail() { echo "FAIL: $*"; exit 1; }

# vmagent: the shipped flags with the shipped scrape configuration; an unknown flag or field fails.
mapfile -t agent < <(flags_of "$estate/store/qelsp-store-agent.default")
vmagent "${agent[@]}" -promscrape.config="$estate/store/vmagent.yml" -dryRun -loggerLevel=ERROR ||
  fail "vmagent refuses the store agent's flags or scrape configuration"
printf '%s\n' "${agent[@]}" | grep -qx -- '-remoteWrite.tmpDataPath=/var/lib/qelsp-store-agent/buffer' ||
  fail "the store agent's buffer is not in the unit's state directory"
echo "ok: vmagent -dryRun takes the store agent's flags and scrape configuration"

# The example inventory as the agent's relabelling leaves it: three terminals of store 0042,
# each with its region and name, and an instance unique across the estate.
targets=$(promtool check service-discovery --timeout=2s "$estate/store/vmagent.yml" qelservice 2>/dev/null)
python3 - "$targets" <<'PY' || fail "the example inventory is not discovered as expected"
import json, sys
labels = [t["labels"] for t in json.loads(sys.argv[1])]
got = sorted((l["instance"], l["store"], l["region"], l["terminal"]) for l in labels)
want = [(f"0042/till-0{n}", "0042", "north", f"till-0{n}") for n in (1, 2, 3)]
print("discovered:", got)
sys.exit(got != want)
PY
# A terminal the inventory does not place is not scraped.
cp "$estate/store/vmagent.yml" "$work/vmagent.yml"
printf -- "- targets: ['10.42.0.19:9741']\n  labels: {store: '0042', terminal: till-09}\n" >"$work/inventory.yml"
[ "$(promtool check service-discovery --timeout=2s "$work/vmagent.yml" qelservice 2>/dev/null | python3 -c 'import json,sys; print(sum(1 for t in json.load(sys.stdin) if t.get("labels")))')" = 0 ] ||
  fail "a terminal without its region in the inventory is scraped"
echo "ok: a terminal without its region is dropped"

# The centre: VictoriaMetrics' flags (its dry run also wants a scrape configuration; it has none).
mapfile -t store < <(flags_of "$estate/centre/victoria-metrics.default")
: >"$work/empty.yml"
victoria-metrics "${store[@]}" -promscrape.config="$work/empty.yml" -dryRun -loggerLevel=ERROR ||
  fail "victoria-metrics refuses the centre's flags"
echo "ok: victoria-metrics -dryRun takes the centre's flags"

# vmalert: its flags with the rule files of this tree in place of the installed ones.
mapfile -t alerting < <(flags_of "$estate/centre/vmalert.default" | grep -v '^-rule=')
vmalert "${alerting[@]}" -rule="$deploy/prometheus/qelservice-rules.yml" -rule="$estate/centre/estate-rules.yml" \
  -dryRun -loggerLevel=ERROR || fail "vmalert refuses its flags or the rules"
[ "$(flags_of "$estate/centre/vmalert.default" | grep -c '^-notifier.url=')" -eq 2 ] ||
  fail "vmalert does not send to both Alertmanager peers"
echo "ok: vmalert -dryRun takes its flags, the shipped rules and the estate's rules"
promtool check rules "$estate/centre/estate-rules.yml"
promtool test rules "$rules_test"

# Alertmanager: the configuration, and each alert of both rule files reaches the receiver its
# severity is meant for.
amtool check-config "$estate/centre/alertmanager.yml"
flags_of "$estate/centre/alertmanager.default" | grep -q '^--cluster.peer=' || fail "Alertmanager names no peer"
declare -A receiver_for=([critical]=pager [warning]=tickets)
for rules in "$deploy/prometheus/qelservice-rules.yml" "$estate/centre/estate-rules.yml"; do
  pairs=$(awk '/- alert:/ { alert = $3 } /severity:/ && alert { print alert, $2; alert = "" }' "$rules")
  [ "$(wc -l <<<"$pairs")" -eq "$(grep -c -- '- alert:' "$rules")" ] || fail "an alert of $rules has no severity"
  while read -r alert severity; do
    expected=${receiver_for[$severity]:-}
    [ -n "$expected" ] || fail "$alert has severity '$severity', which no route is meant for"
    amtool config routes test --config.file="$estate/centre/alertmanager.yml" --verify.receivers="$expected" \
      alertname="$alert" severity="$severity" store=0042 region=north >/dev/null 2>&1 ||
      fail "$alert ($severity) does not reach $expected"
    echo "route of $alert ($severity): $expected"
  done <<<"$pairs"
done
# The units, in systemd's own check: it warns of what it would ignore.
if command -v systemd-analyze >/dev/null; then
  warnings=$(systemd-analyze verify "$estate/store/qelsp-store-agent.service" "$estate/centre/qelsp-vmalert.service" 2>&1)
  [ -z "$warnings" ] || fail "systemd-analyze verify: $warnings"
  echo "ok: systemd-analyze verify takes both units"
else
  echo "not checked: the units (systemd-analyze not found)"
fi
echo "estate configuration: ok"
