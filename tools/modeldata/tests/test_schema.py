"""Format of the 25 documents: keys, shapes, metadata, number formatting, size.

The committed documents in resources/ are checked when present (they arrive
one by one from the long build); the quick build's documents always are."""
import json
import math
import os
import re

import pytest

from conftest import REPO

# name: (kind, stage, hidden or channels, layers, inputs, size in bytes of the reference set)
CATALOGUE = {
    "default_model": ("lstm", "tube", 32, 0, 1, 94258),
    "model_tube_R_lstm_sd": ("lstm", "tube", 32, 0, 2, 98121),
    "model_trans_A_lstm_sd": ("lstm", "trans", 32, 0, 2, 99676),
    "model_trans_B_lstm_sd": ("lstm", "trans", 32, 0, 2, 99529),
    "model_tube_R_lstm_sd_64": ("lstm", "tube", 64, 0, 2, 371042),
    "model_trans_A_lstm_sd_64": ("lstm", "trans", 64, 0, 2, 376359),
    "model_trans_B_lstm_sd_64": ("lstm", "trans", 64, 0, 2, 377599),
    "model_tube_R_lstm_sd_96": ("lstm", "tube", 96, 0, 2, 820167),
    "model_trans_A_lstm_sd_96": ("lstm", "trans", 96, 0, 2, 834626),
    "model_trans_B_lstm_sd_96": ("lstm", "trans", 96, 0, 2, 836965),
    "filter_coefficients": ("filter", "", 0, 0, 0, 857),
    "clipper_params": ("clipper", "", 0, 0, 0, 320),
    "static_curves_tube_R": ("static", "tube", 0, 0, 0, 798621),
    "static_curves_trans_A": ("static", "trans", 0, 0, 0, 873024),
    "static_curves_trans_B": ("static", "trans", 0, 0, 0, 873309),
    "expansion_diff_hardware": ("expansion", "", 0, 0, 0, 45412),
    "film_tube_R": ("film", "tube", 16, 10, 2, 176365),
    "film_trans_A": ("film", "trans", 16, 10, 2, 176705),
    "film_trans_B": ("film", "trans", 16, 10, 2, 176757),
    "film_tube_R_plus": ("film", "tube", 24, 20, 2, 784724),
    "film_trans_A_plus": ("film", "trans", 24, 20, 2, 792114),
    "film_trans_B_plus": ("film", "trans", 24, 20, 2, 792152),
    "film_tube_R_10L8ch": ("film", "tube", 8, 10, 2, 50057),
    "film_trans_A_10L8ch": ("film", "trans", 8, 10, 2, 50247),
    "film_trans_B_10L8ch": ("film", "trans", 8, 10, 2, 50187),
}
GAINS = {"tube": [-22, -16, -10, -4, 0, 4, 10, 16, 22],
         "trans": [-24, -18, -12, -6, 0, 4, 10, 16, 20, 24]}
RANGE = {"tube": (-22, 22), "trans": (-24, 24)}


def shape(v):
    s = []
    while isinstance(v, list):
        s.append(len(v))
        v = v[0]
    return s


def numbers(v):
    if isinstance(v, list):
        for e in v:
            yield from numbers(e)
    else:
        yield v


def tensors(kind, n, layers, inputs):
    if kind == "lstm":
        return {"lstm.weight_ih_l0": [4 * n, inputs], "lstm.weight_hh_l0": [4 * n, n],
                "lstm.bias_ih_l0": [4 * n], "lstm.bias_hh_l0": [4 * n],
                "linear.weight": [1, n], "linear.bias": [1]}
    t = {"res_proj.weight": [n, 2, 1], "res_proj.bias": [n], "film.weight": [2 * layers * n, 1],
         "film.bias": [2 * layers * n], "linear.weight": [1, n], "linear.bias": [1]}
    for l in range(layers):
        t[f"conv{l}.weight"] = [n, 2 if l == 0 else n, 3]
        t[f"conv{l}.bias"] = [n]
    return t


def check_document(name, path, fresh=False):
    """fresh: made by the pipeline as it is now, not a document committed before it."""
    kind, stage, n, layers, inputs, ref_size = CATALOGUE[name]
    raw = open(path, "rb").read()
    text = raw.decode("utf-8")
    doc = json.loads(text)
    assert 0.6 * ref_size < len(raw) < 1.6 * ref_size, f"{name}: {len(raw)} bytes"
    if kind in ("filter", "clipper"):
        assert "\r\n" in text and "\n  \"" in text.replace("\r\n", "\n")
        assert "\n" not in text.replace("\r\n", "")
    else:
        assert "\n" not in text and "\r" not in text
        assert ", " in text and ": " in text and ",\"" not in text
    if kind in ("lstm", "film"):
        meta = doc.pop("__metadata__")
        assert {k: shape(v) for k, v in doc.items()} == tensors(kind, n, layers, inputs)
        assert all(isinstance(x, float) and math.isfinite(x) for v in doc.values() for x in numbers(v))
        assert isinstance(meta["norm_factor"], float) and 0.05 < meta["norm_factor"] < 20
        assert meta["residual"] is (kind == "film" or inputs == 2)
        assert meta["architecture"] == ("LSTM" if kind == "lstm" else "FiLMHybrid")
        assert meta["input_size"] == inputs
        assert (meta["gain_min_db"], meta["gain_max_db"]) == RANGE[stage]
        assert isinstance(meta["best_loss"], float) and isinstance(meta["best_loss_mode"], str)
        info = meta["training_info"]
        assert isinstance(info["epochs_trained"], int)
        if fresh or "build_hash" in meta:  # reproducible: what it is made from, not when
            assert re.fullmatch("[0-9a-f]{64}", meta["build_hash"])
            assert not [k for k in list(meta) + list(info) if k.endswith("_at") or "time" in k or "date" in k]
        assert isinstance(info["lr_at_best"], float) and isinstance(info["best_esr"], float)
        if kind == "lstm":
            assert (meta["hidden_size"], meta["num_layers"]) == (n, 1)
        else:
            assert (meta["conv_channels"], meta["num_layers"], meta["kernel_size"]) == (n, layers, 3)
            assert meta["dilations"] == [2 ** (l % 10) for l in range(layers)]
    elif kind == "static":
        if fresh:
            assert re.fullmatch("[0-9a-f]{64}", doc["build_hash"])
        assert doc["table_size"] == 2048 and (doc["amp_min"], doc["amp_max"]) == (-1, 1)
        assert (doc["gain_min_db"], doc["gain_max_db"]) == RANGE[stage]
        assert isinstance(doc["norm_factor"], float)
        lo, hi = RANGE[stage]
        assert [c["gain_db"] for c in doc["curves"]] == GAINS[stage]
        for c in doc["curves"]:
            assert c["gain_norm"] == pytest.approx((c["gain_db"] - lo) / (hi - lo), abs=1e-6)
            curve, f1 = c["curve"], c["curve_f1"]
            assert len(curve) == len(f1) == 2048 and f1[0] == 0
            # running trapezoid integral over u = (x + 1) / 2
            acc = 0.0
            for k in range(1, 2048):
                acc += (curve[k] + curve[k - 1]) / (2 * 2047)
            assert f1[-1] == pytest.approx(acc, rel=1e-4, abs=1e-5)
            # the curve must shape, not invert, the signal
            assert curve[-1] > curve[0]
    elif kind == "expansion":
        if fresh:
            assert re.fullmatch("[0-9a-f]{64}", doc["build_hash"])
        assert doc["table_size"] == 2048 and len(doc["diff_curve"]) == 2048
        assert 0.1 < doc["norm_factor_R"] < 10 and 0.1 < doc["norm_factor_L"] < 10
        assert (doc["amp_min"], doc["amp_max"]) == (-1, 1)
        assert max(abs(v) for v in doc["diff_curve"]) < 0.5
    elif kind == "filter":
        keys = {"tube_lpf_L": "LPF", "tube_hpf_L": "HPF", "tube_lpf_R": "LPF", "tube_hpf_R": "HPF",
                "tube_lpf": "LPF", "tube_hpf": "HPF", "xfmr_hpf_A": "HPF", "xfmr_hpf_B": "HPF",
                "xfmr_hpf": "HPF"}
        assert {k: v["type"] for k, v in doc.items()} == keys
        for k, v in doc.items():
            assert v["Q"] > 0 and (v["fc"] > 1000 if v["type"] == "LPF" else 0.1 < v["fc"] < 100)
        for kind_ in ("tube_lpf", "tube_hpf"):
            assert doc[kind_]["fc"] == pytest.approx((doc[kind_ + "_L"]["fc"] + doc[kind_ + "_R"]["fc"]) / 2)
    elif kind == "clipper":
        assert doc == {"model": "tanh_asym_dual",
                       "description": "Dual Cold/Hot asymmetric tanh. clipThreshold (sat 0\u21921) "
                                      "morphs a_pos/a_neg from Cold to Hot character.",
                       "cold": {"a_pos": 1.069902, "a_neg": 1.09538},
                       "hot": {"a_pos": 1.292183, "a_neg": 1.414119},
                       "noise_floor_db": -75.79}


@pytest.mark.parametrize("name", sorted(CATALOGUE))
def test_committed_document(name):
    path = os.path.join(REPO, "resources", name + ".json")
    assert os.path.exists(path), "every document ships: " + path
    check_document(name, path)


def test_quick_build_writes_every_document_in_format(quick_build):
    written = sorted(f[:-5] for f in os.listdir(quick_build["res"]) if f.endswith(".json"))
    assert written == sorted(CATALOGUE)
    for name in written:
        check_document(name, os.path.join(quick_build["res"], name + ".json"), fresh=True)
