#!/usr/bin/env bash
# Runs a compositor harness (with-NAME.sh and the command inside it) and checks that none of the processes
# the command listed in COMPOSITOR_PROCESSES_FILE ("PID NAME" lines: the compositor, what it started,
# Xwayland) outlives it.
#   compositor_leaves_nothing.sh WITH-NAME.SH [ARGS...]   (its status; 77, skipped, passes through)
set -uo pipefail
list=$(mktemp "${TMPDIR:-/tmp}/valdoro-processes.XXXXXX") || exit 1
trap 'rm -f "$list"' EXIT
COMPOSITOR_PROCESSES_FILE=$list "$@"
status=$?
((status == 0)) || exit "$status"
[[ -s $list ]] || { echo "FAIL: the harness listed no processes of the compositor"; exit 1; }
left=()
names=()
while read -r p name; do
  names+=("$name")
  state=$(ps -o stat= -p "$p" 2>/dev/null)
  [[ -n $state && $state != Z* ]] && left+=("$p $(ps -o args= -p "$p")")
done <"$list"
if ((${#left[@]} > 0)); then
  printf 'FAIL: left behind: %s\n' "${left[@]}"
  exit 1
fi
echo "none of the compositor's processes is left (${names[*]})"
