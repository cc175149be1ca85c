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
