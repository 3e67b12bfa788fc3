#!/usr/bin/env bash
# qelsp-register against stand-ins for the object managers' tools, which record how they were
# called: which tools run, in which order, with which files, and what the user is told.
#
# Usage: register-test.sh QELSP_REGISTER DATADIR
set -uo pipefail
register=$1 datadir=$2

work=$(mktemp -d "${TMPDIR:-/tmp}/qelregister.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0

# A stand-in tool: records its name and arguments, checks that the absolute paths it is given
# are readable files, prints the file out-NAME beside it if there is one, and fails when a file
# fail-NAME exists beside it.
# Like SFCB's sfcbrepos script, it names the repository it rebuilds.
cat >"$work/stub" <<STUB
#!/bin/sh
registrationdir=\${DESTDIR}$work/sfcb
STUB
cat >>"$work/stub" <<'STUB'
name=$(basename "$0")
echo "$name $*" >>"$(dirname "$0")/calls"
for argument in "$@"; do
  case $argument in /*) [ -r "$argument" ] || { echo "$name: cannot read $argument" >&2; exit 1; } ;; esac
done
[ ! -r "$(dirname "$0")/out-$name" ] || cat "$(dirname "$0")/out-$name"
[ ! -e "$(dirname "$0")/fail-$name" ]
STUB
chmod +x "$work/stub"

# Makes a directory of stand-ins for the named tools.
tools() {
  rm -rf "$work/bin"
  mkdir "$work/bin"
  for tool in "$@"; do ln -s ../stub "$work/bin/$tool"; done
}

sfcb="sfcbstage sfcbunstage sfcbrepos"
pegasus="cimmof cimprovider cimcli"

# check NAME EXPECTED_STATUS EXPECTED_CALLS EXPECTED_MESSAGE ARGS...: runs qelsp-register with
# the stand-ins first in PATH and compares status, the calls (one per line) and a part of what
# it printed.
check() {
  local name=$1 status=$2 calls=$3 message=$4
  shift 4
  rm -f "$work/bin/calls"
  PATH=$work/bin:/usr/bin:/bin QELSP_REGISTER_CONF=$work/register.conf "$register" "$@" >"$work/out" 2>&1
  local actual=$?
  local recorded
  recorded=$(cat "$work/bin/calls" 2>/dev/null)
  if [ "$actual" != "$status" ] || [ "$recorded" != "$calls" ] || ! grep -qF -- "$message" "$work/out"; then
    echo "FAIL: $name (status $actual, expected $status)"
    echo "  calls:    $(echo "$recorded" | paste -sd '|')"
    echo "  expected: $(echo "$calls" | paste -sd '|')"
    sed 's/^/  output: /' "$work/out"
    failures=$((failures + 1))
  else
    echo "ok: $name"
  fi
}

mof=$datadir/qelsvcprov.mof
reg=$datadir/qelsvcprov.reg
pegreg=$datadir/qelsvcprov-registration.mof

# Only the stand-ins: the object managers installed here stay out of reach.
echo "ToolPath=" >"$work/register.conf"
if PATH=/usr/bin:/bin command -v sfcbstage cimmof >/dev/null 2>&1; then
  echo "skipped: an object manager is installed in /usr/bin, so 'none found' cannot be checked"
else
  tools
  check "none found" 3 "" "neither SFCB (sfcbstage, sfcbrepos) nor OpenPegasus (cimmof, cimprovider) is installed" \
    register --datadir "$datadir"
  check "none found, package script" 0 "" "no CIM object manager found" register --if-present --datadir "$datadir"
  check "asked-for one missing" 3 "" "OpenPegasus (cimmof, cimprovider) is not installed" \
    unregister --om pegasus --datadir "$datadir"
fi

tools $sfcb
check "SFCB register" 0 "sfcbstage -n root/cimv2 -r $reg $mof
sfcbrepos -f" "Restart SFCB" register --datadir "$datadir"
check "SFCB unregister" 0 "sfcbunstage -n root/cimv2 -r qelsvcprov.reg qelsvcprov.mof
sfcbrepos -f" "Removing the provider from SFCB" unregister --datadir "$datadir"
touch "$work/bin/fail-sfcbrepos"
check "SFCB repository rebuild fails" 1 "sfcbstage -n root/cimv2 -r $reg $mof
sfcbrepos -f" "'sfcbrepos -f' failed" register --datadir "$datadir"
rm "$work/bin/fail-sfcbrepos"
touch "$work/bin/fail-sfcbstage"
check "SFCB staging fails: no rebuild" 1 "sfcbstage -n root/cimv2 -r $reg $mof" "failed" register --datadir "$datadir"
check "files missing" 1 "" "$work/nowhere/qelsvcprov.mof is missing" register --datadir "$work/nowhere"
rm "$work/bin/fail-sfcbstage"
# An indication handler in SFCB's repository: sfcbrepos would fail on it and lose it.
mkdir -p "$work/sfcb/repository/root/interop"
echo handler >"$work/sfcb/repository/root/interop/cim_indicationhandlercimxml"
check "SFCB with an indication handler: nothing changed" 1 "" "Delete the subscriptions" unregister --datadir "$datadir"
: >"$work/sfcb/repository/root/interop/cim_indicationhandlercimxml"
check "SFCB with the handlers deleted" 0 "sfcbunstage -n root/cimv2 -r qelsvcprov.reg qelsvcprov.mof
sfcbrepos -f" "Removing the provider from SFCB" unregister --datadir "$datadir"

# Tools outside PATH, where the configuration file says (maintainer scripts have a fixed PATH).
mv "$work/bin" "$work/elsewhere"
echo "ToolPath=/nonexistent:$work/elsewhere" >"$work/register.conf"
tools
rm -f "$work/elsewhere/calls"
PATH=$work/bin:/usr/bin:/bin QELSP_REGISTER_CONF=$work/register.conf "$register" register --om sfcb --datadir "$datadir" >"$work/out" 2>&1
if [ $? -eq 0 ] && grep -q "^sfcbrepos -f$" "$work/elsewhere/calls" 2>/dev/null; then
  echo "ok: tools found through the configuration file's ToolPath"
else
  echo "FAIL: tools found through the configuration file's ToolPath"
  sed 's/^/  output: /' "$work/out"
  failures=$((failures + 1))
fi
rm -rf "$work/elsewhere"
echo "ToolPath=" >"$work/register.conf"

tools $pegasus
check "OpenPegasus register" 0 "cimprovider -d -m ServiceProcessorProviderModule
cimprovider -r -m ServiceProcessorProviderModule
cimmof -uc -n root/cimv2 $mof
cimcli ns
cimmof -n root/PG_InterOp $pegreg" "Registering the provider with OpenPegasus" register --datadir "$datadir"
# Nothing registered before: removing the old registration fails quietly, registering goes on.
touch "$work/bin/fail-cimprovider"
check "OpenPegasus first register" 0 "cimprovider -d -m ServiceProcessorProviderModule
cimprovider -r -m ServiceProcessorProviderModule
cimmof -uc -n root/cimv2 $mof
cimcli ns
cimmof -n root/PG_InterOp $pegreg" "Registering" register --datadir "$datadir"
check "OpenPegasus unregister fails" 1 "cimprovider -d -m ServiceProcessorProviderModule
cimprovider -r -m ServiceProcessorProviderModule" "'cimprovider -r -m ServiceProcessorProviderModule' failed" \
  unregister --datadir "$datadir"
rm "$work/bin/fail-cimprovider"
check "OpenPegasus unregister" 0 "cimprovider -d -m ServiceProcessorProviderModule
cimprovider -r -m ServiceProcessorProviderModule
cimcli dc ZEB_SpNumericSensorAlert -n root/cimv2
cimcli dc ZEB_LedAlarmDevice -n root/cimv2
cimcli dc ZEB_SpNumericSensor -n root/cimv2" "Removing the provider from OpenPegasus" unregister --datadir "$datadir"
# A server built with another interop namespace: the registration goes where it lists one.
printf 'root/cimv2\nroot/interop\nroot\n' >"$work/bin/out-cimcli"
check "OpenPegasus with root/interop" 0 "cimprovider -d -m ServiceProcessorProviderModule
cimprovider -r -m ServiceProcessorProviderModule
cimmof -uc -n root/cimv2 $mof
cimcli ns
cimmof -n root/interop $pegreg" "Registering" register --datadir "$datadir"
rm "$work/bin/out-cimcli"
touch "$work/bin/fail-cimmof"
check "OpenPegasus compiler fails: no registration" 1 "cimprovider -d -m ServiceProcessorProviderModule
cimprovider -r -m ServiceProcessorProviderModule
cimmof -uc -n root/cimv2 $mof" "failed" register --datadir "$datadir"
rm "$work/bin/fail-cimmof"

tools $sfcb $pegasus
check "both installed: both registered" 0 "sfcbstage -n root/cimv2 -r $reg $mof
sfcbrepos -f
cimprovider -d -m ServiceProcessorProviderModule
cimprovider -r -m ServiceProcessorProviderModule
cimmof -uc -n root/cimv2 $mof
cimcli ns
cimmof -n root/PG_InterOp $pegreg" "Registering the provider with OpenPegasus" register --datadir "$datadir"
check "both installed, --om sfcb" 0 "sfcbunstage -n root/cimv2 -r qelsvcprov.reg qelsvcprov.mof
sfcbrepos -f" "SFCB" unregister --om sfcb --datadir "$datadir"
check "dry run runs nothing" 0 "" "cimmof -n root/PG_InterOp $pegreg" register --dry-run --datadir "$datadir"

check "usage: no action" 2 "" "say register or unregister" --datadir "$datadir"
check "usage: unknown option" 2 "" "unexpected argument '--force'" register --force

if [ $failures -ne 0 ]; then
  echo "$failures qelsp-register check(s) failed"
  exit 1
fi
