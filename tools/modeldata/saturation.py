"""Training material that takes the transformer's core into saturation.

Of the training segments at drives above 0.6 none takes the core past 20 A/m (pattern A) or
216 A/m (B), while the held-out set's collapse reaches 1,239 A/m. This material does: low
notes (20-120 Hz, one to three partials) from rest under a little of the training's own
programme, kept only where the core passes SATURATION_FLOOR. A curriculum feeds it to the
network in a share that grows over the run (the catalogue's `saturation`): a third of such
material from the first update spoilt the rest of the fit, a fifth of milder material was
ignored.
"""
from __future__ import annotations

import hashlib
import os
import time

import numpy as np

from .hardware import RATE, make_stage

SATURATION_FLOOR = 300.0      # A/m the core must pass in a segment (into the knee of both cores)
COUNT = 236                   # segments, half the training set's
QUICK_COUNT = 4
NOTE_HZ = (20.0, 120.0)
LEVEL_DB = (-9.0, 0.0)        # peak of the segment
DRIVE = (0.5, 1.0)            # where the circuit's harmonics rise with the knob
DECAY = (0.5, 4.0)            # per second: notes that hold over the whole crop
PROGRAMME = 0.3               # at most this much of a training segment beneath the note
ONSET_S = 0.05                # latest start of the note
SOURCES = ("hardware.py", "saturation.py")
_HERE = os.path.dirname(os.path.abspath(__file__))


def _sources_hash() -> str:
    h = hashlib.sha256()
    for name in SOURCES:
        with open(os.path.join(_HERE, name), "rb") as f:
            h.update(name.encode() + b"\0" + f.read())
    return h.hexdigest()[:12]


def note(rng, length: int, background) -> np.ndarray:
    """One low note from rest over a little of `background`, peak 1."""
    t = np.arange(length) / RATE
    f = np.exp(rng.uniform(*np.log(NOTE_HZ)))
    start = rng.uniform(0.0, ONSET_S)
    env = np.exp(-np.maximum(t - start, 0.0) * rng.uniform(*DECAY)) * (t >= start)
    env *= np.minimum(1.0, np.maximum(t - start, 0.0) / 0.002)       # 2 ms attack
    x = np.sin(2 * np.pi * f * t + rng.uniform(0, 2 * np.pi))
    for h in (2, 3):
        x += rng.uniform(0.0, 0.5) * np.sin(2 * np.pi * h * f * t + rng.uniform(0, 2 * np.pi))
    x = env * x + rng.uniform(0.0, PROGRAMME) * background / max(np.abs(background).max(), 1e-9)
    return x / max(np.abs(x).max(), 1e-12)


def core_peak(stage, x, c) -> float:
    """Largest |H| the core reaches (A/m)."""
    return float(np.abs(stage.bh_loop(x, c)[:, 0]).max())


def make(stage_name: str, programme: np.ndarray, count: int, floor: float, seed: int):
    """(x, c, y, peak H) for `count` segments as long as the rows of `programme` (the training
    inputs), each taking the core past `floor` A/m (drawn again until it does)."""
    rng = np.random.default_rng(seed)
    stage = make_stage(stage_name, "R")
    xs, cs, hs, tries = [], [], [], 0
    while len(xs) < count:
        tries += 1
        x = note(rng, programme.shape[1], programme[rng.integers(len(programme))].astype(np.float64))
        x *= 10 ** (rng.uniform(*LEVEL_DB) / 20)
        c = rng.uniform(*DRIVE)
        h = core_peak(stage, x, c)
        if h < floor:
            continue
        xs.append(x)
        cs.append(c)
        hs.append(h)
    ys = [stage.process(x, c) for x, c in zip(xs, cs)]
    return np.array(xs), np.array(cs), np.array(ys), np.array(hs), tries


def material(stage_name: str, programme: np.ndarray, work: str, quick: bool, log=print) -> dict:
    """The stage's saturating material as the trainer takes it ("xs", "cs", "ys"), cached in
    the work folder under a hash of its sources."""
    if stage_name not in ("A", "B"):
        raise ValueError("saturating material is made for the transformer's cores")
    count, floor = (QUICK_COUNT, 0.0) if quick else (COUNT, SATURATION_FLOOR)
    tag = f"saturation_{stage_name}_{'quick' if quick else 'full'}_{programme.shape[1]}_{_sources_hash()}"
    path = os.path.join(work, tag + ".npz")
    if not os.path.exists(path):
        t0 = time.time()
        x, c, y, h, tries = make(stage_name, programme, count, floor, 31 + {"A": 1, "B": 2}[stage_name])
        os.makedirs(work, exist_ok=True)
        tmp = path + f".{os.getpid()}.tmp.npz"
        np.savez(tmp, xs=x.astype(np.float32), cs=c.astype(np.float32), ys=y.astype(np.float32),
                 peak_h=h.astype(np.float32))
        os.replace(tmp, path)
        log(f"{tag}: {count} segments past {floor:g} A/m from {tries} drawn "
            f"(median {np.median(h):.0f}, largest {h.max():.0f} A/m), {time.time() - t0:.0f}s")
    with np.load(path) as z:
        return {k: z[k] for k in ("xs", "cs", "ys")}
