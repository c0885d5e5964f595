#!/usr/bin/env python3
"""Checks that each module folder includes only folders below it:
base < sysops < script, package < actions, browser < context < app
(folders on one rung are peers and do not include each other). tools/ may
include every module. Prints each offending include as FILE:LINE and exits 1
when there is one."""
import os
import re
import sys

RANK = {"base": 0, "sysops": 1, "script": 2, "package": 2, "actions": 3, "browser": 3,
        "context": 4, "app": 5, "tools": 6}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/')


def main(root):
    bad = checked = 0
    for folder, rank in RANK.items():
        for dirpath, _, files in os.walk(os.path.join(root, folder)):
            for name in sorted(files):
                if not name.endswith((".h", ".cpp", ".inc")):
                    continue
                path = os.path.join(dirpath, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m or m.group(1) not in RANK:
                            continue
                        checked += 1
                        target = m.group(1)
                        if target != folder and RANK[target] >= rank:
                            rel = os.path.relpath(path, root)
                            print(f"{rel}:{number}: {folder}/ may not include {target}/")
                            bad += 1
    print(f"{checked} includes checked, {bad} against the layers")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "."))
