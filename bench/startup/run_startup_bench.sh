#!/usr/bin/env bash
# Starts the real window and the bare one five times each, in turns, on one private X server with one HOME,
# and prints each side's median time from the window's map to the first screen's paint, and their ratio
# (target: the real window within 1.5 times the bare one).
#   run_startup_bench.sh BENCH [RUNS]
set -uo pipefail
bench=$1 runs=${2:-5}
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../tests/desktop/private_home.sh" tesmoro-startup-bench
xvfb-run -a -s "-screen 0 1600x1000x24" bash -c '
  bench=$1 runs=$2
  median() { sort -n | awk "{ v[NR] = \$1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }"; }
  app=() bare=() screen=
  for i in $(seq "$runs"); do
    for side in app bare; do
      line=$(timeout 150 "$bench" "$side" 2>/dev/null | grep "^first-paint-ms") || { echo "startup bench: the $side start failed" >&2; exit 1; }
      ms=$(awk "{ print \$2 }" <<<"$line")
      [ "$side" = app ] && { app+=("$ms"); screen=$(awk "{ print \$4 }" <<<"$line"); } || bare+=("$ms")
      echo "run $i $side: $ms ms (${line##* })"
    done
  done
  a=$(printf "%s\n" "${app[@]}" | median)
  b=$(printf "%s\n" "${bare[@]}" | median)
  echo "first screen ($screen), window mapped to first paint, median of $runs:"
  awk -v a="$a" -v b="$b" "BEGIN { printf \"  tesmoro %.0f ms, bare WebKitGTK window %.0f ms, ratio %.2f (target at most 1.50)\n\", a, b, a / b }"
' bash "$bench" "$runs"
