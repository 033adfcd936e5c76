# Sourced by the desktop drivers' scripts after their HOME is made: starts the embedded account service for
# that HOME and signs the HOME in to a new account on it, so the window opens on the frame rather than the
# sign-in gate.
#   . signed_in.sh HEADLESS     (needs $home)
. "$(dirname "${BASH_SOURCE[0]}")/account_service.sh"
node "$root_dir/tests/desktop/sign_in_home.mjs" "$1" "$home" "$service_base" || exit 1
