#!/usr/bin/env bash
# Fails unless the service library's dynamic symbol table defines exactly the promised names.
# Usage: tools/check-exports.sh LIBRARY [NM]
set -euo pipefail

library=$1
nm=${2:-nm}

# CService (both constructor and destructor variants the compiler emits), the polling thread
# function, the logging entry points and the identification strings.
expected=(
  _ZN8CServiceC1Ev
  _ZN8CServiceC2Ev
  _ZN8CServiceD1Ev
  _ZN8CServiceD2Ev
  _ZN8CService10InitialiseEv
  _ZN8CService22EnumerateSensorHandlesER17CSensorHandleList
  _ZN8CService19EnumerateLedHandlesER14CLedHandleList
  _ZN8CService20GetSensorInformationEmR18CSensorInformation
  _ZN8CService17GetLedInformationEmR15CLedInformation
  _ZN8CService10ReadSensorEmR14CSensorReading
  _ZN8CService7ReadLedEmR11CLedReading
  _ZN8CService27RegisterSensorStateListenerEP20ISensorStateListener
  _ZN8CService29UnregisterSensorStateListenerEP20ISensorStateListener
  _Z10ReadThreadPv
  _Z3Log10_LOG_LEVELPKcz
  _Z8LogQuick10_LOG_LEVELPKc
  _Z4WLog10_LOG_LEVELPKwz
  EyeCatcher1
  UlmolVersion
  BuildDate
  ExtraInfo
  EyeCatcher2
)

# Symbols the linker defines in every shared object.
linker_defined='^(_init|_fini|__bss_start|_edata|_end|__end__)$'

actual=$("$nm" -D --defined-only "$library" | awk '{ print $NF }' | grep -Ev "$linker_defined" | sort -u)
wanted=$(printf '%s\n' "${expected[@]}" | sort -u)

demangle() {
  if command -v c++filt >/dev/null; then
    while read -r name; do printf '  %s  (%s)\n' "$name" "$(c++filt "$name")"; done
  else
    sed 's/^/  /'
  fi
}

missing=$(comm -13 <(echo "$actual") <(echo "$wanted"))
unexpected=$(comm -23 <(echo "$actual") <(echo "$wanted"))

status=0
if [ -n "$missing" ]; then
  echo "Not exported by $library:"
  echo "$missing" | demangle
  status=1
fi
if [ -n "$unexpected" ]; then
  echo "Exported by $library but not promised:"
  echo "$unexpected" | demangle
  status=1
fi
[ "$status" -eq 0 ] && echo "$library exports exactly the promised symbols"
exit "$status"
