#!/usr/bin/env bash
# mirror_checks_test.sh SETUPKIT SOURCE_DIR: a realistic product (a program
# and a helper stopped and started around its files, a root and an
# intermediate certificate, a trusted site, a task every 12 hours and a logon
# task, shortcuts, settings kept over an uninstall with Keep, the uninstall
# entry) whose uninstall mirrors its install checks clean; then one mistake
# at a time, each with the finding (position and words) check must give:
# what an uninstall leaves behind, tree deletes of places other products
# share, steps that use a file installed later or never, certificates taken
# out by key kind, and the Firefox step without its tools. Prints the
# mistakes and the first finding of each as a table.
set -uo pipefail
kit=${1:?setupkit}; src=${2:?source dir}
work=$(mktemp -d /tmp/mirror_checks.XXXXXX)
trap 'rm -rf "$work"' EXIT
pass=0; fail=0
ok() { echo "ok   $1"; pass=$((pass+1)); }
bad() { echo "FAIL $1"; fail=$((fail+1)); [ -n "${2:-}" ] && sed 's/^/     /' "$2"; }

base=$work/base
mkdir -p "$base/PackageFiles/App" "$base/PackageFiles/Cert" "$base/PackageFiles/Shared"
echo program >"$base/PackageFiles/App/HarborWatch.exe"
echo helper >"$base/PackageFiles/App/hwhelper.exe"
echo library >"$base/PackageFiles/Shared/nwcore.dll"
printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Northwind\\Harbor Watch\\Defaults]\r\n"Ports"="80,443"\r\n' \
  >"$work/defaults.reg"
{ printf '\xff\xfe'; iconv -f UTF-8 -t UTF-16LE <"$work/defaults.reg"; } >"$work/defaults16.reg"
for name in NorthwindRoot NorthwindIntermediate; do
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/$name.key" -out "$work/$name.pem" -days 2 -subj "/CN=$name" >/dev/null 2>&1
  openssl x509 -in "$work/$name.pem" -outform der -out "$base/PackageFiles/Cert/$name.cer"
done
S=PackageFiles/SetupScript.xml
{
cat <<'EOF'
<?xml version="1.0" encoding="utf-8"?>
<Config>
  <SetupInfo>
    <ProductCode>{7A3C9E10-2B4D-4F6A-8C1E-3D5B7F9A0C24}</ProductCode>
    <ProductName>Harbor Watch</ProductName>
    <Publisher>Northwind Tools</Publisher>
    <Version>2.4.0.7</Version>
    <InstallDir>$(pf32)\Northwind\Harbor Watch</InstallDir>
  </SetupInfo>
  <CustomInfo>
    <VendorDir>$(pf32)\Northwind</VendorDir>
    <VendorKey>SOFTWARE\Northwind</VendorKey>
    <ProductKey>SOFTWARE\Northwind\Harbor Watch</ProductKey>
    <UninstallKey>SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\$(ProductCode)</UninstallKey>
    <UpdateTask>Northwind Harbor Watch Update</UpdateTask>
    <AgentTask>Northwind Harbor Watch Agent</AgentTask>
  </CustomInfo>
  <ActionDescString>
EOF
for kind in KillProcess StartProcess File DelFile DelDir CreateShortcut AddRegister RunRegFile DelRegister \
            AddTrustedSite DelTrustedSite RegCertFile UnRegCert UnRegCertFile SetAppTaskScheduler; do
  echo "    <$kind><zh_cn>步骤</zh_cn><en_us>Step</en_us><zh_tw>步驟</zh_tw></$kind>"
done
cat <<'EOF'
  </ActionDescString>
  <Action name="Insall">
    <KillProcess Name="$(InstallDir)\HarborWatch.exe"/>
    <File Src="$(srcroot)PackageFiles\App\HarborWatch.exe" Dest="$(InstallDir)\HarborWatch.exe"/>
    <File Src="$(srcroot)PackageFiles\App\hwhelper.exe" Dest="$(InstallDir)\hwhelper.exe"/>
    <File Src="$(srcexe)" Dest="$(InstallDir)\Uninstall.exe"/>
    <File Src="$(srcroot)PackageFiles\Shared\nwcore.dll" Dest="$(pf32)\Common Files\Northwind\nwcore.dll" Keep="true"/>
    <RegCertFile Src="$(srcroot)PackageFiles\Cert\NorthwindRoot.cer" StoreName="ROOT"/>
    <RegCertFile Src="$(srcroot)PackageFiles\Cert\NorthwindIntermediate.cer" StoreName="CA"/>
    <AddTrustedSite Url="https://*.northwind.example"/>
    <AddRegister Root="HKEY_LOCAL_MACHINE" SubKey="$(ProductKey)" ValueName="InstallPath" ValueType="REG_SZ" ValueData="$(InstallDir)"/>
    <AddRegister Root="HKEY_LOCAL_MACHINE" SubKey="$(ProductKey)\Settings" ValueName="Level" ValueType="REG_DWORD" ValueData="3" Keep="true"/>
    <SetAppTaskScheduler Name="$(UpdateTask)" Type="Create" AppPath="$(InstallDir)\HarborWatch.exe" Param="/update" Interval="720"/>
    <SetAppTaskScheduler Name="$(AgentTask)" Type="Create" AppPath="$(InstallDir)\hwhelper.exe" Param="/agent" Trigger="logon"/>
    <CreateShortcut RootPath="$(commonprograms)" SubDirName="Northwind" Name="Harbor Watch" Src="$(InstallDir)\HarborWatch.exe"/>
    <CreateShortcut RootPath="$(commondesktop)" Name="Harbor Watch" Src="$(InstallDir)\HarborWatch.exe"/>
    <StartProcess Src="$(InstallDir)\hwhelper.exe" CmdLine="/start" Wait="false"/>
    <AddRegister Root="HKEY_LOCAL_MACHINE" SubKey="$(UninstallKey)" ValueName="DisplayName" ValueType="REG_SZ" ValueData="$(ProductName)"/>
    <AddRegister Root="HKEY_LOCAL_MACHINE" SubKey="$(UninstallKey)" ValueName="UninstallString" ValueType="REG_SZ" ValueData="&quot;$(InstallDir)\Uninstall.exe&quot;"/><AddRegister Root="HKEY_LOCAL_MACHINE" SubKey="$(UninstallKey)" ValueName="QuietUninstallString" ValueType="REG_SZ" ValueData="&quot;$(InstallDir)\Uninstall.exe&quot; /QUIET"/>
    <AddRegister Root="HKEY_LOCAL_MACHINE" SubKey="$(UninstallKey)" ValueName="DisplayVersion" ValueType="REG_SZ" ValueData="$(Version)"/>
  </Action>
  <Action name="Install Finish"/>
  <Action name="Uninstall">
    <StartProcess Src="$(InstallDir)\hwhelper.exe" CmdLine="/stop"/>
    <KillProcess Name="$(InstallDir)\HarborWatch.exe"/>
    <SetAppTaskScheduler Name="$(UpdateTask)" Type="Delete"/>
    <SetAppTaskScheduler Name="$(AgentTask)" Type="Delete"/>
    <DelFile Src="$(commonprograms)\Northwind\Harbor Watch.lnk"/>
    <DelDir Src="$(commonprograms)\Northwind" CheckIsEmpty="true"/>
    <DelFile Src="$(commondesktop)\Harbor Watch.lnk"/>
    <DelTrustedSite Url="https://*.northwind.example"/>
    <UnRegCertFile Src="$(srcroot)PackageFiles\Cert\NorthwindRoot.cer" StoreName="ROOT"/>
    <UnRegCertFile Src="$(srcroot)PackageFiles\Cert\NorthwindIntermediate.cer" StoreName="CA"/>
    <DelFile Src="$(InstallDir)\HarborWatch.exe"/>
    <DelFile Src="$(InstallDir)\hwhelper.exe"/>
    <DelFile Src="$(InstallDir)\Uninstall.exe"/>
    <DelDir Src="$(InstallDir)" CheckIsEmpty="false"/>
    <DelDir Src="$(VendorDir)" CheckIsEmpty="true"/>
    <DelRegister Root="HKEY_LOCAL_MACHINE" SubKey="$(ProductKey)" ValueName="InstallPath"/>
    <DelRegister Root="HKEY_LOCAL_MACHINE" SubKey="$(ProductKey)" IfEmpty="true"/>
    <DelRegister Root="HKEY_LOCAL_MACHINE" SubKey="$(VendorKey)" IfEmpty="true"/>
    <DelRegister Root="HKEY_LOCAL_MACHINE" SubKey="$(UninstallKey)"/>
  </Action>
  <Action name="Uninstall Finish"/>
  <CustomString>
EOF
for name in IDS_MAIN_UI_INSTALL_TITLE IDS_MAIN_UI_UNINSTALL_TITLE IDS_WELCOME_INSTALL IDS_WELCOME_UNINSTALL \
            IDS_BTN_INSTALL IDS_BTN_UNINSTALL IDS_BTN_CANCEL IDS_BTN_FININSH IDS_INSTAL_EQUAL_WARNING \
            IDS_INSTAL_HIGHER_WARNING IDS_INSTANCE_EXISTED IDS_TIP_INSTALLING_PRODUCT IDS_TIP_UNINSTALLING_PRODUCT \
            IDS_INSTALL_OK IDS_INSTALL_FAILED IDS_UNINSTALL_OK IDS_UNINSTALL_FAILED IDS_NEED_ADMIN; do
  echo "    <$name><zh_cn>文字</zh_cn><en_us>Text</en_us><zh_tw>文字</zh_tw></$name>"
done
echo "  </CustomString>"
echo "</Config>"
} >"$base/$S"

"$kit" check "$base" >"$work/out" 2>&1; rc=$?
if [ $rc = 0 ] && [ "$(cat "$work/out")" = "0 errors, 0 warnings" ]; then ok "the product whose uninstall mirrors its install: no findings"
else bad "the product whose uninstall mirrors its install: no findings" "$work/out"; fi
if command -v xmllint >/dev/null; then
  if xmllint --noout --schema "$src/docs/SetupScript.xsd" "$base/$S" >"$work/out" 2>&1; then ok "the schema takes Keep"
  else bad "the schema takes Keep" "$work/out"; fi
else
  echo "skip schema validation: no xmllint (libxml2-utils)"
fi
for example in examples/product docs/examples/full-product; do
  "$kit" check "$src/$example" >"$work/out" 2>&1
  if [ "$(cat "$work/out")" = "0 errors, 0 warnings" ]; then ok "$example: no findings"; else bad "$example: no findings" "$work/out"; fi
done

# One mistake: the text `search` replaced once by `replace` (several
# texts, each by its own, separated by " ;; " in both), and the file
# `extra` of the work folder added at PACKAGE-PATH when given
# (PACKAGE-PATH=extra). Check must exit with `code` and print `expect`.
table=$work/table
echo "| Mistake | First finding of its kind |" >"$table"
echo "|---|---|" >>"$table"
t() { # name code search replace expect [extra]
  local name=$1 code=$2 search=$3 replace=$4 expect=$5 extra=${6:-}
  local p=$work/case; rm -rf "$p"; cp -r "$base" "$p"
  python3 - "$p/$S" "$search" "$replace" <<'PY' || { bad "$name: text not found"; return; }
import sys
path, search, replace = sys.argv[1:]
text = open(path, 'rb').read()
for old, new in zip(search.split(' ;; '), replace.split(' ;; ')):
    if old.encode() not in text: sys.exit(1)
    text = text.replace(old.encode(), new.encode(), 1)
open(path, 'wb').write(text)
PY
  [ -n "$extra" ] && cp "$work/${extra#*=}" "$p/${extra%%=*}"
  "$kit" check "$p" >"$work/out" 2>&1; local rc=$?
  if [ $rc = "$code" ] && grep -qF -- "$expect" "$work/out"; then ok "$name"
  else bad "$name (exit $rc, wanted $code and: $expect)" "$work/out"; fi
  echo "| $name | $(grep -m1 -F -- "${expect#*: }" "$work/out" | sed 's/|/\\|/g') |" >>"$table"
}
leaves="which no uninstall step removes"
t "settings written in the 64-bit view, deleted in the 32-bit view" 0 \
  'ValueName="InstallPath" ValueType' 'ValueName="InstallPath" Key64="true" ValueType' \
  "$S:44:5: warning: <AddRegister> leaves HKEY_LOCAL_MACHINE\\\$(ProductKey) value 'InstallPath' in the 64-bit view, $leaves; <DelRegister> at line 72 removes it in the 32-bit view, not the 64-bit view the install writes (add Key64=\"true\" there)"
t "a value's name misspelt in its deletion" 0 'SubKey="$(ProductKey)" ValueName="InstallPath"/>' 'SubKey="$(ProductKey)" ValueName="InstalPath"/>' \
  "$S:44:5: warning: <AddRegister> leaves HKEY_LOCAL_MACHINE\\\$(ProductKey) value 'InstallPath', $leaves; <DelRegister> at line 72 removes the value 'InstalPath', another name"
t "the uninstall entry deleted in the 64-bit view" 0 'SubKey="$(UninstallKey)"/>' 'SubKey="$(UninstallKey)" Key64="true"/>' \
  "$S:53:5: warning: <AddRegister> leaves HKEY_LOCAL_MACHINE\\\$(UninstallKey) value 'DisplayVersion', $leaves; <DelRegister> at line 75 removes it in the 64-bit view, not the 32-bit view the install writes (leave Key64 out there)"
t "the vendor's folder deleted whole" 1 '<DelDir Src="$(VendorDir)" CheckIsEmpty="true"/>' '<DelDir Src="$(VendorDir)" CheckIsEmpty="false"/>' \
  "$S:71:5: error: <DelDir> with CheckIsEmpty false deletes '\$(VendorDir)' whole, a folder above the install folder: the vendor's other products in it are deleted with it at the customer"
t "Common Files deleted whole" 1 '<DelDir Src="$(VendorDir)" CheckIsEmpty="true"/>' \
  '<DelDir Src="$(VendorDir)" CheckIsEmpty="true"/><DelDir Src="$(pf32)\Common Files" CheckIsEmpty="false"/>' \
  "$S:71:53: error: <DelDir> with CheckIsEmpty false deletes '\$(pf32)\\Common Files', Common Files (\$(pf32)\\Common Files), whole: everything in it goes at the customer"
t "the Start menu's programs deleted whole" 1 '<DelDir Src="$(commonprograms)\Northwind" CheckIsEmpty="true"/>' \
  '<DelDir Src="$(commonprograms)" CheckIsEmpty="false"/>' \
  "$S:62:5: error: <DelDir> with CheckIsEmpty false deletes '\$(commonprograms)', the common Start menu's programs (\$(commonprograms)), whole"
t "the vendor's key deleted whole" 1 'SubKey="$(VendorKey)" IfEmpty="true"' 'SubKey="$(VendorKey)"' \
  "$S:74:5: error: <DelRegister> deletes HKEY_LOCAL_MACHINE\\\$(VendorKey) whole, the key above the key <AddRegister> at line 44 writes into: a vendor's key"
t "a key named after the product above the key of its values: no finding" 0 \
  '<ProductKey>SOFTWARE\Northwind\Harbor Watch</ProductKey> ;; <DelRegister Root="HKEY_LOCAL_MACHINE" SubKey="$(ProductKey)" ValueName="InstallPath"/>' \
  '<ProductKey>SOFTWARE\HarborWatch\Core</ProductKey> ;; <DelRegister Root="HKEY_LOCAL_MACHINE" SubKey="SOFTWARE\HarborWatch"/>' \
  "0 errors, 0 warnings"
t "a folder named after the product above the install folder: no finding" 0 \
  '<InstallDir>$(pf32)\Northwind\Harbor Watch</InstallDir> ;; <DelDir Src="$(InstallDir)" CheckIsEmpty="false"/>' \
  '<InstallDir>$(pf32)\Northwind\Harbor Watch\bin</InstallDir> ;; <DelDir Src="$(pf32)\Northwind\Harbor Watch" CheckIsEmpty="false"/>' \
  "0 errors, 0 warnings"
t "the uninstall entries' key deleted whole" 1 'SubKey="$(UninstallKey)"/>' 'SubKey="SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall"/>' \
  "$S:75:5: error: <DelRegister> deletes HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall whole, one of the system's own keys: Windows and other programs lose their settings at the customer"
t "the 32-bit view's Microsoft key deleted whole" 1 'SubKey="$(ProductKey)" IfEmpty="true"' 'SubKey="SOFTWARE\WOW6432Node\Microsoft"' \
  "$S:73:5: error: <DelRegister> deletes HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Microsoft whole, one of the system's own keys"
t "a shortcut to a file no step installs" 0 'RootPath="$(commondesktop)" Name="Harbor Watch" Src="$(InstallDir)\HarborWatch.exe"' \
  'RootPath="$(commondesktop)" Name="Harbor Watch" Src="$(InstallDir)\Harbor Watch.exe"' \
  "$S:49:5: warning: <CreateShortcut> points at '\$(InstallDir)\\Harbor Watch.exe', which no step installs: the customer gets a dead shortcut; install it with a File step before this one"
t "the uninstall forgets the desktop shortcut" 0 '    <DelFile Src="$(commondesktop)\Harbor Watch.lnk"/>' '' \
  "$S:49:5: warning: <CreateShortcut> leaves the shortcut \$(commondesktop)\\Harbor Watch.lnk, $leaves: it stays on the customer's machine after uninstall; add <DelFile Src=\"\$(commondesktop)\\Harbor Watch.lnk\"/> to the uninstall list, or Keep=\"true\" to this step if it is left on purpose"
t "the uninstall forgets the Start menu folder" 0 '    <DelDir Src="$(commonprograms)\Northwind" CheckIsEmpty="true"/>' '' \
  "$S:48:5: warning: <CreateShortcut> leaves the shortcut's folder \$(commonprograms)\\Northwind, $leaves"
t "a task name misspelt in its deletion" 0 '<SetAppTaskScheduler Name="$(UpdateTask)" Type="Delete"/>' \
  '<SetAppTaskScheduler Name="Northwind Harbor Watch Updte" Type="Delete"/>' \
  "$S:46:5: warning: <SetAppTaskScheduler> leaves the task '\$(UpdateTask)', $leaves; <SetAppTaskScheduler> at line 59 removes 'Northwind Harbor Watch Updte', another name"
t "UnRegCert for a certificate RegCertFile imported" 0 \
  '<UnRegCertFile Src="$(srcroot)PackageFiles\Cert\NorthwindRoot.cer" StoreName="ROOT"/>' '<UnRegCert StoreName="ROOT" CertType="RSA" KeySpec="SIGNATURE"/>' \
  "$S:65:5: warning: <UnRegCert> takes out only certificates bound to a key of a cryptographic provider, and the ones RegCertFile imports from a file have none: the certificate \$(srcroot)PackageFiles\\Cert\\NorthwindRoot.cer in the store ROOT (line 41), the certificate \$(srcroot)PackageFiles\\Cert\\NorthwindIntermediate.cer in the store CA (line 42) stay trusted at the customer after uninstall; take them out by file with <UnRegCertFile Src=\"\$(srcroot)PackageFiles\\Cert\\NorthwindRoot.cer\" StoreName=\"ROOT\"/> <UnRegCertFile Src=\"\$(srcroot)PackageFiles\\Cert\\NorthwindIntermediate.cer\" StoreName=\"CA\"/>"
t "  ... and the root certificate stays" 0 \
  '<UnRegCertFile Src="$(srcroot)PackageFiles\Cert\NorthwindRoot.cer" StoreName="ROOT"/>' '<UnRegCert StoreName="ROOT" CertType="RSA" KeySpec="SIGNATURE"/>' \
  "$S:41:5: warning: <RegCertFile> leaves the certificate \$(srcroot)PackageFiles\\Cert\\NorthwindRoot.cer in the store ROOT, $leaves"
t "the intermediate certificate taken out of another store" 0 \
  '<UnRegCertFile Src="$(srcroot)PackageFiles\Cert\NorthwindIntermediate.cer" StoreName="CA"/>' \
  '<UnRegCertFile Src="$(srcroot)PackageFiles\Cert\NorthwindIntermediate.cer" StoreName="ROOT"/>' \
  "$S:42:5: warning: <RegCertFile> leaves the certificate \$(srcroot)PackageFiles\\Cert\\NorthwindIntermediate.cer in the store CA, $leaves; <UnRegCertFile> at line 66 takes it out of the store ROOT, not CA"
thumbprint() { openssl x509 -inform DER -in "$base/PackageFiles/Cert/$1.cer" -noout -fingerprint -sha1 | sed 's/.*=//; s/://g'; }
rootprint=$(thumbprint NorthwindRoot); middleprint=$(thumbprint NorthwindIntermediate)
t "the root certificate taken out by its thumbprint: no finding" 0 \
  '<UnRegCertFile Src="$(srcroot)PackageFiles\Cert\NorthwindRoot.cer" StoreName="ROOT"/>' "<UnRegCertFile Thumbprint=\"$rootprint\" StoreName=\"ROOT\"/>" \
  "0 errors, 0 warnings"
t "the root certificate taken out by the intermediate's thumbprint" 0 \
  '<UnRegCertFile Src="$(srcroot)PackageFiles\Cert\NorthwindRoot.cer" StoreName="ROOT"/>' "<UnRegCertFile Thumbprint=\"$middleprint\" StoreName=\"ROOT\"/>" \
  "$S:41:5: warning: <RegCertFile> leaves the certificate \$(srcroot)PackageFiles\\Cert\\NorthwindRoot.cer in the store ROOT, $leaves; <UnRegCertFile> at line 65 names the thumbprint ${middleprint,,}, not this certificate's ${rootprint,,}"
t "the trusted site left behind" 0 '    <DelTrustedSite Url="https://*.northwind.example"/>' '' \
  "$S:43:5: warning: <AddTrustedSite> leaves the trusted site 'https://*.northwind.example', $leaves"
t "the shared library without Keep" 0 'nwcore.dll" Keep="true"/>' 'nwcore.dll"/>' \
  "$S:40:5: warning: <File> leaves \$(pf32)\\Common Files\\Northwind\\nwcore.dll, $leaves"
t "a folder copy no uninstall step removes" 0 'nwcore.dll" Keep="true"/>' \
  'nwcore.dll" Keep="true"/><File Src="$(srcroot)PackageFiles\Shared\*" Dest="$(pf32)\Northwind Data\Harbor Watch\*"/>' \
  "warning: <File> leaves the folder \$(pf32)\\Northwind Data\\Harbor Watch, $leaves: it stays on the customer's machine after uninstall; add <DelDir Src=\"\$(pf32)\\Northwind Data\\Harbor Watch\" CheckIsEmpty=\"false\"/> to the uninstall list"
t "a .reg file's key no uninstall step removes" 0 'ValueData="$(InstallDir)"/>' \
  'ValueData="$(InstallDir)"/><RunRegFile Src="$(srcroot)PackageFiles\App\defaults.reg"/>' \
  "$S:44:137: warning: <RunRegFile> leaves the key HKEY_LOCAL_MACHINE\\SOFTWARE\\Northwind\\Harbor Watch\\Defaults its file PackageFiles/App/defaults.reg writes, $leaves" \
  PackageFiles/App/defaults.reg=defaults.reg
t "  ... saved in UTF-16, as the registry editor saves it" 0 'ValueData="$(InstallDir)"/>' \
  'ValueData="$(InstallDir)"/><RunRegFile Src="$(srcroot)PackageFiles\App\defaults.reg"/>' \
  "$S:44:137: warning: <RunRegFile> leaves the key HKEY_LOCAL_MACHINE\\SOFTWARE\\Northwind\\Harbor Watch\\Defaults its file PackageFiles/App/defaults.reg writes, $leaves" \
  PackageFiles/App/defaults.reg=defaults16.reg
t "  ... taken out with its key: no finding" 0 \
  'ValueData="$(InstallDir)"/> ;; <DelRegister Root="HKEY_LOCAL_MACHINE" SubKey="$(ProductKey)" IfEmpty="true"/>' \
  'ValueData="$(InstallDir)"/><RunRegFile Src="$(srcroot)PackageFiles\App\defaults.reg"/> ;; <DelRegister Root="HKEY_LOCAL_MACHINE" SubKey="$(ProductKey)\Defaults"/><DelRegister Root="HKEY_LOCAL_MACHINE" SubKey="$(ProductKey)" IfEmpty="true"/>' \
  "0 errors, 0 warnings" PackageFiles/App/defaults.reg=defaults16.reg
t "the helper started before the File step that installs it" 0 '    <KillProcess Name="$(InstallDir)\HarborWatch.exe"/>' \
  '    <KillProcess Name="$(InstallDir)\HarborWatch.exe"/><StartProcess Src="$(InstallDir)\hwhelper.exe" CmdLine="/stop"/>' \
  "$S:36:56: warning: <StartProcess> runs '\$(InstallDir)\\hwhelper.exe', which <File> at line 38 installs only later: the step fails at the customer and the run stops (every fresh install ends with 1603); move this step after that one"
t "the helper run at uninstall after its file is deleted" 0 '<DelFile Src="$(InstallDir)\hwhelper.exe"/>' \
  '<DelFile Src="$(InstallDir)\hwhelper.exe"/><StartProcess Src="$(InstallDir)\hwhelper.exe" CmdLine="/unregister"/>' \
  "$S:68:48: warning: <StartProcess> runs '\$(InstallDir)\\hwhelper.exe', which <DelFile> at line 68 has deleted before: the step fails at the customer and the run stops; move this step before that one"
t "a logon task starting a misspelt program" 0 'AppPath="$(InstallDir)\hwhelper.exe"' 'AppPath="$(InstallDir)\hwhelpr.exe"' \
  "$S:47:5: warning: <SetAppTaskScheduler> starts '\$(InstallDir)\\hwhelpr.exe', which no step installs: the task starts a program that is not there"
t "a Keep on what the uninstall removes anyway: no finding" 0 'ValueData="$(ProductName)"/>' 'ValueData="$(ProductName)" Keep="true"/>' \
  "0 errors, 0 warnings"

# The Firefox step's tool folder: the tools, the libraries the NSS tool
# loads when it starts, and the libraries their import tables name.
pe() { # FILE LIBRARY... : a PE image whose import table names the libraries
  python3 - "$@" <<'PY'
import struct, sys
path, imports = sys.argv[1], sys.argv[2:]
data = bytearray((len(imports) + 1) * 20)
for i, name in enumerate(imports):
    struct.pack_into('<IIIII', data, i * 20, 0, 0, 0, 0x1000 + len(data), 0)
    data += name.encode() + b'\0'
data += b'\0' * (-len(data) % 0x200)
head = bytearray(0x40); head[0:2] = b'MZ'; struct.pack_into('<I', head, 0x3C, 0x40)
head += b'PE\0\0' + struct.pack('<HHIIIHH', 0x14C, 1, 0, 0, 0, 224, 0x102)
optional = bytearray(224); struct.pack_into('<H', optional, 0, 0x10B)
struct.pack_into('<II', optional, 104, 0x1000, (len(imports) + 1) * 20)
head += optional + struct.pack('<8sIIIIIIHHI', b'.idata', len(data), 0x1000, len(data), 0x200, 0, 0, 0, 0, 0xC0000040)
open(path, 'wb').write(bytes(head) + b'\0' * (0x200 - len(head)) + bytes(data))
PY
}
firefox() { # name, files of the tool folder (NAME or NAME:IMPORT,IMPORT), then expect for check and for plan
  local name=$1 files=$2 expect=$3 planned=$4
  local p=$work/firefox; rm -rf "$p"; cp -r "$base" "$p"; mkdir -p "$p/PackageFiles/CertToReg"
  for f in $files; do
    if [ "${f#*:}" != "$f" ]; then pe "$p/PackageFiles/CertToReg/${f%%:*}" $(tr , ' ' <<<"${f#*:}")
    else echo x >"$p/PackageFiles/CertToReg/$f"; fi
  done
  cp "$base/PackageFiles/Cert/NorthwindRoot.cer" "$p/PackageFiles/CertToReg/"
  "$kit" check "$p" >"$work/out" 2>&1
  "$kit" plan "$p" --lang en_US --os 64 >"$work/plan" 2>&1
  if grep -qF -- "$expect" "$work/out" && grep -qF -- "$planned" "$work/plan"; then ok "Firefox step: $name"
  else cat "$work/plan" >>"$work/out"; bad "Firefox step: $name (wanted: $expect / $planned)" "$work/out"; fi
  echo "| Firefox step: $name | $(grep -m1 -F -- "$expect" "$work/out" | sed 's/|/\\|/g') |" >>"$table"
}
firefox "every tool and library" "certutil.exe wSpawn.exe nss3.dll softokn3.dll freebl3.dll" "0 errors, 0 warnings" \
  "the Firefox step: adds PackageFiles\\CertToReg\\NorthwindRoot.cer to the first Firefox profile's databases"
firefox "without the soft token and its crypto library" "certutil.exe wSpawn.exe nss3.dll" \
  "PackageFiles/CertToReg: warning: the Firefox step needs softokn3.dll and freebl3.dll directly in this folder, which lacks them: the step fails at every install and uninstall, and Firefox at the customer does not trust the product's certificate" \
  "the Firefox step: fails: PackageFiles\\CertToReg lacks softokn3.dll and freebl3.dll, which the step needs there; it was to add PackageFiles\\CertToReg\\NorthwindRoot.cer"
firefox "without a library an import table names" \
  "certutil.exe:nss3.dll,KERNEL32.dll wSpawn.exe:kernel32.dll nss3.dll:nspr4.dll,api-ms-win-crt-runtime-l1-1-0.dll softokn3.dll freebl3.dll" \
  "PackageFiles/CertToReg: warning: the Firefox step needs nspr4.dll directly in this folder" \
  "the Firefox step: fails: PackageFiles\\CertToReg lacks nspr4.dll"
firefox "without the NSS tool" "wSpawn.exe softokn3.dll freebl3.dll" \
  "PackageFiles/CertToReg: warning: the Firefox step needs certutil.exe directly in this folder" \
  "the Firefox step: fails: PackageFiles\\CertToReg lacks certutil.exe"

cat "$table"
echo "$pass passed, $fail failed"
[ "$fail" = 0 ]
