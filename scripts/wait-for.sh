# Sourced by the session and benchmark scripts: wait_for SECONDS COMMAND... runs the command every
# 0.1 s, its output dropped, until it succeeds; after SECONDS it says what it waited for, prefixed
# with `session_label`, and fails.
wait_for() {
  local limit=$1 tries
  shift
  for ((tries = 0; tries < limit * 10; tries++)); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.1
  done
  echo "${session_label:-wait_for}: timed out waiting for: $*" >&2
  return 1
}
