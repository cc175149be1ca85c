"""Training, validation and test sets from the virtual hardware, cached in the work folder.

A cache file's name carries a hash of the sources that make its content, so a
change to the hardware or the material makes new sets instead of reusing old
ones under a document that claims the new recipe.
"""
from __future__ import annotations

import hashlib
import json
import os
import time

import numpy as np

from . import signals
from .hardware import RATE, make_stage

TEST_CONDS = (0.0, 0.5, 1.0)
HERE = os.path.dirname(os.path.abspath(__file__))
SOURCES = ("hardware.py", "signals.py", "data.py")


class Sizes:
    def __init__(self, quick: bool, material: int = 1):
        self.quick = quick
        # n_val and n_test source segments, each run at every test drive
        if quick:
            self.pool_s, self.n_train, self.n_val, self.seg = 2.0, 10 * material, 2, RATE // 16
            self.n_test = 1
        else:
            # the grown networks fitted 236 segments from 4 songs and 6 voices
            # better than the smaller ones but not held-out material: twice both
            self.pool_s, self.n_train, self.n_val, self.seg = 160.0, 472 * material, 24, RATE // 2
            self.n_test = 60
        self.recordings = 2 * material


def sources_hash() -> str:
    h = hashlib.sha256()
    for name in SOURCES:
        with open(os.path.join(HERE, name), "rb") as f:
            h.update(name.encode() + b"\0" + f.read())
    return h.hexdigest()[:12]


def dataset(stage_name: str, work: str, quick: bool, fixed_cond: float | None = None,
            log=print, material: int = 1, drives: int = 1) -> dict:
    """Train, validation and test arrays for one stage (R channel), and the
    versions of the programs the material came from ("tools"). drives: how many
    drives each training segment is run at (the first as with one)."""
    tag = f"{stage_name}_{'quick' if quick else 'full'}_{fixed_cond}_{sources_hash()}"
    m = "" if material == 1 else f"x{material}_"
    m += "" if drives == 1 else f"d{drives}_"
    tr = _cached(work, f"train_{m}{tag}", lambda: _train(stage_name, quick, fixed_cond, material, drives), log)
    te = _cached(work, f"test_{tag}", lambda: _test(stage_name, quick, fixed_cond), log)
    v = _cached(work, f"val_{tag}", lambda: _validation(stage_name, quick, fixed_cond), log)
    tools = [s["tools"] for s in (tr, te, v)]
    return {"x": tr["x"], "c": tr["c"], "y": tr["y"], "xt": te["xt"], "ct": te["ct"], "yt": te["yt"],
            "xv": v["xv"], "cv": v["cv"], "yv": v["yv"],
            "tools": tools[0] if all(t == tools[0] for t in tools) else
            dict(zip(("train", "test", "validation"), tools))}


def _cached(work, name, make, log):
    path = os.path.join(work, name + ".npz")
    if os.path.exists(path):
        with np.load(path) as z:
            d = {k: z[k] for k in z.files if k != "tools"}
            d["tools"] = json.loads(str(z["tools"])) if "tools" in z.files else {}
            return d
    t0 = time.time()
    arrays, tools = make()
    d = {k: v.astype(np.float32) for k, v in arrays.items()}
    os.makedirs(work, exist_ok=True)
    tmp = path + f".{os.getpid()}.tmp.npz"
    np.savez(tmp, tools=np.array(json.dumps(tools, sort_keys=True)), **d)
    os.replace(tmp, path)
    log(f"{name}: " + ", ".join(f"{k} {len(v)}" for k, v in d.items() if k[0] == "x")
        + f" segments, {time.time() - t0:.0f}s")
    d["tools"] = tools
    return d


def _process_all(stage, xs, cs):
    return np.stack([stage.process(x, c) for x, c in zip(xs, cs)])


def _at_test_drives(xs, fixed_cond):
    """The same material at every test drive, so the drives compare."""
    if fixed_cond is not None:
        return xs, np.full(len(xs), fixed_cond)
    return np.tile(xs, (len(TEST_CONDS), 1)), np.repeat(TEST_CONDS, len(xs))


def _train(stage_name, quick, fixed_cond, material, drives=1):
    sz = Sizes(quick, material)
    pool, tools = _pool(1000, quick, sz.pool_s, sz.recordings)
    rng = np.random.default_rng(11 + {"tube": 0, "A": 1, "B": 2}[stage_name])
    x, c = signals.cut_segments(pool, rng, sz.n_train, sz.seg)
    if fixed_cond is not None:
        c[:] = fixed_cond
    elif drives > 1:
        # Each segment again at drives of its own: with one drive per segment the
        # networks saw a few hundred drives, each on one piece of material, and
        # learnt switches between neighbouring ones (the knob jumped).
        # x keeps one row per segment: target row k is segment k modulo their count.
        c = np.concatenate([c, [signals.draw_condition(rng) for _ in range(len(x) * (drives - 1))]])
    stage = make_stage(stage_name, "R")
    return {"x": x, "c": c, "y": np.stack([stage.process(x[k % len(x)], ck) for k, ck in enumerate(c)])}, tools


def _test(stage_name, quick, fixed_cond):
    sz = Sizes(quick)
    pool, tools = _pool(2000, quick, sz.pool_s / 4)
    xt, _ = signals.cut_segments(pool, np.random.default_rng(99), sz.n_test, sz.seg)
    xt, ct = _at_test_drives(xt, fixed_cond)
    return {"xt": xt, "ct": ct, "yt": _process_all(make_stage(stage_name, "R"), xt, ct)}, tools


def _validation(stage_name, quick, fixed_cond):
    """Checkpoints are picked on material of its own, laid out like the test
    set: with random drives a few loud high-drive segments decided the pick."""
    sz = Sizes(quick)
    pool, tools = _pool(3000, quick, sz.pool_s / 4)
    xv, _ = signals.cut_segments(pool, np.random.default_rng(77), sz.n_val, sz.seg)
    xv, cv = _at_test_drives(xv, fixed_cond)
    return {"xv": xv, "cv": cv, "yv": _process_all(make_stage(stage_name, "R"), xv, cv)}, tools


_POOLS: dict = {}


def _pool(seed, quick, seconds, recordings=1):
    key = (seed, quick, recordings)
    if key not in _POOLS:
        _POOLS[key] = (signals.source_pool(seed, quick, seconds, recordings),
                       {} if quick else signals.tool_versions())
    return _POOLS[key]
