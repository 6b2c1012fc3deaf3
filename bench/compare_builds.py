#!/usr/bin/env python3
"""Times two builds of Tandrel taking turns on each benchmark object.

For a change that must not make Tandrel slower: build the program before and
after it, write the objects once (bench/run.sh does, into build/bench/objects),
then

    python3 bench/compare_builds.py BEFORE AFTER [--dir DIR] [--rounds N]

With --archive LIB, BEFORE and AFTER are two builds of tandrel-lib instead,
each timed on `disasm LIB` (bench/make_lib_bench.sh writes such an archive of
real compiled code to build/bench/real.lib).

Each round runs both programs on every object, in turn (the order flips every
round), writing to /dev/null; peak memory comes from three more runs of each
under /usr/bin/time, which the times leave out. Prints medians in ms, the
ratio AFTER/BEFORE and the peaks in MB beside the object's size. Compare the
listings themselves with cmp: this only times them.
"""
import argparse
import os
import statistics
import subprocess
import time


def command_for(binary, target):
    return [binary, "disasm", target] if target.endswith(".lib") else [binary, target]


def run(binary, target):
    """Wall seconds of one run, started straight from here: a /usr/bin/time in between would add
    its own start to every run."""
    command = command_for(binary, target)
    start = time.perf_counter()
    subprocess.run(command, stdout=subprocess.DEVNULL, check=True)
    return time.perf_counter() - start


def peak_mb(binary, target):
    """Peak resident MB of one run, from /usr/bin/time (a child's own resource usage would count
    the memory of this script, which it starts as a copy of)."""
    result = subprocess.run(["/usr/bin/time", "-f", "%M"] + command_for(binary, target), stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True, check=True)
    return int(result.stderr.strip().splitlines()[-1]) / 1000


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("before")
    parser.add_argument("after")
    parser.add_argument("--dir", default="build/bench/objects")
    parser.add_argument("--rounds", type=int, default=11)
    parser.add_argument("--pause", type=float, default=0,
                        help="seconds to wait before each run, so that it starts on memory handed back to the host, "
                             "as each run of bench/run.sh does (2 is enough here)")
    parser.add_argument("--archive", help="a library archive (.lib): time `disasm ARCHIVE` of two tandrel-lib builds")
    args = parser.parse_args()
    if args.archive:
        objects = [args.archive]
    else:
        objects = [os.path.join(args.dir, f"{kind}_{size}.obj") for kind in ("code", "data") for size in (1, 4, 16)]
        objects = [o for o in objects if os.path.exists(o)]
    results = {o: {args.before: [], args.after: []} for o in objects}
    for o in objects:  # warm the page cache
        run(args.before, o)
        run(args.after, o)
    for r in range(args.rounds):
        for o in objects:
            for binary in ((args.before, args.after) if r % 2 == 0 else (args.after, args.before)):
                time.sleep(args.pause)
                results[o][binary].append(run(binary, o))
    print(f"{'object':14} {'before ms':>10} {'after ms':>10} {'after/before':>13} {'peak MB':>9} {'peak MB':>9}  object MB")
    for o in objects:
        before = statistics.median(results[o][args.before]) * 1000
        after = statistics.median(results[o][args.after]) * 1000
        peak_before = max(peak_mb(args.before, o) for _ in range(3))
        peak_after = max(peak_mb(args.after, o) for _ in range(3))
        print(f"{os.path.basename(o):14} {before:10.1f} {after:10.1f} {after / before:13.2f} {peak_before:9.0f} "
              f"{peak_after:9.0f}  {os.path.getsize(o) / 1e6:.1f}")


if __name__ == "__main__":
    main()
