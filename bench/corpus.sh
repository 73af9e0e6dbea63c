#!/usr/bin/env bash
# Many files at once: files per second converting a corpus to UTF-8 with trelvan-cli
# --in-place (--jobs 1 and 2), the Dask corpus command with two workers, and shell loops
# calling nkf and iconv once per file. Two corpora, made from the shipped test texts, half
# Shift JIS and half EUC: FILES_SMALL small files (default 20,000) and FILES_BIG files of
# BIG_MB MB (default 200 of 5 MB). Every run starts from a fresh copy of the corpus (copied
# untimed); runs alternate between the programs and the median is shown.
#
#   bench/corpus.sh [BUILD_DIR]       (default build/release; needs trelvan-cli and the
#                                      Python module built there)
# Environment: RUNS (default 3), FILES_SMALL, FILES_BIG, BIG_MB, TMPDIR (where the work
# folder goes: put it on the disk to measure).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
cli=$build/cli/trelvan-cli
python=/usr/bin/python3
runs=${RUNS:-3}
files_small=${FILES_SMALL:-20000}
files_big=${FILES_BIG:-200}
big_mb=${BIG_MB:-5}
texts=$root/testdata/Test\ texts

[[ -x $cli && -d $build/python/trelvan ]] || { echo "corpus.sh: build $build first" >&2; exit 1; }
for program in nkf iconv; do
    command -v $program >/dev/null || { echo "corpus.sh: $program is missing" >&2; exit 1; }
done
export PYTHONPATH=$build/python

work=$(mktemp -d "${TMPDIR:-/tmp}/trelvan-corpus-XXXXXX")
trap 'rm -rf "$work"' EXIT
echo "work folder on $(df --output=fstype "$work" | tail -n 1); $(nproc) cores;" \
    "load: $(cut -d' ' -f1-3 /proc/loadavg)"

cat "$texts"/[1-4]\ SJS.sjs > "$work/unit.sjs"
"$cli" convert -f sjis -t euc "$work/unit.sjs" "$work/unit.euc"

# make DIR COUNT BYTES: COUNT files of about BYTES each, in folders of 500, alternately
# Shift JIS (.sjs) and EUC (.euc), so that iconv can be told each file's encoding; each cut
# at a line end, so that no character is split.
make() {
    "$python" - "$work" "$@" <<'EOF'
import os, sys
work, folder, count, size = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
pieces = {}
for enc in ("sjs", "euc"):
    unit = open(os.path.join(work, "unit." + enc), "rb").read()
    data = (unit * (size // len(unit) + 1))[:size]
    pieces[enc] = data[:data.rfind(b"\n") + 1]
for i in range(count):
    sub = os.path.join(folder, f"d{i // 500}")
    os.makedirs(sub, exist_ok=True)
    enc = "euc" if i % 2 else "sjs"
    with open(os.path.join(sub, f"f{i}.{enc}"), "wb") as f:
        f.write(pieces[enc])
EOF
}

now() { echo "${EPOCHREALTIME/./}"; } # microseconds
median() { sort -n | awk '{a[NR]=$1} END {printf "%.3f", (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)/1e6}'; }

# The ways, each converting every file of $run (a fresh copy) to UTF-8.
way_cli_1() { find "$run" -type f -exec "$cli" convert -t utf-8 --in-place --jobs 1 {} + 2>/dev/null; }
way_cli_2() { find "$run" -type f -exec "$cli" convert -t utf-8 --in-place --jobs 2 {} + 2>/dev/null; }
way_dask_2() {
    "$python" -m trelvan.corpus convert "$run" "$run.out" -t utf-8 --workers 2 --no-progress \
        --manifest "$run.csv" 2>/dev/null
}
way_nkf() {
    find "$run" -type f -print0 | while IFS= read -r -d '' f; do nkf -w --overwrite "$f"; done
}
way_iconv() {
    find "$run" -type f -print0 | while IFS= read -r -d '' f; do
        case $f in *.sjs) from=SHIFT_JIS ;; *) from=EUC-JP ;; esac
        iconv -f $from -t UTF-8 "$f" > "$f.new" && mv "$f.new" "$f"
    done
}
ways=(cli_1 cli_2 dask_2 nkf iconv)

bench() {
    local label=$1 count=$2 bytes=$3 r way start end
    rm -rf "$work/corpus" && make "$work/corpus" "$count" "$bytes"
    for way in "${ways[@]}"; do : > "$work/times.$way"; done
    for ((r = 0; r < runs; r++)); do
        for way in "${ways[@]}"; do
            run=$work/run
            rm -rf "$run" "$run.out" "$run.csv" && cp -r "$work/corpus" "$run" && sync
            start=$(now)
            "way_$way" || echo "  $way: exit status not 0" >&2
            end=$(now)
            echo $((end - start)) >> "$work/times.$way"
        done
    done
    for way in "${ways[@]}"; do
        local seconds
        seconds=$(median < "$work/times.$way")
        printf '%-28s %-8s %9s s %10s files/s\n' "$label" "$way" "$seconds" \
            "$(awk "BEGIN {printf \"%.1f\", $count / $seconds}")"
        label=""
    done
}

printf '%-28s %-8s %11s %18s\n' corpus way median rate
bench "$files_small small files" "$files_small" 2000
bench "$files_big files of $big_mb MB" "$files_big" $((big_mb * 1000 * 1000))
