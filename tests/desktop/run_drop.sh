#!/usr/bin/env bash
# Runs a desktop drop check (MODE drop by default, or plugin_drop) under a private X server with a HOME of its
# own.
#   run_drop.sh DRIVER DRAG_SOURCE OUT_DIR [MODE]
set -uo pipefail
driver=$1 source=$2 out=$3 mode=${4:-drop}
mkdir -p "$out"
. "$(dirname "$0")/private_home.sh" tesmoro-drop
. "$(dirname "$0")/signed_in.sh" "$(dirname "$driver")/tesmoro-headless"
# Not exec'd: the account service and the HOME are cleaned up when the driver is done.
timeout 200 xvfb-run -a -s "-screen 0 1600x1000x24" "$driver" "$mode" "$out/desktop-$mode.png" "$source"
