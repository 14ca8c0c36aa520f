#!/usr/bin/env bash
# Regenerates the demo certificate chain (checked in, valid for a century): a demo root CA that
# only the demo launcher trusts, and a server certificate for 127.0.0.1 / localhost.
set -euo pipefail
cd "$(dirname "$0")"
openssl req -x509 -newkey rsa:2048 -nodes -keyout demo-ca-key.pem -out demo-ca.pem -days 36500 \
  -subj "/CN=Zarvenor Demo Root CA" -addext "basicConstraints=critical,CA:TRUE" \
  -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -keyout demo-server-key.pem -out demo-server.csr \
  -subj "/CN=localhost" 2>/dev/null
printf 'basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\nsubjectAltName=IP:127.0.0.1,DNS:localhost\n' > demo-server.ext
openssl x509 -req -in demo-server.csr -CA demo-ca.pem -CAkey demo-ca-key.pem -CAcreateserial \
  -out demo-server-cert.pem -days 36500 -extfile demo-server.ext 2>/dev/null
rm -f demo-server.csr demo-server.ext ./*.srl
