#!/usr/bin/env bash
# Counts the instructions of every path with callgrind, which counts the
# same under any load, for this build and an earlier one, with the AVX2
# kernel (valgrind runs no AVX-512), and prints one table.
#
#   bash bench/instructions.sh EARLIER_ROWJITTER
#
# The images are the bench's, made smaller so that each run under callgrind
# takes seconds: 1000x750 (raw ones 2000x1500), and streams of 30 frames of
# 640x360. Needs valgrind and python3.
set -euo pipefail
cd "$(dirname "$0")/.."
earlier=$(readlink -f "$1")

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DROWJITTER_TESTS=OFF >/dev/null
cmake --build build-bench -j2 --target rowjitter >/dev/null
tool=$PWD/build-bench/rowjitter

images=$(mktemp -d)
trap 'rm -rf "$images"' EXIT
# The bench's own makers of images, at smaller sizes.
python3 - "$images" "$PWD/bench/make-images.py" <<'EOF'
import importlib.util
import random
import sys

folder = sys.argv[1]
spec = importlib.util.spec_from_file_location("make_images", sys.argv[2])
make = importlib.util.module_from_spec(spec)
spec.loader.exec_module(make)
rng = random.Random(2026)
make.raw(f"{folder}/p4.pbm", b"P4", 2000, 1500, 0, (2000 + 7) // 8, rng)
make.raw(f"{folder}/p5-8.pgm", b"P5", 2000, 1500, 255, 2000, rng)
make.raw(f"{folder}/p5-16.pgm", b"P5", 2000, 1500, 65535, 4000, rng)
make.raw(f"{folder}/p6-8.ppm", b"P6", 2000, 1500, 255, 6000, rng)
make.raw(f"{folder}/p6-16.ppm", b"P6", 2000, 1500, 65535, 12000, rng)
make.plain(f"{folder}/p1.pbm", b"P1", 1000, 750, 0, 1, 70, rng)
make.plain(f"{folder}/p2-8.pgm", b"P2", 1000, 750, 255, 1, 70, rng)
make.plain(f"{folder}/p2-8-rows.pgm", b"P2", 1000, 750, 255, 1, None, rng)
make.plain(f"{folder}/p3-8.ppm", b"P3", 1000, 750, 255, 3, 70, rng)
make.plain(f"{folder}/p3-8-rows.ppm", b"P3", 1000, 750, 255, 3, None, rng)
make.plain(f"{folder}/p3-16.ppm", b"P3", 1000, 750, 65535, 3, 70, rng)
# Streams of 30 frames: one frame of each, repeated.
make.raw(f"{folder}/frame.ppm", b"P6", 640, 360, 255, 640 * 3, rng)
make.plain(f"{folder}/frame-p3.ppm", b"P3", 640, 360, 255, 3, 70, rng)
for frame, stream in (("frame.ppm", "frames-p6.ppm"), ("frame-p3.ppm", "frames-p3.ppm")):
    with open(f"{folder}/{frame}", "rb") as one, open(f"{folder}/{stream}", "wb") as out:
        out.write(one.read() * 30)
EOF

# The instructions of one run, as callgrind counts them.
count() {  # PROGRAM OPTIONS... INPUT
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
    sed -n 's/.*refs: *//p' | tr -d ,
}

echo "instructions, callgrind, -kernel avx2 -seed 1, spread 10, against $earlier"
echo
echo "| case | earlier | this build | ratio |"
echo "|---|---|---|---|"
while read -r name options input; do
  [ "$options" = - ] && options=""
  # shellcheck disable=SC2086
  before=$(count "$earlier" -kernel avx2 -seed 1 $options 10 "$images/$input")
  # shellcheck disable=SC2086
  after=$(count "$tool" -kernel avx2 -seed 1 $options 10 "$images/$input")
  printf '| %s | %s | %s | %.3f |\n' "${name//_/ }" "$before" "$after" "$(echo "$after / $before" | bc -l)"
done <<'EOF'
raw_P4_2000x1500 - p4.pbm
raw_P5_8-bit_2000x1500 - p5-8.pgm
raw_P5_16-bit_2000x1500 - p5-16.pgm
raw_P6_8-bit_2000x1500 - p6-8.ppm
raw_P6_16-bit_2000x1500 - p6-16.ppm
plain_P1_1000x750 - p1.pbm
plain_P2_8-bit_1000x750,_70-character_lines - p2-8.pgm
plain_P2_8-bit_1000x750,_a_line_a_row - p2-8-rows.pgm
plain_P3_8-bit_1000x750,_70-character_lines - p3-8.ppm
plain_P3_8-bit_1000x750,_a_line_a_row - p3-8-rows.ppm
plain_P3_16-bit_1000x750 - p3-16.ppm
-plain_output,_P6_8-bit_2000x1500_in -plain p6-8.ppm
-plain_output,_P6_16-bit_2000x1500_in -plain p6-16.ppm
-all,_30_frames_of_640x360,_raw_P6 -all frames-p6.ppm
-all,_30_frames_of_640x360,_plain_P3 -all frames-p3.ppm
EOF
