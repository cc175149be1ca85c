"""Spread over host rate and oversampling: the harmonic fingerprint of every plug-in engine,
stage and drive rendered at each host rate in RATES and each factor in FACTORS, and for each
engine, stage and drive how far the fundamental and H2..H5 move across those configurations.

The networks learnt at 96 kHz but run at host rate x factor, so any dependence of the sound
on that product shows here. The measurement itself is fingerprint.py's (same tones, levels,
window and render settings); only the host rate and the factor change.
"""
from __future__ import annotations

import hashlib
import json
import os
import shutil
import tempfile
import time
from collections import defaultdict

from . import fingerprint as fp
from .hardware import RATE as TRAINING_RATE

RATES = (44100, 48000, 96000)
FACTORS = ("1x", "2x", "4x")
# A harmonic this far under the fundamental is the render's noise floor, whose wandering
# from one render to the next is not a change in sound.
SPREAD_FLOOR_DB = -100.0
RESULTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "results", "spread.json")


def config_name(rate, factor) -> str:
    return f"{rate}/{factor}"


def stage_rate(rate, factor) -> int:
    return int(rate) * int(str(factor).rstrip("x"))


def reference_config(configs) -> tuple:
    """The configuration whose stage rate is closest to the training rate; of equals, the
    fingerprint's own (48 kHz at 2x), then the lower host rate (fewer samples to get wrong)."""
    def key(c):
        return (abs(stage_rate(*c) - TRAINING_RATE), c != (fp.HOST_RATE, "2x"), c[0])
    return min(configs, key=key)


def _levels(row, floor):
    return [row["h1_db"]] + [max(floor, h) for h in row["harmonics_db"]]


def spreads(rows, floor=SPREAD_FLOOR_DB) -> list:
    """Per engine, stage and drive: max - min over its configurations of the fundamental's
    level and of each harmonic (dB re the fundamental, clamped at `floor`), the reference
    configuration, the one farthest from it (largest deviation in any of those levels) and
    the largest difference between configurations that run the stage at the same rate."""
    groups = defaultdict(dict)
    for r in rows:
        c = (r["rate"], r["oversample"])
        key = (r["engine"], r["stage"], r["drive"])
        if c in groups[key]:
            raise ValueError(f"two rows for {key} at {config_name(*c)}")
        groups[key][c] = _levels(r, floor)
    out = []
    for (engine, stage, drive), by_config in groups.items():
        columns = list(zip(*by_config.values()))
        width = [round(max(col) - min(col), 2) for col in columns]
        ref = reference_config(list(by_config))
        dev = {c: max(abs(a - b) for a, b in zip(v, by_config[ref])) for c, v in by_config.items()}
        far = max(dev, key=dev.get)
        same = [max(abs(a - b) for a, b in zip(by_config[c], by_config[d]))
                for c in by_config for d in by_config
                if c < d and stage_rate(*c) == stage_rate(*d)]
        worst = max(range(1, len(width)), key=lambda k: width[k])
        out.append({"engine": engine, "stage": stage, "drive": drive, "configs": len(by_config),
                    "h1_spread_db": width[0], "harmonics_spread_db": width[1:],
                    "max_harmonic_spread_db": width[worst], "max_harmonic": worst + 1,
                    "reference": config_name(*ref), "farthest": config_name(*far),
                    "farthest_db": round(dev[far], 2),
                    "same_stage_rate_db": round(max(same), 2) if same else None})
    return out


def table(summary, drives=(1.0, 0.5)) -> list:
    """Markdown rows: per engine and stage, for each drive, the level spread, the largest
    harmonic spread (which harmonic) and the configuration farthest from the reference."""
    by = {(s["engine"], s["stage"], s["drive"]): s for s in summary}
    drives = [d for d in drives if any(k[2] == d for k in by)]
    head = "| engine | stage |" + "".join(
        f" level, drive {d:g} | harmonic, drive {d:g} | farthest, drive {d:g} |" for d in drives)
    L = [head, "|---|---|" + "---|---|---|" * len(drives)]
    for engine in fp.ENGINES:
        for stage in fp.FREQ:
            cells = []
            for d in drives:
                s = by.get((engine, stage, d))
                cells += (["-"] * 3 if s is None else
                          [f"{s['h1_spread_db']:.1f}", f"{s['max_harmonic_spread_db']:.1f} (H{s['max_harmonic']})",
                           f"{s['farthest']} ({s['farthest_db']:.1f})"])
            if any(c != "-" for c in cells):
                L.append(f"| {engine} | {stage} | " + " | ".join(cells) + " |")
    return L


def section(result) -> list:
    """The markdown section for docs/models.md: what was measured and the table."""
    s = result["setup"]
    rates = ", ".join(f"{r / 1000:g}" for r in s["rates"])
    L = ["## Spread over host rate and oversampling", "",
         "`python3 -m tools.modeldata spread` renders the harmonic fingerprint's tones through every "
         f"engine of the plug-in at host rates {rates} kHz and factors {', '.join(s['oversample'])} "
         f"(drives {', '.join(f'{d:g}' for d in s['drives'])}), measured as above. For each engine, "
         "stage and drive: level = max - min of the fundamental's level over the nine configurations; "
         "harmonic = the largest max - min among H2..H5 (dB re the fundamental, each clamped at "
         f"{s['spread_floor_db']:g} dB so that noise floors count as no spread); farthest = the "
         "configuration (host rate / factor) that departs most, in any of those levels, from "
         "48 kHz at 2x, where the engines run at the 96 kHz they were trained at, with that "
         f"departure in dB. Written by the last run in {result['seconds']:.0f} s.", ""]
    return L + table(result["spread"]) + [""]


def _sha256(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def run(binary, out=RESULTS, drives=fp.DRIVES, engines=None, rates=RATES, factors=FACTORS,
        log=print) -> dict:
    t0 = time.time()
    result = {"setup": {"freq_hz": fp.FREQ, "amp": fp.AMP, "seconds": fp.SECONDS, "fade_s": fp.FADE,
                        "window_s": fp.WINDOW, "window": "periodic 4-term Blackman-Harris",
                        "drives": list(drives), "rates": list(rates), "oversample": list(factors),
                        "training_rate": TRAINING_RATE, "spread_floor_db": SPREAD_FLOOR_DB,
                        "reference_gain": fp.REFERENCE_GAIN, "render_sha256": _sha256(binary),
                        "render_settings": fp.QUIET}}
    rows = []
    # plugin_rows leaves its scratch folder behind; 63 of them would fill /tmp
    scratch = tempfile.mkdtemp(prefix="spread-")
    saved = tempfile.tempdir
    tempfile.tempdir = scratch
    try:
        for rate in rates:
            for factor in factors:
                for engine in engines or fp.ENGINES:
                    part = fp.plugin_rows(binary, drives, [engine], factor, rate,
                                          log=lambda m: log(f"{config_name(rate, factor)} {m}"))
                    rows += [dict(r, rate=rate, oversample=factor) for r in part]
                    shutil.rmtree(scratch, ignore_errors=True)
                    os.makedirs(scratch, exist_ok=True)
    finally:
        tempfile.tempdir = saved
        shutil.rmtree(scratch, ignore_errors=True)
    result["rows"] = rows
    result["spread"] = spreads(rows)
    result["seconds"] = round(time.time() - t0, 1)
    from .build import write_atomic
    write_atomic(out, json.dumps(result, indent=1) + "\n")
    log(f"spread written to {out} ({result['seconds']:.0f}s)")
    return result


def main(argv=None) -> int:
    import argparse
    ap = argparse.ArgumentParser(prog="python3 -m tools.modeldata spread",
                                 description="Fingerprint spread over host rate and oversampling.")
    ap.add_argument("--render", default=None,
                    help="the plug-in's render tool (default: a private copy of the build's)")
    ap.add_argument("--results", default=RESULTS)
    ap.add_argument("--drives", type=float, nargs="*", default=list(fp.DRIVES))
    ap.add_argument("--engines", nargs="*", choices=list(fp.ENGINES), default=None)
    a = ap.parse_args(argv)
    # renders run beside builds and training: leave them the cores they want
    os.nice(10)
    binary = a.render
    if binary is None:
        # the build relinks its tool while we render: work from a copy taken now
        binary = os.path.join(tempfile.mkdtemp(prefix="spread-render-"), "veltrane-render")
        shutil.copy2(fp.RENDER, binary)
    result = run(binary, a.results, tuple(a.drives), a.engines, log=lambda m: print(m, flush=True))
    print("\n".join(table(result["spread"])))
    return 0
