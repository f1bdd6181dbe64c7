#!/usr/bin/env bash
# Runs the program on every input in a folder (a fuzzing corpus, say) and
# prints the slowest and the largest in memory, whatever the exit status.
#
#   bash fuzz/limits.sh ROWJITTER FOLDER
set -euo pipefail
tool=$1
folder=$2
for input in "$folder"/*; do
  # "%e %M": elapsed seconds and peak resident KiB of the program alone.
  /usr/bin/time -f "%e %M $(basename "$input") $(stat -c %s "$input")" \
    "$tool" -quiet 7 "$input" 2>&1 >/dev/null | tail -n 1 || true
done > "${TMPDIR:-/tmp}/limits.$$"
echo "slowest (seconds, peak KiB, input, bytes):"
sort -k1,1 -g -r "${TMPDIR:-/tmp}/limits.$$" | head -n 3
echo "largest in memory (seconds, peak KiB, input, bytes):"
sort -k2,2 -g -r "${TMPDIR:-/tmp}/limits.$$" | head -n 3
echo "inputs: $(wc -l < "${TMPDIR:-/tmp}/limits.$$"), largest input: $(ls -S "$folder" | head -n 1) ($(stat -c %s "$folder/$(ls -S "$folder" | head -n 1)") bytes)"
rm -f "${TMPDIR:-/tmp}/limits.$$"
