#!/usr/bin/env bash
# The bundle's Turtle files validate against the installed LV2 specifications (lv2_validate, which runs
# sord_validate). JUCE 7.0.5's TTL writer produces five kinds of finding that hosts ignore; they are
# listed below, counted and allowed. Anything else fails.
set -uo pipefail
bundle=$1
out=$(lv2_validate "$bundle"/*.ttl 2>&1)
summary=$(printf '%s\n' "$out" | grep -E '^Found [0-9]+ errors|^Found no errors' || true)
[ -n "$summary" ] || { printf '%s\n' "$out" | tail -20; echo "FAIL: lv2_validate did not run"; exit 1; }
printf '%s\n' "$out" | awk '
    function judge() {
        if (block == "") return
        if (block ~ /not in domain <http:\/\/usefulinc.com\/ns\/doap#Project>/) known["doap maintainer/release on the plug-in"]++
        else if (block ~ /not in range <http:\/\/lv2plug.in\/ns\/lv2core#ExtensionData>/ && block ~ /ui#noUserResize/) known["ui:noUserResize as extension data"]++
        else if (block ~ /not in range <http:\/\/lv2plug.in\/ns\/lv2core#Feature>/ && block ~ /options#interface/) known["options:interface as a UI feature"]++
        else if (block ~ /not in domain <http:\/\/lv2plug.in\/ns\/lv2core#Port>/ && block ~ /lv2core#portProperty/) known["port properties on parameters"]++
        else if (block ~ /:Program/ && (block ~ /undefined property/ || block ~ /has no label/)) known["the preset program property"]++
        else { unknown++; print "unexpected finding:\n" block }
        block = ""
    }
    /^error:/ { judge(); block = $0; next }
    /^(Found|Skipping)/ { judge(); next }
    block != "" { block = block "\n" $0 }
    END {
        judge()
        for (k in known) { printf "known JUCE 7.0.5 finding: %d x %s\n", known[k], k }
        exit unknown > 0
    }'
rc=$?
echo "$summary"
[ $rc -eq 0 ] && echo "ttl: 1 passed, 0 failed" || echo "ttl: 0 passed, 1 failed"
exit $rc
