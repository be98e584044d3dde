#!/usr/bin/env bash
# Runs every test of a build through ctest; GUI tests get a virtual X server when there is no display.
# Then the fuzz targets, in their own clang build next to it, for ASHFEN_FUZZ_SECONDS each (default 20,
# two at a time).
set -euo pipefail
BUILD=${1:-build}
cd "$(dirname "$0")/.."
args=(--test-dir "$BUILD" --output-on-failure -j "$(nproc)" --timeout 900)
if [ -z "${DISPLAY:-}" ]; then
    xvfb-run -a -s '-screen 0 1600x1400x24' ctest "${args[@]}"
else
    ctest "${args[@]}"
fi
bash tests/fuzz/run.sh "$BUILD-fuzz"
