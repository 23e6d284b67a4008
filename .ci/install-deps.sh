#!/usr/bin/env bash
# Installs the Debian 12 packages a machine lacks: by default what building
# and running the library, the tool and the Python package need; with --test
# also what the tests, benchmarks, fuzzers and packaging checks need (the
# test preset names those it finds missing: cmake/OrvaneTestNeeds.cmake).
# Runs apt-get as root, through sudo when started by another user. Shared by the README's
# two set-up commands and CI (which passes --test).
set -euo pipefail

packages=(
  cmake g++ make pkg-config                       # the build
  libcli11-dev nlohmann-json3-dev zlib1g-dev      # libraries the tool and the stand-in use
  libcpp-httplib-dev
  pybind11-dev python3-dev                        # the Python package orvane
  help2man                                        # the man page, from the tool's help
)
test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev      # tests and benchmarks
  python3 python3-jsonschema                      # JSON output checked against its schema
  chromium chromium-driver python3-selenium       # orvane serve in a real browser (with npm's axe-core)
  prometheus                                      # orvane serve scraped by a real Prometheus (and promtool)
  python3-pytest                                  # the Python package's tests
  python3-mypy                                    # its type hints checked (mypy --strict, stubtest)
  clang libclang-rt-14-dev valgrind               # fuzzers and memory checks
  abigail-tools binutils dpkg-dev file            # ABI check and Debian packages (file: their -dbgsym split)
)

case "${1:-}" in
  --test)
    packages+=("${test_packages[@]}")
    # npm installs axe-core into the build for the browser test; Debian's
    # package unless the machine's Node.js brings its own.
    command -v npm >/dev/null || packages+=(npm)
    ;;
  "") ;;
  *) echo "usage: $0 [--test]" >&2; exit 2 ;;
esac

need=()
for pkg in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || need+=("$pkg")
done
[ ${#need[@]} -eq 0 ] && exit 0

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "install as root: apt-get install ${need[*]}" >&2; exit 1; }
  as_root=(sudo)
fi
echo "installing: ${need[*]}"
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}"
