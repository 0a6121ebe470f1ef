#!/usr/bin/env python3
"""A strong gas shock in a closed, frictionless tube against the exact solution of the ideal gas.

    python3 scripts/shock-tube.py VTD_RUN [NET.json] [--cells N ...] [--max-dt S ...] [--check]
    python3 scripts/shock-tube.py --write-table FILE

The tube (tests/data/flowcases/shock-tube.json) is two pipes joined end to end, both ends
closed (inlets of zero mass flow), walls without friction or heat flow, energy equation on,
gas only; the left pipe starts at 10 bar, the right one at 1 bar, both at rest at 300 K. Its
property table (shock-tube-gas.tab beside it, written by --write-table) is an ideal gas:
rho = p / (R T), u = cv T, so the ratio of heats gamma = cp / cv is exact and the exact Riemann
solution of the Euler equations is the reference. R and gamma are read back from the table.

For every window end t the script compares, within the plateau between the rarefaction's tail
and the shock (the middle half of that stretch, clear of the smeared edges):
  - the plateau pressure (median of the cells) with the exact p*,
  - the plateau velocity (median of the faces' gas velocities) with the exact u*,
  - the shock position (where the pressure crosses the middle of p* and the driven gas'
    pressure, interpolated between cell centres) with the exact x0 + S t; its error is
    printed in metres, in cells and as a share of the distance the shock has travelled;
  - the plateau velocity with the velocity that each wave's curve gives at the engine's own
    plateau pressure: the left one (the rarefaction's isentrope) and the right one (the
    shock's Hugoniot), which tells which of the two waves is off;
  - while no wave has reached an end wall: the tube's momentum against the impulse of its
    walls, and the change of its energy (internal + kinetic) as a share of the kinetic energy;
    the exact solution keeps both.
Each run of --cells (total cells of the tube, split evenly between the pipes) and --max-dt
(the largest time step; the engine takes shorter ones where its own control asks for them)
is printed as one block with the steps it took and their Courant number. With --check the
script judges the first run against BOUNDS below and prints "N passed, N failed"; exit
status 0 only if all pass.
"""
import argparse
import csv
import glob
import json
import math
import os
import re
import shutil
import subprocess
import sys
import tempfile

R_UNIVERSAL = 8314.462618  # J/(kmol K), CODATA 2018

# The table's gas: nitrogen as an ideal gas with its translational and rotational degrees of
# freedom (cv = 5/2 R), so gamma = 7/5 exactly; a liquid that is never present fills the oil
# columns.
GAS_MW = 28.0134          # kg/kmol
GAS_CV = 2.5 * R_UNIVERSAL / GAS_MW  # J/(kg K)
GAS_VISCOSITY = 1.78e-5   # Pa s, nitrogen near 300 K (only the absent friction would use it)
GAS_THCOND = 0.026        # W/(m K)
OIL = {"rho0": 800.0, "p0": 1e5, "t0": 300.0, "drdp": 1e-6, "drdt": -0.7, "cv": 2000.0,
       "mw": 200.0, "viscosity": 1e-3, "thcond": 0.13, "tension": 0.02}
# The density is linear in the pressure, so a few pressures serve; in the temperature, 1/T is
# held within 4e-4 by a geometric axis of the table's 40 points.
TABLE_P = [0.5e5 + k * (12e5 - 0.5e5) / 11 for k in range(12)]       # Pa
TABLE_T = [150.0 * (4.0 ** (k / 39)) for k in range(40)]             # K, 150 to 600

# Bounds of --check (first run: the file's cells and steps), each the error measured there plus
# a margin; the figures and their cause are in the README ("What the engine does not do"). The
# plateau's velocity against the rarefaction's isentrope at the engine's own plateau pressure is
# held closely: the smooth expansion is right, the error lies in the shock's jump.
BOUNDS = {"plateau pressure": 0.06, "plateau velocity": 0.05, "shock position": 0.095, "rarefaction": 0.01}

# The exact solver itself, for --check: star states of three published problems for gamma 1.4,
# left and right states (rho, u, p), p*, u* (E. F. Toro, Riemann Solvers and Numerical Methods
# for Fluid Dynamics, 3rd ed., Springer 2009, table 4.2: tests 1, 3 and 5), held within 1e-5.
PUBLISHED = [
    ((1.0, 0.0, 1.0), (0.125, 0.0, 0.1), 0.30313, 0.92745),                    # rarefaction, shock
    ((1.0, 0.0, 1000.0), (1.0, 0.0, 0.01), 460.894, 19.5975),                  # strong shock
    ((5.99924, 19.5975, 460.894), (5.99242, -6.19633, 46.0950), 1691.64, 8.68977),  # two shocks
]


# -- the property table ----------------------------------------------------------------------

def table_columns():
    """The columns of the ideal-gas table, pressures outer and temperatures inner."""
    r_gas = R_UNIVERSAL / GAS_MW
    cols = {name: [] for name in (
        "GAS_MOLE_FRACTION", "GAS_DENSITY", "OIL_DENSITY", "GAS_VISCOSITY", "OIL_VISCOSITY",
        "GAS_INT_ENERGY", "OIL_INT_ENERGY", "GAS_DR_DP", "OIL_DR_DP", "GAS_DR_DT", "OIL_DR_DT",
        "GAS_DU_DP", "OIL_DU_DP", "GAS_DU_DT", "OIL_DU_DT", "GAS_OIL_IF_TENSION", "GAS_DH_DT",
        "OIL_DH_DT", "GAS_MW", "OIL_MW", "GAS_THCOND", "OIL_THCOND")}
    for p in TABLE_P:
        for t in TABLE_T:
            rho = p / (r_gas * t)
            rho_l = OIL["rho0"] + OIL["drdp"] * (p - OIL["p0"]) + OIL["drdt"] * (t - OIL["t0"])
            row = {
                "GAS_MOLE_FRACTION": 1.0, "GAS_DENSITY": rho, "OIL_DENSITY": rho_l,
                "GAS_VISCOSITY": GAS_VISCOSITY, "OIL_VISCOSITY": OIL["viscosity"],
                "GAS_INT_ENERGY": GAS_CV * t, "OIL_INT_ENERGY": OIL["cv"] * t,
                "GAS_DR_DP": rho / p, "OIL_DR_DP": OIL["drdp"],
                "GAS_DR_DT": -rho / t, "OIL_DR_DT": OIL["drdt"],
                "GAS_DU_DP": 0.0, "OIL_DU_DP": 0.0, "GAS_DU_DT": GAS_CV, "OIL_DU_DT": OIL["cv"],
                "GAS_OIL_IF_TENSION": OIL["tension"], "GAS_DH_DT": GAS_CV + r_gas,
                "OIL_DH_DT": OIL["cv"], "GAS_MW": GAS_MW, "OIL_MW": OIL["mw"],
                "GAS_THCOND": GAS_THCOND, "OIL_THCOND": OIL["thcond"],
            }
            for name, column in cols.items():
                column.append(row[name])
    return cols


def write_table(path):
    def block(name, values):
        lines = ["    %s(" % name]
        for k in range(0, len(values), 3):
            lines.append("      " + " ".join("%.16E" % v for v in values[k:k + 3]))
        return lines + ["    )"]

    lines = [
        "$ Property table of the shock tube (scripts/shock-tube.py --write-table): GAS/OIL",
        "$ Units: SI (Pa, K, kg/m3, Pa s, J/kg, J/(kg K), kg/kmol, N/m, W/(m K))",
        "$ gas: nitrogen as an ideal gas, M=%.4f kg/kmol, cv=5/2 R (gamma 1.4), constant" % GAS_MW,
        "$ viscosity and conductivity; liquid: never present (a slightly compressible oil)",
        "$ gas mass fraction: 1 everywhere",
        "  FLUID(",
        "   PROPERTY_ENTRY(",
        '    NAME("GAS/OIL")',
        '    SOURCE("shock tube")',
    ]
    lines += block("PRESSURE", TABLE_P) + block("TEMPERATURE", TABLE_T)
    for name, values in table_columns().items():
        lines += block(name, values)
    lines += ["   )", "  )", ")"]
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


class Table:
    """A property table file: its columns by name (pressures outer, temperatures inner)."""

    def __init__(self, path):
        text = open(path).read()
        self.cols = {m.group(1): [float(v) for v in m.group(2).split()]
                     for m in re.finditer(r"^ {4}([A-Z_0-9]+)\(\n(.*?)^ {4}\)", text, re.S | re.M)}

    def value(self, name, p, t):
        """Column `name` at (p, t), bilinear between the grid points as the engine reads it."""
        def at(axis, x):
            k = next((k for k in range(1, len(axis)) if axis[k] >= x), len(axis) - 1)
            return k, (x - axis[k - 1]) / (axis[k] - axis[k - 1])

        f, ps, ts = self.cols[name], self.cols["PRESSURE"], self.cols["TEMPERATURE"]
        (i, wp), (j, wt), n = at(ps, p), at(ts, t), len(ts)
        lo = f[(i - 1) * n + j - 1] * (1 - wt) + f[(i - 1) * n + j] * wt
        hi = f[i * n + j - 1] * (1 - wt) + f[i * n + j] * wt
        return lo * (1 - wp) + hi * wp

    def gas(self):
        """(R [J/(kg K)], gamma) of the table's gas at its first grid point, and the largest
        relative departure from those over the grid (an ideal-gas table gives 0)."""
        ps, ts = self.cols["PRESSURE"], self.cols["TEMPERATURE"]
        r_gas = gamma = None
        spread = 0.0
        for i, p in enumerate(ps):
            for j, t in enumerate(ts):
                k = i * len(ts) + j
                r = p / (self.cols["GAS_DENSITY"][k] * t)
                g = self.cols["GAS_DH_DT"][k] / self.cols["GAS_DU_DT"][k]
                if r_gas is None:
                    r_gas, gamma = r, g
                spread = max(spread, abs(r / r_gas - 1), abs(g / gamma - 1))
        return r_gas, gamma, spread


# -- the exact solution ----------------------------------------------------------------------

class Riemann:
    """The exact solution of the Riemann problem of the Euler equations for an ideal gas of
    ratio of heats gamma: two states (rho, u, p) meeting at x0 at t = 0 (E. F. Toro, Riemann
    Solvers and Numerical Methods for Fluid Dynamics, 3rd ed., Springer 2009, chapter 4)."""

    def __init__(self, gamma, left, right, x0):
        self.g, self.left, self.right, self.x0 = gamma, left, right, x0
        self.c = [math.sqrt(gamma * s[2] / s[0]) for s in (left, right)]
        self.p_star, self.u_star = self._star()

    def _f(self, p, state, c):
        """Velocity change across the wave into `state` and its derivative in p (Toro 4.6-4.7)."""
        rho, _, pk = state
        g = self.g
        if p > pk:  # shock
            a, b = 2 / ((g + 1) * rho), (g - 1) / (g + 1) * pk
            q = math.sqrt(a / (p + b))
            return (p - pk) * q, q * (1 - (p - pk) / (2 * (p + b)))
        ratio = p / pk  # rarefaction
        return (2 * c / (g - 1) * (ratio ** ((g - 1) / (2 * g)) - 1),
                ratio ** (-(g + 1) / (2 * g)) / (rho * c))

    def _star(self):
        (_, ul, _), (_, ur, _) = self.left, self.right
        p = 0.5 * (self.left[2] + self.right[2])
        for _ in range(100):
            fl, dl = self._f(p, self.left, self.c[0])
            fr, dr = self._f(p, self.right, self.c[1])
            step = (fl + fr + ur - ul) / (dl + dr)
            p = max(1e-8 * p, p - step)
            if abs(step) < 1e-14 * p:
                break
        fl, _ = self._f(p, self.left, self.c[0])
        fr, _ = self._f(p, self.right, self.c[1])
        return p, 0.5 * (ul + ur) + 0.5 * (fr - fl)

    def wave_curves(self, p):
        """Velocity behind the left wave and behind the right wave when the pressure between
        them is p; both equal u* at p*."""
        return self.left[1] - self._f(p, self.left, self.c[0])[0], self.right[1] + self._f(p, self.right, self.c[1])[0]

    def right_shock_speed(self):
        """Speed of the right-moving shock (Toro 4.59)."""
        _, u, p = self.right
        g = self.g
        return u + self.c[1] * math.sqrt((g + 1) / (2 * g) * self.p_star / p + (g - 1) / (2 * g))

    def left_tail_speed(self):
        """Speed of the tail of the left-moving rarefaction (its head moves at u_L - c_L)."""
        p = self.left[2]
        c_star = self.c[0] * (self.p_star / p) ** ((self.g - 1) / (2 * self.g))
        return self.u_star - c_star

    def star_densities(self):
        """Densities behind the rarefaction (isentropic) and behind the shock (Hugoniot)."""
        g = self.g
        rl = self.left[0] * (self.p_star / self.left[2]) ** (1 / g)
        pr = self.p_star / self.right[2]
        rr = self.right[0] * (pr + (g - 1) / (g + 1)) / ((g - 1) / (g + 1) * pr + 1)
        return rl, rr


# -- running the engine ----------------------------------------------------------------------

class Profile:
    """One window end of a run: the cells (centre, pressure, density, temperature) and the
    faces (position, gas velocity) along the tube, the joint's face once."""

    def __init__(self, t, x_cell, x_face, p, rho, temperature, v):
        self.t, self.x_cell, self.x_face, self.p, self.rho, self.temperature, self.v = (
            t, x_cell, x_face, p, rho, temperature, v)


def run_engine(vtd_run, net, cells, max_dt, scratch):
    """Runs a copy of `net` with `cells` cells in all and steps of at most max_dt; returns the
    profile of every window end and the time steps the engine took."""
    net = json.loads(json.dumps(net))
    pipes = [u for u in net["units"] if u["type"] == "Pipe"]
    for u in pipes:
        u["cells"] = cells // len(pipes)
    if max_dt is not None:
        net["settings"]["max_dt"] = max_dt
        net["settings"]["min_dt"] = min(net["settings"].get("min_dt", 0.001), max_dt)
    copy, out = os.path.join(scratch, "tube.json"), os.path.join(scratch, "csv")
    with open(copy, "w") as f:
        json.dump(net, f, indent=1)
    shutil.rmtree(out, ignore_errors=True)
    ledger = os.path.join(scratch, "steps.csv")
    p = subprocess.run([vtd_run, "--quiet", "--csv", out, "--steps", ledger, copy], capture_output=True, text=True,
                       env=dict(os.environ, TMPDIR=scratch))
    if p.returncode != 0:
        raise RuntimeError("vtd-run exit status %d:\n%s%s" % (p.returncode, p.stdout, p.stderr[-3000:]))
    x_cell, x_face, x = [], [], 0.0
    for u in pipes:
        dx = u["length"] / u["cells"]
        x_face += [x + dx * k for k in range(0 if u is pipes[0] else 1, u["cells"] + 1)]
        x_cell += [x + dx * (k + 0.5) for k in range(u["cells"])]
        x += u["length"]
    profiles = []
    for path in sorted(glob.glob(os.path.join(out, "window-*.csv"))):
        with open(path) as f:
            rows = list(csv.DictReader(f))
        if int(rows[0]["status"]) != 0:
            raise RuntimeError("window ending at %s s returned status %s" % (rows[0]["end_s"], rows[0]["status"]))
        c = [r for r in rows if r["kind"] == "cell"]
        f = []
        for r in rows:  # each pipe writes both its end faces: the joint's face is taken once
            if r["kind"] == "face" and r["chain"] == "main" and (r["unit"] == pipes[0]["name"] or r["element"] != "1"):
                f.append(r)
        if len(c) != len(x_cell) or len(f) != len(x_face):
            raise RuntimeError("%s: %d cells and %d faces, expected %d and %d" % (path, len(c), len(f), len(x_cell),
                                                                               len(x_face)))
        profiles.append(Profile(float(rows[0]["end_s"]), x_cell, x_face, *(
            [float(r[q]) for r in c] for q in ("pressure_gas", "density_gas", "temperature_gas")),
            [float(r["velocity_gas"]) for r in f]))
    with open(ledger) as f:
        steps = [float(r["DELT"]) for r in csv.DictReader(f)]
    return profiles, steps


def median(values):
    v = sorted(values)
    n = len(v)
    return 0.5 * (v[(n - 1) // 2] + v[n // 2])


def measure(exact, w):
    """Plateau pressure, plateau velocity and shock position of one window against `exact`,
    and the plateau velocity against each wave's curve at the plateau pressure the engine has:
    the left one (the rarefaction's isentrope) and the right one (the shock's Hugoniot)."""
    x_tail = exact.x0 + exact.left_tail_speed() * w.t
    x_shock = exact.x0 + exact.right_shock_speed() * w.t
    lo, hi = x_tail + 0.25 * (x_shock - x_tail), x_shock - 0.25 * (x_shock - x_tail)
    p_plateau = median([pk for x, pk in zip(w.x_cell, w.p) if lo <= x <= hi])
    u_plateau = median([uk for x, uk in zip(w.x_face, w.v) if lo <= x <= hi])
    # The shock: the last crossing of the half-way pressure, walking in from the right end.
    half = 0.5 * (exact.p_star + exact.right[2])
    x, p = w.x_cell, w.p
    k = len(p) - 1
    while k > 0 and p[k] < half:
        k -= 1
    x_measured = x[k] + (half - p[k]) / (p[k + 1] - p[k]) * (x[k + 1] - x[k])
    u_left, u_right = exact.wave_curves(p_plateau)
    return {
        "plateau pressure": (p_plateau, exact.p_star, p_plateau / exact.p_star - 1),
        "plateau velocity": (u_plateau, exact.u_star, u_plateau / exact.u_star - 1),
        "shock position": (x_measured, x_shock, (x_measured - x_shock) / (x_shock - exact.x0)),
        "rarefaction": (u_plateau, u_left, u_plateau / u_left - 1),
        "shock jump": (u_plateau, u_right, u_plateau / u_right - 1),
    }


def balances(w, table, start, dp_walls):
    """The tube's momentum per unit area against the impulse of its end walls, (p_left -
    p_right) t, and its energy (internal + kinetic) against the start's; both hold exactly in
    the exact solution until a wave reaches a wall. Densities at faces are the mean of the two
    cells', cell velocities the mean of the two faces'."""
    dx = w.x_cell[1] - w.x_cell[0]
    n = len(w.p)
    momentum = sum(0.5 * (w.rho[k - 1] + w.rho[k]) * w.v[k] * dx for k in range(1, n))
    kinetic = sum(0.5 * w.rho[k] * (0.5 * (w.v[k] + w.v[k + 1])) ** 2 * dx for k in range(n))
    internal = sum(w.rho[k] * table.value("GAS_INT_ENERGY", w.p[k], w.temperature[k]) * dx for k in range(n))
    return momentum / (dp_walls * w.t) - 1, (internal + kinetic - start) / kinetic


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    here = os.path.dirname(os.path.abspath(__file__))
    ap.add_argument("vtd_run", nargs="?")
    ap.add_argument("net", nargs="?", default=os.path.join(here, "..", "tests", "data", "flowcases", "shock-tube.json"))
    ap.add_argument("--cells", type=int, nargs="+", metavar="N", help="cells of the whole tube (default: the file's)")
    ap.add_argument("--max-dt", type=float, nargs="+", metavar="S", help="largest time step (default: the file's)")
    ap.add_argument("--check", action="store_true", help="judge the first run against the bounds")
    ap.add_argument("--write-table", metavar="FILE", help="write the ideal-gas property table and stop")
    a = ap.parse_args()
    if a.write_table:
        write_table(a.write_table)
        return 0
    if not a.vtd_run:
        ap.error("VTD_RUN is required")

    net = json.load(open(a.net))
    folder = os.path.dirname(os.path.abspath(a.net))
    net["fluid"]["tables"] = [os.path.join(folder, t) for t in net["fluid"]["tables"]]
    table = Table(net["fluid"]["tables"][0])
    r_gas, gamma, spread = table.gas()
    pipes = [u for u in net["units"] if u["type"] == "Pipe"]
    states, energy0 = [], 0.0
    for u in pipes:
        s = dict(net.get("initial", {}), **u.get("initial", {}))
        states.append((s["pressure"] / (r_gas * s["temperature"]), 0.0, s["pressure"]))
        # The engine starts from the table's density at the state, not the file's.
        energy0 += (u["length"] * table.value("GAS_DENSITY", s["pressure"], s["temperature"])
                    * table.value("GAS_INT_ENERGY", s["pressure"], s["temperature"]))
    exact = Riemann(gamma, states[0], states[-1], pipes[0]["length"])
    if not states[-1][2] < exact.p_star < states[0][2]:
        sys.exit("%s: the measures take a rarefaction to the left and a shock to the right; this tube has p* %g Pa"
                 % (a.net, exact.p_star))
    rho_l, rho_r = exact.star_densities()
    print("gas of the table: R %.4f J/(kg K), gamma %.6f (largest departure over the grid %.1e)"
          % (r_gas, gamma, spread))
    print("exact: p* %.1f Pa, u* %.3f m/s, shock speed %.3f m/s, rarefaction tail %.3f m/s, "
          "densities %.4f | %.4f kg/m3" % (exact.p_star, exact.u_star, exact.right_shock_speed(),
                                           exact.left_tail_speed(), rho_l, rho_r))
    # Until the first wave reaches an end wall the exact solution keeps both balances.
    t_walls = min(exact.x0 / exact.c[0], (sum(u["length"] for u in pipes) - exact.x0) / exact.right_shock_speed())
    c_behind = exact.u_star + math.sqrt(gamma * exact.p_star / rho_r)  # fastest wave behind the shock

    cell_runs = a.cells or [sum(u["cells"] for u in pipes)]
    dt_runs = a.max_dt or [None]
    passed = failed = 0
    if a.check:
        for left, right, p_star, u_star in PUBLISHED:
            r = Riemann(1.4, left, right, 0.0)
            ok = abs(r.p_star / p_star - 1) <= 1e-5 and abs(r.u_star / u_star - 1) <= 1e-5
            passed += ok
            failed += not ok
            print("%s exact solver: p* %.6g, u* %.6g (published %g, %g)" % ("ok  " if ok else "FAIL", r.p_star,
                                                                         r.u_star, p_star, u_star))
    first = True
    scratch = tempfile.mkdtemp(prefix="shock-tube-")
    try:
        for cells in cell_runs:
            for max_dt in dt_runs:
                judged, first = a.check and first, False
                try:
                    profiles, steps = run_engine(a.vtd_run, net, cells, max_dt, scratch)
                except RuntimeError as e:
                    print("FAIL %d cells, max_dt %s s: %s" % (cells, max_dt, e))
                    failed += 1
                    continue
                dx = profiles[0].x_cell[1] - profiles[0].x_cell[0]
                print("\n%d cells (%.4g m), max_dt %s s: %d steps, median %.3g s (Courant number %.2f on u* + c "
                      "behind the shock)" % (cells, dx, max_dt if max_dt else net["settings"]["max_dt"], len(steps),
                                             median(steps), c_behind * median(steps) / dx))
                for w in profiles:
                    for what, (got, want, err) in measure(exact, w).items():
                        extra = " (%.1f cells)" % ((got - want) / dx) if what == "shock position" else ""
                        line = "t %.4f s  %-16s engine %12.4f  exact %12.4f  error %+.2f %%%s" % (
                            w.t, what, got, want, 100 * err, extra)
                        if judged and what not in BOUNDS:
                            line = "     " + line
                        elif judged:
                            ok = abs(err) <= BOUNDS[what]
                            passed += ok
                            failed += not ok
                            line = ("ok   " if ok else "FAIL ") + line + "  (bound %g %%)" % (100 * BOUNDS[what])
                        print(line)
                    if w.t < t_walls:
                        momentum, energy = balances(w, table, energy0, states[0][2] - states[-1][2])
                        print("%st %.4f s  balances         momentum %+.2f %% of the walls' impulse, energy %+.2f %% of "
                              "the kinetic energy" % ("     " if judged else "", w.t, 100 * momentum, 100 * energy))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    if a.check:
        print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
