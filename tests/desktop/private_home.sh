# Sourced by the desktop drivers' scripts: a fresh HOME of the run's own, removed on exit, holding every
# folder the window and WebKit write to; no session bus, so no system handler can be started.
#   . private_home.sh PREFIX     (sets $home)
home=$(mktemp -d "${TMPDIR:-/tmp}/$1-XXXXXX")
trap 'rm -rf "$home"' EXIT
export HOME=$home XDG_DATA_HOME=$home/.local/share XDG_CONFIG_HOME=$home/.config XDG_CACHE_HOME=$home/.cache
export XDG_DATA_DIRS=$home/share XDG_RUNTIME_DIR=$home/run GSETTINGS_SCHEMA_DIR=/usr/share/glib-2.0/schemas
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
unset DBUS_SESSION_BUS_ADDRESS
