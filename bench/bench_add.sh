#!/usr/bin/env bash
# bench_add.sh - adding the corpus: zok -m3 against zip -6, zok -m0 against cat, adding many
# small files against zip -6, and the peak memory of zok for large and for many files.
# The engines run interleaved (one run of each in turn, RUNS rounds); medians, and ratios
# against the other engine on the same files in the same rounds. Each work directory is
# measured on its own (the archive is written there): give a disk and a tmpfs directory
# to see both, e.g. bench/bench_add.sh build/release/zok "" /var/tmp /dev/shm
#
# Usage: bench/bench_add.sh [zok binary] [corpus dir] [work dir ...]   (env RUNS, default 5)
set -euo pipefail
ZOK="$(realpath "${1:-build/release/zok}")"
CORPUS="${2:-}"
CORPUS="$(realpath "${CORPUS:-$(dirname "$0")/../../shared/corpus}")"
shift $(($# < 2 ? $# : 2))
DIRS=("$@")
[ ${#DIRS[@]} -gt 0 ] || DIRS=("${TMPDIR:-/tmp}")
RUNS=${RUNS:-5}
MANY=5000  # small files in one directory (well within what one collection holds)

mapfile -t files < <(find "$CORPUS/canterbury" "$CORPUS/calgary" "$CORPUS/silesia" "$CORPUS/audio" -type f | sort)
total=0
for f in "${files[@]}"; do total=$((total + $(stat -c %s "$f"))); done

now() { date +%s.%N; }
median() { printf '%s\n' "$@" | sort -g | sed -n "$(( ($# + 1) / 2 ))p"; }
mbs() { echo "scale=1; $total / 1000000 / $1" | bc -l; }
ratio() { echo "$1 / $2" | bc -l; }

# timed <seconds variable> <output to remove first> <command...>
timed() {
  local var="$1" out="$2"; shift 2
  rm -rf "$out"
  local t0 t1
  t0=$(now); "$@" > /dev/null 2>&1; t1=$(now)
  eval "$var+=(\"$(echo "$t1 - $t0" | bc -l)\")"
}

for dir in "${DIRS[@]}"; do
  work="$(mktemp -d "$dir/zok-bench-add.XXXXXX")"
  trap 'rm -rf "$work"' EXIT
  cd "$work"
  mkdir many
  for i in $(seq 1 $MANY); do echo "small file $i" > "many/f$i.txt"; done
  cat "${files[@]}" > /dev/null  # warm the page cache
  t_zok3=() t_zip6=() t_zok0=() t_cat=() t_zokm=() t_zipm=()
  for _ in $(seq "$RUNS"); do
    timed t_zok3 c3.zok "$ZOK" a -m3 -ep -y c3.zok "${files[@]}"
    timed t_zip6 c.zip zip -6 -q -j -X c.zip "${files[@]}"
    timed t_zok0 c0.zok "$ZOK" a -m0 -ep -y c0.zok "${files[@]}"
    timed t_cat c.cat sh -c 'cat "$@" > c.cat' sh "${files[@]}"
    timed t_zokm m.zok "$ZOK" a -m3 -y m.zok 'many\*.*'
    timed t_zipm m.zip zip -6 -q -X m.zip -r many
  done
  s_zok3=$(stat -c %s c3.zok) s_zip6=$(stat -c %s c.zip) s_zok0=$(stat -c %s c0.zok)
  z3=$(median "${t_zok3[@]}") z6=$(median "${t_zip6[@]}") z0=$(median "${t_zok0[@]}") c=$(median "${t_cat[@]}")
  zm=$(median "${t_zokm[@]}") pm=$(median "${t_zipm[@]}")

  printf '\nwork dir %s (%s): corpus %d files, %d bytes; medians of %d interleaved rounds\n\n' \
    "$dir" "$(stat -f -c %T "$work")" "${#files[@]}" "$total" "$RUNS"
  printf '%-10s %12s %8s %10s %8s\n' engine bytes ratio seconds MB/s
  printf '%-10s %12d %8.4f %10.3f %8s\n' "zok -m3" "$s_zok3" "$(ratio "$s_zok3" "$total")" "$z3" "$(mbs "$z3")"
  printf '%-10s %12d %8.4f %10.3f %8s\n' "zip -6" "$s_zip6" "$(ratio "$s_zip6" "$total")" "$z6" "$(mbs "$z6")"
  printf '%-10s %12d %8.4f %10.3f %8s\n' "zok -m0" "$s_zok0" "$(ratio "$s_zok0" "$total")" "$z0" "$(mbs "$z0")"
  printf '%-10s %12d %8.4f %10.3f %8s\n' "cat" "$total" 1 "$c" "$(mbs "$c")"
  printf '\nzok -m3 / zip -6: time %.2fx, size %.3fx\n' "$(ratio "$z3" "$z6")" "$(ratio "$s_zok3" "$s_zip6")"
  printf 'zok -m0 / cat:    time %.2fx\n' "$(ratio "$z0" "$c")"
  printf '%d small files: zok -m3 %.3f s, zip -6 %.3f s (%.2fx)\n' "$MANY" "$zm" "$pm" "$(ratio "$zm" "$pm")"

  # Peak memory: the whole corpus, one large file, and many small files.
  peak_kb() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
  rm -f m.zok big.zok corpus.zok
  printf 'peak RSS (KB): corpus -m3 %s, silesia/samba alone %s, %d small files %s\n' \
    "$(peak_kb "$ZOK" a -m3 -ep -y corpus.zok "${files[@]}")" \
    "$(peak_kb "$ZOK" a -m3 -ep -y big.zok "$CORPUS/silesia/samba")" \
    "$MANY" "$(peak_kb "$ZOK" a -m3 -y m.zok 'many\*.*')"
  cd /
  rm -rf "$work"
  trap - EXIT
done
