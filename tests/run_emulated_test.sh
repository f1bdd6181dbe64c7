#!/bin/sh
# The emulated tests' runner passes a test's status and output on, and runs
# a program again only when the emulator ended before the program printed a
# word: each case is a stand-in emulator, its status and output on each run.
#   run_emulated_test.sh RUNNER
runner=$1
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
failed=0

# The stand-in ends its first run with FIRST (printing FIRST_WORDS) and any
# later one with LATER (printing "ran").
cat >"$dir/emulator" <<'EOF'
if [ ! -f "$COUNT" ]; then
  touch "$COUNT"
  [ -n "$FIRST_WORDS" ] && echo "$FIRST_WORDS"
  exit "$FIRST"
fi
echo ran
exit "$LATER"
EOF

# CASE FIRST FIRST_WORDS LATER: wanted status, wanted number of runs
check() {
  name=$1 first=$2 words=$3 later=$4 status=$5 runs=$6
  rm -f "$dir/count"
  output=$(COUNT=$dir/count FIRST=$first FIRST_WORDS=$words LATER=$later \
    sh "$runner" sh "$dir/emulator" 2>&1)
  got=$?
  ran=1
  case $output in *ran*) ran=2 ;; esac
  if [ "$got" -ne "$status" ] || [ "$ran" -ne "$runs" ]; then
    echo "$name: status $got after $ran run(s), wanted $status after $runs; it printed:"
    echo "$output"
    failed=1
  fi
}

check "a test that passes" 0 "[ PASSED ]" 0 0 1
check "a test that fails" 1 "[ FAILED ]" 0 1 1
check "a test that crashes after printing" 139 "[ RUN ]" 0 139 1
check "a failed start, then a pass" 3 "" 0 0 2
check "a failed start, then a failure" 3 "" 1 1 2
check "a silent pass" 0 "" 1 0 1
check "wine's client error alone, then a pass" 1 "wine client error:0: recvmsg: Connection reset by peer" 0 0 2
check "a test that fails after wine's line" 1 "wine client error:0: x
[ FAILED ]" 0 1 1
check "wine's loader failing as the test ends, then a pass" 127 "[ PASSED ]
Inconsistency detected by ld.so: dl-fini.c: 87: _dl_fini: Assertion failed!" 0 0 2
check "a test that ends with 127 by itself" 127 "[ FAILED ]" 0 127 1
# An emulator that never starts the program: tried twice, its status kept.
output=$(sh "$runner" sh -c 'exit 5' 2>&1)
got=$?
if [ "$got" -ne 5 ] || [ "${output#*running it once more}" = "$output" ]; then
  echo "two failed starts: status $got, wanted 5 after a second try; it printed:"
  echo "$output"
  failed=1
fi
exit $failed
