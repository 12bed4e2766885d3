#!/usr/bin/env bash
# Idle footprint, on a private headless desktop: (a) the program after two popup translations
# with every window hidden, and (d) GoldenDict from Debian as a peer, measured in the same run.
# Each: summed PSS of the process and its descendants (the web processes), and processor use
# over SECONDS. Targets for the program: at most 60 MB and 0.1 %.
# Also, for the program: how long after the controller asks for it the loading window is on the
# screen and painted (first flow of a fresh program, once its views' process has ended:
# "loading_cold"; second flow: "loading"), and the popup with its result ("popup", first flow), in
# milliseconds (bench/show_latency.py).
#   bench/idle.sh [RUNS [SECONDS]]
#   TARNWICK_BUILD    a configured build folder (build/debug)
#   TARNWICK_PROGRAM  a tarnwick-loopback program to measure instead of the build's (e.g. a copy
#                     of an earlier build, for a before/after comparison)
#   TARNWICK_PEER=0   leaves GoldenDict out
# The program is the one built against the loopback DEMONSTRATION provider (tarnwick-loopback).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
seconds=${2:-60}
build=${TARNWICK_BUILD:-build/debug}
port=38561  # the loopback provider's port tarnwick-loopback is built with
cmake --build "$build" --target tarnwick-loopback tarnwick-text-window >/dev/null
program=${TARNWICK_PROGRAM:-$build/tests/gtk/tarnwick-loopback}
text_window=$build/tests/gtk/tarnwick-text-window
peer=${TARNWICK_PEER:-1}

# The peer, installed here only (no part of the program's dependencies).
if [[ $peer == 1 ]] && ! command -v goldendict >/dev/null; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends goldendict >/dev/null
fi

session_label=bench
source scripts/headless-session.sh
take_port_lock
python3 tools/demo/demo_provider.py "$port" 0.3 >/dev/null 2>&1 &
session_pids+=($!)

visible_window() {  # the visible window titled exactly $1
  xdotool search --onlyvisible --name "^$1\$" | head -1
}
shows() {  # whether a window titled exactly $1 is visible
  [[ -n $(visible_window "$1") ]]
}
close_window() {  # closes the window titled exactly $1 as a user would: Alt+F4 in openbox
  # It is waited for: a window not yet mapped when this looks would stay open, its page and web
  # process with it.
  wait_for 15 shows "$1" || return 1
  xdotool windowactivate --sync "$(visible_window "$1")" key --clearmodifiers alt+F4 \
    2>/dev/null || true
  wait_for 5 bash -c "! xdotool search --onlyvisible --name '^$1\$' | grep -q ."
}
hide_all_of() {  # unmaps every visible window of the process $1
  local window
  for window in $(xdotool search --onlyvisible --pid "$1" 2>/dev/null); do
    xdotool windowunmap "$window" 2>/dev/null || true
  done
}

milliseconds() { python3 -c "import sys; print(round((float(sys.argv[2]) - float(sys.argv[1])) * 1000))" "$@"; }

popups_at_least() { test "$(grep -c "POPUP SUCCESS" "$1")" -ge "$2"; }

# One popup flow in the editor; with WATCH, the watched windows' latencies are printed.
popup_flow() {  # popup_flow LOG FLOW-NUMBER WATCH...
  local log=$1 flow=$2
  shift 2
  local shown=$session_home/shown-$flow
  python3 bench/show_latency.py watch 20 >"$shown" &
  local watcher=$!
  xdotool windowactivate --sync "$(visible_window "Bench text")" || return 1
  sleep 1  # the program notes the window in front every 300 ms
  xdotool key ctrl+a
  xdotool key ctrl+alt+p
  if ! wait_for 30 popups_at_least "$log" "$flow"; then
    kill "$watcher" 2>/dev/null || true
    grep -E "FAILED|Error:" "$log" | tail -3 >&2
    return 1
  fi
  sleep 1
  kill "$watcher" 2>/dev/null || true
  wait "$watcher" 2>/dev/null || true
  # The controller asks for the loading window once the text is captured, and for the popup
  # right after its "Step 5" line.
  local starts=($(grep -F -- "Clipboard AFTER" "$log" | cut -d' ' -f1))
  local popups=($(grep -F -- "Step 5: Showing popup window" "$log" | cut -d' ' -f1))
  local name at
  for name in "$@"; do
    at=$(awk -v n="$name" '$1 == n { print $2 }' "$shown")
    [[ -n $at ]] || { echo "latency: $name not seen" >&2; continue; }
    if [[ $name == loading ]]; then
      echo "latency: $([[ $flow == 1 ]] && echo loading_cold || echo loading)=$(milliseconds "${starts[flow - 1]}" "$at")"
    else
      echo "latency: popup=$(milliseconds "${popups[flow - 1]}" "$at")"
    fi
  done
}

# The program's two flows and its idle footprint; fails (with the program ended) when a step does
# not come, for example when another run on this machine holds the provider's port.
program_once() {
  mkdir -p "$XDG_DATA_HOME/app.tarnwick.desktop"
  cat >"$XDG_DATA_HOME/app.tarnwick.desktop/settings.json" <<'JSON'
{"settings": {"provider": "gemini", "model": "gemini-2.5-flash", "apiKeys": {"gemini": "bench-key"},
              "sourceLang": "auto", "targetLang": "de"}}
JSON
  local log=$session_home/program.log fifo=$session_home/program.out
  # The lines are stamped through a pipe of the session's, so the stamper is no child of the
  # program's and stays out of its footprint.
  rm -f "$fifo"
  mkfifo "$fifo"
  python3 -u bench/show_latency.py stamp <"$fifo" >"$log" &
  local stamper=$!
  "$program" --minimized >"$fifo" 2>&1 &
  local pid=$!
  local editor_pid="" status=0  # program_steps starts the editor
  program_steps "$pid" "$log" || status=1
  kill $editor_pid "$pid" 2>/dev/null || true
  wait $editor_pid "$pid" "$stamper" 2>/dev/null || true
  return "$status"
}

program_steps() {  # program_steps PID LOG
  local pid=$1 log=$2
  wait_for 30 grep -q "Registered OK: CommandOrControl+Alt+P" "$log" || return 1
  # The settings window closed as the user would: the program hides it.
  close_window Tarnwick || return 1
  # The first flow comes after idle time: its windows wait for a new views' process to start.
  wait_for 15 bash -c "! pgrep -P $pid -x tarnwick-views >/dev/null" || return 1
  "$text_window" "Bench text" "Good morning, how are you?" >/dev/null 2>&1 &
  editor_pid=$!
  wait_for 15 visible_window "Bench text" || return 1
  popup_flow "$log" 1 loading popup || return 1
  sleep 2  # a press counts again 2 s after a flow
  popup_flow "$log" 2 loading || return 1
  # The popup's frame close, as the user would: the window manager asks the window to close.
  close_window Translation || return 1
  # Every window is hidden by the program itself now; one still shown is a fault of the run.
  # (The program's windows are its views' process's, a child of its own.)
  local shown="" member
  for member in "$pid" $(pgrep -P "$pid" || true); do
    shown+=$(xdotool search --onlyvisible --pid "$member" 2>/dev/null || true)
  done
  if [[ -n $shown ]]; then
    echo "bench: windows of the program still shown:" $shown >&2
    return 1
  fi
  sleep 10  # settle: released views, freed caches
  local figures
  figures=$(python3 bench/footprint.py "$pid" "$seconds")
  echo "tarnwick: $figures"
  # Hidden windows keep no page: a views' or web process alive now is a fault, never a figure.
  if [[ $figures == *WebKit* || $figures == *tarnwick-views* ]]; then
    echo "bench: FAILED: views' or web processes alive with every window hidden: ${figures##*processes=}" >&2
    touch "$session_home/web-processes-alive"
  fi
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

# A failed run of the program (its latencies kept, no footprint) is tried again, up to twice as
# many attempts as runs.
for ((run = 1, attempt = 1; run <= runs && attempt <= 2 * runs; attempt++)); do
  if program_once; then
    run=$((run + 1))
    if [[ $peer == 1 ]]; then goldendict_once; fi
  else
    echo "bench: the program's run failed; trying again" >&2
  fi
done | tee "$session_home/figures"
python3 - "$session_home/figures" <<'PY'
import os, re, statistics, sys
rows = {}
latencies = {}
for line in open(sys.argv[1]):
    name, rest = line.split(":", 1)
    if name == "latency":
        window, ms = rest.strip().split("=")
        latencies.setdefault(window, []).append(int(ms))
        continue
    pss, cpu = re.search(r"pss_mb=([\d.]+) cpu_percent=([\d.]+)", rest).groups()
    rows.setdefault(name, []).append((float(pss), float(cpu)))
for name, values in rows.items():
    pss = [v[0] for v in values]
    cpu = [v[1] for v in values]
    print(f"{name}: PSS median {statistics.median(pss):.1f} MB (min {min(pss):.1f}, max {max(pss):.1f});"
          f" CPU median {statistics.median(cpu):.3f} % (min {min(cpu):.3f}, max {max(cpu):.3f});"
          f" {len(values)} runs, load {os.getloadavg()[0]:.1f} on {os.cpu_count()} cores")
for window, values in latencies.items():
    print(f"{window}: median {statistics.median(values)} ms (min {min(values)}, max {max(values)});"
          f" {len(values)} runs")
# Each figure beside the peer's of the same runs: the ratio of the medians and of the worst runs.
if "tarnwick" in rows and "goldendict" in rows:
    for index, figure in ((0, "PSS"), (1, "CPU")):
        ours = [v[index] for v in rows["tarnwick"]]
        peer = [v[index] for v in rows["goldendict"]]
        if min(statistics.median(peer), max(peer)) <= 0:
            print(f"{figure} ratio to GoldenDict: none, GoldenDict's {figure} was 0")
            continue
        print(f"{figure} ratio to GoldenDict: of the medians"
              f" {statistics.median(ours) / statistics.median(peer):.2f},"
              f" of the worst runs {max(ours) / max(peer):.2f}")
PY
if [[ -e $session_home/web-processes-alive ]]; then
  echo "bench: FAILED: a run ended with the program's web processes alive (see above)" >&2
  exit 1
fi
