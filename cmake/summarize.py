#!/usr/bin/env python3
"""Adds up a test run: GoogleTest cases from each build's XML reports, and
every other CTest entry (fuzz replays, checks) from CTest's JUnit files.
Prints a line per build and ends with 'N passed, N failed'."""
import glob
import os
import sys
import xml.etree.ElementTree as ET


def gtest_counts(build):
    counts = {}
    for path in glob.glob(os.path.join(build, "test-reports", "*.xml")):
        name = os.path.splitext(os.path.basename(path))[0]
        try:
            root = ET.parse(path).getroot()
        except ET.ParseError:
            continue
        total = int(root.get("tests", 0)) - int(root.get("disabled", 0))
        skipped = sum(1 for _ in root.iter("skipped"))
        failed = int(root.get("failures", 0)) + int(root.get("errors", 0))
        counts[name] = (total - failed - skipped, failed, skipped)
    return counts


def main(builds):
    passed = failed = skipped = 0
    for build in builds:
        junit = os.path.join(build, "ctest-junit.xml")
        if not os.path.exists(junit):
            print(f"{build}: no test results")
            failed += 1
            continue
        gtests = gtest_counts(build)
        b_pass = b_fail = b_skip = 0
        for case in ET.parse(junit).getroot().iter("testcase"):
            name = case.get("name")
            ok = case.get("status") in ("run", "passed") and case.find("failure") is None
            if name in gtests:
                p, f, s = gtests[name]
                # A program that crashed after some cases still failed as a whole.
                b_pass += p; b_fail += f + (0 if ok or f else 1); b_skip += s
            elif ok:
                b_pass += 1
            else:
                b_fail += 1
        print(f"{os.path.basename(build)}: {b_pass} passed, {b_fail} failed, {b_skip} skipped")
        passed += b_pass; failed += b_fail; skipped += b_skip
    print(f"{passed} passed, {failed} failed" + (f", {skipped} skipped" if skipped else ""))
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
