#!/usr/bin/env bash
# The Edit menu under a real display: its actions open their message boxes on
# threads of their own while the page keeps answering. Run through scripts/test-e2e.
set -uo pipefail
build_dir=$1
here=$(cd "$(dirname "$0")/../.." && pwd)
. "$here/scripts/lib/window.sh"
require_tools xdotool import convert || exit 1
work=$(mktemp -d)
program_pid=""
trap 'end_run "$program_pid"' EXIT

s="$work/sandbox"
run_in_sandbox "$s" "$build_dir/brelvix-plugin-installer"
log="$s/local/ZerozovAdidodAdozuziro/logs/installer.log"
wid=$(wait_for_window "Brelvix Plugin Installer" 30) || { echo "FAIL: no window: $(cat "$s/stderr")"; exit 1; }
read -r x y w h < <(window_geometry "$wid")
for _ in $(seq 1 100); do grep -qF "[frontend] Initialization failed" "$log" 2>/dev/null && break; sleep 0.1; done

# open_item DOWNS: opens "Edit" and picks the item DOWNS steps down (separators are skipped).
open_item() {
  xdotool mousemove $((x + 18)) $((y + 12)) click 1
  sleep 0.5
  for _ in $(seq 1 "$1"); do xdotool key Down; sleep 0.1; done
  xdotool key Return
}
dialog_named() { wait_for_window "$1" 10; }
# press_ok ID: clicks the box's one button, which spans its bottom row.
press_ok() {
  local bx by bw bh
  read -r bx by bw bh < <(window_geometry "$1")
  xdotool mousemove $((bx + bw / 2)) $((by + bh - 18)) click 1
}

# "Clear CEP Browser Cache": no cache folder, so the information box.
open_item 3
if box=$(dialog_named "Clear CEP Cache"); then
  pass "\"Clear CEP Cache\" box shown"
  read -r bx by bw bh < <(window_geometry "$box")
  import -window root -crop "${bw}x${bh}+${bx}+${by}" +repage "$work/clear-cache-box.png"
  # While the box is open the page still answers: its Retry runs the detection again.
  before=$(grep -cF "[frontend] Initializing" "$log")
  xdotool mousemove $((x + w / 2)) $((y + h - 720 + 450)) click 1
  sleep 0.2
  # Retry sits below the error text; click along the lower half until the page starts again.
  for dy in 470 490 510 530 550; do
    [ "$(grep -cF "[frontend] Initializing" "$log")" -gt "$before" ] && break
    xdotool mousemove $((x + w / 2)) $((y + h - 720 + dy)) click 1
    sleep 0.3
  done
  [ "$(grep -cF "[frontend] Initializing" "$log")" -gt "$before" ] \
    && pass "the page answered a click while the box was open" || fail "the page did not answer"
  press_ok "$box"
  sleep 0.5
  xdotool search --onlyvisible --name '^Clear CEP Cache$' >/dev/null 2>&1 \
    && fail "the box stayed open" || pass "OK closed the box"
else
  fail "no \"Clear CEP Cache\" box"
fi
grep -qF "Command: clear_cep_cache" "$log" && fail "the menu went through a command" || true
grep -qF "[INFO] qbauzlc_jqecrj_installer::installer: CEP cache directory does not exist, nothing to clear" "$log" \
  && pass "the cache action ran" || fail "no cache record in the log"

# "Turn on Illustrator Debug Mode" with no Illustrator: the error box.
open_item 1
if box=$(dialog_named "Illustrator Debug Mode"); then
  pass "\"Illustrator Debug Mode\" box shown"
  read -r bx by bw bh < <(window_geometry "$box")
  import -window root -crop "${bw}x${bh}+${bx}+${by}" +repage "$work/debug-mode-box.png"
  press_ok "$box"
else
  fail "no \"Illustrator Debug Mode\" box"
fi
grep -qF "No Illustrator installations found after filtering" "$log" && pass "the detection ran" \
  || fail "no detection records"

finish menu
