"""The virtual line amplifier: a triode gain stage and an output transformer.

Both stages are solved sample by sample at an internal rate of OS x the
training rate (trapezoidal companion models, Newton iterations), then
band-limited back to the training rate. Each channel has its own component
values so left and right differ the way two hand-built channels do.
"""
from __future__ import annotations

import math
from dataclasses import dataclass, replace, asdict

import numpy as np
from numba import njit
from scipy.signal import resample_poly

RATE = 96000          # training rate
OS = 4                # internal oversampling of the circuit solvers
MU0 = 4e-7 * math.pi

TUBE_GAIN_DB = (-22.0, 22.0)
TRANS_GAIN_DB = (-24.0, 24.0)


# ---------------------------------------------------------------- triode stage

@dataclass(frozen=True)
class TubeParams:
    v_fullscale: float = 1.0     # grid volts for a full-scale sample at 0 dB drive
    r_src: float = 600.0         # driving source
    c_in: float = 100e-9         # input coupling cap
    r_grid: float = 1.0e6        # grid leak
    r_stop: float = 33e3         # grid stopper
    c_gp: float = 1.7e-12        # grid-plate (Miller) capacitance
    c_gk: float = 1.6e-12
    r_k: float = 1.5e3           # cathode resistor
    c_k: float = 47e-6           # cathode bypass
    r_a: float = 100e3           # plate load
    b_plus: float = 250.0
    c_out: float = 220e-9        # output coupling cap
    r_load: float = 1.0e6        # next stage
    c_load: float = 47e-12       # input capacitance of the next stage
    mu: float = 100.0            # triode constants (high-mu twin triode)
    ex: float = 1.4
    kg1: float = 1060.0
    kp: float = 600.0
    kvb: float = 300.0
    kgrid: float = 4e-4          # grid current, A/V^1.5
    v_gamma: float = 0.2         # grid current onset
    v_t: float = 0.05            # grid current knee width


@njit(cache=True)
def _softplus(z):
    if z > 30.0:
        return z
    if z < -30.0:
        return math.exp(z)
    return math.log1p(math.exp(z))


@njit(cache=True)
def _sigmoid(z):
    if z >= 0:
        return 1.0 / (1.0 + math.exp(-z))
    e = math.exp(z)
    return e / (1.0 + e)


@njit(cache=True)
def _triode(vgk, vpk, mu, ex, kg1, kp, kvb, kgrid, vgam, vt):
    """Plate current, grid current and their partial derivatives."""
    s = math.sqrt(kvb + vpk * vpk)
    z = kp * (1.0 / mu + vgk / s)
    sp = _softplus(z)
    sg = _sigmoid(z)
    e1 = vpk / kp * sp
    if e1 > 1e-12:
        ip = e1 ** ex / kg1
        dip_de = ex * e1 ** (ex - 1.0) / kg1
        de_dg = vpk * sg / s
        de_dp = sp / kp - sg * vgk * vpk * vpk / (s * s * s)
        dip_dg = dip_de * de_dg
        dip_dp = dip_de * de_dp
    else:
        ip = 0.0
        dip_dg = 0.0
        dip_dp = 0.0
    q = (vgk - vgam) / vt
    spg = vt * _softplus(q)
    ig = kgrid * spg ** 1.5
    dig = kgrid * 1.5 * math.sqrt(spg) * _sigmoid(q)
    return ip, dip_dg, dip_dp, ig, dig


@njit(cache=True)
def _solve(a, b, n):
    # Gaussian elimination with partial pivoting on a small dense system.
    for c in range(n):
        p = c
        m = abs(a[c, c])
        for r in range(c + 1, n):
            if abs(a[r, c]) > m:
                m = abs(a[r, c])
                p = r
        if p != c:
            for k in range(n):
                t = a[c, k]; a[c, k] = a[p, k]; a[p, k] = t
            t = b[c]; b[c] = b[p]; b[p] = t
        for r in range(c + 1, n):
            f = a[r, c] / a[c, c]
            if f != 0.0:
                for k in range(c, n):
                    a[r, k] -= f * a[c, k]
                b[r] -= f * b[c]
    x = np.zeros(n)
    for r in range(n - 1, -1, -1):
        s = b[r]
        for k in range(r + 1, n):
            s -= a[r, k] * x[k]
        x[r] = s / a[r, r]
    return x


# node order: 0 s (source side of Cin), 1 x (grid leak node), 2 g, 3 k, 4 p, 5 o
# capacitors: (node a, node b or -1 for ground, capacitance index)
@njit(cache=True)
def _tube_run(vin, dt, prm, v0, out_grid):
    (r_src, c_in, r_grid, r_stop, c_gp, c_gk, r_k, c_k, r_a, b_plus,
     c_out, r_load, c_load, mu, ex, kg1, kp, kvb, kgrid, vgam, vt) = prm
    n = vin.shape[0]
    cap_a = np.array([0, 2, 2, 3, 4, 5])
    cap_b = np.array([1, 4, 3, -1, 5, -1])
    cap_c = np.array([c_in, c_gp, c_gk, c_k, c_out, c_load])
    ncap = 6
    gc = 2.0 * cap_c / dt if dt > 0 else np.zeros(ncap)
    # linear conductance matrix (resistors + capacitor companions)
    g0 = np.zeros((6, 6))
    g0[0, 0] += 1.0 / r_src
    g0[1, 1] += 1.0 / r_grid
    g0[1, 1] += 1.0 / r_stop; g0[2, 2] += 1.0 / r_stop
    g0[1, 2] -= 1.0 / r_stop; g0[2, 1] -= 1.0 / r_stop
    g0[3, 3] += 1.0 / r_k
    g0[4, 4] += 1.0 / r_a
    g0[5, 5] += 1.0 / r_load
    for c in range(ncap):
        a = cap_a[c]; b = cap_b[c]
        g0[a, a] += gc[c]
        if b >= 0:
            g0[b, b] += gc[c]
            g0[a, b] -= gc[c]
            g0[b, a] -= gc[c]
    v = v0.copy()
    icap = np.zeros(ncap)
    out = np.zeros(n)
    jac = np.zeros((6, 6))
    rhs = np.zeros(6)
    for t in range(n):
        # history currents of the capacitor companions
        jcap = np.zeros(ncap)
        for c in range(ncap):
            vb = v[cap_b[c]] if cap_b[c] >= 0 else 0.0
            jcap[c] = gc[c] * (v[cap_a[c]] - vb) + icap[c]
        src = np.zeros(6)
        src[0] = vin[t] / r_src
        src[4] = b_plus / r_a
        for c in range(ncap):
            src[cap_a[c]] += jcap[c]
            if cap_b[c] >= 0:
                src[cap_b[c]] -= jcap[c]
        vn = v.copy()
        for it in range(30):
            vgk = vn[2] - vn[3]
            vpk = vn[4] - vn[3]
            ip, dpg, dpp, ig, dig = _triode(vgk, vpk, mu, ex, kg1, kp, kvb,
                                            kgrid, vgam, vt)
            for i in range(6):
                s = -src[i]
                for j in range(6):
                    s += g0[i, j] * vn[j]
                    jac[i, j] = g0[i, j]
                rhs[i] = -s
            # grid current g -> k, plate current p -> k
            rhs[2] -= ig; rhs[3] += ig + ip; rhs[4] -= ip
            jac[2, 2] += dig; jac[2, 3] -= dig
            jac[3, 2] -= dig + dpg; jac[3, 3] += dig + dpg + dpp; jac[3, 4] -= dpp
            jac[4, 2] += dpg; jac[4, 4] += dpp; jac[4, 3] -= dpg + dpp
            dv = _solve(jac, rhs, 6)
            step = 0.0
            for i in range(6):
                # damp large plate/grid jumps so Newton stays in the basin
                d = dv[i]
                if d > 20.0:
                    d = 20.0
                elif d < -20.0:
                    d = -20.0
                vn[i] += d
                step = max(step, abs(d))
            if step < 1e-9:
                break
        for c in range(ncap):
            vb = vn[cap_b[c]] if cap_b[c] >= 0 else 0.0
            icap[c] = gc[c] * (vn[cap_a[c]] - vb) - jcap[c]
        v = vn
        out[t] = v[5]
        if out_grid.shape[0] == n:
            out_grid[t] = v[2] - v[3]
    return out, v


def _tube_tuple(p: TubeParams):
    return (p.r_src, p.c_in, p.r_grid, p.r_stop, p.c_gp, p.c_gk, p.r_k, p.c_k,
            p.r_a, p.b_plus, p.c_out, p.r_load, p.c_load, p.mu, p.ex, p.kg1,
            p.kp, p.kvb, p.kgrid, p.v_gamma, p.v_t)


def tube_operating_point(p: TubeParams) -> np.ndarray:
    """DC solution (capacitors open) by continuation from cathode at rest."""
    v0 = np.array([0.0, 0.0, 0.0, 1.0, p.b_plus * 0.6, 0.0])
    # caps open: a zero-length step with huge dt makes companions vanish
    prm = _tube_tuple(p)
    out, v = _tube_run(np.zeros(1), 1e30, prm, v0, np.zeros(0))
    return v


def _tube_linear(p: TubeParams, freqs: np.ndarray) -> np.ndarray:
    """Small-signal transfer vin -> output at the operating point."""
    v = tube_operating_point(p)
    _, dpg, dpp, _, dig = _triode(v[2] - v[3], v[4] - v[3], p.mu, p.ex, p.kg1,
                                  p.kp, p.kvb, p.kgrid, p.v_gamma, p.v_t)
    g = np.zeros((6, 6))
    g[0, 0] += 1 / p.r_src
    g[1, 1] += 1 / p.r_grid + 1 / p.r_stop
    g[2, 2] += 1 / p.r_stop
    g[1, 2] -= 1 / p.r_stop; g[2, 1] -= 1 / p.r_stop
    g[3, 3] += 1 / p.r_k
    g[4, 4] += 1 / p.r_a
    g[5, 5] += 1 / p.r_load
    g[2, 2] += dig; g[2, 3] -= dig
    g[3, 2] -= dig + dpg; g[3, 3] += dig + dpg + dpp; g[3, 4] -= dpp
    g[4, 2] += dpg; g[4, 4] += dpp; g[4, 3] -= dpg + dpp
    c = np.zeros((6, 6))
    for a, b, cv in ((0, 1, p.c_in), (2, 4, p.c_gp), (2, 3, p.c_gk),
                     (3, -1, p.c_k), (4, 5, p.c_out), (5, -1, p.c_load)):
        c[a, a] += cv
        if b >= 0:
            c[b, b] += cv; c[a, b] -= cv; c[b, a] -= cv
    rhs = np.zeros(6, complex)
    rhs[0] = 1 / p.r_src
    h = np.empty(len(freqs), complex)
    for i, f in enumerate(freqs):
        h[i] = np.linalg.solve(g + 2j * np.pi * f * c, rhs)[5]
    return h


# ------------------------------------------------------------ output transformer

@dataclass(frozen=True)
class CoreMaterial:
    name: str
    ms: float      # saturation magnetisation, A/m
    a: float       # anhysteretic shape, A/m
    k: float       # pinning (coercivity), A/m
    c: float       # reversible fraction
    alpha: float   # inter-domain coupling


# Pattern A: nickel-iron core, soft and early but gentle saturation, thin loop.
# Pattern B: grain-oriented silicon steel, higher saturation flux, wide loop.
MATERIAL_A = CoreMaterial("nickel-iron", ms=6.0e5, a=8.0, k=6.0, c=0.55, alpha=1.0e-5)
MATERIAL_B = CoreMaterial("silicon-steel", ms=1.5e6, a=25.0, k=60.0, c=0.3, alpha=2.0e-5)


@dataclass(frozen=True)
class TransParams:
    material: CoreMaterial = MATERIAL_A
    v_fullscale: float = 10.0    # primary volts for a full-scale sample at 0 dB drive
    c_couple: float = 10e-6      # coupling cap into the primary (no DC through the core)
    r_src: float = 1200.0        # source plus primary copper
    l_leak: float = 4e-3         # leakage inductance
    c_wind: float = 300e-12      # winding capacitance
    r_core: float = 40e3         # eddy-current loss
    r_load: float = 10e3
    turns: float = 1400.0
    area: float = 2.3e-4         # core cross-section, m^2
    length: float = 0.08         # magnetic path, m


@njit(cache=True)
def _langevin(x):
    """Langevin function and its derivative."""
    ax = abs(x)
    if ax < 1e-3:
        return x / 3.0 - x * x * x / 45.0, 1.0 / 3.0 - x * x / 15.0
    if ax > 50.0:
        return math.copysign(1.0, x) - 1.0 / x, 1.0 / (x * x)
    sh = math.sinh(x)
    return 1.0 / math.tanh(x) - 1.0 / x, 1.0 / (x * x) - 1.0 / (sh * sh)


@njit(cache=True)
def _ja_dmdb(b, m, delta, ms, a, k, c, alpha):
    """dM/dB of the Jiles-Atherton core driven by flux density."""
    h = b / MU0 - m
    he = h + alpha * m
    lv, dl = _langevin(he / a)
    man = ms * lv
    dman = ms * dl / a
    dm = man - m
    irr = 0.0
    if dm * delta > 0.0:
        den = k * delta - alpha * dm
        if den * delta > 1e-9:
            irr = (1.0 - c) * dm / den
    chi = (irr + c * dman) / (1.0 - alpha * c * dman)
    if chi < 0.0:
        chi = 0.0
    return chi / (MU0 * (1.0 + chi))


@njit(cache=True)
def _ja_step(b0, m0, b1, ms, a, k, c, alpha):
    db = b1 - b0
    if db == 0.0:
        return m0, _ja_dmdb(b0, m0, 1.0, ms, a, k, c, alpha)
    delta = 1.0 if db > 0 else -1.0
    k1 = _ja_dmdb(b0, m0, delta, ms, a, k, c, alpha)
    k2 = _ja_dmdb(b0 + 0.5 * db, m0 + 0.5 * db * k1, delta, ms, a, k, c, alpha)
    return m0 + db * k2, k2


@njit(cache=True)
def _trans_run(vs, dt, prm, rec):
    (ms, a, k, c, alpha, r_src, l_leak, c_wind, r_core, r_load, turns, area,
     length, c_couple) = prm
    n = vs.shape[0]
    out = np.zeros(n)
    il = 0.0; vm = 0.0; ic = 0.0; b = 0.0; m = 0.0; vcc = 0.0
    gl = l_leak / dt
    kc = dt / (4.0 * c_couple)
    beta = -0.5 / (gl + 0.5 * r_src + kc)
    gcw = 2.0 * c_wind / dt
    gr = 1.0 / r_load + 1.0 / r_core
    kb = dt / (2.0 * turns * area)
    vs_prev = 0.0
    for t in range(n):
        alpha_l = ((il * (gl - 0.5 * r_src - kc) + 0.5 * (vs[t] + vs_prev) - vcc - 0.5 * vm)
                   / (gl + 0.5 * r_src + kc))
        x = vm
        m1 = m
        for it in range(40):
            b1 = b + kb * (x + vm)
            m1, dmdb = _ja_step(b, m, b1, ms, a, k, c, alpha)
            h1 = b1 / MU0 - m1
            im = h1 * length / turns
            r = alpha_l + beta * x - (im + gcw * (x - vm) - ic + gr * x)
            dim = length / turns * (1.0 / MU0 - dmdb) * kb
            dr = beta - (dim + gcw + gr)
            step = r / dr
            x -= step
            if abs(step) < 1e-10 * (1.0 + abs(x)):
                break
        b1 = b + kb * (x + vm)
        m1, dmdb = _ja_step(b, m, b1, ms, a, k, c, alpha)
        il_new = alpha_l + beta * x
        vcc += kc * 2.0 * (il_new + il)
        il = il_new
        ic = gcw * (x - vm) - ic
        vm = x
        b = b1
        m = m1
        vs_prev = vs[t]
        out[t] = vm
        if rec.shape[0] == n:
            rec[t, 0] = b1 / MU0 - m1
            rec[t, 1] = b1
    return out


def _trans_tuple(p: TransParams):
    m = p.material
    return (m.ms, m.a, m.k, m.c, m.alpha, p.r_src, p.l_leak, p.c_wind,
            p.r_core, p.r_load, p.turns, p.area, p.length, p.c_couple)


def magnetising_inductance(p: TransParams) -> float:
    m = p.material
    s = m.ms / (3 * m.a)
    chi0 = m.c * s / (1 - m.alpha * m.c * s)
    return MU0 * (1 + chi0) * p.turns ** 2 * p.area / p.length


def _trans_linear(p: TransParams, freqs: np.ndarray) -> np.ndarray:
    w = 2j * np.pi * np.asarray(freqs, float)
    lm = magnetising_inductance(p)
    with np.errstate(divide="ignore"):
        y_par = 1 / (w * lm) + w * p.c_wind + 1 / p.r_load + 1 / p.r_core
    zp = 1 / y_par
    return zp / (p.r_src + w * p.l_leak + 1 / (w * p.c_couple) + zp)


# -------------------------------------------------------------- tolerances

def _jitter(rng, value, tol):
    return float(value * (1.0 + tol * rng.uniform(-1.0, 1.0)))


def tube_channel(channel: str) -> TubeParams:
    """Component values of one channel (seeded; 'R' and 'L' differ)."""
    rng = np.random.default_rng({"R": 7101, "L": 7102}[channel])
    p = TubeParams()
    return replace(
        p,
        c_in=_jitter(rng, p.c_in, 0.10), r_grid=_jitter(rng, p.r_grid, 0.05),
        r_stop=_jitter(rng, p.r_stop, 0.05), c_gp=_jitter(rng, p.c_gp, 0.15),
        r_k=_jitter(rng, p.r_k, 0.05), c_k=_jitter(rng, p.c_k, 0.20),
        r_a=_jitter(rng, p.r_a, 0.05), c_out=_jitter(rng, p.c_out, 0.10),
        c_load=_jitter(rng, p.c_load, 0.20), mu=_jitter(rng, p.mu, 0.06),
        kg1=_jitter(rng, p.kg1, 0.12), kgrid=_jitter(rng, p.kgrid, 0.20),
    )


def trans_channel(pattern: str, channel: str = "R") -> TransParams:
    base = {"A": TransParams(material=MATERIAL_A),
            "B": TransParams(material=MATERIAL_B, turns=1800.0, area=0.8e-4, c_couple=40e-6,
                             length=0.09, l_leak=6e-3, c_wind=450e-12)}[pattern]
    seed = {"A": 7201, "B": 7301}[pattern] + (0 if channel == "R" else 1)
    rng = np.random.default_rng(seed)
    return replace(
        base,
        r_src=_jitter(rng, base.r_src, 0.05), l_leak=_jitter(rng, base.l_leak, 0.10),
        c_wind=_jitter(rng, base.c_wind, 0.10), turns=_jitter(rng, base.turns, 0.01),
        c_couple=_jitter(rng, base.c_couple, 0.10),
        area=_jitter(rng, base.area, 0.03),
    )


# ------------------------------------------------------------------ public API

def _band(x: np.ndarray, up: bool) -> np.ndarray:
    return resample_poly(x, OS, 1) if up else resample_poly(x, 1, OS)


class Stage:
    """One channel of one hardware stage at a given drive range."""

    kind: str
    gain_db: tuple

    def drive_db(self, cond: float) -> float:
        lo, hi = self.gain_db
        return lo + float(cond) * (hi - lo)

    def small_signal_gain(self) -> float:
        """Signed 1 kHz gain of the calibration channel (R) for a unit input
        sample. The unit is trimmed once on R; L keeps its own tolerances."""
        if self._cal is None:
            h = self._linear(self.cal_params, np.array([1000.0]))[0]
            self._cal = float(np.sign(h.real) * abs(h))
        return self._cal

    def linear_response(self, freqs, raw=False):
        h = self._linear(self.p, np.asarray(freqs, float))
        return h if raw else h / self.small_signal_gain()

    def process(self, x: np.ndarray, cond: float) -> np.ndarray:
        """Drive, solve, make-up: small signals pass at unity."""
        g = 10.0 ** (self.drive_db(cond) / 20.0)
        xi = _band(np.asarray(x, np.float64), True) * g
        yi = self._raw(xi)
        y = _band(yi, False)[: len(x)]
        return y / (self.small_signal_gain() * g)


class TubeStage(Stage):
    kind = "tube"
    gain_db = TUBE_GAIN_DB

    def __init__(self, channel: str = "R", params: TubeParams | None = None):
        self.p = params or tube_channel(channel)
        self.cal_params = tube_channel("R") if params is None else params
        self._cal = None
        self.v0 = tube_operating_point(self.p)
        self._prm = np.array(_tube_tuple(self.p))

    def _raw(self, xi, grid=None):
        vin = xi * self.p.v_fullscale
        out, _ = _tube_run(vin, 1.0 / (RATE * OS), self._prm, self.v0,
                           grid if grid is not None else np.zeros(0))
        return out - self.v0[5]

    def grid_bias(self, x: np.ndarray, cond: float) -> np.ndarray:
        """Grid-cathode voltage (internal rate) while processing x at drive cond."""
        g = 10.0 ** (self.drive_db(cond) / 20.0)
        xi = _band(np.asarray(x, np.float64), True) * g
        grid = np.zeros(len(xi))
        self._raw(xi, grid)
        return grid

    @staticmethod
    def _linear(p, freqs):
        return _tube_linear(p, freqs) * p.v_fullscale


class TransformerStage(Stage):
    kind = "trans"
    gain_db = TRANS_GAIN_DB

    def __init__(self, pattern: str = "A", channel: str = "R",
                 params: TransParams | None = None):
        self.pattern = pattern
        self.p = params or trans_channel(pattern, channel)
        self.cal_params = trans_channel(pattern, "R") if params is None else params
        self._cal = None
        self._prm = np.array(_trans_tuple(self.p))

    def _raw(self, xi, rec=None):
        return _trans_run(xi * self.p.v_fullscale, 1.0 / (RATE * OS), self._prm,
                          rec if rec is not None else np.zeros((0, 2)))

    def bh_loop(self, x: np.ndarray, cond: float) -> np.ndarray:
        """(H, B) trajectory of the core for the input x at drive cond."""
        g = 10.0 ** (self.drive_db(cond) / 20.0)
        xi = _band(np.asarray(x, np.float64), True) * g
        rec = np.zeros((len(xi), 2))
        self._raw(xi, rec)
        return rec

    @staticmethod
    def _linear(p, freqs):
        return _trans_linear(p, freqs) * p.v_fullscale


def make_stage(name: str, channel: str = "R") -> Stage:
    if name == "tube":
        return TubeStage(channel)
    if name in ("A", "B"):
        return TransformerStage(name, channel)
    raise ValueError(name)


def describe(stage: Stage) -> dict:
    d = asdict(stage.p)
    if "material" in d:
        d["material"] = dict(d["material"])
    return d
