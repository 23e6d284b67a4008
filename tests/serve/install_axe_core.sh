#!/bin/sh
# Installs the npm package axe-core, at the version the browser test is
# written for, into DIR (a folder of the build), unless it is there already.
# usage: install_axe_core.sh DIR VERSION
set -eu
dir=$1
version=$2
installed="$dir/node_modules/axe-core"
if [ -f "$installed/axe.min.js" ] && grep -q "\"version\": \"$version\"" "$installed/package.json"; then
  exit 0
fi
command -v npm >/dev/null || { echo "npm is missing: .ci/install-deps.sh --test installs it" >&2; exit 1; }
mkdir -p "$dir"
npm install --prefix "$dir" --no-save --no-package-lock --no-audit --no-fund "axe-core@$version"
test -f "$installed/axe.min.js"
