"""FiLM networks with their dilations scaled to another stage rate."""
import numpy as np
import torch

from tools.modeldata import filmrate
from tools.modeldata.nets import FilmNet


def _net_and_input(length=700):
    torch.manual_seed(3)
    net = FilmNet(4, 3)
    with torch.no_grad():
        net.linear.weight.mul_(10.0)
    t = torch.arange(length, dtype=torch.float32)
    x = torch.stack([0.8 * torch.sin(0.05 * t) * torch.sin(0.003 * t), torch.full_like(t, 0.7)], -1)[None]
    return net, x


def test_at_the_training_rate_both_ways_are_the_network_itself():
    net, x = _net_and_input()
    with torch.no_grad():
        ref = net(x)
    for scaled in (False, True):
        torch.testing.assert_close(filmrate.forward(net, x, 1.0, scaled), ref, rtol=1e-5, atol=1e-6)


def test_scaled_dilations_at_twice_the_rate_give_the_same_output_on_the_same_instants():
    net, x = _net_and_input()
    twice = torch.repeat_interleave(x, 2, dim=1)      # every sample held for two: x[t] at 2t
    once = filmrate.forward(net, x, 1.0)
    scaled = filmrate.forward(net, twice, 2.0, scaled=True)[:, ::2]
    integer = filmrate.forward(net, twice, 2.0, scaled=False)[:, ::2]
    torch.testing.assert_close(scaled, once, rtol=1e-5, atol=1e-6)
    assert float((integer - once).abs().max()) > 100 * float((scaled - once).abs().max()) + 1e-4


def test_a_fractional_delay_is_exact_on_a_ramp_and_silent_before_the_start():
    ramp = torch.arange(10, dtype=torch.float32)[None, None]
    out = filmrate.delayed(ramp, 2.25)[0, 0]
    np.testing.assert_allclose(out[3:].numpy(), (ramp[0, 0, 3:] - 2.25).numpy(), rtol=0, atol=1e-6)
    assert float(out[:2].abs().max()) == 0.0


def test_spread_is_the_range_over_the_rates():
    rows = {"a": {"level_db": -1.0, "harmonics_db": [-30.0, -50.0]},
            "b": {"level_db": -1.5, "harmonics_db": [-31.0, -44.0]}}
    s = filmrate.spread(rows)
    assert abs(s["level_db"] - 0.5) < 1e-12 and abs(s["harmonic_db"] - 6.0) < 1e-12
