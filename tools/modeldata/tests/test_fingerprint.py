"""The harmonic fingerprint: the measurement on tones whose harmonics are known, and the
command's record of every source, engine, stage and drive."""
import json
import os
import stat
import sys

import numpy as np
import pytest

from tools.modeldata import fingerprint as fp
from tools.modeldata.build import main

# (rate, fundamental Hz, amplitude, {harmonic: dB re fundamental}, disturbance)
CASES = [
    (96000, 1000.0, 0.5, {2: -4.5, 3: -15.5, 4: -20.3, 5: -16.3}, None),
    (96000, 100.0, 0.5, {3: -45.0, 5: -60.0}, None),            # odd only: H2, H4 at the floor
    (48000, 100.0, 0.25, {2: -90.0, 3: -30.0}, "drift"),        # a settling offset must not leak
    (44100, 1000.0, 0.1, {2: -60.0, 4: -120.0}, "dc"),          # 44.1 samples per period
    (48000, 1000.0, 0.5, {2: -40.0}, "high"),                   # loud H6, H7 outside the count
]


def _signal(rate, f0, amp, harm, disturbance, seconds=1.0):
    t = np.arange(int(seconds * rate)) / rate
    rng = np.random.default_rng(1)
    y = amp * np.sin(2 * np.pi * f0 * t + 0.3)
    for h, db in harm.items():
        y += amp * 10 ** (db / 20) * np.sin(2 * np.pi * h * f0 * t + rng.uniform(0, 2 * np.pi))
    if disturbance == "drift":
        y += 0.2 * np.exp(-t / 0.15)
    elif disturbance == "dc":
        y += 0.3
    elif disturbance == "high":
        y += amp * 0.3 * np.sin(2 * np.pi * 6 * f0 * t) + amp * 0.2 * np.sin(2 * np.pi * 7 * f0 * t)
    return y


@pytest.mark.parametrize("rate,f0,amp,harm,disturbance", CASES)
def test_harmonic_levels_of_known_tones(rate, f0, amp, harm, disturbance):
    got = fp.harmonic_levels(_signal(rate, f0, amp, harm, disturbance), f0, rate)
    assert got["h1_db"] == pytest.approx(20 * np.log10(amp), abs=0.01)
    for h in range(2, fp.COUNT + 1):
        level = got["harmonics_db"][h - 2]
        if h in harm:
            assert level == pytest.approx(harm[h], abs=0.05), h
        else:
            assert level < -140.0, (h, level)


def test_harmonic_levels_refuses_a_signal_shorter_than_its_window():
    with pytest.raises(ValueError):
        fp.harmonic_levels(np.zeros(1000), 100.0, 48000, window=0.4)


FAKE_RENDER = """#!{python}
import json, shutil, sys
args = sys.argv[1:]
shutil.copyfile(args[0], args[1])
with open({log!r}, "a") as f:
    f.write(json.dumps(dict(a.split("=", 1) for a in args[2:] if "=" in a)) + "\\n")
"""


def _keys(rows, *names):
    return sorted(tuple(r[n] for n in names) for r in rows)


def _check_complete(result):
    stages, drives = list(fp.FREQ), list(fp.DRIVES)
    assert _keys(result["hardware"], "stage", "drive") == sorted((s, d) for s in stages for d in drives)
    expected = sorted((e, p.format(s=fp.STAGE_DOC[s]), s, d)
                      for e, (p, _) in fp.ENGINES.items() for s in stages for d in drives)
    for source in ("documents", "plugin"):
        assert _keys(result[source], "engine", "document", "stage", "drive") == expected, source
        for r in result[source]:
            assert len(r["harmonics_db"]) == fp.COUNT - 1
            assert np.isfinite(r["h1_db"]) and np.isfinite(r["input_db"])


def test_command_records_every_source_engine_stage_and_drive(quick_build, tmp_path, monkeypatch):
    """Short tones and a render tool that passes the audio through: what is checked is that
    every row is there and that each render isolates its stage with the engine and drive
    asked for."""
    monkeypatch.setattr(fp, "SECONDS", 0.15)
    monkeypatch.setattr(fp, "WINDOW", 0.05)
    log = tmp_path / "calls.jsonl"
    tool = tmp_path / "render"
    tool.write_text(FAKE_RENDER.format(python=sys.executable, log=str(log)))
    tool.chmod(tool.stat().st_mode | stat.S_IEXEC)
    out = tmp_path / "fingerprint.json"
    assert main(["fingerprint", "--out", quick_build["res"], "--results", str(out),
                 "--render", str(tool)]) == 0
    result = json.loads(out.read_text())
    _check_complete(result)
    # the pass-through tool hands back the tone itself: no harmonics, unit gain, at the level
    # that puts the hardware's level at the engines behind the plug-in's reference gain
    for r in result["plugin"]:
        assert max(r["harmonics_db"]) < -100
        assert r["h1_db"] == pytest.approx(r["input_db"], abs=0.05)
        assert r["input_db"] == pytest.approx(20 * np.log10(fp.AMP * fp.REFERENCE_GAIN), abs=0.01)
    calls = [json.loads(line) for line in log.read_text().splitlines()]
    assert len(calls) == len(result["plugin"])
    for call, row in zip(calls, result["plugin"]):
        tube = row["stage"] == "tube"
        assert call["tubeBypass"] == ("off" if tube else "on")
        assert call["transBypass"] == ("on" if tube else "off")
        assert call["transPattern"] == ("on" if row["stage"] == "B" else "off")
        assert float(call["tubeDrive" if tube else "transTolerance"]) == 100 * row["drive"]
        assert call["modelMode"] == fp.ENGINES[row["engine"]][1]["modelMode"]
        assert call["standardMode"] == ("on" if row["engine"] == "static" else "off")
        for switch in ("expansionBypass", "clipBypass", "hysteresisBypass", "lpfBypass", "hpfBypass"):
            assert call[switch] == "on"
        assert float(call["amplitudeLfo"]) == 0


def test_committed_fingerprint_is_complete():
    if not os.path.exists(fp.RESULTS):
        pytest.skip("no fingerprint measured yet")
    with open(fp.RESULTS) as f:
        _check_complete(json.load(f))
