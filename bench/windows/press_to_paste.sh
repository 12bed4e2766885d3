#!/usr/bin/env bash
# Press to paste under Wine: the Windows program's own time from the XTEST press of Ctrl+Alt+T in
# a Wine edit control (the tests' helper, editor) to the translation in that control, less the
# waits the replace flow specifies and the provider's own time, computed as on the desktop
# (bench/paste_timing.py). Medians over RUNS with their spread.
#   bench/windows/press_to_paste.sh [RUNS]   (TARNWICK_BUILD: a Windows build, build/windows)
# The program is the one built against the loopback DEMONSTRATION provider (tarnwick-loopback.exe),
# which answers at once here.
set -euo pipefail
cd "$(dirname "$0")/../.."
runs=${1:-5}
source bench/windows/wine-desktop.sh
write_settings
start_provider "$state/provider.log"
bench=$PWD/bench
cd "$programs"  # the program reads its tray image below its current folder
PYTHONPATH=$bench python3 "$bench/windows/press_to_paste.py" "$state/provider.log" "$runs" \
  "$bench/windows/answer-runtime-message.sh" "${wine_run[@]}"
