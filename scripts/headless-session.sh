# Sourced by the headless demonstration (scripts/run.sh) and the desktop benchmarks: a private
# desktop (Xvfb with openbox, a session bus with an unlocked keyring) and a HOME of its own, all
# ended and removed when the sourcing script exits. Sets DISPLAY, HOME and the XDG folders.
# Callers add their own background processes to `session_pids` so they end with the session, and
# may set `session_label` (the prefix of wait_for's message) before sourcing.
session_label=${session_label:-session}
session_home=$(mktemp -d /tmp/tarnwick-session-XXXXXX)
export HOME=$session_home XDG_DATA_HOME=$session_home/.local/share
export XDG_CONFIG_HOME=$session_home/.config XDG_CACHE_HOME=$session_home/.cache
export XDG_RUNTIME_DIR=$session_home/run NO_AT_BRIDGE=1
mkdir -m 700 -p "$XDG_RUNTIME_DIR"

session_pids=()
session_cleanup() {
  for ((i = ${#session_pids[@]} - 1; i >= 0; i--)); do
    kill "${session_pids[i]}" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  rm -rf "$session_home"
}
trap session_cleanup EXIT

# The virtual screen and its window manager.
exec {session_displayfd}<> <(:)
Xvfb -displayfd "$session_displayfd" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
session_pids+=($!)
read -r -t 10 -u "$session_displayfd" session_display
export DISPLAY=:$session_display
openbox --sm-disable >/dev/null 2>&1 &
session_pids+=($!)

# A session bus with a keyring, where the program keeps the API key.
session_bus=$(dbus-daemon --session --fork --print-address=1 --print-pid=1)
export DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p <<<"$session_bus")
session_pids+=("$(sed -n 2p <<<"$session_bus")")
printf 'session\n' | gnome-keyring-daemon --foreground --unlock --components=secrets \
  >/dev/null 2>&1 &
session_pids+=($!)

source scripts/wait-for.sh

take_port_lock() {  # one user of the loopback provider's port at a time; the flow tests take it too
  exec {port_lock}>/tmp/tarnwick-loopback-port.lock
  flock -w 300 "$port_lock"
}
