#!/bin/sh
# Runs a command on a private D-Bus session whose Secret Service is a fresh, unlocked
# keyring, with HOME and XDG_RUNTIME_DIR in a fresh temporary folder.
set -e
tmp=$(mktemp -d "${TMPDIR:-/tmp}/velmo-kr.XXXXXX")
trap 'rm -rf "$tmp"' EXIT INT TERM
mkdir -p "$tmp/home" "$tmp/run"
chmod 700 "$tmp/run"
export HOME="$tmp/home" XDG_RUNTIME_DIR="$tmp/run" NO_AT_BRIDGE=1
unset DISPLAY WAYLAND_DISPLAY
set +e
dbus-run-session -- sh -c 'printf pass | gnome-keyring-daemon --daemonize --unlock --components=secrets >/dev/null && "$@"' sh "$@"
rc=$?
exit $rc
