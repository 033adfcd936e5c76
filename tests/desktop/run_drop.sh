#!/usr/bin/env bash
# Runs a desktop drop check (MODE drop by default, or plugin_drop) under a private X server with a HOME of its
# own.
#   run_drop.sh DRIVER DRAG_SOURCE OUT_DIR [MODE]
set -uo pipefail
driver=$1 source=$2 out=$3 mode=${4:-drop}
mkdir -p "$out"
home=$(mktemp -d "${TMPDIR:-/tmp}/tesmoro-drop-XXXXXX")
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_DATA_HOME=$home/.local/share XDG_CONFIG_HOME=$home/.config XDG_CACHE_HOME=$home/.cache
export XDG_DATA_DIRS=$home/share XDG_RUNTIME_DIR=$home/run GSETTINGS_SCHEMA_DIR=/usr/share/glib-2.0/schemas
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset DBUS_SESSION_BUS_ADDRESS
exec timeout 200 xvfb-run -a -s "-screen 0 1600x1000x24" "$driver" "$mode" "$out/desktop-$mode.png" "$source"
