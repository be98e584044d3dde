#!/usr/bin/env bash
# Copies the built VST3 and LV2 bundles into the user's plug-in folders.
set -euo pipefail
BUILD=${1:-build}
cd "$(dirname "$0")/.."
art=$(dirname "$(find "$BUILD/ashfen_plugin_artefacts" -maxdepth 2 -type d -name VST3 | head -n 1)")
mkdir -p "$HOME/.vst3" "$HOME/.lv2"
rm -rf "$HOME/.vst3/ashfen.vst3" "$HOME/.lv2/ashfen.lv2"
cp -r "$art/VST3/ashfen.vst3" "$HOME/.vst3/"
cp -r "$art/LV2/ashfen.lv2" "$HOME/.lv2/"
echo "installed $HOME/.vst3/ashfen.vst3 and $HOME/.lv2/ashfen.lv2"
