#!/usr/bin/env bash
# Each real monitor's EDID decoded by Valdoro (edid_json) and by edid-decode, compared field by field.
#   edid_oracle.sh EDID_JSON FIXTURE_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
edid_json=$1
fixtures=$2
[[ -d $fixtures ]] || { echo "SKIP: no EDID fixtures at $fixtures"; exit 77; }
command -v edid-decode >/dev/null || { echo "SKIP: edid-decode is not installed"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for file in "$fixtures"/*.bin; do
  "$edid_json" "$file" > "$work/monitor.json"
  "$here/../support/edid_oracle.py" "$file" "$work/monitor.json" || status=1
done
exit $status
