#!/usr/bin/env python3
"""Corrects the Turtle that JUCE 7.0.5's LV2 helper writes into the bundle, after it has written it.

    lv2_ttl.py BUNDLE_DIR

Every change is idempotent and leaves text it does not recognise alone, so a framework that already
writes a part correctly (or writes it differently) passes through unchanged; the bundle tests read
the result as hosts do.

- dsp.ttl: a choice or switch parameter declares its range in plain values (a choice with n names
  goes from 0 to n - 1) and hosts send and receive plain values, but the helper gives its scale
  points normalised values (0, 0.5, 1). Point i of n takes the plain value
  minimum + i * (maximum - minimum) / (n - 1) instead: the framework's choice and switch ranges are
  linear with a step of one.
- dsp.ttl: the plug-in carries doap:maintainer and doap:release, whose domain is doap:Project, so
  it is also typed doap:Project. An empty maintainer mail address (<>, which names the file itself)
  is left out.
- ui.ttl: ui:noUserResize is a feature, not extension data, and for a resizable editor not true at
  all: it goes from the extension data (the optional features keep it when the editor is not
  resizable). opts:interface is extension data (listed there too), not a feature: it goes from the
  optional features.
- manifest.ttl: the property that the framework's program presets set is defined, with a label.
"""
import os
import re
import sys


def plain_number(x):
    return str(int(round(x))) if abs(x - round(x)) < 1e-9 else repr(x)


def fix_scale_points(block):
    if "lv2:scalePoint" not in block:
        return block
    lo = re.search(r"lv2:minimum\s+(-?[0-9.eE+-]+)", block)
    hi = re.search(r"lv2:maximum\s+(-?[0-9.eE+-]+)", block)
    values = list(re.finditer(r"(rdf:value\s+)(-?[0-9.eE+-]+)", block))
    if lo is None or hi is None or len(values) < 2:
        return block
    lo, hi = float(lo.group(1)), float(hi.group(1))
    n = len(values)
    out, last = [], 0
    for i, m in enumerate(values):
        out.append(block[last:m.start(2)])
        out.append(plain_number(lo + i * (hi - lo) / (n - 1)))
        last = m.end(2)
    out.append(block[last:])
    return "".join(out)


def fix_plugin(block):
    block = re.sub(r"(\n\ta lv2:(?:Instrument)?Plugin)( ;)", r"\1 , doap:Project\2", block, count=1)
    return re.sub(r"\n\t\tfoaf:mbox <> ;", "", block)


def fix_dsp(text):
    blocks = text.split("\n\n")
    out = []
    for block in blocks:
        if block.startswith("plug:"):
            block = fix_scale_points(block)
        elif "\ta lv2:Plugin" in block or "\ta lv2:InstrumentPlugin" in block:
            block = fix_plugin(block)
        out.append(block)
    return "\n\n".join(out)


def drop_from_list(text, predicate, item):
    """Removes `item` from the object list of `predicate` (written one object a line)."""
    m = re.search(r"(\t" + re.escape(predicate) + r"\n)((?:\t\t[^\n]*\n)+?)(?=\t\t[^\n]* ;\n)(\t\t[^\n]* ;\n)",
                  text)
    if m is None:
        return text
    items = [line.strip().rstrip(",").strip() for line in (m.group(2) + m.group(3)).splitlines()]
    items[-1] = items[-1].rstrip(";").strip()
    kept = [x for x in items if x != item]
    if kept == items or not kept:
        return text
    body = "".join("\t\t" + x + (" ,\n" if i + 1 < len(kept) else " ;\n") for i, x in enumerate(kept))
    return text[:m.start(2)] + body + text[m.end(3):]


def fix_ui(text):
    text = drop_from_list(text, "lv2:extensionData", "ui:noUserResize")
    return drop_from_list(text, "lv2:optionalFeature", "opts:interface")


def fix_manifest(text):
    m = re.search(r"<([^>\s]+:Program)>\s+\"", text)
    if m is None or re.search(r"<" + re.escape(m.group(1)) + r">\s*\n\ta ", text):
        return text
    return text.rstrip("\n") + "\n\n<" + m.group(1) + ">\n" \
        "\ta <http://www.w3.org/1999/02/22-rdf-syntax-ns#Property> ;\n" \
        "\trdfs:label \"program\" ;\n" \
        "\trdfs:comment \"The index of the plug-in program that a preset selects.\" ;\n" \
        "\trdfs:range xsd:int .\n"


def rewrite(path, fix):
    if not os.path.exists(path):
        return
    with open(path, encoding="utf-8") as f:
        text = f.read()
    fixed = fix(text)
    if fixed != text:
        with open(path, "w", encoding="utf-8") as f:
            f.write(fixed)


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: lv2_ttl.py BUNDLE_DIR")
    bundle = sys.argv[1]
    rewrite(os.path.join(bundle, "dsp.ttl"), fix_dsp)
    rewrite(os.path.join(bundle, "ui.ttl"), fix_ui)
    rewrite(os.path.join(bundle, "manifest.ttl"), fix_manifest)


if __name__ == "__main__":
    main()
