#!/usr/bin/env python3
"""Sums a callgrind profile's own instruction counts (Ir) by engine stage.

Inlined code is attributed through the profile's per-line file records, so the framework-free DSP
units (all inline) are found by source file and line range. Usage:
  valgrind --tool=callgrind --compress-strings=no --compress-pos=no \
      --toggle-collect='*renderMeasured*' --callgrind-out-file=OUT \
      build/bench/ashfen_rtf --scenario worst --rate 48000 --block 256 --seconds 0.5 --repeats 1
  bench/callgrind_stages.py OUT [SOURCE_ROOT]
"""
import collections
import os
import re
import sys


def ours(fn):
    # Template functions carry their return type in front ("void ashfen::GateBank::run<...>").
    if fn and re.match(r"(void|float|double|int|bool) ", fn):
        fn = fn.split(" ", 1)[1]
    return bool(fn) and (fn.startswith("ashfen::") or fn.startswith("mirva::") or fn.startswith("AshfenProcessor")
                         or "(anonymous namespace)" in fn)


def load(path):
    """Own cost of our code per (file, line, function); library calls made from our code are
    charged, inclusive, to the calling line, and library code's own cost is not counted again."""
    per_line = collections.Counter()  # (file, line, fn) -> Ir
    fl = fi = fn = None
    cfn = None
    call_pending = False
    total = 0
    with open(path, errors="replace") as f:
        for raw in f:
            line = raw.rstrip("\n")
            if not line:
                continue
            if line.startswith("fl="):
                fl = fi = line[3:]
            elif line.startswith("fi=") or line.startswith("fe="):
                fi = line[3:]
            elif line.startswith("fn="):
                fn = line[3:]
                fi = fl
            elif line.startswith("cfn="):
                cfn = line[4:]
            elif line.startswith("calls="):
                call_pending = True
            elif line[0].isdigit():
                parts = line.split()
                if len(parts) < 2:
                    continue
                ir = int(parts[1])
                if call_pending:
                    call_pending = False
                    if ours(fn) and not ours(cfn):
                        per_line[(fi, int(parts[0]), fn, cfn)] += ir
                    continue
                if not ours(fn):
                    continue
                per_line[(fi, int(parts[0]), fn, None)] += ir
                total += ir
    return per_line, total


def ranges(root, rel, names):
    """Line ranges of the named functions in a header: from the name's line to its closing brace."""
    path = os.path.join(root, rel)
    src = open(path).read().split("\n")
    out = {}
    for name, pattern in names:
        for i, text in enumerate(src):
            if re.search(pattern, text):
                depth, started = 0, False
                for j in range(i, len(src)):
                    depth += src[j].count("{") - src[j].count("}")
                    started = started or "{" in src[j]
                    if started and depth <= 0:
                        out[name] = (i + 1, j + 1)
                        break
                break
    return out


def main():
    path = sys.argv[1]
    root = sys.argv[2] if len(sys.argv) > 2 else os.getcwd()
    per_line, _ = load(path)

    svf = ranges(root, "engine/BandFilters.h",
                 [("band", r"inline float band\("), ("sing", r"inline float sing\("),
                  ("step", r"inline float step\("), ("lowpass", r"struct GateLowpass")])
    svf_names = {"band": "band filters: width + resonator svf (band/step)",
                 "step": "band filters: width + resonator svf (band/step)",
                 "sing": "band filters: osc resonator svf (sing)",
                 "lowpass": "model a lowpass"}

    # The bank's structure-of-arrays sample loop (GateBank::run) holds every per-sample stage in
    # one function; its lines are sorted by what they touch.
    sources = {}

    def text(fi, ln):
        if fi not in sources:
            try:
                sources[fi] = open(fi if os.path.isabs(fi) else os.path.join(root, fi)).read().split("\n")
            except OSError:
                sources[fi] = []
        lines = sources[fi]
        return lines[ln - 1] if 0 < ln <= len(lines) else ""

    def lane_stage(line):
        if re.search(r"tanh|saturation|drive", line):
            return "resonator saturation (tanh)"
        if "width" in line:
            return "band stage: width band-pass"
        if re.search(r"resonance|lastBand|lastLow|\b(c1|c2|c3|rx|rd|rb|rl|res|held|e)\b", line):
            return "band stage: resonator (svf, osc damping)"
        if re.search(r"lowpass|bypass|\bgain|\b(hp|v1|lp|y|G)\b", line):
            return "model a: gain and low-pass"
        if re.search(r"stateA|stateB|lastInput|inputGain|\bp[12][12]\b|\bi[01][01]\b|outputGain|outB|\b(u|p|q|a|b)\b", line):
            return "vactrol network (model b, per sample)"
        return "band mix per sample (inputs, pans, sums, sends)"

    def stage(fi, ln, fn, callee):
        base = os.path.basename(fi or "?")
        fn = fn or ""
        if ("GateBank::run" in fn or "GateBank::process" in fn) and base == "WideLoops.h":
            return "band loop: lane loads, stores and choices (WideLoops.h)"
        if ("GateBank::run" in fn or "GateBank::process" in fn) and base in ("GateBank.cpp", "BandFilters.h"):
            if callee and "tanh" in callee:
                return "resonator saturation (tanh)"
            if base == "BandFilters.h":
                return "resonator saturation (tanh)" if re.search(r"tanh|x2|\bs\b|clamp", text(fi, ln)) else "band mix per sample (inputs, pans, sums, sends)"
            return lane_stage(text(fi, ln))
        if "feedbackNorm" in fn or "updateCoefficients" in fn or "BandCoefficients" in fn or "setLaneCoefficients" in fn:
            return "coefficient rebuilds (updateCoefficients, feedbackNorm)"
        if "vactrol::" in fn:
            return "vactrol circuit rebuilds (Circuit::build etc.)"
        if "EffectSection" in fn:
            if base.startswith("TapeDelay") or base == "FastMath.h":
                return "effects: tape delay"
            return "effects: section (lanes, returns, guard)"
        if re.search(r"gateTiming|bandOpening|spreadPattern", fn):
            return "gate bank per chunk (envelopes, ramps, strike)"
        if "roundAway" in fn or "delaySeconds" in fn:
            return "parameter snapshot / engine setup"
        if "TapeDelay" in fn or base.startswith("TapeDelay"):
            return "effects: tape delay"
        if "CloudReverb" in fn or base.startswith("CloudReverb"):
            return "effects: cloud reverb"
        if "lfo::" in fn or "Glide" in fn or "/modulation/" in (fi or ""):
            return "modulation (LFO bank, parameter glide)"
        if "GateBank::channel" in fn or "GateBank::process" in fn:
            if callee and "tanh" in callee:
                return "resonator saturation (tanhf)"
            if base == "BandFilters.h":
                for name, (a, b) in svf.items():
                    if a <= ln <= b:
                        return svf_names[name]
            if base == "Vactrol.h":
                return "vactrol (model b circuit, per sample)"
            return "band mix per sample (gains, pans, sends, clamps)"
        if "GateBank::" in fn:
            return "gate bank per chunk (envelopes, ramps, strike)"
        if base == "OutputStage.h":  # its block functions where they are not inlined
            return "output stage (drive, dc, limiter, clip)"
        # The engine's own sample loops (mix<...>) are inlined templates of Engine.cpp.
        if any(f"Engine::{step}" in fn for step in ("process", "queue", "finish")) \
                or "ashfen::(anonymous namespace)::mix<" in fn:
            if base == "OutputStage.h":
                return "output stage (drive, dc, limiter, clip)"
            if base == "EffectSection.h":
                return "effects: section"
            return "engine frame (output mix, smoothers, hold)"
        if "Engine" in fn or "EngineParams" in fn or "Snapshot" in fn or "snapshot" in fn:
            return "parameter snapshot / engine setup"
        if "AshfenProcessor" in fn:
            return "processor (processBlock)"
        return "other: " + fn[:60]

    stages = collections.Counter()
    for (fi, ln, fn, callee), ir in per_line.items():
        stages[stage(fi, ln, fn, callee)] += ir
    total = sum(stages.values())
    print("total Ir (our code plus the library calls it makes) %d" % total)
    for name, ir in stages.most_common():
        if ir * 500 < total:
            continue
        print("%6.1f%%  %12d  %s" % (100.0 * ir / total, ir, name))


if __name__ == "__main__":
    main()
