#!/usr/bin/env bash
# trelvan-cli side by side with iconv, uconv, nkf and uchardet on the same 50 MB inputs,
# built from the shipped test texts. Runs alternate between the programs; each case prints
# the median wall time, the ratio to the best peer, the peak memory (/usr/bin/time -v) and
# whether trelvan-cli's output equals the whole-text two-step conversion's.
# Then a 2 GB input, made on the fly and deleted after, is converted under /usr/bin/time -v.
#
#   bench/compare.sh [BUILD_DIR]      (default build/release; needs trelvan-cli and
#                                      bench/trelvan_two_step built there)
# Environment: RUNS (default 7), SIZE_MB (default 50), BIG_GB (default 2, 0 skips it).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
cli=$build/cli/trelvan-cli
twostep=$build/bench/trelvan_two_step
runs=${RUNS:-7}
size_mb=${SIZE_MB:-50}
big_gb=${BIG_GB:-2}
texts=$root/testdata/Test\ texts

for program in "$cli" "$twostep"; do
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

now() { echo "${EPOCHREALTIME/./}"; } # microseconds

# run NAME COMMAND...: one timed run, appended to $work/times.NAME; output to $work/out.NAME
run() {
    local name=$1
    shift
    local start end
    start=$(now)
    "$@" > "$work/out.$name" 2> "$work/err.$name" || echo "failed" > "$work/failed.$name"
    end=$(now)
    echo $((end - start)) >> "$work/times.$name"
}

# time_all: the caller's names/commands, each run $runs times, alternating between them
time_all() {
    rm -f "$work"/times.* "$work"/failed.*
    local r i
    for ((r = 0; r < runs; r++)); do
        for i in "${!names[@]}"; do
            # shellcheck disable=SC2086
            run "${names[$i]}" ${commands[$i]}
        done
    done
}

median() { sort -n "$1" | awk '{a[NR]=$1} END {printf "%.3f", (NR%2 ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2)/1e6}'; }

peak() { # peak resident memory in MiB of one more run
    local name=$1
    shift
    /usr/bin/time -v "$@" > /dev/null 2> "$work/time.$name" || true
    awk -F': ' '/Maximum resident set size/ {printf "%.1f", $2/1024}' "$work/time.$name"
}

# case LABEL FROMCODE TOCODE INPUT -- peer commands as 'name|command', input appended
# The conversions write to standard output, redirected to a file, for every program alike.
printf '%-22s %-14s %9s %8s %9s %s\n' case program median_s ratio peak_MiB identical
conversion() {
    local label=$1 from=$2 to=$3 input=$4
    shift 4
    local -a names=(trelvan) commands=("$cli convert -f $from -t $to $input -")
    local entry
    for entry in "$@"; do
        names+=("${entry%%|*}")
        commands+=("${entry#*|} $input")
    done
    time_all
    local i
    "$twostep" "$from" "$to" "$input" "$work/reference"
    local identical=no
    cmp -s "$work/out.trelvan" "$work/reference" && identical=yes
    local ours best=""
    ours=$(median "$work/times.trelvan")
    for i in "${!names[@]}"; do
        [[ $i -eq 0 || -e $work/failed.${names[$i]} ]] && continue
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
        if [[ $i -eq 0 ]]; then
            printf '%-22s %-14s %9s %8s %9s %s\n' "$label" "${names[$i]}" "$m" "$ratio" "$mem" "$identical"
        else
            printf '%-22s %-14s %9s %8s %9s %s\n' "" "${names[$i]}" "$m" "$ratio" "$mem" "$note"
        fi
    done
}

detection() {
    local label=$1 input=$2
    local -a names=(trelvan uchardet nkf-guess)
    local -a commands=("$cli detect $input" "uchardet $input" "nkf --guess $input")
    time_all
    local i
    local best
    best=$(median "$work/times.uchardet")
    for i in "${!names[@]}"; do
        local m mem ratio answer
        m=$(median "$work/times.${names[$i]}")
        # shellcheck disable=SC2086
        mem=$(peak "${names[$i]}" ${commands[$i]})
        ratio=$(awk "BEGIN {printf \"%.2f\", $m / $best}")
        answer=$(tr -d '\n' < "$work/out.${names[$i]}" | sed "s|$input: *||")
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
echo
printf '%-22s %-14s %9s %8s %9s %s\n' case program median_s ratio peak_MiB answer
detection "detect SJIS" "$w/in.sjs"
detection "detect EUC" "$w/in.euc"
detection "detect JIS" "$w/in.jis"
detection "detect UTF-8" "$w/in.utf8"
detection "detect UTF-16LE" "$w/in.utf16"

if ((big_gb > 0)); then
    echo
    big=$((big_gb * 1000 * 1000 * 1000))
    : > "$w/big.sjs"
    while (($(stat -c %s "$w/big.sjs") < big)); do cat "$w/in.sjs" >> "$w/big.sjs"; done
    rm -f "$w"/out.* "$w/reference" "$w/in.euc" "$w/in.jis" "$w/in.utf8" "$w/in.utf16"
    echo "$(stat -c %s "$w/big.sjs") bytes of Shift JIS -> UTF-8, into a file:"
    /usr/bin/time -v "$cli" convert -f sjis -t utf-8 "$w/big.sjs" "$w/big.utf8" 2> "$w/time.big"
    grep -E 'Elapsed|Maximum resident' "$w/time.big" | sed 's/^\s*/  /'
    echo "  output: $(stat -c %s "$w/big.utf8") bytes"
    rm -f "$w/big.sjs" "$w/big.utf8"
fi
