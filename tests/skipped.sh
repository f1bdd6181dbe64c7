#!/bin/sh
# Run after ctest by the README's test command: says why each test of the
# run that was skipped was skipped, which ctest's own summary leaves to its
# log, and ends with ctest's status.
#
#   sh skipped.sh BUILD_FOLDER CTEST_STATUS
log=$1/Testing/Temporary/LastTest.log
if [ -f "$log" ]; then
  awk '
  /^[0-9]+\/[0-9]+ Test: / { name = $3; next }
  /: Skipped$/ { getline reason; skips[++n] = name ": " reason; next }
  /^skipped: / { skips[++n] = name ": " substr($0, 10) }
  END {
      if (n > 0) print "Why tests were skipped:"
      for (i = 1; i <= n; ++i) print "  " skips[i]
  }' "$log"
fi
exit "${2:-0}"
