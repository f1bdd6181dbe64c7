#!/usr/bin/env bash
# Times rowjitter on every path of the format family and prints one table.
#
#   bash bench/run.sh [RUNS [EARLIER_ROWJITTER [CASES]]]
#
# CASES, when given, is a pattern of the names of the cases to run, as the
# shell matches it ('*plain*', '-plain output*'); the rest are left out.
# For each case rowjitter runs in pairs with its baseline, alternately, with
# output through a pipe (bench/pairs.py); the ratio is the median of the pair
# ratios; pairs.py drops each input from the page cache and reads it once
# before the first run, so that an image just written is timed as one read.
# Each case of plain input has a row for each text kernel that the
# processor runs, forced with -kernel, with its input's megabytes a second;
# the other cases run with the kernel that the program chooses. The
# baselines are cat of whichever is larger, the input or a file holding
# rowjitter's output, and the floor of the run's input and output
# (bench/floor.cpp: the input read in rowjitter's blocks, as many bytes as
# its output written in its blocks, its pipes widened); a general converter that reads and writes the
# format is timed beside it, in pairs of its own. Given the path of an
# earlier build of rowjitter, the bench also pairs this build with it, case
# by case, for a change that must not cost speed (on plain input, with
# avx2 forced too where the processor has AVX-512). Each plain input's
# parsing alone is timed in memory too, for every kernel
# (bench/parse_timing.cpp): without input or output, it moves by a few
# percent where whole runs move by a tenth or more. Needs python3; installs the
# converter (Debian's graphicsmagick) and GNU time when they are missing, as
# root.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-31}
earlier=${2:-}
[ -z "$earlier" ] || earlier=$(readlink -f "$earlier")
cases=${3:-*}

need=()
command -v gm >/dev/null || need+=(graphicsmagick)
[ -x /usr/bin/time ] || need+=(time)
if [ ${#need[@]} -gt 0 ]; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DROWJITTER_TESTS=OFF >/dev/null
cmake --build build-bench -j2 --target rowjitter io_floor parse_timing >/dev/null
tool=$PWD/build-bench/rowjitter
io_floor=$PWD/build-bench/io_floor
parse_timing=$PWD/build-bench/parse_timing

images=$(mktemp -d)
trap 'rm -rf "$images"' EXIT
# Whether the case of that name runs.
wanted() {  # NAME
  # shellcheck disable=SC2053
  [[ $1 == $cases ]]
}

# The streams of frames, 8.6 GB, only where a case of them runs.
if wanted "-all, 300 frames of 1920x1080, raw P6" || wanted "-all, 300 frames of 1920x1080, plain P3"; then
  python3 bench/make-images.py "$images"
else
  python3 bench/make-images.py "$images" --without-frames
fi

field() {  # JSON-FILE EXPRESSION
  python3 -c 'import json,sys; r=json.load(open(sys.argv[1])); print(eval(sys.argv[2]))' "$1" "$2"
}

rows=()
against=()
parsed=()
# The kernels that this processor runs, narrowest first; the last is the
# one that the program chooses.
kernels=()
for kernel in portable sse2 avx2 avx512 avx512vbmi2; do
  "$tool" -kernel "$kernel" -version >/dev/null 2>&1 && kernels+=("$kernel")
done
chosen=${kernels[${#kernels[@]}-1]}

# Whether INPUT is plain text (P1, P2 or P3), which the kernels read.
is_plain() {
  [ "$(head -c 2 "$1")" \< "P4" ]
}

# row: NAME KERNEL INPUT TARGET RUNS OPTIONS BASELINE OUTPUT_BYTES
# [CONVERTER]: one row of the table, rowjitter with OPTIONS against BASELINE
# and the floor of its input and output, in RUNS turns.
row() {
  local name=$1 kernel=$2 input=$3 target=$4 runs=$5 options=$6 baseline=$7 output_bytes=$8
  local converter=${9:-}
  local json=$images/result.json
  # shellcheck disable=SC2086
  python3 bench/pairs.py "$runs" "$tool $options 10 $input" "$baseline" \
    "$io_floor $input $output_bytes" > "$json"
  local ms megabytes converter_cells="- | -"
  ms=$(field "$json" 'r["median_ms"][0]')
  megabytes=$(python3 -c "print(round($(stat -c %s "$input") / 1e3 / $ms))")
  if [ -n "$converter" ]; then
    # The converter takes ten times as long and more memory; it is timed in
    # pairs of its own, so that it does not slow the runs around it.
    python3 bench/pairs.py 5 "$tool $options 10 $input" "$converter" > "$images/converter.json"
    converter_cells=$(printf '%.1f ms | %.2f' "$(field "$images/converter.json" 'r["median_ms"][1]')" \
      "$(field "$images/converter.json" 'r["ratio"][0]')")
  fi
  rows+=("$(printf '| %s | %s | %.1f ms | %s | %.1f ms | %.2f | %.1f ms | %.2f | %s | %s |' \
    "$name" "$kernel" "$ms" "$megabytes" "$(field "$json" 'r["median_ms"][1]')" \
    "$(field "$json" 'r["ratio"][0]')" "$(field "$json" 'r["median_ms"][2]')" \
    "$(field "$json" 'r["ratio"][1]')" "$target" "$converter_cells")")
}

# earlier: NAME INPUT RUNS OPTIONS: this build paired with the earlier one,
# both with the kernel that each chooses; for plain input on a processor
# that chooses a kernel wider than AVX2, a second pair has both run avx2.
earlier() {
  local name=$1 input=$2 runs=$3 options=$4 json=$images/result.json
  [ -n "$earlier" ] || return 0
  local kernel forced=("")
  if { is_plain "$input" || [[ " $options " == *" -plain "* ]]; } && [[ $chosen == avx512* ]]; then
    forced+=("-kernel avx2")
  fi
  for kernel in "${forced[@]}"; do
    # shellcheck disable=SC2086
    python3 bench/pairs.py "$runs" "$tool $kernel $options 10 $input" \
      "$earlier $kernel $options 10 $input" > "$json"
    against+=("$(printf '| %s | %s | %.1f ms | %.1f ms | %.2f |' "$name" "${kernel:-chosen}" \
      "$(field "$json" 'r["median_ms"][0]')" "$(field "$json" 'r["median_ms"][1]')" \
      "$(field "$json" 'r["ratio"][0]')")")
  done
}

# case: NAME TARGET INPUT [ROWJITTER OPTIONS...]: against cat of whichever
# is larger, the input or rowjitter's output, and the converter; plain input
# and plain output (whose writer is the kernel's) once for each kernel.
case_of() {
  local name=$1 target=$2 input=$images/$3
  wanted "$name" || return 0
  shift 3
  local options="$*"
  local output=$images/output
  # shellcheck disable=SC2086
  "$tool" $options 10 "$input" > "$output"
  # Written back before the timing starts, not during it.
  sync
  local larger=$input output_bytes
  output_bytes=$(stat -c %s "$output")
  [ "$output_bytes" -gt "$(stat -c %s "$input")" ] && larger=$output
  local compress=""
  [ -n "$options" ] && compress="-compress none"
  local converter="gm convert $input $compress ppm:-"
  if is_plain "$input"; then
    # The kernels' parsing alone, in memory (bench/parse_timing.cpp): the
    # best of three calls, each the best of its passes.
    local line
    while read -r line; do
      # shellcheck disable=SC2086
      parsed+=("$(printf '| %s | %s | %s ms | %s | %s |' "$name" $line)")
    done < <(for _ in 1 2 3; do "$parse_timing" "$input"; done |
      awk '!($1 in best) { order[n++] = $1 }
           !($1 in best) || $2 < best[$1] { best[$1] = $2; line[$1] = $1 " " $2 " " $4 " " $6 }
           END { for (i = 0; i < n; i++) print line[order[i]] }')
  fi
  if is_plain "$input" || [[ " $options " == *" -plain "* ]]; then
    for kernel in "${kernels[@]}"; do
      local with=$converter
      [ "$kernel" = "$chosen" ] || with=""
      row "$name" "$kernel" "$input" "$target" "$runs" "-kernel $kernel $options" "cat $larger" \
        "$output_bytes" "$with"
    done
  else
    row "$name" "-" "$input" "$target" "$runs" "$options" "cat $larger" "$output_bytes" "$converter"
  fi
  earlier "$name" "$input" "$runs" "$options"
}

# frames: NAME TARGET INPUT: every frame of a stream through -all, against
# cat of the stream, in at most 5 pairs; a converter reads one image, so it
# is not timed here.
frames_of() {
  local name=$1 target=$2 input=$images/$3
  wanted "$name" || return 0
  local pairs=$((runs < 5 ? runs : 5)) output_bytes
  output_bytes=$("$tool" -all 10 "$input" | wc -c)
  if is_plain "$input"; then
    for kernel in "${kernels[@]}"; do
      row "$name" "$kernel" "$input" "$target" "$pairs" "-kernel $kernel -all" "cat $input" \
        "$output_bytes"
    done
  else
    row "$name" "-" "$input" "$target" "$pairs" "-all" "cat $input" "$output_bytes"
  fi
  earlier "$name" "$input" "$pairs" "-all"
}

case_of "raw P4 6000x4000" "<= 1.1" p4.pbm
case_of "raw P5 8-bit 6000x4000" "<= 1.1" p5-8.pgm
case_of "raw P5 16-bit 3000x2000" "<= 1.1" p5-16.pgm
case_of "raw P6 8-bit 6000x4000" "<= 1.1" p6-8.ppm
case_of "raw P6 16-bit 3000x2000" "<= 1.1" p6-16.ppm
case_of "plain P1 2000x1500" "<= 1.2" p1.pbm
case_of "plain P2 8-bit 2000x1500, 70-character lines" "<= 1.35" p2-8.pgm
case_of "plain P2 8-bit 2000x1500, a line a row" "<= 1.35" p2-8-rows.pgm
case_of "plain P3 8-bit 2000x1500, 70-character lines" "<= 1.2" p3-8.ppm
case_of "plain P3 8-bit 2000x1500, a line a row" "<= 1.2" p3-8-rows.ppm
case_of "plain P3 16-bit 2000x1500" "<= 1.5" p3-16.ppm
case_of "-plain output, P6 8-bit 2000x1500 in" "<= 1.3" p6-8-small.ppm -plain
case_of "-plain output, P6 16-bit 3000x2000 in" "<= 1.3" p6-16.ppm -plain
frames_of "-all, 300 frames of 1920x1080, raw P6" "<= 1.1" frames-p6.ppm
frames_of "-all, 300 frames of 1920x1080, plain P3" "<= 1.2" frames-p3.ppm

# Text full of 65535, the largest 16-bit value, against text full of 65534:
# a kernel holds a five-digit sum at 65535 and tells a true 65535 by its
# digits, so that such text, as saturated highlights are, takes its quick
# path too; the ratio of their parsing times, for each kernel, shows that it
# does (near 1; a kernel that left 65535 to the slow path measured 1.3 to
# 2.6).
held=()
if wanted "parsing of all-65535 against all-65534"; then
  for kernel in "${kernels[@]}"; do
    best_of() {  # FILE: the best of three calls, in ms
      for _ in 1 2 3; do "$parse_timing" "$1" "$kernel"; done | awk '!n++ || $2 < best { best = $2 } END { print best }'
    }
    top=$(best_of "$images/all-65535.ppm")
    below=$(best_of "$images/all-65534.ppm")
    held+=("$(printf '| %s | %s ms | %s ms | %.2f |' "$kernel" "$top" "$below" "$(echo "$top / $below" | bc -l)")")
  done
fi

memory() {  # INPUT: peak resident KiB of rowjitter on it
  /usr/bin/time -f %M "$tool" 10 "$1" 2>&1 >/dev/null | tail -n 1
}
big=$(memory "$images/p6-8.ppm")
small=$(memory "$images/strip8.ppm")

echo "rowjitter benchmark, $(date -u +%Y-%m-%d), $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $runs pairs a case"
echo
echo "| case | kernel | rowjitter | MB/s in | cat | x cat | floor | x floor | target | converter | ratio |"
echo "|---|---|---|---|---|---|---|---|---|---|---|"
printf '%s\n' "${rows[@]}"
echo
echo "| memory | peak resident | target |"
echo "|---|---|---|"
echo "| P6 6000x4000 | $big KiB | <= 4096 KiB |"
difference=$((big > small ? big - small : small - big))
echo "| P6 6000x40 | $small KiB | within 512 KiB of the above: $difference KiB apart |"
if [ ${#parsed[@]} -gt 0 ]; then
  echo
  echo "| parsing alone, in memory, best of 3 calls of 30 passes | kernel | time | MB/s | ns a sample |"
  echo "|---|---|---|---|---|"
  printf '%s\n' "${parsed[@]}"
fi
if [ ${#held[@]} -gt 0 ]; then
  echo
  echo "| parsing alone, 1920x540 P3 of 65535 against 65534 | all 65535 | all 65534 | ratio |"
  echo "|---|---|---|---|"
  printf '%s\n' "${held[@]}"
fi
if [ -n "$earlier" ]; then
  echo
  echo "| case, against $earlier | kernel | rowjitter | earlier | ratio |"
  echo "|---|---|---|---|---|"
  printf '%s\n' "${against[@]}"
fi
