#!/usr/bin/env bash
# Runs the desktop window as a collaboration guest under a private X server: collab_host.mjs (Chromium through
# the test relay, its own account service and sshd) signs the window's HOME in and shares an SFTP pane, the
# driver joins with the code and downloads, then the host checks the relay's side.
#   run_collab.sh DRIVER OUT_DIR
set -uo pipefail
driver=$1 out=$2
mkdir -p "$out"
. "$(dirname "$0")/private_home.sh" tesmoro-desktop-collab
export TESMORO_HEADLESS="$(dirname "$driver")/tesmoro-headless"
coproc HOST { node "$(dirname "$0")/collab_host.mjs" "$home" 2>&1; }
host_pid=$HOST_PID
exec {host_out}<&"${HOST[0]}"
share=""
while read -t 240 -r line <&"$host_out"; do
  case $line in
    share\ *) share=${line#share }; break ;;
    *) echo "host: $line" >&2 ;;
  esac
done
if [ -z "$share" ]; then
  echo "run_collab.sh: the host never shared" >&2
  kill "$host_pid" 2>/dev/null
  exit 1
fi
TESMORO_COLLAB_SHARE=$share timeout 120 xvfb-run -a -s "-screen 0 1600x1000x24" "$driver" collab_guest "$out/desktop-collab_guest.png"
status=$?
# The host's checks run once its input closes; its report follows.
exec {HOST[1]}>&-
cat <&"$host_out" >&2
wait "$host_pid" || status=1
exit $status
