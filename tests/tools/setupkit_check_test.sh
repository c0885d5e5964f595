#!/usr/bin/env bash
# setupkit check and plan end to end: a table of broken scripts, each with
# the position and the finding the check must report; the example product
# and a clean script check clean; pack refuses a broken product; the plan
# of the example in two languages and both bitnesses.
# usage: setupkit_check_test.sh SETUPKIT SOURCE_DIR   (prints "N passed, N failed")
set -uo pipefail
kit=${1:?setupkit}; src=${2:?source dir}
work=$(mktemp -d /tmp/setupkit_check.XXXXXX)
trap 'rm -rf "$work"' EXIT
pass=0; fail=0
ok() { echo "ok   $1"; pass=$((pass+1)); }
bad() { echo "FAIL $1"; fail=$((fail+1)); [ -n "${2:-}" ] && sed 's/^/     /' "$2"; }
check() { # name, command...
  local name=$1; shift
  if "$@" >/dev/null 2>&1; then ok "$name"; else bad "$name"; fi
}

# The clean product the cases break: line numbers below refer to this text.
# Its uninstall lists take out what its install list leaves, and the
# uninstall entry cases write.
base=$work/base
mkdir -p "$base/PackageFiles/App"
echo tool >"$base/PackageFiles/App/tool.dll"
{
cat <<'EOF'
<?xml version="1.0" encoding="utf-8"?>
<Config>
  <SetupInfo>
    <ProductCode>{11111111-2222-3333-4444-555555555555}</ProductCode>
    <ProductName>Check Demo</ProductName>
    <Publisher>Example</Publisher>
    <Version>1.0.0.1</Version>
    <InstallDir>$(pf32)\Example\Check Demo</InstallDir>
  </SetupInfo>
  <ActionDescString>
    <File><zh_cn>复制 $[src]</zh_cn><en_us>Copying $[src]</en_us><zh_tw>複製 $[src]</zh_tw></File>
    <AddRegister><zh_cn>写入 $[path]</zh_cn><en_us>Writing $[path]</en_us><zh_tw>寫入 $[path]</zh_tw></AddRegister>
    <StartProcess><zh_cn>运行 $[src]</zh_cn><en_us>Running $[src]</en_us><zh_tw>執行 $[src]</zh_tw></StartProcess>
    <DelFile><zh_cn>删除 $[src]</zh_cn><en_us>Removing $[src]</en_us><zh_tw>刪除 $[src]</zh_tw></DelFile>
  </ActionDescString>
  <Action name="Insall">
    <File Src="$(srcroot)PackageFiles\App\tool.dll" Dest="$(InstallDir)\tool.dll"/>
    <AddRegister Root="HKEY_LOCAL_MACHINE" SubKey="SOFTWARE\Example" ValueName="Level" ValueType="REG_DWORD" ValueData="60"/>
    <StartProcess Src="cmd.exe" CmdLine="/c exit 0" Silent="true"/>
  </Action>
  <Action name="Install Finish"/>
  <Action name="Uninstall">
    <DelFile Src="$(InstallDir)\tool.dll"/>
  </Action>
  <Action name="Uninstall Finish"><DelRegister Root="HKEY_LOCAL_MACHINE" SubKey="SOFTWARE\Example" ValueName="Level"/><DelRegister Root="HKEY_LOCAL_MACHINE" SubKey="SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\{11111111-2222-3333-4444-555555555555}"/><DelDir Src="$(InstallDir)"/></Action>
  <CustomString>
EOF
# Lines 27 to 44, one wizard string each (IDS_BTN_CANCEL is line 33).
for name in IDS_MAIN_UI_INSTALL_TITLE IDS_MAIN_UI_UNINSTALL_TITLE IDS_WELCOME_INSTALL IDS_WELCOME_UNINSTALL \
            IDS_BTN_INSTALL IDS_BTN_UNINSTALL IDS_BTN_CANCEL IDS_BTN_FININSH IDS_INSTAL_EQUAL_WARNING \
            IDS_INSTAL_HIGHER_WARNING IDS_INSTANCE_EXISTED IDS_TIP_INSTALLING_PRODUCT IDS_TIP_UNINSTALLING_PRODUCT \
            IDS_INSTALL_OK IDS_INSTALL_FAILED IDS_UNINSTALL_OK IDS_UNINSTALL_FAILED IDS_NEED_ADMIN; do
  if [ $name = IDS_BTN_CANCEL ]; then
    echo "    <$name><zh_cn>取消</zh_cn><en_us>Cancel</en_us><zh_tw>取消</zh_tw></$name>"
  else
    echo "    <$name><zh_cn>文字</zh_cn><en_us>Text</en_us><zh_tw>文字</zh_tw></$name>"
  fi
done
echo "  </CustomString>"
echo "</Config>"
} >"$base/PackageFiles/SetupScript.xml"

"$kit" check "$base" >"$work/out" 2>&1; rc=$?
if [ $rc = 0 ] && [ "$(cat "$work/out")" = "0 errors, 0 warnings" ]; then ok "clean script: no findings"; else bad "clean script: no findings" "$work/out"; fi
"$kit" check "$src/examples/product" >"$work/out" 2>&1; rc=$?
if [ $rc = 0 ] && [ "$(cat "$work/out")" = "0 errors, 0 warnings" ]; then ok "example product: no findings"; else bad "example product: no findings" "$work/out"; fi
"$kit" package "$base" -o "$work/base.pkg" >/dev/null 2>&1
"$kit" check "$work/base.pkg" >"$work/out" 2>&1; rc=$?
if [ $rc = 0 ] && grep -qx "0 errors, 0 warnings" "$work/out"; then ok "a package file checks like its folder"; else bad "a package file checks like its folder" "$work/out"; fi

# One broken script: the text `search` replaced once by `replace` (in
# UTF-8, or in Latin-1 with encoding latin1), and `file` added when given.
# The check must exit with `code` and print a line starting with `expect`.
t() { # name code search replace expect [encoding] [file]
  local name=$1 code=$2 search=$3 replace=$4 expect=$5 encoding=${6:-utf-8} extra=${7:-}
  local p=$work/case; rm -rf "$p"; cp -r "$base" "$p"
  python3 - "$p/PackageFiles/SetupScript.xml" "$search" "$replace" "$encoding" <<'PY' || { bad "$name: text not found"; return; }
import sys
path, search, replace, encoding = sys.argv[1:]
text = open(path, 'rb').read()
if search.encode() not in text: sys.exit(1)
open(path, 'wb').write(text.replace(search.encode(), replace.encode(encoding), 1))
PY
  [ -n "$extra" ] && { mkdir -p "$(dirname "$p/$extra")"; echo x >"$p/$extra"; }
  "$kit" check "$p" >"$work/out" 2>&1; local rc=$?
  if [ $rc = "$code" ] && grep -qF -- "$expect" "$work/out"; then
    ok "$name"
  else
    bad "$name (exit $rc, wanted $code and: $expect)" "$work/out"
  fi
}
S=PackageFiles/SetupScript.xml
t "misspelled element" 1 '<File Src' '<Fiel Src' \
  "$S:17:5: error: unknown action <Fiel>; did you mean 'File'?"
t "misspelled attribute" 1 ' Dest="' ' Dset="' \
  "$S:17:53: error: <File> has no attribute 'Dset' (ignored); did you mean 'Dest'? The action runs without it"
t "unescaped ampersand in an attribute" 1 'ValueName="Level"' 'ValueName="Sales & Level"' \
  "$S:18:87: error: '&' that starts no entity or character reference (write &amp;): the engine reads the text otherwise than written, and XML tools refuse the file"
t "entity XML does not define" 1 '<ProductName>Check Demo' '<ProductName>Check&nbsp;Demo' \
  "$S:5:23: error: '&' that starts no entity or character reference (write &amp;)"
t "less-than sign in an attribute" 1 'CmdLine="/c exit 0"' 'CmdLine="/c exit 0 <nul"' \
  "error: '<' in an attribute value (write &lt;)"
t "references and markup XML allows" 0 '<ProductName>Check Demo' \
  '<!-- a & b < c --><ProductName>Check &amp; Demo &#169; &#xA9;<![CDATA[ & < ]]>' "0 errors"
# Taking a certificate out, a logon task, a key deleted only when empty.
finish() { # name code elements expect
  t "$1" "$2" '<Action name="Install Finish"/>' "<Action name=\"Install Finish\">$3</Action>" "$4"
}
finish "certificate taken out by thumbprint" 0 \
  '<UnRegCertFile Thumbprint="0A 1B 2C 3D 4E 5F 60 71 82 93 A4 B5 C6 D7 E8 F9 01 23 45 67" StoreName="ROOT"/>' "0 errors, 0 warnings"
finish "thumbprint that is not 40 digits" 1 '<UnRegCertFile Thumbprint="0a1b" StoreName="ROOT"/>' \
  "$S:21:48: error: Thumbprint '0a1b' is not 40 hexadecimal digits (blanks may group them): the action fails when it runs"
finish "certificate named twice" 1 \
  '<UnRegCertFile Src="$(srcroot)PackageFiles\App\tool.dll" Thumbprint="0a1b2c3d4e5f60718293a4b5c6d7e8f901234567" StoreName="ROOT"/>' \
  "error: <UnRegCertFile> names its certificate by Src or by Thumbprint, not both"
finish "certificate named by neither" 1 '<UnRegCertFile StoreName="ROOT"/>' \
  "$S:21:33: error: <UnRegCertFile> needs Src without Thumbprint"
finish "certificate taken out of the user's store" 0 \
  '<UnRegCertFile Thumbprint="0a1b2c3d4e5f60718293a4b5c6d7e8f901234567" StoreName="Root CA"/>' \
  "warning: StoreName 'Root CA' is the current user's store 'Root CA': a certificate in the machine's stores stays"
finish "logon task without interval" 0 \
  '<SetAppTaskScheduler Name="Agent" Type="Create" AppPath="C:\P\agent.exe" Trigger="logon" Keep="true"/>' "0 errors, 0 warnings"
finish "interval task without interval" 1 '<SetAppTaskScheduler Name="Agent" Type="Create" AppPath="C:\P\agent.exe"/>' \
  "error: <SetAppTaskScheduler> needs Interval when Type is Create and Trigger is not logon"
finish "trigger in other letter case" 1 \
  '<SetAppTaskScheduler Name="Agent" Type="Create" AppPath="C:\P\agent.exe" Trigger="Logon" Interval="5"/>' \
  "error: Trigger 'Logon' is not one of interval, logon (the engine compares letter case exactly): the action fails when it runs"
finish "key deleted only when empty" 0 '<DelRegister Root="HKEY_LOCAL_MACHINE" SubKey="SOFTWARE\Example" IfEmpty="true"/>' \
  "0 errors, 0 warnings"
finish "IfEmpty beside a value name" 0 \
  '<DelRegister Root="HKEY_LOCAL_MACHINE" SubKey="SOFTWARE\Example" ValueName="Level" IfEmpty="true"/>' \
  "warning: IfEmpty 'true' is not read: ValueName names a value, which is deleted whatever the key holds"
finish "IfEmpty written as 1" 1 '<DelRegister Root="HKEY_LOCAL_MACHINE" SubKey="SOFTWARE\Example" IfEmpty="1"/>' \
  "error: IfEmpty '1' is read as false"
# A name an uninstall deletes must not depend on the language of the run.
t "uninstall deletes a localized name" 0 '<DelFile Src="$(InstallDir)\tool.dll"/>' \
  '<DelFile Src="$(InstallDir)\tool.dll"/><DelFile Src="$(commonprograms)\$(IDS_BTN_CANCEL).lnk"/>' \
  "$S:23:53: warning: Src differs by language (zh_CN 'C:\ProgramData\Microsoft\Windows\Start Menu\Programs\取消.lnk', en_US 'C:\ProgramData\Microsoft\Windows\Start Menu\Programs\Cancel.lnk', zh_TW 'C:\ProgramData\Microsoft\Windows\Start Menu\Programs\取消.lnk'): an uninstall that runs in another language than the install misses what the install made; name it the same in every language"
t "uninstall deletes a name of every language" 0 '<DelFile Src="$(InstallDir)\tool.dll"/>' \
  '<DelFile Src="$(InstallDir)\tool.dll"/><DelFile Src="$(commonprograms)\$(ProductName).lnk"/>' "0 errors, 0 warnings"
# The uninstall entry's DisplayVersion where the installed-version question reads it, and elsewhere.
entry='<AddRegister Root="HKEY_LOCAL_MACHINE" SubKey="SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\{11111111-2222-3333-4444-555555555555}" ValueName="DisplayVersion" ValueType="REG_SZ" ValueData="1.0.0.1"'
quiet='<AddRegister Root="HKEY_LOCAL_MACHINE" SubKey="SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\{11111111-2222-3333-4444-555555555555}" ValueName="QuietUninstallString" ValueType="REG_SZ" ValueData="&quot;C:\P\Uninstall.exe&quot; /QUIET"/>'
t "uninstall entry where the question reads it" 0 '<Action name="Install Finish"/>' \
  "<Action name=\"Install Finish\">$entry/>$quiet</Action>" "0 errors, 0 warnings"
t "uninstall entry in the 64-bit view" 0 '<Action name="Install Finish"/>' \
  "<Action name=\"Install Finish\">$entry Key64=\"true\"/></Action>" \
  "$S:21:33: warning: the uninstall entry's DisplayVersion is written in the 64-bit view (Key64): the installed-version question reads HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\{11111111-2222-3333-4444-555555555555} in the 32-bit view"
t "uninstall entry under the current user" 0 '<Action name="Install Finish"/>' \
  "<Action name=\"Install Finish\">${entry/HKEY_LOCAL_MACHINE/HKEY_CURRENT_USER}/></Action>" \
  "warning: the uninstall entry's DisplayVersion is written under HKEY_CURRENT_USER: the installed-version question"
# An uninstall entry deployment tools remove unattended: its
# QuietUninstallString runs the uninstaller with /QUIET or /PASSIVE. The
# actions go into the install finish list (line 21); "-" is no finding.
key='SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\$(ProductCode)'
value() { # root key name data
  echo "<AddRegister Root=\"$1\" SubKey=\"$2\" ValueName=\"$3\" ValueType=\"REG_SZ\" ValueData=\"$4\"/>"
}
while IFS='|' read -r what actions finding; do
  p=$work/quiet_case; rm -rf "$p"; cp -r "$base" "$p"
  python3 - "$p/$S" "$actions" <<'PY'
import sys
text = open(sys.argv[1], 'rb').read()
action = '<Action name="Install Finish">%s</Action>' % sys.argv[2]
open(sys.argv[1], 'wb').write(text.replace(b'<Action name="Install Finish"/>', action.encode(), 1))
PY
  "$kit" check "$p" >"$work/out" 2>&1; rc=$?
  if [ "$finding" = - ]; then found() { ! grep -q "QuietUninstallString" "$work/out"; }
  else found() { grep -qF -- "$S:21:$finding" "$work/out"; }; fi
  if [ $rc = 0 ] && found && [ "$(grep -c QuietUninstallString "$work/out")" -le 1 ]; then ok "quiet uninstall: $what"
  else bad "quiet uninstall: $what (exit $rc, wanted 0 and: $finding)" "$work/out"; fi
done <<CASES
no uninstall entry, another key of the machine|$(value HKEY_LOCAL_MACHINE 'SOFTWARE\Example' DisplayName x)|-
an entry without QuietUninstallString|$(value HKEY_LOCAL_MACHINE "$key" DisplayName x)$(value HKEY_LOCAL_MACHINE "$key" DisplayVersion 1.0.0.1)|33: warning: the uninstall entry written here has no QuietUninstallString: deployment tools find no command that removes the product unattended
an entry whose key is spelled in other letter case|$(value HKEY_LOCAL_MACHINE 'software\microsoft\windows\currentversion\uninstall\Check' DisplayName x)|33: warning: the uninstall entry written here has no QuietUninstallString
an entry with /quiet|$(value HKEY_LOCAL_MACHINE "$key" DisplayName x)$(value HKEY_LOCAL_MACHINE "$key" QuietUninstallString '&quot;C:\P\Uninstall.exe&quot; /quiet')|-
an entry with /PASSIVE|$(value HKEY_LOCAL_MACHINE "$key" QuietUninstallString '&quot;C:\P\Uninstall.exe&quot; /PASSIVE /LOG')|-
an entry with -passive, the engine's other spelling|$(value HKEY_LOCAL_MACHINE "$key" QuietUninstallString '&quot;C:\P\Uninstall.exe&quot; -passive')|-
an entry with /VERYSILENT, which the engine takes as /QUIET|$(value HKEY_LOCAL_MACHINE "$key" QuietUninstallString '&quot;C:\P\Uninstall.exe&quot; /VERYSILENT')|-
an entry with /S only|$(value HKEY_LOCAL_MACHINE "$key" DisplayName x)$(value HKEY_LOCAL_MACHINE "$key" QuietUninstallString '&quot;C:\P\Uninstall.exe&quot; /S')|373: warning: QuietUninstallString '"C:\P\Uninstall.exe" /S' has neither /QUIET nor /PASSIVE: the uninstaller it runs shows its wizard
an entry whose switch is only part of an argument|$(value HKEY_LOCAL_MACHINE "$key" QuietUninstallString '&quot;C:\P\Uninstall.exe&quot; /LOG=C:\quiet\u.log')|200: warning: QuietUninstallString '"C:\P\Uninstall.exe" /LOG=C:\quiet\u.log' has neither /QUIET nor /PASSIVE
an entry of the current user|$(value HKEY_CURRENT_USER "$key" DisplayName x)|-
a key below an entry|$(value HKEY_LOCAL_MACHINE "$key\\Parts" Count 1)|-
CASES
t "misspelled optional attribute" 1 'ValueName="Level"' 'ValueNmae="Level"' \
  "$S:18:70: error: <AddRegister> has no attribute 'ValueNmae' (ignored); did you mean 'ValueName'? The action runs without it"
t "misspelling of an attribute the element has" 0 'ValueType="REG_DWORD"' 'ValueType="REG_DWORD" ValueTpye="x"' \
  "warning: <AddRegister> has no attribute 'ValueTpye' (ignored); did you mean 'ValueType'?"
t "  ... and the attribute it lacks" 1 ' Dest="' ' Dset="' "$S:17:5: error: <File> needs Dest"
t "value type outside its enumeration" 1 'ValueType="REG_DWORD"' 'ValueType="REG_DWROD"' \
  "$S:18:88: error: ValueType 'REG_DWROD' is not one of REG_SZ, REG_DWORD, REG_BINARY"
t "short root key name" 1 'Root="HKEY_LOCAL_MACHINE"' 'Root="HKLM"' "$S:18:18: error: Root 'HKLM' is not one of"
t "root key in other letter case" 1 'Root="HKEY_LOCAL_MACHINE"' 'Root="HKEY_Local_Machine"' \
  "$S:18:18: error: Root 'HKEY_Local_Machine' is not one of"
t "undefined variable" 1 '<Version>1.0.0.1' '<Version>$(NOPE)' "$S:7:14: error: \$(NOPE) is not defined"
t "variable without its closing parenthesis" 1 '<Version>1.0.0.1' '<Version>$(NOPE' \
  "$S:7:14: error: \"\$(\" without a closing \")\""
t "self-reference" 1 '<Publisher>Example<' '<Publisher>$(Publisher) Inc<' \
  "$S:6:5: error: \$(Publisher) refers to itself"
t "self-reference through another value" 1 '<Publisher>Example</Publisher>' \
  '<Publisher>$(Owner)</Publisher><Owner>$(Publisher)</Owner>' "$S:6:5: error: \$(Publisher) refers to itself"
t "unclosed element" 1 'Silent="true"/>' 'Silent="true">' "$S:19:5: error: element <StartProcess> is not closed"
t "not well-formed XML" 1 'tool.dll"/>' 'tool.dll/>' "$S:18:42: error: not well-formed XML: Error reading Attributes."
t "file the package lacks" 1 'App\tool.dll"' 'App\tool2.dll"' \
  "$S:17:11: error: Src names PackageFiles/App/tool2.dll, which the package lacks"
t "a folder as a File source without its final backslash" 1 'App\tool.dll"' 'App"' \
  "$S:17:11: error: Src names the folder PackageFiles/App without a final \\ or \\*: the File action fails when it runs"
t "folder copy whose Dest ends in a letter" 0 'App\tool.dll" Dest="$(InstallDir)\tool.dll"' 'App\*" Dest="$(InstallDir)\Bin"' \
  "$S:17:46: warning: Dest 'C:\Program Files (x86)\Example\Check Demo\Bin' of a folder copy (Src ends in *) loses its last character: the files go to C:\Program Files (x86)\Example\Check Demo\Bi; end Dest in \\* [en_US/64-bit, zh_CN/64-bit, zh_TW/64-bit]"
t "action without its description entry" 1 '<StartProcess><zh_cn>运行 $[src]</zh_cn><en_us>Running $[src]</en_us><zh_tw>執行 $[src]</zh_tw></StartProcess>' \
  '<StartProgram><zh_cn>运行 $[src]</zh_cn><en_us>Running $[src]</en_us><zh_tw>執行 $[src]</zh_tw></StartProgram>' \
  "$S:19:5: error: <StartProcess> has no <ActionDescString> entry: the run stops before it"
t "version of two parts" 1 '<Version>1.0.0.1' '<Version>3.1' "$S:7:5: error: Version '3.1' is not a version of four decimal parts"
t "install list named Install" 1 '<Action name="Insall">' '<Action name="Install">' \
  "$S:16:11: error: no run uses the list \"Install\"; the engine runs the install list named \"Insall\""
t "  ... and the missing install list" 1 '<Action name="Insall">' '<Action name="Install">' \
  "$S:2:1: error: no <Action name=\"Insall\">: that run fails before any action"
t "bytes that are not UTF-8" 1 'Check Demo<' 'Check Démo<' "$S:5:25: error: not UTF-8, as the declaration says" latin-1
# A text missing in one language shows the en_us one there.
t "wizard string missing in a language" 0 '<zh_tw>取消</zh_tw>' '' \
  "$S:33:5: warning: IDS_BTN_CANCEL has no zh_tw text: the wizard shows its en_us text on this system [zh_TW/32-bit, zh_TW/64-bit]"
# A string the engine has its own text for is no error when the script lacks it.
t "administrator text missing in a language: the en_us one" 0 \
  '<zh_tw>文字</zh_tw></IDS_NEED_ADMIN>' '</IDS_NEED_ADMIN>' \
  "$S:44:5: warning: IDS_NEED_ADMIN has no zh_tw text: the wizard shows its en_us text on this system [zh_TW/32-bit, zh_TW/64-bit]"
t "administrator text missing altogether" 0 \
  '<IDS_NEED_ADMIN><zh_cn>文字</zh_cn><en_us>Text</en_us><zh_tw>文字</zh_tw></IDS_NEED_ADMIN>' '' \
  "$S:2:1: warning: IDS_NEED_ADMIN has no en_us text: a run without administrator rights shows the engine's own text"
t "finish button text missing: the wizard closes at once" 1 '<zh_cn>文字</zh_cn><en_us>Text</en_us><zh_tw>文字</zh_tw></IDS_BTN_FININSH>' \
  '<zh_cn>文字</zh_cn><zh_tw>文字</zh_tw></IDS_BTN_FININSH>' \
  "$S:34:5: error: IDS_BTN_FININSH has no en_us text: the wizard closes before its first page (only a silent install runs)"
t "language name in capitals" 0 '<zh_tw>取消</zh_tw>' '<zh_TW>取消</zh_TW>' \
  "$S:33:59: warning: <zh_TW> is not a language of the engine (zh_cn, en_us, zh_tw); did you mean 'zh_tw'?"
t "missing mandatory attribute" 1 '<DelFile Src="$(InstallDir)\tool.dll"/>' '<DelFile/>' "$S:23:5: error: <DelFile> needs Src"
t "missing product fact" 1 '<Publisher>Example</Publisher>' '' "$S:2:1: error: no SetupInfo value Publisher: preparation fails"
t "no declaration first" 1 '<?xml version="1.0" encoding="utf-8"?>' '<!-- x -->' \
  "$S:1:1: error: the file must begin with the XML declaration"
t "hexadecimal number read as 0" 0 'ValueData="60"' 'ValueData="0x3c"' \
  "$S:18:110: warning: ValueData '0x3c' is read as 0: REG_DWORD data is decimal, only its leading digits count"
t "REG_DWORD data beyond its range" 0 'ValueData="60"' 'ValueData="4294967295"' \
  "$S:18:110: warning: ValueData '4294967295' is outside the range REG_DWORD data is read in (-2147483648 to 2147483647): 2147483647 (0x7FFFFFFF) is stored"
t "REG_DWORD data below its range" 0 'ValueData="60"' 'ValueData="-3000000000"' \
  "$S:18:110: warning: ValueData '-3000000000' is outside the range REG_DWORD data is read in (-2147483648 to 2147483647): -2147483648 (0x80000000) is stored"
t "REG_DWORD data beyond its range with other characters after it" 0 'ValueData="60"' 'ValueData="99999999999 units"' \
  "$S:18:110: warning: ValueData '99999999999 units' is outside the range REG_DWORD data is read in (-2147483648 to 2147483647): 2147483647 (0x7FFFFFFF) is stored"
t "number that is no number" 1 'ValueData="60"' 'ValueData="sixty"' "$S:18:110: error: ValueData 'sixty' is not a decimal number (REG_DWORD): 0 is stored"
t "boolean read as false" 1 'Silent="true"' 'Silent="yes"' \
  "$S:19:53: error: Silent 'yes' is read as false: only \"true\" (any letter case) is true; write true or false (Silent true: start the program with its window hidden)"
t "a deletion's boolean written as 1" 1 '<DelFile Src="$(InstallDir)\tool.dll"/>' \
  '<DelFile Src="$(InstallDir)\tool.dll"/><DelDir Src="$(InstallDir)" CheckIsEmpty="1"/>' \
  "$S:23:72: error: CheckIsEmpty '1' is read as false: only \"true\" (any letter case) is true; write true or false (CheckIsEmpty true: delete the folder only when it is empty)"
t "registry key with a leading backslash" 1 'SubKey="SOFTWARE\Example"' 'SubKey="\SOFTWARE\Example"' \
  "$S:18:44: error: SubKey '\SOFTWARE\Example' starts with a backslash: the registry refuses such a key, the action fails when it runs"
t "task type in other letter case" 0 '<Action name="Uninstall Finish">' \
  '<Action name="Uninstall Finish"><SetAppTaskScheduler Name="t" Type="delete"/>' \
  "$S:25:65: warning: Type 'delete' differs from 'Delete' in letter case, which the engine compares: it is read as 'Create'"
t "unknown element in a finish list" 1 '<Action name="Install Finish"/>' '<Action name="Install Finish"><file Src="a"/></Action>' \
  "$S:21:33: error: unknown action <file>; did you mean 'File'?: the finish list skips it"
t "packaged file no action names" 0 'x' 'x' "PackageFiles/App/extra.dat: warning: no action names this packaged file" utf-8 \
  PackageFiles/App/extra.dat
t "non-ASCII file name" 0 'x' 'x' \
  "PackageFiles/App/说明.txt: warning: name is not ASCII: it extracts correctly only on systems whose ANSI code page is 936" \
  utf-8 PackageFiles/App/说明.txt
t "declared encoding the engine does not know" 0 'encoding="utf-8"' 'encoding="latin1"' \
  "$S:1:1: warning: the declared encoding is not utf-8, gbk, gb2312 or gb18030"

# The Firefox step's tool folder: the tools, their libraries and the root
# certificate are the step's, a file in a folder below it is nobody's.
p=$work/case; rm -rf "$p"; cp -r "$base" "$p"; mkdir -p "$p/PackageFiles/CertToReg/old"
for f in certutil.exe wSpawn.exe nss3.dll QvWssRoot.cer old/stale.dll; do echo x >"$p/PackageFiles/CertToReg/$f"; done
"$kit" check "$p" >"$work/out" 2>&1
if ! grep -q "CertToReg/[a-zA-Z0-9]*\.[a-z]*: warning" "$work/out" &&
   grep -qxF "PackageFiles/CertToReg/old/stale.dll: warning: no action names this packaged file" "$work/out"; then
  ok "the Firefox step's files count as used"; else bad "the Firefox step's files count as used" "$work/out"; fi
"$kit" plan "$p" --lang en_US --os 64 >"$work/plan" 2>&1
if grep -A1 -F '2. line 18: AddRegister' "$work/plan" >/dev/null &&
   python3 - "$work/plan" <<'PY2'
import sys
lines = open(sys.argv[1], encoding='utf-8').read().split('\n')
at = [i for i, l in enumerate(lines) if 'the Firefox step' in l]
two = [i for i, l in enumerate(lines) if l.startswith('  2. line 18')]
three = [i for i, l in enumerate(lines) if l.startswith('  3. line 19')]
assert len(at) == 1 and two[0] < at[0] < three[0], lines
assert 'PackageFiles\\CertToReg\\QvWssRoot.cer' in lines[at[0]], lines[at[0]]
PY2
then ok "plan: the Firefox step between the last two steps"; else bad "plan: the Firefox step between the last two steps" "$work/plan"; fi
# Without the tool folder the step cannot enter it and does nothing, in
# either mode.
"$kit" plan "$base" --lang en_US --os 64 >"$work/plan" 2>&1
check "plan: without the tool folder the Firefox step does nothing" \
  grep -qF "finds no PackageFiles\CertToReg folder in the package and does nothing" "$work/plan"
"$kit" plan "$src/examples/product" --lang en_US --os 64 --mode uninstall >"$work/plan" 2>&1
check "plan: ... nor at uninstall" \
  grep -qF "the Firefox step: finds no PackageFiles\CertToReg folder in the package and does nothing" "$work/plan"
"$kit" plan "$p" --lang en_US --os 64 --mode uninstall >"$work/plan" 2>&1
if ! grep -q "Firefox step" "$work/plan"; then ok "plan: no Firefox step in a list of one step"
else bad "plan: no Firefox step in a list of one step" "$work/plan"; fi
"$kit" plan "$p" --lang en_US --os 64 --json >"$work/plan.json"
check "plan --json: where the Firefox step runs" python3 -c "
import json, sys
main, finish = json.load(open(sys.argv[1], encoding='utf-8'))['lists']
assert main['firefoxStep']['after'] == 2 and 'QvWssRoot.cer' in main['firefoxStep']['description'], main
assert finish['firefoxStep'] is None, finish
" "$work/plan.json"

# Elevated installs into folders a user can make first, or put a junction in.
risk=": a user can make the folder first, or a junction in it, and the elevated run then writes where that user chose and installs files that user can replace"
t "install folder directly under a drive root" 0 '<InstallDir>$(pf32)\Example\Check Demo<' '<InstallDir>C:\CheckDemo<' \
  "$S:8:5: warning: InstallDir 'C:\CheckDemo' lies directly under a drive root, where any user may create folders$risk"
t "install folder under ProgramData" 0 '<InstallDir>$(pf32)\Example\Check Demo<' '<InstallDir>$(commonappdata)\Example<' \
  "$S:8:5: warning: InstallDir 'C:\ProgramData\Example' lies under C:\ProgramData, where any user may create folders$risk"
t "install folder in a user profile" 0 '<InstallDir>$(pf32)\Example\Check Demo<' '<InstallDir>$(userappdata)\..\Local\Example<' \
  "$S:8:5: warning: InstallDir 'C:\Users\User\AppData\Roaming\..\Local\Example' lies in a user profile (C:\Users\User), which its user owns$risk"
t "file copied into a user profile" 0 'Dest="$(InstallDir)\tool.dll"' 'Dest="$(userappdata)\Example\tool.dll"' \
  "$S:17:53: warning: Dest 'C:\Users\User\AppData\Roaming\Example\tool.dll' lies in a user profile (C:\Users\User), which its user owns$risk"
t "file copied into a folder on another drive's root" 0 'Dest="$(InstallDir)\tool.dll"' 'Dest="D:/Tools//tool.dll"' \
  "$S:17:53: warning: Dest 'D:/Tools//tool.dll' lies directly under a drive root, where any user may create folders$risk"
p=$work/case; rm -rf "$p"; cp -r "$base" "$p"
sed -i 's|<InstallDir>$(pf32)\\Example\\Check Demo<|<InstallDir>C:\\CheckDemo<|; s|Dest="$(InstallDir)\\tool.dll"|Dest="$(win)\\Fonts\\tool.dll"/><File Src="$(srcroot)PackageFiles\\App\\tool.dll" Dest="$(InstallDir)\\Bin\\tool.dll"|' "$p/$S"
"$kit" check "$p" >"$work/out" 2>&1
if [ "$(grep -c "lies " "$work/out")" = 1 ] && grep -q "InstallDir 'C:.CheckDemo' lies" "$work/out"; then
  ok "one warning for an install folder users can write, none for the files in it or the system's folders"
else bad "one warning for an install folder users can write, none for the files in it or the system's folders" "$work/out"; fi

# pack runs the check first.
p=$work/case; rm -rf "$p"; cp -r "$base" "$p"; sed -i 's/<File Src/<Fiel Src/' "$p/$S"
"$kit" pack "$p" --engine "$work/none.exe" -o "$work/s.exe" >"$work/out" 2>"$work/err"; rc=$?
if [ $rc = 1 ] && grep -q "$S:17:5: error: unknown action <Fiel>" "$work/err" && grep -q "the check found 1 error; nothing written" "$work/err" && [ ! -e "$work/s.exe" ]; then
  ok "pack refuses a script with errors, naming them"; else bad "pack refuses a script with errors, naming them" "$work/err"; fi
p=$work/case; rm -rf "$p"; cp -r "$base" "$p"; sed -i '/<IDS_NEED_ADMIN>/d' "$p/$S"
"$kit" pack "$p" --engine "$work/none.exe" -o "$work/s.exe" >"$work/out" 2>"$work/err"
if grep -q "none.exe: cannot open" "$work/err" && ! grep -q "the check found" "$work/err"; then
  ok "pack takes a script that leaves a string to the engine's own text"; else bad "pack takes a script that leaves a string to the engine's own text" "$work/err"; fi
"$kit" pack "$p" --no-check --engine "$work/none.exe" -o "$work/s.exe" >"$work/out" 2>"$work/err"
if grep -q "none.exe: cannot open" "$work/err" && ! grep -q error: "$work/err"; then
  ok "pack --no-check skips the check"; else bad "pack --no-check skips the check" "$work/err"; fi
check "--no-check belongs to pack" bash -c "\"$kit\" check '$base' --no-check; [ \$? = 2 ]"

# The plan shows the folder a folder copy really fills.
p=$work/case; rm -rf "$p"; cp -r "$base" "$p"; sed -i 's|App\\tool.dll" Dest="$(InstallDir)\\tool.dll"|App\\*" Dest="$(InstallDir)\\Bin"|' "$p/$S"
"$kit" plan "$p" --lang en_US --os 32 >"$work/plan" 2>&1
if grep -qxF '       Dest = C:\Program Files\Example\Check Demo\Bi' "$work/plan" &&
   grep -qxF '       note: Dest is written C:\Program Files\Example\Check Demo\Bin: a folder copy drops its last character' "$work/plan"; then
  ok "plan: the Dest a folder copy uses"; else bad "plan: the Dest a folder copy uses" "$work/plan"; fi
"$kit" plan "$p" --lang en_US --os 32 --json >"$work/plan.json"
check "plan --json: the Dest a folder copy uses, with its note" python3 -c "
import json, sys
s = json.load(open(sys.argv[1], encoding='utf-8'))['lists'][0]['steps'][0]
assert s['attributes']['Dest'] == 'C:\\\\Program Files\\\\Example\\\\Check Demo\\\\Bi', s
assert s['notes'] and 'drops its last character' in s['notes'][0], s
" "$work/plan.json"

# The plan of the example.
ex=$src/examples/product
plan() { "$kit" plan "$ex" "$@" >"$work/plan" 2>&1; }
has() { grep -qF -- "$1" "$work/plan"; }
expect_plan() { # name, texts...
  local name=$1; shift; local missing=
  for text in "$@"; do has "$text" || missing="$missing [$text]"; done
  if [ -z "$missing" ]; then ok "$name"; else bad "$name: missing$missing" "$work/plan"; fi
}
plan --lang en_US --os 64
expect_plan "plan en_US/64-bit install" "install on en_US/64-bit" "Insall: 14 steps" "Install Finish: 0 steps" \
  '1. line 45: File: Copying C:\Users\User\AppData\Local\Temp\PackageWork\PackageFiles\App\readme.txt' \
  '       Dest = C:\Program Files (x86)\Example Security\Tollgate Demo\readme.txt' \
  '4. line 48: AddRegister: Writing HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\{6F1C2A30-5B7E-4C1D-9A8E-2D3F4B5C6D7E}\DisplayName' \
  '14. line 58: StartProcess: Running cmd.exe CmdLine="/c exit 0" Silent="true" Wait="true"'
plan --lang zh_CN --os 32
expect_plan "plan zh_CN/32-bit install" "install on zh_CN/32-bit" "Insall: 14 steps" \
  '1. line 45: File: 复制 C:\Users\User\AppData\Local\Temp\PackageWork\PackageFiles\App\readme.txt' \
  '       Dest = C:\Program Files\Example Security\Tollgate Demo\readme.txt'
plan --lang zh_CN --os 64 --mode uninstall
expect_plan "plan zh_CN/64-bit uninstall" "uninstall on zh_CN/64-bit" "Uninstall: 6 steps" "Uninstall Finish: 0 steps" \
  '1. line 62: DelRegister: 删除 HKEY_LOCAL_MACHINE\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\{6F1C2A30-5B7E-4C1D-9A8E-2D3F4B5C6D7E}\ m_b64Key=false' \
  '5. line 66: DelDir: 删除 C:\Program Files (x86)\Example Security\Tollgate Demo' \
  '6. line 67: DelDir: 删除 C:\Program Files (x86)\Example Security' \
  'a failure stops the run, except result 2 (not found)'
plan --lang en_US --os 32 --mode uninstall
expect_plan "plan en_US/32-bit uninstall" "uninstall on en_US/32-bit" \
  '5. line 66: DelDir: Removing C:\Program Files\Example Security\Tollgate Demo CheckIsEmpty="True"'
"$kit" plan "$ex" --lang zh_TW --os 64 --json >"$work/plan.json"
check "plan --json: the steps for tools" python3 -c "
import json, sys
p = json.load(open(sys.argv[1], encoding='utf-8'))
assert p['mode'] == 'install' and p['language'] == 'zh_TW' and p['os'] == 64 and p['problem'] is None
main, finish = p['lists']
assert main['name'] == 'Insall' and len(main['steps']) == 14 and finish['name'] == 'Install Finish'
s = main['steps'][0]
assert s['line'] == 45 and s['element'] == 'File' and s['description'].startswith('複製 C:\\\\Users')
assert s['attributes']['Dest'] == 'C:\\\\Program Files (x86)\\\\Example Security\\\\Tollgate Demo\\\\readme.txt'
" "$work/plan.json"
# The example's uninstall entry: the values deployment tools read.
check "plan --json: the example's uninstall entry" python3 -c "
import json, sys, time
steps = json.load(open(sys.argv[1], encoding='utf-8'))['lists'][0]['steps']
entry = 'SOFTWARE\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\{6F1C2A30-5B7E-4C1D-9A8E-2D3F4B5C6D7E}'
values = {s['attributes']['ValueName']: (s['attributes']['ValueType'], s['attributes']['ValueData'])
          for s in steps if s['element'] == 'AddRegister' and s['attributes']['SubKey'] == entry and
          s['attributes']['Root'] == 'HKEY_LOCAL_MACHINE'}
folder = 'C:\\\\Program Files (x86)\\\\Example Security\\\\Tollgate Demo'
wanted = {
    'DisplayName': ('REG_SZ', 'Tollgate Demo'),
    'DisplayVersion': ('REG_SZ', '2.0.0.1'),
    'Publisher': ('REG_SZ', 'Example Security'),
    'UninstallString': ('REG_SZ', '\"' + folder + '\\\\Uninstall.exe\"'),
    'QuietUninstallString': ('REG_SZ', '\"' + folder + '\\\\Uninstall.exe\" /QUIET'),
    'InstallLocation': ('REG_SZ', folder),
    'DisplayIcon': ('REG_SZ', folder + '\\\\Uninstall.exe'),
    'NoModify': ('REG_DWORD', '1'),
    'NoRepair': ('REG_DWORD', '1'),
}
for name, value in wanted.items():
    assert values.get(name) == value, (name, values.get(name), value)
day = values['InstallDate']
assert day[0] == 'REG_SZ' and len(day[1]) == 8 and day[1].isdigit(), day
" "$work/plan.json"
check "plan of a repair: no lists, exit 1" bash -c "\"$kit\" plan '$ex' --mode repair | grep -q 'no lists of its own'; [ \${PIPESTATUS[0]} = 1 ]"
check "plan: unknown language is a usage error" bash -c "\"$kit\" plan '$ex' --lang fr_FR; [ \$? = 2 ]"
check "plan options belong to plan" bash -c "\"$kit\" check '$ex' --json; [ \$? = 2 ]"

# A certificate file the certificate action imports must be one DER
# certificate: PEM text, two certificates or other bytes fail at install time.
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/cert.key" -out "$work/cert.pem" -days 2 -subj /CN=check >/dev/null 2>&1
openssl x509 -in "$work/cert.pem" -outform der -out "$work/cert.der" 2>/dev/null
cat "$work/cert.der" "$work/cert.der" >"$work/two.der"
head -c 100 "$work/cert.der" >"$work/cut.der"
# The store: ROOT, TRUST and CA are the machine's; any other name is the
# current user's, which the check warns about (the default MY is meant).
while IFS='|' read -r what file store code finding; do
  p=$work/cert_case; rm -rf "$p"; cp -r "$base" "$p"
  cp "$work/$file" "$p/PackageFiles/App/root.cer"
  python3 - "$p/PackageFiles/SetupScript.xml" "$store" <<'PY'
import sys
text = open(sys.argv[1], 'rb').read()
store = (' StoreName="%s"' % sys.argv[2]) if sys.argv[2] != '-' else ''
action = '<Action name="Install Finish"><RegCertFile Src="$(srcroot)PackageFiles\\App\\root.cer"%s Keep="true"/></Action>' % store
open(sys.argv[1], 'wb').write(text.replace(b'<Action name="Install Finish"/>', action.encode(), 1))
PY
  "$kit" check "$p" >"$work/out" 2>&1; rc=$?
  if [ $rc = "$code" ] && { [ -z "$finding" ] || grep -qF -- "$S:21:$finding" "$work/out"; } &&
     { [ -n "$finding" ] || ! grep -q "store" "$work/out"; }; then
    ok "certificate file: $what"
  else
    bad "certificate file: $what (exit $rc, wanted $code and: $finding)" "$work/out"
  fi
done <<'CASES'
one DER certificate into ROOT|cert.der|ROOT|0|
one DER certificate into the default store|cert.der|-|0|
one DER certificate into ca|cert.der|ca|0|
PEM text|cert.pem|ROOT|1|46: error: PackageFiles/App/root.cer is PEM text, not the one DER-encoded certificate the action reads
two certificates|two.der|ROOT|1|46: error: PackageFiles/App/root.cer holds more than one certificate; the action reads one DER-encoded certificate
a cut certificate|cut.der|ROOT|1|46: error: PackageFiles/App/root.cer is not the one DER-encoded certificate the action reads (it is cut short)
a store that is the user's|cert.der|Root CA|0|88: warning: StoreName 'Root CA' is the current user's store 'Root CA': the certificate counts only for the account that runs the installer (ROOT, TRUST and CA are the machine's)
CASES

# An uninstall's DelDir with CheckIsEmpty true keeps its folder while the
# program's files are in it: the check warns when the install list puts
# files there that the uninstall list does not delete.
while IFS='|' read -r what uninstall finding; do
  p=$work/deldir_case; rm -rf "$p"; cp -r "$base" "$p"
  python3 - "$p/$S" "$uninstall" <<'PY'
import sys
text = open(sys.argv[1], 'rb').read()
text = text.replace(b'</ActionDescString>', b'<DelDir><zh_cn>x</zh_cn><en_us>x</en_us><zh_tw>x</zh_tw></DelDir></ActionDescString>', 1)
text = text.replace(b'<DelFile Src="$(InstallDir)\\tool.dll"/>', sys.argv[2].encode(), 1)
open(sys.argv[1], 'wb').write(text)
PY
  "$kit" check "$p" >"$work/out" 2>&1; rc=$?
  if [ -n "$finding" ]; then found() { grep -qF -- "$finding" "$work/out"; }; else found() { ! grep -q "DelDir" "$work/out"; }; fi
  if [ $rc = 0 ] && found; then
    ok "DelDir: $what"
  else
    bad "DelDir: $what (exit $rc, wanted 0 and: ${finding:-no finding})" "$work/out"
  fi
done <<'CASES'
of a folder the uninstall list empties first|<DelFile Src="$(InstallDir)\tool.dll"/><DelDir Src="$(InstallDir)"/>|
of a folder that keeps the program's files|<DelDir Src="$(InstallDir)" CheckIsEmpty="true"/>|warning: DelDir with CheckIsEmpty true keeps its folder while files are in it: the install list puts C:\Program Files (x86)\Example\Check Demo\tool.dll there, which this uninstall list does not delete; it leaves the program's files
that deletes everything in its folder|<DelDir Src="$(InstallDir)\" CheckIsEmpty="false"/>|
CASES

# The wizard's logo must be a PNG image.
for what in png bmp; do
  p=$work/logo_case; rm -rf "$p"; cp -r "$base" "$p"
  logo="$p/PackageFiles/ProgramFiles(x86)/Halvard/Varnholt/Res/Logo_Long.png"; mkdir -p "$(dirname "$logo")"
  if [ $what = png ]; then printf '\x89PNG\r\n\x1a\n' >"$logo"; else printf 'BM' >"$logo"; fi
  "$kit" check "$p" >"$work/out" 2>&1
  if [ $what = png ]; then check "a PNG logo: no finding" grep -qx "0 errors, 0 warnings" "$work/out"
  else check "a logo that is not PNG: a warning" grep -qF "Logo_Long.png: warning: the wizard's logo is not a PNG image: the wizard draws no logo" "$work/out"; fi
done

# The reference and the schema are made from the kinds' definitions.
"$kit" reference >"$work/kinds.md"
sed -n '/^<!-- The action kinds below/,/^<!-- end of the action kinds -->/p' "$src/docs/script-reference.md" | sed '1,2d;$d' >"$work/doc_kinds.md"
if cmp -s "$work/kinds.md" "$work/doc_kinds.md"; then ok "docs/script-reference.md lists the kinds as defined"
else diff "$work/kinds.md" "$work/doc_kinds.md" >"$work/diff"; bad "docs/script-reference.md lists the kinds as defined (setupkit reference)" "$work/diff"; fi
"$kit" reference --all >"$work/all.md"
check "setupkit reference --all is docs/script-reference.md" cmp -s "$work/all.md" "$src/docs/script-reference.md"
"$kit" reference --xsd >"$work/schema.xsd"
check "docs/SetupScript.xsd is the schema of the definitions" cmp -s "$work/schema.xsd" "$src/docs/SetupScript.xsd"
if command -v xmllint >/dev/null; then
  for script in "$src/examples/product/$S" "$base/$S"; do
    check "schema accepts ${script#$src/}" xmllint --noout --schema "$src/docs/SetupScript.xsd" "$script"
  done
  p=$work/case; rm -rf "$p"; cp -r "$base" "$p"; sed -i 's/ValueType="REG_DWORD"/ValueType="REG_DWROD"/' "$p/$S"
  check "schema refuses a value outside its enumeration" bash -c "! xmllint --noout --schema '$src/docs/SetupScript.xsd' '$p/$S'"
else
  echo "skip schema validation: no xmllint (libxml2-utils)"
fi

# The documents say what the code does.
doc() { # name, file, sentence (whitespace as in a wrapped paragraph)
  if tr -s ' \n' ' ' <"$2" | grep -qF -- "$3"; then ok "$1"; else bad "$1: missing [$3]"; fi
}
doc "script reference: Chinese of Singapore reads the Simplified texts" "$src/docs/script-reference.md" \
  'Simplified Chinese (PRC and Singapore) is `zh_cn`; Traditional Chinese (Taiwan, Hong Kong, Macau) is `zh_tw`'
doc "README: UnRegCert keeps a certificate whose key kind it cannot classify" "$src/README.md" \
  'a certificate whose key kind it cannot classify'
doc "README: the finish list also runs after a failed main list" "$src/README.md" \
  'The finish list runs after the main list whatever its result'

# The uninstall entry docs/deployment.md shows is the example product's.
python3 - "$src/docs/deployment.md" "$src/examples/product/$S" >"$work/excerpts" 2>&1 <<'PY'
import re, sys
doc = open(sys.argv[1], encoding='utf-8').read()
script = open(sys.argv[2], encoding='utf-8').read()
blocks = re.findall(r'```xml\n(.*?)\n```', doc, re.S)
if not blocks: sys.exit('no xml excerpt')
missing = [b.split('\n', 1)[0] for b in blocks if '\n' + b + '\n' not in script]
if missing: sys.exit('excerpts not in the script, starting: ' + '; '.join(missing))
PY
if [ $? = 0 ]; then ok "docs/deployment.md shows the example's uninstall entry as written"
else bad "docs/deployment.md shows the example's uninstall entry as written" "$work/excerpts"; fi

echo "$pass passed, $fail failed"
[ $fail = 0 ]
