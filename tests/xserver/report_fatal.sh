#!/usr/bin/env bash
# --report on a server whose driver calls fail (no RandR): one line on stderr naming the failure,
# nothing on stdout, status 1, and no message box waiting for a click.
#   report_fatal.sh VALDORO   (DISPLAY is a private test server without RandR)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=drive_program.sh
source "$here/drive_program.sh"
begin_checks report-fatal
export XDG_RUNTIME_DIR=$work
# A sanitizer build lists the suppressions it used on stderr at exit, which would add lines there.
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}print_suppressions=0"
for args in "--report" "--report --json"; do
  # shellcheck disable=SC2086
  timeout 30 "$1" $args >"$work/out" 2>"$work/err"
  status=$?
  [[ $status -eq 1 ]] || fail "$args: status $status (124 means it waited, e.g. on a message box)"
  [[ ! -s $work/out ]] || fail "$args: printed '$(cat "$work/out")'"
  [[ $(wc -l <"$work/err") -eq 1 ]] && grep -q '^valdoro: .*RandR' "$work/err" ||
    fail "$args: stderr is not one line naming RandR: $(cat "$work/err")"
done
end_checks "--report without RandR"
