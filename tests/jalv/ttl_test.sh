#!/usr/bin/env bash
# The bundle's Turtle files validate against the installed LV2 specifications (lv2_validate, which runs
# sord_validate), once the build has corrected what JUCE 7.0.5's writer gets wrong (cmake/lv2_ttl.py).
# One kind of finding stays, on purpose: lv2:portProperty (lv2:enumeration, and lv2:toggled on the
# switches) on the patch parameters, whose schema domain is lv2:Port. Hosts read them there to draw a
# choice or a switch (JUCE's LV2 host does), and LV2 has no other word for it. There is one for each
# choice parameter and two for each switch: 13 + 2 x 12 = 37. Any other finding, or another count,
# fails.
set -uo pipefail
bundle=$1
out=$(lv2_validate "$bundle"/*.ttl 2>&1)
summary=$(printf '%s\n' "$out" | grep -E '^Found [0-9]+ errors|^Found no errors' || true)
[ -n "$summary" ] || { printf '%s\n' "$out" | tail -20; echo "FAIL: lv2_validate did not run"; exit 1; }
printf '%s\n' "$out" | awk '
    function judge() {
        if (block == "") return
        if (block ~ /not in domain <http:\/\/lv2plug.in\/ns\/lv2core#Port>/ && block ~ /lv2core#portProperty/) known["port properties on parameters"]++
        else { unknown++; print "unexpected finding:\n" block }
        block = ""
    }
    /^error:/ { judge(); block = $0; next }
    /^(Found|Skipping)/ { judge(); next }
    block != "" { block = block "\n" $0 }
    END {
        judge()
        for (k in known) { printf "kept finding: %d x %s\n", known[k], k; kept += known[k] }
        if (kept != 37) { printf "expected 37 port properties on parameters, found %d\n", kept; exit 1 }
        exit unknown > 0
    }'
rc=$?
echo "$summary"
[ $rc -eq 0 ] && echo "ttl: 1 passed, 0 failed" || echo "ttl: 0 passed, 1 failed"
exit $rc
