#!/usr/bin/env bash
# Installs the default build into a scratch prefix, builds the example
# consumer against it with CMake and with pkg-config, runs both against a
# sample store, and checks the Debian packages' file lists.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/default
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix

cmake --install "$build" --prefix "$prefix" >/dev/null
for f in lib/libOrvane.so.1 lib/libOrvane.so lib/libqeld.so.1 lib/libqeld.so \
         include/orvane/Orvane.h include/orvane/fru_tag.h include/orvane/qeld_client.h \
         lib/cmake/Orvane/OrvaneConfig.cmake lib/pkgconfig/orvane.pc bin/orvane; do
  [ -e "$prefix/$f" ] || { echo "missing after install: $f"; exit 1; }
done
[ "$(readelf -d "$prefix/lib/libOrvane.so.1" | sed -n 's/.*SONAME.*\[\(.*\)\]/\1/p')" = libOrvane.so.1 ]

cmake -S examples/consumer -B "$scratch/consumer-cmake" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$scratch/consumer-cmake" >/dev/null
PKG_CONFIG_PATH=$prefix/lib/pkgconfig
export PKG_CONFIG_PATH
# shellcheck disable=SC2046
g++ -std=c++17 -o "$scratch/consumer-pc" examples/consumer/consumer.cpp $(pkg-config --cflags --libs orvane)

store=$scratch/chassis
LD_LIBRARY_PATH=$prefix/lib "$prefix/bin/orvane" init --store "$store" >/dev/null
frus=(0:0:0 1:0:0 2:1:0 8:0:0 9:1:0 13:0:1)
for consumer in "$scratch/consumer-cmake/consumer" "$scratch/consumer-pc"; do
  QELD_DOOR=$store LD_LIBRARY_PATH=$prefix/lib "$consumer" "${frus[@]}"
done

(cd "$build" && cpack -G DEB >/dev/null)
runtime=$(ls "$build"/liborvane1_*.deb)
dev=$(ls "$build"/liborvane-dev_*.deb)
# Listings are read whole: grep -q would stop the pipe early.
runtime_files=$(dpkg-deb -c "$runtime")
dev_files=$(dpkg-deb -c "$dev")
grep -q 'libOrvane\.so\.1' <<<"$runtime_files"
grep -q 'libqeld\.so\.1' <<<"$runtime_files"
grep -q 'bin/orvane$' <<<"$runtime_files"
grep -q 'include/orvane/Orvane\.h$' <<<"$dev_files"
grep -q 'include/orvane/qeld_client\.h$' <<<"$dev_files"
grep -q 'orvane\.pc$' <<<"$dev_files"
grep -q 'OrvaneConfig\.cmake$' <<<"$dev_files"
if grep -q 'include/' <<<"$runtime_files"; then echo "runtime package holds headers"; exit 1; fi
root=$scratch/root
mkdir -p "$root"
dpkg-deb -x "$runtime" "$root"
dpkg-deb -x "$dev" "$root"
[ -e "$root/usr/include/orvane/Orvane.h" ] && [ -e "$root/usr/bin/orvane" ]
dpkg-deb -f "$dev" Depends | grep -q 'liborvane1'
echo "packaging: install, consumers (CMake, pkg-config) and Debian packages ok"
