"""The knob-sweep judgement, and the shipped documents on a coarse sweep against the circuit."""
import json
import os

import numpy as np
import pytest

from tools.modeldata import sweep
from tools.modeldata.catalogue import CATALOGUE

KNOB = tuple(k / 100 for k in range(31))


def _series(level, thd, dc=0.0):
    return [{"h1_db": float(a), "thd_db": float(b), "harmonics_db": [float(b)] * 4, "dc": dc}
            for a, b in zip(level, thd)]


RISING = np.linspace(-40, -30, len(KNOB))
FLAT = np.full(len(KNOB), -6.0)


@pytest.mark.parametrize("level,thd,dc,fault", [
    (FLAT, RISING, 0.0, None),
    (FLAT, RISING + np.where(np.arange(len(KNOB)) >= 12, 5.0, 0.0), 0.0, "thd jumps +5.3 dB at 11 %"),
    (FLAT + np.where(np.arange(len(KNOB)) >= 20, -4.0, 0.0), RISING, 0.0, "level jumps -4.0 dB at 19 %"),
    (FLAT, np.concatenate([RISING[:18], RISING[17] - 0.5 * np.arange(1, 14)]), 0.0,
     "thd turns back"),
    (FLAT, RISING, -0.02, "DC -0.02 after 0.5 s"),
], ids=["follows", "thd-jump", "level-jump", "turns-back", "offset"])
def test_judge_finds_jumps_reversals_and_offsets(level, thd, dc, fault):
    verdict = sweep.judge(_series(level, thd, dc), _series(FLAT, RISING), KNOB)
    assert verdict["passes"] is (fault is None)
    if fault:
        assert any(f.startswith(fault) for f in verdict["fails"]), verdict["fails"]


def test_a_step_the_circuit_takes_too_is_no_jump():
    step = np.where(np.arange(len(KNOB)) >= 12, 6.0, 0.0)
    verdict = sweep.judge(_series(FLAT, RISING + step), _series(FLAT, RISING + step + 1.0), KNOB)
    assert verdict["passes"], verdict["fails"]


# The shipped documents, drive / tolerance in 10 % steps (reversals and the DC after 0.5 s;
# jumps need the 1 % sweep of `python3 -m tools.modeldata sweep`), one tone per stage.
COARSE = tuple(k / 10 for k in range(11))
CI_TONE = {"tube": ((100.0, 0.5),), "A": ((100.0, 0.5),), "B": ((100.0, 0.5),)}
CI_SECONDS, CI_WINDOW = 0.7, 0.2
REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
# Documents measured to fail this check: they stay until retrained documents replace them
# (strict: one that starts to pass must leave the list).
KNOWN_FAILURES = {
    "static_curves_trans_B": "THD turns back 1.1 dB from 90 to 100 %",
    "model_tube_R_lstm_sd": "THD turns back 1.0 dB from 90 to 100 %; DC -0.017 after 0.5 s",
    "model_tube_R_lstm_sd_64": "THD turns back 1.4 dB from 90 to 100 %; DC 0.016 after 0.5 s",
    "model_tube_R_lstm_sd_96": "DC -0.022 after 0.5 s",
    "film_trans_A_plus": "THD turns back 3.6 dB from 50 to 60 %",
}
SHIPPED = [d for d in CATALOGUE if d.kind in ("static", "lstm", "film") and d.inputs == 2]


@pytest.fixture(scope="module")
def circuit():
    return {st: sweep.circuit_series(st, COARSE, CI_TONE[st], CI_SECONDS, CI_WINDOW) for st in CI_TONE}


@pytest.mark.parametrize("doc", [pytest.param(d, id=d.name, marks=pytest.mark.xfail(
    strict=True, reason=KNOWN_FAILURES[d.name])) if d.name in KNOWN_FAILURES else pytest.param(d, id=d.name)
    for d in SHIPPED])
def test_shipped_document_follows_its_knob(doc, circuit):
    import torch
    torch.set_num_threads(2)
    with open(os.path.join(REPO, "resources", doc.file), encoding="utf-8") as f:
        body = json.load(f)
    series = sweep.document_series(doc.name, body, COARSE, CI_TONE[doc.stage], CI_SECONDS, CI_WINDOW)
    fails = [f for k, v in series.items() for f in sweep.judge(v, circuit[doc.stage][k], COARSE)["fails"]]
    assert not fails
