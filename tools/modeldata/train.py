"""Training data from the virtual hardware, network training and evaluation."""
from __future__ import annotations

import datetime as _dt
import hashlib
import os
import time

import numpy as np
import torch
from scipy.signal import bilinear, lfilter

from . import signals
from .catalogue import Doc
from .hardware import RATE, make_stage
from .nets import LstmNet, FilmNet, state_to_json, grow_lstm, grow_film, lstm_from_doc, film_from_doc

DATA_VERSION = "10"
VAL_VERSION = "2"
TEST_CONDS = (0.0, 0.5, 1.0)


class Sizes:
    def __init__(self, quick: bool):
        self.quick = quick
        # n_val source segments, each run at every test drive
        if quick:
            self.pool_s, self.n_train, self.n_val, self.seg = 2.0, 10, 2, RATE // 16
            self.n_test = 1
        else:
            # the grown networks fitted 236 segments from 4 songs and 6 voices
            # better than the smaller ones but not held-out material: twice both
            self.pool_s, self.n_train, self.n_val, self.seg = 160.0, 472, 24, RATE // 2
            self.n_test = 60


def _process_all(stage, xs, cs):
    return np.stack([stage.process(x, c) for x, c in zip(xs, cs)])


def dataset(stage_name: str, work: str, quick: bool, fixed_cond: float | None = None,
            log=print) -> dict:
    """Train, validation and test arrays for one stage (R channel), cached in work."""
    d = _cached(work, f"data_{_tag(stage_name, quick, fixed_cond)}_{DATA_VERSION}",
                lambda: _train_test(stage_name, quick, fixed_cond), log)
    v = _cached(work, f"val_{_tag(stage_name, quick, fixed_cond)}_{VAL_VERSION}",
                lambda: _validation(stage_name, quick, fixed_cond), log)
    return {"x": d["x"], "c": d["c"], "y": d["y"], "xt": d["xt"], "ct": d["ct"], "yt": d["yt"],
            "xv": v["xv"], "cv": v["cv"], "yv": v["yv"]}


def _tag(stage_name, quick, fixed_cond):
    return f"{stage_name}_{'quick' if quick else 'full'}_{fixed_cond}"


def _cached(work, name, make, log):
    path = os.path.join(work, name + ".npz")
    if os.path.exists(path):
        with np.load(path) as z:
            return {k: z[k] for k in z.files}
    t0 = time.time()
    d = {k: v.astype(np.float32) for k, v in make().items()}
    os.makedirs(work, exist_ok=True)
    tmp = path + f".{os.getpid()}.tmp.npz"
    np.savez(tmp, **d)
    os.replace(tmp, path)
    log(f"{name}: " + ", ".join(f"{k} {len(v)}" for k, v in d.items() if k[0] == "x")
        + f" segments, {time.time() - t0:.0f}s")
    return d


def _at_test_drives(xs, fixed_cond):
    """The same material at every test drive, so the drives compare."""
    if fixed_cond is not None:
        return xs, np.full(len(xs), fixed_cond)
    return np.tile(xs, (len(TEST_CONDS), 1)), np.repeat(TEST_CONDS, len(xs))


def _train_test(stage_name, quick, fixed_cond):
    sz = Sizes(quick)
    pool_train = _pool(1000, quick, sz.pool_s, recordings=2)
    pool_test = _pool(2000, quick, sz.pool_s / 4)
    rng = np.random.default_rng(11 + {"tube": 0, "A": 1, "B": 2}[stage_name])
    x, c = signals.cut_segments(pool_train, rng, sz.n_train, sz.seg)
    if fixed_cond is not None:
        c[:] = fixed_cond
    xt, _ = signals.cut_segments(pool_test, np.random.default_rng(99), sz.n_test, sz.seg)
    xt, ct = _at_test_drives(xt, fixed_cond)
    st = make_stage(stage_name, "R")
    return {"x": x, "c": c, "y": _process_all(st, x, c),
            "xt": xt, "ct": ct, "yt": _process_all(st, xt, ct)}


def _validation(stage_name, quick, fixed_cond):
    """Checkpoints are picked on material of its own, laid out like the test
    set: with random drives a few loud high-drive segments decided the pick."""
    sz = Sizes(quick)
    pool = _pool(3000, quick, sz.pool_s / 4)
    xv, _ = signals.cut_segments(pool, np.random.default_rng(77), sz.n_val, sz.seg)
    xv, cv = _at_test_drives(xv, fixed_cond)
    return {"xv": xv, "cv": cv, "yv": _process_all(make_stage(stage_name, "R"), xv, cv)}


_POOLS: dict = {}


def _pool(seed, quick, seconds, recordings=1):
    key = (seed, quick)
    if key not in _POOLS:
        _POOLS[key] = signals.source_pool(seed, quick, seconds, recordings)
    return _POOLS[key]


def norm_factor(d) -> float:
    """Scale that keeps the network's input and target within about +-1."""
    return float(np.float32(max(np.abs(d["x"]).max(), np.abs(d["y"]).max())))


def low_edge(stage_name: str):
    """The transformer's sub-sonic high-pass edge as fitted for the filter
    document, as a digital biquad (b, a); None for the tube.

    The chain applies that edge with its own high-pass filter, so the
    transformer networks learn the hardware without it: the edge's slow tail is
    beyond what a network's memory or receptive field holds, and at low drive
    it is almost all of the transformer's coloration. The tube keeps its edge:
    its bias shifts under drive are sub-sonic too, and undoing the edge would
    lift them several times over."""
    if stage_name == "tube":
        return None
    from . import measure
    fc, q = measure.fit_band_edges(make_stage(stage_name, "R").linear_response(measure.FIT_FREQS))["hpf"]
    w0 = 2 * np.pi * fc
    return bilinear([1.0, 0.0, 0.0], [1.0, w0 / q, w0 * w0], RATE)


def without_edge(y, edge):
    """The hardware output with its low edge undone (from rest, like the segments)."""
    if edge is None:
        return y
    b, a = edge
    return lfilter(a, b, y, axis=-1)


def with_edge(y, edge):
    if edge is None:
        return y
    b, a = edge
    return lfilter(b, a, y, axis=-1)


# ------------------------------------------------------------------ loss

def _pre(e):
    return e[:, 1:] - 0.85 * e[:, :-1]


def loss_fn(pred, target, coloration, signal):
    """Pre-emphasised error energy over the coloration energy plus 1 % of the
    signal energy (so near-linear passages do not blow up the ratio), summed
    over the whole batch like the ESR it is judged by, plus a DC term."""
    return loss_part(pred, target, denominators(coloration, signal), len(pred))


def denominators(coloration, signal):
    """The loss's two denominators: they depend on the targets only."""
    den = (_pre(coloration) ** 2).sum() + 0.01 * (_pre(signal) ** 2).sum() + 1e-10
    dden = (coloration ** 2).mean() + 0.01 * (signal ** 2).mean() + 1e-10
    return den, dden


def loss_part(pred, target, dens, rows):
    """The loss of some rows of a batch of `rows`; the parts sum to the batch's loss."""
    err = pred - target
    return (_pre(err) ** 2).sum() / dens[0] + (err.mean(1) ** 2).sum() / (rows * dens[1])


# ------------------------------------------------------------------ training

class Trainer:
    def __init__(self, doc: Doc, data: dict, quick: bool, work: str, log=print, init=None):
        self.doc, self.quick, self.work, self.log = doc, quick, work, log
        self.edge = low_edge(doc.stage)
        y = without_edge(data["y"].astype(np.float64), self.edge).astype(np.float32)
        self.nf = norm_factor({"x": data["x"], "y": y})
        t = lambda a: torch.from_numpy(np.ascontiguousarray(a))
        self.x, self.c, self.y = t(data["x"]), t(data["c"]), t(y)
        self.vx, self.vc, self.vy = t(data["xv"]), t(data["cv"]), t(data["yv"])
        # crop weights per training segment; None draws uniformly
        share = doc.coloration_pick
        self.pick = None
        if share > 0.0:
            energy = ((self.y - self.x) ** 2).sum(1).double()
            self.pick = (1.0 - share) / len(energy) + share * energy / max(float(energy.sum()), 1e-30)
        torch.manual_seed(1234 + hash_int(doc.name))
        self.gen = torch.Generator().manual_seed(4321 + hash_int(doc.name))
        if doc.kind == "lstm":
            self.net = LstmNet(doc.inputs, doc.hidden)
        else:
            self.net = FilmNet(doc.channels, doc.layers)
        # Segments are led by silence (what the engines hear after a reset) so crops
        # can start at a segment's onset: a loud start from rest sets off slow
        # transients (the transformer's flux offset) that carry most of the held-out
        # coloration at high drive, and crops from inside a segment never show them.
        self.lead = 0
        if doc.onset_share > 0.0:
            self.lead = self.WARM if doc.kind == "lstm" else self.net.receptive_field - 1
            pad = lambda a: torch.nn.functional.pad(a, (self.lead, 0))
            self.x, self.y = pad(self.x), pad(self.y)
        self.steps = 4 if quick else doc.steps
        self.budget = 60.0 if quick else doc.budget_s
        # FiLM stacks are touchier than the recurrent nets: smaller steps
        self.lr0, self.lr1 = (4e-3, 2e-4) if doc.kind == "lstm" else (2e-3, 1e-4)
        self.grown_from = None
        # long episodes (512 warm-up + 16 x 512) so the recurrent state learns
        # to stay put over the slow parts instead of drifting when run for long
        self.chunks = 16
        if init is not None and float(init["__metadata__"].get("norm_factor", 0)) == np.float32(self.nf):
            # continue from the trained smaller network of the same stage
            if doc.kind == "lstm":
                grow_lstm(self.net, lstm_from_doc(init))
            else:
                grow_film(self.net, film_from_doc(init))
            self.grown_from = init["__metadata__"].get("hidden_size") or init["__metadata__"].get("conv_channels")
            # smaller steps: the grown start is already good, keep it close
            self.lr0, self.lr1 = self.lr0 / 5, self.lr1 / 4
        # A grown start sits in a narrow valley that single updates overshoot (the
        # training loss jumps and recovers); the running average of the weights
        # stays on the floor, so that is what is judged and kept.
        self.avg = None
        if self.grown_from and self.AVERAGE:
            self.avg = self.snapshot()
        self.opt = torch.optim.Adam(self.net.parameters(), lr=self.lr0)
        self.step = 0
        self.best = (float("inf"), None, 0, self.lr0)
        self.ckpt = os.path.join(work, "ckpt", doc.name + ".pt")

    # --- shared pieces
    def inputs(self, x, c):
        u = x / self.nf
        if self.doc.inputs == 1:
            return u[..., None]
        return torch.stack([u, c[:, None].expand_as(u)], -1)

    def targets(self, x, y):
        target = (y - x) / self.nf if self.doc.residual else y / self.nf
        return target, (y - x) / self.nf, y / self.nf

    def output(self, x, p):
        return x + self.nf * p if self.doc.residual else self.nf * p

    WARM = 512

    def _crop(self, length, onset_at=0):
        """A batch of crops; a share of them put a segment's onset `onset_at` samples in."""
        n, L = self.x.shape
        b = 4 if self.quick else (32 if self.doc.kind == "lstm" else 16)
        if self.pick is not None:
            idx = torch.multinomial(self.pick, b, replacement=True, generator=self.gen)
        else:
            idx = torch.randint(0, n, (b,), generator=self.gen)
        off = torch.randint(self.lead, L - length + 1, (b,), generator=self.gen)
        if self.lead:
            onset = torch.rand(b, generator=self.gen) < self.doc.onset_share
            off = torch.where(onset, torch.full_like(off, self.lead - onset_at), off)
        else:
            onset = torch.zeros(b, dtype=torch.bool)
        r = torch.arange(length)
        xs = self.x[idx[:, None], off[:, None] + r]
        ys = self.y[idx[:, None], off[:, None] + r]
        return xs, self.c[idx], ys, onset

    def lr_at(self, step):
        return self.lr0 * (self.lr1 / self.lr0) ** (step / max(1, self.steps))

    # --- checkpoints
    def save(self):
        os.makedirs(os.path.dirname(self.ckpt), exist_ok=True)
        tmp = self.ckpt + ".tmp"
        torch.save({"net": self.net.state_dict(), "opt": self.opt.state_dict(), "step": self.step,
                    "avg": self.avg,
                    "gen": self.gen.get_state(), "torch": torch.get_rng_state(),
                    "best": self.best, "elapsed": self.elapsed}, tmp)
        os.replace(tmp, self.ckpt)

    def load(self):
        if self.quick or not os.path.exists(self.ckpt):
            return False
        s = torch.load(self.ckpt)
        self.net.load_state_dict(s["net"])
        self.opt.load_state_dict(s["opt"])
        self.step, self.best, self.elapsed = s["step"], s["best"], s["elapsed"]
        self.avg = s.get("avg", self.avg)
        self.gen.set_state(s["gen"])
        torch.set_rng_state(s["torch"])
        return True

    # --- one optimiser update per chunk
    def run(self):
        self.elapsed = 0.0
        if self.load():
            self.log(f"{self.doc.name}: resumed at step {self.step}")
        if self.grown_from and self.step == 0:
            # the grown start is a candidate too: training must not end worse
            v = self.validate()
            self.best = (v, self.snapshot(), 0, self.lr0)
            self.log(f"{self.doc.name}: start val {v:.5f}")
        t_start = time.time() - self.elapsed
        last_save = time.time()
        eval_every = max(1, self.steps // (2 if self.quick else 8))
        next_eval = (self.step // eval_every + 1) * eval_every
        while self.step < self.steps and time.time() - t_start < self.budget:
            if self.doc.kind == "lstm":
                self._lstm_episode(t_start)
            else:
                self._film_update()
            if self.step >= next_eval or self.step >= self.steps:
                next_eval = (self.step // eval_every + 1) * eval_every
                v = self.validate()
                if v < self.best[0]:
                    self.best = (v, self.snapshot(),
                                 self.step, self.lr_at(self.step))
                self.log(f"{self.doc.name}: step {self.step}/{self.steps} val {v:.5f} "
                         f"{time.time() - t_start:.0f}s")
            if not self.quick and time.time() - last_save > 90:
                self.elapsed = time.time() - t_start
                self.save()
                last_save = time.time()
        self.elapsed = time.time() - t_start
        v = self.validate()
        if v < self.best[0] or self.best[1] is None:
            self.best = (v, self.snapshot(),
                         self.step, self.lr_at(self.step))
        self.net.load_state_dict(self.best[1])
        return self.best[0]

    AVERAGE = 0.99  # decay of the weight average of grown networks (0: none)

    def _update(self):
        torch.nn.utils.clip_grad_norm_(self.net.parameters(), 1.0)
        self.opt.step()
        if self.avg is not None:
            with torch.no_grad():
                for k, t in self.net.state_dict().items():
                    self.avg[k].mul_(self.AVERAGE).add_(t, alpha=1.0 - self.AVERAGE)

    def _apply_lr(self):
        for g in self.opt.param_groups:
            g["lr"] = self.lr_at(self.step)

    def _lstm_episode(self, t_start):
        warm, chunk, chunks = (64, 128, 2) if self.quick else (self.WARM, 512, self.chunks)
        x, c, y, onset = self._crop(warm + chunk * chunks, onset_at=warm)
        inp = self.inputs(x, c)
        tgt, col, sig = self.targets(x, y)
        with torch.no_grad():
            _, state = self.net(inp[:, :warm])
            # an onset row starts from the reset state, as the engine does
            keep = (~onset).to(inp.dtype)[None, :, None]
            state = tuple(z * keep for z in state)
        for k in range(chunks):
            s = slice(warm + k * chunk, warm + (k + 1) * chunk)
            self._apply_lr()
            p, state = self.net(inp[:, s], state)
            loss = loss_fn(p, tgt[:, s], col[:, s], sig[:, s])
            self.opt.zero_grad()
            loss.backward()
            self._update()
            state = tuple(z.detach() for z in state)
            self.step += 1
            if self.step >= self.steps or time.time() - t_start >= self.budget:
                break

    def _film_update(self):
        rf = self.net.receptive_field
        out = 256 if self.quick else 4096
        x, c, y, _ = self._crop(rf - 1 + out, onset_at=rf - 1)
        self._apply_lr()
        tgt, col, sig = self.targets(x[:, rf - 1:], y[:, rf - 1:])
        dens = denominators(col, sig)
        inp = self.inputs(x, c)
        self.opt.zero_grad()
        # Four crops at a time give the same gradient: the wide stacks' activations for the
        # whole batch outgrow the caches (the 24-channel update ran 7 times slower at once).
        for k in range(0, len(x), 4):
            p = self.net(inp[k:k + 4])[:, rf - 1:]
            loss_part(p, tgt[k:k + 4], dens, len(x)).backward()
        self._update()
        self.step += 1

    @torch.no_grad()
    def predict(self, x, c):
        """Output over whole segments, starting as the plug-in's engines do after a reset."""
        x = torch.as_tensor(x)
        c = torch.as_tensor(c)
        parts = []
        step = 16 if self.doc.kind == "lstm" else 1  # a whole FiLM batch outgrows the caches
        for k in range(0, len(x), step):
            inp = self.inputs(x[k:k + step], c[k:k + step])
            parts.append(self.net(inp)[0] if self.doc.kind == "lstm" else self.net.from_silence(inp))
        return self.output(x, torch.cat(parts))

    def as_hardware(self, x, c):
        """The network's output followed by the low edge it was trained without,
        as the chain runs it: what is compared with the hardware."""
        return with_edge(self.predict(x, c).numpy().astype(np.float64), self.edge)

    def snapshot(self):
        """A copy of the weights judged (a checkpoint candidate)."""
        w = self.avg if self.avg is not None else self.net.state_dict()
        return {k: t.clone() for k, t in w.items()}

    @torch.no_grad()
    def validate(self):
        """Mean coloration ESR over the drives: the figure the networks are judged by."""
        current = None
        if self.avg is not None:
            current = {k: t.clone() for k, t in self.net.state_dict().items()}
            self.net.load_state_dict(self.avg)
        pred = self.as_hardware(self.vx, self.vc)
        if current is not None:
            self.net.load_state_dict(current)
        return mean_coloration_esr(pred, self.vx.numpy(), self.vc.numpy(), self.vy.numpy())


def hash_int(s: str) -> int:
    return int(hashlib.sha256(s.encode()).hexdigest()[:8], 16)


def esr(pred, ref):
    return float(np.sum((pred - ref) ** 2) / max(np.sum(ref ** 2), 1e-30))


def by_drive(pred, x, c, y) -> dict:
    """ESR of the output and of the coloration for each drive."""
    out = {}
    for cond in sorted(set(c.tolist())):
        m = c == cond
        p, xm, ym = pred[m], x[m].astype(np.float64), y[m].astype(np.float64)
        out[f"{cond:g}"] = {"esr": esr(p, ym), "coloration_esr": esr(p - xm, ym - xm)}
    return out


def mean_coloration_esr(pred, x, c, y) -> float:
    f = by_drive(pred, x, c, y)
    return float(np.mean([v["coloration_esr"] for v in f.values()]))


def evaluate(tr: Trainer, data: dict) -> dict:
    """Held-out figures per drive."""
    pred = tr.as_hardware(data["xt"], data["ct"])
    return by_drive(pred, data["xt"], data["ct"], data["yt"])


def evaluate_document(doc: Doc, body: dict, data: dict, quick: bool = False) -> dict:
    """Held-out figures of a document already built (when the test set changed)."""
    tr = Trainer(doc, data, quick, "", log=lambda m: None)
    tr.net = lstm_from_doc(body) if doc.kind == "lstm" else film_from_doc(body)
    tr.nf = float(body["__metadata__"]["norm_factor"])
    return evaluate(tr, data)


def train_document(doc: Doc, data: dict, quick: bool, work: str, log=print, init=None):
    torch.set_num_threads(1 if not quick else 2)
    tr = Trainer(doc, data, quick, work, log, init)
    if tr.grown_from:
        log(f"{doc.name}: starting from the trained {tr.grown_from}-wide network")
    best = tr.run()
    figures = evaluate(tr, data)
    meta = {
        "architecture": "LSTM" if doc.kind == "lstm" else "FiLMHybrid",
        "input_size": doc.inputs,
        "norm_factor": tr.nf,
        "residual": doc.residual,
        "gain_min_db": doc.gain_db[0],
        "gain_max_db": doc.gain_db[1],
        "best_loss": best,
        "best_loss_mode": "val_mean_coloration_esr",
        "training_info": {
            "trained_at": _dt.datetime.now(_dt.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ"),
            "lr_at_best": tr.best[3],
            "epochs_trained": tr.step,
            "coloration_pick": doc.coloration_pick,
            "onset_share": doc.onset_share,
            "grown_from": tr.grown_from,
            "weight_average": tr.AVERAGE if tr.avg is not None else 0.0,
            "best_esr": esr(tr.as_hardware(tr.vx, tr.vc), tr.vy.numpy().astype(np.float64)),
        },
    }
    if doc.kind == "lstm":
        meta.update({"hidden_size": doc.hidden, "num_layers": 1})
    else:
        meta.update({"conv_channels": doc.channels, "kernel_size": 3, "num_layers": doc.layers,
                     "dilations": tr.net.dil})
    body = state_to_json(tr.net)
    body["__metadata__"] = meta
    info = {"steps": tr.step, "planned_steps": tr.steps, "seconds": round(tr.elapsed, 1),
            "grown_from": tr.grown_from,
            "norm_factor": tr.nf, "val_loss": best, "test": figures}
    if os.path.exists(tr.ckpt):
        os.remove(tr.ckpt)
    return body, info
