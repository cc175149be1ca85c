"""Training crops that begin at a segment's onset, from rest."""
import dataclasses

import numpy as np
import pytest
import torch

from tools.modeldata import train
from tools.modeldata.catalogue import BY_NAME


def _data(rows=3, length=6000):
    rng = np.random.default_rng(5)
    x = (rng.standard_normal((rows, length)) * 0.3).astype(np.float32)
    d = {"x": x, "c": np.linspace(0, 1, rows).astype(np.float32), "y": np.tanh(2 * x)}
    d.update({"xv": x[:1], "cv": d["c"][:1], "yv": d["y"][:1]})
    return d


@pytest.mark.parametrize("name", ["model_tube_R_lstm_sd", "film_tube_R_10L8ch"])
def test_onset_crops_start_from_silence_at_a_segments_first_sample(name, tmp_path):
    data = _data()
    doc = dataclasses.replace(BY_NAME[name], onset_share=1.0)
    tr = train.Trainer(doc, data, True, str(tmp_path), log=lambda m: None)
    at = 64 if doc.kind == "lstm" else tr.net.receptive_field - 1
    x, c, y, onset = tr._crop(at + 500, onset_at=at)
    assert bool(onset.all())
    assert torch.count_nonzero(x[:, :at]) == 0 and torch.count_nonzero(y[:, :at]) == 0
    for row, cond in zip(x, c):
        k = int(np.argmin(np.abs(data["c"] - float(cond))))
        np.testing.assert_array_equal(row[at:].numpy(), data["x"][k, :500])


def test_without_onset_share_crops_stay_inside_the_segments(tmp_path):
    data = _data()
    doc = dataclasses.replace(BY_NAME["model_trans_A_lstm_sd"], onset_share=0.0)
    tr = train.Trainer(doc, data, True, str(tmp_path), log=lambda m: None)
    x, _, _, onset = tr._crop(5000)
    assert not bool(onset.any())
    assert torch.count_nonzero(x[:, :16]) == x.shape[0] * 16
