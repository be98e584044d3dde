#!/usr/bin/env python3
"""Mutation sweep: plants one small fault at a time in the sound and state code and sees whether
the unit tests notice.

Each mutant is one change to one source line:
  const    a numeric constant nudged (a whole number n -> n + 1, a non-zero float v -> 1.1 v)
  sign     a unary minus dropped (-x -> x, -0.5f -> 0.5f)
  op       an operator swapped: + -, * /, < <=, > >=, == !=, && ||, & |, ^ |, << >>, += -=, *= /=
           (binary operators only where the code is formatted with a space on both sides, so
           template brackets, pointers and references are never touched)
  call     std::min <-> std::max (and jmin/jmax, fmin/fmax), floor <-> ceil, true <-> false
  drop     one entry of a brace list or table dropped ({a, b, c} -> {a, c}; a hit {t, a} -> {t})
Comments, string literals, preprocessor lines, asserts (assert, jassert, static_assert), DBG and
debug-only blocks (#if JUCE_DEBUG, #ifndef NDEBUG, ...) are never mutated.

Sources swept (TARGETS below): engine/, modulation/, kit/dsp/, and of plugin/ the chunk snapshot
(EngineSnapshot.cpp), the parameter layout and value texts (Parameters.cpp) and of PluginProcessor.cpp
the constructor (the glide and switch lists), processBlock and the state save and restore.
plugin/HostKeys.cpp is left out: it forwards X11 key events to a host window, which no unit test
can reach, so every mutant there would survive and say nothing.

For each mutant a worker writes the changed file into its own copy of the tree, rebuilds only
`ashfen_tests` in its own build directory (an incremental build: the changed file and a relink),
and runs it with --gtest_fail_fast and with the filter below; then it writes the original back.
If every object the build rebuilt is byte-identical to the unmutated build's, the change cannot
alter behaviour: the mutant is reported as "equivalent (same code)" without running the tests.
Outcomes: killed (a test failed; the first failing test is named), timeout (the run passed the
per-mutant time limit: counted as killed), survived, build-failed, equivalent (same code).

Tests left out of the sweep (TEST_FILTER):
  *Golden*       renders compared with recordings of the engine's own output: a fault present
                 when they were recorded passes them, and the sweep asks what the other tests catch.
  Theme*, StoredColour*, Tokens*, Riso/Rough/BoxTest/DotTile/FillDots/GrainTile/ShadowTest/Noise,
  Updates*, UpdatesCompare*, SaveSafety*, AllocationScope*, Resources*
                 the editor's look, the update check, file-write safety, the allocation counter:
                 none of them runs code that is swept, and SaveSafety alone takes seconds.
  Concurrency*   two threads hammering the processor for seconds; what they check (no race, no
                 stall) is not what a planted constant changes, and the same code paths run in
                 the single-threaded processor tests.
  BandFilters.TanhApproximationStaysWithinSevenUlp (33 s, every float through the bands' tanh)
                 runs only for mutants in engine/BandFilters.h and kit/dsp/FastMath.h (SLOW_TESTS).
(Use --filter to change it; --timing runs the suite once and prints the slowest tests.)

Mutant sets are deterministic: the full enumeration is in a fixed order, and --sample N draws N
of them with --seed (spread over the files, every file at least --min-per-file). --save-set
writes the chosen set to a JSON file and --set reads it back, so a later run on changed sources
sweeps the same mutants (each is found again by its line's text when lines have moved).

Usage (from the repository root):
  python3 tools/mutation/sweep.py --list                          # count the mutants per file
  python3 tools/mutation/sweep.py --sample 300 --seed 28 --save-set /tmp/set.json --report out.txt
  python3 tools/mutation/sweep.py --set /tmp/set.json --report after.txt
  python3 tools/mutation/sweep.py --set /tmp/set.json --previous out.json --report after.txt  # survivors only
  python3 tools/mutation/sweep.py --files modulation/Waves.cpp --report waves.txt
Options: --workers (default 4, at most 4), --jobs (build jobs per worker, default 4, at most 4),
--timeout (seconds per test run, default 4 x the unmutated run, at least 60), --work (where the
worker trees live, default /tmp/mut), --results (JSON of every outcome, default <report>.json).
Python 3 standard library only; needs cmake and ninja as the normal build does.
"""

import argparse
import fnmatch
import hashlib
import json
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import threading
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))

# (path glob, regions): regions None = the whole file, else a list of (first line regex, regex of
# the first line after the region).
TARGETS = [
    ("engine/*.cpp", None),
    ("engine/*.h", None),
    ("modulation/*.cpp", None),
    ("modulation/*.h", None),
    ("kit/dsp/*.cpp", None),
    ("kit/dsp/*.h", None),
    ("plugin/EngineSnapshot.cpp", None),
    ("plugin/EngineSnapshot.h", None),
    ("plugin/Parameters.cpp", None),
    ("plugin/PluginProcessor.cpp", [
        (r"^AshfenProcessor::AshfenProcessor\(\)", r"^AshfenProcessor::~AshfenProcessor"),
        (r"^void AshfenProcessor::processBlock", r"^juce::AudioProcessorEditor\* AshfenProcessor::createEditor"),
        (r"^constexpr juce::uint32 kXmlMagic", r"^juce::AudioProcessor\* JUCE_CALLTYPE createPluginFilter"),
    ]),
]

# Tests that take far longer than the rest, each run only for mutants in the files whose code it
# covers (elsewhere it runs the same code as the unmutated build): every float from 1e-30 to 12
# through the band filters' tanh (33 s of a 42 s suite).
SLOW_TESTS = {
    "BandFilters.TanhApproximationStaysWithinSevenUlp": ["engine/BandFilters.h", "kit/dsp/FastMath.h"],
}

TEST_FILTER = ("-*Golden*:Theme*:StoredColour*:Tokens*:Noise.*:Rough.*:BoxTest.*:DotTile.*:FillDots.*:"
               "GrainTile.*:ShadowTest.*:Updates*:UpdatesCompare.*:SaveSafety.*:AllocationScope.*:"
               "Resources.*:Concurrency.*")

MAX_WORKERS = 4
MAX_JOBS = 4

# ---------------------------------------------------------------------------------------------
# A small C++ lexer: enough to tell code from comments, strings and preprocessor lines.

PUNCT = sorted("""<<= >>= ... -> ++ -- << >> <= >= == != && || += -= *= /= %= &= |= ^= :: ## { } [ ] ( ) ;
: ? , . + - * / % & | ^ ! ~ = < > #""".split(), key=len, reverse=True)
NUMBER = re.compile(r"(?:\d|\.\d)(?:[eEpP][+-]|[0-9a-zA-Z_.'])*")
IDENT = re.compile(r"[A-Za-z_]\w*")


class Tok:
    __slots__ = ("kind", "text", "pos", "line")

    def __init__(self, kind, text, pos, line):
        self.kind, self.text, self.pos, self.line = kind, text, pos, line

    def __repr__(self):
        return "%s(%r)@%d" % (self.kind, self.text, self.line)


def lex(src):
    """Tokens of code (kinds: id, num, str, punct); comments, whitespace and preprocessor lines
    are dropped. Returns (tokens, set of preprocessor-skipped lines)."""
    toks = []
    i, n, line = 0, len(src), 1
    at_line_start = True
    while i < n:
        c = src[i]
        if c == "\n":
            line += 1
            i += 1
            at_line_start = True
            continue
        if c in " \t\r\f\v":
            i += 1
            continue
        if c == "#" and at_line_start:
            # A preprocessor line, with its continuations.
            j = i
            while j < n:
                k = src.find("\n", j)
                if k < 0:
                    k = n
                if k > 0 and src[k - 1] == "\\":
                    j = k + 1
                    continue
                j = k
                break
            toks.append(Tok("pp", src[i:j], i, line))
            line += src.count("\n", i, j)
            i = j
            continue
        at_line_start = False
        if src.startswith("//", i):
            k = src.find("\n", i)
            i = n if k < 0 else k
            continue
        if src.startswith("/*", i):
            k = src.find("*/", i + 2)
            k = n if k < 0 else k + 2
            line += src.count("\n", i, k)
            i = k
            continue
        m = re.match(r'(?:u8|u|U|L)?R"([^(\s]*)\(', src[i:i + 32])
        if m:
            end = src.find(")" + m.group(1) + '"', i)
            end = n if end < 0 else end + len(m.group(1)) + 2
            toks.append(Tok("str", src[i:end], i, line))
            line += src.count("\n", i, end)
            i = end
            continue
        if c in "\"'" or (c in "uUL" and i + 1 < n and src[i + 1] in "\"'"):
            j = i + 1 if c in "\"'" else i + 2
            q = src[j - 1]
            while j < n and src[j] != q:
                j += 2 if src[j] == "\\" else 1
            j += 1
            toks.append(Tok("str", src[i:j], i, line))
            i = j
            continue
        m = NUMBER.match(src, i)
        if m and (c.isdigit() or c == "."):
            toks.append(Tok("num", m.group(0), i, line))
            i = m.end()
            continue
        m = IDENT.match(src, i)
        if m:
            toks.append(Tok("id", m.group(0), i, line))
            i = m.end()
            continue
        for p in PUNCT:
            if src.startswith(p, i):
                toks.append(Tok("punct", p, i, line))
                i += len(p)
                break
        else:
            toks.append(Tok("punct", c, i, line))
            i += 1
    return toks


DEBUG_IF = re.compile(r"#\s*(if|ifdef|ifndef)\b.*\b(JUCE_DEBUG|DEBUG|_DEBUG)\b|#\s*ifndef\s+NDEBUG|#\s*if\s+!\s*defined\s*\(?\s*NDEBUG")


def skipped_lines(src, toks):
    """Lines never mutated: asserts and DBG, and debug-only preprocessor blocks."""
    skip = set()
    lines = src.split("\n")
    for no, text in enumerate(lines, 1):
        if re.search(r"\b(assert|jassert|jassertfalse|static_assert|DBG|JUCE_ASSERT_MESSAGE_THREAD|jassertquiet)\b", text):
            skip.add(no)
    # Debug-only blocks: from a debug #if to its #endif (nesting counted).
    depth, debug_depth = 0, None
    for no, text in enumerate(lines, 1):
        s = text.strip()
        if re.match(r"#\s*if", s):
            depth += 1
            if debug_depth is None and DEBUG_IF.match(s):
                debug_depth = depth
        elif re.match(r"#\s*endif", s):
            if debug_depth == depth:
                debug_depth = None
                skip.add(no)
            depth -= 1
        elif re.match(r"#\s*(else|elif)", s) and debug_depth == depth:
            debug_depth = None  # the non-debug side is real code
        if debug_depth is not None:
            skip.add(no)
    # An assert's arguments can run over several lines: skip up to its closing parenthesis.
    for i, t in enumerate(toks):
        if t.kind == "id" and t.text in ("assert", "jassert", "static_assert", "DBG", "jassertquiet"):
            depth = 0
            for u in toks[i + 1:]:
                skip.add(u.line)
                if u.text == "(":
                    depth += 1
                elif u.text == ")":
                    depth -= 1
                    if depth == 0:
                        break
    return skip


# ---------------------------------------------------------------------------------------------
# Mutant enumeration.

BINARY_SWAPS = {
    "+": ["-"], "-": ["+"], "*": ["/"], "/": ["*"],
    "<": ["<="], "<=": ["<"], ">": [">="], ">=": [">"],
    "==": ["!="], "!=": ["=="], "&&": ["||"], "||": ["&&"],
    "&": ["|"], "|": ["&"], "^": ["|"], "<<": [">>"], ">>": ["<<"],
    "+=": ["-="], "-=": ["+="], "*=": ["/="], "/=": ["*="],
}
CALL_SWAPS = {"min": "max", "max": "min", "jmin": "jmax", "jmax": "jmin", "fmin": "fmax", "fmax": "fmin",
              "floor": "ceil", "ceil": "floor", "true": "false", "false": "true"}
# Tokens after which a "-" is a unary minus.
UNARY_BEFORE = {"(", ",", "=", "return", "{", "?", ":", "[", "+", "-", "*", "/", "<", ">", "<=", ">=", "==",
                "!=", "&&", "||", "+=", "-=", "*=", "/="}


def nudge_number(text):
    """The nudged literal, or None when it is not a plain number."""
    m = re.fullmatch(r"(0[xX][0-9a-fA-F']+)([uUlL]*)", text)
    if m:
        v = int(m.group(1).replace("'", ""), 16) + 1
        return "0x%X%s" % (v, m.group(2))
    m = re.fullmatch(r"(\d[\d']*)([uUlL]*)", text)
    if m:
        return "%d%s" % (int(m.group(1).replace("'", "")) + 1, m.group(2))
    m = re.fullmatch(r"((?:\d[\d']*)?\.?[\d']*(?:[eE][+-]?\d+)?)([fFlL]?)", text)
    if m and re.search(r"\d", m.group(1)):
        try:
            v = float(m.group(1).replace("'", ""))
        except ValueError:
            return None
        if v == 0.0:
            return None
        s = "%.9g" % (v * 1.1)
        if not re.search(r"[.eE]", s):
            s += ".0"
        return s + m.group(2)
    return None


def in_regions(lineno, regions_lines):
    return regions_lines is None or any(a <= lineno < b for a, b in regions_lines)


def region_lines(src, regions):
    if regions is None:
        return None
    lines = src.split("\n")
    out = []
    for start_re, end_re in regions:
        a = next((i + 1 for i, l in enumerate(lines) if re.search(start_re, l)), None)
        if a is None:
            continue
        b = next((i + 1 for i, l in enumerate(lines) if i + 1 > a and re.search(end_re, l)), len(lines) + 1)
        out.append((a, b))
    return out


def significant_prev(toks, i):
    return toks[i - 1] if i > 0 else None


def enumerate_file(rel, src, regions):
    """Every mutant of one file, in source order: dicts with file, line, start, end (character
    offsets of the replaced text), old, new, kind and a description."""
    toks = lex(src)
    skip = skipped_lines(src, toks)
    rl = region_lines(src, regions)
    line_starts = [0]
    for k, ch in enumerate(src):
        if ch == "\n":
            line_starts.append(k + 1)
    lines = src.split("\n")
    out = []

    def ok(line):
        return line not in skip and in_regions(line, rl)

    def add(kind, t_line, start, end, new, desc):
        if not ok(t_line):
            return
        out.append({"file": rel, "line": t_line, "col": start - line_starts[t_line - 1] + 1, "start": start,
                    "end": end, "old": src[start:end], "new": new, "kind": kind, "desc": desc,
                    "text": lines[t_line - 1].strip()})

    code = [t for t in toks if t.kind != "pp"]
    for i, t in enumerate(code):
        prev = code[i - 1] if i > 0 else None
        if t.kind == "num":
            new = nudge_number(t.text)
            if new is not None:
                add("const", t.line, t.pos, t.pos + len(t.text), new, "%s -> %s" % (t.text, new))
        elif t.kind == "id" and t.text in CALL_SWAPS:
            nxt = code[i + 1] if i + 1 < len(code) else None
            if t.text in ("true", "false") or (nxt is not None and nxt.text in ("(", "<")):
                add("call", t.line, t.pos, t.pos + len(t.text), CALL_SWAPS[t.text],
                    "%s -> %s" % (t.text, CALL_SWAPS[t.text]))
        elif t.kind == "punct":
            before = src[t.pos - 1] if t.pos > 0 else ""
            after = src[t.pos + len(t.text)] if t.pos + len(t.text) < len(src) else ""
            spaced = before in " \t" and after in " \t\n"
            if t.text == "-" and not spaced and prev is not None and (prev.text in UNARY_BEFORE) and after not in " \t\n":
                add("sign", t.line, t.pos, t.pos + 1, "", "unary minus dropped")
            elif t.text in BINARY_SWAPS and spaced:
                if t.text in ("<", ">") and prev is not None and prev.text in ("template", "operator"):
                    continue
                for new in BINARY_SWAPS[t.text]:
                    add("op", t.line, t.pos, t.pos + len(t.text), new, "%s -> %s" % (t.text, new))
    out.extend(list_drops(rel, src, code, add))
    out.sort(key=lambda m: (m["start"], m["kind"], m["new"]))
    return out


def list_drops(rel, src, code, add):
    """Mutants that drop one entry of a brace list: braces whose content has commas and no
    semicolon at its own level (tables, initialiser lists, aggregate values)."""
    stack = []
    pairs = []
    for i, t in enumerate(code):
        if t.text == "{":
            stack.append(i)
        elif t.text == "}" and stack:
            pairs.append((stack.pop(), i))
    for a, b in pairs:
        prev = code[a - 1] if a > 0 else None
        if prev is not None and prev.text in (")", "const", "override", "noexcept", "else", "do", "try"):
            continue  # a function or statement body
        # enum bodies, namespace and class bodies
        back = [code[k].text for k in range(max(0, a - 4), a)]
        if any(w in ("enum", "namespace", "class", "struct", "union") for w in back):
            continue
        depth = 0
        commas = []
        bad = False
        for k in range(a + 1, b):
            x = code[k].text
            if x in ("{", "(", "["):
                depth += 1
            elif x in ("}", ")", "]"):
                depth -= 1
            elif depth == 0 and x == ";":
                bad = True
                break
            elif depth == 0 and x == ",":
                commas.append(k)
        if bad or not commas:
            continue
        # Entries: token ranges between the commas (a trailing comma leaves an empty last entry).
        bounds = [a] + commas + [b]
        entries = []
        for e in range(len(bounds) - 1):
            lo, hi = bounds[e] + 1, bounds[e + 1]
            if lo < hi:
                entries.append((lo, hi, e))
        if len(entries) < 2:
            continue
        for idx, (lo, hi, e) in enumerate(entries):
            start = code[lo].pos
            last = code[hi - 1]
            end_entry = last.pos + len(last.text)
            if idx + 1 < len(entries):
                # up to the start of the next entry: the comma and the space after it go too
                end = code[entries[idx + 1][0]].pos
            else:
                # the last entry takes the comma before it
                start = code[bounds[e]].pos
                end = end_entry
            text = " ".join(src[code[lo].pos:end_entry].split())
            if len(text) > 40:
                text = text[:37] + "..."
            add("drop", code[lo].line, start, end, "",
                "entry %d of %d dropped: %s" % (idx + 1, len(entries), text))
    return []


def target_files(root, only=None):
    files = []
    for pattern, regions in TARGETS:
        d = os.path.dirname(pattern)
        for name in sorted(os.listdir(os.path.join(root, d))):
            rel = os.path.join(d, name)
            if fnmatch.fnmatch(rel, pattern) and os.path.isfile(os.path.join(root, rel)):
                if only and not any(fnmatch.fnmatch(rel, o) for o in only):
                    continue
                files.append((rel, regions))
    return files


def enumerate_all(root, only=None):
    mutants = []
    for rel, regions in target_files(root, only):
        with open(os.path.join(root, rel), encoding="utf-8") as f:
            src = f.read()
        mutants.extend(enumerate_file(rel, src, regions))
    for k, m in enumerate(mutants):
        m["key"] = "%s:%d:%d:%s:%s" % (m["file"], m["line"], m["col"], m["kind"], m["new"])
    return mutants


def sample(mutants, n, seed, min_per_file):
    """n mutants spread over the files: each file gets a share by its number of mutants, at least
    min_per_file (or all it has); drawn with a seeded generator, reported in source order."""
    if n is None or n >= len(mutants):
        return list(mutants)
    by_file = {}
    for m in mutants:
        by_file.setdefault(m["file"], []).append(m)
    total = len(mutants)
    share = {f: min(len(ms), max(min_per_file, round(n * len(ms) / total))) for f, ms in by_file.items()}
    rng = random.Random(seed)
    chosen = []
    for f in sorted(by_file):
        ms = by_file[f]
        picks = sorted(rng.sample(range(len(ms)), share[f]))
        chosen.extend(ms[k] for k in picks)
    return chosen


def relocate(m, src):
    """Find a saved mutant again in (possibly changed) source text: at its line if the line's text
    is unchanged, else at the nearest line with the same text. None when it is gone."""
    lines = src.split("\n")
    cands = [i + 1 for i, l in enumerate(lines) if l.strip() == m["text"]]
    if not cands:
        return None
    line = min(cands, key=lambda c: abs(c - m["line"]))
    starts = [0]
    for k, ch in enumerate(src):
        if ch == "\n":
            starts.append(k + 1)
    delta = starts[line - 1] - starts[m["line"] - 1]
    start, end = m["start"] + delta, m["end"] + delta
    if src[start:end] != m["old"]:
        return None
    r = dict(m)
    r.update(line=line, start=start, end=end)
    return r


# ---------------------------------------------------------------------------------------------
# Workers.

def sync_tree(src_root, dst_root):
    """Make dst a copy of the source tree (no build directories, no .git); files whose content is
    unchanged keep their time stamps, so the build after a sync is incremental."""
    def skip(rel):
        top = rel.split(os.sep)[0]
        return top.startswith("build") or top in (".git", "out") or top.endswith(".log")
    seen = set()
    for dirpath, dirnames, filenames in os.walk(src_root):
        rel_dir = os.path.relpath(dirpath, src_root)
        if rel_dir != "." and skip(rel_dir):
            dirnames[:] = []
            continue
        dirnames[:] = [d for d in dirnames if not skip(os.path.normpath(os.path.join(rel_dir, d)))]
        for name in filenames:
            rel = os.path.normpath(os.path.join(rel_dir, name))
            if skip(rel):
                continue
            seen.add(rel)
            s, d = os.path.join(src_root, rel), os.path.join(dst_root, rel)
            if os.path.islink(s):
                continue
            if os.path.exists(d):
                with open(s, "rb") as a, open(d, "rb") as b:
                    if a.read() == b.read():
                        continue
            os.makedirs(os.path.dirname(d), exist_ok=True)
            shutil.copy2(s, d)
            os.utime(d)
    for dirpath, dirnames, filenames in os.walk(dst_root):
        rel_dir = os.path.relpath(dirpath, dst_root)
        if rel_dir != "." and skip(rel_dir):
            dirnames[:] = []
            continue
        for name in filenames:
            rel = os.path.normpath(os.path.join(rel_dir, name))
            if not skip(rel) and rel not in seen:
                os.remove(os.path.join(dst_root, rel))


def test_filter(base, file):
    """The filter for a mutant in `file`: the base filter, and the slow tests that do not cover it
    left out too (all of them for the unmutated run)."""
    slow = [t for t, files in SLOW_TESTS.items() if file not in files]
    if not slow:
        return base
    return base + (":" if "-" in base else "-") + ":".join(slow)


def hash_objects(build):
    out = {}
    for dirpath, _, filenames in os.walk(build):
        for name in filenames:
            if name.endswith(".o"):
                p = os.path.join(dirpath, name)
                with open(p, "rb") as f:
                    out[p] = (os.stat(p).st_mtime_ns, hashlib.sha1(f.read()).hexdigest())
    return out


class Worker:
    def __init__(self, k, args, log):
        self.k = k
        self.args = args
        self.log = log
        self.base = os.path.join(args.work, str(k))
        self.src = os.path.join(self.base, "src")
        self.build = os.path.join(self.base, "build")
        self.home = os.path.join(self.base, "home")
        self.objects = {}

    def run(self, cmd, timeout=None, cwd=None, env=None):
        p = subprocess.Popen(cmd, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                             start_new_session=True)
        try:
            out, _ = p.communicate(timeout=timeout)
            return p.returncode, out.decode("utf-8", "replace")
        except subprocess.TimeoutExpired:
            os.killpg(p.pid, signal.SIGKILL)
            out, _ = p.communicate()
            return None, out.decode("utf-8", "replace")

    def prepare(self):
        os.makedirs(self.src, exist_ok=True)
        os.makedirs(self.home, exist_ok=True)
        sync_tree(self.args.source, self.src)
        flags = ["-DCMAKE_BUILD_TYPE=RelWithDebInfo",
                 # the build's optimisation without its debug information: the same code, a
                 # faster compile and relink
                 "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG",
                 "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -DNDEBUG",
                 "-DASHFEN_BUILD_BENCH=OFF"]
        if shutil.which("ld.lld"):
            flags.append("-DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld")  # relinks in a fraction of ld's time
        rc, out = self.run(["cmake", "-S", self.src, "-B", self.build, "-G", "Ninja"] + flags)
        if rc != 0:
            raise RuntimeError("worker %d: configure failed:\n%s" % (self.k, out[-3000:]))
        rc, out = self.build_tests()
        if rc != 0:
            raise RuntimeError("worker %d: the unmutated tree does not build:\n%s" % (self.k, out[-3000:]))
        self.objects = hash_objects(self.build)

    def build_tests(self):
        return self.run(["cmake", "--build", self.build, "--target", "ashfen_tests", "--", "-j", str(self.args.jobs)])

    def env(self):
        e = dict(os.environ)
        e["HOME"] = self.home
        e["XDG_CONFIG_HOME"] = os.path.join(self.home, ".config")
        e.pop("DISPLAY", None)
        return e

    def test(self, timeout, file=None):
        exe = os.path.join(self.build, "tests", "ashfen_tests")
        t0 = time.time()
        rc, out = self.run([exe, "--gtest_filter=" + test_filter(self.args.filter, file), "--gtest_fail_fast",
                            "--gtest_brief=1"],
                           timeout=timeout, cwd=self.home, env=self.env())
        return rc, out, time.time() - t0

    def rebuilt_identical(self, since_ns):
        """True when every object rebuilt since `since_ns` has the unmutated build's bytes."""
        changed = 0
        for dirpath, _, filenames in os.walk(self.build):
            for name in filenames:
                if not name.endswith(".o"):
                    continue
                p = os.path.join(dirpath, name)
                st = os.stat(p)
                if st.st_mtime_ns < since_ns:
                    continue
                changed += 1
                with open(p, "rb") as f:
                    h = hashlib.sha1(f.read()).hexdigest()
                if self.objects.get(p, (0, None))[1] != h:
                    return False
        return changed > 0

    def mutate(self, m, timeout):
        path = os.path.join(self.src, m["file"])
        with open(path, encoding="utf-8") as f:
            original = f.read()
        cur = relocate(m, original)
        result = {"key": m["key"]}
        if cur is None:
            result.update(outcome="stale", file=m["file"], line=m["line"], desc=m["desc"], text=m["text"])
            return result
        result.update(file=cur["file"], line=cur["line"], desc=cur["desc"], text=cur["text"], kind=cur["kind"])
        mutated = original[:cur["start"]] + cur["new"] + original[cur["end"]:]
        try:
            since = time.time_ns()
            with open(path, "w", encoding="utf-8") as f:
                f.write(mutated)
            t0 = time.time()
            rc, out = self.build_tests()
            result["build_s"] = round(time.time() - t0, 1)
            if rc != 0:
                result["outcome"] = "build-failed"
                err = [l for l in out.splitlines() if "error" in l]
                result["detail"] = err[0][:200] if err else out[-200:]
                return result
            if self.rebuilt_identical(since):
                result["outcome"] = "equivalent"
                result["detail"] = "same object code"
                return result
            if any(cur["file"] in files for files in SLOW_TESTS.values()):
                timeout += 120.0  # the slow tests run for this file
            rc, out, secs = self.test(timeout, cur["file"])
            result["test_s"] = round(secs, 1)
            if rc is None:
                result["outcome"] = "timeout"
            elif rc == 0:
                result["outcome"] = "survived"
            else:
                result["outcome"] = "killed"
                failed = re.findall(r"^\[  FAILED  \] (\S+)", out, re.M)
                crash = re.search(r"(Segmentation fault|Aborted|terminate called.*)", out)
                result["detail"] = failed[0] if failed else (crash.group(1) if crash else "exit %d" % rc)
            return result
        finally:
            with open(path, "w", encoding="utf-8") as f:
                f.write(original)


def run_sweep(args, mutants):
    results = {}
    if args.results and os.path.exists(args.results) and args.resume:
        with open(args.results) as f:
            for r in json.load(f)["results"]:
                results[r["key"]] = r
    todo = [m for m in mutants if m["key"] not in results]
    queues = {}
    for m in todo:
        queues.setdefault(m["file"], []).append(m)
    lock = threading.Lock()
    log = open(args.log, "a") if args.log else sys.stderr
    workers = [Worker(k, args, log) for k in range(args.workers)]

    def say(msg):
        with lock:
            print(time.strftime("%H:%M:%S"), msg, file=log, flush=True)

    # Worker 0 first: the unmutated tree must pass, and its time sets the limit. The others
    # prepare their trees while the first ones already sweep.
    try:
        t0 = time.time()
        workers[0].prepare()
    except RuntimeError as e:
        sys.exit(str(e))
    say("worker 0 ready in %.0f s" % (time.time() - t0))
    rc, out, secs = workers[0].test(None)
    if rc != 0:
        sys.exit("the unmutated tests fail:\n" + out[-3000:])
    timeout = args.timeout or max(60.0, 4.0 * secs)
    say("unmutated test run %.1f s, timeout %.0f s, %d mutants to run" % (secs, timeout, len(todo)))

    def save():
        with open(args.results, "w") as f:
            json.dump({"results": list(results.values())}, f, indent=1)

    done = [0]
    t_start = time.time()

    # A worker stays on one file for a few mutants (a change of file costs a second compile: the
    # file left behind is rebuilt as it was), then moves to the file furthest behind, so the
    # outcomes cover every file early on and a run cut short is still spread over all of them.
    # Headers come after the sources (unless --headers-with-sources).
    totals = {f: len(ms) for f, ms in queues.items()}
    stay = 4

    def next_for(current, run):
        with lock:
            if run < stay and current in queues and queues[current]:
                return queues[current].pop(0)
            live = [f for f in queues if queues[f]]
            if not live:
                return None
            # Sources before headers: a header's mutant rebuilds every file that includes it
            # (a minute here against seconds), so a run cut short has covered the most mutants.
            f = max(live, key=lambda f: (not f.endswith(".h") or args.headers_with_sources,
                                         len(queues[f]) / totals[f], len(queues[f])))
            return queues[f].pop(0)

    def loop(w):
        if w.k > 0:
            try:
                t0 = time.time()
                w.prepare()
                say("worker %d ready in %.0f s" % (w.k, time.time() - t0))
            except RuntimeError as e:
                say(str(e))
                return
        current, run = None, 0
        while True:
            if args.deadline and time.time() > args.deadline:
                say("worker %d: deadline reached" % w.k)
                return
            m = next_for(current, run)
            if m is None:
                return
            run = run + 1 if m["file"] == current else 1
            current = m["file"]
            r = w.mutate(m, timeout)
            with lock:
                results[m["key"]] = r
                done[0] += 1
                save()
            say("[%d/%d] w%d %-9s %s:%d %s (build %ss, test %ss) %s" % (
                done[0], len(todo), w.k, r["outcome"], r["file"], r["line"], r["desc"], r.get("build_s", "-"),
                r.get("test_s", "-"), r.get("detail", "")))
    threads = [threading.Thread(target=loop, args=(w,)) for w in workers]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    say("sweep done in %.0f s" % (time.time() - t_start))
    return [results[m["key"]] for m in mutants if m["key"] in results], timeout, secs


def write_report(path, mutants, results, args, timeout, base_secs):
    counts = {}
    for r in results:
        counts[r["outcome"]] = counts.get(r["outcome"], 0) + 1
    tested = [r for r in results if r["outcome"] in ("killed", "timeout", "survived")]
    build = [r["build_s"] for r in results if "build_s" in r]
    test = [r["test_s"] for r in results if "test_s" in r]
    lines = []
    lines.append("Mutation sweep of %s" % args.source)
    lines.append("mutants: %d chosen (%s), %d run" % (len(mutants), args.describe, len(results)))
    for k in ("killed", "timeout", "survived", "build-failed", "equivalent", "stale"):
        lines.append("  %-13s %d" % (k, counts.get(k, 0)))
    if tested:
        killed = counts.get("killed", 0) + counts.get("timeout", 0)
        lines.append("  score        %.1f %% of the %d that built and changed the code were killed" %
                     (100.0 * killed / len(tested), len(tested)))
    if build:
        lines.append("per mutant: build %.1f s median, tests %.1f s median (unmutated run %.1f s, timeout %.0f s)" %
                     (sorted(build)[len(build) // 2], sorted(test)[len(test) // 2] if test else 0.0, base_secs,
                      timeout))
    lines.append("test filter: %s" % args.filter)
    lines.append("")
    lines.append("Survivors, by file (file:line  change  | the line):")
    by_file = {}
    for r in results:
        if r["outcome"] == "survived":
            by_file.setdefault(r["file"], []).append(r)
    for f in sorted(by_file):
        lines.append("")
        lines.append("%s  (%d)" % (f, len(by_file[f])))
        for r in sorted(by_file[f], key=lambda r: r["line"]):
            lines.append("  %s:%d  %s  | %s" % (f, r["line"], r["desc"], r["text"][:100]))
    stale = [r for r in results if r["outcome"] == "stale"]
    if stale:
        lines.append("")
        lines.append("Not found again in the changed sources (stale):")
        for r in stale:
            lines.append("  %s:%d  %s  | %s" % (r["file"], r["line"], r["desc"], r["text"][:100]))
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    return "\n".join(lines[:12])


def timing(args):
    w = Worker(0, args, sys.stderr)
    w.prepare()
    exe = os.path.join(w.build, "tests", "ashfen_tests")
    rc, out = w.run([exe, "--gtest_filter=" + args.filter], env=w.env(), cwd=w.home)  # slow ones included
    times = re.findall(r"^\[       OK \] (\S+) \((\d+) ms\)", out, re.M)
    times.sort(key=lambda t: -int(t[1]))
    total = sum(int(t[1]) for t in times)
    print("total %.1f s over %d tests; slowest:" % (total / 1000.0, len(times)))
    for name, ms in times[:25]:
        print("  %6d ms  %s" % (int(ms), name))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--source", default=ROOT, help="the tree to sweep (default: this repository)")
    ap.add_argument("--files", nargs="*", help="only these files (globs relative to the tree)")
    ap.add_argument("--sample", type=int, help="draw this many mutants")
    ap.add_argument("--seed", type=int, default=28)
    ap.add_argument("--min-per-file", type=int, default=4)
    ap.add_argument("--set", help="sweep the mutants saved in this JSON file")
    ap.add_argument("--save-set", help="save the chosen mutants to this JSON file")
    ap.add_argument("--list", action="store_true", help="count the mutants per file and stop")
    ap.add_argument("--dump", action="store_true", help="print the chosen mutants and stop")
    ap.add_argument("--timing", action="store_true", help="run the filtered suite once, print the slowest tests")
    ap.add_argument("--prepare", action="store_true", help="only copy the trees and build them")
    ap.add_argument("--workers", type=int, default=4)
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--timeout", type=float)
    ap.add_argument("--filter", default=TEST_FILTER)
    ap.add_argument("--work", default="/tmp/mut")
    ap.add_argument("--report", default="mutation-report.txt")
    ap.add_argument("--results")
    ap.add_argument("--log", help="progress log (default: stderr)")
    ap.add_argument("--report-only", action="store_true", help="write the report of the outcomes in --results")
    ap.add_argument("--headers-with-sources", action="store_true",
                    help="do not leave the headers' mutants (slow: they rebuild every includer) to the end")
    ap.add_argument("--previous", help="results JSON of an earlier run: sweep only the mutants with --outcomes there")
    ap.add_argument("--outcomes", default="survived,timeout", help="outcomes taken from --previous")
    ap.add_argument("--resume", action="store_true", help="keep the outcomes already in --results")
    ap.add_argument("--minutes", type=float, help="stop starting new mutants after this many minutes")
    args = ap.parse_args()
    args.source = os.path.abspath(args.source)
    args.workers = max(1, min(args.workers, MAX_WORKERS))
    args.jobs = max(1, min(args.jobs, MAX_JOBS))
    args.results = args.results or os.path.splitext(args.report)[0] + ".json"
    args.deadline = time.time() + 60.0 * args.minutes if args.minutes else None

    if args.timing:
        timing(args)
        return
    if args.prepare:
        workers = [Worker(k, args, sys.stderr) for k in range(args.workers)]
        threads = [threading.Thread(target=w.prepare) for w in workers]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        return
    if args.set:
        with open(args.set) as f:
            saved = json.load(f)
        mutants = saved["mutants"]
        args.describe = "saved set %s: %s" % (os.path.basename(args.set), saved.get("describe", ""))
    else:
        everything = enumerate_all(args.source, args.files)
        if args.list:
            per = {}
            for m in everything:
                per.setdefault(m["file"], {}).setdefault(m["kind"], 0)
                per[m["file"]][m["kind"]] += 1
            for f in sorted(per):
                print("%-32s %5d  %s" % (f, sum(per[f].values()), " ".join("%s %d" % kv for kv in sorted(per[f].items()))))
            print("total %d" % len(everything))
            return
        mutants = sample(everything, args.sample, args.seed, args.min_per_file)
        args.describe = ("%d of %d, seed %d" % (len(mutants), len(everything), args.seed)) if args.sample else \
            "all %d" % len(everything)
        if args.files:
            args.describe += ", files " + " ".join(args.files)
    if args.previous:
        # Only the mutants that ended so in an earlier run: with sources unchanged and tests only
        # added, a killed mutant stays killed, so a rerun after new tests need only take the survivors.
        with open(args.previous) as f:
            before = {r["key"]: r["outcome"] for r in json.load(f)["results"]}
        wanted = args.outcomes.split(",")
        mutants = [m for m in mutants if before.get(m["key"]) in wanted]
        args.describe += "; the %s of %s (%d)" % ("/".join(wanted), os.path.basename(args.previous), len(mutants))
    if args.save_set:
        with open(args.save_set, "w") as f:
            json.dump({"describe": args.describe, "mutants": mutants}, f, indent=1)
    if args.dump:
        for m in mutants:
            print("%s:%d:%d  %-6s %s  | %s" % (m["file"], m["line"], m["col"], m["kind"], m["desc"], m["text"][:90]))
        print("%d mutants" % len(mutants))
        return
    if args.report_only:
        with open(args.results) as f:
            done = {r["key"]: r for r in json.load(f)["results"]}
        results = [done[m["key"]] for m in mutants if m["key"] in done]
        print(write_report(args.report, mutants, results, args, args.timeout or 0.0, 0.0))
        return
    results, timeout, secs = run_sweep(args, mutants)
    print(write_report(args.report, mutants, results, args, timeout, secs))


if __name__ == "__main__":
    main()
