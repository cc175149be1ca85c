"""The two network kinds, in the tensor naming the plug-in's loaders read."""
from __future__ import annotations

import torch
import torch.nn as nn
import torch.nn.functional as F


class LstmNet(nn.Module):
    """One-layer LSTM with a linear head. Input columns: audio, conditioning."""

    def __init__(self, inputs: int, hidden: int):
        super().__init__()
        self.inputs = inputs
        self.hidden = hidden
        self.lstm = nn.LSTM(inputs, hidden, batch_first=True)
        self.linear = nn.Linear(hidden, 1)

    def forward(self, x, state=None):
        """x: [B, T, inputs] -> head output [B, T], final state."""
        h, state = self.lstm(x, state)
        return self.linear(h)[..., 0], state


def dilations(layers: int) -> list[int]:
    return [2 ** (l % 10) for l in range(layers)]


class FilmNet(nn.Module):
    """Dilated causal convolutions (kernel 3) with per-layer FiLM from the
    conditioning value, a skip sum of every layer's activation and a head."""

    def __init__(self, channels: int, layers: int):
        super().__init__()
        self.channels = channels
        self.layers = layers
        self.dil = dilations(layers)
        for l in range(layers):
            setattr(self, f"conv{l}", nn.Conv1d(2 if l == 0 else channels, channels, 3,
                                                dilation=self.dil[l]))
        self.res_proj = nn.Conv1d(2, channels, 1)
        self.film = nn.Linear(1, 2 * layers * channels)
        self.linear = nn.Linear(channels, 1)
        with torch.no_grad():
            # start as an unmodulated network: gamma 1, beta 0
            self.film.weight.mul_(0.1)
            b = torch.zeros(2 * layers * channels)
            for l in range(layers):
                b[2 * channels * l: 2 * channels * l + channels] = 1.0
            self.film.bias.copy_(b)
            self.linear.weight.mul_(0.1)

    @property
    def receptive_field(self) -> int:
        return 1 + 2 * sum(self.dil)

    def from_silence(self, x):
        """Output as the plug-in's engine gives it after a reset: its layer histories
        hold what a silent past leaves there, not the zeros of padding (a state training
        never shows the network, which answers it with a thump)."""
        pad = self.receptive_field - 1
        silence = torch.zeros(x.shape[0], pad, x.shape[2], dtype=x.dtype)
        silence[..., 1:] = x[:, :1, 1:]
        return self(torch.cat([silence, x], 1))[:, pad:]

    def forward(self, x):
        """x: [B, T, 2] (audio, conditioning; conditioning constant per row)."""
        c = self.channels
        xt = x.transpose(1, 2)
        mod = self.film(x[:, :1, 1:2])[:, 0, :]          # [B, 2LC]
        h = xt
        out = 0.0
        for l in range(self.layers):
            d = self.dil[l]
            z = getattr(self, f"conv{l}")(F.pad(h, (2 * d, 0)))
            g = mod[:, 2 * c * l: 2 * c * l + c, None]
            b = mod[:, 2 * c * l + c: 2 * c * l + 2 * c, None]
            a = torch.tanh(g * z + b)
            out = out + a
            a = a + (self.res_proj(xt) if l == 0 else h)
            h = a
        return self.linear(out.transpose(1, 2))[..., 0]


def state_to_json(model: nn.Module) -> dict:
    """Every tensor as nested lists, outermost index first."""
    return {k: v.detach().to(torch.float32).tolist() for k, v in model.state_dict().items()}


def lstm_from_doc(doc: dict) -> LstmNet:
    w = torch.tensor(doc["lstm.weight_ih_l0"], dtype=torch.float32)
    net = LstmNet(w.shape[1], w.shape[0] // 4)
    net.load_state_dict({k: torch.tensor(v, dtype=torch.float32)
                         for k, v in doc.items() if k != "__metadata__"})
    return net


def film_from_doc(doc: dict) -> FilmNet:
    c = len(doc["conv0.bias"])
    layers = int(doc["__metadata__"]["num_layers"])
    net = FilmNet(c, layers)
    net.load_state_dict({k: torch.tensor(v, dtype=torch.float32)
                         for k, v in doc.items() if k != "__metadata__"})
    return net


@torch.no_grad()
def grow_lstm(net: LstmNet, small: LstmNet):
    """Embed a trained smaller LSTM: its units keep their weights, the new
    units start with no path into the old units or the head, so the grown
    network computes exactly what the small one did and training goes on
    from there."""
    h, k = net.hidden, small.hidden
    sd, so = net.lstm, small.lstm
    for q in range(4):
        rows, srows = slice(q * h, q * h + k), slice(q * k, q * k + k)
        sd.weight_ih_l0[rows] = so.weight_ih_l0[srows]
        sd.weight_hh_l0[rows, :k] = so.weight_hh_l0[srows]
        sd.weight_hh_l0[rows, k:] = 0.0
        sd.bias_ih_l0[rows] = so.bias_ih_l0[srows]
        sd.bias_hh_l0[rows] = so.bias_hh_l0[srows]
    net.linear.weight.zero_()
    net.linear.weight[:, :k] = small.linear.weight
    net.linear.bias.copy_(small.linear.bias)


@torch.no_grad()
def grow_film(net: FilmNet, small: FilmNet):
    """Embed a trained smaller FiLM network: old channels keep their weights
    and get nothing from new channels; new channels are silent in the head;
    extra layers start with zero modulation (tanh(0) = 0), so they only pass
    the residual on. The grown network starts equal to the small one."""
    c, k = net.channels, small.channels
    for l in range(net.layers):
        conv = getattr(net, f"conv{l}")
        if l < small.layers and small.dil[l] == net.dil[l]:
            sc = getattr(small, f"conv{l}")
            cin = 2 if l == 0 else k
            conv.weight[:k, :cin] = sc.weight
            if l > 0:
                conv.weight[:k, k:] = 0.0
            conv.bias[:k] = sc.bias
            for part in (0, 1):   # gamma rows, then beta rows
                dst = slice(2 * c * l + part * c, 2 * c * l + part * c + k)
                src = slice(2 * k * l + part * k, 2 * k * l + part * k + k)
                net.film.weight[dst] = small.film.weight[src]
                net.film.bias[dst] = small.film.bias[src]
        else:
            for part in (0, 1):
                rows = slice(2 * c * l + part * c, 2 * c * l + part * c + c)
                net.film.weight[rows] = 0.0
                net.film.bias[rows] = 0.0
    net.res_proj.weight[:k] = small.res_proj.weight
    net.res_proj.bias[:k] = small.res_proj.bias
    net.res_proj.weight[k:] = 0.0
    net.res_proj.bias[k:] = 0.0
    net.linear.weight.zero_()
    net.linear.weight[:, :k] = small.linear.weight
    net.linear.bias.copy_(small.linear.bias)
