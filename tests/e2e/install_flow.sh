#!/usr/bin/env bash
# Installing the plug-in through the page: a variant of the program built for a
# loopback web host talks to a local configuration service and package host,
# finds the one Illustrator of a sandbox registry, and installs on a click.
# Run through scripts/test-e2e.
set -uo pipefail
build_dir=$1
here=$(cd "$(dirname "$0")/../.." && pwd)
. "$here/scripts/lib/window.sh"
require_tools python3 cmake xdotool import convert || exit 1
work=$(mktemp -d)
server_pid=""
program_pid=""
trap 'end_run "$program_pid" "$server_pid"' EXIT

# --- The maker's services on loopback ------------------------------------------------------
svc="$work/service"
mkdir -p "$svc"
. "$here/tests/e2e/lib/variant.sh"
python3 "$here/tests/e2e/lib/plugin_service.py" "$svc" "$svc/port" "$(variant_port BRELVIX_WEB_HOST)" \
  2>"$svc/err" &
server_pid=$!
for _ in $(seq 1 100); do [ -s "$svc/port" ] && break; sleep 0.1; done
port=$(cat "$svc/port" 2>/dev/null) || { echo "FAIL: the service did not start: $(cat "$svc/err")"; exit 1; }

# --- The program built for that host ------------------------------------------------------
echo "building the variant for http://127.0.0.1:$port in $variant"
build_variant -DBRELVIX_WEB_HOST="http://127.0.0.1:$port" || exit 1

# --- A machine with one Illustrator ------------------------------------------------------
s="$work/sandbox"
mkdir -p "$s/ai"
cat >"$s/registry.reg" <<REG
Windows Registry Editor Version 5.00

[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ILST_29]
"DisplayName"="Adobe Illustrator 2025"
"DisplayVersion"="29.3.1"
"InstallLocation"="$s/ai"
REG
run_in_sandbox "$s" "$variant/brelvix-plugin-installer" NO_PROXY=127.0.0.1 no_proxy=127.0.0.1
log="$s/local/ZerozovAdidodAdozuziro/logs/installer.log"

wid=$(wait_for_window "Brelvix Plugin Installer" 30) || { echo "FAIL: no window: $(cat "$s/stderr")"; exit 1; }
read -r x y w h < <(window_geometry "$wid")
page_top=$((y + h - 720))

page_shot() { import -window root -crop "375x720+$x+$page_top" +repage "$1"; }
# purple_box FILE TOP: the bounding box "W H X Y" of the maker's purple below TOP.
purple_box() {
  convert "$1" -crop "375x$((720 - $2))+0+$2" +repage -fuzz 10% -fill white +opaque '#731eff' \
    -trim -format '%w %h %X %Y' info: 2>/dev/null | tr -d '+'
}

if wait_for_log "[frontend] State: NOT_INSTALLED" 30; then
  pass "the page reached the not-installed state"
else
  fail "no NOT_INSTALLED state: $(tail -5 "$log" 2>&1)"
fi
grep -qF "[frontend] Latest plugin version: 1.4.0" "$log" && pass "the service's version reached the page" \
  || fail "no latest version in the log"
# The one purple button below the header: "Install to Illustrator".
button_drawn() {
  local w h
  read -r w h _ <<<"$(purple_box "$1" 420)"
  [ "${w:-0}" -ge 260 ] && [ "${h:-0}" -ge 40 ] && [ "${h:-0}" -le 48 ]
}
shot_until 15 page_shot "$work/not-installed.png" button_drawn || true
read -r bw bh bx by <<<"$(purple_box "$work/not-installed.png" 420)"
by=$((by + 420))
if [ "${bw:-0}" -ge 260 ] && [ "${bh:-0}" -ge 40 ] && [ "${bh:-0}" -le 48 ]; then
  pass "one purple install button ($bw x $bh at $bx,$by)"
else
  fail "no install button found (${bw:-?} x ${bh:-?})"
fi
xdotool mousemove $((x + bx + bw / 2)) $((page_top + by + bh / 2)) click 1

if wait_for_log "[frontend] Plugin installed successfully: version=1.4.0" 30; then
  pass "the install succeeded"
else
  fail "no successful install: $(tail -5 "$log" 2>&1)"
fi
launch_drawn() {
  local h
  read -r _ h _ <<<"$(purple_box "$1" 420)"
  [ "${h:-0}" -ge 40 ] && [ "${h:-0}" -le 48 ]
}
shot_until 15 page_shot "$work/installed.png" launch_drawn || true
read -r iw ih ix iy <<<"$(purple_box "$work/installed.png" 420)"
if [ "${ih:-0}" -ge 40 ] && [ "${ih:-0}" -le 48 ]; then
  pass "one purple launch button ($iw x $ih)"
else
  fail "expected one launch button, purple area ${iw:-?} x ${ih:-?}"
fi

ext="$s/roaming/Adobe/CEP/extensions/com.brelvix.illustrator.cep"
[ -f "$ext/CSXS/manifest.xml" ] && [ -f "$ext/js/main.js" ] && pass "the package is unpacked in the extensions folder" \
  || fail "nothing unpacked in $ext"
[ "$(cat "$ext/.brelvix-version" 2>/dev/null)" = "1.4.0" ] && [ "$(stat -c %s "$ext/.brelvix-version")" = 5 ] \
  && pass "the version file holds exactly 1.4.0" || fail "version file: $(cat "$ext/.brelvix-version" 2>&1)"
grep -q '^/brelvix.zxp$' "$svc/requests" && pass "the package was downloaded" || fail "no package request"

# The page's lines and the command's record, in their order.
order=$(grep -nF -e "[frontend] User initiated plugin install" -e "Command: install_plugin" \
  -e "[frontend] Plugin installed successfully: version=1.4.0" "$log" | cut -d: -f1 | tr '\n' ' ')
read -r a b c <<<"$order"
if [ -n "${c:-}" ] && [ "$a" -lt "$b" ] && [ "$b" -lt "$c" ]; then
  pass "installer.log: the page's line, Command: install_plugin, the page's success line"
else
  fail "log order: $order"
fi
grep -qE '\] \[INFO\] qbauzlc_jqecrj_installer::commands: \[frontend\] State: NOT_INSTALLED$' "$log" \
  && pass "page lines carry the [frontend] prefix under the commands target" || fail "no [frontend] lines"

finish install-flow
