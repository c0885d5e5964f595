#!/usr/bin/env bash
# The script reference's worked example (docs/examples/full-product): it
# checks clean; its plans run in every language on both bitnesses and show
# what the reference says the example does (the uninstall entry deployment
# tools read, the root certificate in and out, the logon task, shortcuts
# named alike in every language and deleted again, the shared vendor key
# deleted only when empty); the schema accepts it; its certificate is one
# DER certificate; the excerpts the reference shows are the file's own
# lines; and the reference's links between its sections lead somewhere.
# usage: reference_example_test.sh SETUPKIT SOURCE_DIR   (prints "N passed, N failed")
set -uo pipefail
kit=${1:?setupkit}; src=${2:?source dir}
example=$src/docs/examples/full-product
work=$(mktemp -d /tmp/reference_example.XXXXXX)
trap 'rm -rf "$work"' EXIT
pass=0; fail=0
ok() { echo "ok   $1"; pass=$((pass+1)); }
bad() { echo "FAIL $1"; fail=$((fail+1)); [ -n "${2:-}" ] && sed 's/^/     /' "$2"; }

"$kit" check "$example" >"$work/out" 2>&1; rc=$?
if [ $rc = 0 ] && [ "$(cat "$work/out")" = "0 errors, 0 warnings" ]; then ok "check: 0 errors, 0 warnings"
else bad "check: 0 errors, 0 warnings (exit $rc)" "$work/out"; fi

# The packed form checks like the folder.
if "$kit" package "$example" -o "$work/example.pkg" >"$work/out" 2>&1 &&
   "$kit" check "$work/example.pkg" >>"$work/out" 2>&1 && grep -qx "0 errors, 0 warnings" "$work/out"; then
  ok "check of the example's package: 0 errors, 0 warnings"
else bad "check of the example's package: 0 errors, 0 warnings" "$work/out"; fi

# An editor validating with the schema accepts it too.
if command -v xmllint >/dev/null; then
  if xmllint --noout --schema "$src/docs/SetupScript.xsd" "$example/PackageFiles/SetupScript.xml" >"$work/out" 2>&1
  then ok "the schema accepts the example"; else bad "the schema accepts the example" "$work/out"; fi
else
  echo "skip schema validation: no xmllint (libxml2-utils)"
fi

cert=$example/PackageFiles/Cert/BrightwaterRoot.cer
if openssl x509 -inform DER -in "$cert" -noout -text >"$work/cert" 2>&1 &&
   grep -q "CA:TRUE" "$work/cert" &&
   [ "$(openssl x509 -inform DER -in "$cert" -outform DER | cmp - "$cert" && echo same)" = same ]; then
  ok "the root certificate is one DER-encoded CA certificate"
else bad "the root certificate is one DER-encoded CA certificate" "$work/cert"; fi

# Every target's plan, as JSON, for both lists.
day_before=$(date +%Y%m%d)
planned=1
for lang in en_US zh_CN zh_TW; do
  for os in 32 64; do
    for mode in install uninstall; do
      if ! "$kit" plan "$example" --lang $lang --os $os --mode $mode --json \
           >"$work/plan-$lang-$os-$mode.json" 2>"$work/err"; then
        planned=0; bad "plan $lang/$os-bit $mode runs" "$work/err"
      fi
    done
  done
done
[ $planned = 1 ] && ok "plan runs in every language on both bitnesses, install and uninstall"

# What the reference says of the example, asserted on the plans; each
# failed assertion is one line naming the target.
python3 - "$work" "$day_before" "$(date +%Y%m%d)" >"$work/facts" 2>&1 <<'PY'
import json, sys
work, days = sys.argv[1], set(sys.argv[2:])
code = '{3B7A9C21-64D0-4F8E-A1C5-7D2E90B4F613}'
entry_key = 'SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\' + code
cert = 'PackageFiles\\Cert\\BrightwaterRoot.cer'
failures = []
def expect(cond, target, what):
    if not cond: failures.append(f'{target}: {what}')

def steps(path, name):
    plan = json.load(open(path, encoding='utf-8'))
    lists = {l['name']: l for l in plan['lists']}
    return plan, lists[name]['steps'] if name in lists else None

def link(a):  # the path of a shortcut the install makes
    parts = [a['RootPath']] + ([a['SubDirName']] if a.get('SubDirName') else []) + [a['Name']]
    p = '\\'.join(parts)
    return p if p.lower().endswith('.lnk') else p + '.lnk'

shortcut_names = {}
for lang in ('en_US', 'zh_CN', 'zh_TW'):
    for bits in ('32', '64'):
        target = f'{lang}/{bits}-bit'
        plan, ins = steps(f'{work}/plan-{lang}-{bits}-install.json', 'Insall')
        _, unins = steps(f'{work}/plan-{lang}-{bits}-uninstall.json', 'Uninstall')
        expect(ins is not None and unins is not None, target, 'both main lists are there')
        if ins is None or unins is None: continue
        expect(all(s['known'] for s in ins + unins), target, 'every element is a known kind')
        pf = 'C:\\Program Files (x86)' if bits == '64' else 'C:\\Program Files'
        install_dir = pf + '\\Brightwater\\Ledger Sync'

        # Files into the install folder, the installer as its uninstaller.
        dests = [s['attributes']['Dest'] for s in ins if s['element'] == 'File']
        expect(dests and all(d.startswith(install_dir + '\\') for d in dests), target,
               f'every File goes into {install_dir}: {dests}')
        expect(install_dir + '\\Uninstall.exe' in dests, target, 'the uninstaller is installed')

        # The uninstall entry: HKLM, the 32-bit view, the values tools read.
        values = {}
        for s in ins:
            a = s['attributes']
            if s['element'] == 'AddRegister' and a.get('SubKey') == entry_key:
                expect(a.get('Root') == 'HKEY_LOCAL_MACHINE', target, 'the entry is under HKEY_LOCAL_MACHINE')
                expect(a.get('Key64', 'false').lower() != 'true', target, 'the entry is in the 32-bit view')
                values[a['ValueName']] = a['ValueData']
        uninstaller = '"' + install_dir + '\\Uninstall.exe"'
        wanted = {'DisplayName': 'Ledger Sync', 'DisplayVersion': '3.2.0.14', 'Publisher': 'Brightwater Software',
                  'InstallLocation': install_dir, 'UninstallString': uninstaller,
                  'QuietUninstallString': uninstaller + ' /QUIET'}
        for name, data in wanted.items():
            expect(values.get(name) == data, target, f'{name} is {data!r}, not {values.get(name)!r}')
        expect(values.get('InstallDate') in days, target,
               f"InstallDate is the day of the run, yyyymmdd: {values.get('InstallDate')!r}")
        last = ins[-1]['attributes']
        expect(ins[-1]['element'] == 'AddRegister' and last.get('ValueName') == 'DisplayVersion', target,
               'DisplayVersion is the install list\'s last step')
        gone = unins[-1]
        expect(gone['element'] == 'DelRegister' and gone['attributes'].get('SubKey') == entry_key and
               not gone['attributes'].get('ValueName'), target, 'the uninstall list deletes the entry last')

        # The root certificate: into the machine's ROOT store, out again.
        added = [s['attributes'] for s in ins if s['element'] == 'RegCertFile']
        removed = [s['attributes'] for s in unins if s['element'] == 'UnRegCertFile']
        expect(len(added) == 1 and added[0]['Src'].endswith(cert) and added[0]['StoreName'] == 'ROOT', target,
               f'one RegCertFile of {cert} into ROOT: {added}')
        expect(len(removed) == 1 and added and removed[0].get('Src') == added[0]['Src'] and
               removed[0].get('StoreName') == 'ROOT', target, f'UnRegCertFile takes the same file out of ROOT: {removed}')

        # The logon task, created and deleted under one name.
        made = [s['attributes'] for s in ins if s['element'] == 'SetAppTaskScheduler']
        deleted = [s['attributes'] for s in unins if s['element'] == 'SetAppTaskScheduler']
        expect(len(made) == 1 and made[0].get('Type') == 'Create' and made[0].get('Trigger') == 'logon' and
               made[0].get('AppPath', '').startswith(install_dir + '\\'), target, f'a logon task is created: {made}')
        expect(len(deleted) == 1 and made and deleted[0].get('Type') == 'Delete' and
               deleted[0].get('Name') == made[0].get('Name'), target, f'the same task is deleted: {deleted}')

        # Shortcuts: deleted by the uninstall of the same target, named alike everywhere.
        links = [link(s['attributes']) for s in ins if s['element'] == 'CreateShortcut']
        dels = {s['attributes']['Src'] for s in unins if s['element'] == 'DelFile'}
        expect(len(links) == 2, target, f'two shortcuts: {links}')
        for l in links:
            expect(l in dels, target, f'the uninstall deletes the shortcut {l}')
        shortcut_names.setdefault(bits, set()).add(tuple(links))

        # The vendor key only when empty, the vendor folder only when empty.
        vendor = [s['attributes'] for s in unins
                  if s['element'] == 'DelRegister' and s['attributes'].get('SubKey') == 'SOFTWARE\\Brightwater']
        expect(len(vendor) == 1 and vendor[0].get('IfEmpty') == 'true', target,
               f'the vendor key is deleted with IfEmpty="true": {vendor}')
        dirs = {s['attributes']['Src']: s['attributes'].get('CheckIsEmpty') for s in unins if s['element'] == 'DelDir'}
        expect(dirs.get(pf + '\\Brightwater') == 'true', target, 'the vendor folder goes only when empty')
        expect(dirs.get(install_dir) == 'false', target, 'the install folder goes with all in it')

for bits, names in shortcut_names.items():
    expect(len(names) == 1, f'{bits}-bit', f'the shortcuts are named alike in every language: {names}')

for f in failures: print(f)
sys.exit(1 if failures else 0)
PY
if [ $? = 0 ]; then ok "the plans do what the reference says the example does"
else bad "the plans do what the reference says the example does" "$work/facts"; fi

# Each xml excerpt of the reference's worked example is a run of the
# script's own lines.
python3 - "$src/docs/script-reference.md" "$example/PackageFiles/SetupScript.xml" >"$work/excerpts" 2>&1 <<'PY'
import re, sys
doc = open(sys.argv[1], encoding='utf-8').read()
script = open(sys.argv[2], encoding='utf-8').read()
section = doc.split('\n## A worked example\n', 1)
if len(section) != 2: sys.exit('no section "A worked example"')
body = section[1].split('\n## ', 1)[0]
blocks = re.findall(r'```xml\n(.*?)\n```', body, re.S)
if len(blocks) < 3: sys.exit(f'{len(blocks)} xml excerpts, expected the facts and both main lists')
missing = [b.split('\n', 1)[0] for b in blocks if '\n' + b + '\n' not in '\n' + script + '\n']
if missing: sys.exit('excerpts not in the script, starting: ' + '; '.join(missing))
PY
if [ $? = 0 ]; then ok "the reference's excerpts are the example's own lines"
else bad "the reference's excerpts are the example's own lines" "$work/excerpts"; fi

# Every link inside the reference leads to one of its headings (named as
# Markdown viewers name them: lower case, punctuation dropped, blanks as -).
python3 - "$src/docs/script-reference.md" >"$work/links" 2>&1 <<'PY'
import re, sys
doc = open(sys.argv[1], encoding='utf-8').read()
text = re.sub(r'```.*?```', '', doc, flags=re.S)
slugs = {re.sub(r'[^\w\- ]', '', h.strip().lower()).replace(' ', '-')
         for h in re.findall(r'^#+ (.*)$', text, re.M)}
broken = sorted(set(re.findall(r'\]\(#([^)]*)\)', text)) - slugs)
if broken: sys.exit('links to no heading: ' + ', '.join(broken))
PY
if [ $? = 0 ]; then ok "every link inside the reference leads to a heading"
else bad "every link inside the reference leads to a heading" "$work/links"; fi

echo "$pass passed, $fail failed"
[ $fail = 0 ]
