#!/usr/bin/env bash
# From process start to the three global shortcuts registered (target under 300 ms), on a private
# headless desktop, beside the baseline started in turn with it: a bare GTK window of our own
# (bench/bare_window.cpp), from its start to its window mapped. Each figure with its ratio to it.
#   bench/startup.sh [RUNS]   (TARNWICK_BUILD: a configured build folder, build/debug)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${TARNWICK_BUILD:-build/debug}
cmake --build "$build" --target tarnwick tarnwick-bare-window >/dev/null
session_label=bench
source scripts/headless-session.sh
python3 bench/startup.py --baseline "$build/bench/tarnwick-bare-window" "${1:-15}" \
  "$build/src/platform/linux/gtk/tarnwick" --minimized
