#!/usr/bin/env bash
# Runs the desktop driver's flood phase under a private X server with a HOME of its own (the phase writes its
# 200 MiB file there).
#   run_flood.sh DRIVER
set -uo pipefail
driver=$1
. "$(dirname "$0")/private_home.sh" tesmoro-desktop-flood
. "$(dirname "$0")/signed_in.sh" "$(dirname "$driver")/tesmoro-headless"
timeout 600 xvfb-run -a -s "-screen 0 1600x1000x24" "$driver" flood "$home/flood.png"
