#!/usr/bin/env bash
# Builds the Linux release (hardened, stripped) and packs it as a Debian package into
# build/linux-release/package/. The package is checked by `ctest --preset linux-release`.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1

cmake --preset linux-release >/dev/null
cmake --build --preset linux-release -j "$(nproc)" --target tarnwick_deb
ls -l build/linux-release/package/*.deb
