"""Tube LSTM trial (not part of the build): fine-tunes a built document with backpropagation
chunks of CHUNK samples, CHUNKS of them per episode (the build: 512 x 16), so the gradient
can span the bias shift's time scale; judged on a weight average as grown networks are.
Results go to tools/modeldata/work/trials/TAG/result.json. Run from the repository root:

python3 tools/modeldata/trials/tube_long_chunks.py TAG DOC STEPS CHUNK CHUNKS [LR0 LR1 BATCH]
"""
import dataclasses
import json
import os
import sys

sys.path.insert(0, os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", "..")))
import torch

from tools.modeldata import data, train
from tools.modeldata.build import Logger
from tools.modeldata.catalogue import BY_NAME
from tools.modeldata.nets import lstm_from_doc

tag, name, steps, chunk, chunks = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
lr0 = float(sys.argv[6]) if len(sys.argv) > 6 else 2e-4
lr1 = float(sys.argv[7]) if len(sys.argv) > 7 else 4e-5
batch = int(sys.argv[8]) if len(sys.argv) > 8 else 32
WORK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "work")
OUT = os.path.join(WORK, "trials", tag)
os.makedirs(OUT, exist_ok=True)
log = Logger(os.path.join(OUT, "log.txt"))


doc = dataclasses.replace(BY_NAME[name], steps=steps)
sets = dict(data.dataset(doc.stage, WORK, False, log=log))
body = json.load(open(os.path.join(WORK, "..", "..", "..", "resources", name + ".json")))
torch.set_num_threads(1)


# The build's LSTM episode with the chunk length and count as parameters. A copy, not a
# parameter added to train.py: that file is part of every network's build hash, so a change
# there would mark all 19 networks stale.
class Long(train.Trainer):
    def _crop(self, length, onset_at=0):
        xs, c, ys, onset = super()._crop(length, onset_at)
        return xs[:batch], c[:batch], ys[:batch], onset[:batch]

    def _lstm_episode(self):
        warm = self.WARM
        x, c, y, onset = self._crop(warm + chunk * chunks, onset_at=warm)
        inp = self.inputs(x, c)
        tgt, col, sig = self.targets(x, y)
        with torch.no_grad():
            _, state = self.net(inp[:, :warm])
        for k in range(chunks):
            s = slice(warm + k * chunk, warm + (k + 1) * chunk)
            self._apply_lr()
            p, state = self.net(inp[:, s], state)
            loss = train.loss_fn(p, tgt[:, s], col[:, s], sig[:, s])
            self.opt.zero_grad()
            loss.backward()
            self._update()
            state = tuple(z.detach() for z in state)
            self.step += 1
            if self.step >= self.steps:
                break


tr = Long(doc, sets, False, OUT, log, key=tag, ckpt=os.path.join(OUT, "ckpt.pt"))
tr.label = tag
start = lstm_from_doc(body)
tr.net.load_state_dict(start.state_dict())
tr.nf = float(body["__metadata__"]["norm_factor"])
tr.lr0, tr.lr1 = lr0, lr1
tr.decay = 0.99
tr.avg = None
tr.avg = tr.snapshot()
tr.opt = torch.optim.Adam(tr.net.parameters(), lr=lr0)
tr.grown_from = doc.hidden  # the start is a candidate
every = max(1, steps // 8)
tr.eval_at = list(range(every, steps + every, every))
before = train.evaluate(tr, sets)
log("START " + json.dumps({k: {kk: round(vv * 100, 2) for kk, vv in v.items()} for k, v in before.items()}))
tr.run()
fig = train.evaluate(tr, sets)
fig["best_step"] = tr.best[2]
fig["seconds"] = round(tr.elapsed)
log("RESULT " + json.dumps(fig))
json.dump(fig, open(os.path.join(OUT, "result.json"), "w"), indent=1)
torch.save(tr.net.state_dict(), os.path.join(OUT, "net.pt"))
