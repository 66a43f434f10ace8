#!/usr/bin/env bash
# bench_many.sh - many members: extracting N small files (DIRS directories of N/DIRS each)
# with zok and with its self-extractor against unzip of the same files, and updating an N-entry archive: zok against
# zip on the same tree (u with nothing newer, then a with NEW more files). The engines
# run interleaved (one run of each in turn, RUNS rounds); medians, and ratios against
# the other engine in the same rounds. Twice N should take about twice the time.
#
# Usage: bench/bench_many.sh [zok binary] [work dir]   (env N=100000, DIRS=10, NEW=1000, RUNS=3)
set -euo pipefail
ZOK="$(realpath "${1:-build/release/zok}")"
DIR="${2:-${TMPDIR:-/tmp}}"
N=${N:-100000}
DIRS=${DIRS:-10}
NEW=${NEW:-1000}
RUNS=${RUNS:-3}

now() { date +%s.%N; }
median() { printf '%s\n' "$@" | sort -g | sed -n "$(( ($# + 1) / 2 ))p"; }
ratio() { echo "$1 / $2" | bc -l; }
# timed <seconds variable> <command...>
timed() {
  local var="$1"; shift
  local t0 t1
  t0=$(now); "$@" > /dev/null 2>&1 || true; t1=$(now)
  eval "$var+=(\"$(echo "$t1 - $t0" | bc -l)\")"
}

work="$(mktemp -d "$DIR/zok-bench-many.XXXXXX")"
trap 'rm -rf "$work"' EXIT
cd "$work"
python3 - "$N" "$DIRS" "$NEW" <<'EOF'
import os, sys
n, dirs, new = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
for i in range(n):
    d = "tree/Directory_%02d" % (i % dirs)
    os.makedirs(d, exist_ok=True)
    with open("%s/File_%06d.txt" % (d, i), "w") as f:
        f.write("small file %d\n" % i)
os.makedirs("more", exist_ok=True)
for i in range(new):
    with open("more/New_%05d.txt" % i, "w") as f:
        f.write("new file %d\n" % i)
EOF
"$ZOK" a -r -m0 -y t.zok tree > /dev/null
"$ZOK" a -r -m0 -sfx -y t tree > /dev/null   # t.EXE
zip -0 -q -r -X t.zip tree

t_zokx=() t_sfx=() t_unzip=() t_zoku=() t_zipu=() t_zoka=() t_zipa=()
for _ in $(seq "$RUNS"); do
  rm -rf x1 x2 x3; mkdir x1 x2 x3
  timed t_zokx sh -c 'cd x1 && "$0" x -y ../t.zok' "$ZOK"
  timed t_sfx sh -c 'cd x3 && ../t.EXE < /dev/null'
  timed t_unzip sh -c 'cd x2 && unzip -q -o ../t.zip' 
  timed t_zoku "$ZOK" u -r -y t.zok tree
  timed t_zipu zip -0 -q -r -u -X t.zip tree
  cp t.zok ta.zok; cp t.zip ta.zip
  timed t_zoka "$ZOK" a -m0 -y ta.zok 'more\*.*'
  timed t_zipa zip -0 -q -X ta.zip more/*
done
[ "$(find x1 -type f | wc -l)" -eq "$N" ] || { echo "zok extracted $(find x1 -type f | wc -l) of $N files" >&2; exit 1; }
[ "$(find x3 -type f | wc -l)" -eq "$N" ] || { echo "t.EXE extracted $(find x3 -type f | wc -l) of $N files" >&2; exit 1; }

zx=$(median "${t_zokx[@]}") sx=$(median "${t_sfx[@]}") ux=$(median "${t_unzip[@]}")
zu=$(median "${t_zoku[@]}") pu=$(median "${t_zipu[@]}")
za=$(median "${t_zoka[@]}") pa=$(median "${t_zipa[@]}")
printf '\nwork dir %s (%s): %d files in %d directories; medians of %d interleaved rounds\n\n' \
  "$DIR" "$(stat -f -c %T "$work")" "$N" "$DIRS" "$RUNS"
printf '%-36s %10s %10s %8s\n' task zok peer zok/peer
printf '%-36s %10.3f %10.3f %8.2f\n' "extract all (peer: unzip)" "$zx" "$ux" "$(ratio "$zx" "$ux")"
printf '%-36s %10.3f %10.3f %8.2f\n' "self-extractor, extract all (unzip)" "$sx" "$ux" "$(ratio "$sx" "$ux")"
printf '%-36s %10.3f %10.3f %8.2f\n' "update, nothing newer (zip -u)" "$zu" "$pu" "$(ratio "$zu" "$pu")"
printf '%-36s %10.3f %10.3f %8.2f\n' "add $NEW files to it (zip)" "$za" "$pa" "$(ratio "$za" "$pa")"
printf 'per member: extract %.1f us, update %.1f us\n' \
  "$(echo "$zx * 1000000 / $N" | bc -l)" "$(echo "$zu * 1000000 / $N" | bc -l)"
