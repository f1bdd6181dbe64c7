#!/usr/bin/env bash
# Times rowjitter against its baselines and prints one table.
#
#   bash bench/run.sh [RUNS]
#
# Needs python3, hyperfine, GNU time and, for the plain case, the converter
# from Debian's graphicsmagick package; installs what is missing (as root).
# Each case runs both commands in one hyperfine call, without a shell and
# with output through a pipe; the ratio is rowjitter's median wall time over
# the baseline's.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-15}

need=()
command -v hyperfine >/dev/null || need+=(hyperfine)
[ -x /usr/bin/time ] || need+=(time)
command -v gm >/dev/null || need+=(graphicsmagick)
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

# median of the named command in a hyperfine JSON export, in milliseconds
median_ms() {
  python3 -c 'import json,sys; r=json.load(open(sys.argv[1]))["results"][int(sys.argv[2])]; print("%.1f" % (r["median"]*1000))' "$1" "$2"
}

rows=()
compare() {  # name target command baseline
  local name=$1 target=$2 command=$3 baseline=$4 json=$images/result.json
  hyperfine -N --style none --output=pipe --warmup 2 --runs "$runs" --export-json "$json" \
    "$command" "$baseline" >/dev/null
  local a b
  a=$(median_ms "$json" 0)
  b=$(median_ms "$json" 1)
  rows+=("$(printf '| %s | %s ms | %s ms | %s | %s |' "$name" "$a" "$b" \
    "$(python3 -c "print('%.2f' % ($a / $b))")" "$target")")
}

compare "raw 8-bit, P6 6000x4000, spread 10 (vs cat)" "<= 1.5" \
  "$tool 10 $images/raw8.ppm" "cat $images/raw8.ppm"
compare "raw 16-bit, P6 3000x2000, spread 10 (vs cat)" "<= 2.0" \
  "$tool 10 $images/raw16.ppm" "cat $images/raw16.ppm"
compare "plain, P3 2000x1500, spread 10 (vs gm convert)" "<= 0.2" \
  "$tool 10 $images/plain.ppm" "gm convert $images/plain.ppm ppm:-"

peak_kib() {
  /usr/bin/time -f %M "$tool" 10 "$1" 2>&1 >/dev/null | tail -n 1
}
big=$(peak_kib "$images/raw8.ppm")
small=$(peak_kib "$images/strip8.ppm")

echo "rowjitter benchmark, $(date -u +%Y-%m-%d), $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
echo
echo "| case | rowjitter | baseline | ratio | target |"
echo "|---|---|---|---|---|"
printf '%s\n' "${rows[@]}"
echo
echo "| memory | peak resident | target |"
echo "|---|---|---|"
echo "| P6 6000x4000 | $big KiB | <= 4096 KiB |"
difference=$((big > small ? big - small : small - big))
echo "| P6 6000x40 | $small KiB | within 512 KiB of the above: $difference KiB apart |"
