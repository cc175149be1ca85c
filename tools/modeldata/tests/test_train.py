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


@pytest.mark.parametrize("odd", [False, True])
def test_an_odd_stage_trains_on_inverted_crops_with_their_targets(odd, tmp_path):
    data = _data(rows=1)
    doc = dataclasses.replace(BY_NAME["model_tube_R_lstm_sd"], odd=odd)
    tr = train.Trainer(doc, data, True, str(tmp_path), log=lambda m: None)
    signs = []
    for _ in range(8):
        x, _, y, _ = tr._crop(300)
        for xr, yr in zip(x.numpy(), y.numpy()):
            # where this crop lies in the segment (either polarity), and the target with it
            k = int(np.argmin([np.abs(np.abs(data["x"][0, o:o + 300]) - np.abs(xr)).sum()
                               for o in range(len(data["x"][0]) - 299)]))
            s = float(np.sign(np.dot(xr, data["x"][0, k:k + 300])))
            np.testing.assert_array_equal(xr, s * data["x"][0, k:k + 300])
            np.testing.assert_array_equal(yr, s * data["y"][0, k:k + 300])
            signs.append(s)
    assert set(signs) == ({-1.0, 1.0} if odd else {1.0})


def _small_base(data):
    """A trained-looking 32-unit document for the 64-unit network to grow from."""
    from tools.modeldata.nets import LstmNet, state_to_json
    torch.manual_seed(9)
    doc = state_to_json(LstmNet(2, 32))
    doc["__metadata__"] = {"norm_factor": train.norm_factor(data), "hidden_size": 32}
    return doc


@pytest.mark.parametrize("name", ["model_tube_R_lstm_sd", "film_tube_R_10L8ch", "model_trans_A_lstm_sd_64",
                                  "model_trans_A_lstm_sd"])
def test_a_run_resumed_from_its_checkpoint_ends_as_an_uninterrupted_one(name, tmp_path):
    """Stopped after some updates and started again in another session (a new
    trainer), the run must end on the same weights and the same pick."""
    data = _data()
    doc = BY_NAME[name]
    init = _small_base(data) if doc.hidden == 64 else None

    def trainer(work, key="k"):
        return train.Trainer(doc, data, True, str(work), log=lambda m: None, init=init, key=key,
                             steps=6, eval_at=[2, 4, 6])
    whole = trainer(tmp_path / "a")
    whole.run()
    first = trainer(tmp_path / "b")
    first.resume()
    first.advance(2)
    first.save()
    again = trainer(tmp_path / "b")
    again.run()
    assert again.step == whole.step == 6
    for k, t in whole.net.state_dict().items():
        assert torch.equal(again.net.state_dict()[k], t), k
    assert again.best[0] == whole.best[0] and again.best[2] == whole.best[2]
    # the tube's long runs and grown networks judge a running average, which resumes too
    assert (whole.avg is None) == (name == "model_trans_A_lstm_sd")
    for k, t in (whole.avg or {}).items():
        assert torch.equal(again.avg[k], t), k
    # a checkpoint of another recipe is not resumed
    other = trainer(tmp_path / "b", key="other")
    other.resume()
    assert other.step == 0


def _with_material(rows=2, length=6000):
    """Training data and saturating material told apart by their drives (material: 2, 3)."""
    d = _data(length=length)
    rng = np.random.default_rng(8)
    xs = (rng.standard_normal((rows, length)) * 0.9).astype(np.float32)
    d.update({"xs": xs, "cs": np.arange(2, 2 + rows).astype(np.float32), "ys": np.tanh(3 * xs)})
    return d


@pytest.mark.parametrize("at,share", [(0.0, 0.0), (0.5, 0.5), (1.0, 1.0)])
def test_the_curriculum_draws_a_growing_share_of_saturating_crops(at, share, tmp_path):
    data = _with_material()
    doc = dataclasses.replace(BY_NAME["film_trans_A_10L8ch"], saturation=1.0, odd=False, symmetry=0.0)
    tr = train.Trainer(doc, data, True, str(tmp_path), log=lambda m: None, steps=100)
    tr.step = int(at * tr.steps)
    rows = 0
    picked = []
    for _ in range(50):
        x, c, y, _ = tr._crop(700)
        for xr, cr, yr in zip(x.numpy(), c.numpy(), y.numpy()):
            rows += 1
            if cr < 2:
                continue
            picked.append(cr)
            # a whole crop of one material segment, with that segment's target (its low edge undone)
            k = int(cr) - 2
            o = next(o for o in range(data["xs"].shape[1] - 699) if data["xs"][k, o] == xr[0])
            np.testing.assert_array_equal(xr, data["xs"][k, o:o + 700])
            edge_less = train.without_edge(data["ys"][k].astype(np.float64), tr.edge).astype(np.float32)
            np.testing.assert_array_equal(yr, edge_less[o:o + 700])
    assert len(picked) / rows == pytest.approx(share, abs=0.1)
    if share:
        assert set(picked) == {2.0, 3.0}


def test_a_curriculum_without_its_material_is_refused(tmp_path):
    doc = dataclasses.replace(BY_NAME["film_trans_A_10L8ch"], saturation=0.2)
    with pytest.raises(ValueError, match="saturating material"):
        train.train_document(doc, _data(), True, str(tmp_path))


def test_the_symmetry_term_makes_the_network_odd(tmp_path, monkeypatch):
    """Updates on the symmetry term alone shrink the even part of the output; the flipped
    crop is the input's polarity, not the conditioning's."""
    data = _data()
    doc = dataclasses.replace(BY_NAME["film_trans_A_10L8ch"], symmetry=1000.0, curvature=0.0, stft=0.0)
    tr = train.Trainer(doc, data, True, str(tmp_path), log=lambda m: None, steps=100)
    x = torch.tensor(data["x"][:, :3000])
    c = torch.tensor(data["c"])

    def even_share():
        with torch.no_grad():
            p = tr.net.from_silence(tr.inputs(x, c))
            q = tr.net.from_silence(tr.inputs(-x, c))
        even, odd = p + q, p - q
        even = even - even.mean(1, keepdim=True)  # a constant offset is no harmonic
        return float((even ** 2).sum() / (odd ** 2).sum())
    before = even_share()
    monkeypatch.setattr(train, "loss_part", lambda p, t, dens, rows: 0.0 * p.sum())  # the fit left out
    tr.advance(100)
    assert even_share() < 0.5 * before


def test_a_loud_saturating_row_leaves_the_other_rows_their_weight():
    """With the curriculum each group's error counts over its own energy, by its share of the
    rows: the quiet rows' loss is what it would be without the loud one, scaled by their share."""
    rng = np.random.default_rng(4)
    col = torch.tensor(rng.standard_normal((4, 300)) * np.array([[0.01], [0.01], [0.01], [3.0]]))
    sig = col * 2
    err = torch.tensor(rng.standard_normal((4, 300)) * 0.001)
    group = torch.tensor([False, False, False, True])
    dens = train.group_denominators(col, sig, group)
    quiet = train.loss_fn(col[:3] + err[:3], col[:3], col[:3], sig[:3])
    loud = train.loss_fn(col[3:] + err[3:], col[3:], col[3:], sig[3:])
    whole = train.loss_part(col + err, col, dens, 4)
    assert float(whole) == pytest.approx(float(0.75 * quiet + 0.25 * loud), rel=1e-9)
    # over one batch-wide energy the quiet rows' error would all but vanish
    assert float(train.loss_fn(col + err, col, col, sig)) < 0.01 * float(whole)
