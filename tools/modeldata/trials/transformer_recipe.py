"""Transformer recipe trials (not part of the build): trains one network of a catalogue
entry with another update count, extra loud-bass material and another pre-emphasis, and
measures it on the held-out set (by drive, drive 1 without its worst segment) and on the
fingerprint's 100 Hz tone. Results go to tools/modeldata/work/trials/TAG/result.json.

Run from the repository root (EXTRA: segments added; HEAVY=1 makes them all take the core
past 600 A/m; PRE: the loss's pre-emphasis coefficient, 0.85 in the build; GROW_FROM=DOC
starts from a built document as the build grows a network; TONES=N adds N steady tones):
    OMP_NUM_THREADS=1 /usr/bin/python3 tools/modeldata/trials/transformer_recipe.py \
        TAG DOC STEPS EXTRA PRE
"""
import dataclasses
import json
import os
import sys

sys.path.insert(0, os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", "..")))
import numpy as np
import torch
from scipy.signal import butter, sosfilt

from tools.modeldata import data, train, signals
from tools.modeldata import fingerprint as fp
from tools.modeldata.build import Logger
from tools.modeldata.catalogue import BY_NAME
from tools.modeldata.hardware import make_stage, RATE

tag, name, steps, extra, pre = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), float(sys.argv[5])
WORK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "work")
OUT = os.path.join(WORK, "trials", tag)
os.makedirs(OUT, exist_ok=True)
log = Logger(os.path.join(OUT, "log.txt"))


doc = dataclasses.replace(BY_NAME[name], steps=steps)
stage = make_stage(doc.stage, "R")
sets = dict(data.dataset(doc.stage, WORK, False, log=log))


def cached(kind, count, seed, make):
    """Material made once per stage, count and seed (x, c, y as float32)."""
    path = os.path.join(WORK, "trials", f"{kind}_{doc.stage}_{count}_{seed}.npz")
    if os.path.exists(path):
        z = np.load(path)
        return z["x"], z["c"], z["y"]
    xs, cs, ys = (np.asarray(a, np.float32) for a in make(np.random.default_rng(seed)))
    np.savez(path, x=xs, c=cs, y=ys)
    return xs, cs, ys


def training_pool():
    """The build's training pool (the songs and voices its segments are cut from)."""
    sz = data.Sizes(False)
    return data._pool(1000, False, sz.pool_s, sz.recordings)[0]


def bass_material(count, length, seed):
    """Loud bass from rest: the pool's own cuts with their low band lifted, and low notes."""
    return cached("bass", count, seed, lambda rng: _bass(rng, count, length))


def _bass(rng, count, length):
    pool = training_pool()
    xs, _ = signals.cut_segments(pool, rng, count, length)
    t = np.arange(length) / RATE
    for i in range(count):
        if i % 2 == 0:
            sos = butter(2, rng.uniform(60, 300), "low", fs=RATE, output="sos")
            seg = xs[i] + rng.uniform(2, 6) * sosfilt(sos, xs[i])
        else:
            f = rng.uniform(20, 120)
            start = int(rng.uniform(0.0, 0.05) * RATE)
            env = np.exp(-np.maximum(t - start / RATE, 0) * rng.uniform(1, 12))
            env[:start] = 0
            seg = env * (np.sin(2 * np.pi * f * t) + rng.uniform(0, 0.5) * np.sin(4 * np.pi * f * t + rng.uniform(0, 6)))
            seg += rng.uniform(0.0, 0.3) * xs[i] / max(np.abs(xs[i]).max(), 1e-9)
        seg[:96] *= np.linspace(0.0, 1.0, 96)
        xs[i] = seg / np.abs(seg).max() * 10 ** (rng.uniform(-12, 0) / 20)
    cs = np.where(rng.random(count) < 0.4, 1.0, rng.uniform(0.85, 1.0, count))
    ys = np.stack([stage.process(x, c) for x, c in zip(xs, cs)])
    hs = [np.abs(stage.bh_loop(x, c)[:, 0]).max() for x, c in zip(xs, cs)]
    log(f"bass material: {count} segments, H over 300 A/m in {sum(h > 300 for h in hs)}")
    return xs, cs, ys


def heavy_material(count, length, seed, floor=600.0):
    """Low notes from rest that take the core past `floor` A/m (rejection sampled)."""
    return cached("heavy", count, seed, lambda rng: _heavy(rng, count, length, floor))


def _heavy(rng, count, length, floor):
    pool = training_pool()
    t = np.arange(length) / RATE
    xs, cs, ys, tries = [], [], [], 0
    while len(xs) < count:
        tries += 1
        bg, _ = signals.cut_segments(pool, rng, 1, length)
        f = rng.uniform(20, 90)
        start = int(rng.uniform(0.0, 0.1) * RATE)
        env = np.exp(-np.maximum(t - start / RATE, 0) * rng.uniform(0.5, 8))
        env[:start] = 0
        seg = env * (np.sin(2 * np.pi * f * t + rng.uniform(0, 6)) + rng.uniform(0, 0.5) * np.sin(4 * np.pi * f * t + rng.uniform(0, 6)))
        seg += rng.uniform(0.0, 0.3) * bg[0] / max(np.abs(bg[0]).max(), 1e-9)
        seg[:96] *= np.linspace(0.0, 1.0, 96)
        x = seg / np.abs(seg).max() * 10 ** (rng.uniform(-9, 0) / 20)
        c = 1.0 if rng.random() < 0.5 else rng.uniform(0.9, 1.0)
        if np.abs(stage.bh_loop(x, c)[:, 0]).max() < floor:
            continue
        xs.append(x); cs.append(c); ys.append(stage.process(x, c))
    log(f"heavy material: {count} segments past {floor} A/m from {tries} tries")
    return xs, cs, ys


def tone_material(count, length, seed):
    """Steady tones from rest (30..500 Hz, -20..0 dBFS, any drive): their coloration, once the
    linear part is fitted, is the core's harmonics."""
    rng = np.random.default_rng(seed)
    t = np.arange(length) / RATE
    xs = np.zeros((count, length))
    for i in range(count):
        x = np.sin(2 * np.pi * np.exp(rng.uniform(np.log(30), np.log(500))) * t + rng.uniform(0, 6))
        x[:4800] *= 0.5 - 0.5 * np.cos(np.pi * np.arange(4800) / 4800)
        xs[i] = x * 10 ** (rng.uniform(-20, 0) / 20)
    cs = np.where(rng.random(count) < 0.3, 1.0, rng.random(count))
    ys = np.stack([stage.process(x, c) for x, c in zip(xs, cs)])
    log(f"tone material: {count} segments")
    return xs.astype(np.float32), cs.astype(np.float32), ys.astype(np.float32)


def add_to_training(material):
    for key, part in zip(("x", "c", "y"), material):
        sets[key] = np.concatenate([sets[key], part])


if os.environ.get("TONES"):
    # TONES=N: N steady tones added to the training material
    add_to_training(tone_material(int(os.environ["TONES"]), sets["x"].shape[1], 6))

if extra:
    make = heavy_material if os.environ.get("HEAVY") else bass_material
    add_to_training(make(extra, sets["x"].shape[1], 5))

if pre != 0.85:
    train._pre = lambda e: e[:, 1:] - pre * e[:, :-1]

torch.set_num_threads(1)
# GROW_FROM=DOC: start from that built document in resources/, as the build grows a network
base = os.environ.get("GROW_FROM")
init = json.load(open(os.path.join(WORK, "..", "..", "..", "resources", base + ".json"))) if base else None
tr = train.Trainer(doc, sets, False, OUT, log, init=init, key=tag, ckpt=os.path.join(OUT, "ckpt.pt"))
tr.label = tag
# validated 16 times over the run
every = max(1, steps // 16)
tr.eval_at = list(range(every, steps + every, every))
if os.environ.get("TEST_EVERY_POINT"):
    # would a pick that saw the held-out drive-1 set have found a network that learnt more?
    def on_eval(t, v):
        f = train.evaluate(t, sets)
        log(f"{tag}: step {t.step} held-out coloration ESR " + " / ".join(
            f"{f[k]['coloration_esr'] * 100:.2f}" for k in ("0", "0.5", "1")) + " %")
    tr.on_eval = on_eval
tr.run()
fig = train.evaluate(tr, sets)

# drive 1 without its worst segment
pred = tr.as_hardware(sets["xt"], sets["ct"])
m = sets["ct"] == 1.0
x, y, p = sets["xt"][m].astype(np.float64), sets["yt"][m].astype(np.float64), pred[m]
err = ((p - y) ** 2).sum(1)
col = ((y - x) ** 2).sum(1)
worst = int(np.argmax(err))
rest = np.delete(np.arange(len(err)), worst)
fig["drive1_without_worst"] = float(err[rest].sum() / col[rest].sum())
fig["drive1_worst_share"] = float(err[worst] / err.sum())

# fingerprint at 100 Hz
harm = {}
f0 = fp.FREQ[doc.stage]
xtone = fp.tone(f0)
for c in (0.0, 0.5, 1.0):
    out = tr.predict(torch.tensor(xtone[None], dtype=torch.float32), torch.tensor([c], dtype=torch.float32))[0].double().numpy()
    lv = fp.harmonic_levels(out, f0)
    harm[str(c)] = [round(lv["h1_db"], 2)] + [round(h, 1) for h in lv["harmonics_db"]]
fig["harmonics"] = harm
fig["best_step"] = tr.best[2]
fig["seconds"] = round(tr.elapsed)
log("RESULT " + json.dumps(fig))
json.dump(fig, open(os.path.join(OUT, "result.json"), "w"), indent=1)
torch.save(tr.net.state_dict(), os.path.join(OUT, "net.pt"))
