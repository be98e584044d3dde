#!/usr/bin/env bash
# Runs every test of a build through ctest; GUI tests get a virtual X server when there is no display.
# Then the fuzz targets, in their own clang build next to it, for ASHFEN_FUZZ_SECONDS each (default 20,
# two at a time), and the tests where an audio thread meets the message thread again under
# ThreadSanitizer, in a third build next to it (ASHFEN_TSAN_FILTER picks the tests: the Concurrency
# suites by default).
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

cmake -S . -B "$BUILD-tsan" -G Ninja -DASHFEN_SANITIZE=thread -DASHFEN_BUILD_BENCH=OFF \
    > "$BUILD-tsan.configure.log" 2>&1 || { cat "$BUILD-tsan.configure.log"; exit 1; }
cmake --build "$BUILD-tsan" --target ashfen_tests
TSAN_OPTIONS=halt_on_error=1 "$BUILD-tsan/tests/ashfen_tests" --gtest_filter="${ASHFEN_TSAN_FILTER:-Concurrency*}"
