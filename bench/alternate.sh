#!/usr/bin/env bash
# Compares two builds' realtime factors by alternating runs on one core, so that both see the
# same minutes of a machine whose speed drifts: for each round and scenario, build A then build B.
# Prints every round, then per scenario the two medians and the median of the per-round ratios
# (a cell marked ! did not reach the scenario's state).
#
#   bench/alternate.sh BUILD_A BUILD_B [ROUNDS] [SCENARIOS] [CORE]
#   bench/alternate.sh /tmp/old/build build 15 "reykjavik worst full init idle rest" 3
set -euo pipefail

if [[ $# -lt 2 ]]; then
    sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//'
    exit 1
fi
a=$1
b=$2
rounds=${3:-7}
scenarios=${4:-"reykjavik worst full init idle rest"}
core=${5:-3}
for build in "$a" "$b"; do
    [[ -x $build/bench/ashfen_rtf ]] || { echo "alternate: no $build/bench/ashfen_rtf" >&2; exit 1; }
done

# One cell, 48 kHz / 256; the 256 column of the table.
cell() {
    taskset -c "$core" "$1/bench/ashfen_rtf" --scenario "$2" --rate 48000 --block 256 --seconds 1 --repeats 2 |
        awk -v s="$2" '$1 == s { print $5 }'
}

results=$(mktemp)
trap 'rm -f "$results"' EXIT
for ((r = 1; r <= rounds; ++r)); do
    for s in $scenarios; do
        line="$r $s $(cell "$a" "$s") $(cell "$b" "$s")"
        echo "$line"
        echo "$line" >> "$results"
    done
done

python3 - "$results" <<'EOF'
import statistics, sys
rows = [line.split() for line in open(sys.argv[1])]
print("scenario     A median  B median  change  per-round B/A: median (range)")
for s in dict.fromkeys(r[1] for r in rows):
    # A cell marked ! did not reach its scenario's state; such rounds are left out.
    cells = [r for r in rows if r[1] == s and len(r) == 4]
    pairs = [(float(r[2]), float(r[3])) for r in cells if not (r[2] + r[3]).count("!")]
    if not pairs:
        print(f"{s:12s} (no round reached the state in both builds)")
        continue
    a = statistics.median(p[0] for p in pairs)
    b = statistics.median(p[1] for p in pairs)
    ratios = [y / x for x, y in pairs]
    print(f"{s:12s} {a:8.1f}  {b:8.1f}  {100 * (b / a - 1):+5.0f} %  {statistics.median(ratios):.2f} "
          f"({min(ratios):.2f} .. {max(ratios):.2f})")
EOF
