#!/usr/bin/env bash
# lv2ls and lv2info, from a temporary LV2 path holding only the built bundle, must list the full URI.
set -euo pipefail
bundle=$1
uri=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
ln -s "$bundle" "$dir/ashfen.lv2"
found=$(LV2_PATH="$dir" lv2ls)
echo "lv2ls: $found"
[ "$found" = "$uri" ] || { echo "FAIL: lv2ls lists '$found', want '$uri'"; exit 1; }
info=$(LV2_PATH="$dir" lv2info "$uri")
grep -q "Name: *ashfen" <<< "$info" || { echo "FAIL: lv2info does not name the plug-in ashfen"; exit 1; }
echo "lv2 uri: 2 passed, 0 failed"
