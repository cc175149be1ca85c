"""Measurements of the virtual hardware: static curves, channel difference,
small-signal filters, harmonics, and the static model's error on sines."""
from __future__ import annotations

import numpy as np
from scipy.optimize import least_squares

from .hardware import RATE, make_stage, TUBE_GAIN_DB, TRANS_GAIN_DB
from .catalogue import STATIC_GAINS

TABLE = 2048
GRID = -1.0 + 2.0 * np.arange(TABLE) / (TABLE - 1)
# Measurement tones: detuned from an integer period so the phase walks and
# the loop is sampled densely at 1x. The transformer is measured in the bass,
# where its core works.
MEAS_FREQ = {"tube": RATE / 96.37, "A": RATE / 960.7, "B": RATE / 960.7}


def gain_range(stage: str):
    return TUBE_GAIN_DB if stage == "tube" else TRANS_GAIN_DB


def sine(freq, amp, seconds, fade=0.05):
    """A tone with a raised-cosine fade-in, so the transformer core starts
    without a flux offset (an abrupt start leaves one that decays slowly)."""
    n = int(seconds * RATE)
    x = amp * np.sin(2 * np.pi * freq * np.arange(n) / RATE)
    k = min(int(fade * RATE), n // 2)
    if k:
        x[:k] *= 0.5 - 0.5 * np.cos(np.pi * np.arange(k) / k)
    return x


def loop_curve(x, y):
    """Static curve of a loop: mean of the rising and the falling branch."""
    dx = np.gradient(x)
    branches = []
    for mask in (dx > 0, dx < 0):
        xs, ys = x[mask], y[mask]
        o = np.argsort(xs, kind="stable")
        branches.append(np.interp(GRID, xs[o], ys[o]))
    return 0.5 * (branches[0] + branches[1])


def antiderivative(curve):
    n = len(curve)
    f1 = np.zeros(n)
    f1[1:] = np.cumsum((curve[1:] + curve[:-1]) / (2.0 * (n - 1)))
    return f1


def measure_curve(stage, cond, quick=False):
    """Static curve built level by level: the part of the table at amplitude
    |x| comes from the settled loop of a tone whose peak just reaches |x|.
    A stage with bias shift has a different curve at every level; this way a
    quiet passage reads the curve the hardware has at that level, not the one
    a full-scale tone leaves behind."""
    f = MEAS_FREQ["tube" if stage.kind == "tube" else "A"]
    settle, keep = (0.12, 0.03) if quick else (0.45, 0.15)
    levels = 4 if quick else 16
    k = int(keep * RATE)
    pieces = []
    for j in range(1, levels + 1):
        x = sine(f, j / levels, settle + keep)
        y = stage.process(x, cond)
        pieces.append(loop_curve(x[-k:], y[-k:]))
    # Each loop is the output behind the tube's coupling capacitor: each level has lost its
    # own mean, which a second-order term leaves and which grows with the level. Pieced
    # together as they are, the curve would keep half the second-order curvature (H2 6 dB
    # low). So each level is shifted to continue the one below it where they meet, the
    # quietest through zero. The transformer's core is symmetric and makes no such mean;
    # joining its levels would only pile up their small offsets into a second harmonic.
    if stage.kind == "tube":
        pieces[0] = pieces[0] - np.interp(0.0, GRID, pieces[0])
        for j in range(1, levels):
            seam = j / levels
            pieces[j] = pieces[j] + 0.5 * sum(np.interp(s, GRID, pieces[j - 1]) - np.interp(s, GRID, pieces[j])
                                              for s in (seam, -seam))
    band = np.clip(np.ceil(np.abs(GRID) * levels).astype(int) - 1, 0, levels - 1)
    curve = np.choose(band, pieces)
    # soften the seams between levels (17 points = 0.8 % of full scale)
    return np.convolve(np.pad(curve, 8, mode="edge"), np.ones(17) / 17, mode="valid")


def static_curves_doc(stage_name: str, quick=False) -> dict:
    st = make_stage(stage_name, "R")
    lo, hi = gain_range(stage_name)
    curves = []
    peak = 0.0
    for g in STATIC_GAINS[stage_name]:
        gn = (g - lo) / (hi - lo)
        c = measure_curve(st, gn, quick)
        peak = max(peak, float(np.max(np.abs(c))))
        curves.append({"gain_db": float(g), "gain_norm": float(gn),
                       "curve": _f32(c), "curve_f1": _f32(antiderivative(c))})
    return {"table_size": TABLE, "norm_factor": float(np.float32(peak)),
            "amp_min": -1.0, "amp_max": 1.0, "gain_min_db": lo, "gain_max_db": hi,
            "curves": curves}


def _f32(a):
    return np.asarray(a, np.float32).astype(np.float64).tolist()


def curve_lookup(doc, x, g):
    """The plug-in's lookup: linear over amplitude, bracketing over drive."""
    cs = doc["curves"]
    n = doc["table_size"]
    norms = [c["gain_norm"] for c in cs]
    lower = upper = 0
    t = 0.0
    for i in range(len(cs) - 1):
        if g > norms[i + 1]:
            continue
        lower, upper = i, i + 1
        span = norms[i + 1] - norms[i]
        t = (g - norms[i]) / span if span > 1e-6 else 0.0
        break
    if g > norms[-1]:
        lower = upper = len(cs) - 1
        t = 0.0
    p = np.clip((0.5 * np.asarray(x) + 0.5) * (n - 1), 0, n - 1)
    k = np.floor(p).astype(int)
    f = p - k
    k1 = np.minimum(k + 1, n - 1)
    a_c, b_c = np.asarray(cs[lower]["curve"]), np.asarray(cs[upper]["curve"])
    a = a_c[k] + f * (a_c[k1] - a_c[k])
    b = b_c[k] + f * (b_c[k1] - b_c[k])
    return a + t * (b - a)


def level_compensation(doc):
    """Per-entry reciprocal small-signal gain at -18 dBFS, as the plug-in builds it."""
    vals = []
    for c in doc["curves"]:
        f = curve_lookup(doc, np.array([0.12589, -0.12589]), c["gain_norm"])
        s = (abs(f[0]) + abs(f[1])) * 3.9717214
        vals.append(1.0 / s if s > 1e-6 else 1.0)
    return vals


def static_esr(doc, stage_name, levels_db=(-12.0, -6.0, 0.0), quick=False):
    """ESR of the static curve against the hardware on sines at 1x, without the curve's mean."""
    st = make_stage(stage_name, "R")
    f = MEAS_FREQ[stage_name]
    settle, keep = (0.12, 0.03) if quick else (0.45, 0.15)
    out = {}
    for cond in (0.0, 0.5, 1.0):
        num = den = 0.0
        for lv in levels_db:
            x = sine(f, 10 ** (lv / 20), settle + keep)
            y = st.process(x, cond)
            k = int(settle * RATE)
            yc = curve_lookup(doc, x[k:], cond)
            # the chain's high-pass takes the curve's mean away, as the stage's own
            # coupling capacitor does in the hardware: the mean is not an error
            yc += np.mean(y[k:]) - np.mean(yc)
            num += float(np.sum((yc - y[k:]) ** 2))
            den += float(np.sum(y[k:] ** 2))
        out[str(cond)] = num / den
    return out


def expansion_doc(quick=False) -> dict:
    """Level-dependent difference of the two tube channels at middle drive:
    L minus R static curve over the amplitude grid; each norm factor is that
    channel's peak output at full scale."""
    curves = {}
    norms = {}
    for ch in ("L", "R"):
        c = measure_curve(make_stage("tube", ch), 0.5, quick)
        curves[ch] = c
        norms[ch] = float(np.float32(np.max(np.abs(c))))
    diff = curves["L"] - curves["R"]
    return {"table_size": TABLE, "norm_factor_R": norms["R"], "norm_factor_L": norms["L"],
            "amp_min": -1.0, "amp_max": 1.0, "diff_curve": _f32(diff)}


def expansion_poly(doc):
    """Linear and quadratic coefficients of the difference over u = x / norm_R."""
    u = GRID / doc["norm_factor_R"]
    a = np.vstack([u, u * u, np.ones_like(u)]).T
    coef, *_ = np.linalg.lstsq(a, np.asarray(doc["diff_curve"]), rcond=None)
    return float(coef[0]), float(coef[1])


# ------------------------------------------------------------------ filters

FIT_FREQS = np.geomspace(0.05, 150e3, 600)


def _biquad_mag(f, fc, q, kind):
    s = 1j * f / fc
    den = s * s + s / q + 1
    return np.abs((s * s if kind == "HPF" else 1.0) / den)


def fit_edge(h, kind, freqs=FIT_FREQS):
    """Second-order filter (fc, Q) fitted to one band edge of |h| in dB (re
    1 kHz), over the part of the edge above -6 dB: the corner region that a
    biquad can describe. Q is kept at 0.5 or more: an edge that is closer to
    first order (the tube's are) is described by the critically damped
    biquad that matches it best, not by two far-apart real poles."""
    target = 20 * np.log10(np.abs(h) + 1e-30)
    target = target - 20 * np.log10(np.abs(h[np.argmin(np.abs(freqs - 1000))]))
    side = freqs < 1000 if kind == "HPF" else freqs > 1000
    sel = side & (target > -6)

    def resid(p):
        fc, q = np.exp(p)
        return 20 * np.log10(_biquad_mag(freqs[sel], fc, q, kind)) - target[sel]

    p0 = np.log([5.0 if kind == "HPF" else 40e3, 0.7])
    r = least_squares(resid, p0, bounds=(np.log([0.01, 0.5]), np.log([1e7, 5.0])))
    fc, q = np.exp(r.x)
    return float(fc), float(q), float(np.sqrt(np.mean(r.fun ** 2)))


def fit_band_edges(h, freqs=FIT_FREQS):
    hp = fit_edge(h, "HPF", freqs)
    lp = fit_edge(h, "LPF", freqs)
    return {"hpf": hp[:2], "lpf": lp[:2], "rms_db": {"hpf": hp[2], "lpf": lp[2]}}


def filter_doc() -> tuple[dict, dict]:
    fits = {}
    for ch in ("L", "R"):
        st = make_stage("tube", ch)
        fits["tube_" + ch] = fit_band_edges(st.linear_response(FIT_FREQS))
    for pat in ("A", "B"):
        st = make_stage(pat, "R")
        fits["xfmr_" + pat] = fit_band_edges(st.linear_response(FIT_FREQS))

    def entry(kind, fc, q):
        return {"type": kind, "fc": fc, "Q": q}

    def avg(a, b):
        return (a + b) / 2

    tl, tr = fits["tube_L"], fits["tube_R"]
    xa, xb = fits["xfmr_A"], fits["xfmr_B"]
    doc = {
        "tube_lpf_L": entry("LPF", *tl["lpf"]),
        "tube_hpf_L": entry("HPF", *tl["hpf"]),
        "tube_lpf_R": entry("LPF", *tr["lpf"]),
        "tube_hpf_R": entry("HPF", *tr["hpf"]),
        "tube_lpf": entry("LPF", avg(tl["lpf"][0], tr["lpf"][0]), avg(tl["lpf"][1], tr["lpf"][1])),
        "tube_hpf": entry("HPF", avg(tl["hpf"][0], tr["hpf"][0]), avg(tl["hpf"][1], tr["hpf"][1])),
        "xfmr_hpf_A": entry("HPF", *xa["hpf"]),
        "xfmr_hpf_B": entry("HPF", *xb["hpf"]),
        "xfmr_hpf": entry("HPF", avg(xa["hpf"][0], xb["hpf"][0]), avg(xa["hpf"][1], xb["hpf"][1])),
    }
    rms = {k: round(v["rms_db"]["hpf"], 3) for k, v in fits.items()}
    rms.update({k.replace("tube", "tube_lpf"): round(v["rms_db"]["lpf"], 3)
                for k, v in fits.items() if k.startswith("tube")})
    return doc, rms


CLIPPER = {
    "model": "tanh_asym_dual",
    "description": "Dual Cold/Hot asymmetric tanh. clipThreshold (sat 0\u21921) morphs "
                   "a_pos/a_neg from Cold to Hot character.",
    "cold": {"a_pos": 1.069902, "a_neg": 1.09538},
    "hot": {"a_pos": 1.292183, "a_neg": 1.414119},
    "noise_floor_db": -75.79,
}


# ------------------------------------------------------------------ harmonics

def harmonics(stage_name, cond, amp=0.5, freq=1000.0, count=8, quick=False):
    """Levels of harmonics 1..count in dB relative to the fundamental."""
    st = make_stage(stage_name, "R")
    n = int(max(24.0 / freq, 0.05 if quick else 0.3) * RATE)
    x = sine(freq, amp, n / RATE + 0.1)
    y = st.process(x, cond)[-n:]
    w = np.blackman(n)
    spec = np.abs(np.fft.rfft(y * w))
    bins = [int(round(h * freq * n / RATE)) for h in range(1, count + 1)]
    mags = [spec[max(b - 2, 0): b + 3].max() for b in bins]
    return [float(20 * np.log10(m / mags[0] + 1e-15)) for m in mags]


def thd(levels_db):
    return float(np.sqrt(np.sum(10 ** (np.asarray(levels_db[1:]) / 10))))
