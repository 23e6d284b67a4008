#!/usr/bin/env bash
# Installs a build (default build/default; CI gives its test build, which
# builds the same library, tool and packages with the same flags, beside the
# tests that are never installed) into a scratch prefix, and each Debian package
# into a scratch root; from both, runs the tool and the example consumer
# (built with CMake and with pkg-config) with no LD_LIBRARY_PATH, and checks
# what each package holds: libOrvane alone in liborvane1, no stand-in in the
# library's or the tool's packages, stripped binaries with their debug
# symbols in -dbgsym packages, no run-time path in orvane.pc.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/default}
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
  # orvane.pc names no run-time path: a consumer of a prefix outside the
  # system folders gives its own.
  # shellcheck disable=SC2046
  g++ -std=c++17 -o "$scratch/$name-consumer-pc" examples/consumer/consumer.cpp \
      $(PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig pkg-config --cflags --libs orvane) -Wl,-rpath,"$prefix/$libdir"
  for consumer in "$scratch/$name-consumer/consumer" "$scratch/$name-consumer-pc"; do
    QELD_DOOR=$scratch/$name-chassis "$consumer" "${frus[@]}" >/dev/null
  done
}

# The Python package, installed under $1 (a prefix): it imports with no
# PYTHONPATH but the prefix's own, finds the prefix's libraries by itself and
# reads the chassis the tool made there.
exercise_python() {
  local prefix=$1 name=$2
  [ -d "$build/python/orvane" ] || return 0
  PYTHONPATH=$prefix/lib/python3/dist-packages \
    /usr/bin/python3 -c '
import importlib.metadata, sys, orvane
assert orvane.__file__.startswith(sys.argv[1]), orvane.__file__
assert importlib.metadata.version("orvane") == orvane.__version__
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
  dpkg-deb -f "$deb" Depends | grep -q ', orvane (= '  # the state folder's package
}

prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in "$libdir/libOrvane.so.1" "$libdir/libOrvane.so" "$libdir/libqeld.so.1" "$libdir/libqeld.so" \
         include/orvane/Orvane.h include/orvane/fru_tag.h include/qeld_client.h include/qeld_control.h \
         "$libdir/cmake/Orvane/OrvaneConfig.cmake" "$libdir/pkgconfig/orvane.pc" bin/orvane \
         share/man/man8/orvane.8.gz share/bash-completion/completions/orvane \
         "$libdir/orvane/sample-chassis.so"; do
  [ -e "$prefix/$f" ] || { echo "missing after install: $f"; exit 1; }
done
exercise "$prefix" prefix
exercise_python "$prefix" prefix

(cd "$build" && rm -f ./*.deb ./*.ddeb && cpack -G DEB >/dev/null)
deb() { ls "$build/$1"_*."${2:-deb}"; }
# Listings are read whole: grep -q would stop the pipe early.
declare -A files
for package in liborvane1 liborvane-dev orvane orvane-sample-chassis libqeld-standin1 libqeld-standin-dev; do
  files[$package]=$(dpkg-deb -c "$(deb $package)")
done
holds() { grep -q "$2" <<<"${files[$1]}" || { echo "$1 lacks $2"; exit 1; }; }
lacks() { if grep -q "$2" <<<"${files[$1]}"; then echo "$1 holds $2"; exit 1; fi; }
depends() { dpkg-deb -f "$(deb "$1")" "${3:-Depends}" | grep -q "$2" || { echo "$1: no $2 in ${3:-Depends}"; exit 1; }; }

# liborvane1: libOrvane.so.1 and nothing else.
holds liborvane1 "usr/$libdir/libOrvane\.so\.1"
if grep -v '/$' <<<"${files[liborvane1]}" | grep -v "usr/$libdir/libOrvane\.so\.1" | grep -vq "usr/share/doc"; then
  echo "liborvane1 holds more than libOrvane.so.1:"; grep -v '/$' <<<"${files[liborvane1]}"; exit 1
fi
lacks liborvane1 libqeld
depends liborvane1 libqeld1
# liborvane-dev: the headers, CMake package and pkg-config file, none of the
# stand-in's, over a client library's development files.
holds liborvane-dev "include/orvane/Orvane\.h$"
holds liborvane-dev "include/orvane/fru_tag\.h$"
holds liborvane-dev "usr/$libdir/pkgconfig/orvane\.pc$"
holds liborvane-dev "OrvaneConfig\.cmake$"
lacks liborvane-dev "qeld_client\.h"
lacks liborvane-dev "qeld_control\.h"
lacks liborvane-dev "libqeld"
depends liborvane-dev 'liborvane1'
depends liborvane-dev 'libqeld-dev'
# The stand-in, in packages of its own that provide the virtual names.
holds libqeld-standin1 "usr/$libdir/libqeld\.so\.1"
holds libqeld-standin-dev "usr/include/qeld_client\.h$"
holds libqeld-standin-dev "usr/include/qeld_control\.h$"
holds libqeld-standin-dev "usr/$libdir/libqeld\.so "
# It does not claim to be the vendor's library: no Provides, no Replaces.
for package in libqeld-standin1 libqeld-standin-dev; do
  for field in Provides Replaces; do
    if dpkg-deb -f "$(deb $package)" $field | grep -q libqeld; then echo "$package claims $field"; exit 1; fi
  done
done
depends libqeld-standin1 libqeld1 Conflicts
depends libqeld-standin-dev libqeld-dev Conflicts
# The library and the tool run with the vendor's library or the stand-in,
# whose header they were built against.
depends liborvane1 'libqeld1 | libqeld-standin1'
depends orvane 'libqeld1 | libqeld-standin1'
dpkg-deb -f "$(deb libqeld-standin1)" Description | grep -q "stand-in" || { echo "libqeld-standin1 is not described as the stand-in"; exit 1; }
# orvane: the tool over any client library; the sample chassis apart.
holds orvane "usr/bin/orvane$"
holds orvane "usr/share/man/man8/orvane\.8\.gz"
holds orvane "usr/share/bash-completion/completions/orvane$"
grep -q '^drwxrwxrwt .* \./var/lib/orvane/$' <<<"${files[orvane]}" || { echo "orvane lacks /var/lib/orvane with mode 01777"; exit 1; }
lacks orvane "\.so"
depends orvane libqeld1
if dpkg-deb -f "$(deb orvane)" Depends | grep -Eq '(^|, )libqeld-standin'; then echo "orvane depends on the stand-in alone"; exit 1; fi
holds orvane-sample-chassis "usr/$libdir/orvane/sample-chassis\.so$"
depends orvane-sample-chassis libqeld-standin1

root=$scratch/root
mkdir -p "$root"
for package in "${!files[@]}"; do dpkg-deb -x "$(deb "$package")" "$root"; done
# Stripped, with the debug symbols in -dbgsym packages.
for binary in "usr/bin/orvane" "usr/$libdir/libOrvane.so.1" "usr/$libdir/libqeld.so.1" "usr/$libdir/orvane/sample-chassis.so"; do
  if readelf -S "$root/$binary" | grep -Eq '\.debug_info|\.symtab'; then echo "$binary is not stripped"; exit 1; fi
done
for package in liborvane1 orvane libqeld-standin1; do
  dpkg-deb -c "$(deb "$package-dbgsym" ddeb)" | grep -q 'usr/lib/debug/.build-id/.*\.debug$' ||
    { echo "no debug symbols of $package"; exit 1; }
done
pc=$root/usr/$libdir/pkgconfig/orvane.pc
if grep -q rpath "$pc"; then echo "orvane.pc names a run-time path"; exit 1; fi
exercise "$root/usr" root
if [ -d "$build/python/orvane" ]; then
  check_python_package
  dpkg-deb -x "$(ls "$build"/python3-orvane_*.deb)" "$root"
  exercise_python "$root/usr" root
  echo "packaging: python3-orvane imports and reads as installed"
fi
echo "packaging: prefix install and Debian packages (liborvane1, liborvane-dev, orvane, orvane-sample-chassis," \
     "libqeld-standin1, libqeld-standin-dev and their -dbgsym) hold what they should and run as installed"
