# Sourced by the desktop benchmarks: a private headless desktop like the demonstration's
# (Xvfb with openbox, a session bus with an unlocked keyring) and a HOME of its own, all ended and
# removed when the sourcing script exits. Sets DISPLAY, HOME and the XDG folders.
bench_home=$(mktemp -d /tmp/tarnwick-bench-XXXXXX)
export HOME=$bench_home XDG_DATA_HOME=$bench_home/.local/share XDG_CONFIG_HOME=$bench_home/.config
export XDG_CACHE_HOME=$bench_home/.cache XDG_RUNTIME_DIR=$bench_home/run NO_AT_BRIDGE=1
mkdir -m 700 -p "$XDG_RUNTIME_DIR"

bench_pids=()
bench_cleanup() {
  for ((i = ${#bench_pids[@]} - 1; i >= 0; i--)); do kill "${bench_pids[i]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$bench_home"
}
trap bench_cleanup EXIT

exec {bench_displayfd}<> <(:)
Xvfb -displayfd "$bench_displayfd" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
bench_pids+=($!)
read -r -t 10 -u "$bench_displayfd" bench_display
export DISPLAY=:$bench_display
openbox --sm-disable >/dev/null 2>&1 &
bench_pids+=($!)

bench_bus=$(dbus-daemon --session --fork --print-address=1 --print-pid=1)
export DBUS_SESSION_BUS_ADDRESS=$(sed -n 1p <<<"$bench_bus")
bench_pids+=("$(sed -n 2p <<<"$bench_bus")")
printf 'bench\n' | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
bench_pids+=($!)

wait_for() {  # wait_for SECONDS COMMAND...: polls every 0.1 s
  local limit=$1
  shift
  for ((tries = 0; tries < limit * 10; tries++)); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  echo "bench: timed out waiting for: $*" >&2
  return 1
}
