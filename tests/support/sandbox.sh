#!/usr/bin/env bash
# sandbox.sh [--] CMD...
# Runs CMD in a private network, mount and process namespace that plays the
# platform on loopback: the platform's names resolve to 127.0.0.1, a throwaway
# CA is trusted system-wide, a private D-Bus session carries an unlocked
# keyring, and an Xvfb display is up. Everything started here ends with CMD;
# the exit code is CMD's. See README.md beside this file.
#
# Environment (optional):
#   SANDBOX_HOSTS="a.example b.example"  extra names sent to 127.0.0.1 (and put in the leaf)
#   SANDBOX_NO_DISPLAY=1                 no Xvfb, DISPLAY unset
#   SANDBOX_NO_KEYRING=1                 a bus with no Secret Service at all (nothing activatable)
#   SANDBOX_KEEP=1                       keep the sandbox folder afterwards (its path goes to stderr)
set -euo pipefail

readonly SELF="$(readlink -f "${BASH_SOURCE[0]}")"
readonly DEFAULT_HOSTS="app.velmo.io dorvik.velmo.io velmo.io www.velmo.io deep.sub.velmo.io other.example evil.example"

die() { echo "sandbox: $*" >&2; exit 125; }

# Polls CMD (a string for eval) every 50 ms for up to $1 seconds.
wait_until() {
  local secs="$1"; shift
  local tries=$((secs * 20))
  while ! eval "$*" >/dev/null 2>&1; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] || return 1
    sleep 0.05
  done
}

all_hosts() {
  # Deduplicated, one a line.
  printf '%s\n' $DEFAULT_HOSTS ${SANDBOX_HOSTS:-} | awk 'NF && !seen[$0]++'
}

make_certs() {
  local d="$1/pki"
  mkdir -p "$d"
  local san="DNS:*.velmo.io,IP:127.0.0.1,IP:127.0.0.2"
  local h
  while read -r h; do san="$san,DNS:$h"; done < <(all_hosts)
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
    -subj "/CN=Velmo Sandbox Test CA" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -keyout "$d/ca.key" -out "$d/ca.crt" 2>/dev/null
  openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
    -subj "/CN=app.velmo.io" -keyout "$d/leaf.key" -out "$d/leaf.csr" 2>/dev/null
  printf '%s\n' "basicConstraints=critical,CA:FALSE" "keyUsage=critical,digitalSignature,keyEncipherment" \
    "extendedKeyUsage=serverAuth" "subjectAltName=$san" > "$d/leaf.ext"
  openssl x509 -req -in "$d/leaf.csr" -CA "$d/ca.crt" -CAkey "$d/ca.key" -CAcreateserial \
    -days 2 -extfile "$d/leaf.ext" -out "$d/leaf.crt" 2>/dev/null
  # Clients read the system bundle; ours is that bundle plus the test CA.
  cat /etc/ssl/certs/ca-certificates.crt "$d/ca.crt" > "$d/ca-bundle.crt"
}

# Stage 1: in the new namespaces, as their first process.
stage_namespace() {
  local root="$1"; shift
  mount --make-rprivate /

  # WebKit makes no request at all when 127.0.0.1 is the only address.
  ip link set lo up
  ip addr add 127.0.0.2/8 dev lo

  { echo "127.0.0.1 localhost $(all_hosts | tr '\n' ' ')"; echo "::1 localhost"; } > "$root/hosts"
  mount --bind "$root/hosts" /etc/hosts

  make_certs "$root"
  mount --bind "$root/pki/ca-bundle.crt" /etc/ssl/certs/ca-certificates.crt

  mkdir -p "$root/home" "$root/runtime" "$root/data" "$root/cache" "$root/config" "$root/tmp"
  chmod 0700 "$root/runtime"
  export SANDBOX_DIR="$root"
  export SANDBOX_CA_CERT="$root/pki/ca.crt" SANDBOX_LEAF_CERT="$root/pki/leaf.crt" SANDBOX_LEAF_KEY="$root/pki/leaf.key"
  export SANDBOX_HOST_NAMES="$(all_hosts | tr '\n' ' ' | sed 's/ $//')"
  export HOME="$root/home" XDG_RUNTIME_DIR="$root/runtime" XDG_DATA_HOME="$root/data"
  export XDG_CACHE_HOME="$root/cache" XDG_CONFIG_HOME="$root/config" TMPDIR="$root/tmp"
  export NO_AT_BRIDGE=1
  unset DBUS_SESSION_BUS_ADDRESS DISPLAY XAUTHORITY WAYLAND_DISPLAY SESSION_MANAGER 2>/dev/null || true
  # Nothing of the caller's own set-up reaches the programs under test: no proxy (there is
  # no network to reach one) and no sign-in switches.
  unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY \
    VELMO_SHARED_SIGNIN VELMO_SIGNIN_DIR 2>/dev/null || true

  local xpid=""
  if [ "${SANDBOX_NO_DISPLAY:-0}" != "1" ]; then
    # The socket folder is private to this mount namespace and the abstract
    # socket to this network namespace, so :0 is ours; -nolock keeps the
    # shared /tmp out of it.
    mkdir -p /tmp/.X11-unix
    mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix
    # Every sandbox's server compiles the same keymap into the same file name there; a
    # private folder keeps parallel starts from reading each other's half-written file.
    if [ -d /var/lib/xkb ]; then mount -t tmpfs tmpfs /var/lib/xkb; fi
    export XAUTHORITY="$root/Xauthority"
    : > "$XAUTHORITY"
    xauth -q -f "$XAUTHORITY" add :0 . "$(openssl rand -hex 16)"
    Xvfb :0 -nolock -nolisten tcp -auth "$XAUTHORITY" -screen 0 1280x1024x24 >"$root/xvfb.log" 2>&1 &
    xpid=$!
    export DISPLAY=:0
    wait_until 30 "[ -S /tmp/.X11-unix/X0 ] && xdpyinfo" || { cat "$root/xvfb.log" >&2; die "Xvfb did not start"; }
  fi

  # Our own bus: its socket lives in the sandbox folder, and with no keyring
  # wanted nothing can be activated (so no keyring appears on demand either).
  local services="<standard_session_servicedirs/>"
  if [ "${SANDBOX_NO_KEYRING:-0}" = "1" ]; then
    mkdir -p "$root/no-services"
    services="<servicedir>$root/no-services</servicedir>"
  fi
  cat > "$root/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$root/runtime/bus</listen>
  <auth>EXTERNAL</auth>
  $services
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
  # The daemon's own complaints (fd limits) go to a log, not to CMD's stderr.
  printf '#!/bin/sh\nexec dbus-daemon "$@" 2>>"%s/dbus.log"\n' "$root" > "$root/dbus-daemon"
  chmod +x "$root/dbus-daemon"

  local rc=0
  dbus-run-session --config-file="$root/bus.conf" --dbus-daemon="$root/dbus-daemon" -- "$SELF" __session "$@" || rc=$?

  if [ -n "$xpid" ]; then kill "$xpid" 2>/dev/null || true; wait "$xpid" 2>/dev/null || true; fi
  # Anything CMD left behind dies with this namespace's first process.
  exit "$rc"
}

# Stage 2: inside the private D-Bus session.
stage_session() {
  local kpid=""
  if [ "${SANDBOX_NO_KEYRING:-0}" != "1" ]; then
    printf pass | gnome-keyring-daemon --daemonize --unlock --components=secrets >"$SANDBOX_DIR/keyring.env" 2>"$SANDBOX_DIR/keyring.log" \
      || { cat "$SANDBOX_DIR/keyring.log" >&2; die "gnome-keyring-daemon did not start"; }
    local q="dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus"
    wait_until 30 "$q org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets | grep -q 'boolean true'" \
      || die "the Secret Service did not appear on the bus"
    kpid="$($q org.freedesktop.DBus.GetConnectionUnixProcessID string:org.freedesktop.secrets | awk '/uint32/ {print $2}')"
  fi

  local rc=0
  "$@" || rc=$?

  if [ -n "$kpid" ]; then kill "$kpid" 2>/dev/null || true; fi
  exit "$rc"
}

case "${1:-}" in
  __namespace) shift; stage_namespace "$@" ;;
  __session) shift; stage_session "$@" ;;
esac

[ "${1:-}" = "--" ] && shift
[ $# -gt 0 ] || die "usage: sandbox.sh [--] CMD..."
for h in ${SANDBOX_HOSTS:-}; do
  [[ "$h" =~ ^[A-Za-z0-9]([A-Za-z0-9.-]*[A-Za-z0-9])?$ ]] || die "SANDBOX_HOSTS: not a host name: $h"
done
[ "$(id -u)" -eq 0 ] || die "needs root (unshare --net --mount --pid)"
for tool in unshare setpriv ip openssl dbus-run-session dbus-send gnome-keyring-daemon; do
  command -v "$tool" >/dev/null || die "missing $tool (run scripts/install-deps.sh)"
done
if [ "${SANDBOX_NO_DISPLAY:-0}" != "1" ]; then
  for tool in Xvfb xauth xdpyinfo; do command -v "$tool" >/dev/null || die "missing $tool (run scripts/install-deps.sh)"; done
fi

root="$(mktemp -d "${TMPDIR:-/tmp}/velmo-sandbox.XXXXXX")"
child=""
cleanup() {
  # unshare ignores TERM while it waits; KILL makes --kill-child end the namespace.
  if [ -n "$child" ]; then kill -KILL "$child" 2>/dev/null || true; wait "$child" 2>/dev/null || true; fi
  if [ "${SANDBOX_KEEP:-0}" = "1" ]; then
    echo "sandbox: kept $root" >&2
  else
    rm -rf "$root"
  fi
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'exit 129' HUP

# Even if this script is killed outright (a runner's timeout), --pdeathsig
# ends unshare, --kill-child then ends the namespace's first process, and with
# it the kernel ends every process in the namespace.
rc=0
setpriv --pdeathsig KILL -- \
  unshare --net --mount --pid --fork --kill-child --mount-proc --propagation private \
  "$SELF" __namespace "$root" "$@" <&0 &
child=$!
wait "$child" || rc=$?
child=""
exit "$rc"
