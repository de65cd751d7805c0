#!/usr/bin/env bash
# Builds with clang into build-asan/ under AddressSanitizer and UndefinedBehaviorSanitizer
# (a warning stops the build), then runs every test there through ctest; arguments go to
# ctest. A sanitizer report fails the run even where a test does not look at the reporting
# process's exit status, as with the program under an end-to-end test. Installs the packages
# first, unless VELMO_DEPS_INSTALLED=1 says a calling script has just done so.
set -euo pipefail
cd "$(dirname "$0")/.."
[ "${VELMO_DEPS_INSTALLED:-}" = 1 ] || ./scripts/install-deps.sh
CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELMO_SANITIZE=ON -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
cmake --build build-asan --parallel "$(nproc)"

# Every instrumented process writes its reports here, the program inside a sandbox too.
reports="$PWD/build-asan/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"
log="log_path=$reports/report:log_exe_name=1"
export ASAN_OPTIONS="$log:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
export UBSAN_OPTIONS="$log:print_stacktrace=1:halt_on_error=1:suppressions=$PWD/tests/support/ubsan.supp"
export LSAN_OPTIONS="suppressions=$PWD/tests/support/lsan.supp:print_suppressions=0"

rc=0
(cd build-asan && ctest --output-on-failure --parallel "$(nproc)" --timeout 600 "$@") || rc=$?
shopt -s nullglob
found=("$reports"/report.*)
if [ ${#found[@]} -gt 0 ]; then
  for f in "${found[@]}"; do
    echo "---- sanitizer report ${f##*/}"
    cat "$f"
  done
  echo "test-sanitized: ${#found[@]} sanitizer report(s) above" >&2
  [ "$rc" -ne 0 ] || rc=1
fi
exit "$rc"
