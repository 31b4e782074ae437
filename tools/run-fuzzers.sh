#!/usr/bin/env bash
# Runs every fuzz target of build/fuzz on its seed corpus (fuzz/corpus/<name>)
# for a fixed time, a few at a time, and fails when any of them finds a crash,
# a leak, a time-out or an input that takes more memory than allowed.
#   tools/run-fuzzers.sh SECONDS_PER_TARGET PARALLEL
# What a target finds is kept as build/fuzz/findings/<name>-crash-... with the
# fuzzer's output in build/fuzz/findings/<name>.log. New inputs the fuzzers
# find go to build/fuzz/corpus/<name>, which later runs start from as well.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:?seconds per target}"
parallel="${2:?number of fuzzers at a time}"
bin="$root/build/fuzz/fuzz"
findings="$root/build/fuzz/findings"
mkdir -p "$findings"

run_one() {
  local target="$1" seconds="$2" root="$3" findings="$4"
  local name="${target##*/}"
  name="${name%_fuzz}"
  local seeds="$root/fuzz/corpus/$name" grown="$root/build/fuzz/corpus/$name"
  mkdir -p "$grown"
  local dirs=("$grown")
  [ -d "$seeds" ] && dirs+=("$seeds")
  # -rss_limit_mb bounds each fuzzer; -malloc_limit_mb catches one huge allocation;
  # -timeout catches an input that hangs.
  if "$target" "${dirs[@]}" -max_total_time="$seconds" -rss_limit_mb=2048 -malloc_limit_mb=1024 \
      -timeout=20 -print_final_stats=1 -artifact_prefix="$findings/$name-" \
      > "$findings/$name.log" 2>&1; then
    printf 'fuzz %-22s ok   %s\n' "$name" "$(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$findings/$name.log" | grep -o '[0-9]*$') runs"
  else
    printf 'fuzz %-22s FAILED (see %s)\n' "$name" "$findings/$name.log"
    grep -E -m5 'ERROR|SUMMARY|Test unit written' "$findings/$name.log" | sed 's/^/    /'
    return 1
  fi
}
export -f run_one

shopt -s nullglob
targets=("$bin"/*_fuzz)
[ ${#targets[@]} -gt 0 ] || { echo "run-fuzzers.sh: no fuzz targets in $bin" >&2; exit 1; }
printf '%s\n' "${targets[@]}" |
  xargs -P "$parallel" -I{} bash -c 'run_one "$@"' _ {} "$seconds" "$root" "$findings"
