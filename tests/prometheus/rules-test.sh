#!/usr/bin/env bash
# Unit tests of the alerting rules (promtool test rules).
# Usage: rules-test.sh TEST_FILE
set -euo pipefail
if ! command -v promtool >/dev/null; then
  echo "SKIPPED: promtool not found (Debian package prometheus; tools/install-deps installs it)"
  exit 77
fi
promtool test rules "$1"
