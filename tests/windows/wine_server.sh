#!/bin/sh
# Starts or stops the one wine server that serves every Windows test.
#
#   sh wine_server.sh start WINESERVER WINE64
#   sh wine_server.sh stop WINESERVER
#
# The server stays a quarter of an hour after its last process (see
# CMakeLists.txt). A server that another wine process started, such as the
# build's listing of the unit tests, stops three seconds after its last
# process, and a test that starts wine while it stops fails without a word;
# so start waits for such a server to end before it starts its own, and uses
# one that is still there after that (another run's) as it is.
#
# So that a test run cut short (Ctrl-C, a closed terminal, a killed ctest)
# does not leave the server a quarter of an hour, start leaves a watcher, in
# a session of its own, that stops the server once the ctest that started it
# has ended, however it ended. The watcher writes its process ID into a
# file in the wine folder and watches only while the file holds it: a run
# that ends as it should, and the next start, remove the file, so that an
# earlier run's watcher never stops the server of a run started right after
# it (and no process is ever stopped by an ID that may have been reused).
# Everything runs with its output away from ctest's pipes, which ctest would
# otherwise wait on.
set -u
watcher_file=${WINEPREFIX:?}/rowjitter-test-watcher

case $1 in
start)
  rm -f "$watcher_file"
  tries=0
  until "$2" -p900 >/dev/null 2>&1 || [ $tries -ge 10 ]; do
    sleep 1
    tries=$((tries + 1))
  done
  # wine's services start here, not with the first test's output.
  "$3" wineboot >/dev/null 2>&1
  ctest=$PPID
  watch='echo $$ >"$3"
    while [ "$(cat "$3" 2>/dev/null)" = "$$" ]; do
      if ! kill -0 "$1" 2>/dev/null; then
        "$2" -k 2>/dev/null
        rm -f "$3"
        exit 0
      fi
      sleep 1
    done'
  if command -v setsid >/dev/null; then
    setsid sh -c "$watch" sh "$ctest" "$2" "$watcher_file" </dev/null >/dev/null 2>&1 &
  else
    sh -c "$watch" sh "$ctest" "$2" "$watcher_file" </dev/null >/dev/null 2>&1 &
  fi
  ;;
stop)
  rm -f "$watcher_file"
  "$2" -k 2>/dev/null
  ;;
esac
exit 0
