# Sourced by the desktop drivers' scripts after their HOME is made: starts the embedded account service for
# that HOME as scripts/run does (which also points the HOME's data folder at it), stopped by its PID on exit.
#   . account_service.sh     (needs $home; sets $service_base)
root_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
service_line=$("$root_dir/scripts/account-service" --cache /nonexistent | tail -n 1)
case "$service_line" in
  started\ *) service_pid=$(echo "$service_line" | cut -d" " -f2); service_base=$(echo "$service_line" | cut -d" " -f3) ;;
  *) echo "account_service.sh: the account service did not start: $service_line" >&2; exit 1 ;;
esac
trap 'kill "$service_pid" 2>/dev/null; rm -rf "$home"' EXIT
