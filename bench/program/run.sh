#!/usr/bin/env bash
# bench/program/run.sh startup|memory|delivery [options]: a whole-program benchmark in the
# sandbox of the end-to-end tests, against the program in build/ (VELMO_BUILD: another folder).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${VELMO_BUILD:-$root/build}"
[ -x "$build/velmo-orvanta" ] || { echo "no $build/velmo-orvanta: run ./scripts/build.sh first" >&2; exit 2; }
export PYTHONPATH="$root/tests/support" PYTHONDONTWRITEBYTECODE=1 PYTHONUNBUFFERED=1
export VELMO_ORVANTA="$build/velmo-orvanta"
exec "$root/tests/support/sandbox.sh" -- /usr/bin/python3 "$root/bench/program/program_bench.py" "$@"
