#!/usr/bin/env bash
# authoring_mistakes_test.sh SETUPKIT: the mistakes a new author made writing
# a realistic product (files, uninstall entry, settings, a root certificate,
# a task, shortcuts, three languages), one at a time on a product that checks
# clean. Each must be found, as an error where the engine's result is plainly
# not what was written, else as a warning. Prints the findings as a table.
set -uo pipefail
kit=${1:?setupkit}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pass=0; fail=0
base=$work/base
mkdir -p "$base/PackageFiles/App"
echo tool >"$base/PackageFiles/App/tool.dll"
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/k.pem" -out "$work/c.pem" -days 2 -subj /CN=Trial >/dev/null 2>&1
openssl x509 -in "$work/c.pem" -outform der -out "$base/PackageFiles/App/root.cer"
cp "$work/c.pem" "$work/pem.cer"
cat "$base/PackageFiles/App/root.cer" "$base/PackageFiles/App/root.cer" >"$work/two.cer"
S=PackageFiles/SetupScript.xml
{
cat <<'EOF'
<?xml version="1.0" encoding="utf-8"?>
<Config>
  <SetupInfo>
    <ProductCode>{11111111-2222-3333-4444-555555555555}</ProductCode>
    <ProductName>Trial Product</ProductName>
    <Publisher>Example</Publisher>
    <Version>1.2.0.5</Version>
    <InstallDir>$(pf32)\Example\Trial Product</InstallDir>
  </SetupInfo>
  <ActionDescString>
    <File><zh_cn>复制 $[src]</zh_cn><en_us>Copying $[src]</en_us><zh_tw>複製 $[src]</zh_tw></File>
    <AddRegister><zh_cn>写入 $[path]</zh_cn><en_us>Writing $[path]</en_us><zh_tw>寫入 $[path]</zh_tw></AddRegister>
    <DelFile><zh_cn>删除 $[src]</zh_cn><en_us>Removing $[src]</en_us><zh_tw>刪除 $[src]</zh_tw></DelFile>
    <DelDir><zh_cn>删除 $[src]</zh_cn><en_us>Removing $[src]</en_us><zh_tw>刪除 $[src]</zh_tw></DelDir>
    <DelRegister><zh_cn>删除 $[path]</zh_cn><en_us>Removing $[path]</en_us><zh_tw>刪除 $[path]</zh_tw></DelRegister>
  </ActionDescString>
  <Action name="Insall">
    <File Src="$(srcroot)PackageFiles\App\tool.dll" Dest="$(InstallDir)\tool.dll"/>
    <AddRegister Root="HKEY_LOCAL_MACHINE" SubKey="SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\{11111111-2222-3333-4444-555555555555}" ValueName="DisplayVersion" ValueType="REG_SZ" ValueData="1.2.0.5"/>
    <AddRegister Root="HKEY_LOCAL_MACHINE" SubKey="SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\{11111111-2222-3333-4444-555555555555}" ValueName="QuietUninstallString" ValueType="REG_SZ" ValueData="&quot;$(InstallDir)\tool.dll&quot; /QUIET"/>
    <AddRegister Root="HKEY_LOCAL_MACHINE" SubKey="SOFTWARE\Example\Trial" ValueName="Level" ValueType="REG_DWORD" ValueData="60"/>
  </Action>
  <Action name="Install Finish">
    <RegCertFile Src="$(srcroot)PackageFiles\App\root.cer" StoreName="ROOT"/>
    <CreateShortcut RootPath="$(commonprograms)" Name="Trial Product" Src="$(InstallDir)\tool.dll"/>
    <SetAppTaskScheduler Name="Trial" Type="Create" AppPath="$(InstallDir)\tool.dll" Interval="60"/>
  </Action>
  <Action name="Uninstall">
    <DelFile Src="$(InstallDir)\tool.dll"/>
    <DelRegister Root="HKEY_LOCAL_MACHINE" SubKey="SOFTWARE\Example\Trial"/>
    <DelDir Src="$(InstallDir)" CheckIsEmpty="true"/>
  </Action>
  <Action name="Uninstall Finish">
    <DelFile Src="$(commonprograms)\Trial Product.lnk"/>
    <SetAppTaskScheduler Name="Trial" Type="Delete"/>
    <UnRegCertFile Src="$(srcroot)PackageFiles\App\root.cer" StoreName="ROOT"/>
    <DelRegister Root="HKEY_LOCAL_MACHINE" SubKey="SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\{11111111-2222-3333-4444-555555555555}"/>
  </Action>
  <CustomString>
    <IDS_SHORTCUT><zh_cn>试用产品</zh_cn><en_us>Trial Product</en_us><zh_tw>試用產品</zh_tw></IDS_SHORTCUT>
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

verdict() { # product -> error|warning|nothing
  "$kit" check "$1" >"$work/out" 2>&1
  if grep -q ": error: " "$work/out"; then echo "error"
  elif grep -q ": warning: " "$work/out"; then echo "warning"
  else echo "nothing"; fi
}
echo "| # | Mistake | Found | First finding |"
echo "|---|---|---|---|"
found=$(verdict "$base")
if [ "$found" = nothing ]; then pass=$((pass+1)); else fail=$((fail+1)); echo "FAIL the product as written has findings"; cat "$work/out"; fi
n=0
while IFS='|' read -r expected what search replace file; do
  n=$((n+1))
  p=$work/case; rm -rf "$p"; cp -r "$base" "$p"
  python3 - "$p/$S" "$search" "$replace" <<'PY' || { echo "FAIL $n $what: text not found"; fail=$((fail+1)); continue; }
import sys
path, search, replace = sys.argv[1:]
text = open(path, 'rb').read()
if search.encode() not in text: sys.exit(1)
open(path, 'wb').write(text.replace(search.encode(), replace.encode(), 1))
PY
  [ -n "$file" ] && cp "$work/${file#*=}" "$p/${file%%=*}"
  found=$(verdict "$p")
  finding=$(grep -m1 -E ": (error|warning): " "$work/out" | sed 's/^[^ ]* //; s/|/\\|/g' | cut -c1-160)
  echo "| $n | $what | $found | $finding |"
  if [ "$found" = "$expected" ]; then pass=$((pass+1)); else fail=$((fail+1)); echo "FAIL $n $what: $found, wanted $expected"; fi
done <<'CASES'
error|CheckIsEmpty="1" on the uninstall's DelDir|CheckIsEmpty="true"|CheckIsEmpty="1"|
error|ValueNmae on the uninstall entry's DisplayVersion|ValueName="DisplayVersion"|ValueNmae="DisplayVersion"|
error|unescaped & in an attribute|Name="Trial Product"|Name="Trial & Product"|
warning|StoreName of the user's store for the root certificate|StoreName="ROOT"|StoreName="AuthRoot"|
error|SubKey with a leading backslash|SubKey="SOFTWARE\Example\Trial" ValueName|SubKey="\SOFTWARE\Example\Trial" ValueName|
error|PEM certificate file|StoreName="ROOT"|StoreName="ROOT"|PackageFiles/App/root.cer=pem.cer
error|two certificates in the certificate file|StoreName="ROOT"|StoreName="ROOT"|PackageFiles/App/root.cer=two.cer
error|Key64="yes"|ValueName="Level"|ValueName="Level" Key64="yes"|
warning|uninstall entry written in the 64-bit view|ValueName="DisplayVersion"|Key64="true" ValueName="DisplayVersion"|
warning|uninstall entry without QuietUninstallString|ValueName="QuietUninstallString"|ValueName="QuietUninstall"|
warning|QuietUninstallString that runs the uninstaller with /S|/QUIET"/>|/S"/>|
warning|uninstall entry under HKEY_CURRENT_USER|Root="HKEY_LOCAL_MACHINE" SubKey="SOFTWARE\Microsoft|Root="HKEY_CURRENT_USER" SubKey="SOFTWARE\Microsoft|
warning|DelDir CheckIsEmpty true over the program's files|<DelFile Src="$(InstallDir)\tool.dll"/>||
warning|shortcut named by a localized string, deleted at uninstall|<DelFile Src="$(commonprograms)\Trial Product.lnk"/>|<DelFile Src="$(commonprograms)\$(IDS_SHORTCUT).lnk"/>|
error|misspelled element|<DelFile Src="$(InstallDir)|<DeleteFile Src="$(InstallDir)|
error|short root key name|Root="HKEY_LOCAL_MACHINE" SubKey="SOFTWARE\Example|Root="HKLM" SubKey="SOFTWARE\Example|
error|misspelled value type|ValueType="REG_DWORD"|ValueType="DWORD"|
warning|hexadecimal REG_DWORD data|ValueData="60"|ValueData="0x3C"|
error|undefined variable|$(InstallDir)\tool.dll"/>|$(InstalDir)\tool.dll"/>|
error|version of three parts|<Version>1.2.0.5|<Version>1.2.5|
error|list named "Install" for "Insall"|<Action name="Insall">|<Action name="Install">|
warning|task type in lower case|Type="Create"|Type="create"|
warning|interval with a unit|Interval="60"|Interval="60min"|
error|packaged file that is not in the package|PackageFiles\App\tool.dll" Dest|PackageFiles\App\tool64.dll" Dest|
warning|folder copy whose Dest loses a character|Dest="$(InstallDir)\tool.dll"/>|Dest="$(InstallDir)\tool.dll"/><File Src="$(srcroot)PackageFiles\App\*" Dest="$(InstallDir)\bin"/>|
warning|install folder in the user's profile|<InstallDir>$(pf32)|<InstallDir>$(userappdata)|
warning|wizard string missing in one language|<IDS_BTN_FININSH><zh_cn>文字</zh_cn>|<IDS_BTN_FININSH>|
error|language tag written en-us|<IDS_BTN_CANCEL><zh_cn>文字</zh_cn><en_us>Text</en_us>|<IDS_BTN_CANCEL><zh_cn>文字</zh_cn><en-us>Text</en-us>|
error|description missing for a kind in the main list|<DelDir><zh_cn>删除 $[src]</zh_cn><en_us>Removing $[src]</en_us><zh_tw>刪除 $[src]</zh_tw></DelDir>||
CASES
echo "$pass passed, $fail failed"
[ "$fail" = 0 ]
