#!/usr/bin/env bash
# The service library reaches the driver's device node only through plain open(), ioctl() and
# close(). Those three are the entry points a preloaded emulated driver (or any other
# interposer) sees; a variant such as open64, openat or __open_2 would slip past it and past
# anyone auditing the library's use of the device.
#
# Rules checked:
#  1. The shared library imports open, ioctl and close.
#  2. It imports none of the other ways into a file descriptor or the kernel listed in
#     `forbidden` below (large-file and fortified variants, *at variants, creat, raw syscall,
#     the 64-bit-time ioctl).
#  3. Every object of the library's archive that names the device node imports no stdio or
#     directory opener (fopen and the like): buffered file output is for the log file only,
#     which is opened by objects that never name the device.
#
# Usage: tools/check-device-access.sh SHARED_LIBRARY ARCHIVE [NM]
set -euo pipefail

library=$1
archive=$(realpath "$2")
nm=${3:-nm}
device=/dev/qelsvcp

required=(open ioctl close)
forbidden=(
  open64 __open_2 __open64_2
  openat openat64 __openat_2 __openat64_2 openat2
  creat creat64
  syscall
  __ioctl_time64
)
stdio_openers=(fopen fopen64 freopen freopen64 fdopen opendir fdopendir)

# Undefined dynamic symbols without their version suffix.
imports=$("$nm" -D --undefined-only "$library" | awk '{ print $NF }' | sed 's/@.*//' | sort -u)

status=0
for name in "${required[@]}"; do
  if ! grep -qx "$name" <<<"$imports"; then
    echo "$library does not import $name: the device is not reached through open/ioctl/close"
    status=1
  fi
done
for name in "${forbidden[@]}"; do
  if grep -qx "$name" <<<"$imports"; then
    echo "$library imports $name: only open, ioctl and close may reach $device"
    status=1
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && ar x "$archive")
naming=0
for object in "$work"/*.o; do
  grep -qa "$device" "$object" || continue
  naming=$((naming + 1))
  undefined=$("$nm" --undefined-only "$object" | awk '{ print $NF }' | sort -u)
  for name in "${stdio_openers[@]}"; do
    if grep -qx "$name" <<<"$undefined"; then
      echo "$(basename "$object") names $device and imports $name: the device is opened with open() only"
      status=1
    fi
  done
done
if [ "$naming" -eq 0 ]; then
  echo "no object of $archive names $device: the check has nothing to inspect"
  status=1
fi

[ "$status" -eq 0 ] && echo "$library reaches $device only through open, ioctl and close"
exit "$status"
