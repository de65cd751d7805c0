#!/usr/bin/env bash
# Runs one case of the framework's end-to-end program on a private X server and D-Bus
# session, with a fresh profile: run-case.sh PROGRAM CASE
set -euo pipefail
prog=$1; case_name=$2
work=$(mktemp -d)
cleanup() { [ -n "${xpid:-}" ] && kill "$xpid" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
# -displayfd picks a free display, so cases can run side by side.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xpid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
[ -s "$work/display" ] || { echo "Xvfb did not start"; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
# Any GLib critical (a misuse of an engine value, say) fails the case.
export G_DEBUG=fatal-criticals
export NO_AT_BRIDGE=1 WEBKIT_DISABLE_COMPOSITING_MODE=1 WEBKIT_DISABLE_DMABUF_RENDERER=1
export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
timeout 90 dbus-run-session -- "$prog" "$case_name"
