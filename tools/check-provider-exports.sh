#!/usr/bin/env bash
# Fails unless the provider library's dynamic symbol table defines exactly the promised names:
# the two factories the object manager looks up, the fifteen table functions and the logging
# entry points.
# Usage: tools/check-provider-exports.sh LIBRARY [NM]
set -euo pipefail

library=$1
nm=${2:-nm}

expected=(
  ServiceProcessorProvider_Create_InstanceMI
  ServiceProcessorProvider_Create_IndicationMI
  drvInstanceCleanup
  drvEnumInstanceNames
  drvEnumInstances
  drvGetInstance
  drvCreateInstance
  drvModifyInstance
  drvDeleteInstance
  drvExecQuery
  drvIndicationCleanup
  drvAuthorizeFilter
  drvMustPoll
  drvActivateFilter
  drvDeActivateFilter
  drvEnableIndications
  drvDisableIndications
  _Z3Log10_LOG_LEVELPKcz
  _Z8LogQuick10_LOG_LEVELPKc
  _Z4WLog10_LOG_LEVELPKwz
)

# Symbols the linker defines in every shared object.
linker_defined='^(_init|_fini|__bss_start|_edata|_end|__end__)$'

actual=$("$nm" -D --defined-only "$library" | awk '{ print $NF }' | grep -Ev "$linker_defined" | sort -u)
wanted=$(printf '%s\n' "${expected[@]}" | sort -u)

missing=$(comm -13 <(echo "$actual") <(echo "$wanted"))
unexpected=$(comm -23 <(echo "$actual") <(echo "$wanted"))

status=0
if [ -n "$missing" ]; then
  echo "Not exported by $library:"
  echo "$missing" | sed 's/^/  /'
  status=1
fi
if [ -n "$unexpected" ]; then
  echo "Exported by $library but not promised:"
  echo "$unexpected" | sed 's/^/  /'
  status=1
fi
[ "$status" -eq 0 ] && echo "$library exports exactly the promised symbols"
exit "$status"
