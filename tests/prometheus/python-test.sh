#!/bin/sh
# Runs a Python test script, or says SKIPPED (exit 77) where there is no Python 3.
# Usage: python-test.sh SCRIPT [ARGS...]
command -v python3 >/dev/null || { echo "SKIPPED: python3 not found (tools/install-deps installs it)"; exit 77; }
exec python3 "$@"
