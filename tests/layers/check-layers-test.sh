#!/usr/bin/env bash
# tools/check-layers on small trees of its folders: a tree whose uses all go downward passes, and
# each kind of wrong use is refused, naming the file, what it names and why.
# Usage: check-layers-test.sh CHECK
set -uo pipefail

check=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A front-end using the shared layer, a folder of its own front-end and the service library's
# public header; the shared layer using the service library.
base() {
  local root=$1
  mkdir -p "$root"/{service/include/qelservice,presentation,tools/qelsp,tools/qelsp-cim,exporter/http,exporter/device}
  touch "$root"/{.,service,presentation,tools/qelsp,tools/qelsp-cim,exporter,exporter/http,exporter/device}/CMakeLists.txt
  touch "$root"/service/include/qelservice/Service.h "$root"/presentation/Snapshot.h "$root"/tools/qelsp/Command.h \
    "$root"/exporter/http/Server.h "$root"/exporter/device/Readers.h "$root"/exporter/Options.h
  printf '#include <qelservice/Service.h>\n' >"$root"/presentation/Snapshot.cpp
  printf '#include "Command.h"\n#include "Snapshot.h"\n' >"$root"/tools/qelsp/Command.cpp
  printf '#include "Options.h"\n#include "Server.h"\n#include "Readers.h"\n#include "Snapshot.h"\n#include <string>\n' \
    >"$root"/exporter/main.cpp
  printf 'add_library(x ${PROJECT_SOURCE_DIR}/service/include)\n' >"$root"/presentation/CMakeLists.txt
}

# name | file written into the base tree | its text | what the refusal says ("" for a pass)
cases=(
  'downward only|exporter/http/Server.cpp|#include "Snapshot.h"|'
  'a front-end includes another'"'"'s header|tools/qelsp/Export.cpp|#include "Server.h"|tools/qelsp/Export.cpp: "Server.h": the front-end qelsp uses the front-end qelsp-exporter'
  'the shared layer includes a front-end'"'"'s header|presentation/Metrics.cpp|#include "Command.h"|presentation/Metrics.cpp: "Command.h": presentation uses the front-end qelsp'
  'a path beside the source into a front-end|presentation/Page.cpp|#include "../tools/qelsp/Command.h"|presentation/Page.cpp: "../tools/qelsp/Command.h": presentation uses the front-end qelsp'
  'a lower layer includes a higher one|service/Cache.cpp|#include "Snapshot.h"|service/Cache.cpp: "Snapshot.h": layer 1 (service) uses layer 2 (presentation)'
  'a part of the exporter includes the program above it|exporter/http/Server.cpp|#include "Options.h"|exporter/http/Server.cpp: "Options.h": layer 3 (exporter/http) uses layer 5 (exporter)'
  'two parts of one layer|exporter/http/Server.cpp|#include "Readers.h"|exporter/http/Server.cpp: "Readers.h": layer 3 (exporter/http) uses layer 3 (exporter/device)'
  'a front-end compiles another'"'"'s source|tools/qelsp-cim/CMakeLists.txt|add_executable(c ${PROJECT_SOURCE_DIR}/tools/qelsp/Command.cpp)|tools/qelsp-cim/CMakeLists.txt: ${PROJECT_SOURCE_DIR}/tools/qelsp/Command.cpp: the front-end qelsp-cim uses the front-end qelsp'
  'two folders hold a header of one name|presentation/Readers.h||exporter/main.cpp: "Readers.h" (held by exporter/device, presentation): two folders hold a header of that name'
  'a folder missing from the table|exporter/tls/CMakeLists.txt||exporter/tls: folder not in the layer table of tools/check-layers'
)

failures=0
for entry in "${cases[@]}"; do
  IFS='|' read -r name file text expected <<<"$entry"
  root=$work/$RANDOM$RANDOM
  base "$root"
  mkdir -p "$(dirname "$root/$file")"
  printf '%s\n' "$text" >"$root/$file"
  output=$("$check" "$root")
  status=$?
  if [ -z "$expected" ]; then
    if [ "$status" -ne 0 ] || ! grep -q 'every one downward' <<<"$output"; then
      echo "FAIL: $name: exit $status, expected 0:"; echo "$output"; failures=$((failures + 1))
    fi
  elif [ "$status" -ne 1 ] || ! grep -qxF "check-layers: $expected" <<<"$output" || [ "$(wc -l <<<"$output")" -ne 1 ]; then
    echo "FAIL: $name: exit $status, expected 1 with the one line"; echo "  check-layers: $expected"
    echo "got:"; echo "$output"; failures=$((failures + 1))
  fi
done
echo "check-layers-test: ${#cases[@]} cases, $failures failures"
[ "$failures" -eq 0 ]
