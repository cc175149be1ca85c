"""What a user hears as the knob turns, and on loud material the training never had.

Knob sweeps: tones from rest through the circuit and every document (as its engine computes
it at 96 kHz, followed by what the chain adds to it: a transformer network's fitted low
edge, a tube FiLM network's coupling high-pass) at every drive / tolerance in 1 % steps.
Each row holds the fundamental's level and H2..H5 (fingerprint's measure over the tone's
last 0.4 s), the THD of H2..H5, and the DC: the mean over whole periods from 0.5 s on.

A series fails the sweep where it jumps (a 1 % step of level or THD larger than the
circuit's own step there plus JUMP_DB) or turns back (over a 10 % step it moves more than
REVERSAL_DB against the way the circuit moves, where the circuit's THD is above THD_FLOOR),
or where its DC after 0.5 s exceeds DC_LIMIT.

Unseen material: full-level sweeps, drum-like bursts and bass-heavy programme made here
(none of them come from the training's generators), at drives 0, 0.5 and 1: output and
coloration ESR against the circuit.
"""
from __future__ import annotations

import json
import os
import time

import numpy as np
from scipy.signal import butter, lfilter, sosfilt

from . import fingerprint as fp
from .catalogue import BY_NAME
from .hardware import RATE, make_stage

HERE = os.path.dirname(os.path.abspath(__file__))
RESULTS = os.path.join(HERE, "results", "sweep.json")
KNOB = tuple(k / 100 for k in range(101))
TONES = {"tube": ((100.0, 0.5), (1000.0, 0.5), (1000.0, 0.125)),
         "A": ((100.0, 0.5), (100.0, 0.125), (1000.0, 0.5)),
         "B": ((100.0, 0.5), (100.0, 0.125), (1000.0, 0.5))}
SECONDS = 1.0
DC_FROM = 0.5
JUMP_DB = 3.0
REVERSAL_DB = 1.0
REVERSAL_SPAN = 10        # knob steps of 1 %
THD_FLOOR = -90.0
DC_LIMIT = 0.005
ODD_FLOOR = -70.0         # odd harmonics compared where the circuit's lie above this
HARMONIC_FLOOR = -120.0   # even harmonics: the circuit's counted no lower than this
STAGES = {"tube": "tube_R", "A": "trans_A", "B": "trans_B"}


def tone(freq, amp, rate=RATE, seconds=SECONDS):
    x = amp * np.sin(2 * np.pi * freq * np.arange(int(seconds * rate)) / rate)
    k = int(fp.FADE * rate)
    x[:k] *= 0.5 - 0.5 * np.cos(np.pi * np.arange(k) / k)
    return x


def thd_db(harmonics_db) -> float:
    p = sum(10 ** (h / 10) for h in harmonics_db)
    return float(10 * np.log10(p)) if p > 0 else fp.FLOOR_DB


def settled_dc(y, freq, rate=RATE) -> float:
    """Mean over whole periods from DC_FROM seconds on."""
    start = int(DC_FROM * rate)
    per = rate / freq
    n = int(int((len(y) - start) / per) * per)
    return float(np.mean(y[len(y) - n:]))


def measure_row(y, freq, window=None) -> dict:
    lv = fp.harmonic_levels(y, freq, window=window)
    return {"h1_db": round(lv["h1_db"], 3), "harmonics_db": [round(v, 2) for v in lv["harmonics_db"]],
            "thd_db": round(thd_db(lv["harmonics_db"]), 2), "dc": float(f"{settled_dc(y, freq):.3g}")}


# The tube stage's DC blocker after its static curves (first order, 2 Hz).
CURVE_DC_HZ = 2.0


def dc_blocked(y, rate=RATE):
    pole = np.exp(-2 * np.pi * CURVE_DC_HZ / rate)
    return lfilter([1.0, -1.0], [1.0, -pole], y)


def engine_runner(name: str, body: dict):
    """run(x, drives) -> what the chain gets from the document's engine (see the module),
    one row per drive."""
    from . import measure, train
    d = BY_NAME[name]
    if d.kind == "static":
        blocker = d.stage == "tube"
        return lambda x, cs: np.stack([dc_blocked(measure.curve_lookup(body, x, c)) if blocker
                                       else measure.curve_lookup(body, x, c) for c in cs])
    import torch
    from .nets import lstm_from_doc, film_from_doc
    net = (lstm_from_doc if d.kind == "lstm" else film_from_doc)(body).eval()
    nf = float(body["__metadata__"]["norm_factor"])
    edge = train.low_edge(d.stage)
    rows = 8  # a whole sweep at once holds gigabytes of activations

    @torch.no_grad()
    def chain(x, cs):
        u = torch.tensor(x / nf, dtype=torch.float32)[None, :, None]
        parts = []
        for k in range(0, len(cs), rows):
            c = torch.tensor(cs[k:k + rows], dtype=torch.float32)[:, None, None]
            inp = torch.cat([u.expand(len(c), -1, -1), c.expand(-1, u.shape[1], -1)], -1)
            p = net(inp)[0] if d.kind == "lstm" else net.from_silence(inp)
            parts.append(x + nf * p.double().numpy())
        y = train.with_edge(np.concatenate(parts), edge)
        return train.coupling_highpass(y, x) if d.kind == "film" and d.stage == "tube" else y
    return chain


def circuit_series(stage: str, knob=KNOB, tones=None, seconds=SECONDS, window=None) -> dict:
    st = make_stage(stage, "R")
    out = {}
    for f, a in tones or TONES[stage]:
        x = tone(f, a, seconds=seconds)
        out[_key(f, a)] = [measure_row(st.process(x, c), f, window) for c in knob]
    return out


def document_series(name: str, body: dict, knob=KNOB, tones=None, seconds=SECONDS, window=None) -> dict:
    run = engine_runner(name, body)
    out = {}
    for f, a in tones or TONES[BY_NAME[name].stage]:
        out[_key(f, a)] = [measure_row(y, f, window) for y in run(tone(f, a, seconds=seconds), list(knob))]
    return out


def _key(f, a) -> str:
    return f"{f:g} Hz {20 * np.log10(a):.0f} dBFS"


def judge(series: list, circuit: list, knob=KNOB) -> dict:
    """Largest 1 % step of level and THD against the circuit's, reversals over 10 % steps,
    largest settled DC, and whether the series passes."""
    spacing = knob[1] - knob[0]
    fine = abs(spacing - 0.01) < 1e-9      # jumps are judged over 1 % steps only
    span = max(1, round(REVERSAL_SPAN * 0.01 / spacing))
    out = {"fails": []}
    for q, get in (("level", lambda r: r["h1_db"]), ("thd", lambda r: r["thd_db"])):
        e = np.array([get(r) for r in series])
        c = np.array([get(r) for r in circuit])
        de, dc = np.diff(e), np.diff(c)
        excess = np.abs(de) - np.abs(dc)
        k = int(np.argmax(excess))
        out[f"{q}_step_db"] = round(float(np.max(np.abs(de))), 2)
        out[f"{q}_step_excess_db"] = round(float(excess[k]), 2)
        out[f"{q}_step_at"] = knob[k]
        if fine and excess[k] > JUMP_DB:
            out["fails"].append(f"{q} jumps {de[k]:+.1f} dB at {100 * knob[k]:.0f} % "
                                f"(circuit {dc[k]:+.1f} dB)")
        thd_c = np.array([r["thd_db"] for r in circuit])
        worst, at = 0.0, None
        for i in range(0, len(e) - span):
            dc_span = c[i + span] - c[i]
            if abs(dc_span) < 0.1 or max(thd_c[i], thd_c[i + span]) < THD_FLOOR:
                continue
            against = -np.sign(dc_span) * (e[i + span] - e[i])
            if against > worst:
                worst, at = float(against), i
        out[f"{q}_reversal_db"] = round(worst, 2)
        if worst > REVERSAL_DB:
            out["fails"].append(f"{q} turns back {worst:.1f} dB from {100 * knob[at]:.0f} to "
                                f"{100 * knob[at + span]:.0f} %")
    # harmonics against the circuit's: the largest miss of H3 / H5 where the circuit's lie
    # above ODD_FLOOR, and the largest excess of H2 / H4 over the circuit's
    he, hc = np.array([r["harmonics_db"] for r in series]), np.array([r["harmonics_db"] for r in circuit])
    odd = np.abs(he[:, 1::2] - hc[:, 1::2])[hc[:, 1::2] > ODD_FLOOR]
    out["odd_miss_db"] = round(float(odd.max()), 1) if odd.size else None
    out["even_excess_db"] = round(float(np.max(he[:, 0::2] - np.maximum(hc[:, 0::2], HARMONIC_FLOOR))), 1)
    dc = max((r["dc"] for r in series), key=abs)
    out["dc_max"] = dc
    if abs(dc) > DC_LIMIT:
        out["fails"].append(f"DC {dc:.3g} after {DC_FROM:g} s")
    out["passes"] = not out["fails"]
    return out


# ------------------------------------------------------------------ the plug-in's engines

PLUGIN_RATE = 96000       # at 1x: the engines run at the rate they learnt at
PLUGIN_TONE = (100.0, 0.5)
PLUGIN_TAIL = 960


def stage_share(knob: float) -> float:
    """How much of the stage the plug-in's knob mixes with its input (plugin/BlockValues)."""
    return 0.01 + 0.99 * knob * knob


def plugin_series(binary, engine: str, stage: str, knob=KNOB, tone_=PLUGIN_TONE, threads=3) -> list:
    """The engine through the render tool, one render per knob setting (the other stages
    and filters out of the path, as the fingerprint renders them)."""
    import concurrent.futures as cf
    import tempfile
    f, a = tone_
    x = tone(f, a * fp.REFERENCE_GAIN, PLUGIN_RATE)

    def one(c):
        tmp = tempfile.mkdtemp(prefix="sweep-")
        y = fp.render(binary, x, fp.render_settings(engine, stage, c), PLUGIN_RATE, "1x", tmp)[:len(x)]
        # the engine recovered from the knob's mix (at 1x nothing delays the stage)
        share = stage_share(c)
        e = (y - (1 - share) * x) / (share * fp.REFERENCE_GAIN)
        # the render tool appends the chain's tail: measure the tone's own length, less a margin
        return measure_row(e[:len(x) - PLUGIN_TAIL], f)
    with cf.ThreadPoolExecutor(threads) as pool:
        return list(pool.map(one, knob))


# ------------------------------------------------------------------ unseen material

def unseen_material(seed: int = 2027, count: int = 2) -> dict:
    """Full-level programme of kinds the training never had, one second each."""
    rng = np.random.default_rng(seed)
    n = RATE
    t = np.arange(n) / RATE
    out = {}
    for i in range(count):
        # a linear sweep down, 18 kHz to 25 Hz (the training sweeps are logarithmic, upward)
        f0, f1 = 18000.0, 25.0
        ph = 2 * np.pi * (f0 * t + (f1 - f0) * t * t / 2)
        out[f"sweep{i}"] = np.sin(ph + rng.uniform(0, 6.3))
        # kick drum pitch drops with snare-like noise hits between
        x = np.zeros(n)
        for k in range(4):
            s = int((k + rng.uniform(0.0, 0.2)) * n / 4)
            m = n - s
            tt = t[:m]
            f = 45 + 90 * np.exp(-tt / 0.03)
            x[s:] += np.sin(2 * np.pi * np.cumsum(f) / RATE) * np.exp(-tt / 0.12)
            hit = s + n // 8
            if hit < n:
                noise = rng.standard_normal(n - hit) * np.exp(-t[:n - hit] / 0.04)
                x[hit:] += 0.6 * sosfilt(butter(2, [300, 6000], "band", fs=RATE, output="sos"), noise)
        out[f"drums{i}"] = x
        # bass line (saw-ish, 4 harmonics) under a soft chord
        x = np.zeros(n)
        notes = 41.2 * 2 ** (rng.integers(0, 12, 8) / 12)
        for k, f in enumerate(notes):
            s, e = k * n // 8, (k + 1) * n // 8
            tt = t[: e - s]
            x[s:e] += sum(np.sin(2 * np.pi * h * f * tt) / h for h in range(1, 5)) * np.minimum(1, tt / 0.005)
        for f in 220 * 2 ** (np.array([0, 4, 7]) / 12):
            x += 0.15 * np.sin(2 * np.pi * f * t)
        out[f"bass{i}"] = x
    # full level: peaks at -0.5 dBFS, 5 ms fade-in as from a fader
    for k, x in out.items():
        m = int(0.005 * RATE)
        x[:m] *= np.linspace(0, 1, m)
        out[k] = x / np.max(np.abs(x)) * 10 ** (-0.5 / 20)
    return out


UNSEEN_DRIVES = (0.0, 0.5, 1.0)


def _esr(p, r):
    return float(np.sum((p - r) ** 2) / max(np.sum(r ** 2), 1e-30))


def circuit_unseen(stage: str, material: dict) -> dict:
    st = make_stage(stage, "R")
    return {f"{c:g}": {k: st.process(x, c) for k, x in material.items()} for c in UNSEEN_DRIVES}


def unseen_figures(run, material: dict, circuit: dict) -> dict:
    """Output and coloration ESR per drive, over all the material and per kind."""
    out = {}
    for c in UNSEEN_DRIVES:
        ref = circuit[f"{c:g}"]
        pred = {k: run(x, [c])[0] for k, x in material.items()}
        row = {}
        for kind in ("sweep", "drums", "bass", ""):
            keys = [k for k in material if k.startswith(kind)]
            p = np.concatenate([pred[k] for k in keys])
            r = np.concatenate([ref[k] for k in keys])
            x = np.concatenate([material[k] for k in keys])
            row[kind or "all"] = {"esr": round(_esr(p, r), 5), "coloration_esr": round(_esr(p - x, r - x), 5)}
        out[f"{c:g}"] = row
    return out


# ------------------------------------------------------------------ the command

def run_plugin(binary, result, log=print, knob=KNOB):
    """Every plug-in engine's sweep at PLUGIN_TONE, judged against the circuit's series."""
    key = _key(*PLUGIN_TONE)
    result["plugin"] = {}
    for engine, (pattern, _) in fp.ENGINES.items():
        for st, s in STAGES.items():
            t0 = time.time()
            series = plugin_series(binary, engine, st, knob)
            verdict = judge(series, result["circuit"][st][key], knob)
            result["plugin"][f"{engine} {st}"] = {"document": pattern.format(s=s), "series": series,
                                                  "judged": verdict}
            log(f"plug-in {engine} {st}: {'passes' if verdict['passes'] else 'fails'} ({time.time() - t0:.0f}s)")


def run(res_dir, out=RESULTS, names=None, log=print, knob=KNOB, binary=None) -> dict:
    """Measures and writes `out`. With names, only those documents are measured again and
    the rest of a result already in `out` from the same setup is kept (its circuit too)."""
    from .build import read_doc, write_atomic
    t0 = time.time()
    setup = {"knob": [knob[0], knob[-1], len(knob)], "tones": {k: [list(v) for v in t] for k, t in TONES.items()},
             "seconds": SECONDS, "dc_from_s": DC_FROM, "jump_db": JUMP_DB,
             "reversal_db": REVERSAL_DB, "reversal_span": REVERSAL_SPAN,
             "thd_floor_db": THD_FLOOR, "dc_limit": DC_LIMIT}
    old = read_doc(out) if names else None
    keep = isinstance(old, dict) and old.get("setup") == setup
    result = old if keep else {"setup": setup, "circuit": {}, "documents": {}, "unseen": {}}
    material = unseen_material()
    circuits = {}
    for st in TONES:
        if not keep:
            result["circuit"][st] = circuit_series(st, knob)
        circuits[st] = circuit_unseen(st, material)
        result["unseen"][f"circuit_{st}_input"] = unseen_figures(lambda x, cs: x[None], material, circuits[st])
        log(f"circuit {st}: {time.time() - t0:.0f}s")
    for name, d in BY_NAME.items():
        if d.kind not in ("static", "lstm", "film") or d.inputs != 2 or (names and name not in names):
            continue
        body = read_doc(os.path.join(res_dir, d.file))
        if body is None:
            continue
        t1 = time.time()
        series = document_series(name, body, knob)
        verdict = {k: judge(v, result["circuit"][d.stage][k], knob) for k, v in series.items()}
        result["documents"][name] = {"series": series, "judged": verdict,
                                     "passes": all(v["passes"] for v in verdict.values())}
        result["unseen"][name] = unseen_figures(engine_runner(name, body), material, circuits[d.stage])
        log(f"{name}: {'passes' if result['documents'][name]['passes'] else 'fails'} "
            f"({time.time() - t1:.0f}s)")
    if binary and os.path.exists(binary):
        run_plugin(binary, result, log, knob)
    result["seconds"] = round(time.time() - t0, 1)
    write_atomic(out, json.dumps(result, indent=1) + "\n")
    log(f"sweep written to {out} ({result['seconds']:.0f}s)")
    return result


# ------------------------------------------------------------------ docs/models.md

def _worst(judged: dict, q: str) -> float:
    return max(v[q] for v in judged.values())


def _fails(judged: dict, most=2) -> str:
    fails = [f"{k}: {f}" for k, v in judged.items() for f in v["fails"]]
    more = f" (+{len(fails) - most} more)" if len(fails) > most else ""
    return "; ".join(fails[:most]) + more if fails else "–"


def section(result: dict, replaced: dict | None = None, img: str | None = None) -> list:
    """The sweep tables (and the THD figure when img is given) for docs/models.md; replaced:
    the same measurement of the documents the current ones replace."""
    s = result["setup"]
    tones = ", ".join(f"{k}: " + ", ".join(f"{f:g} Hz {20 * np.log10(a):.0f} dBFS" for f, a in v)
                      for k, v in s["tones"].items())
    L = ["## Knob sweeps", "",
         "`python3 -m tools.modeldata sweep` turns Tube Drive / Transformer Tolerance from 0 to "
         f"100 % in 1 % steps with tones from rest ({s['seconds']:g} s; {tones}) through the "
         "circuit and every document as its engine computes it at 96 kHz, followed by what the "
         "chain adds (a transformer network's fitted low edge, a tube FiLM network's coupling "
         "high-pass, the static tube curve's DC blocker), and through every engine of the plug-in "
         "(`veltrane-render` at 96 kHz 1x, 100 Hz at -6 dBFS). Per step: the fundamental's "
         "level and H2..H5 as in the fingerprint, their THD, and the DC (mean over whole periods "
         f"from {s['dc_from_s']:g} s on). A series fails where a 1 % step of level or THD exceeds "
         f"the circuit's own step there by more than {s['jump_db']:g} dB, where over a "
         f"{s['reversal_span']} % step it moves more than {s['reversal_db']:g} dB against the way "
         f"the circuit moves (where the circuit's THD is above {s['thd_floor_db']:g} dB), or where "
         f"its DC exceeds {s['dc_limit']:g}. A document that fails is not adopted. Largest "
         "1 % THD step beyond the circuit's, largest reversal (level / THD) and largest DC over "
         f"the tones; written by the last run in {result.get('seconds', 0):.0f} s.", ""]
    if img and result.get("documents"):
        L += [f"![THD against the knob](img/{plot_thd(result, img)})", ""]
    L += ["| document | passes | THD step beyond circuit dB | reversal dB | DC | H3/H5 miss dB | H2/H4 excess dB | failures |",
          "|---|---|---|---|---|---|---|---|"]
    for name, r in result["documents"].items():
        j = r["judged"]
        old = (replaced or {}).get("documents", {}).get(name)
        was = "" if old is None else f" (was {'yes' if old['passes'] else 'no'})"
        odd = [v["odd_miss_db"] for v in j.values() if v.get("odd_miss_db") is not None]
        odd_cell = f"{max(odd):.1f}" if odd else "–"
        dc = max((v["dc_max"] for v in j.values()), key=abs)
        L.append(f"| {name} | {'yes' if r['passes'] else 'no'}{was} | {_worst(j, 'thd_step_excess_db'):.1f} | "
                 f"{_worst(j, 'level_reversal_db'):.1f} / {_worst(j, 'thd_reversal_db'):.1f} | {dc:.3g} | "
                 f"{odd_cell} | {_worst(j, 'even_excess_db'):.1f} | {_fails(j)} |")
    L.append("")
    if result.get("plugin"):
        L += ["The plug-in's engines (100 Hz, -6 dBFS at the stage):", "",
              "| engine | stage | passes | THD step beyond circuit dB | reversal dB | DC | failures |",
              "|---|---|---|---|---|---|---|"]
        for k, r in result["plugin"].items():
            e, st = k.split()
            j = r["judged"]
            L.append(f"| {e} | {st} | {'yes' if j['passes'] else 'no'} | {j['thd_step_excess_db']:.1f} | "
                     f"{j['level_reversal_db']:.1f} / {j['thd_reversal_db']:.1f} | {j['dc_max']:.3g} | "
                     f"{'; '.join(j['fails'][:2]) or '–'} |")
        L.append("")
    u = result.get("unseen")
    if u:
        L += ["## Unseen full-level material", "",
              "Six one-second pieces of kinds none of the training's generators make, each peaking "
              "at -0.5 dBFS: linear sweeps down from 18 kHz to 25 Hz, kick-drum pitch drops with "
              "noise hits, and a bass line (four harmonics, 41-78 Hz) under a chord. Output ESR "
              "against the circuit at drives 0 / 0.5 / 1, the same at drive 1 per kind (sweep / "
              "drums / bass), and the coloration ESR at drive 1; the `input` rows are the "
              "unprocessed material.", "",
              "| document | ESR 0 / 0.5 / 1 | drive 1: sweep / drums / bass | col. ESR drive 1 |",
              "|---|---|---|---|"]
        pct = lambda v: f"{100 * v:.2f}"
        for name, r in u.items():
            old = (replaced or {}).get("unseen", {}).get(name)
            was = "" if old is None or old == r else f" (was {pct(old['1']['all']['esr'])})"
            L.append(f"| {name.replace('circuit_', '').replace('_input', ' input')} | "
                     + " / ".join(pct(r[c]["all"]["esr"]) for c in ("0", "0.5", "1")) + was + " | "
                     + " / ".join(pct(r["1"][k]["esr"]) for k in ("sweep", "drums", "bass")) + " | "
                     + pct(r["1"]["all"]["coloration_esr"]) + " |")
        L.append("")
    return L


def plot_thd(result: dict, img: str) -> str:
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    knob = np.linspace(result["setup"]["knob"][0], result["setup"]["knob"][1], result["setup"]["knob"][2])
    key = _key(100.0, 0.5)
    fig, axs = plt.subplots(1, 3, figsize=(13, 4))
    for ax, st in zip(axs, STAGES):
        ax.plot(100 * knob, [r["thd_db"] for r in result["circuit"][st][key]], "k", lw=2.5, label="circuit")
        for name, r in result["documents"].items():
            if BY_NAME[name].stage == st:
                ax.plot(100 * knob, [v["thd_db"] for v in r["series"][key]], lw=1, label=name)
        ax.set_title(f"{st}: THD of H2..H5, 100 Hz at -6 dBFS", fontsize=10)
        ax.set_xlabel("drive / tolerance %")
        ax.set_ylabel("dB")
        ax.grid(alpha=0.3)
        ax.legend(fontsize=6)
    fig.tight_layout()
    os.makedirs(img, exist_ok=True)
    fig.savefig(os.path.join(img, "sweep_thd.png"), dpi=80)
    plt.close(fig)
    return "sweep_thd.png"
