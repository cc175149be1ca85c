"""Spread over host rate and oversampling: the arithmetic on a hand-made table of rows."""
import json
import os

import pytest

from tools.modeldata import fingerprint as fp
from tools.modeldata import spread as sp


def _row(engine, stage, drive, rate, factor, h1, harmonics):
    return {"engine": engine, "stage": stage, "drive": drive, "rate": rate, "oversample": factor,
            "h1_db": h1, "harmonics_db": harmonics}


# film24 tube at drive 1 over four configurations, interleaved with rows of other groups that
# must not leak into it. H2 moves 8 dB; H3 moves only under the floor (noise: no spread) except
# once, where it rises 20 dB above the floor; H4 sits at the floor everywhere.
ROWS = [
    _row("film24", "tube", 1.0, 48000, "2x", -6.0, [-12.0, -130.0, -140.0, -40.0]),
    _row("film24", "tube", 0.5, 48000, "2x", 5.0, [-90.0, -90.0, -90.0, -90.0]),
    _row("film24", "tube", 1.0, 96000, "1x", -6.1, [-12.5, -110.0, -150.0, -41.0]),
    _row("lstm32", "tube", 1.0, 44100, "1x", -40.0, [0.0, 0.0, 0.0, 0.0]),
    _row("film24", "tube", 1.0, 44100, "1x", -8.5, [-20.0, -80.0, -105.0, -39.0]),
    _row("film24", "A", 1.0, 44100, "1x", 0.0, [-60.0, -60.0, -60.0, -60.0]),
    _row("film24", "tube", 1.0, 48000, "4x", -5.5, [-14.0, -125.0, -101.0, -40.5]),
    _row("film24", "tube", 0.5, 44100, "1x", 1.0, [-95.0, -90.0, -90.0, -90.0]),
]


def test_spread_per_group_with_noise_floor_clamped():
    got = {(s["engine"], s["stage"], s["drive"]): s for s in sp.spreads(ROWS)}
    assert set(got) == {("film24", "tube", 1.0), ("film24", "tube", 0.5), ("lstm32", "tube", 1.0),
                        ("film24", "A", 1.0)}
    s = got[("film24", "tube", 1.0)]
    assert s["configs"] == 4
    assert s["h1_spread_db"] == pytest.approx(3.0)                       # -5.5 .. -8.5
    assert s["harmonics_spread_db"] == pytest.approx([8.0, 20.0, 0.0, 2.0])
    assert (s["max_harmonic"], s["max_harmonic_spread_db"]) == (3, pytest.approx(20.0))
    # 48 kHz at 2x and 96 kHz at 1x both run the stage at 96 kHz: the fingerprint's is the
    # reference, their difference the same-stage-rate figure; 44.1 kHz at 1x moves H3 by 20 dB
    assert s["reference"] == "48000/2x"
    assert (s["farthest"], s["farthest_db"]) == ("44100/1x", pytest.approx(20.0))
    assert s["same_stage_rate_db"] == pytest.approx(1.0)                 # H5 -40 vs -41
    one = got[("lstm32", "tube", 1.0)]
    assert one["h1_spread_db"] == 0 and one["same_stage_rate_db"] is None
    assert got[("film24", "tube", 0.5)]["harmonics_spread_db"] == pytest.approx([5.0, 0, 0, 0])


def test_reference_is_the_configuration_nearest_the_training_rate():
    assert sp.reference_config([(44100, "1x"), (96000, "4x"), (44100, "2x")]) == (44100, "2x")
    assert sp.reference_config([(96000, "1x"), (48000, "2x")]) == (48000, "2x")


def test_a_configuration_measured_twice_is_refused():
    with pytest.raises(ValueError):
        sp.spreads(ROWS + [ROWS[0]])


def test_committed_spread_covers_every_engine_stage_drive_and_configuration():
    if not os.path.exists(sp.RESULTS):
        pytest.skip("no spread measured yet")
    with open(sp.RESULTS) as f:
        result = json.load(f)
    drives = result["setup"]["drives"]
    configs = {(r, o) for r in result["setup"]["rates"] for o in result["setup"]["oversample"]}
    keys = sorted((r["engine"], r["stage"], r["drive"], r["rate"], r["oversample"]) for r in result["rows"])
    assert keys == sorted((e, s, d, r, o) for e in fp.ENGINES for s in fp.FREQ for d in drives
                          for r, o in configs)
    assert result["spread"] == json.loads(json.dumps(sp.spreads(result["rows"])))
