#!/usr/bin/env bash
# The exporter's systemd unit, its system user and the device node's udev rule: the unit as
# systemd reads it (systemd-analyze verify) and rates it (security, at most 1.5), running as the
# user the sysusers.d file makes; the rule as udevadm reads it, where udev is installed, and by
# its syntax elsewhere; that user reaching a node of the rule's group and mode, and no user
# outside the group reaching it.
#
# Usage: unit-test.sh SOURCE_DIR EXPORTER
set -euo pipefail
source=$1 exporter=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/qelunit.XXXXXX")
trap 'rm -rf "$work"' EXIT
unit=$work/qelsp-exporter.service
sed -e "s|@QEL_FULL_SBINDIR@|$(dirname "$exporter")|g; s|@QEL_FULL_CONFDIR@|/etc/ulmo-sp|g" \
  "$source/deploy/systemd/qelsp-exporter.service.in" >"$unit"
grep -q '@QEL_' "$unit" && fail "unit keeps a placeholder: $(grep '@QEL_' "$unit")"

for setting in User=qelsp Group=qelsp LogsDirectory=qelsp-exporter ProcSubset=pid \
    'SystemCallFilter=~@privileged @resources' 'LoadCredential=cim-credentials:/etc/ulmo-sp/qelsp-exporter.credentials' \
    'BindReadOnlyPaths=-/etc/ulmo-sp/qelsp-exporter-log.conf:/etc/ulmo-sp/log.conf'; do
  grep -qxF "$setting" "$unit" || fail "the unit does not set $setting"
done
# Nothing the root-run provider opens may be writable by the exporter.
grep -q '^ReadWritePaths=' "$unit" && fail "the unit may write $(grep '^ReadWritePaths=' "$unit")"
grep -qx 'FileName=/var/log/qelsp-exporter/ulmo-sp.log' "$source/deploy/qelsp-exporter-log.conf" ||
  fail "the exporter's log.conf does not log into the unit's LogsDirectory"

if command -v systemd-analyze >/dev/null; then
  mkdir -p "$work/man/man8"
  cp "$source/docs/man/qelsp-exporter.8" "$work/man/man8/"
  MANPATH=$work/man systemd-analyze verify "$unit" || fail "systemd-analyze verify"
  systemd-analyze security --offline=yes "$unit" | grep 'Overall exposure'
  systemd-analyze security --offline=yes --threshold=15 "$unit" >/dev/null || fail "exposure above 1.5"
else
  echo "systemd-analyze is not installed: the unit's verification is skipped"
fi

# The udev rule: one rule of match and assignment keys, as udev's grammar has them.
rules=$source/deploy/udev/60-qelsvcp.rules
key='[A-Z]+(\{[^}]+\})?(==|!=|=|\+=|:=)"[^"]*"'
grep -v '^#' "$rules" | grep -Evx "$key(, *$key)*" | grep -q . && fail "$rules: a line that is no udev rule"
grep -qx 'KERNEL=="qelsvcp", GROUP="qelsp", MODE="0660"' "$rules" || fail "$rules: no group qelsp, mode 0660 for qelsvcp"

# Where udev is installed, udevadm reads the rule as udev does, in a mount namespace of its own
# where the rule is the only one added and the group qelsp exists (this machine has neither).
udev_check() {
  mount -t tmpfs tmpfs /run/udev
  mkdir /run/udev/rules.d
  cp "$1" /run/udev/rules.d/
  { cat /etc/group; echo "qelsp:x:$2:"; } >"$3/group"
  mount --bind "$3/group" /etc/group
  udevadm test /sys/class/mem/null 2>&1 | grep -F 60-qelsvcp.rules
}
udev_ready() {
  [ "$(id -u)" = 0 ] && command -v udevadm >/dev/null && command -v unshare >/dev/null &&
    [ -d /run/udev ] && [ -e /sys/class/mem/null ]
}

# The user and group as systemd-sysusers makes them, in a root of their own.
if [ "$(id -u)" != 0 ] || ! command -v systemd-sysusers >/dev/null || ! command -v setpriv >/dev/null; then
  echo "not root, or no systemd-sysusers or setpriv: the device access as the unit's user is skipped"
  exit 0
fi
mkdir -p "$work/root/etc"
systemd-sysusers --root="$work/root" "$source/deploy/sysusers/qelsp-exporter.conf"
uid=$(awk -F: '$1 == "qelsp" { print $3 }' "$work/root/etc/passwd")
gid=$(awk -F: '$1 == "qelsp" { print $3 }' "$work/root/etc/group")
[ -n "$uid" ] && [ -n "$gid" ] || fail "systemd-sysusers made no user and group qelsp"
awk -F: '$1 == "qelsp" && $7 ~ /nologin$/ { found = 1 } END { exit !found }' "$work/root/etc/passwd" ||
  fail "the user qelsp may log in"
echo "qelsp is uid $uid, gid $gid"

if udev_ready; then
  export -f udev_check
  said=$(unshare -m bash -c 'udev_check "$@"' udev_check "$rules" "$gid" "$work")
  echo "$said"
  [ "$(echo "$said" | grep -vc '^Reading rules file: ')" = 0 ] || fail "udevadm has something to say about $rules"
  echo "$said" | grep -q 'Reading rules file: .*60-qelsvcp.rules' || fail "udevadm did not read $rules"
else
  echo "not root, or no udevadm, unshare, /run/udev or /sys/class/mem/null: the rule is checked by its syntax alone"
fi

# A node as the rule leaves /dev/qelsvcp: root's, of the group qelsp, mode 0660. A character
# device where this file system allows one to be opened, a file otherwise.
node=$work/qelsvcp
chmod 0755 "$work"
if ! { mknod "$node" c 1 3 && : <>"$node"; } 2>/dev/null; then
  rm -f "$node"
  : >"$node"
fi
chown 0:"$gid" "$node"
chmod 0660 "$node"
ls -ln "$node"
as() { setpriv --reuid="$1" --regid="$2" --groups="$3" --inh-caps=-all --bounding-set=-all -- "${@:4}"; }
as "$uid" "$gid" "$gid" sh -c ': <>"$1"' sh "$node" || fail "the unit's user cannot open the node for reading and writing"
if as 65534 65534 65534 sh -c ': <"$1"' sh "$node" 2>/dev/null; then
  fail "a user outside the group opens the node"
fi
echo "the unit's user opens the node read-write; nobody else does"
