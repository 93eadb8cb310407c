# Helpers for scripts that drive the program's window under X (sourced).

. "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

require_tools() {
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      echo "missing tool: $tool (run scripts/install-deps)" >&2
      return 1
    fi
  done
}

# wait_for_window NAME [SECONDS]: prints the id of the first visible window with that name.
wait_for_window() {
  local name=$1 limit=${2:-30} id=""
  for _ in $(seq 1 $((limit * 10))); do
    id=$(xdotool search --onlyvisible --name "^${name}\$" 2>/dev/null | head -1 || true)
    if [ -n "$id" ]; then echo "$id"; return 0; fi
    sleep 0.1
  done
  return 1
}

# window_geometry ID: prints "X Y WIDTH HEIGHT".
window_geometry() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/{x=$4} /Absolute upper-left Y/{y=$4}
    /Width:/{w=$2} /Height:/{h=$2} END{print x, y, w, h}'
}

# screenshot_window ID FILE: the window's area of the screen as PNG.
screenshot_window() {
  local x y w h
  read -r x y w h < <(window_geometry "$1")
  import -window root -crop "${w}x${h}+${x}+${y}" +repage "$2"
}

# pixel FILE X Y: prints the colour at (X, Y) as rrggbb.
pixel() {
  convert "$1" -crop "1x1+$2+$3" -depth 8 txt:- | grep -o '#[0-9A-Fa-f]\{6\}' | head -1 | tr -d '#' \
    | tr 'A-F' 'a-f'
}

# run_in_sandbox SANDBOX EXE [VAR=value...]: starts EXE in the background with
# the backend's folders (application data, desktop, temporary files, registry,
# C: drive, home) inside SANDBOX and extra variables after; its output goes to
# SANDBOX/stdout and SANDBOX/stderr. Sets $program_pid.
run_in_sandbox() {
  local s=$1 exe=$2
  shift 2
  mkdir -p "$s/local" "$s/roaming" "$s/temp" "$s/home" "$s/desktop" "$s/c"
  env HOME="$s/home" XDG_DATA_HOME="$s/home/.local/share" XDG_CONFIG_HOME="$s/home/.config" \
    XDG_CACHE_HOME="$s/home/.cache" LOCALAPPDATA="$s/local" APPDATA="$s/roaming" TMP="$s/temp" \
    XDG_DESKTOP_DIR="$s/desktop" BRELVIX_REGISTRY="$s/registry.reg" BRELVIX_DRIVE_C="$s/c" "$@" \
    "$exe" >"$s/stdout" 2>"$s/stderr" &
  program_pid=$!
}

# wait_for_log TEXT SECONDS: true once the file named by $log holds a line with TEXT.
wait_for_log() {
  for _ in $(seq 1 $(($2 * 10))); do
    grep -qF -- "$1" "$log" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

# shot_until SECONDS SHOOT FILE CHECK...: takes the screenshot SHOOT FILE again
# until CHECK FILE succeeds or SECONDS have passed; the last picture stays in
# FILE. The page draws on its own time after the log line that a script waits
# for, and on a loaded machine a fixed pause before one picture is not enough.
shot_until() {
  local limit=$1 shoot=$2 file=$3
  shift 3
  for _ in $(seq 1 $((limit * 4))); do
    "$shoot" "$file"
    "$@" "$file" && return 0
    sleep 0.25
  done
  return 1
}

# end_run PID...: a whole-program script's EXIT trap: ends the processes it
# started (empty ids are passed over), keeps the screenshots in the folder
# named by BRELVIX_E2E_KEEP if set, and removes $work.
end_run() {
  local p
  for p in "$@"; do [ -n "$p" ] && kill "$p" 2>/dev/null; done
  [ -n "${BRELVIX_E2E_KEEP:-}" ] && cp "$work"/*.png "$BRELVIX_E2E_KEEP"/ 2>/dev/null
  rm -rf "$work"
}
