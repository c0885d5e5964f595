#!/usr/bin/env bash
# A signed installer still finds its package and runs: the certificate table
# that signing appends after the sections changes nothing the engine reads.
# Packs a product into this build's engine with setupkit (setupkit.exe of
# this build under Wine, or the Linux build's), signs the installer with
# osslsigncode (a throwaway CA and code-signing certificate made here), runs
# it silently under Wine and checks what it installed.
# usage: signed_installer_wine_test.sh RUNNER SETUPKIT ENGINE.exe WORK_PARENT
#   RUNNER runs a Windows program of this build (CTest's emulator);
#   SETUPKIT is setupkit.exe (run by RUNNER) or the Linux setupkit;
#   WORK_PARENT is a folder Wine reaches under the same path (the build tree).
set -uo pipefail
runner=${1:?runner}; kit=${2:?setupkit}; engine=${3:?engine}; parent=${4:?work parent}
work=$(mktemp -d "$parent/signed_installer.XXXXXX")
trap 'rm -rf "$work"' EXIT
pass=0; fail=0
check() {
  local name=$1; shift
  if "$@" >/dev/null 2>&1; then echo "ok   $name"; pass=$((pass+1)); else echo "FAIL $name"; fail=$((fail+1)); fi
}
win() { echo "Z:${1//\//\\}"; }  # the host path as Wine names it

# A throwaway CA and a code-signing certificate issued by it.
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/ca.key" -out "$work/ca.pem" -days 2 -subj /CN=Test-CA \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign >/dev/null 2>&1
openssl req -newkey rsa:2048 -nodes -keyout "$work/leaf.key" -out "$work/leaf.csr" -subj /CN=Test-Signer >/dev/null 2>&1
printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' >"$work/leaf.ext"
openssl x509 -req -in "$work/leaf.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" -CAcreateserial -days 2 \
  -extfile "$work/leaf.ext" -out "$work/leaf.pem" >/dev/null 2>&1

p=$work/product
mkdir -p "$p/PackageFiles/App"
head -c 200000 /dev/urandom >"$p/PackageFiles/App/payload.bin"
cat >"$p/PackageFiles/SetupScript.xml" <<XML
<?xml version="1.0" encoding="utf-8"?>
<Config>
<SetupInfo><ProductCode>{SIGNED-INSTALLER-TEST}</ProductCode><ProductName>Signed Test</ProductName>
<Publisher>Example</Publisher><Version>1.0.0.1</Version><InstallDir>$(win "$work")\\installed</InstallDir></SetupInfo>
<CustomString><IDS_NEED_ADMIN><en_us>Run me as administrator</en_us></IDS_NEED_ADMIN></CustomString>
<ActionDescString><File><en_us>Copy</en_us></File></ActionDescString>
<Action name="Insall"><File Src="\$(srcroot)PackageFiles\\App\\payload.bin" Dest="\$(InstallDir)\\payload.bin"/></Action>
<Action name="Install Finish"/><Action name="Uninstall"/><Action name="Uninstall Finish"/>
</Config>
XML

if [ "${kit%.exe}" != "$kit" ]; then
  check "pack with setupkit.exe" "$runner" "$kit" pack "$(win "$p")" --no-check --engine "$(win "$engine")" -o "$(win "$work/unsigned.exe")"
else
  check "pack with setupkit" "$kit" pack "$p" --no-check --engine "$engine" -o "$work/unsigned.exe"
fi
check "sign with osslsigncode" /usr/bin/osslsigncode sign -certs "$work/leaf.pem" -key "$work/leaf.key" \
  -in "$work/unsigned.exe" -out "$work/signed.exe"
check "the signature verifies against the test CA" /usr/bin/osslsigncode verify -CAfile "$work/ca.pem" -in "$work/signed.exe"
check "the certificate table lies after the sections" test "$(stat -c %s "$work/signed.exe")" -gt "$(stat -c %s "$work/unsigned.exe")"
for kind in unsigned signed; do
  rm -rf "$work/installed"
  check "$kind installer: silent run exits 0" "$runner" "$work/$kind.exe" /S
  check "$kind installer: installed the packaged file byte for byte" cmp "$p/PackageFiles/App/payload.bin" "$work/installed/payload.bin"
done
# The same checks tell a run without its package: the signed bare engine fails.
/usr/bin/osslsigncode sign -certs "$work/leaf.pem" -key "$work/leaf.key" -in "$engine" -out "$work/bare.exe" >/dev/null 2>&1
rm -rf "$work/installed"
check "signed engine without a package: the run fails" bash -c "! '$runner' '$work/bare.exe' /S"
check "  ... and installs nothing" test ! -e "$work/installed/payload.bin"
echo "$pass passed, $fail failed"
[ $fail = 0 ]
