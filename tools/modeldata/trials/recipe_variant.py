"""One network of a catalogue entry trained with some of its recipe fields changed (not part
of the build), to measure what a field does: the document, its held-out figures and its knob
sweep go to tools/modeldata/work/trials/TAG/. Resumable (checkpoint in the same folder).

Run from the repository root, e.g. the 8-channel pattern A FiLM network without the STFT term:
    OMP_NUM_THREADS=1 /usr/bin/python3 tools/modeldata/trials/recipe_variant.py \
        TAG film_trans_A_10L8ch stft=0
"""
import dataclasses
import json
import os
import sys

sys.path.insert(0, os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", "..")))
import torch

from tools.modeldata import sweep, train
from tools.modeldata.build import Logger, dumps, training_sets, write_atomic
from tools.modeldata.catalogue import BY_NAME, build_hash

tag, name = sys.argv[1], sys.argv[2]
fields = {}
for kv in sys.argv[3:]:
    k, v = kv.split("=", 1)
    default = getattr(BY_NAME[name], k)
    fields[k] = type(default)(float(v)) if not isinstance(default, bool) else v == "1"
WORK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "work")
OUT = os.path.join(WORK, "trials", tag)
os.makedirs(OUT, exist_ok=True)
log = Logger(os.path.join(OUT, "log.txt"))
doc = dataclasses.replace(BY_NAME[name], **fields)
torch.set_num_threads(1)
sets = training_sets(doc, WORK, False, log)
body, info = train.train_document(doc, sets, False, OUT, log, None, build_hash(doc))
write_atomic(os.path.join(OUT, name + ".json"), dumps(name, body))
series = sweep.document_series(name, body)
circuit = sweep.circuit_series(doc.stage)
info["sweep"] = {k: sweep.judge(v, circuit[k]) for k, v in series.items()}
info["fields"] = fields
write_atomic(os.path.join(OUT, "result.json"), json.dumps(info, indent=1) + "\n")
log(f"{tag}: held-out {json.dumps(info['test'])} sweep "
    f"{ {k: v['fails'] for k, v in info['sweep'].items()} }")
