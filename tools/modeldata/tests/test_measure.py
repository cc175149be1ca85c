"""Measurement helpers on inputs whose answer is known."""
import numpy as np
import pytest

from tools.modeldata import measure


def test_loop_curve_is_the_centre_of_a_hysteresis_loop():
    t = np.linspace(0, 4 * np.pi, 4000)
    x = np.sin(t)
    rising = np.gradient(x) > 0
    y = np.tanh(1.5 * x) + np.where(rising, -0.1, 0.1)
    c = measure.loop_curve(x, y)
    inner = np.abs(measure.GRID) < 0.95
    np.testing.assert_allclose(c[inner], np.tanh(1.5 * measure.GRID[inner]), atol=2e-3)


@pytest.mark.parametrize("kind,fc,q", [("HPF", 4.5, 0.707), ("LPF", 38000.0, 0.707),
                                       ("HPF", 2.0, 1.3), ("LPF", 60000.0, 0.5)])
def test_filter_fit_matches_the_edge_of_a_known_biquad(kind, fc, q):
    f = measure.FIT_FREQS
    other = ("LPF", 80e3) if kind == "HPF" else ("HPF", 0.5)
    h = measure._biquad_mag(f, fc, q, kind) * measure._biquad_mag(f, other[1], 0.7, other[0])
    fit_fc, fit_q, rms = measure.fit_edge(h.astype(complex), kind)
    if q == 0.707:       # Butterworth: the -3 dB corner is fc itself
        assert fit_fc == pytest.approx(fc, rel=0.02) and fit_q == pytest.approx(q, rel=0.05)
    fitted = measure._biquad_mag(f, fit_fc, fit_q, kind)
    edge = (h > 10 ** (-6 / 20)) & ((f < 1000) if kind == "HPF" else (f > 1000))
    assert np.max(np.abs(20 * np.log10(fitted[edge] / h[edge]))) < 0.5


def test_curve_lookup_brackets_drive_like_the_plugin():
    grid = measure.GRID
    doc = {"table_size": 2048, "curves": [
        {"gain_norm": 0.0, "curve": list(grid)},
        {"gain_norm": 0.5, "curve": list(0.5 * grid)},
        {"gain_norm": 1.0, "curve": list(0.25 * grid)}]}
    x = np.array([-1.0, 0.3, 1.0, 2.0])
    np.testing.assert_allclose(measure.curve_lookup(doc, x, 0.25), 0.75 * np.clip(x, -1, 1), atol=1e-9)
    np.testing.assert_allclose(measure.curve_lookup(doc, x, 1.5), 0.25 * np.clip(x, -1, 1), atol=1e-9)
    np.testing.assert_allclose(measure.curve_lookup(doc, x, -0.5), 1.5 * np.clip(x, -1, 1), atol=1e-9)
