#!/usr/bin/env bash
# author_paths_test.sh SETUPKIT: mistakes of meaning an author makes in
# paths, value definitions, attributes, task intervals and the script's
# encoding, one at a time on a realistic product that checks clean (a
# program folder with a helper stopped and started, a certificate, a daily
# interval task and a logon task, shortcuts, a settings key, the uninstall
# entry, three languages). Each row names the finding `check` must print
# (severity and a part of its text). Prints the findings as a table.
set -uo pipefail
kit=${1:?setupkit}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pass=0; fail=0
base=$work/base
mkdir -p "$base/PackageFiles/App"
echo tool >"$base/PackageFiles/App/Viewer.exe"
echo helper >"$base/PackageFiles/App/ViewerHelper.exe"
S=PackageFiles/SetupScript.xml
{
cat <<'EOF'
<?xml version="1.0" encoding="utf-8"?>
<Config>
  <SetupInfo>
    <ProductCode>{2B7C0E4A-5F1D-4C3B-9A8E-1D2C3B4A5F60}</ProductCode>
    <ProductName>Example Viewer</ProductName>
    <Publisher>Example</Publisher>
    <Version>3.1.0.7</Version>
    <InstallDir>$(pf32)\Example\Viewer</InstallDir>
  </SetupInfo>
  <CustomInfo>
    <UninstallKey>SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\{2B7C0E4A-5F1D-4C3B-9A8E-1D2C3B4A5F60}</UninstallKey>
    <SettingsKey>SOFTWARE\Example\Viewer</SettingsKey>
  </CustomInfo>
  <ActionDescString>
    <File><zh_cn>复制 $[src]</zh_cn><en_us>Copying $[src]</en_us><zh_tw>複製 $[src]</zh_tw></File>
    <AddRegister><zh_cn>写入 $[path]</zh_cn><en_us>Writing $[path]</en_us><zh_tw>寫入 $[path]</zh_tw></AddRegister>
    <KillProcess><zh_cn>结束 $[pname]</zh_cn><en_us>Stopping $[pname]</en_us><zh_tw>結束 $[pname]</zh_tw></KillProcess>
    <StartProcess><zh_cn>运行 $[src]</zh_cn><en_us>Running $[src]</en_us><zh_tw>執行 $[src]</zh_tw></StartProcess>
    <DelFile><zh_cn>删除 $[src]</zh_cn><en_us>Removing $[src]</en_us><zh_tw>刪除 $[src]</zh_tw></DelFile>
    <DelDir><zh_cn>删除 $[src]</zh_cn><en_us>Removing $[src]</en_us><zh_tw>刪除 $[src]</zh_tw></DelDir>
    <DelRegister><zh_cn>删除 $[path]</zh_cn><en_us>Removing $[path]</en_us><zh_tw>刪除 $[path]</zh_tw></DelRegister>
    <SetAppTaskScheduler><zh_cn>任务 $[name]</zh_cn><en_us>Task $[name]</en_us><zh_tw>任務 $[name]</zh_tw></SetAppTaskScheduler>
  </ActionDescString>
  <Action name="Insall">
    <KillProcess Name="ViewerHelper.exe"/>
    <File Src="$(srcroot)PackageFiles\App\Viewer.exe" Dest="$(InstallDir)\Viewer.exe"/>
    <File Src="$(srcroot)PackageFiles\App\ViewerHelper.exe" Dest="$(InstallDir)\ViewerHelper.exe"/>
    <AddRegister Root="HKEY_LOCAL_MACHINE" SubKey="$(SettingsKey)" ValueName="Level" ValueType="REG_DWORD" ValueData="3"/>
    <AddRegister Root="HKEY_LOCAL_MACHINE" SubKey="$(UninstallKey)" ValueName="DisplayVersion" ValueType="REG_SZ" ValueData="$(Version)"/><AddRegister Root="HKEY_LOCAL_MACHINE" SubKey="$(UninstallKey)" ValueName="QuietUninstallString" ValueType="REG_SZ" ValueData="&quot;$(InstallDir)\Uninstall.exe&quot; /QUIET"/>
    <StartProcess Src="$(InstallDir)\ViewerHelper.exe" CmdLine="/background" Wait="false"/>
  </Action>
  <Action name="Install Finish">
    <CreateShortcut RootPath="$(commonprograms)" SubDirName="Example" Name="Example Viewer" Src="$(InstallDir)\Viewer.exe"/>
    <CreateShortcut RootPath="$(commondesktop)" Name="Example Viewer" Src="$(InstallDir)\Viewer.exe" Icon="$(InstallDir)\Viewer.exe"/>
    <SetAppTaskScheduler Name="Example Viewer Update" Type="Create" AppPath="$(InstallDir)\ViewerHelper.exe" Param="/update" Interval="720"/>
    <SetAppTaskScheduler Name="Example Viewer Tray" Type="Create" AppPath="$(InstallDir)\ViewerHelper.exe" Param="/tray" Trigger="logon"/>
  </Action>
  <Action name="Uninstall">
    <KillProcess Name="ViewerHelper.exe"/>
    <SetAppTaskScheduler Name="Example Viewer Update" Type="Delete"/>
    <SetAppTaskScheduler Name="Example Viewer Tray" Type="Delete"/>
    <DelFile Src="$(InstallDir)\Viewer.exe"/>
    <DelFile Src="$(InstallDir)\ViewerHelper.exe"/>
    <DelDir Src="$(InstallDir)" CheckIsEmpty="true"/>
    <DelRegister Root="HKEY_LOCAL_MACHINE" SubKey="$(SettingsKey)"/>
    <DelRegister Root="HKEY_LOCAL_MACHINE" SubKey="$(UninstallKey)"/>
  </Action>
  <Action name="Uninstall Finish">
    <DelFile Src="$(commonprograms)\Example\Example Viewer.lnk"/>
    <DelDir Src="$(commonprograms)\Example" CheckIsEmpty="true"/>
    <DelFile Src="$(commondesktop)\Example Viewer.lnk"/>
  </Action>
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

"$kit" check "$base" >"$work/out" 2>&1
if [ "$(cat "$work/out")" = "0 errors, 0 warnings" ]; then pass=$((pass+1)); else
  fail=$((fail+1)); echo "FAIL the product as written has findings"; cat "$work/out"; fi

# The script with `search` replaced once by `replace`, saved in `encoding`
# (the replacement in `replaced`, when given).
broken() { # product search replace encoding [replaced]
  rm -rf "$1"; cp -r "$base" "$1"
  python3 - "$1/$S" "$2" "$3" "$4" "${5:-$4}" <<'PY'
import sys
path, search, replace, encoding, replaced = sys.argv[1:]
text = open(path, encoding='utf-8').read()
if search not in text: sys.exit(1)
before, after = text.split(search, 1)
open(path, 'wb').write(before.encode(encoding) + replace.encode(replaced) + after.encode(encoding))
PY
}

echo "| # | Mistake | Finding |"
echo "|---|---|---|"
n=0
while IFS='|' read -r severity expected what search replace encoding replaced; do
  n=$((n+1))
  p=$work/case
  broken "$p" "$search" "$replace" "${encoding:-utf-8}" "$replaced" || { echo "FAIL $n $what: text not found"; fail=$((fail+1)); continue; }
  "$kit" check "$p" >"$work/out" 2>&1
  line=$(grep -F -- ": $severity: " "$work/out" | grep -F -m1 -- "$expected")
  if [ -n "$line" ]; then
    pass=$((pass+1))
    echo "| $n | $what | ${line//|/\\|} |"
  else
    fail=$((fail+1))
    echo "FAIL $n $what: wanted $severity: ...$expected"
    sed 's/^/     /' "$work/out"
  fi
done <<'CASES'
error|:26:55: error: Dest '%ProgramFiles(x86)%\Example\Viewer\Viewer.exe' holds the shell's %ProgramFiles(x86)%, which the engine does not expand: the path names a folder '%ProgramFiles(x86)%' below the engine's current folder, the system folder; write $(pf32)|the shell's %ProgramFiles(x86)% in a File Dest|Dest="$(InstallDir)\Viewer.exe"|Dest="%ProgramFiles(x86)%\Example\Viewer\Viewer.exe"|
error|InstallDir '%ProgramFiles%\Example\Viewer' holds the shell's %ProgramFiles%, which the engine does not expand: the path names a folder '%ProgramFiles%' below the engine's current folder, the system folder; write $(pf32) (the engine is a 32-bit program, which sees the 32-bit programs' folder there; $(pf64) is the 64-bit programs' one)|the shell's %ProgramFiles% in InstallDir|<InstallDir>$(pf32)|<InstallDir>%ProgramFiles%|
error|error: $(windir) is not defined|$(windir) where the built-in is $(win)|Src="$(InstallDir)\Viewer.exe"/>|Src="$(windir)\notepad.exe"/>|
error|RootPath '%APPDATA%\Microsoft\Windows\Start Menu\Programs' holds the shell's %APPDATA%, which the engine does not expand: the path names a folder '%APPDATA%' below the engine's current folder, the system folder; write $(userappdata)|the shell's %APPDATA% in a shortcut's folder|RootPath="$(commonprograms)"|RootPath="%APPDATA%\Microsoft\Windows\Start Menu\Programs"|
error|AppPath '%LOCALAPPDATA%\Example\ViewerHelper.exe' holds the shell's %LOCALAPPDATA%, which the engine does not expand: the path names a folder '%LOCALAPPDATA%' below the engine's current folder, the system folder; the engine has no variable for it (the built-in variables: setupkit reference --all)|a shell variable the engine has no variable for|AppPath="$(InstallDir)\ViewerHelper.exe" Param="/update"|AppPath="%LOCALAPPDATA%\Example\ViewerHelper.exe" Param="/update"|
error|Src 'C:\Windows\%SystemRoot%\x.exe' holds the shell's %SystemRoot%, which the engine does not expand: the path names a folder '%SystemRoot%'; write $(win)|a shell variable inside a path|Src="$(InstallDir)\ViewerHelper.exe" CmdLine|Src="$(win)\%SystemRoot%\x.exe" CmdLine|
error|Name '%ProgramFiles(x86)%\Example\Viewer\ViewerHelper.exe' holds the shell's %ProgramFiles(x86)%, which the engine does not expand|a helper ended by a path in the shell's syntax|<KillProcess Name="ViewerHelper.exe"/>|<KillProcess Name="%ProgramFiles(x86)%\Example\Viewer\ViewerHelper.exe"/>|
error|Dest 'Example\Viewer\Viewer.exe' is not a full path: the engine takes it from its current folder, the system folder, not from the product; begin it with a folder variable|a relative File Dest|Dest="$(InstallDir)\Viewer.exe"|Dest="Example\Viewer\Viewer.exe"|
error|Src 'Example\Viewer' is not a full path|a relative DelDir|<DelDir Src="$(InstallDir)"|<DelDir Src="Example\Viewer"|
error|InstallDir 'Example\Viewer' is not a full path|a relative install folder|<InstallDir>$(pf32)\Example\Viewer<|<InstallDir>Example\Viewer<|
error|Src 'bin\ViewerHelper.exe' is not a full path|a program started by a relative path|Src="$(InstallDir)\ViewerHelper.exe" CmdLine|Src="bin\ViewerHelper.exe" CmdLine|
error|Src '\Example\Viewer.exe' is not a full path|a path from the root of whatever drive|Src="$(InstallDir)\Viewer.exe"/>|Src="\Example\Viewer.exe"/>|
warning|:8:5: warning: InstallDir 'C:\Program Files\Example\Viewer' writes out C:\Program Files, the folder $(pf64) names: on a system where that folder lies elsewhere (another drive, another name) the path misses it; write $(pf64)\Example\Viewer; a 32-bit program belongs in $(pf32), which a 64-bit Windows puts in C:\Program Files (x86)|a 32-bit program's folder written out as C:\Program Files|<InstallDir>$(pf32)|<InstallDir>C:\Program Files|
warning|writes out C:\Program Files (x86), the folder $(pf32) names|the x86 folder written out|<InstallDir>$(pf32)|<InstallDir>C:\Program Files (x86)|
warning|RootPath 'C:\ProgramData\Microsoft\Windows\Start Menu\Programs' writes out C:\ProgramData\Microsoft\Windows\Start Menu\Programs, the folder $(commonprograms) names|the common Start menu written out|RootPath="$(commonprograms)"|RootPath="C:\ProgramData\Microsoft\Windows\Start Menu\Programs"|
warning|writes out C:\Users\Public\Desktop, the folder $(commondesktop) names|the common desktop written out|RootPath="$(commondesktop)"|RootPath="C:\Users\Public\Desktop"|
warning|writes out C:\Users\Admin\AppData\Roaming, the folder $(userappdata) names: on a system where that folder lies elsewhere (another drive, another name) the path misses it; write $(userappdata)\Example\viewer.ini|a user's folder written out with the author's user name|Dest="$(InstallDir)\Viewer.exe"|Dest="C:\Users\Admin\AppData\Roaming\Example\viewer.ini"|
warning|write $(usercommon)Documents\Example|the public profile written out|Dest="$(InstallDir)\Viewer.exe"|Dest="C:\Users\Public\Documents\Example\*"|
warning|writes out C:\Windows\System32, the folder $(sys64) names|the system folder written out|Src="$(InstallDir)\ViewerHelper.exe" CmdLine|Src="C:\Windows\System32\rundll32.exe" CmdLine|
error|:35:126: error: Interval '1440' is out of 1 to 1439 minutes: the engine refuses an interval of a day or more when the step runs, so no task is made|a once-a-day task written as 1440 minutes|Interval="720"|Interval="1440"|
error|Interval '0' makes no task: the engine skips a Create with interval 0 and the step reports success|a task of interval 0|Interval="720"|Interval="0"|
error|Interval '-60' is out of 1 to 1439 minutes|a negative interval|Interval="720"|Interval="-60"|
error|Interval '100000000000' is out of 1 to 1439 minutes|an interval past the range of int|Interval="720"|Interval="100000000000"|
error|<DelRegister> has no attribute 'CheckIsEmpty' (ignored); did you mean 'IfEmpty'? (CheckIsEmpty belongs to DelDir; DelRegister says IfEmpty) The action runs without it|DelDir's CheckIsEmpty on DelRegister|SubKey="$(SettingsKey)"/>|SubKey="$(SettingsKey)" CheckIsEmpty="true"/>|
error|<DelDir> has no attribute 'IfEmpty' (ignored); did you mean 'CheckIsEmpty'? (IfEmpty belongs to DelRegister; DelDir says CheckIsEmpty) The action runs without it|DelRegister's IfEmpty on DelDir|<DelDir Src="$(InstallDir)" CheckIsEmpty="true"/>|<DelDir Src="$(InstallDir)" IfEmpty="true"/>|
error|<SetAppTaskScheduler> has no attribute 'CmdLine' (ignored); did you mean 'Param'? (CmdLine belongs to StartProcess, CreateShortcut; SetAppTaskScheduler says Param) The action runs without it|StartProcess's CmdLine on a task|Param="/tray"|CmdLine="/tray"|
warning|<File> has no attribute 'Key64' (ignored); Key64 belongs to AddRegister, RunRegFile, DelRegister|a registry view on a File action|Dest="$(InstallDir)\Viewer.exe"|Dest="$(InstallDir)\Viewer.exe" Key64="true"|
warning|<StartProcess> has no attribute 'Wiat' (ignored); did you mean 'Wait'?|a misspelling of an attribute the element has|Wait="false"|Wait="false" Wiat="true"|
warning|:12:5: warning: CustomInfo's InstallDir (line 12) replaces SetupInfo's InstallDir (line 8): the run uses 'C:\Program Files (x86)\Example\Viewer 2', not '$(pf32)\Example\Viewer'|an old InstallDir left in CustomInfo|<SettingsKey>|<InstallDir>C:\Program Files (x86)\Example\Viewer 2</InstallDir><SettingsKey>|
warning|CustomInfo's ProductName (line 3) is replaced by SetupInfo's ProductName (line 5), which comes later: this entry is never used; delete it|a CustomInfo fact before SetupInfo|<SetupInfo>|<CustomInfo><ProductName>Viewer</ProductName></CustomInfo><SetupInfo>|
warning|CustomInfo's pf32 replaces the built-in variable $(pf32): every $(pf32) in the script reads 'D:\Apps' instead of the system's value; name it otherwise|a CustomInfo entry named like a built-in variable|<SettingsKey>|<pf32>D:\Apps</pf32><SettingsKey>|
error|:5:34: error: not UTF-8, as the declaration says: byte 0xC0 (byte offset 166) begins no UTF-8 character; the file reads as GBK (code page 936): declare encoding="gbk" or save it as UTF-8|a script saved in GBK that declares UTF-8|Example Viewer</ProductName>|Example Viewer 示例</ProductName>|gbk
error|:1:42: error: not GBK (code page 936), as the declaration says: byte 0xE9 (byte offset 41) begins no character of code page 936|a GBK script with a comment typed in Latin-1|encoding="utf-8"?>|encoding="gbk"?><!-- é -->|gbk|latin-1
error|:16:86: error: not GBK (code page 936), as the declaration says: byte 0xAB (byte offset 743) begins no character of code page 936, which the engine reads gbk, gb2312 and gb18030 in; the file reads as UTF-8: declare encoding="utf-8"|a script saved in UTF-8 that declares GBK|encoding="utf-8"?>|encoding="gbk"?><!-- 示例 -->|utf-8
error|:1:1: error: the script is UTF-16 (its byte order mark FF FE): the engine reads 8-bit text only|a script saved as UTF-16 (with its mark)|<?xml|<?xml|utf-16
error|the script is UTF-16 (zero bytes among its first characters)|a script saved as UTF-16 without a mark|<?xml|<?xml|utf-16-le
CASES

# What is right stays without findings: a 64-bit program's folder, a file
# shared below $(pf64)'s Common Files, a program and an icon the shell
# finds by name, a subfolder, %VAR% where the engine passes text on (a
# command line, registry data).
while IFS='|' read -r what search replace; do
  broken "$work/case" "$search" "$replace" utf-8 || { echo "FAIL $what: text not found"; fail=$((fail+1)); continue; }
  "$kit" check "$work/case" >"$work/out" 2>&1
  if [ "$(cat "$work/out")" = "0 errors, 0 warnings" ]; then pass=$((pass+1)); echo "| - | $what | (none) |"; else
    fail=$((fail+1)); echo "FAIL $what: wanted no findings"; sed 's/^/     /' "$work/out"; fi
done <<'CLEAN'
a 64-bit program's install folder|<InstallDir>$(pf32)\Example\Viewer<|<InstallDir>$(pf64)\Example\Viewer<
a file shared in $(pf64)'s Common Files|Dest="$(InstallDir)\Viewer.exe"/>|Dest="$(InstallDir)\Viewer.exe"/><File Src="$(srcroot)PackageFiles\App\Viewer.exe" Dest="$(pf64)\Common Files\Example\Viewer.exe" Keep="true"/>
a program the shell finds by name|Src="$(InstallDir)\ViewerHelper.exe" CmdLine="/background"|Src="cmd.exe" CmdLine="/c echo %ProgramFiles%"
an icon from a system file by name|Icon="$(InstallDir)\Viewer.exe"|Icon="shell32.dll"
a shortcut's subfolder of two levels|SubDirName="Example"|SubDirName="Example\Viewer"
registry data with the shell's syntax|ValueType="REG_DWORD" ValueData="3"/>|ValueType="REG_DWORD" ValueData="3"/><AddRegister Root="HKEY_LOCAL_MACHINE" SubKey="$(SettingsKey)" ValueName="Cache" ValueType="REG_SZ" ValueData="%LOCALAPPDATA%\Example"/>
CLEAN

# A script saved in UTF-8 that declares GBK, whose every character happens
# to be one of GBK too: the engine shows garbled texts.
rm -rf "$work/case"; cp -r "$base" "$work/case"
python3 - "$work/case/$S" <<'PY'
import re, sys
text = open(sys.argv[1], encoding='utf-8').read().replace('encoding="utf-8"?>', 'encoding="gbk"?>', 1)
text = re.sub(r'[^\x00-\x7f]', 'x', text).replace('<Config>', '<Config><!-- Café -->', 1)
open(sys.argv[1], 'wb').write(text.encode('utf-8'))
PY
"$kit" check "$work/case" >"$work/out" 2>&1
if grep -qF ':2:17: warning: the text declared GBK is valid UTF-8: if it was saved as UTF-8, declare encoding="utf-8"; the engine reads it as GBK (code page 936) and shows its texts garbled' "$work/out"; then
  pass=$((pass+1)); else fail=$((fail+1)); echo "FAIL UTF-8 text declared GBK that GBK reads too"; cat "$work/out"; fi

# pack refuses a UTF-16 script by name, before it reads the engine.
broken "$work/case" '<?xml' '<?xml' utf-16
echo MZ >"$work/engine.exe"
"$kit" pack "$work/case" --engine "$work/engine.exe" -o "$work/out.exe" >"$work/out" 2>&1; rc=$?
if [ $rc != 0 ] && grep -qF "error: the script is UTF-16" "$work/out" && [ ! -e "$work/out.exe" ]; then
  pass=$((pass+1)); else fail=$((fail+1)); echo "FAIL pack of a UTF-16 script (exit $rc)"; cat "$work/out"; fi

echo "$pass passed, $fail failed"
[ "$fail" = 0 ]
