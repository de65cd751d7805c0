#!/usr/bin/env bash
# Configures and builds into build/ (the program is build/velmo-orvanta). Installs the
# packages first, unless VELMO_DEPS_INSTALLED=1 says a calling script has just done so.
set -euo pipefail
cd "$(dirname "$0")/.."
[ "${VELMO_DEPS_INSTALLED:-}" = 1 ] || ./scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build build --parallel "$(nproc)"
