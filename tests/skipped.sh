#!/bin/sh
# Run after ctest by the README's test command: says why each test of the
# run that was skipped was skipped, which ctest's own summary leaves to its
# log, and ends with ctest's status.
#
#   sh skipped.sh BUILD_FOLDER CTEST_STATUS
log=$1/Testing/Temporary/LastTest.log
if [ -f "$log" ]; then
  awk '
  # A reason counts only where ctest took the whole test as skipped, not
  # for a case skipped within a test that passed.
  /^[0-9]+\/[0-9]+ Test: / { name = $3; found = 0; next }
  /: Skipped$/ { getline reason; reasons[++found] = name ": " reason; next }
  /^skipped: / { reasons[++found] = name ": " substr($0, 10); next }
  /^Test Passed\.$/ { found = 0; next }
  /" end time: / { for (i = 1; i <= found; ++i) skips[++n] = reasons[i]; found = 0 }
  END {
      if (n > 0) print "Why tests were skipped:"
      for (i = 1; i <= n; ++i) print "  " skips[i]
  }' "$log"
fi
exit "${2:-0}"
