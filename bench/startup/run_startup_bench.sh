#!/usr/bin/env bash
# Starts the real window and the bare one in turns on one private X server, RUNS times each, for both first
# screens: signed out (a HOME without a session: the sign-in form) and signed in (a HOME signed in to the
# embedded account service, as scripts/run starts it: the home screen; the bare window's substitute is given
# its pretend account). Prints each side's median time from the window's map to the first screen's paint and
# its ratio to the bare window (target: at most 1.5). Given OTHER, a second build of the bench (another
# interface, e.g. the one before a change), its real window runs in the same turns, so both are measured
# under the same load.
#   run_startup_bench.sh BENCH [RUNS] [OTHER]
set -uo pipefail
bench=$(realpath "$1") runs=${2:-5} other=${3:+$(realpath "$3")}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../tests/desktop/private_home.sh" tesmoro-startup-bench
. "$here/../../tests/desktop/signed_in.sh" "$(dirname "$bench")/tesmoro-headless"
signed_out=$home/signed-out
mkdir -p "$signed_out"
xvfb-run -a -s "-screen 0 1600x1000x24" bash -c '
  bench=$1 runs=$2 other=$3 signed_out=$4
  median() { sort -n | awk "{ v[NR] = \$1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }"; }
  # One start: prints its time and its first screen.
  start() {
    local account=$1 side=$2 line
    local -a cmd=("$bench" app) env=()
    [ "$side" = other ] && cmd=("$other" app)
    [ "$side" = bare ] && cmd=("$bench" bare) && [ "$account" = signed-in ] && cmd+=(signed-in)
    [ "$account" = signed-out ] && env=(HOME="$signed_out" XDG_DATA_HOME="$signed_out/.local/share"
                                        XDG_CONFIG_HOME="$signed_out/.config" XDG_CACHE_HOME="$signed_out/.cache")
    line=$(env "${env[@]}" timeout 150 "${cmd[@]}" 2>/dev/null | grep "^first-paint-ms") || return 1
    awk "{ print \$2, \$4 }" <<<"$line"
  }
  sides=(app bare) && [ -n "$other" ] && sides=(other app bare)
  declare -A times screens
  for i in $(seq "$runs"); do
    for account in signed-out signed-in; do
      for side in "${sides[@]}"; do
        read -r ms screen < <(start "$account" "$side")
        [ -n "$ms" ] || { echo "startup bench: the $side start ($account) failed" >&2; exit 1; }
        times[$account.$side]+="$ms "
        screens[$account.$side]=$screen
        echo "run $i $account $side: $ms ms ($screen)"
      done
    done
  done
  echo "window mapped to first paint, median of $runs:"
  for account in signed-out signed-in; do
    b=$(printf "%s\n" ${times[$account.bare]} | median)
    for side in "${sides[@]}"; do
      m=$(printf "%s\n" ${times[$account.$side]} | median)
      case $side in
        app) name="tesmoro $bench" ;;
        other) name="tesmoro $other" ;;
        bare) name="bare WebKitGTK window" ;;
      esac
      awk -v n="$name" -v a="$account" -v s="${screens[$account.$side]}" -v m="$m" -v b="$b" \
        "BEGIN { printf \"  %-10s %-56s %-8s %6.0f ms, ratio to bare %.2f (target at most 1.50)\n\", a, n, s, m, m / b }"
    done
  done
' bash "$bench" "$runs" "$other" "$signed_out"
