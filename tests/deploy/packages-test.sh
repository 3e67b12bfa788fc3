#!/usr/bin/env bash
# Makes the Debian packages from the build with cpack and checks them (tools/check-packages).
# Usage: packages-test.sh BUILD_DIR SOURCE_DIR ARCH PREFIX LIBDIR CMPIDIR CONFDIR LOGDIR VERSION PROVIDER EXPORTER
set -euo pipefail
build=$1 source=$2
shift 2

work=$(mktemp -d "${TMPDIR:-/tmp}/qelpackages.XXXXXX")
trap 'rm -rf "$work"' EXIT
cpack --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }
"$source/tools/check-packages" "$work" "$@"
