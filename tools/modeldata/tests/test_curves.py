"""The learning-curve study resumes where it was stopped and ends as one run would."""
import json

from tools.modeldata import curves

RUNS = (curves.Run("model_tube_R_lstm_sd", 1, 2), curves.Run("film_tube_R_10L8ch", 2, 2),
        curves.Run("model_tube_R_lstm_sd", 1, 1, phase=1))


def _figures(results):
    return {name: [{k: v for k, v in p.items() if k != "seconds"} for p in e["points"]]
            for name, e in results["runs"].items()}


def test_a_stopped_study_resumes_and_ends_as_an_uninterrupted_one(tmp_path):
    quiet = lambda m: None
    whole = curves.run_curves(str(tmp_path / "w1"), str(tmp_path / "c1.json"), RUNS, quiet, quick=True)
    path = str(tmp_path / "c2.json")
    first = curves.run_curves(str(tmp_path / "w2"), path, RUNS, quiet, quick=True, stop_after=3)
    steps = {n: [p["step"] for p in e["points"]] for n, e in first["runs"].items()}
    # the runs took turns, the one with the fewest updates first; the later phase waited
    assert steps == {"model_tube_R_lstm_sd_m1_x2": [2], "film_tube_R_10L8ch_m2_x2": [1, 2]}
    again = curves.run_curves(str(tmp_path / "w2"), path, RUNS, quiet, quick=True)
    assert _figures(again) == _figures(whole) == _figures(json.load(open(path)))
    for r in RUNS:
        pts = whole["runs"][r.name]["points"]
        assert [p["step"] for p in pts][-1] == r.steps(quick=True)
        assert all(set(p["test"]) == {"0", "0.5", "1"} and "varying_gain" in p["drive1"] for p in pts)
    assert again["runs"]["model_tube_R_lstm_sd_m1_x2"]["recipes"][0]["from_step"] == 0
