#!/usr/bin/env bash
# Builds the Windows release (cross-compiled) and packs it twice: the per-user installer and the
# portable zip, both into build/windows-release/package/.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1

cmake --preset windows-release >/dev/null
cmake --build --preset windows-release -j "$(nproc)" --target tarnwick_installer tarnwick_portable
ls -l build/windows-release/package
