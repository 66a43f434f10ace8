#!/usr/bin/env bash
# Runs every benchmark of the bench build given as $1.
set -euo pipefail
build="${1:-build/bench}"
for b in "$build"/bench/bench_*; do
  [ -x "$b" ] || continue
  echo "== ${b##*/}"
  "$b"
done

# Packing and unpacking on several threads, against pigz and zstd (the program itself).
echo "== bench_threads.sh"
"$(dirname "$0")/../bench/bench_threads.sh" "$build/zok"
echo "== bench_pieces.sh"
"$(dirname "$0")/../bench/bench_pieces.sh" "$build/zok"
