#!/usr/bin/env bash
# The self-update through the page: a variant of the program built with a
# loopback update host and a test key checks a local HTTPS server, offers the
# newer version, downloads it with a percentage shown, replaces its own file
# and restarts into it. Run through scripts/test-e2e.
set -uo pipefail
build_dir=$1
here=$(cd "$(dirname "$0")/../.." && pwd)
. "$here/scripts/lib/window.sh"
require_tools openssl minisign python3 cmake sha256sum base64 || exit 1
work=$(mktemp -d)
server_pid=""
program_pid=""
trap 'end_run "$program_pid" "$server_pid"' EXIT

quiet() { "$@" >"$work/tool.out" 2>&1 || { cat "$work/tool.out"; echo "FAIL: $*"; exit 1; }; }

# --- The update host: a test CA, a certificate for 127.0.0.1, a signing key ------------
host="$work/host"
mkdir -p "$host"
ec=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
quiet openssl req -x509 "${ec[@]}" -keyout "$host/ca.key" -out "$host/ca.pem" -days 30 \
  -subj "/CN=Brelvix e2e CA" -addext basicConstraints=critical,CA:TRUE \
  -addext keyUsage=critical,keyCertSign,cRLSign
quiet openssl req "${ec[@]}" -keyout "$host/server.key" -out "$host/server.csr" -subj /CN=127.0.0.1
echo "subjectAltName=IP:127.0.0.1" >"$host/server.ext"
quiet openssl x509 -req -in "$host/server.csr" -CA "$host/ca.pem" -CAkey "$host/ca.key" \
  -CAcreateserial -out "$host/server.pem" -days 30 -extfile "$host/server.ext"
. "$here/tests/e2e/lib/variant.sh"
# The public key is built into the variant, so the key pair stays with it.
keys="$variant/update-key"
if [ ! -s "$keys/update.pub" ] || [ ! -s "$keys/update.key" ]; then
  mkdir -p "$keys"
  quiet minisign -G -f -W -p "$keys/update.pub" -s "$keys/update.key"
fi

python3 "$here/tests/e2e/lib/update_server.py" "$host" "$host/server.pem" "$host/server.key" \
  "$host/port" "$(variant_port BRELVIX_UPDATE_URL)" 2>"$host/server.err" &
server_pid=$!
for _ in $(seq 1 100); do [ -s "$host/port" ] && break; sleep 0.1; done
port=$(cat "$host/port" 2>/dev/null) || { echo "FAIL: the update server did not start: $(cat "$host/server.err")"; exit 1; }

# --- The program built for that host ------------------------------------------------------
echo "building the variant for https://127.0.0.1:$port in $variant"
build_variant -DBRELVIX_UPDATE_URL="https://127.0.0.1:$port/latest.json" \
  -DBRELVIX_UPDATE_PUBKEY="$(base64 -w0 "$keys/update.pub")" || exit 1

# The new version: the same program with bytes of its own after the end, so
# that its file tells apart from the one it replaces.
cp "$variant/brelvix-plugin-installer" "$host/payload"
printf '\nbrelvix e2e new program\n' >>"$host/payload"
quiet minisign -S -s "$keys/update.key" -m "$host/payload" -x "$host/payload.minisig" \
  -t "brelvix-plugin-installer 0.0.55"
cat >"$host/latest.json" <<JSON
{"version":"0.0.55","notes":"The e2e update","pub_date":"2026-01-02T03:04:05Z",
 "platforms":{"linux-x86_64":{"url":"https://127.0.0.1:$port/payload",
   "signature":"$(base64 -w0 "$host/payload.minisig")"}}}
JSON

# --- Start the installed program ------------------------------------------------------------
s="$work/sandbox"
mkdir -p "$s/app"
cp "$variant/brelvix-plugin-installer" "$s/app/brelvix-plugin-installer"
exe="$s/app/brelvix-plugin-installer"
run_in_sandbox "$s" "$exe" CURL_CA_BUNDLE="$host/ca.pem" NO_PROXY=127.0.0.1 no_proxy=127.0.0.1
log="$s/local/ZerozovAdidodAdozuziro/logs/installer.log"

wid=$(wait_for_window "Brelvix Plugin Installer" 30) || { echo "FAIL: no window: $(cat "$s/stderr")"; exit 1; }
sleep 3
read -r x y w h < <(window_geometry "$wid")
page_top=$((y + h - 720))

# The panel's row: the bottom-left corner of the page.
panel() { import -window root -crop "340x40+$x+$((page_top + 660))" +repage "$1"; }
# purple_box FILE: the bounding box "W H X Y" of the maker's purple, or nothing.
purple_box() {
  convert "$1" -fuzz 20% -fill white +opaque '#731eff' -fill black -opaque '#731eff' -trim \
    -format '%w %h %X %Y' info: 2>/dev/null | tr -d '+'
}
has_purple() {
  local count
  count=$(convert "$1" -fuzz 20% -fill white +opaque '#731eff' -fill black -opaque '#731eff' \
    -negate -format '%[fx:int(mean*w*h)]' info:)
  [ "$count" -gt 0 ]
}

# "Check for updates" sits 20 px from the page's left and bottom edges.
xdotool mousemove $((x + 45)) $((page_top + 720 - 26)) click 1
if wait_for_log "[INFO] brelvix_updater: Update 0.0.55 found (current version 0.0.54)" 20; then
  pass "the check offers v0.0.55"
else
  fail "no update offered: $(tail -5 "$log")"
fi
grep -qF "[DEBUG] brelvix_updater: Searching for updater target 'linux-x86_64' in release data" "$log" \
  && pass "the platform entry was looked up as linux-x86_64" || fail "no target lookup in the log"
grep -q "^/latest.json brelvix-plugin-installer-updater/0.0.54$" "$host/requests" \
  && pass "the manifest was asked for with the updater's user agent" \
  || fail "manifest request: $(cat "$host/requests" 2>&1)"
# The pointer leaves the panel: where "Check for updates" was, the offer may
# now stand, drawn in its pointer colour instead of purple.
xdotool mousemove $((x + 187)) $((page_top + 300))
offer_drawn() { [ -n "$(purple_box "$1")" ] && has_purple "$1"; }
shot_until 10 panel "$work/offered.png" offer_drawn || true
box=$(purple_box "$work/offered.png")
if [ -n "$box" ] && has_purple "$work/offered.png"; then
  pass "\"v0.0.55 available\" with the purple \"Download & Install\" ($box)"
else
  fail "no Download & Install button in the panel"
fi

# Press "Download & Install" in the middle of the purple text.
read -r bw bh bx by <<<"${box:-0 0 0 0}"
xdotool mousemove $((x + bx + bw / 2)) $((page_top + 660 + by + bh / 2)) click 1
wait_for_log "Downloading update 0.0.55 from https://127.0.0.1:$port/payload" 10 \
  && pass "the download started" || fail "the download did not start"
size=$(stat -c %s "$host/payload")
sleep 0.4
panel "$work/downloading-1.png"
sleep 0.8
panel "$work/downloading-2.png"
if ! has_purple "$work/downloading-1.png" && ! has_purple "$work/downloading-2.png"; then
  pass "the offer gave way to \"Downloading... n%\""
else
  fail "the offer is still shown while downloading"
fi
diff_pixels=$(compare -metric AE "$work/downloading-1.png" "$work/downloading-2.png" null: 2>&1 || true)
[ "${diff_pixels%% *}" != "0" ] && pass "the percentage moves ($diff_pixels pixels changed)" \
  || fail "the percentage did not change"

# The restart: the same process starts afresh from the new file.
if wait_for_log "[INFO] brelvix_updater: Installed update 0.0.55 as $exe" 30; then
  pass "downloaded, verified and installed"
else
  fail "no completion: $(tail -5 "$log")"
fi
grep -qF "Downloaded $size bytes" "$log" && grep -qF "Signature of update 0.0.55 verified" "$log" \
  && pass "all $size bytes arrived and their signature holds" || fail "size or signature not logged"
# The page's own records; the last one follows the native completion.
for line in "Installer update available: v0.0.55 (current_version=0.0.54)" \
  "Installer update download started, content_length=$size" \
  "Installer update downloaded and installed ($size bytes), relaunching"; do
  wait_for_log "[frontend] $line" 10 && pass "page: $line" || fail "the page did not log: $line"
done
for _ in $(seq 1 100); do
  [ "$(grep -c 'Brelvix Plugin Installer v0.0.54 starting' "$log")" -ge 2 ] && break
  sleep 0.1
done
[ "$(grep -c 'Brelvix Plugin Installer v0.0.54 starting' "$log")" -eq 2 ] \
  && pass "a second banner in installer.log" || fail "banners: $(grep -c starting "$log")"
[ "$(sha256sum <"$exe")" = "$(sha256sum <"$host/payload")" ] \
  && pass "the new program file is in place" || fail "the program file was not replaced"
[ -x "$exe" ] && pass "the new program file is executable" || fail "not executable"
[ "$(ls -A "$s/app")" = "brelvix-plugin-installer" ] && pass "nothing else left beside it" \
  || fail "left beside the program: $(ls -A "$s/app")"
[ "$(readlink "/proc/$program_pid/exe")" = "$exe" ] && pass "the running image is the new file" \
  || fail "running image: $(readlink "/proc/$program_pid/exe")"
wait_for_window "Brelvix Plugin Installer" 30 >/dev/null && pass "the window is back" \
  || fail "no window after the restart"

# The panel as it looked, for a look after the run.
mkdir -p "$variant/screens" && cp "$work"/*.png "$variant/screens/" 2>/dev/null

if [ "$failures" -ne 0 ]; then
  echo "--- log"; cat "$log"; echo "--- stderr"; cat "$s/stderr"
fi
finish self-update
