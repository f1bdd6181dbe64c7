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
# has ended, however it ended. A run that ends as it should stops its
# watcher first, which could otherwise stop the server of a run started
# right after it. Everything runs with its output away from ctest's pipes,
# which ctest would otherwise wait on.
set -u
watcher_file=${WINEPREFIX:?}/rowjitter-test-watcher

stop_watcher() {
  if [ -f "$watcher_file" ]; then
    kill "$(cat "$watcher_file")" 2>/dev/null
    rm -f "$watcher_file"
  fi
}

case $1 in
start)
  stop_watcher
  tries=0
  until "$2" -p900 >/dev/null 2>&1 || [ $tries -ge 10 ]; do
    sleep 1
    tries=$((tries + 1))
  done
  # wine's services start here, not with the first test's output.
  "$3" wineboot >/dev/null 2>&1
  ctest=$PPID
  watch='while kill -0 "$1" 2>/dev/null; do sleep 1; done; "$2" -k 2>/dev/null; rm -f "$3"'
  if command -v setsid >/dev/null; then
    setsid sh -c "$watch" sh "$ctest" "$2" "$watcher_file" </dev/null >/dev/null 2>&1 &
  else
    sh -c "$watch" sh "$ctest" "$2" "$watcher_file" </dev/null >/dev/null 2>&1 &
  fi
  echo $! >"$watcher_file"
  ;;
stop)
  stop_watcher
  "$2" -k 2>/dev/null
  ;;
esac
exit 0
