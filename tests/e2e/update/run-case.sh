#!/usr/bin/env bash
# Inside the sandbox: fixtures, a stand-in xdg-open on PATH, then one case of the program.
#   run-case.sh PROGRAM CASE
set -euo pipefail
prog=$1; case_name=$2
here=$(cd "$(dirname "$0")" && pwd)
fx="$SANDBOX_DIR/fixtures"; bin="$SANDBOX_DIR/bin"
mkdir -p "$fx" "$bin"
"$here/../../support/make-signed-fixtures.sh" "$fx"
export XDG_OPEN_LOG="$SANDBOX_DIR/xdg-open.log"
cat >"$bin/xdg-open" <<'SH'
#!/bin/sh
printf '%s\n' "$@" >>"$XDG_OPEN_LOG"
SH
chmod +x "$bin/xdg-open"
export PATH="$bin:$PATH" WEBKIT_DISABLE_COMPOSITING_MODE=1
exec "$prog" "$case_name" "$fx"
