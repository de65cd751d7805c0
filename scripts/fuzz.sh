#!/usr/bin/env bash
# Builds the fuzz targets with clang into build-fuzz/ and runs them all at once, each for
# SECONDS (default 15) from a copy of its seeds in fuzz/corpus/<target>/, then checks the
# script strings target's grown corpus with the script engine. A crash, a sanitizer report or
# a broken invariant fails the run and prints the input that caused it. Installs the
# packages first, unless VELMO_DEPS_INSTALLED=1 says a calling script has just done so.
#   scripts/fuzz.sh [SECONDS [TARGET...]]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-15}"
[ $# -gt 0 ] && shift
[ "${VELMO_DEPS_INSTALLED:-}" = 1 ] || ./scripts/install-deps.sh
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELMO_FUZZ=ON -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
cmake --build build-fuzz --target velmo_fuzz --parallel "$(nproc)"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for dir in fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi
runs="$PWD/build-fuzz/fuzz-runs"
rm -rf "$runs"
for t in "${targets[@]}"; do
  exe="$PWD/build-fuzz/fuzz/fuzz_$t"
  [ -x "$exe" ] || { echo "fuzz: no target $t" >&2; exit 2; }
  mkdir -p "$runs/$t/corpus"
  cp -r fuzz/corpus/"$t"/. "$runs/$t/corpus/"
  # New inputs go into the copy; the seeds in the tree stay as they are.
  (cd "$runs/$t" && rc=0 && "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=1536 \
     -print_final_stats=1 -artifact_prefix="$runs/$t/" corpus >log 2>&1 || rc=$?; echo "$rc" >rc) &
done
wait

checks=${#targets[@]}
failed=0
for t in "${targets[@]}"; do
  rc="$(cat "$runs/$t/rc")"
  execs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$runs/$t/log")"
  if [ "$rc" -eq 0 ]; then
    echo "fuzz: $t: ${execs:-?} executions in ${seconds} s, no fault"
    continue
  fi
  failed=$((failed + 1))
  echo "---- fuzz: $t failed (exit $rc); the end of its log:"
  grep -v -E '^#[0-9]+[[:space:]]+(NEW|REDUCE|pulse|RELOAD)' "$runs/$t/log" | tail -n 60
  for artifact in "$runs/$t"/crash-* "$runs/$t"/leak-* "$runs/$t"/timeout-* "$runs/$t"/oom-*; do
    [ -f "$artifact" ] || continue
    echo "---- reproducer $(basename "$artifact") ($(stat -c %s "$artifact") bytes); to run it again:"
    echo "echo $(base64 -w 0 "$artifact") | base64 -d >input && build-fuzz/fuzz/fuzz_$t input"
  done
done

# The script engine's reading of the quoted strings and the offline page, over every input
# that the run kept.
if [ -d "$runs/script_strings/corpus" ]; then
  checks=$((checks + 1))
  if ! build-fuzz/fuzz/script_strings_dump "$runs/script_strings/corpus" |
      NODE_PATH=/usr/share/nodejs node fuzz/check-script-strings.js; then
    failed=$((failed + 1))
  fi
fi

echo "fuzz: $((checks - failed)) passed, $failed failed"
[ "$failed" -eq 0 ]
