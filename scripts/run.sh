#!/usr/bin/env bash
# After the build and install: start the standalone app when there is a display, otherwise render a
# demo through the plug-in and say where it is.
set -euo pipefail
BUILD=${1:-build}
cd "$(dirname "$0")/.."
art=$(dirname "$(find "$BUILD/ashfen_plugin_artefacts" -maxdepth 2 -type d -name VST3 | head -n 1)")
if [ -n "${DISPLAY:-}" ] && [ -z "${CI:-}" ]; then
    echo "starting $art/Standalone/ashfen"
    exec "$art/Standalone/ashfen"
fi
out=$(pwd)/out
mkdir -p "$out"
# The factory patch "reykjavik": LFO strikes and two hits on the gates, osc, the delay and the
# shifting reverb.
timing=$("$BUILD/tools/render/ashfen-render" -q --timing --patch reykjavik --hit 0.5 --hit 2.5 --tail 4 \
    -o "$out/demo.wav")
sox "$out/demo.wav" -n spectrogram -x 1000 -y 400 -t "ashfen demo: reykjavik" -o "$out/demo.png"
echo "no display: rendered a demo through ashfen (factory patch \"reykjavik\")"
echo "  sound:       $out/demo.wav"
echo "  spectrogram: $out/demo.png"
echo "  $timing"
