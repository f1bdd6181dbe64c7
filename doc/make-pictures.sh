#!/usr/bin/env bash
# Makes the README's pictures from the sample image: bash doc/make-pictures.sh
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build >/dev/null && cmake --build build -j2 --target rowjitter >/dev/null
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
python3 doc/ppm-to-png.py examples/sample.ppm doc/before.png
./build/rowjitter -seed 7 12 examples/sample.ppm > "$tmp/after.ppm"
python3 doc/ppm-to-png.py "$tmp/after.ppm" doc/after-12.png
./build/rowjitter -seed 7 60 examples/sample.ppm > "$tmp/wide.ppm"
python3 doc/ppm-to-png.py "$tmp/wide.ppm" doc/after-60.png
