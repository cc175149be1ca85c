"""Where a trial network's drive-1 error lies: the held-out segments holding most of it,
with the core's peak field on each. Run from the repository root after a trial:
    /usr/bin/python3 tools/modeldata/trials/worst_segments.py TAG DOC
"""
import sys, os, numpy as np, torch
sys.path.insert(0, os.getcwd())
from tools.modeldata import data, train
from tools.modeldata.catalogue import BY_NAME
from tools.modeldata.hardware import make_stage
tag, name = sys.argv[1], sys.argv[2]
W = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "work")
doc = BY_NAME[name]
sets = data.dataset(doc.stage, W, False, log=lambda m: None)
torch.set_num_threads(1)
tr = train.Trainer(doc, sets, False, "/tmp/x", lambda m: None, key="x", ckpt="/tmp/x.pt")
tr.net.load_state_dict(torch.load(f"{W}/trials/{tag}/net.pt"))
m = sets["ct"] == 1.0
x, y = sets["xt"][m].astype(np.float64), sets["yt"][m].astype(np.float64)
p = tr.as_hardware(sets["xt"][m], sets["ct"][m])
st = make_stage(doc.stage, "R")
err = ((p - y) ** 2).sum(1); col = ((y - x) ** 2).sum(1)
H = np.array([np.abs(st.bh_loop(xx, 1.0)[:, 0]).max() for xx in x])
o = np.argsort(-err)
print("total", err.sum() / col.sum())
for i in o[:12]:
    print(i, f"err share {err[i]/err.sum()*100:.1f}%  col share {col[i]/col.sum()*100:.1f}%  seg esr {err[i]/col[i]*100:.1f}%  H {H[i]:.0f}  peak {np.abs(x[i]).max():.2f}")
