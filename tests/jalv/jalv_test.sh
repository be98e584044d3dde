#!/usr/bin/env bash
# A third-party LV2 host: jalv on a private JACK server with the dummy driver, all on this machine.
# The built bundle is loaded headless with controls set on the command line, a test signal is played
# through it with ecasound and recorded, and the recording is measured (level, no NaN or Inf).
# Every wait is bounded; the server is stopped by its PID and its log is capped.
#   jalv_test.sh BUNDLE URI
set -uo pipefail
bundle=$1
uri=$2
rate=48000

dir=$(mktemp -d)
server="ashfen-jalv-$$"
jackd_pid=""
cleanup() {
    # Stop what this script started, by PID; never leave a server behind.
    for pid in ${jalv_pids:-} $jackd_pid; do
        kill "$pid" 2>/dev/null
    done
    for pid in ${jalv_pids:-} $jackd_pid; do
        for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$pid" 2>/dev/null
    done
    rm -rf "$dir"
}
trap cleanup EXIT

fail() { echo "FAIL: $*"; [ -f "$dir/jackd.log" ] && tail -c 2000 "$dir/jackd.log"; exit 1; }

mkdir -p "$dir/lv2" "$dir/home"
ln -s "$bundle" "$dir/lv2/ashfen.lv2"
export HOME="$dir/home" XDG_CONFIG_HOME="$dir/home/.config" LV2_PATH="$dir/lv2"
export JACK_DEFAULT_SERVER="$server" JACK_NO_START_SERVER=1

# The log is capped: a wedged server once wrote a huge one here.
jackd --no-realtime -n "$server" -d dummy -r "$rate" -p 256 2>&1 | head -c 200000 > "$dir/jackd.log" &
jackd_pid=$(pgrep -n -f -- "-n $server -d dummy" || true)
for _ in $(seq 100); do
    jack_lsp >/dev/null 2>&1 && break
    sleep 0.1
done
[ -n "$jackd_pid" ] || jackd_pid=$(pgrep -n -f -- "-n $server -d dummy" || true)
jack_lsp >/dev/null 2>&1 || fail "the JACK dummy server did not come up within 10 s"

passed=0
failed=0
jalv_pids=""

# One case: a client name, its -c settings, and the expected output/input RMS ratio.
run_case() {
    local name=$1 settings=$2 ratio=$3
    local args=()
    for s in $settings; do args+=(-c "$s"); done
    # -s keeps the -c values for patch properties; -U with a UI that does not exist keeps it headless;
    # stdin stays open as long as the sleep runs, so jalv stays up that long and no longer.
    jalv -s -U urn:none -x -n "$name" "${args[@]}" "$uri" < <(sleep 45) > "$dir/$name.log" 2>&1 &
    local pid=$!
    jalv_pids="$jalv_pids $pid"
    for _ in $(seq 300); do
        jack_lsp 2>/dev/null | grep -q "^$name:audio_out_2$" && break
        sleep 0.1
    done
    if ! jack_lsp 2>/dev/null | grep -q "^$name:audio_out_2$"; then
        echo "FAIL [$name]: jalv did not register its ports within 30 s"; cat "$dir/$name.log"
        failed=$((failed + 1)); return
    fi
    if grep -q "unknown control" "$dir/$name.log"; then
        echo "FAIL [$name]: jalv ignored a control"; cat "$dir/$name.log"
        failed=$((failed + 1)); return
    fi
    timeout 30 ecasound -q -f:f32,2,$rate -a:p -i "$dir/in.wav" -o "jack,$name" -a:r -i "jack,$name" \
        -o "$dir/$name.wav" -t:2.5 > "$dir/$name.eca.log" 2>&1
    kill "$pid" 2>/dev/null
    if [ ! -s "$dir/$name.wav" ]; then
        echo "FAIL [$name]: no recording"; cat "$dir/$name.eca.log"
        failed=$((failed + 1)); return
    fi
    # The recording starts up to a JACK period late and ends early: measure its steady middle.
    if python3 - "$dir/$name.wav" "$ratio" "$name" <<'PY'
import math, struct, sys
path, want, name = sys.argv[1], float(sys.argv[2]), sys.argv[3]
data = open(path, 'rb').read()
pos, fmt, frames = 12, None, None
while pos + 8 <= len(data):
    tag, size = data[pos:pos + 4], struct.unpack('<I', data[pos + 4:pos + 8])[0]
    body = data[pos + 8:pos + 8 + size]
    if tag == b'fmt ':
        fmt = struct.unpack('<HHIIHH', body[:16])
    elif tag == b'data':
        frames = body
        break
    pos += 8 + size + (size & 1)
assert fmt and fmt[0] == 3 and fmt[5] == 32 and fmt[1] == 2, f'unexpected format {fmt}'
count = len(frames) // 4
x = struct.unpack(f'<{count}f', frames[:count * 4])
bad = sum(1 for v in x if not math.isfinite(v))
rate = fmt[2]
mid = [v for v in x[2 * int(0.5 * rate):2 * int(1.5 * rate)]]
rms = math.sqrt(sum(v * v for v in mid) / max(1, len(mid)))
peak = max(abs(v) for v in x if math.isfinite(v)) if count else 0.0
ratio = rms / (0.25 / math.sqrt(2))
print(f'[{name}] {count // 2} frames, rms {rms:.5f} (ratio {ratio:.4f}, want {want}), peak {peak:.4f}, non-finite {bad}')
sys.exit(0 if bad == 0 and abs(ratio - want) < 0.03 * max(want, 0.1) and peak <= 1.5 else 1)
PY
    then passed=$((passed + 1)); else echo "FAIL [$name]"; failed=$((failed + 1)); fi
}

sox -n -r $rate -c 2 -b 32 -e floating-point "$dir/in.wav" synth 2.5 sine 1000 vol 0.25 || fail "sox could not make the test signal"

# With the wet path off the input comes back as it went in.
run_case unity "ashfen_dryWet=0" 1.0
# The same with the volume at -6 dB: half the level.
run_case volume "ashfen_dryWet=0 ashfen_volume=-6.0206" 0.5

echo "jalv: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
