"""Where the drive-1 error lies, on errors whose kind is known."""
import numpy as np
import pytest

from tools.modeldata import analysis
from tools.modeldata.hardware import RATE

N = RATE // 2
T = np.arange(N) / RATE


def _program(rows=3):
    """Tones from rest with a loud note entering at 250 ms."""
    x = np.zeros((rows, N))
    for r in range(rows):
        x[r] = 0.2 * np.sin(2 * np.pi * (300 + 200 * r) * T)
        x[r, N // 2:] += 0.8 * np.sin(2 * np.pi * 700 * T[N // 2:])
    return x


def _curve(x):
    return np.tanh(1.5 * x) / 1.5


def _drifting_level(x, y):  # the level is 10 % high from rest and settles over 100 ms
    return y * (1.0 + 0.1 * np.exp(-T / 0.1))


def _attack(x, y):          # wrong during the first 10 ms after each onset only
    e = np.zeros_like(y)
    for s in (0, N // 2):
        e[:, s:s + RATE // 100] = 0.05 * np.sin(2 * np.pi * 5000 * T[:RATE // 100])
    return y + e


def _harmonic(x, y):        # steady third harmonics of both tones the hardware does not have
    e = np.array([0.01 * np.sin(2 * np.pi * 3 * (300 + 200 * r) * T) for r in range(len(x))])
    e[:, N // 2:] += 0.04 * np.sin(2 * np.pi * 2100 * T[N // 2:])
    return y + e


def test_program_material_split_names_the_kind_of_error():
    x = _program()
    y = _curve(x)
    r = {f.__name__[1:]: analysis.decompose(f(x, y), x, y) for f in (_drifting_level, _attack, _harmonic)}
    for v in r.values():
        assert v["level"] + v["varying_gain"] + v["rest_in_attack"] + v["rest_steady"] == pytest.approx(1.0)
        assert sum(w["error"] for w in v["time"]) == pytest.approx(1.0)
        assert sum(b["error"] for b in v["frequency"]) == pytest.approx(1.0)
    drift = r["drifting_level"]
    assert drift["varying_gain"] > 0.7 and drift["level"] + drift["varying_gain"] > 0.99
    assert sum(w["error"] for w in drift["time"] if w["to_ms"] <= 200) > 0.9
    assert r["attack"]["attack"] > 0.99 and r["attack"]["attack_time"] < 0.2
    assert r["attack"]["rest_in_attack"] > 0.9
    harm = r["harmonic"]
    assert harm["rest_steady"] > 0.7 and harm["attack"] < 2 * harm["attack_time"]
    assert sum(b["error"] for b in harm["frequency"] if 300 <= b["from_hz"] < 10000) > 0.99
    assert harm["below_20_hz"] < 1e-3


class _SettlingHardware:
    """Level 2 dB high from rest, settling with 50 ms, as a bias shift moves it."""
    def process(self, x, cond):
        return _curve(x) * self.droop(len(x))

    @staticmethod
    def droop(n):
        return 10 ** (-2 * (1 - np.exp(-np.arange(n) / RATE / 0.05)) / 20)


def _still(x, c):           # the curve, but no settling
    return _curve(x)


def _settling_even(x, c):   # settles, with a second harmonic the odd curve has not
    return _SettlingHardware().process(x, c) + 0.01 * (x / 0.5) ** 2


def _late_attack(x, c):     # settles, wrong in its first 3 ms
    y = _SettlingHardware().process(x, c)
    y[: int(0.003 * RATE)] *= 1.5
    return y


def test_tone_fingerprint_tells_settling_attack_and_harmonics_apart(monkeypatch):
    monkeypatch.setattr(analysis, "make_stage", lambda *a: _SettlingHardware())
    r = {f.__name__[1:]: analysis.tone_fingerprint(f, "tube", 1.0, 1000.0) for f in (_still, _settling_even, _late_attack)}
    for v in r.values():
        assert v["settling_hardware_db"] == pytest.approx(2 * np.exp(-7.5 / 50), abs=0.3)
    assert abs(r["still"]["settling_followed"]) < 0.1 and r["still"]["fundamental_db"] == pytest.approx(2.0, abs=0.1)
    even = r["settling_even"]
    assert even["settling_followed"] == pytest.approx(1.0, abs=0.1) and abs(even["fundamental_db"]) < 0.1
    assert even["harmonics_network"][0] > even["harmonics_hardware"][0] + 40   # H2
    esr = [w["esr"] for w in r["late_attack"]["esr_by_time"]]
    assert esr[0] > 0.01 and max(esr[1:]) < 1e-12
    assert r["late_attack"]["settling_followed"] == pytest.approx(1.0, abs=0.01)


@pytest.mark.parametrize("freq", [1000.0, 100.0, 30.0])
def test_tone_level_of_an_uneven_waveform_does_not_swing_with_the_phase(monkeypatch, freq):
    """Level windows hold whole periods: an asymmetric waveform (even order, as the
    tube's) would otherwise read louder in one half period than in the other."""
    uneven = lambda x: _curve(x) + 0.2 * x ** 2

    class Hw:
        def process(self, x, cond):
            return uneven(x) * _SettlingHardware.droop(len(x))

    monkeypatch.setattr(analysis, "make_stage", lambda *a: Hw())
    r = analysis.tone_fingerprint(lambda x, c: uneven(x), "tube", 1.0, freq)
    assert np.ptp(r["level_network"][1:]) < 0.05
    assert abs(r["settling_followed"]) < 0.05 and r["settling_hardware_db"] > 0.5
