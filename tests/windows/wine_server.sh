#!/bin/sh
# Starts or stops the one wine server that serves every Windows test.
#
#   sh wine_server.sh start WINESERVER WINE64
#   sh wine_server.sh stop WINESERVER
#
# The server stays a quarter of an hour after its last process (see
# CMakeLists.txt); so that a test run cut short (Ctrl-C, a closed terminal,
# a killed ctest) does not leave it that long, start leaves a watcher, in a
# session of its own, that stops the server once the ctest that started it
# has ended, however it ended. Everything runs with its output away from
# ctest's pipes, which ctest would otherwise wait on.
set -u
case $1 in
start)
  "$2" -p900 >/dev/null 2>&1
  # wine's services start here, not with the first test's output.
  "$3" wineboot >/dev/null 2>&1
  ctest=$PPID
  watch='while kill -0 "$1" 2>/dev/null; do sleep 1; done; "$2" -k 2>/dev/null'
  if command -v setsid >/dev/null; then
    setsid sh -c "$watch" sh "$ctest" "$2" </dev/null >/dev/null 2>&1 &
  else
    sh -c "$watch" sh "$ctest" "$2" </dev/null >/dev/null 2>&1 &
  fi
  ;;
stop)
  "$2" -k 2>/dev/null
  ;;
esac
exit 0
