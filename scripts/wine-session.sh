#!/usr/bin/env bash
# The desktop the Windows tests run on: wine-session.sh start|stop STATE-FOLDER. `start` starts
# Xvfb with openbox and a wineserver that stays up between the test programs, for the prefix
# scripts/wine-run.sh uses; `stop` ends them. Everything started is detached from the caller's
# output, so ctest does not wait for it.
set -euo pipefail
action=$1
state=$(realpath -m "$2")
export WINEPREFIX=$state/prefix WINEDEBUG=-all

stop() {
  if [[ -f $state/session.pids ]]; then
    while read -r pid; do kill "$pid" 2>/dev/null || true; done <"$state/session.pids"
    rm -f "$state/session.pids"
  fi
  rm -f "$state/display"
  if [[ -d $WINEPREFIX ]]; then wineserver -k 2>/dev/null || true; fi
}

case $action in
  start)
    stop
    mkdir -p "$state"
    display_file=$(mktemp "$state/displayfd-XXXXXX")
    exec {displayfd}>"$display_file"
    setsid Xvfb -displayfd "$displayfd" -screen 0 1280x800x24 -nolisten tcp \
      </dev/null >/dev/null 2>&1 &
    echo $! >>"$state/session.pids"
    exec {displayfd}>&-
    for ((tries = 0; tries < 100; tries++)); do
      [[ -s $display_file ]] && break
      sleep 0.1
    done
    display=:$(tr -d '[:space:]' <"$display_file")
    rm -f "$display_file"
    if [[ $display == : ]]; then
      echo "wine-session: Xvfb did not start" >&2
      stop
      exit 1
    fi
    # Openbox focuses each window it maps, some time after Wine has made it the foreground; that
    # late focus took the front from a window a test had brought back meanwhile. Without it only
    # Wine's own activations move the focus, as on Windows.
    sed 's|<focusNew>yes</focusNew>|<focusNew>no</focusNew>|' /etc/xdg/openbox/rc.xml \
      >"$state/openbox.xml"
    DISPLAY=$display setsid openbox --sm-disable --config-file "$state/openbox.xml" \
      </dev/null >/dev/null 2>&1 &
    echo $! >>"$state/session.pids"
    echo "$display" >"$state/display"
    # Prepares the prefix now, once, rather than in the first test; then a server that stays.
    "$(dirname "$0")/wine-run.sh" "$state" cmd /c exit </dev/null >/dev/null 2>&1
    wineserver -k 2>/dev/null || true
    setsid wineserver -p </dev/null >/dev/null 2>&1
    # The prefix's own services (services.exe, plugplay, ...) start with the server's first
    # program and live as long as the server: started by a test, they would hold that test's
    # output open and ctest would wait for it until its time-out. Started here, they hold nothing.
    "$(dirname "$0")/wine-run.sh" "$state" cmd /c exit </dev/null >/dev/null 2>&1
    ;;
  stop) stop ;;
  *)
    echo "usage: wine-session.sh start|stop STATE-FOLDER" >&2
    exit 2
    ;;
esac
