#!/usr/bin/env bash
# Runs every benchmark of the bench build given as $1.
set -euo pipefail
build="${1:-build/bench}"
for b in "$build"/bench/bench_*; do
  [ -x "$b" ] || continue
  echo "== ${b##*/}"
  "$b"
done
