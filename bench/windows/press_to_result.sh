#!/usr/bin/env bash
# Press to result under Wine, adaptive against fixed timing in the same run: the replace flow in a
# Wine edit control (the tests' helper, editor) and the popup flow, less the provider's own time,
# timed as on the desktop (bench/result_timing.py). Medians and worst runs over RUNS of each.
#   bench/windows/press_to_result.sh [RUNS]   (TARNWICK_BUILD: a Windows build, build/windows)
# Users run the release build, so its figure is the one that counts: configure it with the test
# programs this runs (`cmake --preset windows-release -DTARNWICK_TESTS=ON`), then
# `TARNWICK_BUILD=build/windows-release bench/windows/press_to_result.sh 11`.
# The program is the one built against the loopback DEMONSTRATION provider (tarnwick-loopback.exe),
# which answers at once here.
set -euo pipefail
cd "$(dirname "$0")/../.."
runs=${1:-11}
source bench/windows/wine-desktop.sh
write_settings
start_provider "$state/provider.log"
settings=$WINEPREFIX/drive_c/users/$(id -un)/AppData/Roaming/app.tarnwick.desktop/settings.json
bench=$PWD/bench
cd "$programs"  # the program reads its tray image below its current folder
PYTHONPATH=$bench python3 "$bench/windows/press_to_result.py" "$state/provider.log" "$settings" \
  "$runs" "$bench/windows/answer-runtime-message.sh" "${wine_run[@]}"
