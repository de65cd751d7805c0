#!/usr/bin/env bash
# Builds, then runs the shell with the given arguments.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh
exec ./build/velmo-orvanta "$@"
