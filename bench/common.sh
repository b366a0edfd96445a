# shellcheck shell=bash
# shellcheck disable=SC2034  # its variables are for the scripts that source it
# The opening the benchmark scripts share, sourced first as `source "$(dirname "$0")/common.sh" "$@"`: the
# script runs itself again on a private dummy Xorg (tests/xserver/with-xorg.sh, which stops it afterwards),
# its first argument (BUILD_DIR, ./build by default) made absolute. It then has build, bin (the bench's
# programs), valdoro, desktop (the mode shown at the start), work (a folder removed on the way out, when
# every pid in pids is ended too), the helpers of tests/xserver/drive_program.sh and those below.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build=$(cd "${1:-build}" && pwd) || exit 1
if [[ -z ${VALDORO_BENCH_SERVER:-} ]]; then
  exec env VALDORO_BENCH_SERVER=1 "$here/../tests/xserver/with-xorg.sh" "$0" "$build" "${@:2}"
fi
set -uo pipefail
# shellcheck source=../tests/xserver/drive_program.sh
source "$here/../tests/xserver/drive_program.sh"
bin=$build/bench
valdoro=$build/src/valdoro
work=$(mktemp -d "${TMPDIR:-/tmp}/valdoro-bench.XXXXXX")
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; wait 2>/dev/null; rm -rf "$work"' EXIT
desktop=$(output_mode)
echo "$(basename "$0"): dummy Xorg, $(nproc) CPUs of $(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n1)," \
  "$(date -u '+%F %H:%M') UTC"

# CPU milliseconds of the processes named, all their threads together (schedstat: nanoseconds on the CPU).
cpu_ms() {
  local p
  for p in "$@"; do cat /proc/"$p"/task/*/schedstat 2>/dev/null; done | awk '{ ns += $1 } END { printf "%.3f\n", ns / 1e6 }'
}

# A process and all its living descendants (the watchdog counts as the program).
process_tree() {
  awk 'FNR == 1 { line = $0; sub(/^.*\) /, "", line); split(line, f, " "); split(FILENAME, p, "/"); print p[3], f[2] }' \
    /proc/[0-9]*/stat 2>/dev/null |
    awk -v root="$1" '{ parent[$1] = $2 } END {
      n = 1; tree[1] = root
      for (i = 1; i <= n; i++) for (c in parent) if (parent[c] == tree[i]) tree[++n] = c
      for (i = 1; i <= n; i++) print tree[i] }'
}

# The median of the numbers on standard input (the mean of the middle two for an even count).
median() {
  sort -g | awk '{ v[NR] = $1 } END { if (NR == 0) { print "nan"; exit }
    print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# The values of field $1 in lines of key=value figures on standard input, one a line.
field() { sed -n "s/.*\<$1=\([^ ]*\).*/\1/p"; }

# A Python expression $2 of the JSON object `d` in file $1 (valdoro --json).
json() { python3 -c 'import json, sys; d = json.load(open(sys.argv[1])); print(eval(sys.argv[2]))' "$1" "$2"; }

# The shown window titled Valdoro (the main window, or a --test run's), within 20 s.
valdoro_window() { timeout 20 xdotool search --sync --onlyvisible --name '^Valdoro$' | head -n1; }
