#!/usr/bin/env bash
# Makes the small self-signed test certificates kept beside this script.
# Run once with OpenSSL 3 (which knows SM2 and SM3); the outputs are committed
# so the tests never need openssl themselves.
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
days=7300

selfsigned() {  # key file, common name, output, extra req options...
  local key=$1 cn=$2 out=$3
  shift 3
  openssl req -new -x509 -key "$key" -subj "/CN=$cn" -days $days -outform DER -out "$out" "$@"
}

for bits in 2048 1024 512; do
  openssl genrsa -out "$tmp/rsa$bits.pem" $bits 2>/dev/null
  selfsigned "$tmp/rsa$bits.pem" "rsa $bits test" rsa$bits.der -sha256
done
# The same RSA 2048 certificate Base64-encoded: the import takes DER only.
openssl x509 -inform DER -in rsa2048.der -outform PEM -out rsa2048.pem

openssl ecparam -name prime256v1 -genkey -noout -out "$tmp/p256.pem"
selfsigned "$tmp/p256.pem" "ec p256 test" ec_p256.der -sha256
openssl ecparam -name secp384r1 -genkey -noout -out "$tmp/p384.pem"
selfsigned "$tmp/p384.pem" "ec p384 test" ec_p384.der -sha384

openssl genpkey -algorithm SM2 -out "$tmp/sm2.pem"
selfsigned "$tmp/sm2.pem" "sm2 test" sm2.der -sm3 -sigopt distid:1234567812345678
openssl ec -in "$tmp/sm2.pem" -conv_form compressed -out "$tmp/sm2c.pem" 2>/dev/null
selfsigned "$tmp/sm2c.pem" "sm2 compressed test" sm2_compressed.der -sm3 -sigopt distid:1234567812345678
# A second SM2 certificate, so store tests have two key-bound SM2 entries.
openssl genpkey -algorithm SM2 -out "$tmp/sm2b.pem"
selfsigned "$tmp/sm2b.pem" "sm2 second test" sm2_second.der -sm3 -sigopt distid:1234567812345678

# Version 1: no extensions and no explicit version field.
openssl genrsa -out "$tmp/v1.pem" 2048 2>/dev/null
openssl req -new -key "$tmp/v1.pem" -subj "/CN=version one test" -out "$tmp/v1.csr"
openssl x509 -req -in "$tmp/v1.csr" -signkey "$tmp/v1.pem" -days $days -sha256 -outform DER -out v1.der 2>/dev/null
