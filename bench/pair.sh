# Two commands timed in turn, and their medians; sourced after bench/run.

# pair NAME NAME1 COMMAND1 NAME2 COMMAND2: the two commands timed in turn, one round of each
# at a time, so that a change in the machine's load falls on both alike: a warm-up round of
# each, then RUNS rounds, each into an empty DEST. One line per round into
# $results/NAME.rounds: method, wall, user and system seconds (user and system of the whole
# process tree).
pair() {
  local empty_dst
  empty_dst="rm -rf $(q "$work/dest") && mkdir $(q "$work/dest") && sync"
  pair_prepared "$1" "$2" "$empty_dst" "$3" "$4" "$empty_dst" "$5"
}

# pair_prepared NAME NAME1 PREPARE1 COMMAND1 NAME2 PREPARE2 COMMAND2: as pair, each command
# after its own PREPARE command in every round.
pair_prepared() {
  local name=$1 round i
  local names=("$2" "$5") prepares=("$3" "$6") commands=("$4" "$7")
  : >"$results/$name.rounds"
  for round in $(seq 0 "$runs"); do
    for i in 0 1; do
      hyperfine --runs 1 --style none --export-csv "$results/round.csv" --prepare "${prepares[$i]}" "${commands[$i]}" \
        >/dev/null
      [ "$round" = 0 ] && continue
      tail -n 1 "$results/round.csv" | awk -F, -v name="${names[$i]}" '{ printf "%s\t%s\t%s\t%s\n", name, $2, $5, $6 }' \
        >>"$results/$name.rounds"
    done
  done
  rm -rf "$work/dest" "$results/round.csv" "$work/report.jsonl"
}

# median COLUMN: the median of column COLUMN of the tab-separated lines on standard input.
median() {
  cut -f "$1" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# One line per pair: each method's median wall time and median CPU time (user + system),
# and the ratios of the second method to the first.
summarize_pair() {
  local name=$1 rounds=$results/$1.rounds method methods=() wall=() cpu=()
  mapfile -t methods < <(cut -f 1 "$rounds" | awk '!seen[$0]++')
  for method in "${methods[@]}"; do
    wall+=("$(grep -F -e "$method"$'\t' "$rounds" | median 2)")
    cpu+=("$(grep -F -e "$method"$'\t' "$rounds" | awk -F'\t' '{ printf "%s\t%.6f\n", $1, $3 + $4 }' | median 2)")
  done
  awk -v name="$name" -v a="${methods[0]}" -v b="${methods[1]}" -v wa="${wall[0]}" -v wb="${wall[1]}" \
    -v ca="${cpu[0]}" -v cb="${cpu[1]}" 'BEGIN {
      printf "| %-7s | %-14s | %-25s | %7.3f | %7.3f | %6.3fx | %7.3f | %7.3f | %6.3fx |\n",
        name, a, b, wa, wb, wb / wa, ca, cb, cb / ca }'
}
