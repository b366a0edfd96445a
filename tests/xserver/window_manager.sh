# shellcheck shell=bash
# Waiting for a window manager started in the background until it really manages windows; sourced by the
# with-*.sh scripts of the window managers that take a while to start.

# Names itself on the root window (_NET_SUPPORTING_WM_CHECK, on a child window naming itself too), lists
# the full-screen state, and has put a WM_STATE on a window mapped for the purpose, as it does only once
# it manages windows.
#   wait_until_managing NAME PID LOG   (on failure: one line "SKIP: ...", with the log's last line)
wait_until_managing() {
  local name=$1 wm=$2 log=$3 child probe status=1
  for _ in $(seq 200); do
    kill -0 "$wm" 2>/dev/null || break
    child=$(xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | sed -n 's/.*window id # \(0x[0-9a-f]*\).*/\1/p')
    if [[ -n $child ]] && xprop -id "$child" _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "# $child\$" &&
      xprop -root _NET_SUPPORTED 2>/dev/null | grep -q _NET_WM_STATE_FULLSCREEN; then
      status=0
      break
    fi
    sleep 0.1
  done
  if ((status == 0)); then
    status=1
    xmessage -geometry 60x30+0+0 -title valdoro-wm-probe probe >/dev/null 2>&1 &
    probe=$!
    for _ in $(seq 100); do
      kill -0 "$wm" 2>/dev/null || break
      xprop -name valdoro-wm-probe WM_STATE 2>/dev/null | grep -q 'window state' && { status=0; break; }
      sleep 0.1
    done
    kill "$probe" 2>/dev/null
    wait "$probe" 2>/dev/null
  fi
  if ((status != 0)); then
    echo "SKIP: $name does not manage windows on this display (its log ends: $(tail -n 1 "$log" | cut -c1-200))"
  fi
  return $status
}
