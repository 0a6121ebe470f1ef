#!/usr/bin/env python3
"""Runs the ordinary generated networks of a range of seeds and counts how they end.

    python3 scripts/ordinary-networks.py [--build build] [-j JOBS] FIRST-LAST

Each network of the range (tests/apps/ordinary_networks_test.cpp makes it from its seed) is
run by the built vtd-run through the test program of the build tree, several chunks of the
range side by side. An ordinary network must run to its end; the script prints the share
that does not, by exit status and engine code, and under each the kinds of the last failed
step attempt (of an engine code) or of the write-back's first fault, with their seeds. The failing networks are kept in
BUILD/tests/apps/ordinary-networks/seed-N.json; VTD_NETWORK_SEED=N with the test program runs
one again. The exit status is 0 when every network ran to its end.
"""
import argparse
import collections
import concurrent.futures
import os
import re
import subprocess
import sys

LINE = re.compile(r"^ordinary-network seed=(-?\d+) (.*)$")
FIELDS = re.compile(r"(\w+)=(.*?)(?= \w+=|$)")


def run_chunk(program, first, last):
    env = dict(os.environ, VTD_NETWORK_SEEDS=f"{first}-{last}")
    env.pop("VTD_NETWORK_SEED", None)
    done = subprocess.run([program, "--gtest_filter=Batch/OrdinaryNetworks.*"],
                          env=env, capture_output=True, text=True, check=False)
    outcomes = {}
    for line in done.stdout.splitlines():
        m = LINE.match(line)
        if m:
            # "holds", or "holds (listed as still failing: ...)" for a seed to take off the list
            outcomes[int(m.group(1))] = None if m.group(2).startswith("holds") else dict(FIELDS.findall(m.group(2)))
    return outcomes


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("seeds", help="FIRST-LAST, such as 1-500")
    parser.add_argument("--build", default="build", help="the build tree (default build)")
    parser.add_argument("-j", "--jobs", type=int, default=os.cpu_count() or 2)
    args = parser.parse_args()
    m = re.fullmatch(r"(-?\d+)-(-?\d+)", args.seeds)
    if not m or int(m.group(1)) > int(m.group(2)):
        parser.error("give the seeds as FIRST-LAST, such as 1-500")
    first, last = int(m.group(1)), int(m.group(2))
    program = os.path.join(args.build, "tests", "apps", "apps_ordinary_network_tests")
    if not os.access(program, os.X_OK):
        parser.error(f"no test program {program}: build the tree first")

    chunk = 8  # one network per batch of the test program
    outcomes = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        runs = [pool.submit(run_chunk, program, s, min(s + chunk - 1, last)) for s in range(first, last + 1, chunk)]
        for r in runs:
            outcomes.update(r.result())

    total = last - first + 1
    missing = [s for s in range(first, last + 1) if s not in outcomes]
    failed = {s: o for s, o in outcomes.items() if o is not None}
    share = lambda n: f"{n} ({100.0 * n / total:.1f} %)"
    print(f"ordinary networks {first}-{last}: {total} made, {share(total - len(failed) - len(missing))} "
          f"ran to their end, {share(len(failed))} did not")
    endings = {0: "exit 0, write-back not whole", 4: "exit 4, the driver's check of the write-back"}
    by_ending = collections.defaultdict(lambda: collections.defaultdict(list))
    for seed, o in sorted(failed.items()):
        ending = f"exit {o['exit']}, engine code {o['code']}" if o.get("code") else \
            endings.get(int(o["exit"]), f"exit {o['exit']}")
        by_ending[ending][o.get("kind") or "(no failed step attempt reported)"].append(seed)
    for ending, kinds in sorted(by_ending.items(), key=lambda e: -sum(len(s) for s in e[1].values())):
        print(f"  {ending}: {share(sum(len(s) for s in kinds.values()))}")
        for kind, seeds in sorted(kinds.items(), key=lambda k: -len(k[1])):
            print(f"      {kind}: {len(seeds)}; seeds " + " ".join(str(s) for s in seeds))
    if failed:
        print("kept in " + os.path.dirname(next(iter(failed.values()))["kept"]))
    if missing:
        print(f"{len(missing)} seeds without an outcome (the test program failed otherwise): "
              + " ".join(str(s) for s in missing))
    return 0 if not failed and not missing else 1


if __name__ == "__main__":
    sys.exit(main())
