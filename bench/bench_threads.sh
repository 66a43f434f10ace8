#!/usr/bin/env bash
# bench_threads.sh - packing and unpacking on several threads (ZOK_THREADS) against gzip,
# pigz -p N at the nearest levels and zstd -T N -3: -m1/-m3/-m5 with 1, 2, 4 and 8 threads
# (up to nproc) of the Silesia files and of the whole corpus, then t and x of the
# Silesia and whole-corpus archives against pigz -d and zstd -d. The peers compress the files one by
# one (as an archive of single files does). Every engine runs in the same rounds,
# interleaved; medians of RUNS rounds, MB/s of input, and ratios against the peer on the
# same files in the same run; the peak memory (RSS) of one zok run beside.
#
# SOLID=1 packs solid archives (-s: the large files in pieces, going on from file to file)
# and leaves out t and x; ONLY=unpack runs t and x alone.
#
# Usage: bench/bench_threads.sh [zok binary] [corpus dir]   (env RUNS, default 3; SOLID; ONLY)
set -euo pipefail
ZOK="$(realpath "${1:-build/release/zok}")"
CORPUS="${2:-}"
CORPUS="$(realpath "${CORPUS:-$(dirname "$0")/../../shared/corpus}")"
RUNS=${RUNS:-3}
# ONLY=unpack: the t and x part alone.
PACK_SETS="silesia corpus"
[ "${ONLY:-}" = unpack ] && PACK_SETS=""
FORM=()
[ "${SOLID:-0}" = 1 ] && FORM=(-s)
CORES=$(nproc)
command -v pigz >/dev/null || { echo "pigz is missing (scripts/install-deps.sh)"; exit 1; }

work="$(mktemp -d "${TMPDIR:-/tmp}/zok-bench-threads.XXXXXX")"
trap 'rm -rf "$work"' EXIT

now() { date +%s.%N; }
median() { printf '%s\n' "$@" | sort -g | sed -n "$(( ($# + 1) / 2 ))p"; }
secs() { local t0 t1; t0=$(now); "$@" > /dev/null 2>&1; t1=$(now); echo "$t1 - $t0" | bc -l; }

# The peers pack every file of the set into its own .gz/.zst, N at a time for pigz and zstd.
peer_pack() {  # tool level threads files...
  local tool="$1" level="$2" n="$3"; shift 3
  rm -rf "$work/peer"; mkdir "$work/peer"
  for f in "$@"; do
    case "$tool" in
      gzip) gzip -"$level" -c "$f" > "$work/peer/$(basename "$f").gz" ;;
      pigz) pigz -"$level" -p "$n" -c "$f" > "$work/peer/$(basename "$f").gz" ;;
      zstd) zstd -q -"$level" -T"$n" -c "$f" > "$work/peer/$(basename "$f").zst" ;;
    esac
  done
}
peer_unpack() {  # tool threads
  local tool="$1" n="$2"
  for f in "$work/peer/"*; do
    case "$tool" in
      pigz) pigz -d -p "$n" -c "$f" ;;
      zstd) zstd -q -d -T"$n" -c "$f" ;;
    esac
  done > /dev/null
}

# files and total: the files of a set (silesia, or the whole corpus) and their bytes.
set_files() {
  if [ "$1" = silesia ]; then
    mapfile -t files < <(find "$CORPUS/silesia" -type f | sort)
  else
    mapfile -t files < <(find "$CORPUS/canterbury" "$CORPUS/calgary" "$CORPUS/silesia" "$CORPUS/audio" -type f | sort)
  fi
  total=0
  for f in "${files[@]}"; do total=$((total + $(stat -c %s "$f"))); done
}

echo "machine: $CORES cores (nproc); $RUNS rounds; zok ${FORM[*]:-not solid}; $(uptime)"
threads_list=()
for n in 1 2 4 8; do [ "$n" -le "$CORES" ] && threads_list+=("$n"); done

for set in $PACK_SETS; do
  set_files "$set"
  echo
  echo "== $set: ${#files[@]} files, $((total / 1000000)) MB"
  printf '%-6s %3s %10s %10s %10s %12s %12s %12s %8s\n' level N "zok MB/s" "scale" "pigz MB/s" "zok/pigz" "zok/gzip" "zok/zstd-3" "zok RSS"
  for level in 1 3 5; do
    case $level in 1) gl=1 ;; 3) gl=6 ;; 5) gl=9 ;; esac
    single=""
    for n in "${threads_list[@]}"; do
      z=(); p=(); g=(); s=()
      for _ in $(seq "$RUNS"); do
        rm -f "$work/a.zok"
        z+=("$(secs env ZOK_THREADS="$n" "$ZOK" a -y -ep "${FORM[@]}" -m$level "$work/a.zok" "${files[@]}")")
        p+=("$(secs peer_pack pigz $gl "$n" "${files[@]}")")
        [ "$n" = 1 ] && g+=("$(secs peer_pack gzip $gl 1 "${files[@]}")")
        s+=("$(secs peer_pack zstd 3 "$n" "${files[@]}")")
      done
      zm=$(median "${z[@]}"); pm=$(median "${p[@]}"); sm=$(median "${s[@]}")
      [ "$n" = 1 ] && { single=$zm; gm=$(median "${g[@]}"); }
      rss=$( { /usr/bin/time -f %M env ZOK_THREADS="$n" "$ZOK" a -y -ep "${FORM[@]}" -m$level "$work/r.zok" "${files[@]}" > /dev/null; } 2>&1 | tail -1)
      rm -f "$work/r.zok"
      printf '%-6s %3s %10.1f %9.2fx %10.1f %11.2fx %11.2fx %11.2fx %8s\n' "-m$level" "$n" \
        "$(echo "$total / 1000000 / $zm" | bc -l)" "$(echo "$single / $zm" | bc -l)" \
        "$(echo "$total / 1000000 / $pm" | bc -l)" "$(echo "$pm / $zm" | bc -l)" \
        "$(echo "$gm / $zm" | bc -l)" "$(echo "$sm / $zm" | bc -l)" "$((rss / 1024)) MB"
    done
  done
done

[ "${SOLID:-0}" = 1 ] && exit 0

# t and x of the Silesia files and of the whole corpus, each packed with -m3 into one
# archive of single files, against the peers decoding the same files packed by them.
for set in silesia corpus; do
  set_files "$set"
  echo
  echo "== t and x of the $set archive (-m3, ${#files[@]} files, $((total / 1000000)) MB); pigz -d and zstd -d of the same files packed by them"
  printf '%-4s %3s %10s %8s %12s %12s %8s\n' cmd N "zok MB/s" scale "zok/pigz-d" "zok/zstd-d" "zok RSS"
  rm -f "$work/c.zok"
  "$ZOK" a -y -ep -m3 "$work/c.zok" "${files[@]}" > /dev/null
  for cmd in t x; do
    single=""
    for n in "${threads_list[@]}"; do
      z=(); p=(); s=()
      for _ in $(seq "$RUNS"); do
        rm -rf "$work/out"; mkdir "$work/out"
        if [ "$cmd" = t ]; then
          z+=("$(secs env ZOK_THREADS="$n" "$ZOK" t "$work/c.zok")")
        else
          z+=("$(secs env ZOK_THREADS="$n" "$ZOK" x -y "$work/c.zok" "$work/out/")")
        fi
        peer_pack pigz 6 "$n" "${files[@]}"; p+=("$(secs peer_unpack pigz "$n")")
        peer_pack zstd 3 "$n" "${files[@]}"; s+=("$(secs peer_unpack zstd "$n")")
      done
      zm=$(median "${z[@]}"); pm=$(median "${p[@]}"); sm=$(median "${s[@]}")
      [ "$n" = 1 ] && single=$zm
      rm -rf "$work/out"; mkdir "$work/out"
      if [ "$cmd" = t ]; then
        rss=$( { /usr/bin/time -f %M env ZOK_THREADS="$n" "$ZOK" t "$work/c.zok" > /dev/null; } 2>&1 | tail -1)
      else
        rss=$( { /usr/bin/time -f %M env ZOK_THREADS="$n" "$ZOK" x -y "$work/c.zok" "$work/out/" > /dev/null; } 2>&1 | tail -1)
      fi
      printf '%-4s %3s %10.1f %7.2fx %11.2fx %11.2fx %8s\n' "$cmd" "$n" "$(echo "$total / 1000000 / $zm" | bc -l)" \
        "$(echo "$single / $zm" | bc -l)" "$(echo "$pm / $zm" | bc -l)" "$(echo "$sm / $zm" | bc -l)" "$((rss / 1024)) MB"
    done
  done
done
