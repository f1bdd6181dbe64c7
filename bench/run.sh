#!/usr/bin/env bash
# Times rowjitter on every path of the format family and prints one table.
#
#   bash bench/run.sh [RUNS [EARLIER_ROWJITTER]]
#
# For each case rowjitter runs in pairs with its baseline, alternately, with
# output through a pipe (bench/pairs.py); the ratio is the median of the pair
# ratios. The baseline is cat of whichever is larger, the input or a file
# holding rowjitter's output; a general converter that reads and writes the
# format is timed beside it, in pairs of its own. Given the path of an
# earlier build of rowjitter, the bench also pairs this build with it, case
# by case, for a change that must not cost speed. Needs python3; installs the
# converter (Debian's graphicsmagick) and GNU time when they are missing, as
# root.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-31}
earlier=${2:-}
[ -z "$earlier" ] || earlier=$(readlink -f "$earlier")

need=()
command -v gm >/dev/null || need+=(graphicsmagick)
[ -x /usr/bin/time ] || need+=(time)
if [ ${#need[@]} -gt 0 ]; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DROWJITTER_TESTS=OFF >/dev/null
cmake --build build-bench -j2 >/dev/null
tool=$PWD/build-bench/rowjitter

images=$(mktemp -d)
trap 'rm -rf "$images"' EXIT
python3 bench/make-images.py "$images"

field() {  # JSON-FILE EXPRESSION
  python3 -c 'import json,sys; r=json.load(open(sys.argv[1])); print(eval(sys.argv[2]))' "$1" "$2"
}

rows=()
# case: NAME TARGET INPUT [ROWJITTER OPTIONS...]
case_of() {
  local name=$1 target=$2 input=$images/$3
  shift 3
  local options="$*"
  local output=$images/output
  # shellcheck disable=SC2086
  "$tool" $options 10 "$input" > "$output"
  # Written back before the timing starts, not during it.
  sync
  local larger=$input
  [ "$(stat -c %s "$output")" -gt "$(stat -c %s "$input")" ] && larger=$output
  local compress=""
  [ -n "$options" ] && compress="-compress none"
  local json=$images/result.json converter=$images/converter.json
  python3 bench/pairs.py "$runs" "$tool $options 10 $input" "cat $larger" > "$json"
  # The converter takes ten times as long and more memory; it is timed in
  # pairs of its own, so that it does not slow the runs around it.
  python3 bench/pairs.py 5 "$tool $options 10 $input" "gm convert $input $compress ppm:-" \
    > "$converter"
  rows+=("$(printf '| %s | %.1f ms | %.1f ms | %.2f | %s | %.1f ms | %.2f |' "$name" \
    "$(field "$json" 'r["median_ms"][0]')" "$(field "$json" 'r["median_ms"][1]')" \
    "$(field "$json" 'r["ratio"][0]')" "$target" \
    "$(field "$converter" 'r["median_ms"][1]')" "$(field "$converter" 'r["ratio"][0]')")")
  if [ -n "$earlier" ]; then
    python3 bench/pairs.py "$runs" "$tool $options 10 $input" "$earlier $options 10 $input" > "$json"
    against+=("$(printf '| %s | %.1f ms | %.1f ms | %.2f |' "$name" \
      "$(field "$json" 'r["median_ms"][0]')" "$(field "$json" 'r["median_ms"][1]')" \
      "$(field "$json" 'r["ratio"][0]')")")
  fi
}
against=()

# frames: NAME TARGET INPUT: every frame of a stream through -all, against
# cat of the stream; a converter reads one image, so it is not timed here.
frames_of() {
  local name=$1 target=$2 input=$images/$3
  local json=$images/result.json
  python3 bench/pairs.py "$runs" "$tool -all 10 $input" "cat $input" > "$json"
  rows+=("$(printf '| %s | %.1f ms | %.1f ms | %.2f | %s | - | - |' "$name" \
    "$(field "$json" 'r["median_ms"][0]')" "$(field "$json" 'r["median_ms"][1]')" \
    "$(field "$json" 'r["ratio"][0]')" "$target")")
  if [ -n "$earlier" ]; then
    python3 bench/pairs.py "$runs" "$tool -all 10 $input" "$earlier -all 10 $input" > "$json"
    against+=("$(printf '| %s | %.1f ms | %.1f ms | %.2f |' "$name" \
      "$(field "$json" 'r["median_ms"][0]')" "$(field "$json" 'r["median_ms"][1]')" \
      "$(field "$json" 'r["ratio"][0]')")")
  fi
}

case_of "raw P4 6000x4000" "<= 1.1" p4.pbm
case_of "raw P5 8-bit 6000x4000" "<= 1.1" p5-8.pgm
case_of "raw P5 16-bit 3000x2000" "<= 1.1" p5-16.pgm
case_of "raw P6 8-bit 6000x4000" "<= 1.1" p6-8.ppm
case_of "raw P6 16-bit 3000x2000" "<= 1.1" p6-16.ppm
case_of "plain P1 2000x1500" "<= 1.5" p1.pbm
case_of "plain P2 8-bit 2000x1500, 70-character lines" "<= 1.5" p2-8.pgm
case_of "plain P2 8-bit 2000x1500, a line a row" "<= 1.5" p2-8-rows.pgm
case_of "plain P3 8-bit 2000x1500, 70-character lines" "<= 1.5" p3-8.ppm
case_of "plain P3 8-bit 2000x1500, a line a row" "<= 1.5" p3-8-rows.ppm
case_of "plain P3 16-bit 2000x1500" "<= 2.0" p3-16.ppm
case_of "-plain output, P6 8-bit 2000x1500 in" "<= 1.5" p6-8-small.ppm -plain
case_of "-plain output, P6 16-bit 3000x2000 in" "<= 1.5" p6-16.ppm -plain
frames_of "-all, 300 frames of 1920x1080, raw P6" "<= 1.1" frames-p6.ppm
frames_of "-all, 300 frames of 1920x1080, plain P3" "<= 1.2" frames-p3.ppm

memory() {  # INPUT: peak resident KiB of rowjitter on it
  /usr/bin/time -f %M "$tool" 10 "$1" 2>&1 >/dev/null | tail -n 1
}
big=$(memory "$images/p6-8.ppm")
small=$(memory "$images/strip8.ppm")

echo "rowjitter benchmark, $(date -u +%Y-%m-%d), $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $runs pairs a case"
echo
echo "| case | rowjitter | cat | ratio | target | converter | ratio |"
echo "|---|---|---|---|---|---|---|"
printf '%s\n' "${rows[@]}"
echo
echo "| memory | peak resident | target |"
echo "|---|---|---|"
echo "| P6 6000x4000 | $big KiB | <= 4096 KiB |"
difference=$((big > small ? big - small : small - big))
echo "| P6 6000x40 | $small KiB | within 512 KiB of the above: $difference KiB apart |"
if [ -n "$earlier" ]; then
  echo
  echo "| case, against $earlier | rowjitter | earlier | ratio |"
  echo "|---|---|---|---|"
  printf '%s\n' "${against[@]}"
fi
