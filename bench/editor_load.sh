#!/usr/bin/env bash
# The open editor's cost to its message thread (see bench/EditorLoad.cpp): every size, palette and
# state, 20 s each (about 5 minutes). Arguments go to the benchmark, e.g. --seconds 5, --size 1400,
# --moving, --open-close 200. Starts Xvfb when there is no display. BUILD picks the build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
bin="${BUILD:-build}/bench/ashfen_editor_load"
[ -x "$bin" ] || { echo "build first: make build ($bin is missing)" >&2; exit 1; }
if [ -n "${DISPLAY:-}" ]; then
    exec "$bin" "$@"
fi
exec xvfb-run -a -s '-screen 0 1600x1600x24' "$bin" "$@"
