#!/usr/bin/env python3
"""Times Tandrel against objdump on the benchmark objects, side by side.

Each round runs, for every size in turn, Tandrel on code_N.obj and objdump
on the same .text bytes (code_N.bin), both writing to /dev/null, then
Tandrel on data_N.obj; peak memory comes from /usr/bin/time. Rounds take all
sizes at once so that a slow spell of a shared machine falls on every size
alike, and the scaling ratio compares like with like. With --floor, each
round also times bench/floor, which only reads the object and writes as many
bytes as its listing has: the least any lister's run can take here. Prints a
Markdown table: medians with min-max spread.
"""
import argparse
import os
import statistics
import subprocess
import time


def run_once(command):
    """Wall seconds and peak resident kilobytes (KiB, as /usr/bin/time gives them) of one run; tables show MB (10^6 bytes)."""
    start = time.perf_counter()
    result = subprocess.run(["/usr/bin/time", "-f", "%M"] + command, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True, check=True)
    elapsed = time.perf_counter() - start
    return elapsed, int(result.stderr.strip().splitlines()[-1])


def output_bytes(command):
    with subprocess.Popen(command, stdout=subprocess.PIPE) as process:
        total = 0
        while chunk := process.stdout.read(1 << 20):
            total += len(chunk)
    return total


def spread(values):
    return f"{statistics.median(values):.3f} ({min(values):.3f}-{max(values):.3f})"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tandrel", required=True)
    parser.add_argument("--objdump", default="mipsel-linux-gnu-objdump")
    parser.add_argument("--dir", required=True)
    parser.add_argument("--sizes", type=int, nargs="+", default=[1, 4, 16])
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--floor", help="bench/floor: reads the object and writes the listing's bytes, no more")
    args = parser.parse_args()

    commands = {}
    for size in args.sizes:
        obj = os.path.join(args.dir, f"code_{size}.obj")
        raw = os.path.join(args.dir, f"code_{size}.bin")
        data = os.path.join(args.dir, f"data_{size}.obj")
        commands[size] = ([args.tandrel, obj], [args.objdump, "-D", "-b", "binary", "-m", "mips:3000", "-EL", raw],
                          [args.tandrel, data] if os.path.exists(data) else None)
        run_once(commands[size][0])  # warm the page cache
    out_bytes = {size: output_bytes(commands[size][0]) for size in args.sizes}
    floors = {size: [args.floor, commands[size][0][1], str(out_bytes[size])] for size in args.sizes} if args.floor else {}

    t_times = {size: [] for size in args.sizes}
    t_peaks = {size: [] for size in args.sizes}
    o_times = {size: [] for size in args.sizes}
    d_runs = {size: [] for size in args.sizes}
    f_times = {size: [] for size in args.sizes}
    for _ in range(args.runs):
        for size in args.sizes:
            tandrel, objdump, data = commands[size]
            elapsed, peak = run_once(tandrel)
            t_times[size].append(elapsed)
            t_peaks[size].append(peak)
            o_times[size].append(run_once(objdump)[0])
            if data is not None:
                d_runs[size].append(run_once(data))
            if floors:
                f_times[size].append(run_once(floors[size])[0])

    rows = []
    medians = {}
    for size in args.sizes:
        tandrel, objdump, data = commands[size]
        obj, raw = tandrel[1], objdump[-1]
        instructions = os.path.getsize(raw) // 4
        out_mb = out_bytes[size] / 1e6
        t_median = statistics.median(t_times[size])
        o_median = statistics.median(o_times[size])
        medians[size] = t_median
        rows.append([f"{size} MB", f"{os.path.getsize(obj) / 1e6:.1f}", spread(t_times[size]), spread(o_times[size]),
                     f"{o_median / t_median:.1f}", f"{instructions / t_median / 1e6:.1f}",
                     f"{out_mb / t_median:.0f}", f"{max(t_peaks[size]) * 1024 / 1e6:.0f}",
                     f"{2 * os.path.getsize(obj) / 1e6 + 32:.0f}"])
        if d_runs[size]:
            d_times = [t for t, _ in d_runs[size]]
            d_peak = max(p for _, p in d_runs[size])
            rows[-1].append(f"{spread(d_times)}, {d_peak * 1024 / 1e6:.0f} MB")
        else:
            rows[-1].append("")
        if floors:
            rows[-1].append(f"{spread(f_times[size])}, {o_median / statistics.median(f_times[size]):.1f}")

    header = ("| .text | object MB | Tandrel s | objdump s | objdump/Tandrel | M instr/s | output MB/s "
              "| peak MB | 2x object + 32 MB | data_N.obj s, peak |")
    if floors:
        header += " floor s, objdump/floor |"
    print(header)
    print("|---" * header.count(" |") + "|")
    for row in rows:
        print("| " + " | ".join(row) + " |")
    if 4 in medians and 16 in medians:
        print(f"\nScaling: time(16 MB) / time(4 MB) = {medians[16] / medians[4]:.2f}")


if __name__ == "__main__":
    main()
