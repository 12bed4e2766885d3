#!/usr/bin/env bash
# Idle footprint of the Windows program under Wine (tarnwick-loopback.exe) with every window
# hidden: started, its shortcuts registered, its message about the missing runtime answered (then
# none of its windows is on the screen), one translation replaced in a Wine edit control (the
# tests' helper, editor), left 10 s to settle, then measured by bench/footprint.py:
# the PSS and RSS of the Linux process that runs it (Wine's preloader: the program, Wine's DLLs
# and Wine's own heap), and the processor time it and the wineserver used over SECONDS. The
# process's own working set (GetProcessMemoryInfo) is out of reach from outside Wine. Beside it,
# Wine's floor: the tests' helper holding one shortcut (hold-hotkey), measured the same way.
#   bench/windows/idle.sh [RUNS [SECONDS]]   (TARNWICK_BUILD: a Windows build, build/windows)
set -euo pipefail
cd "$(dirname "$0")/../.."
runs=${1:-3}
seconds=${2:-30}
source bench/windows/wine-desktop.sh
write_settings
start_provider "$state/provider.log"
bench=$PWD/bench
figures=$state/idle-figures
: >"$figures"

# The wineserver of the prefix: the one process whose current folder is the prefix's server
# folder, named after the prefix's device and inode (below a temporary folder of Wine's choice).
server_folder=server-$(stat -c %d "$WINEPREFIX" | xargs printf '%x')-$(stat -c %i "$WINEPREFIX" |
  xargs printf '%x')
wineserver_pid=""
for process in /proc/[0-9]*; do
  if [[ $(readlink "$process/cwd" 2>/dev/null) == */"$server_folder" ]]; then
    wineserver_pid=${process#/proc/}
    break
  fi
done
[[ -n $wineserver_pid ]] || { echo "bench: no wineserver for $WINEPREFIX" >&2; exit 1; }

# Measures the process $2 (started by this shell, through wine-run.sh's exec) as $1, beside the
# wineserver over the same seconds.
measure() {
  local name=$1 pid=$2
  sleep 10  # settle
  python3 "$bench/footprint.py" "$wineserver_pid" "$seconds" >"$state/wineserver-figure" &
  echo "$name: $(python3 "$bench/footprint.py" "$pid" "$seconds")" | tee -a "$figures"
  wait $!
  echo "$name wineserver: $(<"$state/wineserver-figure")" | tee -a "$figures"
}

output_has() { grep -c -F -- "$2" "$1" 2>/dev/null | grep -qx "$3"; }

# One replace flow, as a user's: Ctrl+Alt+T on "Hello world" selected in the editor, through XTEST.
replace_once() {
  "${wine_run[@]}" windows_test_helper.exe editor "Bench text" "Hello world" \
    >"$state/idle-editor.log" 2>&1 &
  local editor=$! window=""
  wine_bench_pids+=("$editor")
  wait_for 30 xdotool search --onlyvisible --name '^Bench text$'
  window=$(xdotool search --onlyvisible --name '^Bench text$' | head -1)
  xdotool windowactivate --sync "$window"
  sleep 1  # the program notes the window in front every 300 ms
  xdotool key ctrl+a ctrl+alt+t
  wait_for 30 grep -qx '"Hallo Welt"' "$state/idle-editor.log"
  kill "$editor"
  wait "$editor" 2>/dev/null || true
}

cd "$programs"  # the program reads its tray image below its current folder
for ((run = 1; run <= runs; run++)); do
  "${wine_run[@]}" tarnwick-loopback.exe --minimized >"$state/idle-program.log" 2>&1 &
  program=$!
  wine_bench_pids+=("$program")
  wait_for 60 output_has "$state/idle-program.log" "Registered OK" 3
  "$bench/windows/answer-runtime-message.sh"
  replace_once
  visible=$(xdotool search --onlyvisible --pid "$program" 2>/dev/null | wc -l) || true
  echo "run $run: $visible windows of the program on the screen"
  measure tarnwick "$program"
  kill "$program"
  wait "$program" 2>/dev/null || true

  # The helper holds its shortcut until its input ends: a pipe this shell keeps open.
  rm -f "$state/helper-input"
  mkfifo "$state/helper-input"
  exec {helper_input}<>"$state/helper-input"
  "${wine_run[@]}" windows_test_helper.exe hold-hotkey 6 66 <"$state/helper-input" \
    >"$state/idle-helper.log" 2>&1 &
  helper=$!
  wine_bench_pids+=("$helper")
  wait_for 30 output_has "$state/idle-helper.log" "ready" 1
  measure floor "$helper"
  kill "$helper"
  wait "$helper" 2>/dev/null || true
  exec {helper_input}<&-
done

python3 - "$figures" <<'PY'
import re, statistics, sys
rows = {}
for line in open(sys.argv[1]):
    name, rest = line.split(":", 1)
    found = re.search(r"pss_mb=([\d.]+) cpu_percent=([\d.]+) rss_mb=([\d.]+)", rest)
    pss, cpu, rss = found.groups()
    rows.setdefault(name, []).append([float(pss), float(rss), float(cpu)])
for name, values in rows.items():
    parts = []
    for column, label, unit in ((0, "PSS", "MB"), (1, "RSS", "MB"), (2, "CPU", "%")):
        figures = [value[column] for value in values]
        parts.append(f"{label} median {statistics.median(figures):.{3 if unit == '%' else 1}f}"
                     f" {unit} (min {min(figures):g}, max {max(figures):g})")
    print(f"{name}: " + "; ".join(parts) + f"; {len(values)} runs")
PY
