#!/usr/bin/env bash
# Whether a desktop harness stopped by TERM while its command runs (as ctest's timeout or a user would stop
# it) takes everything with it: the command and its children, the desktop's processes, its folder.
#   harness_term_check.sh WITH_NAME [OPTIONS]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=drive_program.sh
source "$here/drive_program.sh"
begin_checks harness-term

# The command: a shell with a child of its own, which say who they are and wait.
# shellcheck disable=SC2016  # expanded by that shell
"$@" bash -c 'sleep 600 & echo "$$ $! $XDG_RUNTIME_DIR" >"$0"; wait' "$work/command" >"$work/out" 2>&1 &
harness=$!
started() { [[ -s $work/command ]]; }
if ! wait_until 60 started; then
  wait "$harness"
  status=$?
  ((status == 77)) && { cat "$work/out"; exit 77; }
  fail "the harness's command did not start (status $status): $(tail -n 3 "$work/out")"
  exit 1
fi
read -r shell child folder <"$work/command"
pids+=("$shell" "$child")  # ended at exit should the harness leave them
# The desktop's processes are those of its private runtime folder.
desktop=()
for environ in /proc/[0-9]*/environ; do
  pid=${environ#/proc/} pid=${pid%/environ}
  [[ $pid == "$shell" || $pid == "$child" ]] && continue
  { tr '\0' '\n' <"$environ"; } 2>/dev/null | grep -qxF "XDG_RUNTIME_DIR=$folder" && desktop+=("$pid")
done
((${#desktop[@]} >= 3)) || fail "only ${#desktop[@]} processes in the desktop's folder $folder"

kill -TERM "$harness"
wait "$harness"
status=$?
((status == 143)) || fail "the harness ended with status $status after TERM, not 143"
running() { [[ $(ps -o stat= -p "$1" 2>/dev/null) == [^Z]* ]]; }
for p in "$shell" "$child" "${desktop[@]}"; do
  running "$p" && fail "process $p ($(ps -o args= -p "$p")) still runs after the harness ended"
done
[[ -e $folder ]] && fail "the desktop's folder $folder is still there"
end_checks "TERM to $(basename "$1") (${#desktop[@]} processes of the desktop, the command and its child)"
