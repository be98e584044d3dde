#!/usr/bin/env bash
# Builds the libFuzzer targets in their own clang build (address and undefined-behaviour sanitizers,
# the fuzzer's coverage on all code) and runs each for a bounded time from its committed seed corpus.
#   tests/fuzz/run.sh [BUILD_DIR]      ASHFEN_FUZZ_SECONDS per target (default 20),
#                                      ASHFEN_FUZZ_PARALLEL targets at a time (default 2)
# New inputs the fuzzer finds go to BUILD_DIR/corpus/<target>, crashes to BUILD_DIR/artifacts/; an
# input that crashed belongs in tests/fuzz/corpus/<target> once it is fixed. Every finding fails the
# run, hangs (-timeout) and leaks included.
set -uo pipefail
cd "$(dirname "$0")/../.."
BUILD=${1:-build-fuzz}
SECONDS_EACH=${ASHFEN_FUZZ_SECONDS:-20}
PARALLEL=${ASHFEN_FUZZ_PARALLEL:-2}

if [ ! -f "$BUILD/build.ninja" ]; then
    CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DASHFEN_SANITIZE=fuzzer-no-link,address,undefined -DASHFEN_BUILD_BENCH=OFF > "$BUILD.configure.log" 2>&1 ||
        { cat "$BUILD.configure.log"; exit 1; }
fi
cmake --build "$BUILD" --target ashfen_fuzz ${JOBS:+-j "$JOBS"} || exit 1

# The default run (make test, CI) walks the same inputs every time (-seed=1); ASHFEN_FUZZ_SEED=0
# lets libFuzzer pick a new seed (make check-deep, make fuzz).
mkdir -p "$BUILD/artifacts"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# One target: its log in $BUILD/artifacts/<name>.log, its exit status in <name>.rc.
fuzz_one() {
    local target=$1 name seeds work log home
    name=$(basename "$target")
    seeds=tests/fuzz/corpus/$name
    work=$BUILD/corpus/$name
    log=$BUILD/artifacts/$name.log
    mkdir -p "$work" "$seeds"
    # A fresh temporary HOME: the targets never see a real user's folders.
    home=$(mktemp -d)
    HOME=$home XDG_CONFIG_HOME=$home/.config "$target" "$work" "$seeds" -max_total_time="$SECONDS_EACH" \
        -seed="${ASHFEN_FUZZ_SEED:-1}" \
        -timeout=10 -rss_limit_mb=2048 -max_len=16384 -print_final_stats=1 \
        -artifact_prefix="$BUILD/artifacts/$name-" > "$log" 2>&1
    echo $? > "$BUILD/artifacts/$name.rc"
    rm -rf "$home"
}

targets=()
for target in "$BUILD"/tests/fuzz/fuzz_*; do
    [ -x "$target" ] && targets+=("$target")
done
for target in "${targets[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$PARALLEL" ]; do
        wait -n
    done
    rm -f "$BUILD/artifacts/$(basename "$target").rc"
    fuzz_one "$target" &
done
wait

passed=0
failed=0
total=0
for target in "${targets[@]}"; do
    name=$(basename "$target")
    log=$BUILD/artifacts/$name.log
    work=$BUILD/corpus/$name
    seeds=tests/fuzz/corpus/$name
    rc=$(cat "$BUILD/artifacts/$name.rc" 2>/dev/null || echo 1)
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1)
    if [ "$rc" -eq 0 ]; then
        echo "fuzz $name: ${runs:-?} executions in ${SECONDS_EACH} s, ${cov:-cov: ?}, corpus $(ls "$work" | wc -l) + $(ls "$seeds" | wc -l) seeds"
        passed=$((passed + 1))
        total=$((total + ${runs:-0}))
    else
        echo "FAIL fuzz $name (exit $rc):"
        grep -E 'ERROR|SUMMARY|runtime error|Test unit written|==[0-9]+==' "$log" | head -20
        failed=$((failed + 1))
    fi
done
echo "fuzz: $passed passed, $failed failed, $total executions"
[ "$passed" -gt 0 ] && [ "$failed" -eq 0 ]
