import os
import sys
import tempfile

# Keep caches of plotting and numerics out of the real home directory.
_HOME = tempfile.mkdtemp(prefix="modeldata-home-")
os.environ["HOME"] = _HOME
os.environ.setdefault("MPLCONFIGDIR", os.path.join(_HOME, "mpl"))

REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
if REPO not in sys.path:
    sys.path.insert(0, REPO)

import pytest  # noqa: E402


@pytest.fixture(scope="session")
def quick_build(tmp_path_factory):
    """One quick end-to-end build shared by the tests that need its output, two
    documents at a time as the full build runs them."""
    import torch
    from tools.modeldata import build
    torch.set_num_threads(2)
    root = tmp_path_factory.mktemp("quick")
    dirs = {k: str(root / k) for k in ("res", "work", "fix")}
    logs = []
    build.build(out_dir=dirs["res"], work=dirs["work"], results_path=str(root / "metrics.json"),
                docs_dir="", fixtures_dir=dirs["fix"], quick=True, log=logs.append, jobs=2)
    dirs["results"] = str(root / "metrics.json")
    dirs["log"] = logs
    return dirs
