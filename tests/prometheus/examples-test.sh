#!/usr/bin/env bash
# The shipped Prometheus and Alertmanager examples load in the real tools, and every alert of the
# rules reaches the receiver its severity is meant for.
# Each alert's runbook_url leads to its section of the runbook.
# Usage: examples-test.sh DEPLOY_PROMETHEUS_DIR RUNBOOK
set -euo pipefail
dir=$1 runbook=$2
for tool in promtool amtool; do
  if ! command -v $tool >/dev/null; then
    echo "SKIPPED: $tool not found (Debian packages prometheus, prometheus-alertmanager; tools/install-deps installs them)"
    exit 77
  fi
done

promtool check config "$dir/prometheus.yml"
amtool check-config "$dir/alertmanager.yml"

# The example target file, found through the scrape configuration's file-based discovery: both
# terminals, with the store label the Alertmanager example groups by.
targets=$(promtool check service-discovery --timeout=2s "$dir/prometheus.yml" qelservice 2>/dev/null)
instances=$(grep -o '"instance": "[^"]*"' <<<"$targets" | sort -u | tr '\n' ' ')
[ "$instances" = '"instance": "till-01.store-0042.example:9741" "instance": "till-02.store-0042.example:9741" ' ] ||
  { echo "FAIL: the example targets are not discovered as two terminals: $instances"; exit 1; }
[ "$(grep -c '"store": "0042"' <<<"$targets")" -eq 4 ] || { echo "FAIL: the targets lack their store label"; exit 1; }
echo "discovered: $instances"

declare -A receiver_for=([critical]=pager [warning]=tickets)
# Each alert's name and severity, in the order the rules give them.
pairs=$(awk '/- alert:/ { alert = $3 } /severity:/ && alert { print alert, $2; alert = "" }' "$dir/qelservice-rules.yml")
alerts=$(grep -c -- '- alert:' "$dir/qelservice-rules.yml")
[ "$(wc -l <<<"$pairs")" -eq "$alerts" ] || { echo "FAIL: an alert has no severity label"; exit 1; }
while read -r alert severity; do
  expected=${receiver_for[$severity]:-}
  [ -n "$expected" ] || { echo "FAIL: $alert has severity '$severity', which no route is meant for"; exit 1; }
  echo "route of $alert ($severity): $expected"
  amtool config routes test --config.file="$dir/alertmanager.yml" --verify.receivers="$expected" \
    alertname="$alert" severity="$severity" instance=till-01:9741 store=0042 2>/dev/null >/dev/null ||
    { echo "FAIL: $alert ($severity) does not reach $expected"; exit 1; }
done <<<"$pairs"
# The installed runbook, at the section whose heading is the alert's name (as Markdown viewers
# make anchors of headings: lower case).
runbooks=$(awk '/- alert:/ { alert = $3 } /runbook_url:/ && alert { gsub(/\047/, "", $2); print alert, $2; alert = "" }' "$dir/qelservice-rules.yml")
[ "$(wc -l <<<"$runbooks")" -eq "$alerts" ] || { echo "FAIL: an alert has no runbook_url"; exit 1; }
while read -r alert url; do
  [ "$url" = "file:///usr/share/doc/qelservice/runbook.md#${alert,,}" ] || { echo "FAIL: $alert's runbook_url is $url"; exit 1; }
  grep -qx "## $alert" "$runbook" || { echo "FAIL: the runbook has no section $alert"; exit 1; }
done <<<"$runbooks"
echo "runbook sections: $(wc -l <<<"$runbooks")"
echo "examples: ok"
