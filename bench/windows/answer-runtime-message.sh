#!/usr/bin/env bash
# Without the WebView2 runtime the Windows program says so at start in a message box titled
# "Tarnwick" that takes the foreground: answered "No" (its mnemonic), as a user would, once it is
# there, on the current DISPLAY. Fails when it does not come or does not go.
set -euo pipefail
box=""
for ((tries = 0; tries < 200 && ${#box} == 0; tries++)); do
  box=$(xdotool search --onlyvisible --name '^Tarnwick$' 2>/dev/null | head -1) || true
  [[ -n $box ]] || sleep 0.1
done
if [[ -z $box ]]; then
  echo "bench: no message about the missing runtime" >&2
  exit 1
fi
xdotool windowactivate --sync "$box" key n
for ((tries = 0; tries < 100; tries++)); do
  xdotool search --onlyvisible --name '^Tarnwick$' >/dev/null 2>&1 || exit 0
  sleep 0.1
done
echo "bench: the message about the missing runtime stays" >&2
exit 1
