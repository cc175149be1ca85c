"""Harmonic fingerprint: the settled level of the fundamental and of harmonics 2..5 of one
tone per stage, for the virtual hardware, every model document evaluated here in Python,
and every engine of the plug-in through its render tool.

Tube at 1 kHz, transformer at 100 Hz (where its core works), -6 dBFS as in the hardware
table, drives 0, 0.5 and 1. Each tone lasts SECONDS with a FADE raised-cosine start (an
abrupt start leaves the transformer core a flux offset that decays slowly); the last
WINDOW seconds are measured, a whole number of periods under a periodic 4-term
Blackman-Harris window, each harmonic by a DFT at its exact frequency. Over whole periods
that window lets no harmonic leak into another, and it holds the remains of the settling
(a slow bias or flux drift) 90 dB and more below the harmonics.
"""
from __future__ import annotations

import json
import os
import subprocess
import tempfile
import time

import numpy as np
from scipy.io import wavfile
from scipy.signal.windows import blackmanharris

from .catalogue import BY_NAME
from .hardware import RATE, make_stage

FREQ = {"tube": 1000.0, "A": 100.0, "B": 100.0}
AMP = 0.5                 # -6 dBFS
DRIVES = (0.0, 0.5, 1.0)
SECONDS = 1.0
FADE = 0.05
WINDOW = 0.4
COUNT = 5                 # fundamental and H2..H5
FLOOR_DB = -200.0

STAGE_DOC = {"tube": "tube_R", "A": "trans_A", "B": "trans_B"}
# Engine name -> (document pattern, render settings selecting it).
ENGINES = {
    "static": ("static_curves_{s}", {"modelMode": "Standard", "standardMode": "on"}),
    "lstm32": ("model_{s}_lstm_sd", {"modelMode": "Professional", "standardMode": "off"}),
    "lstm64": ("model_{s}_lstm_sd_64", {"modelMode": "Professional+", "standardMode": "off"}),
    "lstm96": ("model_{s}_lstm_sd_96", {"modelMode": "Extreme", "standardMode": "off"}),
    "film8": ("film_{s}_10L8ch", {"modelMode": "Hybrid-", "standardMode": "off"}),
    "film16": ("film_{s}", {"modelMode": "Hybrid", "standardMode": "off"}),
    "film24": ("film_{s}_plus", {"modelMode": "Hybrid+", "standardMode": "off"}),
}
# Everything but the stage measured is out of the path: the other stage, expansion (its
# u^2 term is second harmonic of its own), clipper, hysteresis, shelves, both filters of the
# chain (their edges sit far from the tones), the amplitude wobble, and any level matching.
QUIET = {"expansionBypass": "on", "analogExpansion": "0", "clipBypass": "on",
         "hysteresisBypass": "on", "hysteresis": "0", "hysteresisBloom": "0",
         "lowShelfBypass": "on", "highShelfBypass": "on", "lpfBypass": "on", "hpfBypass": "on",
         "amplitudeLfo": "0", "dryWet": "100", "inputTrim": "0", "outputTrim": "0",
         "unityMode": "off", "loudnessMatch": "off", "compensateGain": "off",
         "invertPolarity": "off", "deltaMonitor": "off"}
HOST_RATE = 48000         # rendered at 2x: the engines run at the 96 kHz they learnt at
# The plug-in's engines see the host signal divided by its reference gain (default setting:
# -18 dBFS = +4 dBu, a gain of +2 dB) and scale their output back up by it. The render tool
# has no switch for that setting, so its tones are made that much louder: the engines then
# see the level the hardware and the documents are measured at.
REFERENCE_GAIN = 1.2589254
RESULTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "results", "fingerprint.json")
REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
RENDER = os.path.join(REPO, "build", "cli", "veltrane-render")


def harmonic_levels(y, freq, rate=RATE, count=COUNT, window=None) -> dict:
    """Level of the fundamental (dB re full-scale amplitude) and of harmonics 2..count
    (dB re the fundamental) over the last `window` seconds of y (default WINDOW), cut to
    whole periods."""
    y = np.asarray(y, np.float64)
    window = WINDOW if window is None else window
    periods = max(4, int(round(window * freq)))
    n = int(round(periods * rate / freq))
    if n > len(y):
        raise ValueError(f"{len(y)} samples hold fewer than {periods} periods of {freq} Hz")
    seg = y[-n:]
    w = blackmanharris(n, sym=False)
    t = np.arange(n) / rate
    amps = np.array([2.0 * abs(np.dot(seg * w, np.exp(-2j * np.pi * h * freq * t))) / w.sum()
                     for h in range(1, count + 1)])
    db = lambda v: max(FLOOR_DB, float(20 * np.log10(v))) if v > 0 else FLOOR_DB
    return {"h1_db": db(amps[0]), "harmonics_db": [db(a / amps[0]) if amps[0] > 0 else FLOOR_DB
                                                   for a in amps[1:]]}


def tone(freq, rate=RATE, amp=None):
    """The measuring tone: AMP, SECONDS long, starting with a FADE raised-cosine ramp."""
    n = int(round(SECONDS * rate))
    x = (AMP if amp is None else amp) * np.sin(2 * np.pi * freq * np.arange(n) / rate)
    k = int(round(FADE * rate))
    x[:k] *= 0.5 - 0.5 * np.cos(np.pi * np.arange(k) / k)
    return x


def _row(levels, input_db, **keys):
    """h1_db is the output's fundamental in dBFS; input_db the tone's level in dBFS."""
    r = dict(keys)
    r["input_db"] = round(input_db, 2)
    r["h1_db"] = round(levels["h1_db"], 2)
    r["harmonics_db"] = [round(v, 1) for v in levels["harmonics_db"]]
    return r


def _db(v):
    return float(20 * np.log10(v))


# ------------------------------------------------------------------ hardware and documents

def hardware_rows(drives=DRIVES):
    rows = []
    for st, f in FREQ.items():
        stage = make_stage(st, "R")
        x = tone(f)
        for c in drives:
            rows.append(_row(harmonic_levels(stage.process(x, c), f), _db(AMP), stage=st, drive=c))
    return rows


def document_runner(name: str, body: dict):
    """run(x, drive) -> the engine's output for a document, as the plug-in's engine computes
    it at 96 kHz: the static curve looked up, a network from rest (LSTM from zero state,
    FiLM from a silent past), scaled by its norm factor, the input added back when residual."""
    from . import measure
    d = BY_NAME[name]
    if d.kind == "static":
        return lambda x, c: measure.curve_lookup(body, x, c)
    import torch
    from .nets import lstm_from_doc, film_from_doc
    net = (lstm_from_doc if d.kind == "lstm" else film_from_doc)(body).eval()
    meta = body["__metadata__"]
    nf, residual = float(meta["norm_factor"]), bool(meta.get("residual", True))

    @torch.no_grad()
    def run(x, c):
        u = torch.tensor(x / nf, dtype=torch.float32)[None, :, None]
        inp = torch.cat([u, torch.full_like(u, float(c))], -1) if d.inputs == 2 else u
        p = net(inp)[0] if d.kind == "lstm" else net.from_silence(inp)
        y = nf * p[0].double().numpy()
        return x + y if residual else y
    return run


def document_rows(res_dir, names=None, drives=DRIVES, log=print):
    rows = []
    for engine, (pattern, _) in ENGINES.items():
        for st, s in STAGE_DOC.items():
            name = pattern.format(s=s)
            if names and name not in names:
                continue
            with open(os.path.join(res_dir, name + ".json"), encoding="utf-8") as f:
                run = document_runner(name, json.load(f))
            f0 = FREQ[st]
            x = tone(f0)
            t0 = time.time()
            for c in drives:
                rows.append(_row(harmonic_levels(run(x, c), f0), _db(AMP), document=name, engine=engine,
                                 stage=st, drive=c))
            log(f"document {name}: {time.time() - t0:.1f}s")
    return rows


# ------------------------------------------------------------------ the plug-in

def render_settings(engine: str, stage: str, drive: float) -> dict:
    """The render tool's parameter values for one engine, one stage alone, one drive."""
    s = dict(QUIET)
    s.update(ENGINES[engine][1])
    tube = stage == "tube"
    s["tubeBypass"] = "off" if tube else "on"
    s["transBypass"] = "on" if tube else "off"
    s["transPattern"] = "on" if stage == "B" else "off"
    s["tubeDrive" if tube else "transTolerance"] = f"{100 * drive:g}"
    return s


def render(binary, x, settings, rate=HOST_RATE, oversample="2x", tmp=None) -> np.ndarray:
    """x through the plug-in (both channels alike); the left channel of the output."""
    tmp = tmp or tempfile.mkdtemp(prefix="fingerprint-")
    src, dst = os.path.join(tmp, "in.wav"), os.path.join(tmp, "out.wav")
    wavfile.write(src, rate, np.stack([x, x], 1).astype(np.float32))
    # out.wav is this function's own scratch file, rendered anew on every call
    cmd = [binary, src, dst, "--overwrite", "--float", "--oversample", oversample]
    for k, v in settings.items():
        cmd += ["--set", f"{k}={v}"]
    # the render tool keeps its settings and presets under HOME: never the user's own
    env = dict(os.environ, HOME=tmp)
    subprocess.run(cmd, check=True, capture_output=True, env=env)
    r, y = wavfile.read(dst)
    assert r == rate, (r, rate)
    return y[:, 0].astype(np.float64)


def plugin_rows(binary=RENDER, drives=DRIVES, engines=None, oversample="2x", rate=HOST_RATE, log=print):
    rows = []
    tmp = tempfile.mkdtemp(prefix="fingerprint-")
    amp = AMP * REFERENCE_GAIN
    for engine in engines or ENGINES:
        t0 = time.time()
        for st in FREQ:
            x = tone(FREQ[st], rate, amp)
            for c in drives:
                y = render(binary, x, render_settings(engine, st, c), rate, oversample, tmp)
                rows.append(_row(harmonic_levels(y, FREQ[st], rate), _db(amp), engine=engine,
                                 document=ENGINES[engine][0].format(s=STAGE_DOC[st]), stage=st, drive=c))
        log(f"render {engine}: {time.time() - t0:.1f}s")
    return rows


def run(res_dir, out=RESULTS, binary=RENDER, log=print) -> dict:
    t0 = time.time()
    result = {"setup": {"freq_hz": FREQ, "amp": AMP, "seconds": SECONDS, "fade_s": FADE,
                        "window_s": WINDOW, "window": "periodic 4-term Blackman-Harris",
                        "drives": list(DRIVES), "host_rate": HOST_RATE, "oversample": "2x",
                        "reference_gain": REFERENCE_GAIN,
                        "render_settings": QUIET}}
    result["hardware"] = hardware_rows()
    log(f"hardware: {time.time() - t0:.0f}s")
    result["documents"] = document_rows(res_dir, log=log)
    if binary and os.path.exists(binary):
        result["plugin"] = plugin_rows(binary, log=log)
    else:
        log(f"no render tool at {binary}: plug-in rows left out")
        result["plugin"] = []
    result["seconds"] = round(time.time() - t0, 1)
    from .build import write_atomic
    write_atomic(out, json.dumps(result, indent=1) + "\n")
    log(f"fingerprint written to {out} ({result['seconds']:.0f}s)")
    return result
