#!/usr/bin/env bash
# Runs every check CI runs, in order: the unit and end-to-end tests through ctest, the same
# tests again under the sanitizers (scripts/test-sanitized.sh), then every fuzz target for
# 15 s (scripts/fuzz.sh). Arguments go to both ctest runs, e.g. -R or -L to pick tests.
# The packages are checked once here; VELMO_DEPS_INSTALLED=1 tells the scripts it calls so.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
export VELMO_DEPS_INSTALLED=1
./scripts/build.sh
(cd build && ctest --output-on-failure --parallel "$(nproc)" --timeout 600 "$@")
./scripts/test-sanitized.sh "$@"
./scripts/fuzz.sh 15
