"""Network training and held-out evaluation."""
from __future__ import annotations

import datetime as _dt
import hashlib
import os
import time

import numpy as np
import torch
from scipy.signal import bilinear, lfilter

from .catalogue import Doc
from .hardware import RATE, make_stage
from .nets import LstmNet, FilmNet, state_to_json, grow_lstm, grow_film, lstm_from_doc, film_from_doc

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


def coupling_seconds() -> float:
    """Time constant of the tube's output coupling capacitor into the next stage."""
    from .hardware import tube_channel
    p = tube_channel("R")
    return p.c_out * p.r_load


def _coupling_filter():
    pole = np.exp(-1.0 / (coupling_seconds() * RATE))
    return [(1 + pole) / 2, -(1 + pole) / 2], [1.0, -pole]


def without_coupling(y, x):
    """The circuit's output with the coupling high-pass undone on its coloration: what a
    tube FiLM network learns, so that its engine's high-pass gives the circuit's slow mean
    back (a mean that holds is within the stack's reach; one that decays over 0.22 s is not)."""
    b, a = _coupling_filter()
    x = np.asarray(x, np.float64)
    return x + lfilter(a, b, np.asarray(y, np.float64) - x, axis=-1)


def coupling_highpass(y, x):
    """A tube FiLM network's output as its engine gives it: the coloration (output minus
    input) through the coupling capacitor's first-order high-pass. The stack's 21 ms
    window cannot hold the circuit's slow mean (the bias shift settling and decaying with
    the capacitor), so it learns a mean that stays; the engine lets it decay as the
    capacitor does."""
    b, a = _coupling_filter()
    x = np.asarray(x, np.float64)
    return x + lfilter(b, a, np.asarray(y, np.float64) - x, axis=-1)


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
    """The loss of some rows of a batch of `rows`; the parts sum to the batch's loss. dens may
    hold one pair of denominators per row (group_denominators)."""
    err = pred - target
    if dens[0].dim():
        return ((_pre(err) ** 2).sum(1) / dens[0]).sum() + ((err.mean(1) ** 2) / dens[1]).sum() / rows
    return (_pre(err) ** 2).sum() / dens[0] + (err.mean(1) ** 2).sum() / (rows * dens[1])


def group_denominators(coloration, signal, group):
    """Denominators per row for a batch of two groups (the curriculum's saturating rows and the
    rest): each group's error counts over its own energy, weighted by its share of the rows.
    Over one batch-wide energy a saturating crop, whose coloration is the core's collapse, left
    the other rows' errors next to nothing (validation 0.06 -> 0.58 by update 4,500 with at
    most a tenth of such crops)."""
    b = len(coloration)
    den0 = torch.empty(b, dtype=coloration.dtype)
    den1 = torch.empty(b, dtype=coloration.dtype)
    for rows in (group, ~group):
        if rows.any():
            d0, d1 = denominators(coloration[rows], signal[rows])
            den0[rows] = d0 * b / int(rows.sum())
            den1[rows] = d1
    return den0, den1


STFT_SIZES = (512, 1024, 2048, 4096)
# Magnitudes below this (re a full-scale tone's bin, about -100 dB) count as silence:
# the circuit's own floor is far lower and no one hears below it.
STFT_FLOOR = 1e-5


def stft_part(pred, target, rows):
    """Mean absolute difference of log magnitudes over several frame sizes, for some rows
    of a batch of `rows` (sizes longer than the rows are left out)."""
    total = 0.0
    for n in STFT_SIZES:
        if n > pred.shape[1]:
            continue
        w = torch.hann_window(n, dtype=pred.dtype)
        spec = lambda v: torch.stft(v, n, n // 4, window=w, center=False, return_complex=True).abs() * (2 / w.sum())
        d = torch.log(spec(pred) + STFT_FLOOR) - torch.log(spec(target) + STFT_FLOOR)
        total = total + d.abs().mean(dim=(1, 2)).sum() / rows
    return total / len(STFT_SIZES)


# Conditioning step of the curvature penalty, and how many rows of a batch also run at
# the drives either side of their own.
CURVATURE_STEP = 0.02
CURVATURE_ROWS = 2


def curvature_part(p_lo, p_mid, p_hi, dens, rows):
    """Second difference of the head output over the conditioning step, as energy over the
    batch's coloration (a row's share of a batch of `rows`)."""
    curv = p_hi - 2 * p_mid + p_lo
    return (_pre(curv) ** 2).sum() * (rows / curv.shape[0]) / dens[0]


# Crops of each batch also run with their polarity flipped for the symmetry term.
SYMMETRY_ROWS = 4


def symmetry_part(p, p_flipped, dens, rows):
    """Energy of the even part of the head output (an odd stage's coloration has none), the
    outputs of some rows and of the same rows flipped, as a share of a batch of `rows`."""
    even = 0.5 * (p + p_flipped)
    return (_pre(even) ** 2).sum() * (rows / even.shape[0]) / dens[0]


# ------------------------------------------------------------------ training

def checkpoint_path(work: str, name: str) -> str:
    return os.path.join(work, "ckpt", name + ".pt")


class Trainer:
    """Trains one network for a fixed number of updates, checkpointing as it goes.

    key: what the run is (the document's build hash); a checkpoint of another key is
    not resumed. steps: updates of the run (default: the document's). eval_at: the
    update counts to validate at (default: every eighth of the run)."""

    CHECKPOINT_S = 120.0  # a stopped session loses at most this much training

    def __init__(self, doc: Doc, data: dict, quick: bool, work: str, log=print, init=None,
                 key: str = "", steps: int | None = None, eval_at=None, ckpt: str | None = None):
        self.doc, self.quick, self.work, self.log, self.key = doc, quick, work, log, key
        self.label = doc.name  # names the run in the log
        self.edge = low_edge(doc.stage)
        # Training inputs: one row per segment; target rows run the segments at one drive
        # after another (row k is segment k modulo their count).
        x, y = data["x"], data["y"]
        tube_film = doc.kind == "film" and doc.stage == "tube"
        if self.edge is not None or tube_film:
            y = np.array(y, np.float32)
            for k in range(0, len(y), 256):  # in pieces: the whole set in float64 is large
                rows = slice(k, min(k + 256, len(y)))
                part = without_edge(y[rows].astype(np.float64), self.edge)
                if tube_film:
                    part = without_coupling(part, x[np.arange(rows.start, rows.stop) % len(x)])
                y[rows] = part
        self.nf = norm_factor({"x": x, "y": y})
        t = lambda a: torch.from_numpy(np.ascontiguousarray(a))
        self.x, self.c, self.y = t(x), t(data["c"]), t(y)
        # material that takes the core into saturation, for the curriculum (saturation.py)
        self.sat = None
        self.saturating_rows = None   # of the last batch drawn
        if doc.saturation and "xs" in data:
            sy = without_edge(np.asarray(data["ys"], np.float64), self.edge).astype(np.float32)
            self.sat = (t(data["xs"]), t(data["cs"]), t(sy))
        if doc.symmetry and (doc.kind != "film" or not doc.odd):
            raise ValueError(f"{doc.name}: the symmetry term is for FiLM networks of odd stages")
        self.vx, self.vc, self.vy = t(data["xv"]), t(data["cv"]), t(data["yv"])
        # crop weights per training segment; None draws uniformly
        share = doc.coloration_pick
        self.pick = None
        if share > 0.0:
            energy = ((self.y - self.x[torch.arange(len(self.y)) % len(self.x)]) ** 2).sum(1).double()
            self.pick = (1.0 - share) / len(energy) + share * energy / max(float(energy.sum()), 1e-30)
        torch.manual_seed(1234 + hash_int(doc.name))
        self.gen = torch.Generator().manual_seed(4321 + hash_int(doc.name))
        if doc.kind == "lstm":
            self.net = LstmNet(doc.inputs, doc.hidden)
        else:
            self.net = FilmNet(doc.channels, doc.layers)
        # Crops can start at a segment's onset, led by silence (what the engines hear after
        # a reset): a loud start from rest sets off slow transients (the transformer's flux
        # offset) that carry most of the held-out coloration at high drive, and crops from
        # inside a segment never show them.
        self.lead = 0
        if doc.onset_share > 0.0:
            self.lead = self.WARM if doc.kind == "lstm" else self.net.receptive_field - 1
        self.steps = steps if steps is not None else (4 if quick else doc.steps)
        if eval_at is None:
            every = self.steps if quick else max(1, self.steps // 8)
            eval_at = range(every, self.steps + every, every)
        self.eval_at = sorted({min(int(p), self.steps) for p in eval_at})
        # FiLM stacks are touchier than the recurrent nets: smaller steps
        self.lr0, self.lr1 = (4e-3, 2e-4) if doc.kind == "lstm" else (2e-3, 1e-4)
        self.grown_from = None
        # long episodes (512 warm-up + 16 x 512) so the recurrent state learns
        # to stay put over the slow parts instead of drifting when run for long
        self.chunk = doc.chunk or 512
        self.chunks = doc.chunks or 16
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
        # stays on the floor, so that is what is judged and kept. Long runs from
        # scratch may average too (their catalogue entry says how slowly).
        self.avg = None
        self.decay = self.AVERAGE if self.grown_from else doc.weight_average
        if self.decay:
            self.avg = self.snapshot()
        self.opt = torch.optim.Adam(self.net.parameters(), lr=self.lr0)
        self.step = 0
        self.last_eval = -1      # update count of the last validation
        self.val_esr = None      # output ESR on the validation set at the last validation
        self.last_val = None      # validation figure and figures by drive at the last validation
        self.val_figures = None
        # (validation figure, weights, update count, learning rate, output ESR) of the best
        self.best = (float("inf"), None, 0, self.lr0, None, 0)
        self.best_following = None  # the same for the best weights that pass the knob check
        self.sweep_fails = 0     # knob-sweep failures of the last validated weights
        self.elapsed = 0.0       # training seconds over all sessions (a run fact)
        self.on_eval = None      # called with the trainer after each validation
        self.ckpt = ckpt or checkpoint_path(work, doc.name)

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
        n, L = self.y.shape
        b = 4 if self.quick else (32 if self.doc.kind == "lstm" else 16)
        if self.pick is not None:
            idx = torch.multinomial(self.pick, b, replacement=True, generator=self.gen)
        else:
            idx = torch.randint(0, n, (b,), generator=self.gen)
        off = torch.randint(0, L - length + 1, (b,), generator=self.gen)
        if self.lead:
            onset = torch.rand(b, generator=self.gen) < self.doc.onset_share
            off = torch.where(onset, torch.full_like(off, -onset_at), off)
        else:
            onset = torch.zeros(b, dtype=torch.bool)
        at = off[:, None] + torch.arange(length)
        inside = (at >= 0).to(self.y.dtype)  # before the onset: silence
        at = at.clamp(min=0)
        xs = self.x[(idx % len(self.x))[:, None], at] * inside
        ys = self.y[idx[:, None], at] * inside
        c = self.c[idx]
        if self.sat is not None:
            xs, c, ys = self._saturating(xs, c, ys, onset, length, onset_at)
        if self.doc.odd:
            sign = torch.where(torch.rand(b, generator=self.gen) < 0.5, -1.0, 1.0)[:, None]
            xs, ys = xs * sign, ys * sign
        return xs, c, ys, onset

    def curriculum_denominators(self, col, sig):
        """Per-row denominators of a batch with saturating rows, and the pair the curvature and
        symmetry terms take (the other rows', over the whole batch)."""
        dens = group_denominators(col, sig, self.saturating_rows)
        rest = ~self.saturating_rows
        k = int(torch.nonzero(rest)[0]) if bool(rest.any()) else 0
        return dens, (dens[0][k], dens[1][k])

    def saturation_share(self) -> float:
        """The curriculum: the share of crops from the saturating material at this update."""
        return self.doc.saturation * min(1.0, self.step / max(1, self.steps))

    def _saturating(self, xs, c, ys, onset, length, onset_at):
        """The batch with each row, at the curriculum's share, replaced by a crop of the
        saturating material (onsets where the batch has them)."""
        sx, sc, sy = self.sat
        b = len(xs)
        take = torch.rand(b, generator=self.gen) < self.saturation_share()
        idx = torch.randint(0, len(sy), (b,), generator=self.gen)
        off = torch.randint(0, sy.shape[1] - length + 1, (b,), generator=self.gen)
        off = torch.where(onset, torch.full_like(off, -onset_at), off)
        at = off[:, None] + torch.arange(length)
        inside = (at >= 0).to(sy.dtype)
        at = at.clamp(min=0)
        self.saturating_rows = take
        row = take[:, None]
        return (torch.where(row, sx[idx[:, None], at] * inside, xs), torch.where(take, sc[idx], c),
                torch.where(row, sy[idx[:, None], at] * inside, ys))

    def with_neighbours(self, inp, c):
        """The batch's inputs followed by CURVATURE_ROWS of its rows at their drive minus,
        at and plus CURVATURE_STEP (kept inside the knob)."""
        if not self.doc.curvature:
            return inp
        k = CURVATURE_ROWS
        mid = c[:k].clamp(CURVATURE_STEP, 1.0 - CURVATURE_STEP)
        rows = [self.inputs_at(inp[:k], mid + s * CURVATURE_STEP) for s in (-1, 0, 1)]
        return torch.cat([inp] + rows)

    def inputs_at(self, inp, c):
        out = inp.clone()
        out[..., 1] = c[:, None]
        return out

    def lr_at(self, step):
        return self.lr0 * (self.lr1 / self.lr0) ** (step / max(1, self.steps))

    # --- checkpoints
    def save(self):
        os.makedirs(os.path.dirname(self.ckpt), exist_ok=True)
        tmp = self.ckpt + ".tmp"
        torch.save({"key": self.key, "net": self.net.state_dict(), "opt": self.opt.state_dict(),
                    "step": self.step, "avg": self.avg, "last_eval": self.last_eval,
                    "gen": self.gen.get_state(), "torch": torch.get_rng_state(),
                    "best": self.best, "best_following": self.best_following,
                    "elapsed": self.elapsed}, tmp)
        os.replace(tmp, self.ckpt)

    def load(self):
        if not os.path.exists(self.ckpt):
            return False
        s = torch.load(self.ckpt)
        if s.get("key") != self.key:
            self.log(f"{self.label}: checkpoint of another recipe ignored")
            return False
        self.net.load_state_dict(s["net"])
        self.opt.load_state_dict(s["opt"])
        self.step, self.best, self.elapsed = s["step"], s["best"], s["elapsed"]
        self.best_following = s.get("best_following")
        self.last_eval = s["last_eval"]
        self.avg = s["avg"]
        self.gen.set_state(s["gen"])
        torch.set_rng_state(s["torch"])
        return True

    def resume(self):
        """Continues from a checkpoint of the same run, if there is one."""
        if self.load():
            self.log(f"{self.label}: resumed at step {self.step}")
        if self.grown_from and self.step == 0 and self.best[1] is None:
            # the grown start is a candidate too: training must not end worse
            self._validate_and_keep()
            self.log(f"{self.label}: start val {self.best[0]:.5f}")

    # --- updates
    def advance(self, to: int):
        """Updates until `to` (at most the run's length), validating at the run's
        evaluation points and checkpointing every CHECKPOINT_S seconds. Stops only
        between episodes, so a resumed run repeats an uninterrupted one exactly."""
        to = min(to, self.steps)
        t0 = last_save = time.time()
        done = self.elapsed
        while self.step < to:
            if self.doc.kind == "lstm":
                self._lstm_episode()
            else:
                self._film_update()
            self.elapsed = done + time.time() - t0
            due = [p for p in self.eval_at if self.last_eval < p <= self.step]
            if due or self.step >= self.steps:
                self._validate_and_keep()
                self.log(f"{self.label}: step {self.step}/{self.steps} val {self.last_val:.5f} "
                         f"{self.elapsed:.0f}s")
            if time.time() - last_save > self.CHECKPOINT_S:
                self.save()
                last_save = time.time()

    def run(self):
        """The whole run, resumed where a checkpoint left it; ends on the best weights."""
        self.resume()
        self.advance(self.steps)
        if self.last_eval != self.step:
            self._validate_and_keep()
        # Weights that pass the knob check are kept unless they validate much worse: the
        # check alone picked the 8-channel tube FiLM network's update-3,000 weights (validation
        # 2.03 against 0.125 at update 21,000).
        if self.best_following is not None and self.best_following[0] <= PICK_SLACK * self.best[0]:
            self.best = self.best_following
        self.net.load_state_dict(self.best[1])
        return self.best[0]

    def _validate_and_keep(self):
        v = self.validate()
        self.last_eval = self.step
        self.last_val = v
        if v < self.best[0] or self.best[1] is None:
            self.best = (v, self.snapshot(), self.step, self.lr_at(self.step), self.val_esr, self.sweep_fails)
        if self.sweep_fails == 0 and (self.best_following is None or v < self.best_following[0]):
            self.best_following = (v, self.snapshot(), self.step, self.lr_at(self.step), self.val_esr, 0)
        if self.on_eval is not None:
            self.on_eval(self, v)

    AVERAGE = 0.99  # decay of the weight average of grown networks (0: none)

    def _update(self):
        torch.nn.utils.clip_grad_norm_(self.net.parameters(), 1.0)
        self.opt.step()
        if self.avg is not None:
            with torch.no_grad():
                for k, t in self.net.state_dict().items():
                    self.avg[k].mul_(self.decay).add_(t, alpha=1.0 - self.decay)

    def _apply_lr(self):
        for g in self.opt.param_groups:
            g["lr"] = self.lr_at(self.step)

    def _extra_loss(self, p, u, tgt, dens):
        """The curvature and STFT terms of the recipe for a batch's head outputs p (the
        batch's own rows first, then the neighbour rows of with_neighbours); u is the
        batch's input over the norm factor, tgt its head targets."""
        b = len(tgt)
        loss = 0.0
        if self.doc.curvature:
            k = CURVATURE_ROWS
            lo, mid, hi = p[b:b + k], p[b + k:b + 2 * k], p[b + 2 * k:b + 3 * k]
            loss = loss + self.doc.curvature * curvature_part(lo, mid, hi, dens, b)
        if self.doc.stft:
            whole = (lambda q: u + q) if self.doc.residual else (lambda q: q)
            loss = loss + self.doc.stft * stft_part(whole(p[:b]), whole(tgt), b)
        return loss

    def _lstm_episode(self):
        warm, chunk, chunks = (64, 128, 2) if self.quick else (self.WARM, self.chunk, self.chunks)
        x, c, y, onset = self._crop(warm + chunk * chunks, onset_at=warm)
        b = len(x)
        inp = self.with_neighbours(self.inputs(x, c), c)
        if len(inp) > b:
            onset = torch.cat([onset] + [onset[:CURVATURE_ROWS]] * 3)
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
            dens = extra = denominators(col[:, s], sig[:, s])
            if self.sat is not None:
                dens, extra = self.curriculum_denominators(col[:, s], sig[:, s])
            loss = loss_part(p[:b], tgt[:, s], dens, b)
            if self.doc.curvature or self.doc.stft:
                loss = loss + self._extra_loss(p, x[:, s] / self.nf, tgt[:, s], extra)
            self.opt.zero_grad()
            loss.backward()
            self._update()
            state = tuple(z.detach() for z in state)
            self.step += 1
            if self.step >= self.steps:
                break

    def _film_update(self):
        rf = self.net.receptive_field
        out = 256 if self.quick else 4096
        x, c, y, _ = self._crop(rf - 1 + out, onset_at=rf - 1)
        self._apply_lr()
        tgt, col, sig = self.targets(x[:, rf - 1:], y[:, rf - 1:])
        dens = extra = denominators(col, sig)
        if self.sat is not None:
            dens, extra = self.curriculum_denominators(col, sig)
        b = len(x)
        inp = self.with_neighbours(self.inputs(x, c), c)
        u = x[:, rf - 1:] / self.nf
        self.opt.zero_grad()
        # Four crops at a time give the same gradient: the wide stacks' activations for the
        # whole batch outgrow the caches (the 24-channel update ran 7 times slower at once).
        for k in range(0, b, 4):
            p = self.net(inp[k:k + 4])[:, rf - 1:]
            loss = loss_part(p, tgt[k:k + 4], dens if self.sat is None else (dens[0][k:k + 4], dens[1][k:k + 4]), b)
            if self.doc.symmetry and k < SYMMETRY_ROWS:
                part = inp[k:min(k + 4, SYMMETRY_ROWS)]
                flipped = self.net(torch.cat([-part[..., :1], part[..., 1:]], -1))[:, rf - 1:]
                loss = loss + self.doc.symmetry * symmetry_part(p[:len(part)], flipped, extra, b)
            if self.doc.stft:
                whole = (lambda q: u[k:k + 4] + q)
                loss = loss + self.doc.stft * stft_part(whole(p), whole(tgt[k:k + 4]), b)
            loss.backward()
        if self.doc.curvature:
            k = CURVATURE_ROWS
            p = self.net(inp[b:])[:, rf - 1:]
            (self.doc.curvature * curvature_part(p[:k], p[k:2 * k], p[2 * k:], extra, b)).backward()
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
        """The network's output followed by the low edge it was trained without (and a
        tube FiLM network's by the coupling high-pass its engine applies), as the chain
        runs it: what is compared with the hardware."""
        y = with_edge(self.predict(x, c).numpy().astype(np.float64), self.edge)
        if self.doc.kind == "film" and self.doc.stage == "tube":
            y = coupling_highpass(y, np.asarray(x))
        return y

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
        self.sweep_fails = self.knob_check() if self.doc.inputs == 2 else 0
        if current is not None:
            self.net.load_state_dict(current)
        self.val_esr = esr(pred, self.vy.numpy().astype(np.float64))
        self.val_figures = by_drive(pred, self.vx.numpy(), self.vc.numpy(), self.vy.numpy())
        return float(np.mean([v["coloration_esr"] for v in self.val_figures.values()]))


    def knob_check(self) -> int:
        """Reversals and settled offsets of the weights on a coarse knob sweep (KNOB_CHECK)."""
        knob = KNOB_CHECK[:: 10 if self.quick else 1]
        f, amp, seconds = KNOB_TONE
        x = amp * np.sin(2 * np.pi * f * np.arange(int(seconds * RATE)) / RATE)
        x[:KNOB_FADE] *= np.linspace(0.0, 1.0, KNOB_FADE)
        rows = np.tile(x, (len(knob), 1)).astype(np.float32)
        net = tone_figures(self.as_hardware(rows, knob.astype(np.float32)), f)
        return knob_failures(net, circuit_tone_figures(self.doc.stage, tuple(knob)))


# The knob check every validation makes: drive / tolerance in 5 % steps, a 100 Hz tone at
# -6 dBFS from rest; a failure is a move of more than KNOB_REVERSAL_DB in level or THD against
# the circuit's over a 10 % step (where the circuit's THD is above -90 dB), or a mean above
# KNOB_DC from 0.5 s on.
KNOB_CHECK = np.linspace(0.0, 1.0, 21)
PICK_SLACK = 1.25  # how much worse passing weights may validate and still be kept
KNOB_TONE = (100.0, 0.5, 0.7)
KNOB_FADE = 4800
KNOB_REVERSAL_DB = 1.0
KNOB_DC = 0.005
_CIRCUIT_TONES: dict = {}


def tone_figures(y, f):
    """Per row: level of the fundamental (dB), THD of H2..H5 (dB) over the last 0.2 s, and
    the mean from 0.5 s on."""
    from scipy.signal.windows import blackmanharris
    y = np.asarray(y, np.float64)
    n = int(round(round(0.2 * f) * RATE / f))
    seg = y[:, -n:]
    w = blackmanharris(n, sym=False)
    t = np.arange(n) / RATE
    amps = np.abs(np.stack([(seg * w) @ np.exp(-2j * np.pi * h * f * t) for h in range(1, 6)], 1)) * 2 / w.sum()
    level = 20 * np.log10(np.maximum(amps[:, 0], 1e-12))
    thd = 10 * np.log10(np.maximum((amps[:, 1:] ** 2).sum(1), 1e-30) / np.maximum(amps[:, 0] ** 2, 1e-30))
    dc = y[:, int(0.5 * RATE):].mean(1)
    return level, thd, dc


def circuit_tone_figures(stage: str, knob: tuple):
    key = (stage, knob)
    if key not in _CIRCUIT_TONES:
        f, amp, seconds = KNOB_TONE
        x = amp * np.sin(2 * np.pi * f * np.arange(int(seconds * RATE)) / RATE)
        x[:KNOB_FADE] *= np.linspace(0.0, 1.0, KNOB_FADE)
        st = make_stage(stage, "R")
        _CIRCUIT_TONES[key] = tone_figures(np.stack([st.process(x, c) for c in knob]), f)
    return _CIRCUIT_TONES[key]


def knob_failures(net, circuit) -> int:
    span = 2 if len(net[0]) > 3 else 1
    fails = int(np.sum(np.abs(net[2]) > KNOB_DC))
    thd_c = circuit[1]
    for e, c in zip(net[:2], circuit[:2]):
        for i in range(len(e) - span):
            moved = c[i + span] - c[i]
            if abs(moved) >= 0.1 and max(thd_c[i], thd_c[i + span]) >= -90.0:
                fails += int(-np.sign(moved) * (e[i + span] - e[i]) > KNOB_REVERSAL_DB)
    return fails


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


def evaluate(tr: Trainer, data: dict) -> dict:
    """Held-out figures per drive."""
    pred = tr.as_hardware(data["xt"], data["ct"])
    return by_drive(pred, data["xt"], data["ct"], data["yt"])


def document_trainer(doc: Doc, body: dict, data: dict, quick: bool = False) -> Trainer:
    """A trainer holding a built document's network, to measure it."""
    tr = Trainer(doc, data, quick, "", log=lambda m: None)
    tr.net = lstm_from_doc(body) if doc.kind == "lstm" else film_from_doc(body)
    tr.nf = float(body["__metadata__"]["norm_factor"])
    return tr


def evaluate_document(doc: Doc, body: dict, data: dict, quick: bool = False) -> dict:
    """Held-out figures of a document already built (when the test set changed)."""
    return evaluate(document_trainer(doc, body, data, quick), data)


def train_document(doc: Doc, data: dict, quick: bool, work: str, log=print, init=None, key=""):
    """The document and its run facts (for the metrics file). The checkpoint stays
    until the caller has written the document."""
    threads = torch.get_num_threads()
    # one thread: the sums come out the same on every machine, and the build runs
    # one document per core
    torch.set_num_threads(1)
    if doc.saturation and "xs" not in data:
        raise ValueError(f"{doc.name}: its curriculum needs the saturating material")
    try:
        tr = Trainer(doc, data, quick, work, log, init, key=key)
        if tr.grown_from:
            log(f"{doc.name}: starting from the trained {tr.grown_from}-wide network")
        best = tr.run()
        figures = evaluate(tr, data)
    finally:
        torch.set_num_threads(threads)
    meta = {
        "architecture": "LSTM" if doc.kind == "lstm" else "FiLMHybrid",
        "input_size": doc.inputs,
        "norm_factor": tr.nf,
        "residual": doc.residual,
        "gain_min_db": doc.gain_db[0],
        "gain_max_db": doc.gain_db[1],
        "best_loss": best,
        "best_loss_mode": "val_mean_coloration_esr",
        "build_hash": key,
        "training_info": {
            "lr_at_best": tr.best[3],
            "epochs_trained": tr.step,
            "coloration_pick": doc.coloration_pick,
            "onset_share": doc.onset_share,
            "grown_from": tr.grown_from,
            "weight_average": tr.decay if tr.avg is not None else 0.0,
            "best_esr": tr.best[4],
            "knob_check_failures": tr.best[5],
        },
    }
    if doc.kind == "lstm":
        meta.update({"hidden_size": doc.hidden, "num_layers": 1})
    else:
        meta.update({"conv_channels": doc.channels, "kernel_size": 3, "num_layers": doc.layers,
                     "dilations": tr.net.dil})
    body = state_to_json(tr.net)
    body["__metadata__"] = meta
    info = {"steps": tr.step, "best_step": tr.best[2], "seconds": round(tr.elapsed, 1),
            "trained_at": _dt.datetime.now(_dt.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ"),
            "grown_from": tr.grown_from, "material": data.get("tools", {}),
            "norm_factor": tr.nf, "val_loss": best, "test": figures}
    return body, info
