"""Builds the documents one by one, skipping those already present and valid.

Every document is written atomically the moment it is ready, and a training
run checkpoints itself, so an interrupted build resumes where it stopped.
"""
from __future__ import annotations

import json
import os
import sys
import time

import numpy as np

from . import data, measure
from .catalogue import CATALOGUE, BY_NAME, Doc, build_hash, is_valid, recorded_hash, smaller
from .hardware import make_stage, RATE, OS

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
RESOURCES = os.path.join(REPO, "resources")
WORK = os.path.join(REPO, "tools", "modeldata", "work")
RESULTS = os.path.join(REPO, "tools", "modeldata", "results", "metrics.json")
DRIVE1 = os.path.join(REPO, "tools", "modeldata", "results", "drive1.json")
DOCS = os.path.join(REPO, "docs")
FIXTURES = os.path.join(REPO, "tests", "fixtures", "models")

PRETTY = ("filter_coefficients", "clipper_params")


def dumps(name: str, obj) -> str:
    """Model and curve documents are one line with ', ' and ': ' separators;
    the two small documents are indented by two spaces with CR LF line ends."""
    if name in PRETTY:
        return json.dumps(obj, indent=2, ensure_ascii=False).replace("\n", "\r\n")
    return json.dumps(obj, ensure_ascii=False)


def write_atomic(path: str, text: str):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8", newline="") as f:
        f.write(text)
    os.replace(tmp, path)


def read_doc(path: str):
    try:
        with open(path, encoding="utf-8") as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


def load_results(path: str) -> dict:
    r = read_doc(path)
    return r if isinstance(r, dict) else {}


def save_results(path: str, results: dict, keys=None):
    """Writes the given keys over what is on disk, so runs side by side
    (a long build and a rebuild of one document) keep each other's figures."""
    merged = load_results(path)
    for k in (keys if keys is not None else results):
        merged[k] = results[k]
    write_atomic(path, json.dumps(merged, indent=1, sort_keys=True) + "\n")


class Logger:
    def __init__(self, path=None):
        self.path = path

    def __call__(self, msg):
        line = time.strftime("%H:%M:%S ") + msg
        print(line, flush=True)
        if self.path:
            with open(self.path, "a") as f:
                f.write(line + "\n")


def hardware_figures(quick: bool) -> dict:
    """Measurements of the hardware itself for the documentation and checks."""
    out = {"harmonics": {}, "small_signal_gain_1k": {}, "loop_area": {}}
    for st in ("tube", "A", "B"):
        freq = 1000.0 if st == "tube" else 60.0
        out["harmonics"][st] = {f"{c:g}": measure.harmonics(st, c, 0.5, freq, quick=quick)
                                for c in (0.0, 0.5, 1.0)}
        stage = make_stage(st, "R")
        x = measure.sine(1000.0, 1e-3, 0.05)
        y = stage.process(x, 0.5)
        k = len(x) // 2
        out["small_signal_gain_1k"][st] = float(np.sqrt(np.sum(y[k:] ** 2) / np.sum(x[k:] ** 2)))
    for pat in ("A", "B"):
        out["loop_area"][pat] = loop_area(pat, 0.5)
    return out


def loop_area(pattern: str, cond: float, freq: float = 50.0) -> float:
    """Area of the steady B-H loop (J/m^3 per cycle) for a full-scale tone."""
    st = make_stage(pattern, "R")
    period = int(RATE / freq)
    x = measure.sine(freq, 1.0, 8 * period / RATE)
    rec = st.bh_loop(x, cond)[-period * OS:]
    h, b = rec[:, 0], rec[:, 1]
    return float(abs(0.5 * np.sum(h * np.roll(b, -1) - np.roll(h, -1) * b)))


def _fixed_format(d: Doc):
    """The filter and clipper documents, whose content is fixed in full (no room for a
    build hash): they cost nothing to make, so what is on disk is compared with them."""
    if d.kind == "filter":
        return measure.filter_doc()
    return dict(measure.CLIPPER), None


# The filter fit's last digits move with the machine's arithmetic (BLAS threads, CPU);
# a document within this of what the sources make now is current.
FIXED_FORMAT_RTOL = 1e-9


def _close(a, b) -> bool:
    if isinstance(a, dict) and isinstance(b, dict):
        return a.keys() == b.keys() and all(_close(a[k], b[k]) for k in a)
    if isinstance(a, list) and isinstance(b, list):
        return len(a) == len(b) and all(_close(x, y) for x, y in zip(a, b))
    if isinstance(a, float) and isinstance(b, (int, float)) and not isinstance(b, bool):
        return abs(a - b) <= FIXED_FORMAT_RTOL * max(abs(a), abs(b))
    return a == b


def current(d: Doc, doc) -> bool:
    """Present, well formed and made from the catalogue entry and sources as they are now."""
    if not is_valid(d, doc):
        return False
    if d.kind in ("filter", "clipper"):
        return _close(json.loads(dumps(d.name, _fixed_format(d)[0])), doc)
    return recorded_hash(doc) == build_hash(d)


def stale(out_dir=RESOURCES, catalogue=None) -> list:
    """Names of the documents a build would make: missing, broken or stale ones."""
    return [d.name for d in (catalogue or CATALOGUE)
            if not current(d, read_doc(os.path.join(out_dir, d.file)))]


def training_dir(results_path: str) -> str:
    """Where a build's training runs checkpoint: beside its results, so they are committed
    with them and a run carries on from any machine a later session starts on."""
    return os.path.splitext(os.path.abspath(results_path))[0] + "-training"


def build_one(d: Doc, quick: bool, work: str, results: dict, log, out_dir=RESOURCES,
              runs: str | None = None) -> dict:
    from . import train  # torch is only needed for networks
    key = build_hash(d)
    if d.kind == "static":
        doc = measure.static_curves_doc(d.stage, quick)
        doc["build_hash"] = key
        lc = measure.level_compensation(doc)
        results[d.name] = {"static_esr": measure.static_esr(doc, d.stage, quick=quick)}
        if d.stage != "tube":  # the plug-in levels only its transformer networks
            results[d.name]["level_compensation"] = [min(lc), max(lc)]
        return doc
    if d.kind == "expansion":
        doc = measure.expansion_doc(quick)
        doc["build_hash"] = key
        a1, a2 = measure.expansion_poly(doc)
        results[d.name] = {"linear": a1, "quadratic": a2}
        return doc
    if d.kind in ("filter", "clipper"):
        doc, rms = _fixed_format(d)
        if rms is not None:
            results[d.name] = {"fit_rms_db": rms}
        return doc
    sets = training_sets(d, work, quick, log)
    base = smaller(d) if d.grown else None
    init = read_doc(os.path.join(out_dir, base.file)) if base else None
    if base is not None and not current(base, init):
        raise RuntimeError(f"{d.name} grows from {base.name}, which is missing or stale")
    body, info = train.train_document(d, sets, quick, runs or work, log, init, key)
    results[d.name] = info
    return body


def training_sets(d: Doc, work: str, quick: bool, log) -> dict:
    """A network's training, validation and test sets, with the saturating material when its
    recipe has a curriculum."""
    stage, fixed, drives = _data_key(d)
    sets = data.dataset(stage, work, quick, fixed_cond=fixed, log=log, drives=drives)
    if d.saturation:
        from . import saturation
        sets = dict(sets, **saturation.material(stage, sets["x"], work, quick, log))
    return sets


def build(out_dir=RESOURCES, work=WORK, results_path=RESULTS, docs_dir=DOCS,
          fixtures_dir=FIXTURES, quick=False, only=None, force=False, log=None, jobs=1):
    log = log or Logger()
    os.makedirs(work, exist_ok=True)
    results = load_results(results_path)
    if "hardware" not in results or force:
        t0 = time.time()
        results["hardware"] = hardware_figures(quick)
        save_results(results_path, results, ["hardware"])
        log(f"hardware figures {time.time() - t0:.0f}s")
    todo = [d for d in CATALOGUE if (not only or d.name in only)
            and (force or not current(d, read_doc(os.path.join(out_dir, d.file))))]
    # a network grows from the current form of its base: a stale base is made first
    for d in list(todo):
        base = smaller(d) if d.grown else None
        while base is not None and base not in todo and not current(base, read_doc(os.path.join(out_dir, base.file))):
            todo.append(base)
            base = smaller(base) if base.grown else None
    todo.sort(key=CATALOGUE.index)

    def finished(d, entry, seconds):
        results[d.name] = entry
        results[d.name]["build_seconds"] = round(seconds, 1)
        save_results(results_path, results, [d.name])
        log(f"{d.name}: written ({os.path.getsize(os.path.join(out_dir, d.file))} bytes, {seconds:.0f}s)")
        if fixtures_dir:
            from . import fixtures
            fixtures.refresh(out_dir, fixtures_dir, log)
        if docs_dir and not quick:
            _docs(out_dir, results_path, docs_dir, log)

    if jobs > 1 and len(todo) > 1:
        _build_parallel(todo, jobs, quick, work, out_dir, log, finished, training_dir(results_path))
    else:
        for d in todo:
            t0 = time.time()
            entry = _build_and_write(d, quick, work, out_dir, log, training_dir(results_path))
            finished(d, entry, time.time() - t0)
    if docs_dir:
        _docs(out_dir, results_path, docs_dir, log)
    return results


def _build_and_write(d: Doc, quick, work, out_dir, log, runs) -> dict:
    log(f"{d.name}: building")
    entry = {}
    body = build_one(d, quick, work, entry, log, out_dir, runs)
    write_atomic(os.path.join(out_dir, d.file), dumps(d.name, body))
    if d.kind in ("lstm", "film"):
        from .train import checkpoint_path
        try:  # only now: a stop before the write resumes from it
            os.remove(checkpoint_path(runs, d.name))
        except FileNotFoundError:
            pass
    return entry.get(d.name, {})


def _worker(name, quick, work, out_dir, log_path, runs):
    t0 = time.time()
    return _build_and_write(BY_NAME[name], quick, work, out_dir, Logger(log_path), runs), time.time() - t0


def _worker_data(stage, fixed, drives, quick, work, log_path):
    data.dataset(stage, work, quick, fixed_cond=fixed, log=Logger(log_path), drives=drives)


def _die_with_parent():
    """A worker must not outlive a build that was stopped: it would go on
    training and write documents the stopped build no longer accounts for."""
    try:
        import ctypes
        import signal
        ctypes.CDLL("libc.so.6", use_errno=True).prctl(1, int(signal.SIGTERM))  # PR_SET_PDEATHSIG
    except (OSError, AttributeError):
        pass


def _build_parallel(todo, jobs, quick, work, out_dir, log, finished, runs):
    """Documents in separate processes, one per core. A network waits for its
    stage's training data and for the smaller network it grows from."""
    import concurrent.futures as cf
    import multiprocessing as mp
    log_path = getattr(log, "path", None)
    data_keys = sorted({_data_key(d) for d in todo if d.kind in ("lstm", "film")}, key=str)
    waiting = list(todo)
    with cf.ProcessPoolExecutor(jobs, mp_context=mp.get_context("spawn"),
                                initializer=_die_with_parent) as pool:
        running = {pool.submit(_worker_data, *k, quick, work, log_path): k for k in data_keys}
        pending_data = set(data_keys)
        while running:
            done, _ = cf.wait(running, return_when=cf.FIRST_COMPLETED)
            for f in done:
                what = running.pop(f)
                result = f.result()  # a failed document stops the build
                if isinstance(what, Doc):
                    finished(what, *result)
                else:
                    pending_data.discard(what)
            busy = {w for w in running.values() if isinstance(w, Doc)}
            for d in list(waiting):
                if len(running) >= jobs:
                    break
                if _startable(d, busy | set(waiting), pending_data):
                    waiting.remove(d)
                    running[pool.submit(_worker, d.name, quick, work, out_dir, log_path, runs)] = d
                    busy.add(d)
            if not running and waiting:
                raise RuntimeError(f"cannot schedule {[d.name for d in waiting]}")


def _startable(d: Doc, unfinished: set, pending_data: set) -> bool:
    """Whether d can start while the unfinished documents are still to come."""
    base = smaller(d) if d.grown else None
    if base is not None and base in unfinished:
        return False
    return d.kind not in ("lstm", "film") or _data_key(d) not in pending_data


def _data_key(d: Doc):
    return (d.stage, 0.5 if d.inputs == 1 else None, d.drives)


def reevaluate(out_dir=RESOURCES, work=WORK, results_path=RESULTS, quick=False, only=None, log=print):
    """Measures the built networks again on the current held-out set."""
    from . import train
    results = load_results(results_path)
    for d in CATALOGUE:
        if d.kind not in ("lstm", "film") or (only and d.name not in only):
            continue
        body = read_doc(os.path.join(out_dir, d.file))
        if not is_valid(d, body):
            continue
        stage, fixed, _ = _data_key(d)
        t0 = time.time()
        figures = train.evaluate_document(d, body, data.dataset(stage, work, quick, fixed, log), quick)
        results.setdefault(d.name, {})["test"] = figures
        save_results(results_path, results, [d.name])
        log(f"{d.name}: evaluated ({time.time() - t0:.0f}s)")
    return results


def _docs(out_dir, results_path, docs_dir, log):
    from . import docs
    try:
        docs.write(out_dir, results_path, docs_dir)
    except Exception as e:  # documentation must never stop a training run
        log(f"docs: {type(e).__name__}: {e}")


def fingerprint_render():
    from . import fingerprint
    return fingerprint.RENDER


def main(argv=None):
    import argparse
    ap = argparse.ArgumentParser(prog="python3 -m tools.modeldata",
                                 description="Build the model documents from the virtual hardware.")
    ap.add_argument("command", choices=["build", "evaluate", "docs", "fixtures", "list", "curves", "drive1", "fingerprint", "filmrate", "sweep"],
                    nargs="?", default="build")
    ap.add_argument("--quick", action="store_true", help="tiny data and a few steps (tests)")
    ap.add_argument("--out", default=RESOURCES)
    ap.add_argument("--work", default=WORK)
    ap.add_argument("--results", default=None)
    ap.add_argument("--docs", default=None, help="documentation folder ('' to skip)")
    ap.add_argument("--fixtures", default=None, help="fixture folder ('' to skip)")
    ap.add_argument("--only", nargs="*", help="document names")
    ap.add_argument("--force", action="store_true", help="rebuild present documents")
    ap.add_argument("--log", default=None)
    ap.add_argument("--jobs", type=int, default=2, help="documents built side by side (one per core)")
    ap.add_argument("--status", action="store_true", help="curves: progress of every run")
    ap.add_argument("--plot", default=None, help="curves: draw the measured points to this PNG")
    ap.add_argument("--cond", type=float, default=1.0, help="drive1: the drive to analyse")
    ap.add_argument("--png", default=os.path.join(WORK, "drive1.png"), help="drive1: figure")
    ap.add_argument("--render", default=None, help="fingerprint: the plug-in's render tool")
    a = ap.parse_args(argv)
    quick_default = a.quick
    results = a.results or (os.path.join(a.work, "metrics.json") if quick_default else RESULTS)
    docs_dir = a.docs if a.docs is not None else ("" if quick_default else DOCS)
    fix = a.fixtures if a.fixtures is not None else ("" if quick_default else FIXTURES)
    log = Logger(a.log)
    if a.only:
        unknown = [n for n in a.only if n not in BY_NAME]
        if unknown:
            ap.error(f"unknown documents: {unknown}")
    if a.command == "curves":
        from . import curves
        return curves.main(a, log)
    if a.command == "drive1":
        from . import analysis
        analysis.report_documents(a.out, a.work, a.results or DRIVE1, a.only or analysis.DEFAULT_DOCS,
                                  a.cond, a.png, a.quick, log)
        return 0
    if a.command == "filmrate":
        from . import filmrate
        filmrate.run(a.out, a.results or filmrate.RESULTS, log=log)
        return 0
    if a.command == "sweep":
        from . import sweep
        # --only measures those documents again (the plug-in too only when --render names it)
        sweep.run(a.out, a.results or sweep.RESULTS, a.only, log,
                  binary=a.render if a.only else a.render or fingerprint_render())
        return 0
    if a.command == "fingerprint":
        from . import fingerprint
        fingerprint.run(a.out, a.results or fingerprint.RESULTS, a.render or fingerprint.RENDER, log)
        return 0
    if a.command == "list":
        for d in CATALOGUE:
            doc = read_doc(os.path.join(a.out, d.file))
            state = "done" if current(d, doc) else "stale" if is_valid(d, doc) else "todo"
            print(f"{state:5}  {d.file}")
        return 0
    if a.command == "docs":
        from . import docs
        docs.write(a.out, results, docs_dir or DOCS)
        return 0
    if a.command == "evaluate":
        reevaluate(a.out, a.work, results, a.quick, a.only, log)
        return 0
    if a.command == "fixtures":
        from . import fixtures
        fixtures.refresh(a.out, fix or FIXTURES, log)
        return 0
    t0 = time.time()
    build(a.out, a.work, results, docs_dir, fix, a.quick, a.only, a.force, log, max(1, a.jobs))
    log(f"build finished in {time.time() - t0:.0f}s")
    return 0


if __name__ == "__main__":
    sys.exit(main())
