#!/usr/bin/env python3
"""bench_codec.py - runs bench_codec over the corpus and summarises it: per file and in
total, compressed size and MB/s of ZOK levels 1, 3, 5 (and -mmf on the audio samples)
against gzip -1/-6/-9 (zlib) and zstd -1/-3/-9, decoding speeds, and the targets
(L3 at least as fast as gzip -6, L1 as fast as gzip -1, L5 no larger than gzip -9 over
the corpus, -mmf audio 20 % smaller than gzip -9, decoding 2x gzip -d).

  scripts/bench_codec.py [--bench build/bench/bench/bench_codec] [--repetitions 3]
                         [--filter REGEX] [--write-results bench/results.csv]

Speeds are medians over the repetitions. --write-results pins the compressed sizes (they
are deterministic) so that a change in ratio shows up in review.
"""
import argparse
import collections
import json
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def run(bench, repetitions, filt):
    cmd = [bench, "--benchmark_format=json", f"--benchmark_repetitions={repetitions}",
           "--benchmark_report_aggregates_only=true"]
    if filt:
        cmd.append(f"--benchmark_filter={filt}")
    out = subprocess.run(cmd, check=True, capture_output=True, text=True).stdout
    return json.loads(out)["benchmarks"]


def collect(benchmarks):
    """{(engine/setting, file): {"mbps": median MB/s, "packed": n, "orig": n}}"""
    rows = {}
    for b in benchmarks:
        if b.get("aggregate_name", "median") != "median" and b.get("run_type") == "aggregate":
            continue
        name = b["run_name"] if "run_name" in b else b["name"]
        name = name.split("/min_time")[0]
        parts = name.split("/")
        key = ("/".join(parts[:2]), "/".join(parts[2:]))
        rows[key] = {"mbps": b["bytes_per_second"] / 1e6, "packed": int(b["packed"]), "orig": int(b["orig"])}
    return rows


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bench", default=os.path.join(ROOT, "build/bench/bench/bench_codec"))
    ap.add_argument("--repetitions", type=int, default=3)
    ap.add_argument("--filter", default="")
    ap.add_argument("--write-results", default="")
    args = ap.parse_args()

    rows = collect(run(args.bench, args.repetitions, args.filter))
    engines = ["zok/L1", "zok/L3", "zok/L5", "gzip/-1", "gzip/-6", "gzip/-9", "zstd/-1", "zstd/-3", "zstd/-9"]
    decoders = ["zok/decode", "gzip/decode", "zstd/decode"]
    files = sorted({f for (_, f) in rows})
    table_engines = engines + [e for e in ("zok/L1-mmf", "zok/L3-mmf", "zok/L5-mmf") if any(k[0] == e for k in rows)]

    def cell(e, f):
        r = rows.get((e, f))
        return f"{r['packed']:>10,} {r['mbps']:6.1f}" if r else " " * 17

    print("| file | size | " + " | ".join(f"{e} bytes MB/s" for e in table_engines) + " | " +
          " | ".join(f"{d} MB/s" for d in decoders) + " |")
    print("|" + "---|" * (2 + len(table_engines) + len(decoders)))
    for f in files:
        orig = next(r["orig"] for (e, ff), r in rows.items() if ff == f)
        dec = [f"{rows[(d, f)]['mbps']:6.1f}" if (d, f) in rows else "" for d in decoders]
        print(f"| {f} | {orig:,} | " + " | ".join(cell(e, f) for e in table_engines) + " | " + " | ".join(dec) + " |")

    # Totals: sizes summed; speed = total bytes / total time.
    tot = collections.defaultdict(lambda: [0, 0, 0.0])
    for (e, f), r in rows.items():
        if e.endswith("-mmf"):
            continue
        t = tot[e]
        t[0] += r["orig"]
        t[1] += r["packed"]
        t[2] += r["orig"] / (r["mbps"] * 1e6)
    print("\nTotals over the corpus:")
    for e in engines + decoders:
        if e in tot:
            o, p, s = tot[e]
            print(f"  {e:12} {p:>12,} bytes of {o:,} ({100.0 * p / o:5.2f} %)  {o / s / 1e6:7.1f} MB/s")

    def speed(e):
        o, _, s = tot[e]
        return o / s / 1e6

    print("\nTargets:")
    checks = []
    if "zok/L3" in tot and "gzip/-6" in tot:
        checks.append(("L3 at least as fast as gzip -6", speed("zok/L3"), speed("gzip/-6"), speed("zok/L3") >= speed("gzip/-6")))
    if "zok/L1" in tot and "gzip/-1" in tot:
        checks.append(("L1 at least as fast as gzip -1", speed("zok/L1"), speed("gzip/-1"), speed("zok/L1") >= speed("gzip/-1")))
    if "zok/L5" in tot and "gzip/-9" in tot:
        checks.append(("L5 output no larger than gzip -9", tot["zok/L5"][1], tot["gzip/-9"][1], tot["zok/L5"][1] <= tot["gzip/-9"][1]))
    if "zok/decode" in tot and "gzip/decode" in tot:
        checks.append(("decoding at least 2x gzip -d", speed("zok/decode"), 2 * speed("gzip/decode"),
                       speed("zok/decode") >= 2 * speed("gzip/decode")))
    for f in files:
        if (f"zok/L5-mmf", f) in rows and ("gzip/-9", f) in rows:
            ours = min(rows[(e, f)]["packed"] for e in ("zok/L1-mmf", "zok/L3-mmf", "zok/L5-mmf") if (e, f) in rows)
            gz = rows[("gzip/-9", f)]["packed"]
            checks.append((f"-mmf {f} 20 % below gzip -9", ours, int(gz * 0.8), ours <= gz * 0.8))
    for name, ours, theirs, ok in checks:
        print(f"  {'met   ' if ok else 'MISSED'} {name}: {ours:,.1f} vs {theirs:,.1f}")

    if args.write_results:
        with open(args.write_results, "w") as out:
            out.write("# Compressed sizes of the corpus (bench_codec); regenerate with scripts/bench_codec.py --write-results\n")
            out.write("file,orig,zok_l1,zok_l3,zok_l5,zok_l5_mmf,gzip_9\n")
            for f in files:
                def size(e):
                    r = rows.get((e, f))
                    return str(r["packed"]) if r else ""
                orig = next(r["orig"] for (e, ff), r in rows.items() if ff == f)
                out.write(",".join([f, str(orig), size("zok/L1"), size("zok/L3"), size("zok/L5"),
                                    size("zok/L5-mmf"), size("gzip/-9")]) + "\n")
        print(f"\nwrote {args.write_results}")


if __name__ == "__main__":
    sys.exit(main())
