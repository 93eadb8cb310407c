#!/usr/bin/env bash
# Whole-program tests: the real binary on a virtual display, each start in a
# sandbox of its own. Run through scripts/test-e2e.
set -uo pipefail
build_dir=$1
here=$(cd "$(dirname "$0")/../.." && pwd)
. "$here/scripts/lib/window.sh"
exe="$build_dir/brelvix-plugin-installer"
work=$(mktemp -d)

pid=""
trap 'end_run "$pid"' EXIT


# start_program SANDBOX [VAR=value...]: starts the program with the sandbox's
# folders and waits for its window; sets $pid and $wid.
start_program() {
  local sandbox=$1; shift
  run_in_sandbox "$sandbox" "$exe" "$@"
  pid=$program_pid
  wid=$(wait_for_window "Brelvix Plugin Installer" 30) || wid=""
}

stop_program() { kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; pid=""; }

# The banner names the system the program is built for: linux here.
banner_re='^\[[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3}\] \[INFO\] qbauzlc_jqecrj_installer: Brelvix Plugin Installer v0\.0\.54 starting \(os=linux, arch=x86_64\)$'

# --- The window ---------------------------------------------------------------------
s="$work/window"
start_program "$s"
if [ -z "$wid" ]; then
  fail "the window did not appear: $(cat "$s/stderr")"
else
  read -r x y w h < <(window_geometry "$wid")
  read -r sw sh < <(xwininfo -root | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w, h}')
  [ "$w" -eq 375 ] && pass "window width 375" || fail "window width $w"
  # The page area is 720 high; the menu bar sits above it.
  if [ "$h" -gt 720 ] && [ "$h" -lt 780 ]; then pass "window height $h (page 720 + menu bar)"; else fail "window height $h"; fi
  dx=$(( x - (sw - w) / 2 )); dy=$(( y - (sh - h) / 2 ))
  if [ "${dx#-}" -le 1 ] && [ "${dy#-}" -le 1 ]; then pass "centred at $x,$y"; else fail "not centred: $x,$y on ${sw}x${sh}"; fi
  hints=$(xprop -id "$wid" WM_NORMAL_HINTS)
  min=$(echo "$hints" | sed -n 's/.*minimum size: \([0-9]* by [0-9]*\).*/\1/p')
  max=$(echo "$hints" | sed -n 's/.*maximum size: \([0-9]* by [0-9]*\).*/\1/p')
  if [ -n "$min" ] && [ "$min" = "$max" ]; then pass "not resizable ($min)"; else fail "resizable: $hints"; fi
  menu=$((h - 720))
  # The header's logo: a disc of the maker's purple in the page's upper half,
  # centred; where exactly depends on how tall the state's text is.
  purple_share() {
    convert "$1" -crop "120x360+127+$((menu + 60))" +repage \
      -fill white -opaque '#731eff' -fill black +opaque white -format '%[fx:mean]' info:
  }
  window_shot() { screenshot_window "$wid" "$1"; }
  title_darkness() { convert "$1" -crop "200x30+88+$((menu + 340))" -format '%[fx:minima.r]' info:; }
  # The page settles after its state's text arrives: logo and title both in place.
  page_drawn() {
    awk "BEGIN{exit !($(purple_share "$1") > 0.05 && $(title_darkness "$1") < 0.2)}"
  }
  shot_until 20 window_shot "$work/window.png" page_drawn || true
  purple=$(purple_share "$work/window.png")
  awk "BEGIN{exit !($purple > 0.05)}" && pass "logo drawn" || fail "no purple logo (share $purple)"
  corner=$(pixel "$work/window.png" 5 $((menu + 100)))
  [ "$corner" = "ffffff" ] && pass "white page background" || fail "page background is $corner"
  title_dark=$(title_darkness "$work/window.png")
  awk "BEGIN{exit !($title_dark < 0.2)}" && pass "title text drawn" || fail "no dark title text ($title_dark)"
fi
stop_program
log="$s/local/ZerozovAdidodAdozuziro/logs/installer.log"
if head -1 "$log" 2>/dev/null | grep -Eq "$banner_re"; then pass "banner opens the log"; else fail "no banner: $(head -1 "$log" 2>&1)"; fi

# --- Rotation at start ---------------------------------------------------------------
for size in 2097152 2097153; do
  s="$work/rotate-$size"
  logs="$s/local/ZerozovAdidodAdozuziro/logs"
  mkdir -p "$logs"
  { head -c $((size - 1)) /dev/zero | tr '\0' 'x'; echo; } >"$logs/installer.log"
  start_program "$s"
  [ -n "$wid" ] || fail "window did not appear ($size)"
  sleep 0.5
  stop_program
  if [ "$size" -eq 2097152 ]; then
    [ ! -e "$logs/installer.log.old" ] && pass "a log of 2097152 bytes keeps its name" || fail "rotated at 2097152"
    sed -n 2p "$logs/installer.log" | grep -Eq "$banner_re" && [ "$(head -c 10 "$logs/installer.log")" = "xxxxxxxxxx" ] \
      && pass "banner appended to the kept log" || fail "kept log lacks the banner"
  else
    [ "$(stat -c %s "$logs/installer.log.old" 2>/dev/null)" = "2097153" ] \
      && pass "a log of 2097153 bytes became installer.log.old" || fail "no installer.log.old"
    head -1 "$logs/installer.log" | grep -Eq "$banner_re" && pass "banner opens the new log" || fail "new log lacks the banner"
  fi
done

# --- No local application-data folder -------------------------------------------------
s="$work/nolog"
start_program "$s" LOCALAPPDATA=
[ -n "$wid" ] && pass "starts without a local application-data folder" || fail "no window without LOCALAPPDATA: $(cat "$s/stderr")"
sleep 1
stop_program
found=$(find "$s" -name 'installer.log*' -o -name ZerozovAdidodAdozuziro | head -1)
[ -z "$found" ] && pass "no log written anywhere" || fail "a log was written: $found"

finish whole-program
