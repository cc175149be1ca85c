import numpy as np
import pytest

from tools.modeldata import signals
from tools.modeldata.hardware import RATE


def _above(x, hz):
    s = np.abs(np.fft.rfft(x * np.hanning(len(x)))) ** 2
    f = np.fft.rfftfreq(len(x), 1 / RATE)
    return s[f > hz].sum() / s.sum()


def _mostly_silent():
    x = np.zeros(RATE)
    x[RATE // 2:RATE // 2 + RATE // 20] = np.random.default_rng(5).standard_normal(RATE // 20)
    return signals.band_limit(x)


@pytest.mark.parametrize("pool", [[_mostly_silent()], [np.zeros(RATE)]], ids=["gaps", "silence"])
def test_segments_keep_to_the_band_and_their_level(pool):
    """Cuts of silence must not turn into amplified noise, least of all
    full-band noise: the nets would learn a treble no host signal has."""
    xs, _ = signals.cut_segments(pool, np.random.default_rng(1), 24, RATE // 8)
    for x in xs:
        assert _above(x, 24000) < 1e-4
        assert -40.5 < 20 * np.log10(np.max(np.abs(x))) < 0.01
        # a segment of the burst holds more than a quiet tail of the filter
        assert np.sum(x ** 2) > 1e-4 * len(x) * np.max(np.abs(x)) ** 2


@pytest.mark.parametrize("stage", ["A", "B"])
def test_saturating_material_takes_the_core_past_its_floor(stage):
    """Every segment kept drives the core past the floor (the training's own material stays
    below 216 A/m), within the drives and levels the curriculum is for, with the circuit's
    output as its target."""
    from tools.modeldata import saturation
    from tools.modeldata.hardware import make_stage
    programme = np.random.default_rng(3).standard_normal((4, RATE // 10)) * 0.1
    x, c, y, h, tries = saturation.make(stage, programme, 3, saturation.SATURATION_FLOOR, 7)
    st = make_stage(stage, "R")
    assert x.shape == (3, RATE // 10) and tries >= 3
    for xr, cr, yr, hr in zip(x, c, y, h):
        assert hr == saturation.core_peak(st, xr, cr) >= saturation.SATURATION_FLOOR
        assert saturation.DRIVE[0] <= cr <= saturation.DRIVE[1]
        assert saturation.LEVEL_DB[0] - 1e-9 <= 20 * np.log10(np.abs(xr).max()) <= 1e-9
        np.testing.assert_array_equal(yr, st.process(xr, cr))
