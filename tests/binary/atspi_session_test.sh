#!/bin/bash
# quelbriner as a screen reader meets it. The program runs on a private Xvfb,
# in a private D-Bus session with its own AT-SPI bus and registry, started the
# way a desktop session starts them; check_atspi.py then reads and works the
# window through pyatspi and closes it, and the program must end with exit
# code 0.
#
#   atspi_session_test.sh QUELBRINER
#
# Needs Xvfb, xdotool, dbus-daemon and dbus-send, at-spi2-core, setpriv
# (util-linux) and a python3 that has pyatspi (Debian's /usr/bin/python3 with
# python3-pyatspi). Every wait is bounded; the whole run gives up after
# RUN_BUDGET seconds, and whatever it started is ended on every way out.
set -u

program=${1:?usage: atspi_session_test.sh QUELBRINER}
here=$(cd "$(dirname "$0")" && pwd)

RUN_BUDGET=45  # seconds; CTest's own timeout lies above it
STEP_LIMIT=10  # seconds that one piece may take to come up or to go away
deadline=$((SECONDS + RUN_BUDGET))

launcher=/usr/libexec/at-spi-bus-launcher
registryd=/usr/libexec/at-spi2-registryd

workdir=$(mktemp -d "${TMPDIR:-/tmp}/quelbriner-atspi.XXXXXX") || exit 1
pids=()  # what this script started and has not reaped yet

alive() {  # running, and not only a zombie waiting to be reaped
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  [ "${stat%% *}" != Z ]
}

forget() {  # reaped: its number may be reused and must not be killed
  local kept=() pid
  for pid in "${pids[@]}"; do [ "$pid" = "$1" ] || kept+=("$pid"); done
  pids=("${kept[@]}")
}

children_of() {
  local stat fields
  for stat in /proc/[0-9]*/stat; do
    fields=$(cat "$stat" 2>/dev/null) || continue
    fields=${fields##*) }
    fields=${fields#* }
    [ "${fields%% *}" = "$1" ] && { stat=${stat#/proc/}; echo "${stat%/stat}"; }
  done
}

cleanup() {
  local i pid
  trap - EXIT INT TERM HUP
  # The AT-SPI bus goes first, while its launcher is there to reap it; the
  # launcher then ends by itself.
  if [ -n "${bus_launcher:-}" ] && alive "$bus_launcher"; then
    for pid in $(children_of "$bus_launcher"); do kill -TERM "$pid" 2>/dev/null; done
    for ((i = 0; i < 40; i++)); do alive "$bus_launcher" || break; sleep 0.05; done
  fi
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill -TERM "${pids[i]}" 2>/dev/null; done
  for pid in "${pids[@]}"; do
    for ((i = 0; i < 40; i++)); do alive "$pid" || break; sleep 0.05; done
    kill -KILL "$pid" 2>/dev/null
  done
  wait 2>/dev/null
  rm -rf "$workdir"
}
trap cleanup EXIT
trap 'echo "FAIL: interrupted" >&2; exit 1' INT TERM HUP

fail() {
  local log
  echo "FAIL: $*" >&2
  for log in "$workdir"/*.log; do
    [ -s "$log" ] && { echo "--- ${log##*/}"; cat "$log"; } >&2
  done
  exit 1
}

# Runs COMMAND until it succeeds, for at most STEP_LIMIT seconds and never
# past the run's deadline; WHAT says what was awaited.
await() {
  local what=$1 end=$((SECONDS + STEP_LIMIT))
  shift
  [ "$end" -le "$deadline" ] || end=$deadline
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || fail "$what: not within ${STEP_LIMIT}s"
    sleep 0.05
  done
}

# Starts COMMAND in the background with its output in LOG. Should this script
# be killed outright, with no chance to clean up, the kernel ends it too.
start() {
  local log=$1
  shift
  setpriv --pdeathsig TERM -- "$@" </dev/null >>"$workdir/$log" 2>&1 &
  pids+=($!)
}

still_running() {
  alive "$1" || fail "$2 ended early"
}

for tool in Xvfb xdotool dbus-daemon dbus-send setpriv timeout "$launcher" "$registryd"; do
  command -v "$tool" >/dev/null || fail "$tool is missing"
done
python=""
for candidate in /usr/bin/python3 python3; do
  if "$candidate" -c 'import importlib.util, sys
sys.exit(importlib.util.find_spec("pyatspi") is None)' 2>/dev/null; then
    python=$candidate
    break
  fi
done
[ -n "$python" ] || fail "no python3 with pyatspi (python3-pyatspi)"

# Nothing of the caller's desktop may leak in: no bus, display or Qt setting
# of its own.
unset DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY XAUTHORITY \
      QT_QPA_PLATFORM QT_QPA_PLATFORMTHEME QT_STYLE_OVERRIDE QT_SCALE_FACTOR \
      QT_SCREEN_SCALE_FACTORS QT_FONT_DPI QT_ACCESSIBILITY QT_LINUX_ACCESSIBILITY_ALWAYS_ON
export XDG_RUNTIME_DIR=$workdir  # the AT-SPI bus puts its socket here

# The display.
setpriv --pdeathsig TERM -- Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset \
  3>"$workdir/display" </dev/null >"$workdir/xvfb.log" 2>&1 &
xvfb=$!
pids+=("$xvfb")
display_known() {
  still_running "$xvfb" Xvfb
  grep -q '^[0-9][0-9]*$' "$workdir/display"
}
await "Xvfb to report its display number" display_known
export DISPLAY=":$(cat "$workdir/display")"

# The session bus.
setpriv --pdeathsig TERM -- dbus-daemon --session --nofork --print-address=4 \
  4>"$workdir/session_bus" </dev/null >"$workdir/dbus-session.log" 2>&1 &
session_bus=$!
pids+=("$session_bus")
session_bus_known() {
  still_running "$session_bus" "the session bus"
  grep -q '^unix:' "$workdir/session_bus"
}
await "the session bus to report its address" session_bus_known
DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$workdir/session_bus")
export DBUS_SESSION_BUS_ADDRESS

# Whether NAME has an owner on the bus that the dbus-send options select.
owned() {
  local name=$1
  shift
  dbus-send "$@" --reply-timeout=2000 --print-reply=literal --dest=org.freedesktop.DBus \
    /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner "string:$name" 2>/dev/null |
    grep -q true
}

# The AT-SPI bus, through its launcher on the session bus, and the registry
# on it, where applications announce themselves and screen readers find them.
start at-spi-bus-launcher.log "$launcher" --launch-immediately
bus_launcher=$!
a11y_bus_up() {
  still_running "$bus_launcher" at-spi-bus-launcher
  owned org.a11y.Bus --session
}
await "at-spi-bus-launcher to take org.a11y.Bus" a11y_bus_up
a11y_bus=$(dbus-send --session --reply-timeout=5000 --print-reply=literal --dest=org.a11y.Bus \
             /org/a11y/bus org.a11y.Bus.GetAddress 2>>"$workdir/at-spi-bus-launcher.log")
a11y_bus=${a11y_bus#"${a11y_bus%%[! ]*}"}
case $a11y_bus in unix:*) ;; *) fail "org.a11y.Bus.GetAddress: expected an address, saw '$a11y_bus'" ;; esac

start at-spi2-registryd.log "$registryd"
registry=$!
registry_up() {
  still_running "$registry" at-spi2-registryd
  owned org.a11y.atspi.Registry "--bus=$a11y_bus"
}
await "at-spi2-registryd to take org.a11y.atspi.Registry" registry_up
echo "ok: session up: display $DISPLAY, AT-SPI bus $a11y_bus"

# The program, with Qt's AT-SPI bridge on whether or not a screen reader has
# asked for it.
start quelbriner.log env QT_QPA_PLATFORM=xcb QT_ACCESSIBILITY=1 \
  QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$program"
app=$!

# The checks; they end by closing the window.
remaining=$((deadline - SECONDS))
[ "$remaining" -gt 5 ] || fail "the whole run within ${RUN_BUDGET}s: budget used up"
setpriv --pdeathsig TERM -- timeout -k 2 "$((remaining - 1))" "$python" -u "$here/check_atspi.py" \
  --pid "$app" --budget "$((remaining - 3))" &
checker=$!
pids+=("$checker")
wait "$checker"
checked=$?
forget "$checker"
[ "$checked" -eq 0 ] || fail "check_atspi.py: exit code $checked"

app_ended() { ! alive "$app"; }
await "quelbriner to end after its window was closed" app_ended
wait "$app"
code=$?
forget "$app"
[ "$code" -eq 0 ] || fail "quelbriner ended with exit code $code, expected 0"
echo "ok: quelbriner ended with exit code 0 after its window was closed"
