"""Where a network's error lies at one drive: in time, in frequency, and on tones.

The question it answers for the tube at drive 1 is which of three things the error
is: the slow bias shift (grid current charges the input coupling capacitor and the
cathode capacitor moves the bias, over 70 to 100 ms), the attack (the first
milliseconds after a loud onset, while the charge builds), or the harmonics of the
settled waveform.

On program material (the test segments, each from rest):
- time: the error energy by time since a segment's start, and the share that lies
  in attacks (20 ms after the input's 1 ms peak rises 12 dB above the 50 ms before
  it, the segment start included);
- varying gain: the share of the error that a gain and offset fitted per 20 ms window
  removes beyond one gain and offset per segment. A network that misses the bias
  shift gets level and offset wrong over tens of milliseconds, which this removes and
  a wrong waveform it does not; but where the level moves, a wrong compression curve
  (a memoryless error) varies with it and counts here too;
- frequency: the error energy by band, against the hardware's coloration there.

On tones from rest, which separate what the program material mixes: the output
level every 5 ms over the first 300 ms (the bias shift shows as the hardware's level
settling over about 100 ms, and `settling_followed` says how much of that settling
the network reproduces: 1 all, 0 none), the error by time (attack, settling,
settled), and the settled harmonics, network against hardware.
"""
from __future__ import annotations

import numpy as np

from .hardware import RATE, make_stage

TIME_EDGES_MS = (0, 2, 5, 10, 20, 50, 100, 200, 500)
BANDS_HZ = (0, 20, 80, 300, 1000, 3000, 10000, RATE / 2)


def _energy(a):
    return float(np.sum(np.asarray(a, np.float64) ** 2))


def _share(part, whole):
    return part / whole if whole > 0 else 0.0


def error_in_time(pred, x, y, edges_ms=TIME_EDGES_MS, rate=RATE) -> list:
    """Per window of time since the segment start: the share of the error energy and
    of the hardware's coloration energy in it."""
    e, col = pred - y, y - x
    total_e, total_c = _energy(e), _energy(col)
    out = []
    for a, b in zip(edges_ms, edges_ms[1:]):
        s = slice(int(a * rate / 1000), int(b * rate / 1000))
        out.append({"from_ms": a, "to_ms": b, "error": _share(_energy(e[:, s]), total_e),
                    "coloration": _share(_energy(col[:, s]), total_c)})
    return out


def _peak_envelope(x, ms, rate):
    n = max(1, int(ms * rate / 1000))
    a = np.abs(x)
    pad = (-a.shape[1]) % n
    blocks = np.pad(a, ((0, 0), (0, pad))).reshape(a.shape[0], -1, n).max(-1)
    return blocks, n


def attack_mask(x, rise_db=12.0, look_ms=50.0, hold_ms=20.0, block_ms=1.0, rate=RATE):
    """Samples within hold_ms after the input's 1 ms peak level rose by rise_db over
    the highest level of the look_ms before it (a segment's start from rest counts)."""
    env, n = _peak_envelope(x, block_ms, rate)
    look = max(1, int(look_ms / block_ms))
    prev = np.zeros_like(env)
    for k in range(1, look + 1):
        prev[:, k:] = np.maximum(prev[:, k:], env[:, :-k])
    onset = env > prev * 10 ** (rise_db / 20) + 1e-6
    hold = max(1, int(hold_ms / block_ms))
    mask = np.zeros_like(onset)
    for k in range(hold):
        mask[:, k:] |= onset[:, :onset.shape[1] - k]
    return np.repeat(mask, n, axis=1)[:, :x.shape[1]]


def slow_fit(pred, y, window_ms=20.0, rate=RATE):
    """pred with a gain and an offset fitted per window to y (least squares)."""
    n = int(window_ms * rate / 1000)
    out = np.array(pred, np.float64, copy=True)
    for k in range(0, pred.shape[1], n):
        p, t = pred[:, k:k + n], y[:, k:k + n]
        pm, tm = p.mean(1, keepdims=True), t.mean(1, keepdims=True)
        var = ((p - pm) ** 2).sum(1, keepdims=True)
        gain = np.where(var > 1e-20, ((p - pm) * (t - tm)).sum(1, keepdims=True) / np.maximum(var, 1e-20), 1.0)
        out[:, k:k + n] = tm + gain * (p - pm)
    return out


def band_energies(e, edges_hz=BANDS_HZ, rate=RATE):
    """Energy of each row's content per band; over all bands, the energy in time."""
    e = np.asarray(e, np.float64)
    n = e.shape[-1]
    spec = np.abs(np.fft.rfft(e, axis=-1)) ** 2 / n
    spec[..., 1:(n + 1) // 2] *= 2.0  # the one-sided spectrum holds each bin but DC and Nyquist twice
    f = np.fft.rfftfreq(n, 1.0 / rate)
    last = len(edges_hz) - 2
    return [float(spec[..., (f >= a) & ((f < b) | (i == last))].sum())
            for i, (a, b) in enumerate(zip(edges_hz, edges_hz[1:]))]


def error_in_frequency(pred, x, y, edges_hz=BANDS_HZ, rate=RATE) -> list:
    """Per band: the share of the error energy, and the error against the hardware's
    coloration energy in the same band."""
    err = band_energies(pred - y, edges_hz, rate)
    col = band_energies(y - x, edges_hz, rate)
    total = sum(err)
    return [{"from_hz": a, "to_hz": b, "error": _share(ee, total), "error_over_coloration": _share(ee, cc)}
            for (a, b), ee, cc in zip(zip(edges_hz, edges_hz[1:]), err, col)]


def decompose(pred, x, y, rate=RATE) -> dict:
    """The error of network output pred against hardware output y for inputs x
    (segments from rest, one per row): constant level, varying gain, and the rest of
    the error in attacks and outside them (the four shares add up to 1)."""
    pred, x, y = (np.asarray(a, np.float64) for a in (pred, x, y))
    e = pred - y
    total = _energy(e)
    attack = attack_mask(x, rate=rate)
    per_segment = _energy(slow_fit(pred, y, window_ms=1000 * pred.shape[1] / rate, rate=rate) - y)
    rest = slow_fit(pred, y, rate=rate) - y
    return {
        "coloration_esr": _share(total, _energy(y - x)),
        "level": 1.0 - _share(per_segment, total),
        "varying_gain": _share(per_segment - _energy(rest), total),
        "rest_in_attack": _share(_energy(rest[attack]), total),
        "rest_steady": _share(_energy(rest[~attack]), total),
        "attack": _share(_energy(e[attack]), total),
        "attack_time": float(attack.mean()),
        "attack_coloration": _share(_energy((y - x)[attack]), _energy(y - x)),
        "below_20_hz": _share(band_energies(e, (0, 20, rate / 2), rate)[0], total),
        "time": error_in_time(pred, x, y, rate=rate),
        "frequency": error_in_frequency(pred, x, y, rate=rate),
    }


def tone(freq, amp, seconds, fade_ms=1.0, rate=RATE):
    """A tone from rest with a short fade-in, as a note's attack."""
    n = int(seconds * rate)
    x = amp * np.sin(2 * np.pi * freq * np.arange(n) / rate)
    k = int(fade_ms * rate / 1000)
    x[:k] *= np.linspace(0.0, 1.0, k)
    return x


def _harmonics(y, freq, count, rate=RATE):
    n = len(y)
    spec = np.abs(np.fft.rfft(y * np.blackman(n)))
    bins = [int(round(h * freq * n / rate)) for h in range(1, count + 1)]
    mags = [spec[max(b - 2, 0): b + 3].max() for b in bins]
    return [float(20 * np.log10(m / mags[0] + 1e-15)) for m in mags], float(mags[0])


TONE_EDGES_MS = (0, 5, 20, 150, 400)


def tone_fingerprint(run, stage_name, cond, freq, amp=0.5, seconds=0.4, count=5, rate=RATE) -> dict:
    """A tone from rest through the network (run(x, cond) -> output) and the hardware:
    the level over the first 300 ms in windows of whole periods, at least 5 ms (dB re
    the hardware's settled level), how much of the hardware's settling the network
    follows (least-squares slope of the network's level changes on the hardware's,
    from the second window on), the ESR in the
    windows of TONE_EDGES_MS, and harmonics 2..count over the settled last 100 ms (dB
    re fundamental)."""
    x = tone(freq, amp, seconds)
    hw = make_stage(stage_name, "R").process(x, cond)
    net = np.asarray(run(x, cond), np.float64)
    settled = slice(len(x) - int(0.1 * rate), len(x))
    h_hw, f_hw = _harmonics(hw[settled], freq, count, rate)
    h_net, f_net = _harmonics(net[settled], freq, count, rate)
    n = int(round(np.ceil(0.005 * freq) * rate / freq))  # a part period would swing with the phase
    ref = np.sqrt(np.mean(hw[settled] ** 2))
    level = lambda y: np.array([20 * np.log10(np.sqrt(np.mean(y[k:k + n] ** 2)) / ref + 1e-12)
                                for k in range(0, int(0.3 * rate), n)])
    lh, ln = level(hw), level(net)
    dh, dn = lh[1:] - lh[-1], ln[1:] - ln[-1]
    esr_time = []
    for a, b in zip(TONE_EDGES_MS, TONE_EDGES_MS[1:]):
        s = slice(int(a * rate / 1000), min(len(x), int(b * rate / 1000)))
        esr_time.append({"from_ms": a, "to_ms": b, "esr": _share(_energy(net[s] - hw[s]), _energy(hw[s]))})
    return {"freq": freq, "amp": amp, "cond": cond,
            "harmonics_hardware": h_hw[1:], "harmonics_network": h_net[1:],
            "fundamental_db": float(20 * np.log10(f_net / f_hw)),
            "settling_hardware_db": float(lh[1] - lh[-1]),
            "settling_followed": float(np.dot(dn, dh) / max(np.dot(dh, dh), 1e-12)),
            "esr_by_time": esr_time,
            "level_ms": [1000.0 * k / rate for k in range(0, int(0.3 * rate), n)],
            "level_hardware": lh.tolist(), "level_network": ln.tolist()}


TONES = ((1000.0, 0.5), (100.0, 0.5))  # -6 dBFS, in the treble and in the bass


def network_run(tr):
    """run(x, cond) -> output of the network a trainer holds, as compared with the hardware."""
    def run(sig, c):
        sig = np.asarray(sig, np.float32)[None]
        return tr.as_hardware(sig, np.array([c], np.float32))[0]
    return run


def drive_report(tr, data, cond=1.0, tones=TONES, pred=None) -> dict:
    """The decomposition on the test segments at one drive, and tone fingerprints, for a
    trainer holding a network (train.Trainer or train.document_trainer). pred: the
    network's output on the whole test set, when already at hand."""
    m = data["ct"] == cond
    x, y = data["xt"][m], data["yt"][m]
    p = tr.as_hardware(x, data["ct"][m]) if pred is None else pred[m]
    out = decompose(p, x, y)
    out["tones"] = [tone_fingerprint(network_run(tr), tr.doc.stage, cond, f, a) for f, a in tones]
    return out


def plot(reports: dict, path: str):
    """Error against time since the start and by band, one line per network."""
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    fig, axs = plt.subplots(1, 3, figsize=(14, 4))
    for name, r in reports.items():
        t = r["time"]
        mid = [0.5 * (w["from_ms"] + w["to_ms"]) for w in t]
        dens = [w["error"] / (w["to_ms"] - w["from_ms"]) for w in t]
        axs[0].loglog(mid, dens, "o-", label=name)
        f = r["frequency"]
        axs[1].semilogy(range(len(f)), [b["error_over_coloration"] for b in f], "o-", label=name)
        tone0 = r["tones"][0]
        axs[2].plot(tone0["level_ms"], tone0["level_network"], label=name)
    if reports:
        r = next(iter(reports.values()))
        t = r["time"]
        mid = [0.5 * (w["from_ms"] + w["to_ms"]) for w in t]
        axs[0].loglog(mid, [w["coloration"] / (w["to_ms"] - w["from_ms"]) for w in t], "k:",
                      label="hardware coloration")
        f = r["frequency"]
        axs[1].set_xticks(range(len(f)))
        axs[1].set_xticklabels([f"{b['from_hz']:g}-{b['to_hz']:g}" for b in f], rotation=45, fontsize=7)
        tone0 = r["tones"][0]
        axs[2].plot(tone0["level_ms"], tone0["level_hardware"], "k:", label="hardware")
        axs[2].set_title(f"{tone0['freq']:g} Hz from rest, drive {tone0['cond']:g}")
    axs[0].set_xlabel("ms since segment start")
    axs[0].set_ylabel("share of energy per ms")
    axs[1].set_ylabel("error / hardware coloration")
    axs[1].set_xlabel("band, Hz")
    axs[2].set_xlabel("ms")
    axs[2].set_ylabel("level, dB re hardware settled")
    for ax in axs:
        ax.grid(alpha=0.3, which="both")
        ax.legend(fontsize=7)
    fig.tight_layout()
    fig.savefig(path, dpi=90)
    plt.close(fig)



DEFAULT_DOCS = ("model_tube_R_lstm_sd", "film_tube_R_10L8ch")


def report_documents(out_dir, work, results_path, names=DEFAULT_DOCS, cond=1.0, png=None,
                     quick=False, log=print) -> dict:
    """drive_report for built documents on the test set; merged into results_path by
    document and drive, and drawn to png."""
    import json
    from . import data, train
    from .build import read_doc, write_atomic
    from .catalogue import BY_NAME, is_valid
    results = read_doc(results_path) or {}
    drawn = {}
    sets = {}
    for name in names:
        d = BY_NAME[name]
        body = read_doc(f"{out_dir}/{d.file}")
        if not is_valid(d, body):
            log(f"{name}: not built, skipped")
            continue
        if d.stage not in sets:
            sets[d.stage] = data.dataset(d.stage, work, quick, None, log)
        tr = train.document_trainer(d, body, sets[d.stage], quick)
        r = drive_report(tr, sets[d.stage], cond)
        results.setdefault(name, {})[f"{cond:g}"] = r
        drawn[name] = r
        log(f"{name} at drive {cond:g}: coloration ESR {r['coloration_esr']:.4f}, level {r['level']:.3f}, "
            f"varying gain {r['varying_gain']:.3f}, attack {r['attack']:.3f} (of the time "
            f"{r['attack_time']:.3f}), below 20 Hz {r['below_20_hz']:.3f}; "
            + "; ".join(f"{t['freq']:g} Hz tone: settling {t['settling_hardware_db']:+.2f} dB, followed "
                        f"{t['settling_followed']:.2f}, level {t['fundamental_db']:+.2f} dB" for t in r["tones"]))
    write_atomic(results_path, json.dumps(results, indent=1, sort_keys=True) + "\n")
    if png and drawn:
        plot(drawn, png)
    return results
