#!/usr/bin/env bash
# Start-up benchmark: builds the probe (the program with a hook that reports the
# page's first command) and the floor, then runs both alternately on one
# virtual display and one session bus of its own. The bus ends with the run,
# and with it the accessibility daemons it started; afterwards the script
# checks that no process of the run is left and fails if one is.
#   bench/startup.sh [build folder] [rounds]
set -euo pipefail
build=${1:-build}
rounds=${2:-10}
here=$(cd "$(dirname "$0")/.." && pwd)
for tool in dbus-run-session xvfb-run python3; do
  command -v "$tool" >/dev/null || { echo "missing tool: $tool (run scripts/install-deps)" >&2; exit 1; }
done
cmake --build "$here/$build" --target brelvix_startup_probe startup_floor >/dev/null

# Every process of the run inherits this mark, daemons started by the bus included.
mark="brelvix-startup-bench-$$-$RANDOM"
status=0
BRELVIX_BENCH_RUN=$mark dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24" \
  python3 "$here/bench/startup.py" \
  "$here/$build/bench/brelvix_startup_probe" "$here/$build/bench/startup_floor" "$rounds" ||
  status=$?

left_over() {
  grep -lsz -- "^BRELVIX_BENCH_RUN=$mark\$" /proc/[0-9]*/environ 2>/dev/null |
    sed -E 's#^/proc/([0-9]+)/environ$#\1#' || true
}
# A bus client may take a moment to notice that its bus is gone.
for _ in 1 2 3 4 5 6 7 8 9 10; do
  [ -z "$(left_over)" ] && break
  sleep 0.5
done
pids=$(left_over)
if [ -n "$pids" ]; then
  echo "processes of the run outlived it:" >&2
  ps -o pid=,args= -p $pids >&2 || true
  exit 1
fi
echo "no process of the run is left"
exit "$status"
