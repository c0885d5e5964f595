#!/usr/bin/env bash
# setupkit winget end to end: the example product packed into an installer,
# its manifest read back with Debian's YAML library (python3-yaml) and held
# against a table of the fields winget needs, their types and values; the
# SHA-256 against sha256sum; texts that need quoting in YAML; and the usage
# errors (exit 2) and failures (exit 1), each with nothing on stdout.
# usage: setupkit_winget_test.sh SETUPKIT SOURCE_DIR   (prints "N passed, N failed")
set -uo pipefail
kit=${1:?setupkit}; src=${2:?source dir}
work=$(mktemp -d /tmp/setupkit_winget.XXXXXX)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/cli_checks.sh"
# Debian's python3 with Debian's YAML library, whatever python3 PATH finds.
yaml_python=/usr/bin/python3
if ! "$yaml_python" -c 'import yaml' 2>/dev/null; then
  echo "FAIL no YAML library for $yaml_python: install python3-yaml"; echo "0 passed, 1 failed"; exit 1
fi

setup=$work/TollgateDemoSetup.exe
url=https://downloads.example.com/tollgate/TollgateDemoSetup.exe
check "pack the example product" run 0 pack "$src/examples/product" --engine "$(engine_for_packing)" -o "$setup"
check "--help shows winget" bash -c "\"$kit\" --help | grep -q 'setupkit winget SETUP.exe --id PUBLISHER.PACKAGE --url'"
check "winget: exit 0" run 0 winget "$setup" --id ExampleSecurity.TollgateDemo --url "$url"
check "  ... nothing on stderr" test ! -s "$work/err"
cp "$work/out" "$work/manifest.yaml"

# The manifest's fields: path | YAML type | value ("-": any of that type).
sha=$(sha256sum "$setup" | cut -d' ' -f1 | tr a-f A-F)
fields() {
cat <<FIELDS
ManifestVersion|str|1.6.0
ManifestType|str|singleton
PackageIdentifier|str|ExampleSecurity.TollgateDemo
PackageVersion|str|2.0.0.1
PackageLocale|str|en-US
Publisher|str|Example Security
PackageName|str|Tollgate Demo
License|str|Proprietary
ShortDescription|str|Tollgate Demo
Installers|list|-
Installers.0.Architecture|str|x86
Installers.0.InstallerType|str|exe
Installers.0.InstallerUrl|str|$url
Installers.0.InstallerSha256|str|$sha
Installers.0.ProductCode|str|{6F1C2A30-5B7E-4C1D-9A8E-2D3F4B5C6D7E}
Installers.0.Scope|str|machine
Installers.0.InstallModes|list|-
Installers.0.InstallerSwitches.Silent|str|/QUIET
Installers.0.InstallerSwitches.SilentWithProgress|str|/PASSIVE
Installers.0.InstallerSwitches.Log|str|/LOG="<LOGPATH>"
Installers.0.InstallerSwitches.InstallLocation|str|/DIR="<INSTALLPATH>"
Installers.0.ExpectedReturnCodes|list|-
Installers.0.ExpectedReturnCodes.0.InstallerReturnCode|int|1602
Installers.0.ExpectedReturnCodes.0.ReturnResponse|str|cancelledByUser
Installers.0.ExpectedReturnCodes.1.InstallerReturnCode|int|1618
Installers.0.ExpectedReturnCodes.1.ReturnResponse|str|installInProgress
Installers.0.ExpectedReturnCodes.2.InstallerReturnCode|int|1638
Installers.0.ExpectedReturnCodes.2.ReturnResponse|str|downgrade
Installers.0.ExpectedReturnCodes.3.InstallerReturnCode|int|1639
Installers.0.ExpectedReturnCodes.3.ReturnResponse|str|invalidParameter
Installers.0.ExpectedReturnCodes.4.InstallerReturnCode|int|3010
Installers.0.ExpectedReturnCodes.4.ReturnResponse|str|rebootRequiredToFinish
Installers.0.AppsAndFeaturesEntries|list|-
Installers.0.AppsAndFeaturesEntries.0.DisplayName|str|Tollgate Demo
Installers.0.AppsAndFeaturesEntries.0.Publisher|str|Example Security
Installers.0.AppsAndFeaturesEntries.0.DisplayVersion|str|2.0.0.1
Installers.0.AppsAndFeaturesEntries.0.ProductCode|str|{6F1C2A30-5B7E-4C1D-9A8E-2D3F4B5C6D7E}
Installers.0.AppsAndFeaturesEntries.0.InstallerType|str|exe
FIELDS
}
fields >"$work/fields"
# Each field as one ok or FAIL line; then what holds of the manifest as a
# whole: one installer, the return codes within the schema's responses,
# 1603 left to winget's reading of a failure, the identifier as the schema
# matches it.
"$yaml_python" - "$work/manifest.yaml" "$work/fields" >"$work/verdicts" 2>&1 <<'PY'
import re, sys, yaml
manifest = yaml.safe_load(open(sys.argv[1], encoding='utf-8'))
types = {'str': str, 'int': int, 'list': list}
def at(path):
    node = manifest
    for part in path.split('.'):
        node = node[int(part)] if isinstance(node, list) else node[part]
    return node
for line in open(sys.argv[2], encoding='utf-8').read().splitlines():
    path, kind, value = line.split('|', 2)
    try:
        found = at(path)
    except (KeyError, IndexError, TypeError):
        print(f'FAIL field {path}: missing'); continue
    # bool is an int to Python; the manifest's numbers must be plain ints.
    good = type(found) is types[kind] and (value == '-' or str(found) == value)
    print(('ok   ' if good else 'FAIL ') + f'field {path}: {kind} {value}' + ('' if good else f', found {found!r}'))
installer = manifest['Installers'][0]
codes = [c['InstallerReturnCode'] for c in installer['ExpectedReturnCodes']]
responses = {'packageInUse', 'packageInUseByApplication', 'installInProgress', 'fileInUse', 'missingDependency',
             'diskFull', 'insufficientMemory', 'invalidParameter', 'noNetwork', 'contactSupport',
             'rebootRequiredToFinish', 'rebootRequiredForInstall', 'rebootInitiated', 'cancelledByUser',
             'alreadyInstalled', 'downgrade', 'blockedByPolicy', 'systemNotSupported', 'custom'}
checks = [
    ('one installer', len(manifest['Installers']) == 1),
    ('every ReturnResponse is one of the schema', all(c['ReturnResponse'] in responses
                                                     for c in installer['ExpectedReturnCodes'])),
    ('1603 and 0 are not declared, no InstallerSuccessCodes',
     1603 not in codes and 0 not in codes and 'InstallerSuccessCodes' not in installer),
    ('InstallModes interactive, silent, silentWithProgress',
     installer['InstallModes'] == ['interactive', 'silent', 'silentWithProgress']),
    ('the identifier matches the schema\'s pattern',
     re.fullmatch(r'[^.\s\\/:*?"<>|\x01-\x1f]{1,32}(\.[^.\s\\/:*?"<>|\x01-\x1f]{1,32}){1,7}',
                  manifest['PackageIdentifier']) is not None),
    ('the SHA-256 is 64 upper-case hexadecimal digits',
     re.fullmatch('[0-9A-F]{64}', installer['InstallerSha256']) is not None),
]
for name, good in checks:
    print(('ok   ' if good else 'FAIL ') + name)
PY
cat "$work/verdicts"
pass=$((pass + $(grep -c '^ok ' "$work/verdicts"))); fail=$((fail + $(grep -vc '^ok ' "$work/verdicts")))

# --license and --description as given, also texts YAML would read
# otherwise unquoted: a colon and blank, a hash, quotes, a backslash.
reads_back() { # field, text
  "$yaml_python" -c 'import sys, yaml; m = yaml.safe_load(open(sys.argv[1], encoding="utf-8")); sys.exit(m[sys.argv[2]] != sys.argv[3])' \
    "$work/out" "$1" "$2"
}
description='Tolls: "fast" # checked \ at the gate'
check "--license and --description: exit 0" \
  run 0 winget "$setup" --id ExampleSecurity.TollgateDemo --url "$url" --license 'MIT: see LICENSE' --description "$description"
check "  ... License as given" reads_back License 'MIT: see LICENSE'
check "  ... ShortDescription as given, quotes and all" reads_back ShortDescription "$description"
check "an identifier of eight parts" run 0 winget "$setup" --id A.B.C.D.E.F.G.H --url "$url"
check "an identifier of letters beyond ASCII" run 0 winget "$setup" --id Société.Péage --url "$url"
check "an address in capitals" run 0 winget "$setup" --id Example.Tollgate --url HTTPS://downloads.example.com/s.exe

# Usage errors: exit 2, a line saying why, nothing on stdout.
"$kit" package "$src/examples/product" -o "$work/product.pkg" >/dev/null 2>&1
long=$(printf 'x%.0s' $(seq 33))
while IFS='|' read -r what code message args; do
  eval "set -- $args"
  if run "$code" "$@" && grep -qF -- "$message" "$work/err" && [ ! -s "$work/out" ]; then
    echo "ok   refused: $what"; pass=$((pass+1))
  else
    echo "FAIL refused: $what (wanted exit $code and: $message)"; sed 's/^/     /' "$work/err"; fail=$((fail+1))
  fi
done <<CASES
no --id|2|winget needs --id PUBLISHER.PACKAGE|winget "$setup" --url "$url"
no --url|2|winget needs --url https://|winget "$setup" --id Example.Tollgate
no installer|2|winget needs exactly one SETUP.exe|winget --id Example.Tollgate --url "$url"
an identifier of one part|2|--id 'Tollgate' has one part; winget wants Publisher.Package|winget "$setup" --id Tollgate --url "$url"
an identifier with an empty part|2|--id 'Example..Tollgate' has an empty part|winget "$setup" --id Example..Tollgate --url "$url"
an identifier ending in a full stop|2|has an empty part|winget "$setup" --id Example.Tollgate. --url "$url"
an identifier with a blank|2|--id 'Example Security.Tollgate' holds U+0020, which a package identifier may not|winget "$setup" --id 'Example Security.Tollgate' --url "$url"
an identifier with a colon|2|holds ':'|winget "$setup" --id 'Example:Security.Tollgate' --url "$url"
an identifier of nine parts|2|has 9 parts, more than 8|winget "$setup" --id A.B.C.D.E.F.G.H.I --url "$url"
an identifier with a part of 33 characters|2|has a part of more than 32 characters|winget "$setup" --id Example.$long --url "$url"
an http address|2|--url 'http://downloads.example.com/s.exe' is no https address|winget "$setup" --id Example.Tollgate --url http://downloads.example.com/s.exe
an address without a host|2|names no host|winget "$setup" --id Example.Tollgate --url https:///s.exe
an address with a blank|2|holds a blank|winget "$setup" --id Example.Tollgate --url 'https://example.com/Tollgate Setup.exe'
a license of two characters|2|--license "ab" has 2 characters; License takes 3 to 512|winget "$setup" --id Example.Tollgate --url "$url" --license ab
an empty description|2|--description "" has 0 characters; ShortDescription takes 3 to 256|winget "$setup" --id Example.Tollgate --url "$url" --description ''
--id given to another command|2|--id, --url, --license and --description belong to winget|list "$setup" --id Example.Tollgate
a bare package|1|not an installer: winget runs a SETUP.exe|winget "$work/product.pkg" --id Example.Tollgate --url "$url"
a file that is not there|1|cannot open|winget "$work/none.exe" --id Example.Tollgate --url "$url"
CASES

# docs/deployment.md names the return codes and responses the manifest has.
check "docs/deployment.md lists the manifest's return codes" "$yaml_python" -c '
import sys, yaml
doc = open(sys.argv[2], encoding="utf-8").read()
codes = yaml.safe_load(open(sys.argv[1], encoding="utf-8"))["Installers"][0]["ExpectedReturnCodes"]
listed = ", ".join("%d `%s`" % (c["InstallerReturnCode"], c["ReturnResponse"]) for c in codes)
sys.exit(listed.replace(", 3010", " and 3010") not in doc.replace(", 3010", " and 3010"))
' "$work/manifest.yaml" "$src/docs/deployment.md"

echo "$pass passed, $fail failed"
[ $fail = 0 ]
