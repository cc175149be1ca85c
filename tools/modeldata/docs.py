"""Writes docs/models.md and its figures from the measured results and the
documents present in resources/."""
from __future__ import annotations

import json
import os

import numpy as np

from .catalogue import CATALOGUE, BY_NAME, is_valid, recorded_hash
from . import hardware as hw
from . import measure


def _read(path):
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


def _pct(v):
    return f"{100 * v:.2f} %" if v is not None else "–"


def _plots(out_dir, img):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    made = []
    os.makedirs(img, exist_ok=True)

    sets = [(n, _read(os.path.join(out_dir, n + ".json")))
            for n in ("static_curves_tube_R", "static_curves_trans_A", "static_curves_trans_B")]
    sets = [(n, d) for n, d in sets if d and is_valid(BY_NAME[n], d)]
    if sets:
        fig, axs = plt.subplots(1, len(sets), figsize=(4.2 * len(sets), 4), squeeze=False)
        for ax, (n, d) in zip(axs[0], sets):
            cmap = plt.get_cmap("viridis")
            for i, c in enumerate(d["curves"]):
                ax.plot(measure.GRID, c["curve"], color=cmap(i / max(1, len(d["curves"]) - 1)),
                        lw=1, label=f"{c['gain_db']:+g} dB")
            ax.plot([-1, 1], [-1, 1], "k:", lw=0.8)
            ax.set_title(n)
            ax.set_xlabel("input")
            ax.grid(alpha=0.3)
        axs[0][0].set_ylabel("output")
        axs[0][-1].legend(fontsize=7)
        fig.tight_layout()
        fig.savefig(os.path.join(img, "transfer_curves.png"), dpi=90)
        plt.close(fig)
        made.append("transfer_curves.png")

    fig, ax = plt.subplots(figsize=(8, 4.2))
    f = np.geomspace(1, 150e3, 500)
    for st, lab in (("tube", "tube"), ("A", "transformer A"), ("B", "transformer B")):
        for ch, ls in (("R", "-"), ("L", "--")):
            h = hw.make_stage(st, ch).linear_response(f)
            ax.semilogx(f, 20 * np.log10(np.abs(h)), ls, lw=1, label=f"{lab} {ch}")
    ax.set_ylim(-12, 3)
    ax.set_xlabel("Hz")
    ax.set_ylabel("dB")
    ax.set_title("small-signal frequency response of the virtual hardware")
    ax.grid(alpha=0.3, which="both")
    ax.legend(fontsize=7, ncol=3)
    fig.tight_layout()
    fig.savefig(os.path.join(img, "frequency_response.png"), dpi=90)
    plt.close(fig)
    made.append("frequency_response.png")

    fig, axs = plt.subplots(1, 2, figsize=(9, 4))
    for ax, pat in zip(axs, ("A", "B")):
        st = hw.make_stage(pat, "R")
        for cond in (0.5, 0.75, 1.0):
            period = int(hw.RATE / 50)
            rec = st.bh_loop(measure.sine(50.0, 1.0, 8 * period / hw.RATE), cond)[-period * hw.OS:]
            ax.plot(rec[:, 0], rec[:, 1], lw=1, label=f"drive {cond:g}")
        ax.set_title(f"pattern {pat}: {st.p.material.name} core, 50 Hz full scale")
        ax.set_xlabel("H (A/m)")
        ax.set_ylabel("B (T)")
        ax.grid(alpha=0.3)
        ax.legend(fontsize=7)
    fig.tight_layout()
    fig.savefig(os.path.join(img, "bh_loops.png"), dpi=90)
    plt.close(fig)
    made.append("bh_loops.png")
    return made


def _harm_plot(results, img):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    hm = results.get("hardware", {}).get("harmonics")
    if not hm:
        return None
    fig, axs = plt.subplots(1, 3, figsize=(12, 3.8))
    for ax, st in zip(axs, ("tube", "A", "B")):
        for i, (cond, lv) in enumerate(sorted(hm[st].items())):
            h = np.arange(2, len(lv) + 1)
            ax.bar(h + (i - 1) * 0.27, np.maximum(np.array(lv[1:]) + 140, 0), 0.27,
                   bottom=-140, label=f"drive {cond}")
        ax.set_title(f"{st}, " + ("1 kHz" if st == "tube" else "60 Hz") + " at -6 dBFS", fontsize=10)
        ax.set_xlabel("harmonic")
        ax.set_ylabel("dB re fundamental")
        ax.set_ylim(-140, 0)
        ax.grid(alpha=0.3)
        ax.legend(fontsize=7)
    fig.tight_layout()
    fig.savefig(os.path.join(img, "harmonics.png"), dpi=90)
    plt.close(fig)
    return "harmonics.png"


def _drive1_section(reports, present, img):
    """Where the tube networks' drive-1 error lies (tools/modeldata/analysis.py), from
    results/drive1.json; nothing when it holds no measured document."""
    rows = [(d, reports[d.name]["1"]) for d in CATALOGUE
            if d.name in present and d.stage == "tube" and "1" in reports.get(d.name, {})]
    if not rows:
        return []
    from . import analysis
    analysis.plot({d.name: r for d, r in rows}, os.path.join(img, "drive1_error.png"))
    tone = lambda r, f: next(t for t in r["tones"] if t["freq"] == f)
    z = lambda v: round(v, 2) + 0.0  # no "-0.00"
    def span(vals, scale=100, fmt="{:.0f}"):
        lo, hi = fmt.format(z(scale * min(vals))), fmt.format(z(scale * max(vals)))
        return lo if lo == hi else f"{lo}–{hi}"
    below = lambda r: r["frequency"][0]["error_over_coloration"]
    L = ["Where the tube's error at drive 1 lies (`python3 -m tools.modeldata drive1`). On the",
         "test segments at drive 1: the share of each network's error energy that one gain and",
         "offset per segment would remove (level), the further share a gain and offset varying",
         "per 20 ms would remove (varying gain), the share in attacks (20 ms after the input's",
         "peak rises 12 dB over the 50 ms before, segment starts included) beside the attacks'",
         "share of the time, and the error below 20 Hz, as a share of the error and against the",
         "hardware's own coloration below 20 Hz. On tones from rest at -6 dBFS: the settled",
         "output level against the hardware's, how much of the hardware's settling the network",
         "follows (1 all, 0 none; the hardware settles by the dB given, from its level 5-10 ms",
         "after the start at 1 kHz and 10-20 ms at 100 Hz, over about 100 ms) and the settled",
         "second harmonic.",
         "",
         "| document | col. ESR | level | varying gain | in attacks (time) | below 20 Hz (vs hw) "
         "| 1 kHz level | settling followed | H2 dB (hw) | 100 Hz level | settling followed |",
         "|---|---|---|---|---|---|---|---|---|---|---|"]
    for d, r in rows:
        t1, t0 = tone(r, 1000.0), tone(r, 100.0)
        L.append(f"| {d.name} | {_pct(r['coloration_esr'])} | {100 * r['level']:.0f} % | "
                 f"{100 * r['varying_gain']:.0f} % | {100 * r['attack']:.1f} % ({100 * r['attack_time']:.1f} %) | "
                 f"{100 * r['below_20_hz']:.0f} % ({100 * below(r):.0f} %) | {t1['fundamental_db']:+.1f} dB | "
                 f"{z(t1['settling_followed']):.2f} | {t1['harmonics_network'][0]:.1f} "
                 f"({t1['harmonics_hardware'][0]:.1f}) | {t0['fundamental_db']:+.1f} dB | "
                 f"{z(t0['settling_followed']):.2f} |")
    rs = [r for _, r in rows]
    t1s = [tone(r, 1000.0) for r in rs]
    t0s = [tone(r, 100.0) for r in rs]
    L += ["", "![drive1_error](img/drive1_error.png)", ""]
    L += [f"What this shows, for the {len(rs)} tube networks measured. The hardware settles by "
          f"{t1s[0]['settling_hardware_db']:.1f} dB on the 1 kHz tone and "
          f"{t0s[0]['settling_hardware_db']:.1f} dB on the 100 Hz tone; the networks' settled level is "
          f"{span([t['fundamental_db'] for t in t1s], 1, '{:+.1f}')} dB off at 1 kHz and "
          f"{span([t['fundamental_db'] for t in t0s], 1, '{:+.1f}')} dB at 100 Hz, and their second "
          f"harmonic at 1 kHz lies {span([t['harmonics_hardware'][0] - t['harmonics_network'][0] for t in t1s], 1, '{:.1f}')} "
          f"dB below the hardware's. On the test segments a constant level per segment holds "
          f"{span([r['level'] for r in rs])} % of the error energy, a varying gain "
          f"{span([r['varying_gain'] for r in rs])} % more; attacks hold "
          f"{span([r['attack'] for r in rs], 100, '{:.1f}')} % of it in "
          f"{100 * rs[0]['attack_time']:.1f} % of the time, where the hardware puts "
          f"{100 * rs[0]['attack_coloration']:.1f} % of its coloration; the error "
          f"below 20 Hz is {span([below(r) for r in rs])} % of the hardware's coloration there "
          f"({span([r['below_20_hz'] for r in rs])} % of the error)."]
    level_first = (min(r["level"] for r in rs) > max(r["varying_gain"] for r in rs)
                   and min(abs(t["fundamental_db"]) for t in t1s) > 2 * t1s[0]["settling_hardware_db"])
    if level_first:
        L.append("So the drive-1 error is first the level and the harmonics of the compressed waveform, "
                 "which no slow state explains: at 1 kHz the networks follow "
                 f"{span([t['settling_followed'] for t in t1s], 1, '{:.2f}')} of the hardware's settling, "
                 "yet their settled level is off by several times the settling's size.")
    if min(below(r) for r in rs) > 0.5:
        L.append(("The bias shift comes second: " if level_first else "The bias shift: ")
                 + "its sub-sonic part is largely missed (above), and the settling is followed "
                 f"{span([t['settling_followed'] for t in t0s], 1, '{:.2f}')} at 100 Hz.")
    if max(r["attack"] / max(r["attack_coloration"], 1e-9) for r in rs) < 1.5:
        L.append("The attack is not where the error lies: attacks hold about their share of the "
                 "coloration.")
    L.append("")
    return L


def _fingerprint_section(fp):
    """The harmonic fingerprint (tools/modeldata/fingerprint.py), from results/fingerprint.json:
    the hardware, each document in Python and each engine of the plug-in on one tone per stage."""
    if not fp or not fp.get("hardware"):
        return []
    from .fingerprint import ENGINES
    setup = fp["setup"]
    key = lambda r: (r["stage"], float(r["drive"]))
    hw = {key(r): r for r in fp["hardware"]}
    docs = {(r["engine"],) + key(r): r for r in fp.get("documents", [])}
    plug = {(r["engine"],) + key(r): r for r in fp.get("plugin", [])}
    floor = -120.0
    cell = lambda v: f"<{floor:.0f}" if v < floor else f"{v:.1f}"
    gain = lambda r: r["h1_db"] - r["input_db"]
    f = setup["freq_hz"]
    L = ["## Harmonic fingerprint", "",
         "`python3 -m tools.modeldata fingerprint` measures one tone per stage, tube at "
         f"{f['tube']:g} Hz, transformer at {f['A']:g} Hz, {20 * np.log10(setup['amp']):.0f} dBFS "
         f"at the stage, {setup['seconds']:g} s with a {1000 * setup['fade_s']:.0f} ms raised-cosine "
         "start, at drives 0, 0.5 and 1: the virtual hardware, every document evaluated in "
         "Python as the plug-in's engine computes it at 96 kHz (static curve looked up; network "
         "from rest, scaled by its norm factor, input added back), and every engine of the "
         "plug-in through `veltrane-render` (48 kHz at 2x, so the engines run at 96 kHz; the "
         "stage measured alone, every other stage, both chain filters, the expansion and the "
         "amplitude wobble off). The plug-in divides its input by its reference gain (+2 dB "
         "at the default reference level) before the engines and multiplies it back after them, "
         "so its tones are made 2 dB louder: the engines see the same level as the hardware. "
         f"Measured over the last {setup['window_s']:g} s, a whole number of periods under a "
         "periodic 4-term Blackman-Harris window, each harmonic by a DFT at its exact "
         "frequency (over whole periods no harmonic leaks into another, and what is left of "
         "the settling stays 90 dB and more below). Gain: fundamental out over the tone in, dB; "
         "H2..H5 in dB re the fundamental; each engine cell is document / plug-in. Below "
         f"{floor:.0f} dB the figures are rounding noise (the plug-in's floor is near -125 dB). "
         f"Written by the last run in {fp.get('seconds', 0):.0f} s.", "",
         "| stage | drive | source | gain dB | H2 dB | H3 dB | H4 dB | H5 dB |",
         "|---|---|---|---|---|---|---|---|"]
    for k in sorted(hw, key=lambda k: (["tube", "A", "B"].index(k[0]), k[1])):
        h = hw[k]
        L.append(f"| {k[0]} | {k[1]:g} | hardware | {gain(h):.1f} | "
                 + " | ".join(cell(v) for v in h["harmonics_db"]) + " |")
        for e in ENGINES:
            d, p = docs.get((e,) + k), plug.get((e,) + k)
            if d is None and p is None:
                continue
            two = lambda get: " / ".join("–" if r is None else get(r) for r in (d, p))
            L.append(f"| | | {e} | {two(lambda r: f'{gain(r):.1f}')} | "
                     + " | ".join(two(lambda r, i=i: cell(r['harmonics_db'][i])) for i in range(4)) + " |")
    L.append("")
    L += _fingerprint_findings(hw, docs, plug)
    return L


def _replaced_section(out_dir, results, replaced, present):
    """The networks this build retrained against the documents they replace
    (results/metrics-replaced.json: the figures those documents had)."""
    from .catalogue import build_hash
    rows = []
    for d in CATALOGUE:
        old, new = replaced.get(d.name, {}), results.get(d.name, {})
        if (d.kind not in ("lstm", "film") or d.name not in present or "test" not in old
                or recorded_hash(_read(os.path.join(out_dir, d.file))) != build_hash(d)):
            continue
        mean = lambda r: float(np.mean([v["coloration_esr"] for v in r["test"].values()]))
        drive = "1" if "1" in new["test"] else max(new["test"])
        rows.append(f"| {d.name} | {old.get('steps', '–')} → {new.get('steps', '–')} | "
                    f"{_pct(old['test'][drive]['esr'])} → {_pct(new['test'][drive]['esr'])} | "
                    f"{_pct(old['test'][drive]['coloration_esr'])} → {_pct(new['test'][drive]['coloration_esr'])} | "
                    f"{_pct(mean(old))} → {_pct(mean(new))} |")
    if not rows:
        return []
    return ["Retrained against the documents they replace (held-out set; drive 1, or 0.5 for "
            "`default_model`; mean coloration ESR over the drives it was measured at):", "",
            "| document | updates | ESR | col. ESR | mean col. ESR |", "|---|---|---|---|---|",
            *rows, ""]


def _curves_section(results_dir, img):
    """The learning-curve study (curves.py), from results/curves.json, with the reading of
    it written after the measurement (curves-findings.md, kept beside the figures)."""
    from . import curves
    path = os.path.join(results_dir, "curves.json")
    runs = (_read(path) or {}).get("runs", {})
    if not runs:
        return []
    curves.plot(path, os.path.join(img, "learning_curves.png"))
    L = ["## Learning curves of the tube networks", "",
         "`python3 -m tools.modeldata curves` trains the two tube networks the default and "
         "standard modes run from scratch with their documents' recipe as it stood before "
         "this study (" + ", ".join(f"`{n}` {b} updates" for n, b in curves.BASE_STEPS.items())
         + "): with that schedule (x1), with its learning-rate decay stretched over sixteen "
         "times the updates (x16, measured on the way), on today's training material (m1) and "
         "on twice as much from other songs, voices and seeds (m2). Each point is the weights "
         "of that update, not an average. Validation: the mean coloration ESR over the three "
         "drives (what a build judges); test: the held-out set at drive 1; training: "
         f"{curves.TRAIN_ROWS} of the run's own training segments (drive 0.75 and above in "
         "brackets); below 20 Hz: the share of the test error at drive 1 that lies below 20 Hz, "
         "and that error against the hardware's own coloration there.", "",
         "| run | updates | validation | test col. ESR d=1 | test ESR d=1 | training col. ESR | "
         "below 20 Hz (vs hw) | H2 / H3 at 1 kHz, dB (hw) |",
         "|---|---|---|---|---|---|---|---|"]
    for name in sorted(runs):
        e = runs[name]
        base = curves.BASE_STEPS.get(e["network"])
        pts = e["points"]
        if not pts or base is None:
            continue
        keep = {k * base for k in (1, 2, 4, 8, 12, 16)}
        shown = [p for p in pts if p["step"] in keep]
        if pts[-1] not in shown:
            shown.append(pts[-1])
        for p in shown:
            d1 = p["drive1"]
            tone = next(t for t in d1["tones"] if t["freq"] == 1000.0)
            hn, hh = tone["harmonics_network"], tone["harmonics_hardware"]
            L.append(f"| {name} | {p['step']} of {e['steps']} | {_pct(p['val'])} | "
                     f"{_pct(p['test']['1']['coloration_esr'])} | {_pct(p['test']['1']['esr'])} | "
                     f"{_pct(p['train']['coloration_esr'])} "
                     f"({_pct(p['train']['coloration_esr_drive_above_0.75'])}) | "
                     f"{100 * d1['below_20_hz']:.0f} % ({100 * d1['frequency'][0]['error_over_coloration']:.0f} %) | "
                     f"{hn[0]:.1f} / {hn[1]:.1f} ({hh[0]:.1f} / {hh[1]:.1f}) |")
    L += ["", "![learning_curves](img/learning_curves.png)", ""]
    return L + _findings(results_dir, "curves-findings.md")


def _findings(results_dir, name):
    """A reading of measured figures written after the measurement, kept beside them."""
    path = os.path.join(results_dir, name)
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8") as f:
        return [f.read().strip(), ""]


def _sweep_section(results_dir, img):
    """Knob sweeps and unseen material (sweep.py), against the documents they replace
    (sweep-replaced.json) and with the reading of them (sweep-findings.md)."""
    from . import sweep
    result = _read(os.path.join(results_dir, "sweep.json"))
    if not result:
        return []
    return (sweep.section(result, _read(os.path.join(results_dir, "sweep-replaced.json")), img)
            + _findings(results_dir, "sweep-findings.md"))


def _spread_section(results_dir):
    """The spread over host rate and factor (spread.py), with the reading of it written after
    the measurement (spread-findings.md, kept beside the figures it reads)."""
    from . import spread
    result = _read(os.path.join(results_dir, "spread.json"))
    if not result:
        return []
    return spread.section(result) + _findings(results_dir, "spread-findings.md")


def _fingerprint_findings(hw, docs, plug):
    """What the fingerprint shows. Figures that come from the table are read from it; the
    others were measured once while finding the causes, and say so."""
    def h(rows, i):
        return [r["harmonics_db"][i] for r in rows]

    def span(vals, fmt="{:.0f}"):
        lo, hi = fmt.format(min(vals)), fmt.format(max(vals))
        return lo if lo == hi else f"{lo} to {hi}"

    def rows(src, engines, stages, drives):
        return [src[(e, s, c)] for e in engines for s in stages for c in drives if (e, s, c) in src]

    lstm, film = ("lstm32", "lstm64", "lstm96"), ("film8", "film16", "film24")
    nets = lstm + film
    gain = lambda r: r["h1_db"] - r["input_db"]
    L = ["Where the engines depart from the hardware:", ""]
    at1 = [(docs[k], plug[k]) for k in docs if k[2] == 1.0 and k in plug and k[0] in nets]
    if at1:
        worst = max(max(abs(a - b) for a, b in zip(d["harmonics_db"], p["harmonics_db"])
                        if max(a, b) > -100) for d, p in at1)
        L.append("- The plug-in's knob also mixes the stage with its input: the stage's share is "
                 "0.01 + 0.99 d² at drive d, so at drive 0 its harmonics lie 40 dB and at drive 0.5 "
                 "about 12 dB under the engine's own (plug-in against document column). Only at "
                 "drive 1 is the plug-in the engine alone; there document and plug-in agree within "
                 f"{worst:.1f} dB for every network and every harmonic above -100 dB, so what departs "
                 "below lies in the documents, not in how the plug-in runs them.")
    t1, hw1 = rows(docs, nets, ("tube",), (1.0,)), hw.get(("tube", 1.0))
    if t1 and hw1:
        def family(engines, label):
            r = [docs[(e, "tube", 1.0)] for e in engines if (e, "tube", 1.0) in docs]
            if not r:
                return ""
            off = [gain(x) - gain(hw1) for x in r]
            d = [x["harmonics_db"][i] - hw1["harmonics_db"][i] for x in r for i in range(4)]
            return (f" The {label} put the fundamental out at {span([gain(x) for x in r], '{:.1f}')} dB "
                    f"({span(off, '{:+.1f}')} dB from the hardware: "
                    f"{'too little' if min(off) > 0 else 'too much' if max(off) < 0 else 'about its'} "
                    f"compression), H2 at {span(h(r, 0), '{:.1f}')} dB and H3 at {span(h(r, 1), '{:.1f}')} dB; "
                    f"their H2..H5 lie {span(d, '{:+.0f}')} dB from the hardware's.")
        L.append(f"- Tube, drive 1: the hardware's steady tone comes out at {gain(hw1):.1f} dB, its "
                 f"bias shifted by grid current, with H2 leading at {hw1['harmonics_db'][0]:.1f} dB."
                 + family(lstm, "LSTMs") + family(film, "FiLM networks"))
    for c in (0.0, 0.5):
        t, hc = rows(docs, nets, ("tube",), (c,)), hw.get(("tube", c))
        if t and hc:
            d2 = [r["harmonics_db"][0] - hc["harmonics_db"][0] for r in t]
            d3 = [r["harmonics_db"][i] - max(hc["harmonics_db"][i], -120) for r in t for i in (1, 2, 3)]
            L.append(f"  At drive {c:g} their H2 lies {span(d2, '{:+.0f}')} dB from the hardware's, "
                     f"H3..H5 {span(d3, '{:+.0f}')} dB.")
    st = docs.get(("static", "tube", 1.0))
    if st and hw1:
        sp = plug.get(("static", "tube", 1.0))
        off = max(abs(a - b) for a, b in zip(st["harmonics_db"], sp["harmonics_db"])) if sp else 0.0
        note = (f" The plug-in column differs by up to {off:.1f} dB: the render tool compiles the "
                "documents in, and the one measured was built before the curves were rebuilt."
                if off > 1.0 else "")
        low = [(c, docs.get(("static", "tube", c)), hw.get(("tube", c))) for c in (0.0, 0.5)]
        low = "; ".join(f"at drive {c:g} H2 {d['harmonics_db'][0]:.1f} dB (hardware {hc['harmonics_db'][0]:.1f})"
                        for c, d, hc in low if d and hc)
        L.append(f"- Static tube curve: at drive 1 H2 {st['harmonics_db'][0]:.1f} dB, "
                 f"H3 {st['harmonics_db'][1]:.1f} dB (hardware {hw1['harmonics_db'][0]:.1f} / "
                 f"{hw1['harmonics_db'][1]:.1f}); {low}.{note} Before the curves were rebuilt, the "
                 "plug-in rendered what the document held (drive 1: H2 -16.9 / H3 -11.1 dB rendered, "
                 "-16.8 / -11.2 dB looked up in Python), so the cause lay in how the curves were "
                 "extracted. Each level's loop is the stage's output behind its coupling capacitor, "
                 "so each level has lost its own mean, the mean a second-order term leaves, which "
                 "grows with the level; joined raw, the curve pieced together from the loops' outer "
                 "parts kept only half the second-order curvature (H2 6 to 8 dB under the hardware "
                 "from -24 to 0 dBFS at drives 0 and 0.5; at drive 1 H2 -16.8 dB, H3 -11.2 dB, "
                 "measured on the documents before). The pieces are now joined where they meet "
                 "(each level shifted to continue the one below it, the quietest through zero), "
                 "which gives the hardware's H2 within 0.1 dB from -24 to 0 dBFS at drives 0 and "
                 "0.5, and up to -12 dBFS at drive 0.75 (measured on the curves before writing "
                 "them). At drive 1 the rest is the bias "
                 "shift, which no memoryless curve holds: a curve taken whole from the -6 dBFS loop "
                 "gives the hardware's H2..H5 at -6 dBFS within 0.1 dB, but puts a -24 dBFS tone out "
                 "70 dB too low (the shifted bias cuts the valve off around zero), so the curve "
                 "keeps one level per amplitude.")
    tr = rows(docs, nets, ("A", "B"), (0.0, 0.5, 1.0))
    if tr and ("A", 1.0) in hw and ("B", 1.0) in hw:
        miss = [hw[(s, 1.0)]["harmonics_db"][1] - docs[(e, s, 1.0)]["harmonics_db"][1]
                for e in lstm for s in ("A", "B") if (e, s, 1.0) in docs]
        f3 = h(rows(docs, film, ("A", "B"), (0.0, 0.5, 1.0)), 1)
        from .hardware import RATE
        w = lambda f: 20 * np.log10(abs(1 - 0.85 * np.exp(-2j * np.pi * f / RATE)))
        L.append(f"- Transformer networks: H2 at {span(h(tr, 0))} dB at every drive, where the "
                 "hardware's lies below -140 dB. The odd harmonics its core makes (H3 "
                 f"{hw[('A', 1.0)]['harmonics_db'][1]:.1f} dB for A, {hw[('B', 1.0)]['harmonics_db'][1]:.1f} dB "
                 f"for B at drive 1) the LSTMs miss by {span(miss)} dB, and the FiLM networks' H3 "
                 f"stays at {span(f3)} dB whatever the drive. The H2 is in the documents. Measured "
                 "once on 100 Hz tones: it grows 6 dB for every 6 dB of level (a square-law term; "
                 "32-unit LSTM A at drive 1: -75.7 / -69.7 / -63.6 / -57.6 dB at -18 / -12 / -6 / "
                 "0 dBFS). From rest, the hardware with its low edge undone, as the networks learn "
                 "it, starts with an offset below 20 Hz that turns sign with the tone (-1.4e-3 and "
                 "+1.4e-3 for A at -6 dBFS, drive 1); the networks' offset keeps its sign (32-unit "
                 "LSTM A +5.0e-4 both ways, 32-unit LSTM B -1.2e-3, 8-channel FiLM A -1.5e-4 and "
                 "-1.7e-4): they answer their targets' sub-sonic part with a rectifying, even term, "
                 "and that term is the H2. The networks now train on crops of either polarity (the "
                 "transformer is odd, so its target inverts too, and any even term then costs twice), "
                 "which took 3.5 to 4 dB off it; what is left lies in the networks. Not tried: adding "
                 "the output's part even in the input, (f(x) + f(-x)) / 2, to the loss as an error. "
                 "Tried and not adopted (the trials where the transformer's drive-1 error lies, above): no "
                 "pre-emphasis, which would stop the "
                 f"loss putting an error at 100 Hz {w(10000.0) - w(100.0):.0f} dB under one at 10 kHz.")
    L.append("")
    return L


def _size_order(present, results):
    """One line per stage and kind comparing the networks present, small to large."""
    lines = []
    for kind, key in (("lstm", "hidden"), ("film", "channels")):
        for stage in ("tube", "A", "B"):
            docs = sorted((d for d in CATALOGUE if d.kind == kind and d.stage == stage
                           and d.inputs == 2 and d.name in present
                           and "test" in results.get(d.name, {})), key=lambda d: getattr(d, key))
            if len(docs) < 2:
                continue
            vals = [np.mean([v["coloration_esr"] for v in results[d.name]["test"].values()])
                    for d in docs]
            ok = all(b < a for a, b in zip(vals, vals[1:]))
            tie = any(abs(b - a) < 1e-5 * a for a, b in zip(vals, vals[1:]))  # same function, other sums
            lines.append(f"- {kind.upper() if kind == 'lstm' else 'FiLM'} {stage}: "
                         + " > ".join(f"{d.name} {_pct(v)}" for d, v in zip(docs, vals))
                         + ("" if ok else " (no gain: the grown start was kept)" if tie
                            else " (not in order)"))
    return lines


def write(out_dir, results_path, docs_dir):
    results = _read(results_path) or {}
    img = os.path.join(docs_dir, "img")
    made = _plots(out_dir, img)
    h = _harm_plot(results, img)
    if h:
        made.append(h)
    present = {d.name for d in CATALOGUE if is_valid(d, _read(os.path.join(out_dir, d.file)))}
    L = []
    a = L.append
    a("# Model data")
    a("")
    a("The 25 model documents in `resources/` are built by `tools/modeldata` from a circuit-level")
    a("virtual line amplifier. This page is generated from the measured results")
    a("(`tools/modeldata/results/metrics.json`) by `/usr/bin/python3 -m tools.modeldata docs`;")
    a(f"it covers the {len(present)} of 25 documents present when it was written.")
    a("")
    a("## The virtual hardware")
    a("")
    a("Each channel is solved per sample at 4 x 96 kHz (trapezoidal companion models, Newton")
    a("iterations) and band-limited back to 96 kHz.")
    a("")
    a("- Tube stage: high-mu triode (Koren plate-current model) with grid current, 600 ohm source,")
    a("  100 nF input coupling cap and 1 M grid leak, 33 k grid stopper, Miller (grid-plate) and")
    a("  grid-cathode capacitance, 1.5 k cathode resistor with 47 uF bypass, 100 k plate load at")
    a("  250 V, 220 nF output coupling into 1 M, 47 pF next-stage input. Drive -22..+22 dB of")
    a("  input gain; the output is divided by the small-signal gain at 1 kHz, so small signals")
    a("  pass at unity and in phase. The unit is trimmed on its right channel: the left channel")
    a("  uses the same make-up gain and keeps its own tolerances.")
    a("- Output transformer: source resistance, leakage inductance, winding capacitance, core-loss")
    a("  resistance and a Jiles-Atherton magnetising branch driven by flux (the winding voltage")
    a("  integrates to flux density; the core's magnetisation follows the hysteretic model), fed")
    a("  through a coupling capacitor so no DC reaches the core.")
    a("  Pattern A is a nickel-iron core (low saturation flux, soft knee, thin loop), pattern B")
    a("  grain-oriented silicon steel (high saturation flux, wide loop). Drive -24..+24 dB with the")
    a("  same make-up rule.")
    a("- Left and right differ by component tolerances (resistors 5 %, capacitors 10-20 %, triode")
    a("  constants 6-12 %, transformer winding values 1-10 %), drawn from fixed seeds.")
    a("")
    hwr = results.get("hardware", {})
    if hwr:
        ssg = hwr.get("small_signal_gain_1k", {})
        a("Small-signal gain at 1 kHz, -60 dBFS, middle drive (should be 1): "
          + ", ".join(f"{k} {v:.4f}" for k, v in ssg.items()) + ".")
        la = hwr.get("loop_area", {})
        if la:
            a("B-H loop area per cycle at 50 Hz, full scale, middle drive: "
              + ", ".join(f"pattern {k} {v:.1f} J/m³" for k, v in la.items()) + ".")
        a("")
        hm = hwr.get("harmonics", {})
        if hm:
            a("Harmonics relative to the fundamental at -6 dBFS (tube at 1 kHz, transformer at 60 Hz):")
            a("")
            a("| stage | drive | H2 dB | H3 dB | H4 dB | H5 dB |")
            a("|---|---|---|---|---|---|")
            for st in ("tube", "A", "B"):
                for cond, lv in sorted(hm.get(st, {}).items()):
                    a(f"| {st} | {cond} | " + " | ".join(f"{v:.1f}" for v in lv[1:5]) + " |")
            a("")
    for f in made:
        a(f"![{f[:-4]}](img/{f})")
        a("")
    a("## Measured documents")
    a("")
    rows = []
    for n in ("static_curves_tube_R", "static_curves_trans_A", "static_curves_trans_B"):
        r = results.get(n)
        if n in present and r and "static_esr" in r:
            se = r["static_esr"]
            lc = r.get("level_compensation")
            rows.append(f"| {n} | " + " | ".join(_pct(se.get(k)) for k in ("0.0", "0.5", "1.0"))
                        + (f" | {lc[0]:.4f} .. {lc[1]:.4f} |" if lc else " | – |"))
    if rows:
        a("Static curves are measured level by level: the table at amplitude |x| comes from the")
        a("settled loop (mean of rising and falling branch) of a tone whose peak just reaches |x|")
        a("(16 levels, each shifted to continue the one below it where they meet, the quietest")
        a("through zero: every loop lies behind the stage's coupling capacitor and has lost its own")
        a("mean; seams smoothed over 17 points); tube at about 1 kHz, transformer at about")
        a("100 Hz, where its core works. Below: ESR of the curve lookup against the hardware on")
        a("settled sines at 1x (-12, -6 and 0 dBFS pooled; the curve's mean, which the chain's")
        a("high-pass removes, left out), and the range of the level compensation")
        a("the plug-in derives from the transformer curves. A memoryless curve cannot follow the")
        a("tube's bias shift at high drive, which the drive-1 figure shows.")
        a("")
        a("| document | drive 0 | drive 0.5 | drive 1 | level compensation |")
        a("|---|---|---|---|---|")
        L.extend(rows)
        a("")
    r = results.get("expansion_diff_hardware")
    if r and "expansion_diff_hardware" in present:
        d = _read(os.path.join(out_dir, "expansion_diff_hardware.json"))
        a(f"Expansion: L minus R static curve of the tube at middle drive (each channel's peak "
          f"output at full scale is its norm factor); "
          f"norm_factor_R {d['norm_factor_R']:.4f}, norm_factor_L {d['norm_factor_L']:.4f}; "
          f"least-squares fit diff = {r['linear']:+.4f} u {r['quadratic']:+.4f} u².")
        a("")
    r = results.get("filter_coefficients")
    if r and "filter_coefficients" in present:
        d = _read(os.path.join(out_dir, "filter_coefficients.json"))
        a("Filters: a second-order high-pass and low-pass (fc, Q) fitted to each band edge of the")
        a("hardware's small-signal magnitude response, over the edge above -6 dB. Q is kept at 0.5")
        a("or more: the tube's edges are close to first order and come out critically damped.")
        a("The plain entries are the mean of L and R (tube) or A and B (transformer). rms fit error in dB: "
          + ", ".join(f"{k} {v:.2f}" for k, v in r["fit_rms_db"].items()) + ".")
        a("")
        a("| entry | type | fc (Hz) | Q |")
        a("|---|---|---|---|")
        for k, v in d.items():
            a(f"| {k} | {v['type']} | {v['fc']:.3f} | {v['Q']:.4f} |")
        a("")
    a("## Networks")
    a("")
    a("Held-out test set (material and seeds the training never sees), each segment run as the")
    a("plug-in's engines start after a reset (LSTM from zero state, FiLM from the layer histories")
    a("of a silent past) and the hardware from rest. ESR = sum of squared error over the reference's")
    a("energy; coloration ESR compares output minus input against hardware output minus input,")
    a("the honest figure for residual networks. Drive is the conditioning value (knob / 100).")
    a("The transformer networks are trained on the hardware without its sub-sonic edge (below),")
    a("so their output is followed by that edge, as the chain's high-pass follows the engine,")
    a("before it is compared with the hardware.")
    a("")
    a("| document | size | updates | train s | ESR d=0 | ESR d=0.5 | ESR d=1 | col. ESR d=0 | col. ESR d=0.5 | col. ESR d=1 |")
    a("|---|---|---|---|---|---|---|---|---|---|")
    for d in CATALOGUE:
        if d.kind not in ("lstm", "film") or d.name not in present:
            continue
        r = results.get(d.name, {})
        t = r.get("test", {})
        size = f"LSTM {d.inputs}/{d.hidden}" if d.kind == "lstm" else f"FiLM {d.channels}/{d.layers}"
        cells = [t.get(k, {}).get("esr") for k in ("0", "0.5", "1")]
        cols = [t.get(k, {}).get("coloration_esr") for k in ("0", "0.5", "1")]
        a(f"| {d.name} | {size} | {r.get('steps', '–')} | {r.get('seconds', '–')} | "
          + " | ".join(_pct(v) for v in cells) + " | " + " | ".join(_pct(v) for v in cols) + " |")
    a("")
    order = _size_order(present, results)
    if order:
        a("Larger against smaller (mean coloration ESR over the three drives, held-out set):")
        a("")
        L.extend(order)
        a("")
    L.extend(_replaced_section(out_dir, results, _read(os.path.join(os.path.dirname(results_path),
                                                                "metrics-replaced.json")) or {}, present))
    a("`default_model` is trained at middle drive only, so its figures are at drive 0.5; it is")
    a("not residual (it reproduces the whole signal).")
    a("")
    a("Material: 472 training segments of 0.5 s at 96 kHz, and 24 validation and 60 test source")
    a("segments each run at drives 0, 0.5 and 1, all cut from")
    a("generated General MIDI songs rendered by fluidsynth, espeak-ng speech, sweeps, noise and")
    a("tone bursts, plucks and drum hits; peak levels -40..0 dBFS; conditioning 0 or 1 for 10 %")
    a("each, else uniform (training). The validation and test sets come from other songs, voices")
    a("and seeds, each its own (8 songs and 12 voices for training, 4 and 6 for each of the")
    a("others). All material is band-limited to 10 Hz..21 kHz,")
    a("like the up-sampled host audio the engines receive; a cut that falls on near-silence")
    a("(a gap in a song or between words) is drawn again rather than scaled up to its level.")
    a("")
    a("Training: Adam, learning rate decaying exponentially over a fixed number of updates,")
    a("gradient clipping at 1. LSTMs: batches of 32 crops, 512 samples of warm-up, then sixteen")
    a("truncated-backpropagation chunks of 512 samples with one update each. FiLM networks:")
    a("batches of 16 crops of receptive field + 4096 samples, run four at a time (the same")
    a("gradient; the wide stacks' activations for all 16 at once outgrow the caches). Loss: pre-emphasised (1 - 0.85/z)")
    a("error energy over the coloration energy plus 1 % of the signal energy, summed over the")
    a("batch, plus a DC term. The 64- and 96-unit LSTMs and the 16- and")
    a("24-channel FiLM networks start from the trained next smaller network of the same stage, embedded")
    a("so that the grown network first computes exactly what the small one did. A grown network")
    a("is judged by a running average of its weights (decay 0.99 per update), not by the")
    a("weights of the last update; the best of start and later averages on the validation set")
    a("is kept, so a grown network that did not improve in its time equals the smaller one.")
    from .catalogue import TUBE_LONG, TUBE_GROWN, TUBE_AVERAGE
    a(f"The tube's smallest networks train {TUBE_LONG} times as many updates as their transformer")
    a(f"siblings and the tube's larger ones {TUBE_GROWN} times (the learning curves below show why),")
    a(f"and its smallest are judged by a running average of their weights too (decay {TUBE_AVERAGE}).")
    a("Resumed from the study's checkpoints, four evaluations over the next 1400 or 1500 updates")
    a("gave the 32-unit LSTM (from 19600 updates) a validation figure of 36 to 83 % with the")
    a("weights of the update and 35 to 38 % with the average (test at drive 1: 7.6 to 8.8 %")
    a("against 7.7 to 8.1 % coloration ESR), and the 8-channel FiLM network (from 19500) 12 to")
    a("21 % against 12 to 17 %, the average falling as it caught up (test at drive 1: 3.0 to")
    a("3.4 % against 3.0 to 3.1 %).")
    odd = [d.name for d in CATALOGUE if d.odd]
    if odd:
        a("The transformer is odd (its output inverts with its input), so its networks train on")
        a("crops of either polarity, each inverted with its target at even odds: an even term the")
        a("hardware does not make then costs a network as much as an odd one. In a trial (32-unit")
        a("pattern A LSTM, 1400 updates, the same code either way) that took 3.5 to 4 dB off its")
        a("spurious second harmonic (100 Hz at -6 dBFS, drives 0 / 0.5 / 1: -68.7 / -67.7 / -67.1 dB")
        a("against -64.8 / -64.2 / -63.6 dB; the hardware's lies below -120 dB) at the same held-out")
        a("figures (coloration ESR 0.90 / 1.98 / 49.6 % against 0.92 / 1.93 / 49.0 %). The rest of")
        a("that harmonic lies in the networks, which are not odd by construction.")
    a("Checkpoints are judged by the figure this table reports:")
    a("the mean coloration ESR over the three drives, on the validation set. Each network stops")
    a("on its number of updates alone and its document carries no time stamp, so a rebuild from")
    a("the same sources gives the same documents byte for byte.")
    nets = [d for d in CATALOGUE if d.kind in ("lstm", "film") and d.name in present]
    older = [d for d in nets if not recorded_hash(_read(os.path.join(out_dir, d.file)))]
    if older:
        cut = [d for d in older if results.get(d.name, {}).get("planned_steps", 0) > results[d.name].get("steps", 0)]
        a(f"{len(older)} of the {len(nets)} networks here predate that (they carry no build hash)"
          + (f"; {len(cut)} of them were stopped early by the wall-clock cap training had then"
             " ('updates' shows how many ran): " + ", ".join(f"`{d.name}`" for d in cut) if cut else "")
          + ".")
    tools = {json.dumps(results[d.name]["material"], sort_keys=True) for d in nets
             if results.get(d.name, {}).get("material")}
    for t in sorted(tools):
        t = json.loads(t)
        t = t.get("train", t)  # sets made at different times: the training set's
        font = t.get("soundfont") or {}
        a(f"Material rendered with fluidsynth {t.get('fluidsynth')}, the soundfont "
          f"{font.get('file')} ({font.get('package')}, SHA-256 {str(font.get('sha256'))[:12]}…) and "
          f"espeak-ng {t.get('espeak-ng')}.")
    a("")
    a("The transformer's sub-sonic edge. The transformer's coloration on program material is")
    a("mostly its low edge: the magnetising inductance against the source resistance, a")
    a("second-order high-pass near 4.5 Hz whose phase and level reach well into the bass (on")
    a("the test set at drive 0, 97 % of pattern A's coloration energy lies below 300 Hz, and the")
    a("hardware's own small-signal response predicts all but 0.03 % of it). Its tail lasts about")
    a("100 ms, beyond what the LSTMs' truncated backpropagation or the FiLM stacks' receptive")
    a("fields hold, and the chain models that edge anyway with its own high-pass filter (fc and Q")
    a("from the filter document). So the transformer networks learn the hardware with the")
    a("fitted edge undone (its inverse biquad run over the hardware output from rest) and are")
    a("judged with it put back. Trained on the full output, the 32-unit pattern A LSTM stayed at")
    a("100.5 / 99.5 / 99.8 % coloration ESR at drives 0 / 0.5 / 1 (1400 updates; with a plain,")
    a("not pre-emphasised error term added to the loss: 102.1 / 98.7 / 99.8 %); without the edge it reached")
    a("3.0 / 4.5 / 52 %. The tube keeps its edge: its bias shifts under drive are sub-sonic as")
    a("well, and with the edge undone the same LSTM reached 167 / 438 / 202 %. In the plug-in")
    a("at its default settings the chain's high-pass (the mean corner of the two patterns, Q set")
    a("by the resonance control) differs from each pattern's own edge by at most 0.25 dB and")
    a("6 degrees from 20 Hz up (0.9 dB and 12 degrees at 10 Hz).")
    a("")
    a("What the figures weigh: segment peaks spread over 40 dB, so segment energies spread over")
    a("80 dB, and an energy ratio over a set is decided by its loudest segments. At drive 0.5 the")
    a("loudest segment holds 29 / 44 / 37 % of the test set's coloration energy (tube / A / B)")
    a("and 30 / 59 / 54 % of the validation set's. The test set had 30 sources until the")
    a("networks were measured again on 60 (the first 30 are the same): the trial figures")
    a("quoted below are on those 30, with networks trained on the earlier 236 segments.")
    a("")
    a("Earlier material. Until data version 8 a cut that fell on near-silence was filled with")
    a("white noise and scaled to its level: a fifth of all segments (45 of 236 training, 15 of 90")
    a("test) were full-band noise with about half their energy above 22 kHz, a treble the")
    a("engines never receive. Those segments held 80 to 96 % of the held-out coloration energy")
    a("(the stages' response above 21 kHz), so the earlier figures, 13 to 36 % for the largest")
    a("networks, said little about program material; trials made on that material are not")
    a("repeated here. On the corrected material the transformer's coloration is mostly its")
    a("sub-sonic edge (above), and the tube's at drive 0 lies 56 % below 300 Hz and 39 % above")
    a("3 kHz (its input coupling and cathode bypass, and its Miller and load capacitances).")
    a("")
    a("Starts from rest. A quarter of the transformer networks' training crops begin at a")
    a("segment's onset, led by silence: the LSTM from its reset state, the FiLM stacks with a")
    a("silent history, as the engines start after a reset and as every held-out segment starts.")
    a("At drive 1 most of the transformer's held-out coloration lies in such a start: the")
    a("loudest test segment (bass-heavy, peak -1 dBFS) holds 79 % of pattern A's coloration")
    a("energy at drive 1, and 83 % of its own lies in its first 50 ms, mostly as a slow")
    a("offset while the core saturates. In a trial (32-unit pattern A LSTM, 1400")
    a("updates) onset crops brought validation from 7.0 % to 4.2 % and the test figures from")
    a("3.0 / 4.5 / 52.1 % to 1.2 / 2.1 / 50.6 %; the tube's 32-unit LSTM gained nothing")
    a("(validation 93 % against 92 %) and draws from inside segments only. Two other trials")
    a("gave nothing either: a loss without pre-emphasis (the figures have none) reached")
    a("3.3 / 5.6 / 52.6 % for A and 144 / 96 / 14 % for the tube, and keeping a running")
    a("average of the weights (decay 0.995, with onset crops) 2.2 / 2.9 / 51.1 % and")
    a("127 / 74 / 14 %.")
    a("")
    a("Crops. All networks draw their training crops uniformly. Drawing half of them in")
    a("proportion to each segment's coloration energy (loud high-drive segments are few but")
    a("hold most of the coloration) made the 32-unit tube LSTM worse on the corrected material:")
    a("validation 141 % against 92 % (a fifth: 142 %), test 229 / 47 / 16.5 % against")
    a("95.7 / 86.3 / 12.5 % at drives 0 / 0.5 / 1, 1400 updates each. The tube's 64-unit LSTM")
    a("grows from the 32-unit one: trained from scratch its validation figure stayed between")
    a("190 % and 2370 % (best after 1056 of 1400 updates, against the 32-unit network's 92 %);")
    a("grown, it went from 92 % to 62 %.")
    a("")
    a("Growing. A grown network's validation figure jumps within its first hundred updates")
    a("and comes back only slowly. Probing pattern A's 64-unit LSTM from its grown start")
    a("(validation 3.41 / 2.65 / 6.58 % at drives 0 / 0.5 / 1) with Adam at a learning rate of")
    a("5e-5, the training loss on a fixed batch of 64 training crops and the validation figures")
    a("rose and fell together: 0.072 at the start, 0.070 after 48 updates, 0.126 after 96")
    a("(validation 3.5 / 13.3 / 23.2 %), 0.068 after 144 (3.4 / 3.0 / 6.9 %). The loss spikes,")
    a("and the validation figure follows the training loss rather than contradicting it. A")
    a("lower learning rate (2e-4), a warm-up over the first quarter of the updates, and training")
    a("only the new units and the head (the grown start's own weights frozen) each still left")
    a("the validation figure between 5 and 17 % (from 4.2 %) over the first 100 to 350 updates.")
    a("Averaging the weights over the updates instead (decay 0.99) keeps the grown network")
    a("near the valley floor while single updates overshoot it, and is what the build now")
    a("does. Trials from the same grown starts, with the same caps: pattern A's 64-unit LSTM")
    a("reached 3.97 % on validation against 4.14 % with the last update's weights (test")
    a("1.35 / 2.48 / 50.96 % against 1.56 / 2.33 / 50.98 %); pattern B's 96-unit LSTM 5.08 %")
    a("where it had kept its start (5.23 %; test 0.21 / 1.05 / 25.19 % against")
    a("0.31 / 1.03 / 25.22 %); the tube's 96-unit LSTM stood at 56.6 % after 256 updates,")
    a("where the last update's weights had stood at 155 %.")
    a("Averaging the outputs of two sizes gains almost nothing: pattern A's 64- and 32-unit")
    a("LSTMs mixed half and half reach 4.09 % on validation against 4.14 %, and the 16-channel")
    a("FiLM network is best unmixed with the 8-channel one (2.21 %): the sizes share most of")
    a("their error.")
    a("")
    a("Two more trials on the 32-unit LSTMs (1400 updates unless said) were not adopted.")
    a("Dividing each crop's error by the validation set's coloration energy at its drive")
    a("(interpolated between the test drives) rather than by the batch's energy, so that every")
    a("drive counts alike as in the figures: pattern A reached 6.0 % on validation against")
    a("4.2 % (test 1.9 / 2.6 / 50.6 % against 1.2 / 2.1 / 50.6 %); the tube reached 73 % against")
    a("92 % on validation, but 79 / 64 / 84 % on the test set, where one loud segment at drive 1")
    a("runs away (output ESR 240 %). Backpropagating through chunks of 2048 samples instead of")
    a("512 (322 updates in 400 s): pattern A 11.4 % on validation, test 5.0 / 6.4 / 53.3 %; the")
    a("tube 92 % on validation, test 98 / 66 / 90 % with the same runaway.")
    a("")
    a("At drive 1 the tube compresses a full-scale input to about a sixth, so the output")
    a("ESR there is measured against a small signal; the coloration ESR is the fairer figure.")
    a("")
    a("What the table shows. The transformer networks follow the hardware closely at drives 0")
    a("and 0.5 (coloration ESR 0.34 to 2.5 %); at drive 1 they stay near 49 % for pattern A and")
    a("24 % for pattern B, where one loud test segment holds 79 / 42 % of the coloration energy,")
    a("most of it in its start from rest (above). On that segment the networks add almost")
    a("nothing to the sub-sonic edge the chain applies: the hardware's small-signal response")
    a("alone scores 48.9 % for pattern A at drive 1 (0.03 % at drive 0). The tube networks")
    a("reach 14.6 to 25.3 % at drive 1, but at drives 0 and 0.5, where the tube's coloration is")
    a("small, their error is 53 to 158 % of it. In all six families each larger network beats")
    a("the next smaller one on the test set, some by little: pattern B's 96-unit LSTM leads its")
    a("64-unit one by 0.003 points (8.448 % against 8.451 %; better at drives 0 and 0.5, worse")
    a("at 1), the 64-unit one the 32-unit one by 0.02, pattern A's 24-channel FiLM network its")
    a("16-channel one by 0.03 (17.18 % against 17.21 %).")
    a("")
    a("Twice the material. The build before this one trained on 236 segments cut from 4 songs")
    a("and 6 voices (besides the generated sounds). Its grown networks fitted that material")
    a("better than the smaller ones but not the held-out material: pattern A's 64-unit LSTM")
    a("improved on the 32-unit one by a fifth on its training segments (coloration ESR 4.33 %")
    a("against 5.29 %), by 6 % on validation (3.97 % against 4.21 %) and not at all on the test")
    a("set (18.03 % against 17.81 %), and pattern A's 24-channel FiLM network trailed its")
    a("16-channel one too (17.12 % against 17.09 %). Trained on 472 segments from 8 songs and 12")
    a("voices, with the same seeds, updates and caps, 9 of the 19 networks reach a lower")
    a("validation figure than before (geometric mean of the ratios 0.91) and 9 a lower")
    a("test figure (0.965). The gains are largest where growth had stalled: pattern A's LSTMs")
    a("(test 17.28 / 17.17 / 17.04 % against 17.81 / 18.03 / 17.48 %) and the tube's 16- and")
    a("24-channel FiLM networks (50.4 and 48.7 % against 83.9 and 70.6 %). Some lost: the tube's")
    a("32-unit LSTM (93.6 % against 71.4 %; its larger LSTMs, grown from it, recovered to 57.5")
    a("and 48.8 %), `default_model` (48.0 % against 45.6 % at drive 0.5), pattern A's 8- and")
    a("16-channel FiLM networks (17.57 and 17.21 % against 17.42 and 17.09 %) and pattern B's")
    a("64- and 96-unit LSTMs (8.45 and 8.45 % against 8.33 and 8.11 %; the 96-unit one ran")
    a("1704 of its 2000 updates in its cap, 1843 before).")
    a("")
    a("On the earlier material, against the build before the weight average (the same seeds")
    a("and caps, last update's")
    a("weights judged): the networks that had kept their grown start now improve on it (the")
    a("24-channel FiLM networks 6.64 % against 6.95 % on validation for B and 2.20 against 2.21 %")
    a("for A, pattern B's 96-unit LSTM 5.04 % against 5.23 %), and the tube's LSTMs gain most")
    a("(96 units: 48.5 % against 55.6 % on validation, 45.9 % against 49.6 % on the first")
    a("30 test sources). The")
    a("16-channel FiLM networks, which grow from a much weaker 8-channel start and still improve")
    a("quickly, lose a little to the lag of the average (validation 2.26 against 2.21 % for A,")
    a("7.21 against 6.95 % for B, 96.5 against 95.5 % for the tube).")
    a("")
    a("Known limits. The coloration targets (below 15 % for the smallest networks, below 5 %")
    a("for the largest) are met only in part; the table above is the record.")
    a("")
    a("At drive 1 the tube's grid conducts on every loud peak and charges the input coupling")
    a("capacitor within a few milliseconds; the charge leaks away through the grid resistor")
    a("over about 100 ms (100 nF x 1 MOhm), and the cathode capacitor moves the bias with")
    a("70 ms (47 uF x 1.5 kOhm). The stage thus behaves like a peak detector with a slow")
    a("release, and its output level follows the material's peaks for a tenth of a second.")
    a("At drives 0 and 0.5 the tube's coloration is small and half of it sub-sonic to bass")
    a("(coupling and cathode bypass): the tube networks, which keep that edge, miss most of it.")
    a("")
    L.extend(_drive1_section(_read(os.path.join(os.path.dirname(results_path), "drive1.json")) or {},
                             present, img))
    L.extend(_curves_section(os.path.dirname(results_path), img))
    L.extend(_findings(os.path.dirname(results_path), "transformer-drive1-findings.md"))
    L.extend(_fingerprint_section(_read(os.path.join(os.path.dirname(results_path), "fingerprint.json"))))
    L.extend(_spread_section(os.path.dirname(results_path)))
    L.extend(_sweep_section(os.path.dirname(results_path), img))
    missing = [d.file for d in CATALOGUE if d.name not in present]
    if missing:
        a("Not yet built: " + ", ".join(f"`{m}`" for m in missing) + ".")
        a("")
    a("## Rebuilding")
    a("")
    a("```")
    a("/usr/bin/python3 -m tools.modeldata build          # resumes: skips valid documents")
    a("/usr/bin/python3 -m tools.modeldata build --quick --out /tmp/q --work /tmp/qw  # under a minute")
    a("/usr/bin/python3 -m tools.modeldata list           # which documents are done")
    a("```")
    a("")
    os.makedirs(docs_dir, exist_ok=True)
    tmp = os.path.join(docs_dir, "models.md.tmp")
    with open(tmp, "w", encoding="utf-8") as f:
        f.write("\n".join(L))
    os.replace(tmp, os.path.join(docs_dir, "models.md"))
