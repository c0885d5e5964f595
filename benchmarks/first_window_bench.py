#!/usr/bin/env python3
"""How soon an interactive run shows its wizard, against a message box.

Packs the product of install_bench.py (about 2,000 files, 256 MiB) onto the
engine and times, alternating and after one warm-up run each, in the same
Wine prefix, from the start of the process to its first visible top-level
window (`first_window.exe`, which then closes that window as the title
bar's close box does):
  message_box.exe        a program that shows one message box (the reference)
  bench-setup.exe        the installer, interactive (its welcome page)
  bench-nsis.exe         (32-bit bench only) the same files as an NSIS
                         installer (its first page)
It prints the medians and the ratios setup/message box (goal <= 1.5) and
setup/NSIS.

The 32-bit engine runs on the 32-bit bench (cmake/bench32.sh, started
first); --bench wine64 runs the 64-bit one. Both need the virtual display:
export DISPLAY=$(bash cmake/wine-prefix.sh display) after
`bash cmake/wine-prefix.sh start`.

usage: benchmarks/first_window_bench.py [--bench bench32|wine64] [--runs 5] [--mib 256] [--files 2000]
"""
import os
import re
import shutil
import statistics
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import install_bench  # noqa: E402

ROOT = install_bench.ROOT


def main():
    args = install_bench.parse_arguments()
    if not os.environ.get("DISPLAY"):
        sys.exit("DISPLAY is not set: start the virtual display (bash cmake/wine-prefix.sh start) and export it")
    bench = install_bench.Bench(args.bench)
    tools = os.path.dirname(bench.engine)
    work = os.path.join(bench.drive_c, "bench")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    try:
        product = os.path.join(work, "product")
        install_bench.make_product(product, args.mib << 20, args.files)
        installer = os.path.join(work, "bench-setup.exe")
        subprocess.run([args.setupkit, "pack", product, "--engine", bench.engine, "-o", installer], check=True,
                       stdout=subprocess.DEVNULL)
        nsis = (install_bench.make_nsis_installer(product, os.path.join(work, "bench-nsis.exe"))
                if args.bench == "bench32" else None)
        shutil.rmtree(product)
        for tool in ("first_window.exe", "message_box.exe"):
            shutil.copy(os.path.join(tools, tool), os.path.join(work, tool))
        print("product: %d files, %d MiB; installer %.1f MiB (%s engine)" %
              (args.files, args.mib, os.path.getsize(installer) / 2**20, args.bench))

        def first_window(program):
            out = subprocess.run(bench.command + ["C:\\bench\\first_window.exe", program], capture_output=True,
                                 text=True, env=dict(os.environ, WINEPREFIX=bench.prefix, WINEDEBUG="-all"))
            m = re.search(r"first window ([\d.]+) ms", out.stdout)
            if out.returncode != 0 or not m:
                sys.exit("%s showed no window (exit %d): %s" % (program, out.returncode, out.stdout + out.stderr))
            return float(m.group(1)) / 1000

        results = {"message box": [], "setup": []}
        if nsis:
            results["NSIS"] = []
        for run in range(args.runs + 1):  # run 0 warms up and is dropped
            t_box = first_window("C:\\bench\\message_box.exe")
            t_setup = first_window("C:\\bench\\bench-setup.exe")
            t_nsis = first_window("C:\\bench\\bench-nsis.exe") if nsis else None
            if run:
                results["message box"].append(t_box)
                results["setup"].append(t_setup)
                if nsis:
                    results["NSIS"].append(t_nsis)
        med = {k: statistics.median(v) for k, v in results.items()}
        for k, v in results.items():
            print("%-11s first window median %.3f s  (runs: %s)" % (k, med[k], " ".join("%.3f" % x for x in v)))
        print("first window ratio setup/message box = %.2f (goal <= 1.5)" % (med["setup"] / med["message box"]))
        if nsis:
            print("first window ratio setup/NSIS = %.2f" % (med["setup"] / med["NSIS"]))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
