#!/bin/sh
# Runs a unit test program of a build for another platform, EMULATOR
# [ARGS...] PROGRAM --gtest_filter=TEST (or --gtest_list_tests), its output
# and errors passed through together as they come.
#
# A test program prints its first line before any test starts, as it
# prints its listing, so a run that fails without a word, or with nothing
# but wine's own "wine client error" line, never reached the program: the
# emulator itself failed to start it (wine has been seen to, about one start
# in 4,000 under load). A run whose last line is the dynamic linker's
# "Inconsistency detected by ld.so" with status 127 was ended by wine's
# loader failing an assertion after the program (about one run in 10,000),
# and the test's own status is lost. Such a run is said and made once more,
# with wine's error messages on; a test that fails, or a program that wine
# fails twice, fails as it did.
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT

run() {
  { "$@" 2>&1; echo $? >"$dir/status"; } | tee "$dir/output"
  return "$(cat "$dir/status")"
}

run "$@"
status=$?
fault=
if [ "$status" -ne 0 ] && ! grep -qv '^wine client error:' "$dir/output"; then
  fault="the emulator ended with status $status before the program printed anything: it did not start the program"
elif [ "$status" -eq 127 ] && tail -n 1 "$dir/output" | grep -q '^Inconsistency detected by ld.so:'; then
  fault="the emulator's loader failed an assertion as the program ended, and the program's status was lost"
fi
if [ -n "$fault" ]; then
  echo "$fault; running it once more"
  WINEDEBUG=err+all run "$@"
  status=$?
fi
exit "$status"
