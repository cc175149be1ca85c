"""Reference outputs of the training framework for the C++ engines to match.

For every network document: 256 input samples, a conditioning value
and the forward pass after a reset (LSTM: zero state; FiLM: the histories of a
silent past), both as the raw head output and as the
stage output (norm factor applied, input added for residual networks, V = 1).
The document's SHA-256 ties a fixture to the exact file it was made from.
"""
from __future__ import annotations

import hashlib
import json
import os

import numpy as np
import torch

from .catalogue import BY_NAME, CATALOGUE, is_valid
from .nets import lstm_from_doc, film_from_doc

REFERENCE_DOCS = tuple(d.name for d in CATALOGUE if d.kind in ("lstm", "film"))
COND = 0.7
LENGTH = 256
DIGITS = 9  # a float's own precision: the engines are held to 1e-4 of the output scale
NOTE = ("forward pass after a reset (LSTM from zero state, FiLM from a silent past); head = "
        "network output for input (x / norm_factor, cond); stage = norm_factor * head (+ x when residual)")


def reference_input(n: int = LENGTH) -> np.ndarray:
    """A decaying two-tone burst with a step and some noise, peak about -3 dBFS."""
    rng = np.random.default_rng(512)
    t = np.arange(n) / 96000.0
    x = 0.5 * np.sin(2 * np.pi * 440 * t) + 0.3 * np.sin(2 * np.pi * 3100 * t + 1.0)
    x *= np.exp(-t * 60)
    x[n // 2:] += 0.2
    x += 0.02 * rng.standard_normal(n)
    return (x / np.max(np.abs(x)) * 0.7).astype(np.float32)


def forward(doc: dict, x: np.ndarray, cond: float):
    meta = doc["__metadata__"]
    nf = float(meta.get("norm_factor", 1.0))
    u = torch.from_numpy(x.astype(np.float32)) / nf
    with torch.no_grad():
        if "lstm.weight_ih_l0" in doc:
            net = lstm_from_doc(doc)
            cols = [u] if net.inputs == 1 else [u, torch.full_like(u, cond)]
            y = net(torch.stack(cols, -1)[None])[0][0]
            residual = bool(meta.get("residual", False))
        else:
            net = film_from_doc(doc)
            y = net.from_silence(torch.stack([u, torch.full_like(u, cond)], -1)[None])[0]
            residual = True
    y = y.numpy().astype(np.float32)
    stage = nf * y + (x if residual else 0.0)
    return y, stage.astype(np.float32), nf, residual


def _rounded(v) -> list:
    return [float(f"{float(e):.{DIGITS}g}") for e in v]


def fixture_path(fixtures_dir: str, name: str) -> str:
    return os.path.join(fixtures_dir, f"{name}.reference.json")


def refresh(out_dir: str, fixtures_dir: str, log=print):
    for name in REFERENCE_DOCS:
        path = os.path.join(out_dir, name + ".json")
        try:
            raw = open(path, "rb").read()
            doc = json.loads(raw)
        except (OSError, ValueError):
            continue
        if not is_valid(BY_NAME[name], doc):
            continue
        sha = hashlib.sha256(raw).hexdigest()
        fpath = fixture_path(fixtures_dir, name)
        try:
            old = json.load(open(fpath))
            if old["document_sha256"] == sha and old["note"] == NOTE and len(old["input"]) == LENGTH:
                continue
        except (OSError, ValueError, KeyError):
            pass
        x = reference_input()
        y, stage, nf, residual = forward(doc, x, COND)
        fix = {
            "document": name + ".json",
            "document_sha256": sha,
            "cond": COND,
            "reference_level_gain": 1.0,
            "norm_factor": nf,
            "residual": residual,
            "note": NOTE,
            "input": _rounded(x),
            "head": _rounded(y),
            "stage": _rounded(stage),
        }
        os.makedirs(fixtures_dir, exist_ok=True)
        tmp = fpath + ".tmp"
        with open(tmp, "w") as f:
            json.dump(fix, f, indent=1)
            f.write("\n")
        os.replace(tmp, fpath)
        log(f"fixture {os.path.basename(fpath)} written")
