"""The 25 documents: what each one is, in build order (cheap and essential first)."""
from __future__ import annotations

import dataclasses
import hashlib
import json
import os
from dataclasses import dataclass

from .hardware import TUBE_GAIN_DB, TRANS_GAIN_DB


@dataclass(frozen=True)
class Doc:
    name: str               # file name without .json
    kind: str               # static, expansion, filter, clipper, lstm, film
    stage: str = ""         # tube, A, B
    hidden: int = 0         # LSTM units
    inputs: int = 2
    channels: int = 0       # FiLM
    layers: int = 0
    steps: int = 0          # optimiser updates in a full run (the only stopping rule)
    # Share of training crops drawn in proportion to each segment's coloration energy (the
    # rest uniformly): loud, high-drive segments are few but hold most of what is to learn.
    coloration_pick: float = 0.0
    # Share of training crops that start at a segment's onset, from rest.
    onset_share: float = 0.0
    # Starts from the trained next smaller network of its stage (when there is one).
    grown: bool = True
    # Decay of the running weight average judged in place of the last update's weights
    # in a run from scratch (0: none; grown networks always average).
    weight_average: float = 0.0
    # The stage is odd (a crop and its inverse are equally its own): training inverts half
    # the crops, so an even term the stage does not make costs the network as much as an
    # odd one.
    odd: bool = False
    # Each training segment is run at this many drives drawn anywhere on the knob.
    drives: int = 1
    # Weight of the penalty on the output's second difference over a small step of the
    # conditioning (a network that switches between neighbouring drives pays for it).
    curvature: float = 0.0
    # LSTM: samples per truncated backpropagation chunk (0: the build's 512) and chunks
    # per episode (0: 16).
    chunk: int = 0
    chunks: int = 0
    # Weight of a multi-resolution STFT log-magnitude term beside the time-domain loss
    # (harmonics far below the coloration's energy still count).
    stft: float = 0.0
    # Share of training crops drawn from material that takes the core into saturation
    # (saturation.py), growing from none at the first update to this at the last.
    saturation: float = 0.0
    # FiLM, odd stages: weight of a penalty on the even part of the output, (f(x) + f(-x)) / 2,
    # over a polarity-flipped copy of some crops of each batch.
    symmetry: float = 0.0

    @property
    def file(self) -> str:
        return self.name + ".json"

    @property
    def gain_db(self) -> tuple:
        return TUBE_GAIN_DB if self.stage == "tube" else TRANS_GAIN_DB

    @property
    def residual(self) -> bool:
        return self.kind == "film" or (self.kind == "lstm" and self.inputs == 2)


def _trio(fmt, steps=0, tube_steps=None, tube_average=0.0, trans=None, pattern_a=None, **kw):
    # The transformer networks also learn starts from rest (the tube gained nothing
    # from them in a trial: validation 0.93 against 0.92).
    # The transformer is odd, the tube is not. Inverted crops took 3.5 to 4 dB off the
    # spurious second harmonic of the 32-unit pattern A LSTM (-67..-69 against -64..-65 dB
    # at 100 Hz, -6 dBFS) at the same held-out figures; the rest of it lies in the network.
    return [Doc(fmt.format(s="tube_R" if st == "tube" else f"trans_{st}"), stage=st,
                onset_share=0.0 if st == "tube" else 0.25, odd=st != "tube" and kw.get("kind") != "static",
                steps=tube_steps if st == "tube" and tube_steps else steps,
                weight_average=tube_average if st == "tube" else 0.0,
                **kw, **(trans or {} if st != "tube" else {}), **(pattern_a or {} if st == "A" else {}))
            for st in ("tube", "A", "B")]


# The tube's drive-1 fit keeps improving far beyond the transformer's update counts
# (learning curves in docs/models.md): its smallest networks train sixteen times as
# long, the larger ones, which start from those, four times.
TUBE_LONG = 16
TUBE_GROWN = 4
# The transformer's 32-unit LSTMs fit drives 0 and 0.5 better with eight times the
# updates (held-out coloration ESR, pattern A 0.90 / 1.98 % -> 0.20 / 1.44 %, B 0.45 / 1.28 %
# -> 0.32 / 0.89 %); drive 1, held by one deep core saturation, did not move (49 / 24 %).
TRANS_LONG = 8
# Over such long runs single updates still jump (validation 0.36..0.83 between nearby
# evaluations of the 32-unit LSTM, 0.12..0.21 of the 8-channel FiLM network); an average
# over about a thousand updates does not (0.35..0.38 and 0.12..0.17, falling).
TUBE_AVERAGE = 0.999
# Every conditioned network: four drives per training segment and the curvature penalty
# (the knob sweeps in docs/models.md show why).
SMOOTH = dict(drives=4, curvature=1.0)
# LSTM chunks of 2048 samples (21 ms, a period of 47 Hz) where 512 could not hold a bass
# period. The transformer's LSTMs take a quarter of the updates (the same samples per run:
# held-out figures within 0.35 points of the 512-sample chunks'); the tube's keep their
# update counts: with a quarter the 32-unit tube LSTM's held-out drive-1 ESR rose from
# 15.8 to 26.3 %.
LONG_CHUNK = dict(chunk=2048, chunks=4)
# The transformer's harmonics lie 30-40 dB under its coloration: a log-spectral term
# weighs them.
TRANS_STFT = dict(stft=1.0)
# Pattern A's 8-channel FiLM network, first: material that takes the core into saturation,
# up to a tenth of the crops by the last update. With it the network's THD follows
# Transformer Tolerance without turning back (before: 3.8 dB from 46 to 56 %); a quarter
# passed too, with held-out figures at drives 0 / 0.5 of 1.47 / 2.87 % against 0.59 / 2.08 %.
# The symmetry term took the spurious H2 down by 15 dB (weight 10) and 20-30 dB (weight 100)
# but left it rising at both ends of the knob, and the THD turned back 2.8 and 1.0 dB.
CURRICULUM = dict(saturation=0.1)


STATIC_GAINS = {
    "tube": (-22, -16, -10, -4, 0, 4, 10, 16, 22),
    "A": (-24, -18, -12, -6, 0, 4, 10, 16, 20, 24),
    "B": (-24, -18, -12, -6, 0, 4, 10, 16, 20, 24),
}

CATALOGUE: list[Doc] = (
    _trio("static_curves_{s}", kind="static")
    + [Doc("expansion_diff_hardware", "expansion", stage="tube"),
       Doc("filter_coefficients", "filter"),
       Doc("clipper_params", "clipper"),
       Doc("default_model", "lstm", stage="tube", hidden=32, inputs=1, steps=1200)]
    + _trio("model_{s}_lstm_sd", kind="lstm", hidden=32, steps=350 * TRANS_LONG, tube_steps=1400 * TUBE_LONG,
            tube_average=TUBE_AVERAGE, trans=TRANS_STFT, **SMOOTH, **LONG_CHUNK)
    + _trio("film_{s}_10L8ch", kind="film", channels=8, layers=10, steps=1500 * TRANS_LONG, tube_steps=1500 * TUBE_LONG,
            tube_average=TUBE_AVERAGE, trans=TRANS_STFT, pattern_a=CURRICULUM, **SMOOTH)
    + _trio("film_{s}", kind="film", channels=16, layers=10, steps=1400, tube_steps=1400 * TUBE_GROWN,
            trans=TRANS_STFT, **SMOOTH)
    + _trio("model_{s}_lstm_sd_64", kind="lstm", hidden=64, steps=350, tube_steps=1400 * TUBE_GROWN,
            trans=TRANS_STFT, **SMOOTH, **LONG_CHUNK)
    + _trio("film_{s}_plus", kind="film", channels=24, layers=20, steps=1000, tube_steps=1000 * TUBE_GROWN,
            trans=TRANS_STFT, **SMOOTH)
    + _trio("model_{s}_lstm_sd_96", kind="lstm", hidden=96, steps=500, tube_steps=2000 * TUBE_GROWN,
            trans=TRANS_STFT, **SMOOTH, **LONG_CHUNK)
)

BY_NAME = {d.name: d for d in CATALOGUE}
assert len(CATALOGUE) == 25


# The pipeline sources each kind of document is made from: a change to any of them
# makes every document of that kind stale.
_MEASURED = ("hardware.py", "measure.py")
_NETWORK = ("hardware.py", "signals.py", "data.py", "measure.py", "nets.py", "train.py", "saturation.py")
SOURCES = {"static": _MEASURED, "expansion": _MEASURED, "filter": _MEASURED,
           "clipper": ("measure.py",), "lstm": _NETWORK, "film": _NETWORK}
_HERE = os.path.dirname(os.path.abspath(__file__))


def source(name: str) -> bytes:
    with open(os.path.join(_HERE, name), "rb") as f:
        return f.read()


def recipe(d: Doc) -> dict:
    """The catalogue entry as hashed: a field at its default is left out, so adding a
    field leaves the documents that do not use it current."""
    return {f.name: getattr(d, f.name) for f in dataclasses.fields(d)
            if getattr(d, f.name) != f.default}


def build_hash(d: Doc) -> str:
    """What a document is made from: its catalogue entry, the sources of its kind and,
    for a network that grows from a smaller one, that network's hash."""
    h = hashlib.sha256(json.dumps(recipe(d), sort_keys=True).encode())
    if d.kind == "static":
        h.update(json.dumps(STATIC_GAINS[d.stage]).encode())
    for name in SOURCES[d.kind]:
        h.update(b"\0" + name.encode() + b"\0" + source(name))
    base = smaller(d) if d.grown else None
    if base is not None:
        h.update(build_hash(base).encode())
    return h.hexdigest()


def recorded_hash(doc):
    """The build hash a document carries: networks in their metadata, curve and
    expansion tables beside their tables."""
    if not isinstance(doc, dict):
        return None
    meta = doc.get("__metadata__")
    return meta.get("build_hash") if isinstance(meta, dict) else doc.get("build_hash")


def _shape(v):
    s = []
    while isinstance(v, list):
        s.append(len(v))
        v = v[0] if v else None
    return tuple(s)


def expected_tensors(d: Doc) -> dict:
    if d.kind == "lstm":
        h, i = d.hidden, d.inputs
        return {"lstm.weight_ih_l0": (4 * h, i), "lstm.weight_hh_l0": (4 * h, h),
                "lstm.bias_ih_l0": (4 * h,), "lstm.bias_hh_l0": (4 * h,),
                "linear.weight": (1, h), "linear.bias": (1,)}
    if d.kind == "film":
        c, L = d.channels, d.layers
        t = {}
        for l in range(L):
            t[f"conv{l}.weight"] = (c, 2 if l == 0 else c, 3)
            t[f"conv{l}.bias"] = (c,)
        t.update({"res_proj.weight": (c, 2, 1), "res_proj.bias": (c,),
                  "film.weight": (2 * L * c, 1), "film.bias": (2 * L * c,),
                  "linear.weight": (1, c), "linear.bias": (1,)})
        return t
    return {}


def is_valid(d: Doc, doc) -> bool:
    """Enough structure to trust a document found on disk when resuming."""
    if not isinstance(doc, dict) or not doc:
        return False
    try:
        if d.kind in ("lstm", "film"):
            meta = doc.get("__metadata__")
            if not isinstance(meta, dict):
                return False
            # a document trained with another crop choice is stale: the build redoes it
            info = meta.get("training_info") or {}
            if (info.get("coloration_pick", 0.0) != d.coloration_pick
                    or info.get("onset_share", 0.0) != d.onset_share):
                return False
            if not d.grown and info.get("grown_from"):
                return False
            return all(_shape(doc.get(k)) == s for k, s in expected_tensors(d).items())
        if d.kind == "static":
            n = doc["table_size"]
            curves = doc["curves"]
            return (len(curves) == len(STATIC_GAINS[d.stage])
                    and all(len(c["curve"]) == n and len(c["curve_f1"]) == n for c in curves))
        if d.kind == "expansion":
            return len(doc["diff_curve"]) == doc["table_size"]
        if d.kind == "filter":
            return all(k in doc for k in ("tube_lpf", "tube_hpf", "xfmr_hpf"))
        if d.kind == "clipper":
            return "cold" in doc and "hot" in doc
    except (KeyError, TypeError, IndexError):
        return False
    return False


def smaller(d: Doc):
    """The trained network a larger one starts from (same stage, same kind)."""
    if d.kind == "lstm" and d.inputs == 2 and d.hidden > 32:
        want = {64: 32, 96: 64}[d.hidden]
        return next(o for o in CATALOGUE if o.kind == "lstm" and o.inputs == 2
                    and o.stage == d.stage and o.hidden == want)
    if d.kind == "film" and d.channels > 8:
        want = {16: 8, 24: 16}[d.channels]
        return next(o for o in CATALOGUE if o.kind == "film" and o.stage == d.stage
                    and o.channels == want)
    return None
