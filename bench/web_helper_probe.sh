#!/usr/bin/env bash
# The numbers behind hosting the web views in a helper process that lives only while a window is
# shown, on a private headless desktop: the idle footprint of a process that only initialises GTK,
# and of one that links WebKitGTK too (no view), then, RUNS times, how long a fresh helper takes
# from its start to GTK ready and to a small page shown in a web view (bench/web_helper_probe.cpp).
#   bench/web_helper_probe.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-7}
session_label=probe
source scripts/headless-session.sh
flags=(-O2 -std=c++20 -Wall -Wextra -Werror)
g++ "${flags[@]}" bench/web_helper_probe.cpp -o "$session_home/gtk-only" \
  $(pkg-config --cflags --libs gtk+-3.0)
g++ "${flags[@]}" -DWITH_ENGINE bench/web_helper_probe.cpp -o "$session_home/with-engine" \
  $(pkg-config --cflags --libs gtk+-3.0 webkit2gtk-4.1)
page=$session_home/page.html
cat >"$page" <<'HTML'
<!doctype html><meta charset="utf-8"><style>body{margin:0;background:#1e1e2e;color:#eee;
font:14px sans-serif;display:grid;place-items:center;height:100vh}</style><p id="t"></p>
<script>document.getElementById('t').textContent = 'Translating…';</script>
HTML
milliseconds() { python3 -c "import sys; print(round((float(sys.argv[2]) - float(sys.argv[1])) * 1000))" "$@"; }

for probe in gtk-only with-engine; do
  "$session_home/$probe" >"$session_home/$probe.out" 2>&1 &
  pid=$!
  wait_for 10 grep -q ready "$session_home/$probe.out"
  sleep 3
  echo "$probe, idle, no window: $(python3 bench/footprint.py "$pid" 5)"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
done
for ((run = 1; run <= runs; run++)); do
  out=$session_home/show.out
  start=$(date +%s.%N)
  "$session_home/with-engine" "$page" >"$out" 2>&1 &
  pid=$!
  wait_for 20 grep -q shown "$out"
  echo "show $run: GTK ready after $(milliseconds "$start" "$(awk '/^initialised/ { print $2 }' "$out")") ms," \
    "page shown after $(milliseconds "$start" "$(awk '/^shown/ { print $2 }' "$out")") ms"
  [[ $run == 1 ]] && echo "with the page shown: $(python3 bench/footprint.py "$pid" 5)"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
done
echo "load $(cut -d' ' -f1 /proc/loadavg) on $(nproc) cores"
