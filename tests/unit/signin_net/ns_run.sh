#!/bin/sh
# Runs a command where the application host is this machine: private network and mount
# namespaces with loopback up (plus a second address, so that the network counts as up),
# a hosts file that sends app.velmo.io to 127.0.0.1, the system CA bundle with a throwaway
# CA added, fresh HOME and XDG_RUNTIME_DIR, and a private D-Bus session with an unlocked
# keyring, all in a process namespace that ends with the command. The CA and leaf are
# left in VELMO_TEST_CERT_DIR for the emulated host.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
if [ "${SIGNIN_NS_INNER:-}" != 1 ]; then
  SIGNIN_NS_INNER=1 exec unshare --net --mount --pid --fork --kill-child -- "$0" "$@"
fi
unset SIGNIN_NS_INNER
work=$(mktemp -d /tmp/signin-ns-XXXXXX)
trap 'rm -rf "$work"' EXIT
ip link set lo up
ip addr add 127.0.0.2/8 dev lo
sh "$here/make_certs.sh" "$work/certs"
printf '127.0.0.1 localhost\n127.0.0.1 app.velmo.io\n' > "$work/hosts"
cat /etc/ssl/certs/ca-certificates.crt "$work/certs/ca.crt" > "$work/ca-bundle.crt"
mount --bind "$work/hosts" /etc/hosts
mount --bind "$work/ca-bundle.crt" /etc/ssl/certs/ca-certificates.crt
mkdir -m 700 "$work/home" "$work/run"
export HOME="$work/home" XDG_RUNTIME_DIR="$work/run" VELMO_TEST_CERT_DIR="$work/certs"
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY \
  DBUS_SESSION_BUS_ADDRESS VELMO_SHARED_SIGNIN VELMO_SIGNIN_DIR
dbus-run-session -- sh -c 'printf pass | gnome-keyring-daemon --daemonize --unlock --components=secrets >/dev/null && exec "$@"' sh "$@"
