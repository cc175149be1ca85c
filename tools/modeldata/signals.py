"""Training and test material at the training rate.

Music-like material is rendered from generated General MIDI songs with
fluidsynth and a Debian soundfont, speech comes from espeak-ng, and the rest
is synthesised here (sweeps, noise bursts, tone bursts with level steps,
plucks, drum hits). Quick mode uses only the synthesised material so it needs
no external programs.
"""
from __future__ import annotations

import hashlib
import os
import re
import shutil
import struct
import subprocess
import tempfile
import wave

import numpy as np
from scipy.signal import resample_poly, lfilter, butter, sosfiltfilt

from .hardware import RATE

SOUNDFONTS = ("/usr/share/sounds/sf2/FluidR3_GM.sf2",
              "/usr/share/sounds/sf2/TimGM6mb.sf2")


# ------------------------------------------------------------------ synthesis

def _fade(x, n=96):
    n = min(n, len(x) // 2)
    w = np.ones(len(x))
    w[:n] = np.linspace(0, 1, n)
    w[-n:] = np.linspace(1, 0, n)
    return x * w


def log_sweep(rng, n):
    f0, f1 = rng.uniform(10, 40), rng.uniform(20000, 44000)
    t = np.arange(n) / RATE
    T = n / RATE
    k = np.log(f1 / f0)
    ph = 2 * np.pi * f0 * T / k * (np.exp(t / T * k) - 1)
    return _fade(np.sin(ph))


def noise_bursts(rng, n):
    x = np.zeros(n)
    pos = 0
    while pos < n:
        ln = int(rng.uniform(0.01, 0.15) * RATE)
        gap = int(rng.uniform(0.0, 0.08) * RATE)
        w = rng.standard_normal(ln)
        if rng.random() < 0.5:                      # pink-ish
            w = lfilter([0.049922, -0.095993, 0.050612, -0.004408],
                        [1, -2.494956, 2.017265, -0.522189], w)
        elif rng.random() < 0.5:                    # band-limited
            lo = rng.uniform(20, 2000)
            b, a = butter(2, [lo / (RATE / 2), min(0.95, lo * rng.uniform(2, 20) / (RATE / 2))], "band")
            w = lfilter(b, a, w)
        w = _fade(w / (np.max(np.abs(w)) + 1e-12) * 10 ** rng.uniform(-1.5, 0))
        seg = w[: n - pos]
        x[pos:pos + len(seg)] += seg
        pos += ln + gap
    return x


def tone_bursts(rng, n):
    """Tones with level steps: exercises bias shift and blocking recovery."""
    x = np.zeros(n)
    t = np.arange(n) / RATE
    pos = 0
    while pos < n:
        ln = int(rng.uniform(0.03, 0.2) * RATE)
        f = np.exp(rng.uniform(np.log(25), np.log(12000)))
        a = 10 ** rng.uniform(-1.2, 0)
        seg = a * np.sin(2 * np.pi * f * t[:ln] + rng.uniform(0, 6.3))
        if rng.random() < 0.5:
            seg += 0.5 * a * np.sin(2 * np.pi * f * rng.choice([1.5, 2.0, 1.25]) * t[:ln])
        seg = _fade(seg, 48)[: n - pos]
        x[pos:pos + len(seg)] += seg
        pos += ln
    return x


def plucks_and_drums(rng, n):
    x = np.zeros(n)
    t = np.arange(n) / RATE
    for _ in range(int(rng.integers(4, 12))):
        p = int(rng.integers(0, max(1, n - 1000)))
        tt = t[: n - p]
        kind = rng.integers(0, 3)
        if kind == 0:     # kick
            f = 50 + 120 * np.exp(-tt * 30)
            s = np.sin(2 * np.pi * np.cumsum(f) / RATE) * np.exp(-tt * 8)
        elif kind == 1:   # snare-ish
            s = (rng.standard_normal(len(tt)) * 0.6 + np.sin(2 * np.pi * 190 * tt)) * np.exp(-tt * 25)
        else:             # plucked string with harmonics
            f = np.exp(rng.uniform(np.log(55), np.log(880)))
            s = sum(np.sin(2 * np.pi * f * h * tt) / h ** 1.2 * np.exp(-tt * (3 + 2 * h))
                    for h in range(1, 9))
        x[p:] += s * 10 ** rng.uniform(-1, 0)
    return x


def synth_chords(rng, n):
    t = np.arange(n) / RATE
    root = 110 * 2 ** (rng.integers(-5, 8) / 12)
    x = np.zeros(n)
    chords = ([0, 4, 7], [0, 3, 7], [0, 4, 7, 11], [0, 5, 9])
    for semis in chords[int(rng.integers(len(chords)))]:
        f = root * 2 ** (semis / 12)
        for h in range(1, 6):
            x += np.sin(2 * np.pi * f * h * t + rng.uniform(0, 6)) / h ** 1.5
    env = np.minimum(1, t * 20) * np.exp(-t * rng.uniform(0.5, 4))
    return x * env


SYNTH = (log_sweep, noise_bursts, tone_bursts, plucks_and_drums, synth_chords)


# ------------------------------------------------------------------ MIDI songs

def _vlq(v):
    out = [v & 0x7F]
    v >>= 7
    while v:
        out.insert(0, (v & 0x7F) | 0x80)
        v >>= 7
    return bytes(out)


def write_midi(path, events, tpq=480):
    """events: list of (tick, bytes). One track, format 0."""
    events = sorted(events, key=lambda e: e[0])
    data = bytearray()
    last = 0
    for tick, msg in events:
        data += _vlq(tick - last) + msg
        last = tick
    data += b"\x00\xff\x2f\x00"
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, tpq))
        f.write(b"MTrk" + struct.pack(">I", len(data)) + data)


def random_song(rng, bars=8):
    """Chords, bass line, melody and drums in General MIDI."""
    tpq = 480
    ev = []
    bpm = int(rng.integers(80, 150))
    us = int(60e6 / bpm)
    ev.append((0, b"\xff\x51\x03" + us.to_bytes(3, "big")))
    progs = [(0, int(rng.choice([0, 4, 16, 19, 24, 48, 52, 61, 88]))),
             (1, int(rng.choice([32, 33, 34, 38, 39]))),
             (2, int(rng.choice([0, 11, 25, 29, 56, 65, 73, 80, 81])))]
    for ch, pr in progs:
        ev.append((0, bytes([0xC0 | ch, pr])))
    key = int(rng.integers(40, 52))
    degrees = [0, 5, 7, 9, 2, 4]
    for bar in range(bars):
        b0 = bar * 4 * tpq
        root = key + int(rng.choice(degrees))
        minor = rng.random() < 0.4
        chord = [root + 12, root + 12 + (3 if minor else 4), root + 19]
        vel = int(rng.integers(50, 120))
        for nte in chord:
            ev.append((b0, bytes([0x90, nte, vel])))
            ev.append((b0 + 4 * tpq - 10, bytes([0x80, nte, 0])))
        for beat in range(4):
            nte = root - 12 + int(rng.choice([0, 0, 7, 12]))
            t0 = b0 + beat * tpq
            ev.append((t0, bytes([0x91, nte, int(rng.integers(70, 127))])))
            ev.append((t0 + tpq - 20, bytes([0x81, nte, 0])))
        for step in range(8):
            if rng.random() < 0.6:
                nte = root + 24 + int(rng.choice([0, 2, 4, 5, 7, 9, 12]))
                t0 = b0 + step * tpq // 2
                ev.append((t0, bytes([0x92, nte, int(rng.integers(40, 127))])))
                ev.append((t0 + tpq // 2 - 10, bytes([0x82, nte, 0])))
        for step in range(8):
            t0 = b0 + step * tpq // 2
            hits = [42] + ([36] if step % 4 == 0 else []) + ([38] if step % 4 == 2 else [])
            if rng.random() < 0.15:
                hits.append(int(rng.choice([46, 49, 45, 50])))
            for h in hits:
                ev.append((t0, bytes([0x99, h, int(rng.integers(60, 127))])))
                ev.append((t0 + 60, bytes([0x89, h, 0])))
    return ev, tpq


def _read_wav(path):
    with wave.open(path, "rb") as w:
        ch, sw, fr, n = w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes()
        raw = w.readframes(n)
    x = np.frombuffer(raw, {2: np.int16, 4: np.int32}[sw]).astype(np.float64)
    x = x.reshape(-1, ch).mean(axis=1) / (2 ** (8 * sw - 1))
    return x, fr


def render_songs(rng, count, bars, workdir):
    sf = next((s for s in SOUNDFONTS if os.path.exists(s)), None)
    exe = shutil.which("fluidsynth")
    if sf is None or exe is None:
        raise RuntimeError("fluidsynth and a General MIDI soundfont are needed "
                           "(see tools/modeldata/apt-packages.txt)")
    out = []
    for i in range(count):
        ev, tpq = random_song(rng, bars)
        mid = os.path.join(workdir, f"song{i}.mid")
        wav = os.path.join(workdir, f"song{i}.wav")
        write_midi(mid, ev, tpq)
        subprocess.run([exe, "-ni", "-q", "-g", "0.6", "-r", str(RATE), "-F", wav,
                        sf, mid], check=True, capture_output=True)
        x, fr = _read_wav(wav)
        if fr != RATE:
            x = resample_poly(x, RATE, fr)
        out.append(x)
    return out


SENTENCES = (
    "The quick brown fox jumps over the lazy dog near the river bank.",
    "Please record the next take with a little more energy in the chorus.",
    "Warm tubes and heavy iron give the mix a rounder, denser sound.",
    "Seven silver spoons were stacked beside the old wooden piano.",
    "Turn the drive up slowly and listen to how the low end thickens.",
    "She sells sea shells by the sea shore every summer morning.",
    "Check one, two, three. Is the microphone loud enough now?",
    "A steady rhythm section makes the whole arrangement breathe.",
)
VOICES = ("en", "en-us", "en+f3", "en+m3", "en-gb", "de", "fr", "es")


def render_speech(rng, count, workdir):
    exe = shutil.which("espeak-ng")
    if exe is None:
        raise RuntimeError("espeak-ng is needed (see tools/modeldata/apt-packages.txt)")
    out = []
    for i in range(count):
        wav = os.path.join(workdir, f"speech{i}.wav")
        text = SENTENCES[int(rng.integers(len(SENTENCES)))]
        voice = VOICES[int(rng.integers(len(VOICES)))]
        subprocess.run([exe, "-v", voice, "-s", str(int(rng.integers(130, 200))),
                        "-p", str(int(rng.integers(20, 80))), "-w", wav, text],
                       check=True, capture_output=True)
        x, fr = _read_wav(wav)
        out.append(resample_poly(x, RATE, fr))
    return out


def _program_version(exe, *args):
    """The first version number a program prints about itself, or None."""
    path = shutil.which(exe)
    if path is None:
        return None
    try:
        out = subprocess.run([path, *args], capture_output=True, text=True, timeout=30).stdout
    except (OSError, subprocess.SubprocessError):
        return None
    m = re.search(r"\d+\.\d+(?:\.\d+)?", out)
    return m.group(0) if m else None


def _package_of(path):
    """The Debian package a file came from, with its version, when dpkg knows it."""
    try:
        pkg = subprocess.run(["dpkg-query", "-S", path], capture_output=True, text=True,
                             timeout=30).stdout.split(":")[0].strip()
        if not pkg:
            return None
        ver = subprocess.run(["dpkg-query", "-W", "-f=${Version}", pkg], capture_output=True,
                             text=True, timeout=30).stdout.strip()
        return f"{pkg} {ver}"
    except (OSError, subprocess.SubprocessError):
        return None


def tool_versions() -> dict:
    """What the rendered material depends on besides this code: another
    synthesiser, soundfont or voice data renders other audio from the same seeds."""
    sf = next((s for s in SOUNDFONTS if os.path.exists(s)), None)
    font = None
    if sf is not None:
        h = hashlib.sha256()
        with open(sf, "rb") as f:
            for block in iter(lambda: f.read(1 << 20), b""):
                h.update(block)
        font = {"file": os.path.basename(sf), "sha256": h.hexdigest(), "package": _package_of(sf)}
    return {"fluidsynth": _program_version("fluidsynth", "--version"),
            "espeak-ng": _program_version("espeak-ng", "--version"),
            "soundfont": font}


# ------------------------------------------------------------------ data sets

def source_pool(seed: int, quick: bool, seconds: float, recordings: int = 1) -> list[np.ndarray]:
    """Long source recordings to cut segments from (4 songs and 6 voices per `recordings`)."""
    rng = np.random.default_rng(seed)
    pool = []
    n_synth = int(seconds * RATE / 3)
    for gen in SYNTH:
        pool.append(gen(rng, max(RATE // 10, n_synth // len(SYNTH))))
    if not quick:
        with tempfile.TemporaryDirectory() as d:
            pool += render_songs(rng, 4 * recordings, 8, d)
            pool += render_speech(rng, 6 * recordings, d)
    # The engines run on up-sampled host audio (2x 48 kHz by default), which the
    # oversampler has already band-limited; train on the same kind of signal.
    # Program material carries no DC or sub-sonic drift either; with it, the
    # nets would spend themselves on the slow settling of the coupling caps.
    pool = [band_limit(p) for p in pool if len(p) > RATE // 20]
    return [p / (np.max(np.abs(p)) + 1e-12) for p in pool]


def band_limit(x):
    """10 Hz .. 21 kHz, zero phase: the band every training signal keeps to."""
    sos = butter(12, 21000, "low", fs=RATE, output="sos")
    hp = butter(4, 10.0, "high", fs=RATE, output="sos")
    return sosfiltfilt(hp, sosfiltfilt(sos, x))


def cut_segments(pool, rng, count, length, conds=None):
    """Segments with peak levels from -40 to 0 dBFS and conditioning values."""
    xs = np.zeros((count, length))
    cs = np.zeros(count)
    weights = np.array([len(p) for p in pool], float)
    weights /= weights.sum()
    for i in range(count):
        # A cut of near-silence (a gap in a song or between words) is drawn
        # again: scaled up to its level it would be the renderer's noise floor.
        for _ in range(50):
            src = pool[int(rng.choice(len(pool), p=weights))]
            if len(src) <= length:
                seg = np.resize(src, length)
            else:
                o = int(rng.integers(0, len(src) - length))
                seg = src[o:o + length].copy()
            if np.max(np.abs(seg)) >= 1e-2:
                break
        else:
            # still within the band: white noise would hand the nets a treble
            # above 21 kHz that up-sampled host audio never has
            seg = band_limit(rng.standard_normal(length))
        level = 10 ** (rng.uniform(-40, 0) / 20)
        seg[:96] *= np.linspace(0.0, 1.0, 96)      # 1 ms onset, as a fader would
        xs[i] = seg / np.max(np.abs(seg)) * level
        cs[i] = conds[i % len(conds)] if conds is not None else draw_condition(rng)
    return xs, cs


def draw_condition(rng) -> float:
    """A training drive: a tenth each at the knob's ends, the rest anywhere between."""
    r = rng.random()
    return 0.0 if r < 0.1 else 1.0 if r < 0.2 else rng.random()
