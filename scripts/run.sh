#!/usr/bin/env bash
# Builds the program and starts it. Until the desktop backend exists, this runs the simulator on
# the fake desktop with an example session and prints every result, effect and log line.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset debug >/dev/null
cmake --build --preset debug --target tarnwick-sim
session=${1:-tools/sim/examples/demo.jsonl}
exec build/debug/tools/sim/tarnwick-sim <"$session"
