#!/usr/bin/env bash
# Installs the default build into a scratch prefix, and each Debian package
# into a scratch root; from both, runs the tool and the example consumer
# (built with CMake and with pkg-config) with no LD_LIBRARY_PATH, and checks
# what each package holds.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/default
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
unset LD_LIBRARY_PATH
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "$build/CMakeCache.txt")
frus=(0:0:0 1:0:0 2:1:0 8:0:0 9:1:0 13:0:1)

# Runs the tool and both consumers installed under $1 (a prefix).
exercise() {
  local prefix=$1 name=$2
  [ "$(readelf -d "$prefix/$libdir/libOrvane.so.1" | sed -n 's/.*SONAME.*\[\(.*\)\]/\1/p')" = libOrvane.so.1 ]
  "$prefix/bin/orvane" --version | grep -q "libOrvane .*($prefix/$libdir/libOrvane.so.1)"
  "$prefix/bin/orvane" init --store "$scratch/$name-chassis" >/dev/null
  "$prefix/bin/orvane" show 8:0:0 --store "$scratch/$name-chassis" >/dev/null

  cmake -S examples/consumer -B "$scratch/$name-consumer" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
  cmake --build "$scratch/$name-consumer" >/dev/null
  # shellcheck disable=SC2046
  g++ -std=c++17 -o "$scratch/$name-consumer-pc" examples/consumer/consumer.cpp \
      $(PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig pkg-config --cflags --libs orvane)
  for consumer in "$scratch/$name-consumer/consumer" "$scratch/$name-consumer-pc"; do
    QELD_DOOR=$scratch/$name-chassis "$consumer" "${frus[@]}" >/dev/null
  done
}

# The Python package, installed under $1 (a prefix): it imports with no
# PYTHONPATH but the prefix's own, finds the prefix's libraries by itself and
# reads the chassis the tool made there. The static TLS room is what
# libOrvane.so.1 needs when loaded after start-up (docs/python.md).
exercise_python() {
  local prefix=$1 name=$2
  [ -d "$build/python/orvane" ] || return 0
  GLIBC_TUNABLES=glibc.rtld.optional_static_tls=65536 PYTHONPATH=$prefix/lib/python3/dist-packages \
    /usr/bin/python3 -c '
import sys, orvane
assert orvane.__file__.startswith(sys.argv[1]), orvane.__file__
with orvane.Chassis(door=sys.argv[2]) as chassis:
    fru = chassis["/chassis/cp/ex0/sb0"]
    assert fru.present and fru.man.read().manWord > 0, fru.probe()
' "$prefix" "$scratch/$name-chassis"
}

# What python3-orvane holds and needs.
check_python_package() {
  local deb
  deb=$(ls "$build"/python3-orvane_*.deb)
  local files
  files=$(dpkg-deb -c "$deb")
  for f in __init__.py __init__.pyi py.typed _chassis.py; do
    grep -q "usr/lib/python3/dist-packages/orvane/$f$" <<<"$files" || { echo "python3-orvane lacks $f"; exit 1; }
  done
  grep -q "usr/lib/python3/dist-packages/orvane/_orvane\.cpython-.*\.so$" <<<"$files"
  if grep -q "usr/$libdir/" <<<"$files"; then echo "python3-orvane holds a library"; exit 1; fi
  dpkg-deb -f "$deb" Depends | grep -q 'liborvane1 (= '
  dpkg-deb -f "$deb" Depends | grep -q 'python3 (>= '
}

prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in "$libdir/libOrvane.so.1" "$libdir/libOrvane.so" "$libdir/libqeld.so.1" "$libdir/libqeld.so" \
         include/orvane/Orvane.h include/orvane/fru_tag.h include/orvane/qeld_client.h \
         "$libdir/cmake/Orvane/OrvaneConfig.cmake" "$libdir/pkgconfig/orvane.pc" bin/orvane \
         share/man/man8/orvane.8.gz share/bash-completion/completions/orvane; do
  [ -e "$prefix/$f" ] || { echo "missing after install: $f"; exit 1; }
done
exercise "$prefix" prefix
exercise_python "$prefix" prefix

(cd "$build" && rm -f ./*.deb && cpack -G DEB >/dev/null)
runtime=$(ls "$build"/liborvane1_*.deb)
dev=$(ls "$build"/liborvane-dev_*.deb)
tool=$(ls "$build"/orvane_*.deb)
# Listings are read whole: grep -q would stop the pipe early.
runtime_files=$(dpkg-deb -c "$runtime")
dev_files=$(dpkg-deb -c "$dev")
tool_files=$(dpkg-deb -c "$tool")
grep -q "usr/$libdir/libOrvane\.so\.1" <<<"$runtime_files"
grep -q "usr/$libdir/libqeld\.so\.1" <<<"$runtime_files"
grep -q "include/orvane/Orvane\.h$" <<<"$dev_files"
grep -q "include/orvane/qeld_client\.h$" <<<"$dev_files"
grep -q "usr/$libdir/pkgconfig/orvane\.pc$" <<<"$dev_files"
grep -q "OrvaneConfig\.cmake$" <<<"$dev_files"
grep -q "usr/bin/orvane$" <<<"$tool_files"
grep -q "usr/share/man/man8/orvane\.8\.gz" <<<"$tool_files"
grep -q "usr/share/bash-completion/completions/orvane$" <<<"$tool_files"
for unwanted in include/ bin/; do
  if grep -q "$unwanted" <<<"$runtime_files"; then echo "liborvane1 holds $unwanted"; exit 1; fi
done
if grep -q "\.so" <<<"$tool_files"; then echo "orvane holds a library"; exit 1; fi
dpkg-deb -f "$dev" Depends | grep -q 'liborvane1'
dpkg-deb -f "$tool" Depends | grep -q 'liborvane1'

root=$scratch/root
mkdir -p "$root"
for deb in "$runtime" "$dev" "$tool"; do dpkg-deb -x "$deb" "$root"; done
exercise "$root/usr" root
if [ -d "$build/python/orvane" ]; then
  check_python_package
  dpkg-deb -x "$(ls "$build"/python3-orvane_*.deb)" "$root"
  exercise_python "$root/usr" root
  echo "packaging: python3-orvane imports and reads as installed"
fi
echo "packaging: prefix install and Debian packages (liborvane1, liborvane-dev, orvane) run as installed"
