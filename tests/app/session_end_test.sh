#!/bin/sh
# The end of the desktop session (SIGTERM, SIGHUP) ends the program at once
# with exit code 0. The signal goes once the program catches it (its handler
# shows in /proc), however long a loaded machine takes to get there.
set -u
program=$1

# Whether process $1 catches signal number $2.
catches() {
  mask=$(sed -n 's/^SigCgt:[[:space:]]*//p' "/proc/$1/status" 2>/dev/null)
  [ -n "$mask" ] && [ $(( (0x$mask >> ($2 - 1)) & 1 )) -eq 1 ]
}

for entry in TERM:15 HUP:1; do
  signal=${entry%:*}
  number=${entry#*:}
  "$program" &
  pid=$!
  tries=0
  until catches "$pid" "$number"; do
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "quelbriner ended before SIG$signal was sent"
      exit 1
    fi
    tries=$((tries + 1))
    if [ "$tries" -gt 400 ]; then
      echo "quelbriner does not catch SIG$signal 20 s after its start"
      kill -s KILL "$pid"
      exit 1
    fi
    sleep 0.05
  done
  kill -s "$signal" "$pid"
  wait "$pid"
  rc=$?
  if [ "$rc" -ne 0 ]; then
    echo "after SIG$signal: exit code $rc, expected 0"
    exit 1
  fi
done
echo "both signals ended the program with exit code 0"
