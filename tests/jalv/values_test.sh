#!/usr/bin/env bash
# What a third-party LV2 host learns of the plug-in's parameter values: jalv with its generic Gtk
# editor (jalv.gtk3 -g, which shows every patch property and asks the plug-in for their values) on a
# private JACK server with the dummy driver and a private X server, dumping every message the
# plug-in sends it (-d). The console jalv never reads what a plug-in sends while it has no editor of
# its own, so it cannot serve here. Each case checks that jalv hears all 70 parameters, with the
# values the plug-in holds: a fresh instance, values set on the command line, and a state saved by
# version 1.0.0 restored at start-up (-l). Every wait is bounded; the servers and jalv are stopped
# by their PIDs.
#   values_test.sh BUNDLE URI FIXTURES
set -uo pipefail
# A private X server for the whole script (xvfb-run -a picks a free display and stops it at the end).
if [ -z "${ASHFEN_VALUES_X:-}" ]; then
    exec env ASHFEN_VALUES_X=1 xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$@"
fi
bundle=$1
uri=$2
fixtures=$3

dir=$(mktemp -d)
server="ashfen-values-$$"
jackd_pid=""
jalv_pid=""
cleanup() {
    for pid in $jalv_pid $jackd_pid; do
        kill "$pid" 2>/dev/null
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

jackd --no-realtime -n "$server" -d dummy -r 48000 -p 256 > >(head -c 200000 > "$dir/jackd.log") 2>&1 &
jackd_pid=$!
for _ in $(seq 100); do
    jack_lsp >/dev/null 2>&1 && break
    sleep 0.1
done
jack_lsp >/dev/null 2>&1 || fail "the JACK dummy server did not come up within 10 s"

# The last values jalv heard for each property, one "id value" a line.
heard() {
    python3 - "$1" "$uri" <<'PY'
import re, sys
text = open(sys.argv[1], errors='replace').read()
prefix = re.escape(sys.argv[2] + ':')
last = {}
for m in re.finditer(r'## Plugin => UI.*?##\s*\[\]\s*a patch:Set ;\s*patch:property <' + prefix +
                     r'([A-Za-z0-9]+)> ;\s*patch:value "([^"]+)"', text, re.S):
    last[m.group(1)] = float(m.group(2))
for k, v in last.items():
    print(k, v)
PY
}

passed=0
failed=0
# One case: a name, jalv's extra arguments, and "id=value" pairs jalv must hear (others: defaults).
run_case() {
    local name=$1 args=$2 want=$3
    # shellcheck disable=SC2086
    timeout 60 stdbuf -oL jalv.gtk3 -g -d -x -n "$name" $args "$uri" < /dev/null > "$dir/$name.log" 2>&1 &
    jalv_pid=$!
    local count=0
    for _ in $(seq 200); do
        count=$(heard "$dir/$name.log" | wc -l)
        [ "$count" -ge 70 ] && break
        kill -0 "$jalv_pid" 2>/dev/null || break
        sleep 0.1
    done
    kill "$jalv_pid" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$jalv_pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$jalv_pid" 2>/dev/null
    jalv_pid=""
    heard "$dir/$name.log" > "$dir/$name.heard"
    if python3 - "$dir/$name.heard" "$name" "$want" <<'PY'
import sys
heard = dict((k, float(v)) for k, v in (line.split() for line in open(sys.argv[1])))
name, want = sys.argv[2], dict((k, float(v)) for k, v in (p.split('=') for p in sys.argv[3].split()))
defaults = {'channel': 5, 'radiate': 40, 'level': 60, 'strike': 70, 'circuit': 1, 'damp': 45, 'response': 25,
            'model': 0, 'shift': 0, 'width': 50, 'resonance': 35, 'feedback': 0, 'osc': 0, 'spreadMode': 0,
            'spread': 0, 'dryWet': 100, 'volume': 0, 'limit': 1, 'dlTime': 0.6, 'dlSync': 0, 'dlFeedback': 45,
            'dlWear': 30, 'dlFilter': 0, 'dlReturn': 70, 'rvSize': 60, 'rvDecay': 50, 'rvPitch': 0, 'rvTone': 40,
            'rvReturn': 55, 'fxSolo': 0}
for b in range(1, 11):
    defaults['send%d' % b] = 0
    defaults['route%d' % b] = 0
for n in range(1, 5):
    defaults.update({'lfo%dShape' % n: 0, 'lfo%dRate' % n: 0.34 if n == 1 else 0.45, 'lfo%dSync' % n: 0,
                     'lfo%dDepth' % n: 0.5, 'lfo%dUni' % n: 0})
defaults.update(want)
bad = [f'{k}: heard {heard.get(k)}, want {v}' for k, v in defaults.items()
       if k not in heard or abs(heard[k] - v) > 1e-4 * max(1.0, abs(v))]
print(f'[{name}] jalv heard {len(heard)} of {len(defaults)} parameters, {len(bad)} wrong')
for line in bad[:10]:
    print('   ', line)
sys.exit(0 if not bad and len(heard) == 70 else 1)
PY
    then passed=$((passed + 1)); else echo "FAIL [$name]"; tail -5 "$dir/$name.log"; failed=$((failed + 1)); fi
}

# A fresh instance: the host hears every default.
run_case fresh "" ""
# Values the host sets: it hears them back as it sent them, with every other value.
run_case set "-c ashfen_circuit=2 -c ashfen_route3=1 -c ashfen_channel=7.25 -c ashfen_dlSync=1" \
    "circuit=2 route3=1 channel=7.25 dlSync=1"
# A state that version 1.0.0 saved, restored as jalv starts.
run_case restored "-l $fixtures/saved-1.0.0" \
    "channel=3.5 circuit=2 model=1 shift=-5 osc=1 spreadMode=2 volume=-6 limit=0 route1=1 route2=2 route10=3 send10=80 dlTime=0.25 dlSync=1 rvPitch=7 fxSolo=1 lfo2Rate=0.7 lfo3Uni=1 lfo4Depth=-0.25"

echo "jalv values: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
