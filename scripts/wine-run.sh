#!/usr/bin/env bash
# Runs a Windows program under Wine for ctest: wine-run.sh STATE-FOLDER PROGRAM [ARGUMENTS...].
# The folder holds one Wine prefix, prepared on first use and reused by every later run, and the
# display of the session scripts/wine-session.sh started (none: the program runs without one).
set -euo pipefail
state=$(realpath -m "$1")
shift
export WINEPREFIX=$state/prefix WINEDEBUG=-all
# No Mono or Gecko: the tests need neither, and their installers would wait for an answer.
export WINEDLLOVERRIDES="mscoree=;mshtml="
# Without address randomisation: with it, about one start of Wine in 1,500 finds the shared user
# data's fixed address taken ("failed to map the shared user data: c0000018", shown only with
# err messages on) and ends at once with 1 and no output, failing whichever test it was. Children
# started through Wine inherit the setting.

if [[ ! -f $state/prefix.ready ]]; then
  mkdir -p "$state"
  exec {prefix_lock}>"$state/prefix.lock"
  flock "$prefix_lock"
  if [[ ! -f $state/prefix.ready ]]; then
    rm -rf "$WINEPREFIX"
    setarch --addr-no-randomize wineboot -i >/dev/null 2>&1
    wineserver -w
    touch "$state/prefix.ready"
  fi
  exec {prefix_lock}>&-
fi

if [[ -f $state/display ]]; then
  DISPLAY=$(<"$state/display")
  export DISPLAY
else
  unset DISPLAY
fi
exec setarch --addr-no-randomize wine "$@"
