#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer and runs each for a while over its
# seed corpus (FUZZ_SECONDS per target, default 60). New inputs land in build/fuzz-work.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_COMPILER=clang -DZOK_LIBFUZZER=ON -DZOK_SANITIZE=ON >/dev/null
cmake --build build/fuzz -j "$(nproc)"
for bin in build/fuzz/fuzz/fuzz_*; do
  name="${bin##*/fuzz_}"
  mkdir -p "build/fuzz-work/$name"
  echo "== $name ($seconds s)"
  "$bin" -max_total_time="$seconds" -timeout=10 "build/fuzz-work/$name" "fuzz/corpus/$name" || exit 1
done
