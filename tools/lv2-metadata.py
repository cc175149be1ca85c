#!/usr/bin/env python3
"""Corrects the TTL files that the framework's generator writes into the LV2 bundle.

    lv2-metadata.py BUNDLE_DIR

The generator (JUCE 7's LV2 wrapper) gets these wrong, and lv2_validate says so:
- the scale points of a choice or switch carry the parameter's 0..1 position (0, 0.5, 1) while
  the parameter's range and every value a host sends are in real units (0..2, 0..6): a host
  offering the second of three choices would send 0.5, which the plug-in reads as the first;
- "lv2:portProperty" (whose subjects are ports) is written on parameters, which are no ports;
- "doap:maintainer" and "doap:release" belong to a doap:Project, which the plug-in is not said
  to be;
- the maintainer's mailbox lacks "mailto:", so hosts resolve it as a file next to the bundle;
- the UI names a feature (ui:noUserResize) as extension data and extension data
  (opts:interface) as a feature;
- the factory presets' state names a property ("...:Program") that nothing defines.
Everything else is left as the generator wrote it. Running it again on corrected files changes
nothing, so a build may run it whenever the bundle or this script is newer than its last run.
"""

import re
import sys
from pathlib import Path


def number(x: float) -> str:
    return str(int(x)) if float(x).is_integer() else repr(x)


def correct_parameter(block: str) -> str:
    """One "plug:ID a lv2:Parameter" block: no port properties, scale points in real units."""
    block = re.sub(r"\tlv2:portProperty [^;]*;\n", "", block)
    values = list(re.finditer(r"(\t\trdf:value )([^ ;]+)( ;)", block))
    if not values:
        return block
    low = float(re.search(r"lv2:minimum ([^ ;\t\n]+)", block).group(1))
    high = float(re.search(r"lv2:maximum ([^ ;\t\n]+)", block).group(1))
    # The generator lists the points in order, evenly over the parameter's steps.
    steps = len(values) - 1
    out, last = [], 0
    for i, m in enumerate(values):
        out.append(block[last:m.start(2)])
        out.append(number(low + (high - low) * i / steps))
        last = m.end(2)
    out.append(block[last:])
    return "".join(out)


def correct_dsp(text: str) -> str:
    blocks = text.split("\n\n")
    for i, block in enumerate(blocks):
        if "\ta lv2:Parameter ;" in block:
            blocks[i] = correct_parameter(block)
    text = "\n\n".join(blocks)
    text = text.replace("\ta lv2:Plugin ;\n", "\ta lv2:Plugin , doap:Project ;\n")
    text = re.sub(r"foaf:mbox <(?!mailto:)([^>]+)>", r"foaf:mbox <mailto:\1>", text)
    return text


def drop_from_list(text: str, predicate: str, item: str) -> str:
    """Removes `item` from the object list that follows `predicate` (one object per line)."""
    lines = text.split("\n")
    inside = False
    out = []
    for line in lines:
        stripped = line.strip()
        if stripped == predicate:
            inside = True
        elif inside:
            if stripped.startswith(item + " "):
                ending = stripped[len(item):].strip()
                if ending == ";" and out and out[-1].endswith(" ,"):
                    out[-1] = out[-1][:-2] + " ;"  # it was the last one: the one before ends the list
                inside = ending == ","
                continue
            if not stripped.endswith(","):
                inside = False
        out.append(line)
    return "\n".join(out)


def correct_ui(text: str) -> str:
    text = drop_from_list(text, "lv2:extensionData", "ui:noUserResize")
    return drop_from_list(text, "lv2:optionalFeature", "opts:interface")


def correct_manifest(text: str) -> str:
    found = re.search(r"state:state \[ <([^>]+:Program)> ", text)
    if not found or ("<%s>\n\ta rdf:Property" % found.group(1)) in text:
        return text
    if "@prefix rdf:" not in text:
        text = text.replace("@prefix rdfs:", "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n@prefix rdfs:", 1)
    return text.rstrip("\n") + "\n\n" + (
        "# The property the factory presets' state carries: the program to apply.\n"
        "<%s>\n"
        "\ta rdf:Property ;\n"
        "\trdfs:label \"Program\" ;\n"
        "\trdfs:comment \"Index of the plug-in's program that the preset applies.\" .\n" % found.group(1))


def main() -> int:
    if len(sys.argv) != 2:
        print(__doc__.strip().split("\n\n")[1], file=sys.stderr)
        return 2
    bundle = Path(sys.argv[1])
    for name, correct in (("dsp.ttl", correct_dsp), ("ui.ttl", correct_ui), ("manifest.ttl", correct_manifest)):
        path = bundle / name
        if not path.is_file():
            print("lv2-metadata: no %s in %s" % (name, bundle), file=sys.stderr)
            return 1
        before = path.read_text(encoding="utf-8")
        after = correct(before)
        if after != before:
            path.write_text(after, encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main())
