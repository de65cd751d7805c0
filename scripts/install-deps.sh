#!/usr/bin/env bash
# Installs every Debian package that the build, the program and the tests need.
# Idempotent: does nothing when all are present. scripts/test.sh runs it once and sets
# VELMO_DEPS_INSTALLED=1, on which the build, sanitizer and fuzz scripts it calls skip it.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  clang libclang-rt-14-dev  # with the sanitizer and libFuzzer runtimes
  libgtk-3-dev libwebkit2gtk-4.1-dev
  libsecret-1-dev libsecret-tools gnome-keyring dbus dbus-x11
  libcurl4-openssl-dev nlohmann-json3-dev libicu-dev libbrotli-dev brotli
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth x11-apps x11-utils openbox imagemagick fonts-noto-color-emoji
  openssl ca-certificates curl iproute2 util-linux procps
  python3 nodejs node-parse5  # parse5: the fuzz run's HTML check
  osslsigncode gnupg gpgv xdg-utils g++-mingw-w64-x86-64 binutils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
