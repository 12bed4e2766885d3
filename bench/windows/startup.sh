#!/usr/bin/env bash
# From process start to the three global shortcuts registered, for the Windows program under Wine
# (tarnwick-loopback.exe, started as `wine tarnwick-loopback.exe --minimized` with a wineserver
# already running), beside Wine's floor: a Windows program that registers one shortcut and says
# so (the tests' helper, hold-hotkey). Medians over RUNS with their spread.
#   bench/windows/startup.sh [RUNS]   (TARNWICK_BUILD: a configured Windows build, build/windows)
set -euo pipefail
cd "$(dirname "$0")/../.."
runs=${1:-5}
source bench/windows/wine-desktop.sh
write_settings
bench=$PWD/bench
cd "$programs"  # the program reads its tray image below its current folder
echo "tarnwick-loopback.exe, to the third \"Registered OK\":"
python3 "$bench/startup.py" "$runs" "${wine_run[@]}" tarnwick-loopback.exe --minimized
echo "Wine's floor, windows_test_helper.exe hold-hotkey (Ctrl+Shift+B), to its \"ready\":"
python3 "$bench/startup.py" --until ready --count 1 "$runs" \
  "${wine_run[@]}" windows_test_helper.exe hold-hotkey 6 66
