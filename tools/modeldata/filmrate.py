"""FiLM networks at other stage rates: the engine's integer dilations against dilations
scaled to the stage rate (fractional taps, linear between two samples).

A network learnt at 96 kHz looks d samples back in a layer of dilation d, which is d / 96000
seconds; run at another stage rate with the same integer d, every layer looks back a
different time, and the tone's level and harmonics move. Scaling the taps to d R / 96000
samples back keeps the times. This measures both on settled 1 kHz tones, in PyTorch, on the
built documents, before the engine is changed.
"""
from __future__ import annotations

import json
import os

import numpy as np
import torch
import torch.nn.functional as F

from .hardware import RATE
from .nets import film_from_doc

RESULTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "results", "filmrate.json")
STAGE_RATES = (44100, 48000, 88200, 96000, 176400, 192000)
DOCS = ("film_tube_R_10L8ch", "film_tube_R", "film_tube_R_plus")
DRIVES = (0.5, 1.0)
TONE_HZ, TONE_AMP, TONE_S, SETTLED_S = 1000.0, 0.5, 0.6, 0.2


def delayed(h, samples: float):
    """h delayed by a real number of samples, linear between neighbours, silence before."""
    n = int(np.floor(samples))
    f = samples - n
    a = F.pad(h, (n, 0))[..., :h.shape[-1]]
    if f == 0.0:
        return a
    return (1.0 - f) * a + f * F.pad(h, (n + 1, 0))[..., :h.shape[-1]]


@torch.no_grad()
def forward(net, x, ratio: float = 1.0, scaled: bool = True):
    """FilmNet.forward with each layer's taps j d ratio samples back (scaled) or j d (the
    engine's integer dilations). x: [B, T, 2]."""
    c = net.channels
    xt = x.transpose(1, 2)
    mod = net.film(x[:, :1, 1:2])[:, 0, :]
    h, out = xt, 0.0
    for l in range(net.layers):
        conv, d = getattr(net, f"conv{l}"), net.dil[l]
        z = conv.bias[None, :, None]
        for j in range(3):
            z = z + torch.einsum("oi,bit->bot", conv.weight[:, :, 2 - j], delayed(h, j * d * (ratio if scaled else 1)))
        g = mod[:, 2 * c * l: 2 * c * l + c, None]
        b = mod[:, 2 * c * l + c: 2 * c * l + 2 * c, None]
        a = torch.tanh(g * z + b)
        out = out + a
        h = a + (net.res_proj(xt) if l == 0 else h)
    return net.linear(out.transpose(1, 2))[..., 0]


def tone_figures(net, norm_factor, cond, rate, scaled) -> dict:
    """Settled level (dB re the input) and H2..H5 (dB re the fundamental) of a 1 kHz tone."""
    t = np.arange(int(TONE_S * rate)) / rate
    x = TONE_AMP * np.sin(2 * np.pi * TONE_HZ * t) * np.minimum(1.0, t / 0.001)
    inp = torch.tensor(np.stack([x / norm_factor, np.full_like(x, cond)], -1)[None], dtype=torch.float32)
    y = x + norm_factor * forward(net, inp, rate / RATE, scaled)[0].numpy()
    seg = y[-int(SETTLED_S * rate):]
    w = np.hanning(len(seg))
    spec = np.abs(np.fft.rfft(seg * w)) / (w.sum() / 2)
    freqs = np.fft.rfftfreq(len(seg), 1.0 / rate)
    amp = [spec[np.argmin(np.abs(freqs - TONE_HZ * k))] for k in range(1, 6)]
    return {"level_db": 20 * np.log10(amp[0] / TONE_AMP),
            "harmonics_db": [20 * np.log10(a / amp[0] + 1e-30) for a in amp[1:]]}


def spread(rows: dict) -> dict:
    """Max - min over the stage rates of the level and of the worst harmonic."""
    levels = [r["level_db"] for r in rows.values()]
    harm = np.array([r["harmonics_db"] for r in rows.values()])
    return {"level_db": max(levels) - min(levels), "harmonic_db": float(np.max(harm.max(0) - harm.min(0)))}


def run(out_dir, results_path=RESULTS, docs=DOCS, log=print) -> dict:
    from .build import read_doc, write_atomic
    torch.set_num_threads(1)
    result = {}
    for name in docs:
        body = read_doc(os.path.join(out_dir, name + ".json"))
        net, nf = film_from_doc(body), float(body["__metadata__"]["norm_factor"])
        for cond in DRIVES:
            entry = {}
            for way in ("integer", "scaled"):
                rows = {str(r): tone_figures(net, nf, cond, r, way == "scaled") for r in STAGE_RATES}
                entry[way] = {"rates": rows, "spread": spread(rows)}
                s = entry[way]["spread"]
                log(f"{name} drive {cond:g}, {way} dilations: level {s['level_db']:.2f} dB, "
                    f"harmonic {s['harmonic_db']:.1f} dB")
            result.setdefault(name, {})[f"{cond:g}"] = entry
    write_atomic(results_path, json.dumps(result, indent=1, sort_keys=True) + "\n")
    return result
