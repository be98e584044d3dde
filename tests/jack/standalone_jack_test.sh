#!/usr/bin/env bash
# The standalone app as a JACK client: on a private JACK server with the dummy driver and a private
# X server (the app opens its window), with its device settings pointing at JACK. Its two inputs
# and two outputs must appear in the graph, a sine played through it with ecasound must come back
# at the level an offline render of the same sine has, and SIGINT must make it quit on its own
# (exit status 0, its ports gone). Every wait is bounded; what this script starts is stopped by its
# PID; the logs are capped.
#   standalone_jack_test.sh STANDALONE RENDER
set -uo pipefail
app=$1
render=$2
rate=48000
period=256

dir=$(mktemp -d)
# A server name of its own, so that runs in parallel (ctest -j) never meet.
server="ashfen-standalone-$$-$RANDOM"
jackd_pid=""
xvfb_pid=""
xvfb_run_pid=""
app_pid=""
cleanup() {
    for pid in $app_pid $xvfb_pid $xvfb_run_pid $jackd_pid; do
        kill "$pid" 2>/dev/null
    done
    for pid in $app_pid $xvfb_pid $xvfb_run_pid $jackd_pid; do
        for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$pid" 2>/dev/null
    done
    rm -rf "$dir"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*"
    for log in jackd.log app.log eca.log; do
        [ -s "$dir/$log" ] && { echo "--- $log"; tail -c 3000 "$dir/$log"; }
    done
    exit 1
}

for tool in jackd jack_lsp ecasound xvfb-run sox python3; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/setup.sh installs it)"
done
[ -x "$app" ] || fail "no standalone app at $app"

mkdir -p "$dir/home/.config"
export HOME="$dir/home" XDG_CONFIG_HOME="$dir/home/.config"
export JACK_DEFAULT_SERVER="$server" JACK_NO_START_SERVER=1

# Servers started at the same moment (ctest -j) share JACK's registry and can trip over each other:
# a server that does not answer within 10 s is stopped and started again, three times at most.
for attempt in 1 2 3; do
    jackd --no-realtime -n "$server" -d dummy -r "$rate" -p "$period" 2>&1 | head -c 200000 > "$dir/jackd.log" &
    up=""
    for _ in $(seq 100); do
        jackd_pid=$(pgrep -n -f -- "-n $server -d dummy" || true)
        [ -n "$jackd_pid" ] && jack_lsp >/dev/null 2>&1 && { up=1; break; }
        sleep 0.1
    done
    [ -n "$up" ] && break
    echo "the JACK dummy server did not answer within 10 s (attempt $attempt)"
    tail -c 1000 "$dir/jackd.log"
    if [ -n "$jackd_pid" ]; then
        kill "$jackd_pid" 2>/dev/null
        for _ in $(seq 50); do kill -0 "$jackd_pid" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$jackd_pid" 2>/dev/null
    fi
    jackd_pid=""
    sleep "0.$((RANDOM % 10))"
done
[ -n "$up" ] || fail "the JACK dummy server did not come up"

# The app's device settings, where the framework's standalone wrapper keeps them: JACK, connected
# to the server's own ports, the input heard (the wrapper mutes it unless told otherwise).
cat > "$HOME/.config/ashfen.settings" <<XML
<?xml version="1.0" encoding="UTF-8"?>

<PROPERTIES>
  <VALUE name="audioSetup">
    <DEVICESETUP deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system"
                 audioDeviceRate="$rate" audioDeviceBufferSize="$period"/>
  </VALUE>
  <VALUE name="shouldMuteInput" val="0"/>
</PROPERTIES>
XML

# jack_lsp with its arguments; a client of a busy server can fail to connect now and then, so it
# is tried again (up to 5 s) until it does.
lsp() {
    local out
    for _ in $(seq 50); do
        out=$(jack_lsp "$@" 2>/dev/null) && { printf '%s\n' "$out"; return 0; }
        sleep 0.1
    done
    return 1
}
ports() { lsp | grep '^ashfen:' | sort | tr '\n' ' '; }

# The app runs in its own X server (numbers tried from one of its own, so parallel runs rarely
# race for one): its window stays off any display other tests share. The inner shell writes its
# PID and becomes the app, so the signals below reach the app itself; xvfb-run passes the app's
# exit status on.
start_app() {
    rm -f "$dir/app.pid" "$dir/app.rc" "$dir/xvfb-run.pid"
    (
        xvfb-run -a -n $((200 + $$ % 700)) -s "-screen 0 1280x1024x24" \
            bash -c 'echo $$ > "$1"; exec "$2"' _ "$dir/app.pid" "$app" &
        echo $! > "$dir/xvfb-run.pid"
        wait $!
        echo $? > "$dir/app.rc"
    ) 2>&1 | head -c 200000 > "$dir/app.log" &
    for _ in $(seq 100); do
        [ -s "$dir/app.pid" ] && break
        sleep 0.1
    done
    app_pid=$(cat "$dir/app.pid" 2>/dev/null || true)
    xvfb_run_pid=$(cat "$dir/xvfb-run.pid" 2>/dev/null || true)
    xvfb_pid=$([ -n "$xvfb_run_pid" ] && pgrep -o -P "$xvfb_run_pid" -x Xvfb 2>/dev/null || true)
    [ -n "$app_pid" ]
}
stop_app() {
    for pid in $app_pid $xvfb_pid $xvfb_run_pid; do kill "$pid" 2>/dev/null; done
    for pid in $app_pid $xvfb_pid $xvfb_run_pid; do
        for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$pid" 2>/dev/null
    done
    app_pid="" xvfb_pid="" xvfb_run_pid=""
}

# The framework looks for JACK's ports once, as the app starts: when its look-up client could not
# reach a busy server then, the app has no JACK device. Such a start is tried again, three times
# at most, 20 s each.
want="ashfen:in_1 ashfen:in_2 ashfen:out_1 ashfen:out_2 "
got=""
for attempt in 1 2 3; do
    start_app || fail "the app did not start within 10 s"
    start=$SECONDS
    while [ $((SECONDS - start)) -lt 20 ]; do
        got=$(ports)
        [ "$got" = "$want" ] && break
        kill -0 "$app_pid" 2>/dev/null || break
        sleep 0.1
    done
    [ "$got" = "$want" ] && break
    echo "the app's JACK ports are \"$got\" after $((SECONDS - start)) s (attempt $attempt)"
    stop_app
done
[ "$got" = "$want" ] || fail "the app's JACK ports never were its two inputs and two outputs"
# Which way each port points.
directions=$(lsp -p | awk '/^ashfen:/ { port = $1; next } port != "" && /properties:/ {
    print port, ($0 ~ /input/ ? "input" : "output"); port = "" }' | sort | tr '\n' ' ')
[ "$directions" = "ashfen:in_1 input ashfen:in_2 input ashfen:out_1 output ashfen:out_2 output " ] \
    || fail "port directions: $directions"

# A 411 Hz sine (the band "init" opens) through the app, recorded, and the same offline.
sox -n -r "$rate" -c 2 -b 32 -e floating-point "$dir/in.wav" synth 3 sine 411 vol 0.25 \
    || fail "sox could not make the test signal"
timeout 30 ecasound -q -f:f32,2,$rate -a:p -i "$dir/in.wav" -o jack,ashfen -a:r -i jack,ashfen \
    -o "$dir/out.wav" -t:3 2>&1 | head -c 100000 > "$dir/eca.log"
[ -s "$dir/out.wav" ] || fail "ecasound recorded nothing"
"$render" -q "$dir/in.wav" --tail 0 -o "$dir/offline.wav" || fail "the offline render failed"

python3 - "$dir/out.wav" "$dir/offline.wav" <<'PY' || fail "the audio through JACK is not the offline render's"
import math, struct, sys

def samples(path):
    data = open(path, 'rb').read()
    pos, fmt = 12, None
    while pos + 8 <= len(data):
        tag, size = data[pos:pos + 4], struct.unpack('<I', data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + size]
        if tag == b'fmt ':
            fmt = struct.unpack('<HHIIHH', body[:16])
        elif tag == b'data':
            if fmt[0] == 3 and fmt[5] == 32:
                x = struct.unpack(f'<{len(body) // 4}f', body[:len(body) // 4 * 4])
            elif fmt[5] == 24:
                x = [int.from_bytes(body[i:i + 3], 'little', signed=True) / 8388608.0
                     for i in range(0, len(body) - 2, 3)]
            else:
                raise SystemExit(f'{path}: unexpected format {fmt}')
            return fmt[1], fmt[2], x
        pos += 8 + size + (size & 1)
    raise SystemExit(f'{path}: no data')

def rms(x, rate, ch, lo, hi):
    part = x[2 * int(lo * rate) + ch:2 * int(hi * rate):2]
    return math.sqrt(sum(v * v for v in part) / max(1, len(part)))

ok = True
channels, rate, live = samples(sys.argv[1])
_, _, offline = samples(sys.argv[2])
bad = sum(1 for v in live if not math.isfinite(v))
# The recording starts up to a few JACK periods late: compare the steady middle.
for ch in range(2):
    a, b = rms(live, rate, ch, 1.0, 2.5), rms(offline, rate, ch, 1.0, 2.5)
    db = 20 * math.log10(max(a, 1e-9) / max(b, 1e-9))
    print(f'channel {ch + 1}: rms {a:.5f} through JACK, {b:.5f} offline ({db:+.2f} dB)')
    ok = ok and b > 0.01 and abs(db) < 1.0
print(f'{len(live) // 2} frames recorded, {bad} not finite')
sys.exit(0 if ok and bad == 0 and channels == 2 else 1)
PY

# SIGINT asks the framework's app to quit: it closes its window and its device and exits with 0.
kill -INT "$app_pid"
for _ in $(seq 150); do
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$app_pid" 2>/dev/null && fail "the app did not quit within 15 s of SIGINT"
app_pid=""
# xvfb-run stops its X server and hands on the app's exit status.
for _ in $(seq 100); do
    [ -s "$dir/app.rc" ] && break
    sleep 0.1
done
[ "$(cat "$dir/app.rc" 2>/dev/null)" = 0 ] || fail "the app exited with status $(cat "$dir/app.rc" 2>/dev/null || echo unknown)"
lsp > "$dir/ports.txt" || fail "the JACK server stopped answering after the app quit"
grep -q '^ashfen:' "$dir/ports.txt" && fail "ports left behind after the app quit: $(grep '^ashfen:' "$dir/ports.txt")"
grep -qi "killing thread by force\|segmentation\|assert" "$dir/app.log" && fail "the app's quit was not clean"
echo "standalone on JACK: ports, audio and quit as expected"
