#!/usr/bin/env bash
# Regenerates the test certificate chain (checked in; valid for a century).
#   ca.pem                 test root CA, trusted by test builds through ZARVENOR_EXTRA_CA
#   server-{cert,key}.pem  127.0.0.1 / localhost, issued by the test CA
#   wronghost-{cert,key}.pem  issued by the test CA for another host name only
#   untrusted-ca.pem, untrusted-{cert,key}.pem  a chain that no build trusts
set -euo pipefail
cd "$(dirname "$0")"
days=36500
mkca() { # name subject
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$1-key.pem" -out "$1.pem" -days $days \
    -subj "$2" -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
}
mkleaf() { # name ca san
  openssl req -newkey rsa:2048 -nodes -keyout "$1-key.pem" -out "$1.csr" -subj "/CN=$1" 2>/dev/null
  printf 'basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\nsubjectAltName=%s\n' "$3" > "$1.ext"
  openssl x509 -req -in "$1.csr" -CA "$2.pem" -CAkey "$2-key.pem" -CAcreateserial -out "$1-cert.pem" -days $days -extfile "$1.ext" 2>/dev/null
  rm -f "$1.csr" "$1.ext"
}
mkca ca "/CN=Zarvenor Test Root CA"
mkca untrusted-ca "/CN=Untrusted Test Root CA"
mkleaf server ca "IP:127.0.0.1,DNS:localhost"
mkleaf wronghost ca "DNS:other.example"
mkleaf untrusted untrusted-ca "IP:127.0.0.1,DNS:localhost"
rm -f ./*.srl
