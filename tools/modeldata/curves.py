"""Learning curves of the tube networks: validation, test and training figures
against updates, up to 16 times a document's update count, on today's training
material and on twice as much.

Each run trains one network from scratch with the document's recipe, its learning
rate decaying over the run's own length: x1 is the document's schedule, x16 the same
decay stretched over sixteen times the updates (evaluated on the way), x4 an anchor
for what a shorter schedule reaches. The runs take turns, the one with the fewest
updates first, so every curve grows together; the x4 runs start once the others are
done. Every run checkpoints every few minutes and after each evaluation point, and
every point is written to the results file as soon as it is measured, so the
command picks up where it was stopped when started again.
"""
from __future__ import annotations

import dataclasses
import fcntl
import json
import os
import time
from dataclasses import dataclass

import numpy as np

from . import data
from .build import REPO, WORK, Logger, read_doc, write_atomic
from .catalogue import BY_NAME, build_hash

RESULTS = os.path.join(REPO, "tools", "modeldata", "results", "curves.json")
# The update counts the study scales: the documents' when it began (its x16 is what
# these two networks train for now).
BASE_STEPS = {"model_tube_R_lstm_sd": 1400, "film_tube_R_10L8ch": 1500}
NETWORKS = tuple(BASE_STEPS)
TRAIN_ROWS = 72   # training segments measured at every point (the fit, against the held-out sets)


@dataclass(frozen=True)
class Run:
    doc: str
    material: int   # times today's training material
    scale: int      # updates as a multiple of the document's
    phase: int = 0  # a later phase starts once every run of the earlier ones is done

    @property
    def name(self) -> str:
        return f"{self.doc}_m{self.material}_x{self.scale}"

    def steps(self, quick=False) -> int:
        return (4 if quick else BASE_STEPS[self.doc]) * self.scale

    def points(self, quick=False) -> list:
        """Evaluation points: quarters of the document's count, then every multiple of it."""
        base = 4 if quick else BASE_STEPS[self.doc]
        return sorted({base // 4, base // 2, 3 * base // 4} | {k * base for k in range(1, self.scale + 1)})


RUNS = tuple(Run(d, m, s, p) for p, s in ((0, 1), (0, 16), (1, 4)) for d in NETWORKS for m in (1, 2))


def _load(path) -> dict:
    r = read_doc(path)
    return r if isinstance(r, dict) and "runs" in r else {"runs": {}}


def _save(path, results):
    write_atomic(path, json.dumps(results, indent=1, sort_keys=True) + "\n")


def _done(results, run, quick) -> bool:
    pts = results["runs"].get(run.name, {}).get("points", [])
    return bool(pts) and pts[-1]["step"] >= run.steps(quick)


def _steps_done(results, run) -> int:
    pts = results["runs"].get(run.name, {}).get("points", [])
    return pts[-1]["step"] if pts else 0


def _train_rows(sets) -> np.ndarray:
    n = len(sets["x"])
    return np.unique(np.linspace(0, n - 1, min(TRAIN_ROWS, n)).round().astype(int))


def _point(tr, sets, rows) -> dict:
    """Validation (from the trainer's last validation), test and training figures now."""
    from . import analysis, train
    pred = tr.as_hardware(sets["xt"], sets["ct"])
    test = train.by_drive(pred, sets["xt"], sets["ct"], sets["yt"])
    d1 = analysis.drive_report(tr, sets, 1.0, pred=pred)
    for t in d1["tones"]:  # the level curves are for the documentation's figures, not every point
        del t["level_ms"], t["level_hardware"], t["level_network"]
    x, c, y = sets["x"][rows], sets["c"][rows], sets["y"][rows]
    ptrain = tr.as_hardware(x, c)
    loud = c >= 0.75
    return {
        "step": tr.step, "seconds": round(tr.elapsed, 1), "lr": tr.lr_at(tr.step),
        "val": tr.last_val, "val_by_drive": tr.val_figures, "test": test,
        "test_mean_coloration_esr": float(np.mean([v["coloration_esr"] for v in test.values()])),
        # where the drive-1 error lies (tools/modeldata/analysis.py)
        "drive1": d1,
        "train": {"esr": train.esr(ptrain, y.astype(np.float64)),
                  "coloration_esr": train.esr(ptrain - x, (y - x).astype(np.float64)),
                  "coloration_esr_drive_above_0.75":
                      train.esr(ptrain[loud] - x[loud], (y[loud] - x[loud]).astype(np.float64))},
    }


def run_curves(work=WORK, results_path=RESULTS, runs=RUNS, log=print, quick=False,
               stop_after=None, lock=True):
    """Runs (or resumes) the study until every run is done. stop_after: return after
    that many evaluation points (for trials); lock: refuse to run twice at once."""
    import torch
    from . import train
    torch.set_num_threads(1)
    os.makedirs(os.path.join(work, "curves"), exist_ok=True)
    # Checkpoints live beside the results and are committed with them: the study runs over
    # several sessions, and a session may start on a machine without the previous one's files.
    checkpoints = os.path.splitext(os.path.abspath(results_path))[0] + "-checkpoints"
    os.makedirs(checkpoints, exist_ok=True)
    lock_file = open(os.path.join(work, "curves", "lock"), "w")
    if lock:
        try:
            fcntl.flock(lock_file, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError:
            log("curves: another run of the study holds the lock; stopping")
            return _load(results_path)
    results = _load(results_path)
    sets, trainers = {}, {}
    measured = 0
    while True:
        todo = [r for r in runs if not _done(results, r, quick)]
        if not todo:
            break
        phase = min(r.phase for r in todo)
        r = min((r for r in todo if r.phase == phase), key=lambda r: (_steps_done(results, r), runs.index(r)))
        if r not in trainers:
            if r.material not in sets:
                sets[r.material] = data.dataset("tube", work, quick, None, log, r.material)
            # the curves are of the weights of each update, as the study measured from its
            # start, whatever average the document's recipe judges since
            doc = dataclasses.replace(BY_NAME[r.doc], weight_average=0.0)
            steps = r.steps(quick)
            tr = train.Trainer(doc, sets[r.material], quick, work, log, key=r.name, steps=steps,
                               eval_at=r.points(quick), ckpt=os.path.join(checkpoints, r.name + ".pt"))
            tr.label = r.name
            entry = results["runs"].setdefault(r.name, {"network": r.doc, "material": r.material,
                                                        "scale": r.scale, "steps": steps,
                                                        "points": [], "recipes": []})
            # the recipe as loaded now: a change of sources mid-run shows here
            recipe = {"from_step": None, "build_hash": build_hash(BY_NAME[r.doc]), "tools": sets[r.material]["tools"]}
            rows = _train_rows(sets[r.material])

            def record(t, v, r=r, rows=rows):
                nonlocal measured
                e = results["runs"][r.name]
                e["points"] = [p for p in e["points"] if p["step"] != t.step] + [_point(t, sets[r.material], rows)]
                e["points"].sort(key=lambda p: p["step"])
                _save(results_path, results)
                measured += 1
                log(f"{r.name}: step {t.step} val {v:.4f} test d=1 coloration "
                    f"{e['points'][-1]['test']['1']['coloration_esr']:.4f}")
            tr.on_eval = record
            tr.resume()
            recipe["from_step"] = tr.step
            if not entry["recipes"] or entry["recipes"][-1]["build_hash"] != recipe["build_hash"] \
                    or entry["recipes"][-1]["tools"] != recipe["tools"]:
                entry["recipes"].append(recipe)
                _save(results_path, results)
            trainers[r] = tr
        tr = trainers[r]
        nxt = next((p for p in tr.eval_at if p > tr.step), tr.steps)
        tr.advance(nxt)
        tr.save()
        if tr.step >= tr.steps:
            del trainers[r]  # its memory goes back; the checkpoint stays with the results
        if stop_after is not None and measured >= stop_after:
            break
    return results


def status(results_path=RESULTS, runs=RUNS) -> list:
    results = _load(results_path)
    lines = []
    for r in runs:
        pts = results["runs"].get(r.name, {}).get("points", [])
        last = pts[-1] if pts else None
        lines.append(f"{r.name:34} {last['step'] if last else 0:6}/{r.steps():<6} "
                     + (f"val {last['val']:.4f}  test d=1 col {last['test']['1']['coloration_esr']:.4f}  "
                        f"{last['seconds']:.0f}s" if last else "not started"))
    return lines


def plot(results_path=RESULTS, path=None):
    """Validation and test figures against updates, one panel per network."""
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    results = _load(results_path)
    path = path or os.path.join(WORK, "learning_curves.png")
    fig, axs = plt.subplots(2, len(NETWORKS), figsize=(6 * len(NETWORKS), 8), squeeze=False)
    for col, net in enumerate(NETWORKS):
        for name, e in sorted(results["runs"].items()):
            if e["network"] != net or not e["points"]:
                continue
            steps = [p["step"] for p in e["points"]]
            lab = f"material x{e['material']}, schedule x{e['scale']}"
            ls = "-" if e["material"] == 1 else "--"
            axs[0][col].loglog(steps, [p["val"] for p in e["points"]], ls, marker="o", ms=3, label=lab + " val")
            axs[0][col].loglog(steps, [p["train"]["coloration_esr"] for p in e["points"]], ls, marker="x",
                               ms=3, lw=0.8, label=lab + " train")
            axs[1][col].loglog(steps, [p["test"]["1"]["esr"] for p in e["points"]], ls, marker="o", ms=3,
                               label=lab + " output ESR")
            axs[1][col].loglog(steps, [p["test"]["1"]["coloration_esr"] for p in e["points"]], ls,
                               marker="s", ms=3, lw=0.8, label=lab + " coloration ESR")
        axs[0][col].set_title(f"{net}: validation, training rows", fontsize=10)
        axs[1][col].set_title(f"{net}: test set at drive 1", fontsize=10)
        axs[0][col].set_ylabel("mean coloration ESR")
        axs[1][col].set_ylabel("ESR")
        for ax in axs[:, col]:
            ax.set_xlabel("updates")
            ax.grid(alpha=0.3, which="both")
            ax.legend(fontsize=6)
    fig.tight_layout()
    os.makedirs(os.path.dirname(path), exist_ok=True)
    fig.savefig(path, dpi=90)
    plt.close(fig)
    return path


def main(args, log=None):
    log = log or Logger(args.log)
    if args.status:
        print("\n".join(status(args.results or RESULTS)))
        return 0
    if args.plot:
        print(plot(args.results or RESULTS, args.plot))
        return 0
    t0 = time.time()
    run_curves(args.work, args.results or RESULTS, log=log)
    log(f"curves: finished this session in {time.time() - t0:.0f}s")
    return 0
