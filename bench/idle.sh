#!/usr/bin/env bash
# Idle footprint, on a private headless desktop: (a) the program after one popup translation
# with every window hidden, and (d) GoldenDict from Debian as a peer, measured in the same run.
# Each: summed PSS of the process and its descendants (the web processes), and processor use
# over SECONDS. Targets for the program: at most 60 MB and 0.1 %.
#   bench/idle.sh [RUNS [SECONDS]]   (TARNWICK_BUILD: a configured build folder, build/debug)
# The program is the one built against the loopback DEMONSTRATION provider (tarnwick-loopback).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
seconds=${2:-60}
build=${TARNWICK_BUILD:-build/debug}
port=38561  # the loopback provider's port tarnwick-loopback is built with
cmake --build "$build" --target tarnwick-loopback tarnwick-text-window >/dev/null
program=$build/tests/gtk/tarnwick-loopback
text_window=$build/tests/gtk/tarnwick-text-window

# The peer, installed here only (no part of the program's dependencies).
if ! command -v goldendict >/dev/null; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends goldendict >/dev/null
fi

session_label=bench
source scripts/headless-session.sh
python3 tools/demo/demo_provider.py "$port" 0.3 2>/dev/null &
session_pids+=($!)

visible_window() {  # the visible window titled exactly $1
  xdotool search --onlyvisible --name "^$1\$" | head -1
}
hide_all_of() {  # unmaps every visible window of the process $1
  local window
  for window in $(xdotool search --onlyvisible --pid "$1" 2>/dev/null); do
    xdotool windowunmap "$window" 2>/dev/null || true
  done
}

program_once() {
  mkdir -p "$XDG_DATA_HOME/app.tarnwick.desktop"
  cat >"$XDG_DATA_HOME/app.tarnwick.desktop/settings.json" <<'JSON'
{"settings": {"provider": "gemini", "model": "gemini-2.5-flash", "apiKeys": {"gemini": "bench-key"},
              "sourceLang": "auto", "targetLang": "de"}}
JSON
  local log=$session_home/program.log
  "$program" --minimized >"$log" 2>&1 &
  local pid=$!
  wait_for 30 grep -q "Registered OK: CommandOrControl+Alt+P" "$log"
  "$text_window" "Bench text" "Good morning, how are you?" >/dev/null 2>&1 &
  local editor_pid=$!
  wait_for 15 visible_window "Bench text"
  xdotool windowactivate --sync "$(visible_window "Bench text")"
  sleep 1  # the program notes the window in front every 300 ms
  xdotool key ctrl+a
  xdotool key ctrl+alt+p
  wait_for 30 visible_window Translation || { tail -25 "$log" >&2; return 1; }
  sleep 2
  kill "$editor_pid"
  wait "$editor_pid" 2>/dev/null || true
  # The popup's frame close, as the user would: the window manager asks the window to close.
  xdotool windowclose "$(visible_window Translation)" 2>/dev/null || true
  hide_all_of "$pid"
  sleep 10  # settle: released views, freed caches
  echo "tarnwick: $(python3 bench/footprint.py "$pid" "$seconds")"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
}

goldendict_once() {
  goldendict >/dev/null 2>&1 &
  local pid=$!
  wait_for 30 xdotool search --onlyvisible --pid "$pid"
  sleep 5
  hide_all_of "$pid"
  sleep 10
  echo "goldendict: $(python3 bench/footprint.py "$pid" "$seconds")"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
}

for ((run = 1; run <= runs; run++)); do
  program_once
  goldendict_once
done | tee "$session_home/figures"
python3 - "$session_home/figures" <<'PY'
import os, re, statistics, sys
rows = {}
for line in open(sys.argv[1]):
    name, rest = line.split(":", 1)
    pss, cpu = re.search(r"pss_mb=([\d.]+) cpu_percent=([\d.]+)", rest).groups()
    rows.setdefault(name, []).append((float(pss), float(cpu)))
for name, values in rows.items():
    pss = [v[0] for v in values]
    cpu = [v[1] for v in values]
    print(f"{name}: PSS median {statistics.median(pss):.1f} MB (min {min(pss):.1f}, max {max(pss):.1f});"
          f" CPU median {statistics.median(cpu):.3f} % (min {min(cpu):.3f}, max {max(cpu):.3f});"
          f" {len(values)} runs, load {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores")
PY
