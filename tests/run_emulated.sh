#!/bin/sh
# Runs one unit test of a build for another platform: EMULATOR [ARGS...]
# PROGRAM --gtest_filter=TEST, its output passed through as it comes.
#
# A test program prints its first line before any test starts, so a run
# that fails without a word never reached the program: the emulator itself
# failed to start it (wine has been seen to, rarely, under load). That run
# is said and made once more, with wine's error messages on; a test that
# fails, or a program that fails to start twice, fails as it did.
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT

run() {
  { "$@" 2>&1; echo $? >"$dir/status"; } | tee "$dir/output"
  return "$(cat "$dir/status")"
}

run "$@"
status=$?
if [ "$status" -ne 0 ] && [ ! -s "$dir/output" ]; then
  echo "the emulator ended with status $status before the program printed anything:" \
    "it did not start the program; running it once more"
  WINEDEBUG=err+all run "$@"
  status=$?
fi
exit "$status"
