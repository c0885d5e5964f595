#!/usr/bin/env bash
# authoring_guide_test.sh SETUPKIT SOURCE_DIR: the author's guide travels
# with the tool (setupkit reference --guide prints docs/authoring.md), and
# its recipes are right: the XML of every recipe, put into one product with
# the files it names, the strings and the descriptions, checks clean.
set -uo pipefail
kit=${1:?setupkit}; src=${2:?source dir}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pass=0; fail=0
ok() { echo "ok   $1"; pass=$((pass+1)); }
bad() { echo "FAIL $1"; fail=$((fail+1)); [ -n "${2:-}" ] && sed 's/^/     /' "$2"; }

"$kit" reference --guide >"$work/guide.md"
if cmp -s "$work/guide.md" "$src/docs/authoring.md"; then ok "setupkit reference --guide is docs/authoring.md"; else
  bad "setupkit reference --guide is docs/authoring.md"; fi
"$kit" reference --guide --all >"$work/out" 2>&1
if [ $? = 2 ]; then ok "reference takes one of --xsd, --all and --guide"; else bad "reference --guide --all" "$work/out"; fi

p=$work/product
mkdir -p "$p/PackageFiles/App" "$p/PackageFiles/Cert"
echo viewer >"$p/PackageFiles/App/Viewer.exe"
echo helper >"$p/PackageFiles/App/ViewerHelper.exe"
for name in ExampleRoot ExampleIssuing; do
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/$name.key" -subj "/CN=$name" -days 2 \
    -outform DER -out "$p/PackageFiles/Cert/$name.cer" >/dev/null 2>&1
done
python3 - "$src/docs/authoring.md" "$p/PackageFiles/SetupScript.xml" <<'PY'
import re, sys
guide, script = sys.argv[1:]
text = open(guide, encoding='utf-8').read()
lists = {'Insall': [], 'Uninstall': []}
kinds = set()
for block in re.findall(r'```xml\n(.*?)```', text, re.S):
    named = re.findall(r'<Action name="([^"]+)">(.*?)</Action>', block, re.S)
    # A block without a list is a part of the install list.
    for name, body in named or [('Insall', block)]:
        for line in body.strip().splitlines():
            line = line.strip()
            if line.startswith('<') and not line.startswith('<!--'):
                lists[name].append(line)
                kinds.add(re.match(r'<(\w+)', line).group(1))
strings = ['IDS_MAIN_UI_INSTALL_TITLE', 'IDS_MAIN_UI_UNINSTALL_TITLE', 'IDS_WELCOME_INSTALL', 'IDS_WELCOME_UNINSTALL',
           'IDS_BTN_INSTALL', 'IDS_BTN_UNINSTALL', 'IDS_BTN_CANCEL', 'IDS_BTN_FININSH', 'IDS_INSTAL_EQUAL_WARNING',
           'IDS_INSTAL_HIGHER_WARNING', 'IDS_INSTANCE_EXISTED', 'IDS_TIP_INSTALLING_PRODUCT',
           'IDS_TIP_UNINSTALLING_PRODUCT', 'IDS_INSTALL_OK', 'IDS_INSTALL_FAILED', 'IDS_UNINSTALL_OK',
           'IDS_UNINSTALL_FAILED', 'IDS_NEED_ADMIN']
placeholder = {'File': '$[src]', 'DelFile': '$[src]', 'KillProcess': '$[pname]', 'StartProcess': '$[src]',
               'AddRegister': '$[path]', 'DelRegister': '$[path]', 'SetAppTaskScheduler': '$[name]',
               'RegCertFile': '$[src]', 'UnRegCertFile': '$[src]', 'AddTrustedSite': '$[url]',
               'DelTrustedSite': '$[url]', 'DelDir': '$[src]'}
out = ['<?xml version="1.0" encoding="utf-8"?>', '<Config>', '  <SetupInfo>',
       '    <ProductCode>{2B7C0E4A-5F1D-4C3B-9A8E-1D2C3B4A5F60}</ProductCode>',
       '    <ProductName>Example Viewer</ProductName>', '    <Publisher>Example</Publisher>',
       '    <Version>3.1.0.7</Version>', '    <InstallDir>$(pf32)\\Example\\Viewer</InstallDir>', '  </SetupInfo>',
       '  <CustomInfo>',
       '    <UninstallKey>SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$(ProductCode)</UninstallKey>',
       '  </CustomInfo>', '  <ActionDescString>']
for kind in sorted(kinds):
    text = placeholder[kind]
    out.append(f'    <{kind}><zh_cn>{text}</zh_cn><en_us>{text}</en_us><zh_tw>{text}</zh_tw></{kind}>')
out += ['  </ActionDescString>', '  <CustomString>']
out += [f'    <{s}><zh_cn>文字</zh_cn><en_us>Text</en_us><zh_tw>文字</zh_tw></{s}>' for s in strings]
out.append('  </CustomString>')
for name in ('Insall', 'Uninstall'):
    out.append(f'  <Action name="{name}">')
    out += ['    ' + line for line in lists[name]]
    out.append('  </Action>')
out += ['  <Action name="Install Finish"/>', '  <Action name="Uninstall Finish"/>', '</Config>', '']
open(script, 'w', encoding='utf-8').write('\n'.join(out))
PY
"$kit" check "$p" >"$work/out" 2>&1; rc=$?
if [ $rc = 0 ] && [ "$(tail -n1 "$work/out")" = "0 errors, 0 warnings" ]; then ok "the guide's recipes check clean"; else
  bad "the guide's recipes check clean (exit $rc)" "$work/out"; fi
# Every recipe's steps: 28 today.
steps=$(awk '/<Action name="(Insall|Uninstall)">/ { on = 1; next } /<\/Action>/ { on = 0 } on' "$p/PackageFiles/SetupScript.xml" | wc -l)
if [ "$steps" -ge 28 ]; then ok "the recipes' steps were all taken ($steps)"; else bad "the recipes' steps were all taken ($steps)"; fi

echo "$pass passed, $fail failed"
[ "$fail" = 0 ]
