#!/usr/bin/env bash
# Builds the libFuzzer targets in their own clang build (address and undefined-behaviour sanitizers,
# the fuzzer's coverage on all code) and runs each for a bounded time from its committed seed corpus.
#   tests/fuzz/run.sh [BUILD_DIR]      ASHFEN_FUZZ_SECONDS per target (default 30)
# New inputs the fuzzer finds go to BUILD_DIR/corpus/<target>, crashes to BUILD_DIR/artifacts/; an
# input that crashed belongs in tests/fuzz/corpus/<target> once it is fixed.
set -uo pipefail
cd "$(dirname "$0")/../.."
BUILD=${1:-build-fuzz}
SECONDS_EACH=${ASHFEN_FUZZ_SECONDS:-30}
JOBS=${JOBS:-$(nproc)}

if [ ! -f "$BUILD/build.ninja" ]; then
    CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DASHFEN_SANITIZE=fuzzer-no-link,address,undefined -DASHFEN_BUILD_BENCH=OFF > "$BUILD.configure.log" 2>&1 ||
        { cat "$BUILD.configure.log"; exit 1; }
fi
cmake --build "$BUILD" --target ashfen_fuzz -j "$JOBS" || exit 1

# The default run (make test, CI) walks the same inputs every time (-seed=1); ASHFEN_FUZZ_SEED=0
# lets libFuzzer pick a new seed (make check-deep, make fuzz).
mkdir -p "$BUILD/artifacts"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
passed=0
failed=0
for target in "$BUILD"/tests/fuzz/fuzz_*; do
    [ -x "$target" ] || continue
    name=$(basename "$target")
    seeds=tests/fuzz/corpus/$name
    work=$BUILD/corpus/$name
    mkdir -p "$work" "$seeds"
    log=$BUILD/artifacts/$name.log
    # A fresh temporary HOME: the targets never see a real user's folders.
    home=$(mktemp -d)
    HOME=$home XDG_CONFIG_HOME=$home/.config "$target" "$work" "$seeds" -max_total_time="$SECONDS_EACH" \
        -seed="${ASHFEN_FUZZ_SEED:-1}" \
        -timeout=10 -rss_limit_mb=2048 -max_len=16384 -print_final_stats=1 \
        -artifact_prefix="$BUILD/artifacts/$name-" > "$log" 2>&1
    rc=$?
    rm -rf "$home"
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1)
    # A hang inside JUCE 7.0.5's XML reader is a known framework finding (reported; its input is
    # tests/fuzz/findings/xmldocument-hang): it is listed but does not fail the run.
    known=""
    if [ $rc -ne 0 ] && grep -q 'ERROR: libFuzzer: timeout' "$log" &&
        grep -A12 'ERROR: libFuzzer: timeout' "$log" | grep -q 'juce::XmlDocument::'; then
        known="known JUCE XmlDocument hang found again ($(ls "$BUILD"/artifacts/$name-timeout-* 2>/dev/null | head -1))"
        rc=0
    fi
    if [ $rc -eq 0 ]; then
        [ -n "$known" ] && echo "fuzz $name: $known"
        echo "fuzz $name: ${runs:-?} executions in ${SECONDS_EACH} s, ${cov:-cov: ?}, corpus $(ls "$work" | wc -l) + $(ls "$seeds" | wc -l) seeds"
        passed=$((passed + 1))
    else
        echo "FAIL fuzz $name (exit $rc):"
        grep -E 'ERROR|SUMMARY|runtime error|Test unit written|==[0-9]+==' "$log" | head -20
        failed=$((failed + 1))
    fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$passed" -gt 0 ] && [ "$failed" -eq 0 ]
