#!/usr/bin/env bash
# The idle program's wake-ups, thread by thread (bench/wakeups.py), on a private headless desktop:
# started, its settings window closed as a user would, an editor in front, left alone.
#   bench/wakeups.sh [SECONDS [STRACE-SECONDS]]
#   TARNWICK_BUILD    a configured build folder (build/debug)
#   TARNWICK_PROGRAM  a tarnwick-loopback program to measure instead of the build's
# With STRACE-SECONDS, the system calls of the idle program are also counted by thread over that
# long (strace -f -c), to tell what each wake-up waits for.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
strace_seconds=${2:-0}
build=${TARNWICK_BUILD:-build/debug}
cmake --build "$build" --target tarnwick-loopback tarnwick-text-window >/dev/null
program=${TARNWICK_PROGRAM:-$build/tests/gtk/tarnwick-loopback}
text_window=$build/tests/gtk/tarnwick-text-window

session_label=wakeups
source scripts/headless-session.sh

log=$session_home/program.log
"$program" >"$log" 2>&1 &
pid=$!
session_pids+=("$pid")
wait_for 30 grep -q "Registered OK: CommandOrControl+Alt+P" "$log"
wait_for 15 xdotool search --onlyvisible --name '^Tarnwick$'
xdotool windowactivate --sync "$(xdotool search --onlyvisible --name '^Tarnwick$' | head -1)" \
  key --clearmodifiers alt+F4
"$text_window" "Bench text" "Good morning" >/dev/null 2>&1 &
session_pids+=($!)
wait_for 15 xdotool search --onlyvisible --name '^Bench text$'
sleep 10  # settle
python3 bench/wakeups.py "$pid" "$seconds"
if ((strace_seconds > 0)); then
  timeout -s INT "$strace_seconds" strace -f -c -p "$pid" 2>&1 | head -25 || true
fi
