#!/usr/bin/env python3
"""Liquid water of the property handler against python3-iapws (IAPWS-IF97 and the IAPWS
transport formulations): density, heat capacity and viscosity within 0.5 %, thermal
conductivity within 2 % (the handler leaves out the small critical enhancement).
Usage: water_iapws_check.py PATH_TO_handler_water_dump"""
import subprocess
import sys

try:
    from iapws import IAPWS97
except ImportError:
    print("python3-iapws is not installed (scripts/setup.sh installs it)")
    print("0 passed, 1 failed")
    sys.exit(1)

# (T [K], P [MPa]) in the compressed-liquid region a pipeline sees.
STATES = [(278.15, 0.1), (293.15, 0.101325), (300.0, 1.0), (320.0, 5.0), (350.0, 10.0),
          (373.15, 2.0), (400.0, 5.0), (420.0, 20.0), (450.0, 10.0), (300.0, 30.0), (283.15, 50.0)]
TOLERANCES = {"rho": 0.005, "cp": 0.005, "mu": 0.005, "k": 0.02}

args = [sys.argv[1]]
for T, P in STATES:
    args += [repr(T), repr(P * 1e6)]
out = subprocess.run(args, check=True, capture_output=True, text=True).stdout.split("\n")
passed = failed = 0
for (T, P), line in zip(STATES, out):
    _, _, rho, cp, mu, k = (float(v) for v in line.split())
    ref = IAPWS97(T=T, P=P)
    if ref.region != 1:
        print(f"T={T} K P={P} MPa is not liquid in IAPWS-IF97 (region {ref.region})")
        failed += 1
        continue
    ours = {"rho": rho, "cp": cp, "mu": mu, "k": k}
    theirs = {"rho": ref.rho, "cp": ref.cp * 1e3, "mu": ref.mu, "k": ref.k}
    for name, tol in TOLERANCES.items():
        dev = abs(ours[name] / theirs[name] - 1)
        ok = dev <= tol
        passed += ok
        failed += not ok
        print(f"{'ok  ' if ok else 'FAIL'} T={T:7.2f} K P={P:9.6f} MPa {name:3s} handler {ours[name]:.6g} "
              f"iapws {theirs[name]:.6g} deviation {100 * dev:.4f} % (limit {100 * tol} %)")
print(f"{passed} passed, {failed} failed")
sys.exit(1 if failed else 0)
