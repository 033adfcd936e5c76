# Sourced by the desktop drivers' scripts after their HOME is made: starts the embedded account service for
# that HOME (as scripts/run does; stopped by its PID on exit) and signs the HOME in to a new account on it, so
# the window opens on the frame rather than the sign-in gate.
#   . signed_in.sh HEADLESS     (needs $home)
root_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
service_line=$("$root_dir/scripts/account-service" --cache /nonexistent | tail -n 1)
case "$service_line" in
  started\ *) service_pid=$(echo "$service_line" | cut -d" " -f2); service_base=$(echo "$service_line" | cut -d" " -f3) ;;
  *) echo "signed_in.sh: the account service did not start: $service_line" >&2; exit 1 ;;
esac
trap 'kill "$service_pid" 2>/dev/null; rm -rf "$home"' EXIT
node "$root_dir/tests/desktop/sign_in_home.mjs" "$1" "$home" "$service_base" || exit 1
