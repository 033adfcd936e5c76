#!/usr/bin/env bash
# Runs the desktop smoke test under a private X server: the driver twice with one HOME (local storage must
# survive the restart), and the real executable without a display (it must say so and exit 101). Given a
# PHASE (or several), runs only those phases of the driver, in a HOME of their own.
#   run_smoke.sh DRIVER TESMORO OUT_DIR [PHASE...]
set -uo pipefail
driver=$1 tesmoro=$2 out=$3 only=${4:-}
mkdir -p "$out"
# No system handler may be started by the test: the opener finds none under this HOME.
. "$(dirname "$0")/private_home.sh" tesmoro-desktop
# The gate phase starts signed out, as a first start does; every other phase starts signed in.
if [ "$only" = gate ]; then
  . "$(dirname "$0")/account_service.sh"
else
  . "$(dirname "$0")/signed_in.sh" "$(dirname "$driver")/tesmoro-headless"
fi

if [ -n "$only" ]; then
  # Several phases run one after another on the one HOME, each a new start of the window. The limit only stops
  # a driver that hangs past its own deadline: 110 s, and 480 s for the editor's TypeScript worker steps.
  for phase in "${@:4}"; do
    limit=120
    [ "$phase" = editor ] && limit=490
    timeout "$limit" xvfb-run -a -s "-screen 0 1600x1000x24" "$driver" "$phase" "$out/desktop-$phase.png" || exit $?
  done
  exit 0
fi

status=0
for phase in first second; do
  if ! timeout 120 xvfb-run -a -s "-screen 0 1600x1000x24" "$driver" "$phase" "$out/desktop-smoke.png"; then
    echo "desktop smoke: phase $phase failed" >&2
    status=1
    break
  fi
done

err=$(env -u DISPLAY -u WAYLAND_DISPLAY timeout 30 "$tesmoro" 2>&1 >/dev/null)
code=$?
if [ "$code" -ne 101 ] || [[ "$err" != *"cannot open a display"* ]]; then
  echo "desktop smoke: without a display tesmoro exited $code saying: $err" >&2
  status=1
else
  echo "ok   without a display tesmoro exits 101: $err" >&2
fi

# A DISPLAY that names no server is reported by name, not as a missing variable.
err=$(env -u WAYLAND_DISPLAY DISPLAY=:7391 timeout 30 "$tesmoro" 2>&1 >/dev/null)
code=$?
if [ "$code" -ne 101 ] || [[ "$err" != *'X display ":7391" could not be opened'* ]]; then
  echo "desktop smoke: with a dead DISPLAY tesmoro exited $code saying: $err" >&2
  status=1
else
  echo "ok   a dead display is named: $err" >&2
fi
exit $status
