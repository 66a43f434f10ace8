#!/usr/bin/env bash
# bench_pieces.sh - when large files are packed in pieces: the Silesia files and the whole
# corpus at 2, 4 and 8 threads (up to nproc), each run pinned (taskset) to as many cores as
# threads, with pieces for every large file (ZOK_PIECES=1), for none (ZOK_PIECES=0) and as
# chosen (the default). The archives are the same; only the time differs. Medians of RUNS
# interleaved rounds, in seconds; the load (uptime) before and after, as the machine may be
# shared.
#
# Usage: bench/bench_pieces.sh [zok binary] [corpus dir]   (env RUNS, default 3; LEVEL, default 3)
set -euo pipefail
ZOK="$(realpath "${1:-build/release/zok}")"
CORPUS="${2:-}"
CORPUS="$(realpath "${CORPUS:-$(dirname "$0")/../../shared/corpus}")"
RUNS=${RUNS:-3}
LEVEL=${LEVEL:-3}
CORES=$(nproc)
command -v taskset >/dev/null || { echo "taskset is missing"; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/zok-bench-pieces.XXXXXX")"
trap 'rm -rf "$work"' EXIT
cd "$work"  # the program's temporary files go there too
now() { date +%s.%N; }
median() { printf '%s\n' "$@" | sort -g | sed -n "$(( ($# + 1) / 2 ))p"; }

mapfile -t silesia < <(find "$CORPUS/silesia" -type f | sort)
mapfile -t corpus < <(find "$CORPUS/canterbury" "$CORPUS/calgary" "$CORPUS/silesia" "$CORPUS/audio" -type f | sort)
threads_list=()
for n in 2 4 8; do [ "$n" -le "$CORES" ] && threads_list+=("$n"); done
first=$(( CORES > 8 ? CORES - 8 : 0 ))  # runs are pinned to cores from here on

echo "machine: $CORES cores; -m$LEVEL; $RUNS rounds; $(uptime)"
declare -A T
for _ in $(seq "$RUNS"); do
  for set in silesia corpus; do
    if [ "$set" = silesia ]; then files=("${silesia[@]}"); else files=("${corpus[@]}"); fi
    for n in "${threads_list[@]}"; do
      for mode in 1 0 chosen; do
        rm -f "$work/a.zok"
        t0=$(now)
        if [ "$mode" = chosen ]; then
          env -u ZOK_PIECES ZOK_THREADS="$n" taskset -c "$first-$((first + n - 1))" \
            "$ZOK" a -y -ep -m"$LEVEL" "$work/a" "${files[@]}" > /dev/null 2>&1
        else
          ZOK_PIECES="$mode" ZOK_THREADS="$n" taskset -c "$first-$((first + n - 1))" \
            "$ZOK" a -y -ep -m"$LEVEL" "$work/a" "${files[@]}" > /dev/null 2>&1
        fi
        t1=$(now)
        T[$set,$n,$mode]+="$(echo "$t1 - $t0" | bc -l) "
      done
    done
  done
done
printf "%-8s %7s %8s %8s %8s\n" set threads pieces whole chosen
for set in silesia corpus; do
  for n in "${threads_list[@]}"; do
    # shellcheck disable=SC2086
    printf "%-8s %7s %8.2f %8.2f %8.2f\n" "$set" "$n" "$(median ${T[$set,$n,1]})" "$(median ${T[$set,$n,0]})" \
      "$(median ${T[$set,$n,chosen]})"
  done
done
echo "after: $(uptime)"
