# What the start-up benchmarks share; sourced, not run.
#
# take_turns RUNS OUT LAUNCHER...: starts each program of the arrays `names`
# and `program` once unmeasured (so that all find their libraries and fonts
# in memory), then RUNS times each, taking turns, so that a slow spell of
# the machine falls on all of them. A start-up is LAUNCHER... PROGRAM; what
# it prints is added to OUT/NAME.
take_turns() {
  local runs=$1 out=$2 n; shift 2
  for n in "${names[@]}"; do "$@" "${program[$n]}" >/dev/null; done
  for _ in $(seq "$runs"); do
    for n in "${names[@]}"; do "$@" "${program[$n]}" >>"$out/$n"; done
  done
}

# stats FILE COL [DIV]: "median min max" of column COL, divided by DIV.
stats() {
  awk -v col="$2" -v div="${3:-1}" '{ print $col / div }' "$1" | sort -g |
    awk '{ v[NR] = $1 } END {
      m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
      printf "%.1f %.1f %.1f\n", m, v[1], v[NR] }'
}
median() { stats "$@" | cut -d' ' -f1; }
# cell FILE COL DIV UNIT: "median UNIT (min-max)"
cell() { stats "$1" "$2" "$3" | awk -v u="$4" '{ printf "%s %s (%s-%s)", $1, u, $2, $3 }'; }
