#!/usr/bin/env bash
# Start-up benchmark: builds the probe (the program with a hook that reports the
# page's first command) and the floor, then runs both alternately on one
# virtual display.   bench/startup.sh [build folder] [rounds]
set -euo pipefail
build=${1:-build}
rounds=${2:-10}
here=$(cd "$(dirname "$0")/.." && pwd)
for tool in xvfb-run python3; do
  command -v "$tool" >/dev/null || { echo "missing tool: $tool (run scripts/install-deps)" >&2; exit 1; }
done
cmake --build "$here/$build" --target brelvix_startup_probe startup_floor >/dev/null
exec xvfb-run -a -s "-screen 0 1280x1024x24" python3 "$here/bench/startup.py" \
  "$here/$build/bench/brelvix_startup_probe" "$here/$build/bench/startup_floor" "$rounds"
