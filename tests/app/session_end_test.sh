#!/bin/sh
# The end of the desktop session (SIGTERM, SIGHUP) ends the program at once
# with exit code 0.
set -u
program=$1
for signal in TERM HUP; do
  "$program" &
  pid=$!
  sleep 1
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "quelbriner ended before SIG$signal was sent"
    exit 1
  fi
  kill -s "$signal" "$pid"
  wait "$pid"
  rc=$?
  if [ "$rc" -ne 0 ]; then
    echo "after SIG$signal: exit code $rc, expected 0"
    exit 1
  fi
done
echo "both signals ended the program with exit code 0"
