#!/usr/bin/env bash
# Makes a throw-away Authenticode publisher for the tests in <folder>, unless one is there and
# valid for another day:
#   ca.pem            a test root CA that nothing else trusts
#   publisher.pem     the publisher's code-signing certificate, issued by that CA
#   publisher-key.pem its private key, encrypted with the password in password.txt
# The test command signs the Windows build with it (tools/test.sh); the tests check every
# signature against ca.pem. Nothing of it belongs in the repository: it lives in the build tree.
#   tests/codesign/make-test-certificate.sh <folder>
set -euo pipefail
dir="${1:?usage: make-test-certificate.sh <folder>}"
mkdir -p "$dir"
cd "$dir"

if [ -f ca.pem ] && [ -f publisher.pem ] && [ -f publisher-key.pem ] && [ -f password.txt ] &&
   openssl x509 -in publisher.pem -noout -checkend 86400 >/dev/null 2>&1 &&
   openssl x509 -in ca.pem -noout -checkend 86400 >/dev/null 2>&1; then
  exit 0
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
openssl rand -hex 24 >"$work/password.txt"
openssl req -x509 -newkey rsa:3072 -nodes -keyout "$work/ca-key.pem" -out "$work/ca.pem" \
  -days 30 -subj "/O=Zarvenor Tests/CN=Zarvenor Test Code Signing CA" \
  -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
openssl req -newkey rsa:3072 -keyout "$work/publisher-key.pem" \
  -passout "file:$work/password.txt" -out "$work/publisher.csr" \
  -subj "/O=Zarvenor/CN=Zarvenor Test Publisher" 2>/dev/null
printf '%s\n' "basicConstraints=critical,CA:FALSE" "keyUsage=critical,digitalSignature" \
  "extendedKeyUsage=codeSigning" "subjectKeyIdentifier=hash" \
  "authorityKeyIdentifier=keyid" >"$work/publisher.ext"
openssl x509 -req -in "$work/publisher.csr" -CA "$work/ca.pem" -CAkey "$work/ca-key.pem" \
  -set_serial "0x$(openssl rand -hex 8)" -days 30 -sha256 -extfile "$work/publisher.ext" \
  -out "$work/publisher.pem" 2>/dev/null
# The CA's key is not kept: nothing more is ever issued from it.
mv "$work/ca.pem" "$work/publisher.pem" "$work/publisher-key.pem" "$work/password.txt" .
