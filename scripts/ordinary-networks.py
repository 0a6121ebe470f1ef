#!/usr/bin/env python3
"""Runs the ordinary (or plausible) generated networks of a range of seeds and counts how they end.

    python3 scripts/ordinary-networks.py [--build build] [-j JOBS] [--plausible] FIRST-LAST

Each network of the range (tests/apps/ordinary_networks_test.cpp makes it from its seed, or
with --plausible tests/apps/plausible_networks_test.cpp, whose seed picks its kind: vessel,
tee, column, closed line or trace) is run by the built vtd-run through the test program of
the build tree, several chunks of the range side by side. Such a network must run to its end
(a plausible one keeping its step ledger too); the script prints the share that does not, by
exit status and engine code, and under each the kinds of the last failed step attempt (of an
engine code) or of the write-back's first fault (or of the ledger's), with their seeds; for
plausible networks also the share failing by kind of network. The failing networks are kept
in BUILD/tests/apps/ordinary-networks/seed-N.json (plausible-networks/);
VTD_NETWORK_SEED=N with the test program runs one again. The exit status is 0 when every
network ran to its end.
"""
import argparse
import collections
import concurrent.futures
import os
import re
import subprocess
import sys

FIELDS = re.compile(r"(\w+)=(.*?)(?= \w+=|$)")
# The test program, its batches and the prefix of its lines, by the kind of network.
KINDS = {
    "ordinary": ("apps_ordinary_network_tests", "Batch/OrdinaryNetworks.*", "ordinary-network"),
    "plausible": ("apps_plausible_network_tests", "Batch/PlausibleNetworks.*", "plausible-network"),
}


def run_chunk(program, batches, prefix, first, last):
    env = dict(os.environ, VTD_NETWORK_SEEDS=f"{first}-{last}")
    env.pop("VTD_NETWORK_SEED", None)
    done = subprocess.run([program, "--gtest_filter=" + batches], env=env, capture_output=True, text=True, check=False)
    line_of = re.compile(r"^" + prefix + r" seed=(-?\d+) (.*)$")
    outcomes = {}
    for line in done.stdout.splitlines():
        m = line_of.match(line)
        if m:
            # "holds" (perhaps with the kind of network and a note that the seed is listed as
            # still failing), or the fields of how it ended
            text = m.group(2)
            holds = text.startswith("holds")
            fields = dict(FIELDS.findall(text[len("holds"):].split(" (")[0] if holds else text))
            fields["holds"] = holds
            outcomes[int(m.group(1))] = fields
    return outcomes


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("seeds", help="FIRST-LAST, such as 1-500")
    parser.add_argument("--build", default="build", help="the build tree (default build)")
    parser.add_argument("-j", "--jobs", type=int, default=os.cpu_count() or 2)
    parser.add_argument("--plausible", action="store_true",
                        help="the plausible networks of other kinds (vessels, tees, columns, closed lines, traces)")
    args = parser.parse_args()
    m = re.fullmatch(r"(-?\d+)-(-?\d+)", args.seeds)
    if not m or int(m.group(1)) > int(m.group(2)):
        parser.error("give the seeds as FIRST-LAST, such as 1-500")
    first, last = int(m.group(1)), int(m.group(2))
    kind = "plausible" if args.plausible else "ordinary"
    name, batches, prefix = KINDS[kind]
    program = os.path.join(args.build, "tests", "apps", name)
    if not os.access(program, os.X_OK):
        parser.error(f"no test program {program}: build the tree first")

    chunk = 8  # one network per batch of the test program
    outcomes = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        runs = [pool.submit(run_chunk, program, batches, prefix, s, min(s + chunk - 1, last))
                for s in range(first, last + 1, chunk)]
        for r in runs:
            outcomes.update(r.result())

    total = last - first + 1
    missing = [s for s in range(first, last + 1) if s not in outcomes]
    failed = {s: o for s, o in outcomes.items() if not o["holds"]}
    share = lambda n: f"{n} ({100.0 * n / total:.1f} %)"
    print(f"{kind} networks {first}-{last}: {total} made, {share(total - len(failed) - len(missing))} "
          f"ran to their end, {share(len(failed))} did not")
    networks = collections.Counter(o["network"] for o in outcomes.values() if "network" in o)
    for network, made in sorted(networks.items()):
        fails = sum(1 for o in failed.values() if o.get("network") == network)
        print(f"  {network}: {fails} of {made} ({100.0 * fails / made:.1f} %) did not")
    endings = {0: "exit 0, write-back not whole", 4: "exit 4, the driver's check of the write-back"}
    by_ending = collections.defaultdict(lambda: collections.defaultdict(list))
    for seed, o in sorted(failed.items()):
        ending = f"exit {o['exit']}, engine code {o['code']}" if o.get("code") else \
            "exit 0, step ledger open" if o.get("kind", "").startswith("ledger") else \
            endings.get(int(o["exit"]), f"exit {o['exit']}")
        by_ending[ending][o.get("kind") or "(no failed step attempt reported)"].append(seed)
    for ending, kinds in sorted(by_ending.items(), key=lambda e: -sum(len(s) for s in e[1].values())):
        print(f"  {ending}: {share(sum(len(s) for s in kinds.values()))}")
        for what, seeds in sorted(kinds.items(), key=lambda k: -len(k[1])):
            print(f"      {what}: {len(seeds)}; seeds " + " ".join(
                f"{s}" + (f" ({failed[s]['network']})" if "network" in failed[s] else "") for s in seeds))
    if failed:
        print("kept in " + os.path.dirname(next(iter(failed.values()))["kept"]))
    if missing:
        print(f"{len(missing)} seeds without an outcome (the test program failed otherwise): "
              + " ".join(str(s) for s in missing))
    return 0 if not failed and not missing else 1


if __name__ == "__main__":
    sys.exit(main())
