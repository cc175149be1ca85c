"""Export and re-import, and the exported tensors read the way the plug-in's
engines read them (gate order, transposition, tap order, FiLM row layout).
The numpy engines here follow the engine descriptions, not the torch code."""
import json

import numpy as np
import pytest
import torch

from tools.modeldata.build import dumps
from tools.modeldata.nets import LstmNet, FilmNet, state_to_json, lstm_from_doc, film_from_doc


def sigmoid(z):
    return 1 / (1 + np.exp(-z))


def lstm_engine(doc, u, cond):
    """Per-sample LSTM step with transposed weights and summed biases."""
    w_ih = np.array(doc["lstm.weight_ih_l0"], np.float32).T     # [I][4H]
    w_hh = np.array(doc["lstm.weight_hh_l0"], np.float32).T     # [H][4H]
    b = np.array(doc["lstm.bias_ih_l0"], np.float32) + np.array(doc["lstm.bias_hh_l0"], np.float32)
    hsz = w_hh.shape[0]
    w = np.array(doc["linear.weight"], np.float32)[0]
    b_out = np.float32(doc["linear.bias"][0])
    h = np.zeros(hsz, np.float32)
    c = np.zeros(hsz, np.float32)
    out = []
    for x in u:
        inp = np.array([x, cond][: w_ih.shape[0]], np.float32)
        a = inp @ w_ih + h @ w_hh + b
        i, f, g, o = (a[k * hsz:(k + 1) * hsz] for k in range(4))
        c = sigmoid(f) * c + sigmoid(i) * np.tanh(g)
        h = sigmoid(o) * np.tanh(c)
        out.append(w @ h + b_out)
    return np.array(out)


class FilmEngine:
    """Block-wise FiLM engine with per-layer histories of 2*d samples."""

    def __init__(self, doc):
        self.C = len(doc["conv0.bias"])
        self.L = doc["__metadata__"]["num_layers"]
        self.d = [2 ** (l % 10) for l in range(self.L)]
        self.M = []
        for l in range(self.L):
            wt = np.array(doc[f"conv{l}.weight"], np.float32)       # [C][Cin][3]
            cin = wt.shape[1]
            m = np.zeros((3 * cin, self.C), np.float32)
            for j in range(3):
                for k in range(cin):
                    m[j * cin + k] = wt[:, k, 2 - j]
            self.M.append(m)
        self.bias = [np.array(doc[f"conv{l}.bias"], np.float32) for l in range(self.L)]
        self.R = np.array(doc["res_proj.weight"], np.float32)[:, :, 0].T
        self.rb = np.array(doc["res_proj.bias"], np.float32)
        self.fw = np.array(doc["film.weight"], np.float32)[:, 0]
        self.fb = np.array(doc["film.bias"], np.float32)
        self.w = np.array(doc["linear.weight"], np.float32)[0]
        self.b_out = np.float32(doc["linear.bias"][0])
        self.hist = [np.zeros((2 * d, 2 if l == 0 else self.C), np.float32)
                     for l, d in enumerate(self.d)]

    def block(self, u, cond):
        C = self.C
        fo = self.fw * cond + self.fb
        X = np.stack([u, np.full_like(u, cond)], 1).astype(np.float32)
        T = len(u)
        out = np.zeros((T, C), np.float32)
        inp = X
        for l, d in enumerate(self.d):
            B = np.concatenate([self.hist[l], inp])
            S = np.concatenate([B[2 * d - j * d: 2 * d - j * d + T] for j in range(3)], 1)
            Z = S @ self.M[l] + self.bias[l]
            g, be = fo[2 * C * l: 2 * C * l + C], fo[2 * C * l + C: 2 * C * l + 2 * C]
            A = np.tanh(g * Z + be)
            out += A
            A = A + (X @ self.R + self.rb if l == 0 else inp)
            self.hist[l] = B[-2 * d:]
            inp = A
        return out @ self.w + self.b_out


def roundtrip(net):
    return json.loads(dumps("x", state_to_json(net)))


@pytest.mark.parametrize("inputs,hidden", [(1, 32), (2, 32), (2, 64)])
def test_lstm_export_matches_engine_and_reimport(inputs, hidden):
    torch.manual_seed(inputs * 100 + hidden)
    net = LstmNet(inputs, hidden)
    doc = roundtrip(net)
    u = (0.8 * np.sin(np.arange(300) * 0.05) * np.linspace(0, 1.5, 300)).astype(np.float32)
    cond = 0.3
    cols = [torch.from_numpy(u)] + ([torch.full((300,), cond)] if inputs == 2 else [])
    with torch.no_grad():
        ref = net(torch.stack(cols, -1)[None])[0][0].numpy()
        again = lstm_from_doc(doc)(torch.stack(cols, -1)[None])[0][0].numpy()
    np.testing.assert_array_equal(again, ref)
    np.testing.assert_allclose(lstm_engine(doc, u, cond), ref, atol=2e-5)


@pytest.mark.parametrize("channels,layers", [(8, 10), (4, 20)])
def test_film_export_matches_blockwise_engine(channels, layers):
    torch.manual_seed(channels + layers)
    net = FilmNet(channels, layers)
    with torch.no_grad():  # make modulation and head non-trivial
        for p in net.parameters():
            p.add_(0.2 * torch.randn_like(p))
    doc = roundtrip(net)
    doc["__metadata__"] = {"num_layers": layers}
    rng = np.random.default_rng(3)
    u = (0.5 * rng.standard_normal(1500)).astype(np.float32)
    cond = 0.8
    with torch.no_grad():
        ref = net(torch.from_numpy(np.stack([u, np.full_like(u, cond)], -1))[None])[0].numpy()
        again = film_from_doc(doc)(torch.from_numpy(np.stack([u, np.full_like(u, cond)], -1))[None])[0].numpy()
    np.testing.assert_array_equal(again, ref)
    eng = FilmEngine(doc)
    # uneven blocks: the histories must carry the past across block edges
    y = np.concatenate([eng.block(u[a:b], cond) for a, b in ((0, 7), (7, 600), (600, 1500))])
    np.testing.assert_allclose(y, ref, atol=5e-4)


def test_grown_networks_start_equal_to_the_small_ones():
    from tools.modeldata.nets import grow_lstm, grow_film
    torch.manual_seed(5)
    x = torch.randn(2, 700, 2) * 0.5
    x[..., 1] = 0.4
    small, big = LstmNet(2, 32), LstmNet(2, 64)
    grow_lstm(big, small)
    with torch.no_grad():
        torch.testing.assert_close(big(x)[0], small(x)[0], atol=1e-6, rtol=0)
    small, big = FilmNet(8, 10), FilmNet(24, 20)
    with torch.no_grad():
        for p in small.parameters():
            p.add_(0.2 * torch.randn_like(p))
    grow_film(big, small)
    with torch.no_grad():
        torch.testing.assert_close(big(x), small(x), atol=1e-5, rtol=0)
