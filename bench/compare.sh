#!/usr/bin/env bash
# trelvan-cli side by side with iconv, uconv, nkf and uchardet on the same 50 MB inputs,
# built from the shipped test texts, with the machine's floor (cat, cp) beside them. Runs
# alternate between the programs; each case prints the median wall time, the ratio to the
# best peer (detection: to cat), the peak memory (/usr/bin/time -v) and whether trelvan-cli's
# output equals the whole-text two-step conversion's. Detection also has the floor of its
# reading beside it (bench/trelvan_read_floor): what it takes beyond that is the scan's own
# work. Every conversion writes a new file in the work folder, as a user's would: trelvan-cli
# names it, the others' output is redirected.
# Then start-up: a 3-byte file, and a loop over 1,000 small files, one process per file.
# Last, a 2 GB input, made on the fly and deleted after, is converted under /usr/bin/time -v.
#
#   bench/compare.sh [BUILD_DIR]      (default build/release; needs trelvan-cli,
#                                      bench/trelvan_two_step and bench/trelvan_read_floor
#                                      built there)
# Environment: RUNS (default 7), SIZE_MB (default 50), BIG_GB (default 2, 0 skips it),
# SMALL_RUNS (default 51, the 3-byte file), LOOP_RUNS (default 5, the loop), TMPDIR (where
# the work folder goes: put it on the disk to measure).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
cli=$build/cli/trelvan-cli
twostep=$build/bench/trelvan_two_step
floor=$build/bench/trelvan_read_floor
runs=${RUNS:-7}
size_mb=${SIZE_MB:-50}
big_gb=${BIG_GB:-2}
texts=$root/testdata/Test\ texts

for program in "$cli" "$twostep" "$floor"; do
    [[ -x $program ]] || { echo "compare.sh: $program is not built" >&2; exit 1; }
done

# The peers come from Debian.
missing=()
command -v iconv >/dev/null || missing+=(libc-bin)
command -v uconv >/dev/null || missing+=(icu-devtools)
command -v nkf >/dev/null || missing+=(nkf)
command -v uchardet >/dev/null || missing+=(uchardet)
[[ -x /usr/bin/time ]] || missing+=(time)
if ((${#missing[@]})); then
    echo "installing ${missing[*]}" >&2
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >&2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/trelvan-compare-XXXXXX")
trap 'rm -rf "$work"' EXIT
echo "work folder on $(df --output=fstype "$work" | tail -n 1); load: $(cut -d' ' -f1-3 /proc/loadavg)"

# The Shift JIS texts repeated whole up to the size; the other encodings are made from that.
bytes=$((size_mb * 1000 * 1000))
cat "$texts"/[1-4]\ SJS.sjs > "$work/unit.sjs"
: > "$work/in.sjs"
while (($(stat -c %s "$work/in.sjs") < bytes)); do
    cat "$work/unit.sjs" "$work/unit.sjs" "$work/unit.sjs" "$work/unit.sjs" >> "$work/in.sjs"
done
"$cli" convert -f sjis -t euc "$work/in.sjs" "$work/in.euc"
"$cli" convert -f sjis -t jis "$work/in.sjs" "$work/in.jis"
"$cli" convert -f sjis -t utf-8 "$work/in.sjs" "$work/in.utf8"
"$cli" convert -f sjis -t unicode "$work/in.sjs" "$work/in.utf16"
# Shift JIS (Windows): the same texts with a line of NEC, NEC-selected and IBM characters.
"$cli" convert -f sjis -t cp932 "$work/unit.sjs" "$work/unit.cp932"
printf '\u2460\u2473\u2160\u3231\u337b\u2170\u7e8a\u9ad9\ufa11\u5fb7\r\n' |
    iconv -f UTF-8 -t CP932 >> "$work/unit.cp932"
: > "$work/in.cp932"
while (($(stat -c %s "$work/in.cp932") < bytes)); do
    cat "$work/unit.cp932" "$work/unit.cp932" "$work/unit.cp932" "$work/unit.cp932" >> "$work/in.cp932"
done
iconv -f CP932 -t UTF-8 "$work/in.cp932" > "$work/in.cp932.utf8"

now() { echo "${EPOCHREALTIME/./}"; } # microseconds

# run NAME COMMAND...: one timed run, appended to $work/times.NAME; standard output to
# $work/out.NAME, or to /dev/null where the name ends in "-null". Outputs of the run before
# are deleted first, untimed, so that every run writes new files.
run() {
    local name=$1
    shift
    local start end sink=$work/out.$name
    [[ $name == *-null ]] && sink=/dev/null
    rm -rf "$work/out.$name" "$work/dest.$name"
    start=$(now)
    "$@" > "$sink" 2> "$work/err.$name" || echo "failed" > "$work/failed.$name"
    end=$(now)
    echo $((end - start)) >> "$work/times.$name"
}

# time_all [RUNS]: the caller's names/commands, each run RUNS times (default $runs),
# alternating between them
time_all() {
    rm -f "$work"/times.* "$work"/failed.*
    local r i n=${1:-$runs}
    for ((r = 0; r < n; r++)); do
        for i in "${!names[@]}"; do
            # shellcheck disable=SC2086
            run "${names[$i]}" ${commands[$i]}
        done
    done
}

median() { sort -n "$1" | awk '{a[NR]=$1} END {printf "%.4f", (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)/1e6}'; }

peak() { # peak resident memory in MiB of one more run
    local name=$1
    shift
    /usr/bin/time -v "$@" > /dev/null 2> "$work/time.$name" || true
    awk -F': ' '/Maximum resident set size/ {printf "%.1f", $2/1024}' "$work/time.$name"
}

# copy INPUT: the floor of a conversion into a file, cp's way
copy() { cp "$1" "$work/dest.cp"; }

# case LABEL FROMCODE TOCODE INPUT -- peer commands as 'name|command', input appended
# trelvan-cli writes the file it is given; the others' standard output is redirected to one.
printf '%-22s %-14s %9s %8s %9s %s\n' case program median_s ratio peak_MiB identical
conversion() {
    local label=$1 from=$2 to=$3 input=$4
    shift 4
    local -a names=(trelvan) commands=("$cli convert -f $from -t $to $input $work/dest.trelvan")
    local entry
    for entry in "$@" "cat|cat" "cp|copy"; do
        names+=("${entry%%|*}")
        commands+=("${entry#*|} $input")
    done
    time_all
    local i
    # The Windows variants are checked against iconv, whose converters they follow.
    if [[ $from -ge 900 || $to -ge 900 ]]; then
        cp "$work/out.iconv" "$work/reference"
    else
        "$twostep" "$from" "$to" "$input" "$work/reference"
    fi
    local identical=no
    cmp -s "$work/dest.trelvan" "$work/reference" && identical=yes
    local best=""
    for i in "${!names[@]}"; do
        [[ $i -eq 0 || ${names[$i]} == cat || ${names[$i]} == cp ]] && continue
        [[ -e $work/failed.${names[$i]} ]] && continue
        local m
        m=$(median "$work/times.${names[$i]}")
        if [[ -z $best ]] || awk "BEGIN {exit !($m < $best)}"; then best=$m; fi
    done
    for i in "${!names[@]}"; do
        local m mem ratio note=""
        m=$(median "$work/times.${names[$i]}")
        # shellcheck disable=SC2086
        mem=$(peak "${names[$i]}" ${commands[$i]})
        ratio=$(awk "BEGIN {printf \"%.2f\", $m / $best}")
        [[ -e $work/failed.${names[$i]} ]] && note="(exit status not 0)"
        [[ ${names[$i]} == cat || ${names[$i]} == cp ]] && note="(floor)"
        if [[ $i -eq 0 ]]; then
            printf '%-22s %-14s %9s %8s %9s %s\n' "$label" "${names[$i]}" "$m" "$ratio" "$mem" "$identical"
        else
            printf '%-22s %-14s %9s %8s %9s %s\n' "" "${names[$i]}" "$m" "$ratio" "$mem" "$note"
        fi
    done
}

detection() {
    local label=$1 input=$2
    local -a names=(trelvan uchardet nkf-guess read-floor cat-null)
    local -a commands=("$cli detect $input" "uchardet $input" "nkf --guess $input" "$floor $input"
                       "cat $input")
    time_all
    local i
    local best
    best=$(median "$work/times.cat-null")
    for i in "${!names[@]}"; do
        local m mem ratio answer
        m=$(median "$work/times.${names[$i]}")
        # shellcheck disable=SC2086
        mem=$(peak "${names[$i]}" ${commands[$i]})
        ratio=$(awk "BEGIN {printf \"%.2f\", $m / $best}")
        answer="(floor: cat FILE > /dev/null)"
        [[ -e $work/out.${names[$i]} ]] && answer=$(tr -d '\n' < "$work/out.${names[$i]}" | sed "s|$input: *||")
        [[ ${names[$i]} == read-floor ]] && answer="(floor: read as detection reads it, nothing decided)"
        printf '%-22s %-14s %9s %8s %9s %s\n' "$([[ $i -eq 0 ]] && echo "$label")" \
            "${names[$i]}" "$m" "$ratio" "$mem" "$answer"
    done
}

# JIS 0x2142 is U+2016 here; glibc's SHIFT_JIS and ICU's tables lack it, so those peers take
# CP932 or skip it (-c) to do the whole work.
w=$work
conversion "SJIS->UTF-8" 7 13 "$w/in.sjs" \
    "iconv|iconv -f SHIFT_JIS -t UTF-8" "uconv|uconv -f shift_jis -t utf-8" "nkf|nkf -S -w"
conversion "SJIS->UTF-16LE" 7 11 "$w/in.sjs" \
    "iconv|iconv -f SHIFT_JIS -t UTF-16LE" "uconv|uconv -f shift_jis -t utf-16le" \
    "nkf|nkf -S -w16L0"
conversion "EUC->SJIS" 6 7 "$w/in.euc" \
    "iconv|iconv -f EUC-JP -t SHIFT_JIS" "uconv|uconv -f euc-jp -t shift_jis" "nkf|nkf -E -s"
conversion "UTF-8->SJIS" 13 7 "$w/in.utf8" \
    "iconv|iconv -f UTF-8 -t CP932" "uconv|uconv -c -f utf-8 -t shift_jis" "nkf|nkf -W -s"
conversion "UTF-16LE->EUC" 11 6 "$w/in.utf16" \
    "iconv|iconv -f UTF-16LE -t EUC-JP" "uconv|uconv -c -f utf-16le -t euc-jp" "nkf|nkf -W16L -e"
conversion "JIS->UTF-8" 8 13 "$w/in.jis" \
    "iconv|iconv -f ISO-2022-JP -t UTF-8" "uconv|uconv -f iso-2022-jp -t utf-8" "nkf|nkf -J -w"
conversion "CP932->UTF-8" 932 13 "$w/in.cp932" \
    "iconv|iconv -f CP932 -t UTF-8" "uconv|uconv -f windows-31j -t utf-8" \
    "nkf|nkf --ic=CP932 --oc=UTF-8"
conversion "UTF-8->CP932" 13 932 "$w/in.cp932.utf8" \
    "iconv|iconv -f UTF-8 -t CP932" "uconv|uconv -f utf-8 -t windows-31j" \
    "nkf|nkf --ic=UTF-8 --oc=CP932"
echo
printf '%-22s %-14s %9s %8s %9s %s\n' case program median_s ratio peak_MiB answer
detection "detect SJIS" "$w/in.sjs"
detection "detect EUC" "$w/in.euc"
detection "detect JIS" "$w/in.jis"
detection "detect UTF-8" "$w/in.utf8"
detection "detect UTF-16LE" "$w/in.utf16"

# Start-up: a 3-byte file, each program once per run; then a loop over 1,000 small files (the
# test texts' lines, 2 to some hundred bytes), one process per file, the whole loop a run.
small_runs=${SMALL_RUNS:-51}
loop_runs=${LOOP_RUNS:-5}
printf 'abc' > "$w/tiny.sjs"
mkdir "$w/small"
LC_ALL=C awk -v dir="$w/small" 'length($0) > 0 { lines[n++] = $0 }
    END { for (i = 0; i < 1000; i++) { f = sprintf("%s/%04d.sjs", dir, i); print lines[i % n] > f; close(f) } }' \
    "$w/unit.sjs"
small_files=("$w"/small/*.sjs)

# each_NAME: the loop, one new output file per input in the folder dest.NAME
each_trelvan() {
    local f
    mkdir "$w/dest.trelvan"
    for f in "${small_files[@]}"; do "$cli" convert -f sjis -t utf-8 "$f" "$w/dest.trelvan/${f##*/}"; done
}
each_iconv() {
    local f
    mkdir "$w/dest.iconv"
    for f in "${small_files[@]}"; do iconv -f SHIFT_JIS -t UTF-8 "$f" > "$w/dest.iconv/${f##*/}"; done
}
each_nkf() {
    local f
    mkdir "$w/dest.nkf"
    for f in "${small_files[@]}"; do nkf -S -w "$f" > "$w/dest.nkf/${f##*/}"; done
}
each_cat() {
    local f
    mkdir "$w/dest.cat"
    for f in "${small_files[@]}"; do cat "$f" > "$w/dest.cat/${f##*/}"; done
}

# small LABEL RUNS -- 'name|command' entries; ratios to iconv
small() {
    local label=$1 n=$2
    shift 2
    local -a names=() commands=()
    local entry
    for entry in "$@"; do
        names+=("${entry%%|*}")
        commands+=("${entry#*|}")
    done
    time_all "$n"
    local i base
    base=$(median "$work/times.iconv")
    for i in "${!names[@]}"; do
        local m ratio note=""
        m=$(median "$work/times.${names[$i]}")
        ratio=$(awk "BEGIN {printf \"%.2f\", $m / $base}")
        [[ -e $work/failed.${names[$i]} ]] && note="(exit status not 0)"
        [[ ${names[$i]} == cat* ]] && note="(floor)"
        printf '%-22s %-14s %9s %8s %s\n' "$([[ $i -eq 0 ]] && echo "$label")" \
            "${names[$i]}" "$m" "$ratio" "$note"
    done
}
echo
printf '%-22s %-14s %9s %8s\n' case program median_s ratio
small "3-byte SJIS->UTF-8" "$small_runs" \
    "trelvan|$cli convert -f sjis -t utf-8 $w/tiny.sjs $w/dest.trelvan" \
    "iconv|iconv -f SHIFT_JIS -t UTF-8 $w/tiny.sjs" "nkf|nkf -S -w $w/tiny.sjs" \
    "cat|cat $w/tiny.sjs"
small "detect 3-byte" "$small_runs" "trelvan-detect|$cli detect $w/tiny.sjs" \
    "iconv|iconv -f SHIFT_JIS -t UTF-8 $w/tiny.sjs" "cat-null|cat $w/tiny.sjs"
small "${#small_files[@]} files SJIS->UTF-8" "$loop_runs" "trelvan|each_trelvan" "iconv|each_iconv" \
    "nkf|each_nkf" "cat|each_cat"

if ((big_gb > 0)); then
    echo
    big=$((big_gb * 1000 * 1000 * 1000))
    : > "$w/big.sjs"
    while (($(stat -c %s "$w/big.sjs") < big)); do cat "$w/in.sjs" >> "$w/big.sjs"; done
    rm -f "$w"/out.* "$w/reference" "$w/in.euc" "$w/in.jis" "$w/in.utf8" "$w/in.utf16" \
        "$w/in.cp932" "$w/in.cp932.utf8"
    echo "$(stat -c %s "$w/big.sjs") bytes of Shift JIS -> UTF-8, into a file:"
    /usr/bin/time -v "$cli" convert -f sjis -t utf-8 "$w/big.sjs" "$w/big.utf8" 2> "$w/time.big"
    grep -E 'Elapsed|Maximum resident' "$w/time.big" | sed 's/^\s*/  /'
    echo "  output: $(stat -c %s "$w/big.utf8") bytes"
    rm -f "$w/big.sjs" "$w/big.utf8"
fi
