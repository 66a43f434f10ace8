#!/usr/bin/env bash
# bench_add.sh - adding the corpus: zok -m3 against zip -6, zok -m0 against cat, and the
# peak memory of zok for large and for many files. Medians of 3 runs; ratios against
# the other engine on the same files in the same run.
#
# Usage: bench/bench_add.sh [zok binary] [corpus dir]
set -euo pipefail
ZOK="$(realpath "${1:-build/release/zok}")"
CORPUS="$(realpath "${2:-$(dirname "$0")/../../shared/corpus}")"
RUNS=3
work="$(mktemp -d "${TMPDIR:-/tmp}/zok-bench-add.XXXXXX")"
trap 'rm -rf "$work"' EXIT

mapfile -t files < <(find "$CORPUS/canterbury" "$CORPUS/calgary" "$CORPUS/silesia" "$CORPUS/audio" -type f | sort)
total=0
for f in "${files[@]}"; do total=$((total + $(stat -c %s "$f"))); done
cat "${files[@]}" > /dev/null  # warm the page cache

# median_time <output file to remove first> <command...>: prints the median wall time in seconds
median_time() {
  local out="$1"; shift
  local times=()
  for _ in $(seq $RUNS); do
    rm -f "$out"
    local t0 t1
    t0=$(date +%s.%N); "$@" > /dev/null 2>&1; t1=$(date +%s.%N)
    times+=("$(echo "$t1 - $t0" | bc -l)")
  done
  printf '%s\n' "${times[@]}" | sort -g | sed -n "$(( (RUNS + 1) / 2 ))p"
}

cd "$work"
t_zok3=$(median_time "$work/c3.zok" "$ZOK" a -m3 -ep -y "$work/c3.zok" "${files[@]}")
s_zok3=$(stat -c %s "$work/c3.zok")
t_zip6=$(median_time "$work/c.zip" zip -6 -q -j -X "$work/c.zip" "${files[@]}")
s_zip6=$(stat -c %s "$work/c.zip")
t_zok0=$(median_time "$work/c0.zok" "$ZOK" a -m0 -ep -y "$work/c0.zok" "${files[@]}")
s_zok0=$(stat -c %s "$work/c0.zok")
t_cat=$(median_time "$work/c.cat" sh -c 'cat "$@" > '"$work"'/c.cat' sh "${files[@]}")

mbs() { echo "scale=1; $total / 1000000 / $1" | bc -l; }
printf 'corpus: %d files, %d bytes\n\n' "${#files[@]}" "$total"
printf '%-10s %12s %8s %10s %8s\n' engine bytes ratio seconds MB/s
printf '%-10s %12d %8.4f %10.3f %8s\n' "zok -m3" "$s_zok3" "$(echo "$s_zok3/$total" | bc -l)" "$t_zok3" "$(mbs "$t_zok3")"
printf '%-10s %12d %8.4f %10.3f %8s\n' "zip -6" "$s_zip6" "$(echo "$s_zip6/$total" | bc -l)" "$t_zip6" "$(mbs "$t_zip6")"
printf '%-10s %12d %8.4f %10.3f %8s\n' "zok -m0" "$s_zok0" "$(echo "$s_zok0/$total" | bc -l)" "$t_zok0" "$(mbs "$t_zok0")"
printf '%-10s %12d %8.4f %10.3f %8s\n' "cat" "$total" 1 "$t_cat" "$(mbs "$t_cat")"
printf '\nzok -m3 / zip -6: time %.2fx, size %.3fx\n' "$(echo "$t_zok3/$t_zip6" | bc -l)" "$(echo "$s_zok3/$s_zip6" | bc -l)"
printf 'zok -m0 / cat:    time %.2fx\n' "$(echo "$t_zok0/$t_cat" | bc -l)"

# Peak memory: the whole corpus, one large file, and many small files.
peak_kb() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
mkdir -p many
for i in $(seq 1 20000); do echo "small file $i" > "many/f$i.txt"; done
rm -f m.zok big.zok corpus.zok
printf '\npeak RSS (KB): corpus -m3 %s, silesia/samba alone %s, 20000 small files %s\n' \
  "$(peak_kb "$ZOK" a -m3 -ep -y corpus.zok "${files[@]}")" \
  "$(peak_kb "$ZOK" a -m3 -ep -y big.zok "$CORPUS/silesia/samba")" \
  "$(peak_kb "$ZOK" a -m3 -y m.zok 'many\*.*')"
