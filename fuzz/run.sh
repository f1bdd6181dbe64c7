#!/usr/bin/env bash
# Runs a fuzz target for a bounded time on a copy of the seed corpus.
#
#   bash fuzz/run.sh FUZZ_TARGET [SECONDS [CORPUS_OUT]]
#
# The corpus grows in a temporary folder, or in CORPUS_OUT when it is given
# (kept after the run, for a look at the slowest and largest inputs).
# Every input is at most 1 MiB; one that takes more than 1 s fails the run,
# and so does an allocation above 64 MiB that does not fail cleanly.
# Findings are left in fuzz/findings/; the run exits non-zero on any.
set -euo pipefail
fuzzer=$(readlink -f "$1")
seconds=${2:-60}
if [ -n "${3:-}" ]; then
  mkdir -p "$3"
  work=$(readlink -f "$3")
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
cd "$(dirname "$0")"
cp corpus/* "$work"/
mkdir -p findings
# The sanitizers' allocator refuses more than 64 MiB at once, so a huge row
# buffer meets the program's own out-of-memory report instead of the machine.
ASAN_OPTIONS=allocator_may_return_null=1:max_allocation_size_mb=64 \
  "$fuzzer" -max_total_time="$seconds" -timeout=1 -rss_limit_mb=2048 -max_len=1048576 \
  -close_fd_mask=2 -print_final_stats=1 -artifact_prefix=findings/ "$work"
