"""Quick build end to end: documents, figures, fixtures and resuming."""
import dataclasses
import json
import os

import numpy as np
import pytest

from tools.modeldata import build, catalogue, fixtures, measure
from tools.modeldata.catalogue import CATALOGUE, smaller


def test_every_network_has_held_out_figures_at_three_drives(quick_build):
    results = json.load(open(quick_build["results"]))
    for d in CATALOGUE:
        if d.kind not in ("lstm", "film"):
            continue
        test = results[d.name]["test"]
        expected = {"0.5"} if d.inputs == 1 else {"0", "0.5", "1"}
        assert set(test) == expected, d.name
        for fig in test.values():
            assert np.isfinite(fig["esr"]) and np.isfinite(fig["coloration_esr"])
        # built side by side, a grown network still waited for the one it grows from
        base = smaller(d) if d.grown else None
        assert results[d.name]["grown_from"] == (base and (base.hidden or base.channels)), d.name
    assert set(results["static_curves_trans_A"]["static_esr"]) == {"0.0", "0.5", "1.0"}


def test_evaluating_again_reproduces_the_builds_figures(quick_build, tmp_path):
    before = json.load(open(quick_build["results"]))
    results_path = str(tmp_path / "m.json")
    (tmp_path / "m.json").write_text(json.dumps(before))
    after = build.reevaluate(quick_build["res"], quick_build["work"], results_path, quick=True,
                             only=["model_trans_A_lstm_sd", "film_tube_R", "default_model"])
    for name in ("model_trans_A_lstm_sd", "film_tube_R", "default_model"):
        for drive, fig in before[name]["test"].items():
            for k in ("esr", "coloration_esr"):
                assert after[name]["test"][drive][k] == pytest.approx(fig[k], rel=1e-4), (name, drive, k)
    assert after["film_trans_B"] == before["film_trans_B"]  # not asked for


def test_fixtures_reproduce_the_documents_forward_pass(quick_build):
    for name in fixtures.REFERENCE_DOCS:
        fix = json.load(open(fixtures.fixture_path(quick_build["fix"], name)))
        doc = json.load(open(os.path.join(quick_build["res"], name + ".json")))
        x = np.array(fix["input"], np.float32)
        assert len(x) == fixtures.LENGTH and fix["document"] == name + ".json"
        nf = doc["__metadata__"]["norm_factor"]
        head, stage, _, _ = fixtures.forward(doc, x, fix["cond"])
        np.testing.assert_allclose(fix["head"], head, atol=1e-6)
        through = x if doc["__metadata__"].get("residual", False) else 0.0
        np.testing.assert_allclose(fix["stage"], nf * np.array(fix["head"]) + through, atol=1e-5)
        assert np.std(fix["head"]) > 0


def test_side_by_side_a_network_waits_for_its_data_and_its_base(quick_build, tmp_path):
    B = build.BY_NAME
    t64, t96 = B["model_tube_R_lstm_sd_64"], B["model_tube_R_lstm_sd_96"]
    tube_data = {("tube", None, t96.drives)}
    cases = [  # document, unfinished documents, data still being made, may start
        (t96, {t64}, set(), False),
        (t96, set(), set(), True),
        (t96, set(), tube_data, False),
        (t64, {B["model_tube_R_lstm_sd"]}, set(), False),
        (dataclasses.replace(t64, grown=False), {B["model_tube_R_lstm_sd"]}, set(), True),
        (B["film_trans_A"], {B["film_trans_A_10L8ch"]}, set(), False),
        (B["film_trans_A"], {B["film_tube_R_10L8ch"]}, set(), True),
        (B["static_curves_tube_R"], set(), tube_data, True),
    ]
    for d, unfinished, data, expected in cases:
        assert build._startable(d, unfinished, data) == expected, (d.name, unfinished, data)
    results = build.build(out_dir=str(tmp_path / "res"), work=quick_build["work"],
                          results_path=str(tmp_path / "m.json"), docs_dir="", fixtures_dir="",
                          quick=True, only=[t96.name, t64.name], log=lambda m: None, jobs=2)
    # the missing base is made first: the hash of a grown network stands for its base's recipe
    assert results[t96.name]["grown_from"] == 64 and results[t64.name]["grown_from"] == 32
    assert sorted(os.listdir(tmp_path / "res")) == sorted(d.file for d in (B["model_tube_R_lstm_sd"], t64, t96))


def test_resume_rebuilds_only_missing_broken_or_stale_documents(quick_build, tmp_path):
    res = quick_build["res"]
    # work on a copy so the shared build stays intact
    out = tmp_path / "res"
    out.mkdir()
    for f in os.listdir(res):
        (out / f).write_bytes(open(os.path.join(res, f), "rb").read())
    (out / "filter_coefficients.json").write_text('{"tube_lpf": ')
    os.remove(out / "clipper_params.json")
    # trained with another choice of crops than the catalogue now asks for
    stale = json.load(open(out / "model_tube_R_lstm_sd.json"))
    other = 0.5 if stale["__metadata__"]["training_info"]["coloration_pick"] != 0.5 else 0.0
    stale["__metadata__"]["training_info"]["coloration_pick"] = other
    (out / "model_tube_R_lstm_sd.json").write_text(json.dumps(stale))
    before = {f: os.path.getmtime(out / f) for f in os.listdir(out)}
    logs = []
    build.build(out_dir=str(out), work=quick_build["work"], results_path=str(tmp_path / "m.json"),
                docs_dir="", fixtures_dir="", quick=True, log=logs.append)
    rebuilt = sorted(l.split(":")[0] for l in logs if l.endswith("building"))
    assert rebuilt == ["clipper_params", "filter_coefficients", "model_tube_R_lstm_sd"]
    for f, t in before.items():
        if f not in ("filter_coefficients.json", "model_tube_R_lstm_sd.json"):
            assert os.path.getmtime(out / f) == t
    assert json.load(open(out / "filter_coefficients.json"))["tube_lpf"]["type"] == "LPF"


def test_two_builds_from_scratch_are_byte_identical(quick_build, tmp_path):
    """No time stamp, no wall-clock stop and no dependence on the order the documents
    were made in: one at a time here, two side by side in the shared build."""
    out = tmp_path / "res"
    build.build(out_dir=str(out), work=str(tmp_path / "work"), results_path=str(tmp_path / "m.json"),
                docs_dir="", fixtures_dir="", quick=True, log=lambda m: None, jobs=1)
    names = sorted(os.listdir(quick_build["res"]))
    assert sorted(os.listdir(out)) == names and len(names) == len(CATALOGUE)
    differ = [n for n in names if (out / n).read_bytes() != open(os.path.join(quick_build["res"], n), "rb").read()]
    assert differ == []
    # run facts, time stamps included, go to the metrics file
    assert all("trained_at" in e for n, e in json.load(open(tmp_path / "m.json")).items()
               if n in build.BY_NAME and build.BY_NAME[n].kind in ("lstm", "film"))


NETWORKS = {d.name for d in CATALOGUE if d.kind in ("lstm", "film")}
TUBE_LSTM = {"model_tube_R_lstm_sd", "model_tube_R_lstm_sd_64", "model_tube_R_lstm_sd_96"}


def _entry_change(name, **change):
    def apply(monkeypatch):
        new = dataclasses.replace(catalogue.BY_NAME[name], **change)
        entries = [new if d.name == name else d for d in CATALOGUE]
        for module in (catalogue, build):
            monkeypatch.setattr(module, "CATALOGUE", entries)
        monkeypatch.setitem(catalogue.BY_NAME, name, new)
    return apply


def _source_change(changed):
    def apply(monkeypatch):
        read = catalogue.source
        monkeypatch.setattr(catalogue, "source", lambda n: read(n) + (b"\n# edit" if n == changed else b""))
    return apply


def _clipper_change(monkeypatch):
    monkeypatch.setitem(measure.CLIPPER, "noise_floor_db", -70.0)


@pytest.mark.parametrize("change,expected", [
    (lambda mp: None, set()),
    (_entry_change("model_tube_R_lstm_sd", steps=1401), TUBE_LSTM),
    (_entry_change("film_trans_A_10L8ch", onset_share=0.5),
     {"film_trans_A_10L8ch", "film_trans_A", "film_trans_A_plus"}),
    (_entry_change("default_model", steps=1), {"default_model"}),
    (_entry_change("model_trans_B_lstm_sd_96", grown=False), {"model_trans_B_lstm_sd_96"}),
    (_source_change("train.py"), NETWORKS),
    (_source_change("signals.py"), NETWORKS),
    (_source_change("saturation.py"), NETWORKS),
    (_source_change("measure.py"), NETWORKS | {"static_curves_tube_R", "static_curves_trans_A",
                                               "static_curves_trans_B", "expansion_diff_hardware"}),
    (_clipper_change, {"clipper_params"}),
], ids=["none", "tube-lstm-steps", "film-onsets", "default-steps", "not-grown", "train.py", "signals.py",
        "saturation.py", "measure.py", "clipper"])
def test_a_changed_recipe_makes_exactly_its_dependents_stale(quick_build, monkeypatch, change, expected):
    change(monkeypatch)
    assert set(build.stale(quick_build["res"])) == expected


def test_a_fitted_document_is_current_within_the_last_digits_of_its_fit(quick_build):
    d = catalogue.BY_NAME["filter_coefficients"]
    doc = build.read_doc(os.path.join(quick_build["res"], d.file))
    assert build.current(d, doc)
    doc["xfmr_hpf_A"]["fc"] *= 1 + 1e-12     # another machine's arithmetic
    assert build.current(d, doc)
    doc["xfmr_hpf_A"]["fc"] *= 1 + 1e-6      # another fit
    assert not build.current(d, doc)


@pytest.mark.parametrize("name", fixtures.REFERENCE_DOCS)
def test_committed_fixture_belongs_to_the_committed_document(name):
    from conftest import REPO
    fpath = fixtures.fixture_path(os.path.join(REPO, "tests", "fixtures", "models"), name)
    dpath = os.path.join(REPO, "resources", name + ".json")
    # every document and its fixture ship: a missing one is a fault
    assert os.path.exists(dpath), dpath
    assert os.path.exists(fpath), fpath
    import hashlib
    raw = open(dpath, "rb").read()
    fix = json.load(open(fpath))
    assert fix["document_sha256"] == hashlib.sha256(raw).hexdigest()
    head, stage, _, _ = fixtures.forward(json.loads(raw), np.array(fix["input"], np.float32), fix["cond"])
    np.testing.assert_allclose(fix["stage"], stage, atol=1e-5)


def test_stopping_a_build_stops_its_workers(tmp_path):
    """Killing the build must not leave trainers running that write documents later."""
    import signal
    import subprocess
    import sys
    import time
    from conftest import REPO
    script = (
        "import concurrent.futures as cf, multiprocessing as mp, os, time\n"
        "from tools.modeldata.build import _die_with_parent\n"
        "if __name__ == '__main__':\n"
        "    with cf.ProcessPoolExecutor(1, mp_context=mp.get_context('spawn'), initializer=_die_with_parent) as p:\n"
        "        print(p.submit(os.getpid).result(), flush=True)\n"
        "        p.submit(time.sleep, 60)\n"
        "        time.sleep(60)\n")
    parent = subprocess.Popen([sys.executable, "-c", script], cwd=REPO, stdout=subprocess.PIPE, text=True)
    worker = int(parent.stdout.readline())
    parent.send_signal(signal.SIGKILL)
    parent.wait()
    for _ in range(50):
        try:
            os.kill(worker, 0)
        except ProcessLookupError:
            return
        time.sleep(0.1)
    os.kill(worker, signal.SIGKILL)
    pytest.fail("the worker outlived the build")
