#!/bin/sh
# Keeps one wine server up for the whole test run ("start"), and ends it
# ("stop"). Left to itself, the server exits as soon as its last process
# does, and a process that starts at that moment fails with "wine client
# error: recvmsg: Connection reset by peer", or silently; under tests that
# start many short processes that happens a few times in a run.
#
# wine's own background processes (services, devices) hold the standard
# streams of the process that started them for as long as the server lives,
# so they are started here, on /dev/null, and not by the first test.
set -e
case "$1" in
start)
  mkdir -p "${WINEPREFIX:-$HOME/.wine}"
  wineboot --init </dev/null >/dev/null 2>&1 # makes the prefix on first use
  wineserver -w
  wineserver -p </dev/null >/dev/null 2>&1
  wineboot </dev/null >/dev/null 2>&1
  ;;
stop)
  wineserver -k
  ;;
*)
  echo "usage: wine_server.sh start|stop" >&2
  exit 2
  ;;
esac
