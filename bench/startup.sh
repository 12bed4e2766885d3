#!/usr/bin/env bash
# From process start to the three global shortcuts registered (target under 300 ms), on a private
# headless desktop.  bench/startup.sh [RUNS]   (TARNWICK_BUILD: a configured build folder, build/debug)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${TARNWICK_BUILD:-build/debug}
cmake --build "$build" --target tarnwick >/dev/null
session_label=bench
source scripts/headless-session.sh
python3 bench/startup.py "${1:-15}" "$build/src/platform/linux/gtk/tarnwick" --minimized
