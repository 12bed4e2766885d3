#!/usr/bin/env bash
# Builds the program and starts it on the user's X11 session (DISPLAY set). It stays in the tray
# until "Quit" is chosen there.
#
# Without a display it runs a headless DEMONSTRATION instead: a virtual X server (Xvfb) with
# openbox, a session bus with an unlocked keyring, a loopback DEMONSTRATION provider that answers
# canned translations (tools/demo/demo_provider.py, no network, no API key), the program built
# against that provider, and a plain GTK text window. It performs one replace (Ctrl+Alt+T) and
# one popup translation (Ctrl+Alt+P) by pressing the shortcuts through XTEST, and writes
# screenshots and logs to the folder it names at the end (the first argument, or
# build/demo/shots).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

if [[ -n "${DISPLAY:-}" ]]; then
  cmake --preset debug >/dev/null
  cmake --build --preset debug --target tarnwick
  exec build/debug/src/platform/linux/gtk/tarnwick
fi

echo "run: no DISPLAY: running the headless demonstration"
port=38517
build=build/demo
shots=$(realpath -m "${1:-$build/shots}")
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTARNWICK_BENCH=OFF \
  "-DTARNWICK_GEMINI_BASE_URL=http://127.0.0.1:$port/v1beta/openai" >/dev/null
cmake --build "$build" --target tarnwick tarnwick-xshot tarnwick-text-window
program=$build/src/platform/linux/gtk/tarnwick
xshot=$build/tests/gtk/tarnwick-xshot
text_window=$build/tests/gtk/tarnwick-text-window

rm -rf "$shots"
mkdir -p "$shots"
session_label=run
source scripts/headless-session.sh

# The DEMONSTRATION provider, slow enough for the loading window to be seen.
take_port_lock
python3 tools/demo/demo_provider.py "$port" 3 2>"$shots/demo-provider.log" &
session_pids+=($!)

# The settings a user would have entered: the built-in provider address now points at the demo.
mkdir -p "$XDG_DATA_HOME/app.tarnwick.desktop"
cat >"$XDG_DATA_HOME/app.tarnwick.desktop/settings.json" <<'EOF'
{"settings": {"provider": "gemini", "model": "gemini-2.5-flash", "apiKeys": {"gemini": "demo-key"},
              "sourceLang": "auto", "targetLang": "de"}}
EOF

window_of() {  # the visible window titled exactly $1
  xdotool search --onlyvisible --name "^$1\$" | head -1
}
loading_window() {  # the program's visible window without a title, 150 pixels wide
  local window views
  # The program's windows are its views' process's, a child of its own.
  views=$(pgrep -P "$program_pid" -x tarnwick-views | head -1) || return 1
  for window in $(xdotool search --onlyvisible --pid "$views" --name '^$'); do
    if xdotool getwindowgeometry "$window" | grep -q "Geometry: 150x"; then
      echo "$window"
      return 0
    fi
  done
  return 1
}
shot() {  # shot NAME WINDOW
  "$xshot" "$shots/$1.png" "$2" && echo "run: wrote $shots/$1.png"
}

"$program" >"$shots/tarnwick.log" 2>&1 &
program_pid=$!
session_pids+=("$program_pid")
wait_for 30 grep -q "Registered OK: CommandOrControl+Alt+P" "$shots/tarnwick.log"
wait_for 10 window_of Tarnwick
sleep 1.5
shot settings "$(window_of Tarnwick)"

"$text_window" "Demo text" "Hello world" >"$shots/text-window.log" &
session_pids+=($!)
wait_for 10 window_of "Demo text"
editor=$(window_of "Demo text")

# One replace: select the text, press the main shortcut; the window's text becomes the result.
xdotool windowactivate --sync "$editor"
sleep 0.7  # the tracker notes the window in front every 300 ms
xdotool key ctrl+a
xdotool key ctrl+alt+t
# The flow makes the loading window's page at once and shows the window once the copy is done.
wait_for 15 loading_window
sleep 0.5
shot loading "$(loading_window)"
wait_for 15 grep -qx '"Hallo Welt"' "$shots/text-window.log"
sleep 0.5
shot replace "$editor"
# The next press counts 2 s after a flow has ended.
wait_for 15 grep -q "REPLACE SUCCESS" "$shots/tarnwick.log"
sleep 2.5

# One popup translation: new text, the popup shortcut, the window "Translation" shows it.
xdotool windowactivate --sync "$editor"
sleep 0.7
xdotool key ctrl+a
xdotool type --delay 20 "Good morning, how are you?"
xdotool key ctrl+a
xdotool key ctrl+alt+p
wait_for 15 window_of Translation
sleep 2.5
shot popup "$(window_of Translation)"
"$xshot" "$shots/screen.png"

echo "run: demonstration done; screenshots and logs in $shots"
