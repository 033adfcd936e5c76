#!/usr/bin/env bash
# Runs the desktop terminal benchmark under a private X server with a HOME of its own, signed in to an account
# service of the run's own (the window opens on the frame, not the sign-in gate), with the terminal emulators
# it compares against installed first.
#   run_desktop_bench.sh BENCH [MiB] [echo rounds]
set -uo pipefail
bench=$1
shift
here=$(cd "$(dirname "$0")" && pwd)
"$here/install_peers.sh" || echo "the peer terminals could not be installed: their rows are left out" >&2
. "$here/../../tests/desktop/private_home.sh" tesmoro-terminal-bench
. "$here/../../tests/desktop/signed_in.sh" "$(dirname "$bench")/tesmoro-headless"
xvfb-run -a -s "-screen 0 1600x1000x24" "$bench" "$here/../../interface/node_modules/@xterm/xterm/lib/xterm.js" "$@"
