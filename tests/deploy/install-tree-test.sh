#!/usr/bin/env bash
# Installs the build into a staging root and checks what a user gets: the layout, that a program
# builds and links against the installed library through pkg-config and through the CMake
# package and then runs, and that the installed qelsp-register finds its files.
#
# Usage: install-tree-test.sh BUILD_DIR SOURCE_DIR LIBDIR CMPIDIR CONFDIR LOGDIR VERSION PROVIDER EXPORTER CXX CXXFLAGS [LIBRARY_ARCHITECTURE]
#   (directories as for tools/check-install-layout; CXXFLAGS as the build used, so that a
#   sanitizer or -m32 build links)
set -euo pipefail
build=$1 source=$2 libdir=$3 cmpidir=$4 confdir=$5 logdir=$6 version=$7 provider=$8 exporter=$9 cxx=${10}
cxxflags=${11} library_architecture=${12:-}

work=$(mktemp -d "${TMPDIR:-/tmp}/qelinstall.XXXXXX")
trap 'rm -rf "$work"' EXIT
root=$work/root
prefix=/opt/qeltest
case $libdir in /*) fulllib=$libdir ;; *) fulllib=$prefix/$libdir ;; esac

echo "== cmake --install into $root$prefix"
DESTDIR=$root cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; exit 1; }
"$source/tools/check-install-layout" "$root" "$prefix" "$libdir" "$cmpidir" "$confdir" "$logdir" "$version" "$provider" "$exporter"

case $confdir in /*) fullconf=$confdir ;; *) fullconf=$prefix/$confdir ;; esac
cmp "$source/deploy/log.conf" "$root$fullconf/log.conf"
if [ "$exporter" = 1 ]; then
  cmp "$source/deploy/qelsp-exporter.conf" "$root$fullconf/qelsp-exporter.conf"
  # The installed exporter reads the installed configuration, and finds the installed library by
  # itself (no LD_LIBRARY_PATH, no ldconfig) although the tree was moved under a staging root.
  env -u LD_LIBRARY_PATH "$root$prefix/sbin/qelsp-exporter" --config.file="$root$fullconf/qelsp-exporter.conf" --help >/dev/null
fi

run_consumer() {
  local output
  # The logging facility's start-up lines come first; the program's own line is the last.
  output=$(cd "$work" && LD_LIBRARY_PATH=$root$fulllib "$1")
  echo "$output"
  [ "$(echo "$output" | tail -n 1)" = "codes 1 1, handles 0 0" ]
}

echo "== pkg-config"
export PKG_CONFIG_PATH=$root$fulllib/pkgconfig PKG_CONFIG_SYSROOT_DIR=$root
[ "$(pkg-config --modversion qelservice)" = "$version" ]
# shellcheck disable=SC2046,SC2086 # flags are lists of words
"$cxx" $cxxflags -std=c++17 "$source/tests/deploy/consumer/consumer.cpp" $(pkg-config --cflags --libs qelservice) -o "$work/consumer-pc"
run_consumer "$work/consumer-pc"

echo "== CMake package"
cmake -S "$source/tests/deploy/consumer" -B "$work/consumer-build" -G Ninja \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$cxxflags" \
  -DCMAKE_LIBRARY_ARCHITECTURE="$library_architecture" \
  -DCMAKE_PREFIX_PATH="$root$prefix" >"$work/consumer-configure.log" || { cat "$work/consumer-configure.log"; exit 1; }
cmake --build "$work/consumer-build" >"$work/consumer-build.log" || { cat "$work/consumer-build.log"; exit 1; }
run_consumer "$work/consumer-build/consumer"

echo "== installed provider and tools"
if [ "$provider" = 1 ]; then
  case $cmpidir in /*) fullcmpi=$cmpidir ;; *) fullcmpi=$prefix/$cmpidir ;; esac
  # What an object manager loads: every library it needs must resolve from the installation.
  missing=$(env -u LD_LIBRARY_PATH ldd "$root$fullcmpi/libqelsvcprov.so" | grep 'not found' || true)
  [ -z "$missing" ] || { echo "the installed provider cannot load: $missing"; exit 1; }
fi
# The installed launcher finds the installed emulator library and runs the installed qelsp.
"$root$prefix/bin/qelsvcp-emu" -- "$root$prefix/bin/qelsp" leds >"$work/leds.out" 2>&1 || { cat "$work/leds.out"; exit 1; }
grep -q '^HANDLE' "$work/leds.out" || { cat "$work/leds.out"; exit 1; }

# A stand-in for SFCB's staging tool that checks the files it is given exist.
mkdir "$work/om"
cat >"$work/om/sfcbstage" <<'STUB'
#!/bin/sh
for argument in "$@"; do
  case $argument in /*) [ -r "$argument" ] || { echo "sfcbstage: no $argument" >&2; exit 1; } ;; esac
done
STUB
printf '#!/bin/sh\nexit 0\n' >"$work/om/sfcbrepos"
chmod +x "$work/om/sfcbstage" "$work/om/sfcbrepos"
PATH=$work/om:$PATH "$root$prefix/sbin/qelsp-register" register --om sfcb
# The rules' unit tests, installed beside the rules, pass there.
if command -v promtool >/dev/null; then
  promtool test rules "$root$prefix/share/qelservice/prometheus/qelservice-rules-test.yml"
fi
echo "install tree: ok"
