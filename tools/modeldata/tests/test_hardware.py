"""Sanity of the virtual hardware: unity small-signal gain, distortion that
grows with drive, memory in the tube stage, hysteresis in the core."""
import numpy as np
import pytest

from tools.modeldata import hardware as hw
from tools.modeldata import measure
from tools.modeldata.build import loop_area


def tone(freq, amp, seconds=0.12):
    return measure.sine(freq, amp, seconds, fade=0.02)


def gain_and_phase(x, y, freq=1000.0):
    """Complex gain at the tone's frequency over the settled second half."""
    k = len(x) // 2
    t = np.arange(k, len(x)) / hw.RATE
    e = np.exp(-2j * np.pi * freq * t)
    h = np.dot(y[k:], e) / np.dot(x[k:], e)
    return abs(h), np.degrees(np.angle(h))


@pytest.mark.parametrize("stage", ["tube", "A", "B"])
@pytest.mark.parametrize("cond", [0.0, 0.5, 1.0])
def test_small_signals_pass_at_unity_in_phase(stage, cond):
    x = tone(1000.0, 1e-4)
    g, phase = gain_and_phase(x, hw.make_stage(stage).process(x, cond))
    assert g == pytest.approx(1.0, abs=2e-3)
    assert abs(phase) < 5.0           # not inverted; only the band edges turn it


@pytest.mark.parametrize("stage,freq", [("tube", 1000.0), ("A", 60.0), ("B", 60.0)])
def test_distortion_grows_with_drive(stage, freq):
    t = [measure.thd(measure.harmonics(stage, c, 0.5, freq, quick=True)) for c in (0.0, 0.5, 1.0)]
    assert t[0] < t[1] < t[2]
    assert t[2] > 0.003


def test_tube_harmonics_are_even_dominant_and_core_odd():
    tube = measure.harmonics("tube", 0.5, 0.5, 1000.0, quick=True)
    assert tube[1] > tube[2] + 10          # H2 well above H3
    core = measure.harmonics("B", 1.0, 0.5, 60.0, quick=True)
    assert core[2] > core[1] + 20          # symmetric core: H3 above H2


def test_tube_bias_shifts_under_overdrive_and_recovers():
    st = hw.TubeStage("R")
    n = hw.RATE
    x = np.zeros(n)
    x[: n // 10] = tone(200.0, 1.0, 0.1)
    vgk = st.grid_bias(x, 1.0)
    rest = vgk[0]
    fs = hw.RATE * hw.OS
    after = vgk[int(0.105 * fs): int(0.115 * fs)].mean()
    late = vgk[-int(0.02 * fs):].mean()
    assert after < rest - 1.0               # coupling cap charged by grid current
    assert abs(late - rest) < 0.5 * abs(after - rest)   # and drains through the grid leak


def test_core_loop_has_area_and_pattern_b_is_wider():
    a, b = loop_area("A", 0.75), loop_area("B", 0.75)
    assert a > 0 and b > 2 * a


def test_channels_differ_by_tolerances_only():
    f = np.geomspace(2, 40000, 50)
    for stage in ("tube", "A", "B"):
        l = np.abs(hw.make_stage(stage, "L").linear_response(f))
        r = np.abs(hw.make_stage(stage, "R").linear_response(f))
        d = np.abs(20 * np.log10(l / r))
        assert 1e-4 < d.max() < 2.0


@pytest.mark.parametrize("pattern", ["A", "B"])
def test_undoing_the_transformer_edge_leaves_the_bass_flat(pattern):
    """The transformer nets learn the hardware without its sub-sonic edge and
    are judged with it put back: undoing it must remove the bass's coloration
    at low level, and putting it back must restore the hardware output."""
    from tools.modeldata import train
    edge = train.low_edge(pattern)
    x = tone(40.0, 0.01, seconds=0.5)
    y = hw.make_stage(pattern).process(x, 0.0)
    flat = train.without_edge(y, edge)
    assert np.sum((flat - x) ** 2) < 0.01 * np.sum((y - x) ** 2)
    np.testing.assert_allclose(train.with_edge(flat, edge), y, atol=1e-9)
    assert train.low_edge("tube") is None
