#!/usr/bin/env bash
# make-signed-fixtures.sh DIR
# Throwaway signing material and installers made with the real tools, into DIR:
#   ca.crt                 a test root; foreign-ca.crt another one
#   signed.exe             signed by a "Velmo" leaf of ca.crt
#   other-name.exe         signed by a "Velmo Tools" leaf of ca.crt
#   foreign-ca.exe         signed by a "Velmo" leaf of foreign-ca.crt
#   tampered.exe           signed.exe with one code byte changed; unsigned.exe
#   publisher.gpg other.gpg  binary OpenPGP keyrings of one key each
#   signed.deb other-signed.deb tampered.deb unsigned.deb
#   extra-member.deb       signed.deb with an unsigned member added after the signature
set -euo pipefail
d=$(cd "$1" && pwd)
cd "$d"
export GNUPGHOME="$d/gnupg"
mkdir -m 700 "$GNUPGHOME"
# The tools' chatter goes to a log, shown only when a step fails.
exec 3>&2 2>"$d/tools.log"
trap 'rc=$?; gpgconf --kill gpg-agent >/dev/null 2>&1 || true; [ $rc -eq 0 ] || { cat "$d/tools.log" >&3; echo "make-signed-fixtures: failed ($rc) at line $LINENO" >&3; }' EXIT

root() {  # root NAME CN
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.crt" -days 3 -subj "/CN=$2" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
}
leaf() {  # leaf NAME SUBJECT CA
  openssl req -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.csr" -subj "$2"
  printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' >leaf.ext
  openssl x509 -req -in "$1.csr" -CA "$3.crt" -CAkey "$3.key" -CAcreateserial -out "$1.crt" -days 2 -extfile leaf.ext
}
sign_exe() {  # sign_exe LEAF OUT
  osslsigncode sign -certs "$1.crt" -key "$1.key" -h sha256 -in unsigned.exe -out "$2" >/dev/null
}

root ca "Velmo Test Root"
root foreign-ca "Velmo Test Root"
leaf publisher "/O=Velmo Ltd/CN=Velmo" ca
leaf other "/CN=Velmo Tools" ca
leaf foreign "/CN=Velmo" foreign-ca
printf 'int main(void) { return 0; }\n' >a.c
x86_64-w64-mingw32-gcc -O1 -o unsigned.exe a.c
sign_exe publisher signed.exe
sign_exe other other-name.exe
sign_exe foreign foreign-ca.exe
cp signed.exe tampered.exe
# Inside the first section (the headers end at 0x400), which the signed digest covers.
printf '\x90' | dd of=tampered.exe bs=1 seek=$((0x500)) conv=notrunc status=none

key() {  # key NAME UID -> NAME.gpg, fingerprint on stdout
  gpg --batch --passphrase '' --quick-gen-key "$2" ed25519 sign never
  local fpr
  fpr=$(gpg --batch --with-colons --list-keys "$2" | awk -F: '/^fpr/ {print $10; exit}')
  gpg --batch --export "$fpr" >"$1.gpg"
  echo "$fpr"
}
pub_fpr=$(key publisher "Velmo Updates <updates@velmo.io>")
other_fpr=$(key other "Someone Else <else@example.org>")

package() {  # package OUT TEXT
  rm -rf pkg && mkdir -p pkg/DEBIAN pkg/opt/velmo
  printf 'Package: velmo-fixture\nVersion: 1.0\nArchitecture: all\nMaintainer: Velmo <updates@velmo.io>\nDescription: fixture\n' >pkg/DEBIAN/control
  printf '%s\n' "$2" >pkg/opt/velmo/payload.txt
  dpkg-deb --root-owner-group -Zgzip --build pkg "$1" >/dev/null
}
package unsigned.deb "genuine"
# The origin signature as package signing tools make it: a detached OpenPGP signature over
# debian-binary, control and data, appended as the member "_gpgorigin". (Done by hand: the
# packaged signing tool works in /tmp/<pid>, which collides across PID namespaces.)
mkdir -p parts-unsigned
(cd parts-unsigned && ar x ../unsigned.deb)
sign_origin() {  # sign_origin FPR OUT
  rm -f _gpgorigin
  (cd parts-unsigned && cat debian-binary control.tar.gz data.tar.gz) |
    gpg --batch --openpgp --local-user "$1" --detach-sign --output _gpgorigin -
  cp unsigned.deb "$2" && ar q "$2" _gpgorigin
}
sign_origin "$pub_fpr" signed.deb
sign_origin "$other_fpr" other-signed.deb
# The genuine signature over other content.
package evil.deb "evil"
mkdir -p parts-signed parts-evil
(cd parts-signed && ar x ../signed.deb)
(cd parts-evil && ar x ../evil.deb)
(cd parts-signed && ar rc ../tampered.deb debian-binary control.tar.gz ../parts-evil/data.tar.gz _gpgorigin)
cp signed.deb extra-member.deb
printf 'not signed\n' >zz-extra
ar q extra-member.deb zz-extra
exec 2>&3
