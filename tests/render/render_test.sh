#!/usr/bin/env bash
# ashfen-render from the outside: good renders produce audio, every bad input fails with one line
# on stderr, a non-zero exit and no output file (nor a leftover temporary file).
set -uo pipefail
RENDER=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
# Patch names are looked up in the user's patch folder: give the renderer a throw-away one.
export HOME="$work" XDG_CONFIG_HOME="$work/.config"
failures=0
passes=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { passes=$((passes + 1)); }

peak() { sox "$1" -n stat 2>&1 | awk '/Maximum amplitude/ {print $3}'; }
seconds() { soxi -D "$1"; }

# --- renders that must work
"$RENDER" -q -o demo.wav || fail "default render exited $?"
[ -f demo.wav ] && pass || fail "default render wrote nothing"
awk -v s="$(seconds demo.wav)" 'BEGIN { exit !(s > 7.9 && s < 8.1) }' && pass || fail "demo length $(seconds demo.wav)"
awk -v p="$(peak demo.wav)" 'BEGIN { exit !(p > 0.01 && p <= 1.0) }' && pass || fail "demo peak $(peak demo.wav)"
[ "$(soxi -c demo.wav)" = 2 ] && pass || fail "demo is not stereo"

sox -n -r 44100 -c 1 mono.wav synth 1 sine 440 vol 0.5
"$RENDER" -q mono.wav -o mono-out.flac --block 100 --tail 0.5 --bpm 90 --stopped --set channel=3 --set osc=on --hit 0.25 \
    || fail "mono input render exited $?"
[ "$(soxi -r mono-out.flac)" = 44100 ] && pass || fail "output rate is not the input's"
awk -v s="$(seconds mono-out.flac)" 'BEGIN { exit !(s > 1.49 && s < 1.51) }' && pass || fail "mono render length $(seconds mono-out.flac)"

cat > p.patch <<'XML'
<?xml version="1.0" encoding="UTF-8"?>

<ashfen presetName="p">
  <PARAM id="dryWet" value="0.0"/>
  <PARAM id="volume" value="-6.0"/>
</ashfen>
XML
"$RENDER" -q --patch p.patch mono.wav -o patched.wav --tail 0 || fail "patch render exited $?"
[ -f patched.wav ] && pass || fail "patch render wrote nothing"
# The same patch by its user patch name, and the factory patches by theirs.
mkdir -p .config/mirvasound/ashfen/patches/drones
cp p.patch .config/mirvasound/ashfen/patches/drones/p.patch
"$RENDER" -q --patch drones/p mono.wav -o by-name.wav --tail 0 || fail "user patch name render exited $?"
cmp -s patched.wav by-name.wav && pass || fail "user patch name rendered unlike its file"
for f in init reykjavik; do
    "$RENDER" -q --patch $f mono.wav -o $f.wav --tail 0 || fail "factory patch $f exited $?"
done
"$RENDER" -q mono.wav -o plain.wav --tail 0 || fail "plain render exited $?"
cmp -s init.wav plain.wav && pass || fail "init does not render like a fresh instance"
sox mono.wav mono.flac
"$RENDER" -q mono.flac -o from-flac.aiff --tail 0 || fail "FLAC in, AIFF out exited $?"
awk -v s="$(seconds from-flac.aiff)" 'BEGIN { exit !(s > 0.99 && s < 1.01) }' && pass || fail "AIFF length"

# --timing says how fast the processing ran, on stdout even with -q, and leaves the sound alone.
timing=$("$RENDER" -q --timing --patch reykjavik mono.wav -o timed.wav --tail 0) || fail "--timing render exited $?"
"$RENDER" -q --patch reykjavik mono.wav -o untimed.wav --tail 0 || fail "reykjavik render exited $?"
cmp -s timed.wav untimed.wav && pass || fail "--timing changed the render"
[[ $timing =~ ^realtime\ factor:\ ([0-9.]+)\ \(1\.00\ s\ of\ audio\ processed\ in\ [0-9.]+\ s\ of\ CPU\ time\)$ ]] \
    && awk -v f="${BASH_REMATCH[1]}" 'BEGIN { exit !(f > 1 && f < 1e6) }' && pass || fail "--timing printed \"$timing\""

"$RENDER" --list-params > params.txt || fail "--list-params exited $?"
[ "$(wc -l < params.txt)" = 70 ] && pass || fail "--list-params printed $(wc -l < params.txt) lines"
for t in "411 hz" "317 ms" "1.9 s" "0 db" "(off)" "0.3400000"; do
    grep -qF "$t" params.txt && pass || fail "--list-params lacks \"$t\""
done

# --- bad input: each case is "expected message fragment|arguments"
printf 'not audio' > junk.wav
sox -n -r 48000 -c 3 three.wav synth 0.1 sine 440
cases=(
    "no such input file|missing.wav -o out.wav"
    "cannot read|junk.wav -o out.wav"
    "3 channels|three.wav -o out.wav"
    "did you mean radiate|--set radiat=3 -o out.wav"
    "not a value|--set channel=abc -o out.wav"
    "outside|--set channel=11 -o out.wav"
    "--set wants ID=VALUE|--set channel -o out.wav"
    "not a number|--tail soon -o out.wav"
    "unknown option|--frobnicate -o out.wav"
    "no output file|mono.wav"
    "no patch file|--patch nothere.patch -o out.wav"
    "not a patch file|--patch junk.wav -o out.wav"
    "must end in|-o out.mp3"
    "does not exist|-o nowhere/out.wav"
    "does not resample|mono.wav --rate 48000 -o out.wav"
)
for c in "${cases[@]}"; do
    want=${c%%|*}
    read -r -a args <<< "${c#*|}"
    err=$("$RENDER" "${args[@]}" 2>&1 >/dev/null)
    code=$?
    [ $code -ne 0 ] || fail "[$want] exited 0"
    [ "$(printf '%s\n' "$err" | wc -l)" = 1 ] || fail "[$want] message is not one line: $err"
    [[ $err == *"$want"* ]] || fail "[$want] message was: $err"
    [ ! -e out.wav ] && [ ! -e out.mp3 ] || fail "[$want] left an output file"
    [ -z "$(ls -A | grep '\.part')" ] || fail "[$want] left a temporary file"
    pass
done

# A failed render keeps an existing output file as it was.
cp demo.wav keep.wav
"$RENDER" -q --set nothing=1 -o keep.wav 2>/dev/null && fail "bad render over an existing file exited 0"
cmp -s demo.wav keep.wav && pass || fail "a failed render changed the existing output"

echo "render: $passes passed, $failures failed"
[ $failures -eq 0 ]
