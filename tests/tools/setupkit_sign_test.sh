#!/usr/bin/env bash
# setupkit pack --sign-pkcs12 and setupkit verify, end to end, with a
# throwaway CA and code-signing certificate made here by openssl: a signed
# installer verifies against its CA; an unsigned one, one changed after
# signing (also inside the certificate table), one checked against another
# CA or signer and a signed one whose package is damaged are refused with
# one line saying why; a failed signing leaves no
# file behind and an existing installer as it was.
# usage: setupkit_sign_test.sh SETUPKIT SOURCE_DIR   (prints "N passed, N failed")
set -uo pipefail
kit=${1:?setupkit}; src=${2:?source dir}
work=$(mktemp -d /tmp/setupkit_sign.XXXXXX)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/cli_checks.sh"
says() { grep -q -- "$1" "$work/$2" && [ "$(wc -l <"$work/$2")" = 1 ]; }  # text, out|err: one line with it
nothing_beside() { [ -z "$(ls -A "$1")" ]; }  # no partial or signed files left in the folder

engine=$(engine_for_packing)

# The test CA, a code-signing certificate it issued (in a PKCS #12 file
# with a password), and another CA that issued nothing here.
ca() { # name: a self-signed CA certificate and key
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/$1.key" -out "$work/$1.pem" -days 2 -subj "/CN=$1" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign >/dev/null 2>&1
}
ca test-ca; ca other-ca
openssl req -newkey rsa:2048 -nodes -keyout "$work/leaf.key" -out "$work/leaf.csr" -subj /CN=Test-Signer >/dev/null 2>&1
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' >"$work/leaf.ext"
openssl x509 -req -in "$work/leaf.csr" -CA "$work/test-ca.pem" -CAkey "$work/test-ca.key" -CAcreateserial -days 2 \
  -extfile "$work/leaf.ext" -out "$work/leaf.pem" >/dev/null 2>&1
echo 'pass word 1' >"$work/password.txt"; echo 'wrong' >"$work/wrong.txt"
openssl pkcs12 -export -in "$work/leaf.pem" -inkey "$work/leaf.key" -certfile "$work/test-ca.pem" \
  -passout "file:$work/password.txt" -out "$work/signer.p12"
check "test certificates made" test -s "$work/signer.p12"

p=$work/product
mkdir -p "$p/PackageFiles/Bin" "$p/PackageFiles/Empty"
printf '<?xml version="1.0" encoding="utf-8"?>\n<Setup/>\n' >"$p/PackageFiles/SetupScript.xml"
{ head -c 100000 /dev/urandom; printf 'UNIQUE-MARKER-OF-THE-PAYLOAD'; head -c 100000 /dev/urandom; } >"$p/PackageFiles/Bin/payload.dll"
mkdir -p "$work/o"; o=$work/o
sign=(--sign-pkcs12 "$work/signer.p12" --password-file "$work/password.txt")

check "pack --sign-pkcs12: exit 0" run 0 pack "$p" --no-check --engine "$engine" -o "$o/setup.exe" "${sign[@]}"
check "  ... says it signed" grep -q 'signed$' "$work/out"
check "  ... only the installer in its folder" test "$(ls -A "$o")" = setup.exe
check "  ... osslsigncode verifies it against the CA" /usr/bin/osslsigncode verify -CAfile "$work/test-ca.pem" -in "$o/setup.exe"
check "  ... list reads the package" run 0 list "$o/setup.exe"
# Only the first line of the password file is the password, whatever follows
# it and whichever line end it has.
printf 'pass word 1\nnotes on the key\n' >"$work/password-notes.txt"
printf 'pass word 1\r\n\r\n' >"$work/password-crlf.txt"
printf 'pass word 1' >"$work/password-bare.txt"
for file in password-notes.txt password-crlf.txt password-bare.txt; do
  rm -rf "$work/l"; mkdir "$work/l"
  check "password from the first line of $file: pack exit 0" run 0 pack "$p" --no-check --engine "$engine" \
    -o "$work/l/setup.exe" --sign-pkcs12 "$work/signer.p12" --password-file "$work/$file"
  check "  ... signed, only the installer in its folder" \
    bash -c "/usr/bin/osslsigncode verify -CAfile '$work/test-ca.pem' -in '$work/l/setup.exe' && [ \"\$(ls -A '$work/l')\" = setup.exe ]"
done
check "a missing password file: pack exit 1" run 1 pack "$p" --no-check --engine "$engine" -o "$work/l/x.exe" \
  --sign-pkcs12 "$work/signer.p12" --password-file "$work/no-such-file.txt"
check "  ... one line naming the file" says 'no-such-file.txt' err

check "verify --ca: exit 0" run 0 verify "$o/setup.exe" --ca "$work/test-ca.pem"
check "  ... one line: ok" says ': ok: signature verified against' out
check "  ... nothing on stderr" test ! -s "$work/err"
# The signer: its subject and the SHA-256 of its certificate's DER.
fingerprint=$(openssl x509 -in "$work/leaf.pem" -outform DER | sha256sum | cut -c1-64 | tr a-f A-F)
check "  ... names the signer and its fingerprint" says "signer \"CN=Test-Signer\" (SHA-256 $fingerprint)" out
colons=$(echo "$fingerprint" | tr A-F a-f | sed 's/../&:/g; s/:$//')
check "verify --signer-sha256 of the signer: exit 0" run 0 verify "$o/setup.exe" --ca "$work/test-ca.pem" --signer-sha256 "$fingerprint"
check "  ... also in lower case with colons" run 0 verify "$o/setup.exe" --ca "$work/test-ca.pem" --signer-sha256 "$colons"
ca_fingerprint=$(openssl x509 -in "$work/test-ca.pem" -outform DER | sha256sum | cut -c1-64)
check "verify --signer-sha256 of another certificate: exit 1" run 1 verify "$o/setup.exe" --ca "$work/test-ca.pem" --signer-sha256 "$ca_fingerprint"
check "  ... one line naming the signer it found" says "signed by \"CN=Test-Signer\" (SHA-256 $fingerprint), not by" err
for bad in "${fingerprint:0:62}" "${fingerprint}00" "${fingerprint:0:63}G" ""; do
  check "verify --signer-sha256 '$bad': usage error" run 2 verify "$o/setup.exe" --signer-sha256 "$bad"
done

# Refusals of verify: exit 1, one line on stderr saying why.
"$kit" pack "$p" --no-check --engine "$engine" -o "$work/unsigned.exe" >/dev/null
cp "$o/setup.exe" "$work/tampered.exe"
at=$(grep -obUa 'UNIQUE-MARKER' "$work/tampered.exe" | head -1 | cut -d: -f1)
printf 'X' | dd of="$work/tampered.exe" bs=1 seek="$at" conv=notrunc 2>/dev/null
# A signed program whose package is damaged: its trailer changed before signing.
cp "$work/unsigned.exe" "$work/damaged-unsigned.exe"
at=$(grep -obUa 'This is a file list \.' "$work/damaged-unsigned.exe" | tail -1 | cut -d: -f1)
printf 'X' | dd of="$work/damaged-unsigned.exe" bs=1 seek="$at" conv=notrunc 2>/dev/null
/usr/bin/osslsigncode sign -certs "$work/leaf.pem" -key "$work/leaf.key" -in "$work/damaged-unsigned.exe" -out "$work/damaged.exe" >/dev/null 2>&1
/usr/bin/osslsigncode sign -certs "$work/leaf.pem" -key "$work/leaf.key" -in "$engine" -out "$work/no-package.exe" >/dev/null 2>&1
# Bytes after signing: added inside the certificate table (its size and
# its entry's length grown to cover them), or after the table.
tamper() { # in, out, grow-the-table (1|0)
  python3 - "$@" <<'PY2'
import struct, sys
b = bytearray(open(sys.argv[1], 'rb').read())
grow = sys.argv[3] == '1'
opt = struct.unpack_from('<I', b, 0x3C)[0] + 24
dirs = opt + (96 if struct.unpack_from('<H', b, opt)[0] == 0x10B else 112)
at, size = struct.unpack_from('<II', b, dirs + 4 * 8)
b += b'SMUGGLED'
if grow:
    struct.pack_into('<I', b, dirs + 4 * 8 + 4, size + 8)
    struct.pack_into('<I', b, at, struct.unpack_from('<I', b, at)[0] + 8)
open(sys.argv[2], 'wb').write(b)
PY2
}
tamper "$o/setup.exe" "$work/grown.exe" 1
tamper "$o/setup.exe" "$work/trailing.exe" 0
check "osslsigncode itself lets bytes added inside the table pass" /usr/bin/osslsigncode verify -CAfile "$work/test-ca.pem" -in "$work/grown.exe"
while IFS='|' read -r what file ca text; do
  check "verify refuses $what: exit 1" run 1 verify "$work/$file" --ca "$work/$ca"
  check "  ... one line: $text" says "$text" err
done <<'CASES'
an unsigned installer|unsigned.exe|test-ca.pem|unsigned.exe: not signed
a byte changed after signing|tampered.exe|test-ca.pem|digest mismatch
a chain to another CA|o/setup.exe|other-ca.pem|chain does not lead to a root in
a signed, damaged package|damaged.exe|test-ca.pem|the installer is damaged: the package's digest is
a signed program without a package|no-package.exe|test-ca.pem|has no resource 256/170
bytes added inside the certificate table|grown.exe|test-ca.pem|the certificate table holds more than the signature
bytes after the certificate table|trailing.exe|test-ca.pem|does not end at the end of the file
CASES
check "verify of no program file: exit 1" run 1 verify "$p/PackageFiles/SetupScript.xml"

# A signing that fails leaves nothing: no new file, an existing one as it was.
for case in "wrong password|--password-file $work/wrong.txt" "no password for a protected key|" \
            "unreachable timestamp server|--password-file $work/password.txt --timestamp http://127.0.0.1:9/"; do
  what=${case%%|*}; extra=${case#*|}
  rm -rf "$work/f"; mkdir "$work/f"
  # shellcheck disable=SC2086
  check "$what: pack exit 1" run 1 pack "$p" --no-check --engine "$engine" -o "$work/f/setup.exe" --sign-pkcs12 "$work/signer.p12" $extra
  check "  ... one line saying the signing failed" says 'signing .* failed, nothing written' err
  check "  ... no file left" nothing_beside "$work/f"
done
echo old >"$work/f/setup.exe"
check "failed signing over an existing installer: exit 1" run 1 pack "$p" --no-check --engine "$engine" -o "$work/f/setup.exe" --sign-pkcs12 "$work/signer.p12" --password-file "$work/wrong.txt"
check "  ... the existing one unchanged, nothing beside it" bash -c "[ \"\$(cat '$work/f/setup.exe')\" = old ] && [ \"\$(ls -A '$work/f')\" = setup.exe ]"

# Options in the wrong place.
check "--signer-sha256 belongs to verify" run 2 list "$o/setup.exe" --signer-sha256 "$fingerprint"
check "--ca belongs to verify" run 2 pack "$p" --no-check --engine "$engine" -o "$work/x.exe" --ca "$work/test-ca.pem"
check "--password-file needs --sign-pkcs12" run 2 pack "$p" --no-check --engine "$engine" -o "$work/x.exe" --password-file "$work/password.txt"
check "--sign-pkcs12 belongs to pack" run 2 package "$p" -o "$work/x.pkg" --sign-pkcs12 "$work/signer.p12"
check "verify needs one installer" run 2 verify
check "--help shows verify and the signing options" bash -c "\"$kit\" --help | grep -q 'setupkit verify SETUP.exe' && \"$kit\" --help | grep -q -- '--password-file'"
echo "$pass passed, $fail failed"
[ $fail = 0 ]
