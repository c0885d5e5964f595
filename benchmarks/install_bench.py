#!/usr/bin/env python3
"""A silent install against Wine's own xcopy, on the same tree and prefix.

Generates a product of about 2,000 files (256 MiB, nested folders; the tree
of package_bench.py) whose script copies its data folder into the install
folder, packs it with `setupkit pack` onto the engine, and times, alternating
and after one warm-up run each, in the same Wine prefix:
  setup.exe /S /LOG=...          (then the product is removed again)
  xcopy /E /I /Q TREE TARGET     (the same files from a folder on the same disk)
  bench-nsis.exe /S              (32-bit bench only: the same files as an
                                 uncompressed NSIS installer, by makensis)
  bench-unchecked.exe /S         (the installer without its package checksum)
It prints the medians, the install/xcopy ratio (goal <= 0.75 on the 64-bit
bench, where both run natively), the install/NSIS ratio (goal <= 0.5), the
checksum's cost (with/without, goal <= 1.05), the phases of
the engine's last run read from its log, and the engine's peak private
memory (anonymous resident memory of the Wine process, sampled in an install
that is not timed) against the package size (goal <= package + 32 MiB).

The 32-bit engine runs on the 32-bit bench (cmake/bench32.sh, started
first); --bench wine64 runs the 64-bit engine on the 64-bit bench
(cmake/wine-prefix.sh, started first, DISPLAY set).

usage: benchmarks/install_bench.py [--bench bench32|wine64] [--runs 5] [--mib 256] [--files 2000]
"""
import argparse
import datetime
import os
import re
import shutil
import statistics
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import package_bench  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

EXAMPLE = os.path.join(ROOT, "examples", "product", "PackageFiles", "SetupScript.xml")


def bench_script():
    """The example product's script and texts, with one File action that
    copies the data folder into the install folder."""
    with open(EXAMPLE, encoding="utf-8") as f:
        text = f.read()
    text = re.sub(r"<ProductCode>.*?</ProductCode>", "<ProductCode>{5A0B3C1D-2E4F-4A6B-8C7D-9E0F1A2B3C4D}</ProductCode>", text)
    text = re.sub(r"<InstallDir>.*?</InstallDir>", lambda m: "<InstallDir>C:\\bench\\installed</InstallDir>", text)
    actions = text.index('<Action name="Insall">')
    return text[:actions] + (
        '<Action name="Insall">\n'
        '    <File Src="$(srcroot)PackageFiles\\Data\\" Dest="$(InstallDir)\\Data\\"/>\n'
        '  </Action>\n  <Action name="Install Finish"/>\n'
        '  <Action name="Uninstall"/>\n  <Action name="Uninstall Finish"/>\n</Config>\n')


def make_product(folder, total, files):
    package_bench.TOTAL = total
    package_bench.FILES = files
    package_bench.make_tree(folder)
    files_dir = os.path.join(folder, "PackageFiles")
    os.makedirs(os.path.join(files_dir, "Data"))
    for name in os.listdir(files_dir):
        if name not in ("Data", "SetupScript.xml"):
            os.rename(os.path.join(files_dir, name), os.path.join(files_dir, "Data", name))
    with open(os.path.join(files_dir, "SetupScript.xml"), "w", encoding="utf-8") as f:
        f.write(bench_script())


def make_nsis_installer(product, output):
    """The same data folder as an NSIS installer (uncompressed, as the
    package is) that installs it into C:\\bench\\nsis-installed; None where
    makensis is missing. NSIS installers are 32-bit programs: they run on the
    32-bit bench only."""
    makensis = shutil.which("makensis")
    if not makensis:
        return None
    data = os.path.join(product, "PackageFiles", "Data")
    script = os.path.join(os.path.dirname(output), "bench-nsis.nsi")
    with open(script, "w", encoding="utf-8") as f:
        f.write('Unicode true\nSetCompress off\nRequestExecutionLevel admin\n'
                'OutFile "%s"\nInstallDir "C:\\bench\\nsis-installed"\n'
                'Page directory\nPage instfiles\n'
                'Section\n  SetOutPath "$INSTDIR\\Data"\n  File /r "%s/*"\nSectionEnd\n' % (output, data))
    subprocess.run([makensis, "-V1", script], check=True, stdout=subprocess.DEVNULL)
    return output


class Bench:
    def __init__(self, kind):
        self.kind = kind
        if kind == "bench32":
            self.engine = os.path.join(ROOT, "build", "win32", "bin", "setup.exe")
            self.prefix = os.path.join(ROOT, "build", "win32", "wineprefix")
            self.command = ["bash", os.path.join(ROOT, "cmake", "bench32.sh"), "wine"]
        else:
            self.engine = os.path.join(ROOT, "build", "win64", "bin", "setup.exe")
            self.prefix = os.environ.get("WINEPREFIX", os.path.join(ROOT, "build", "win64", "wineprefix"))
            # The project's own Wine runner: Debian's wine64 package has no
            # `wine` command on PATH.
            self.command = ["bash", os.path.join(ROOT, "cmake", "wine-run.sh")]
        self.drive_c = os.path.join(self.prefix, "drive_c")

    def run(self, args, sample_memory=False):
        """Runs a Windows command line; returns (seconds, peak anonymous KiB)."""
        start = time.perf_counter()
        proc = subprocess.Popen(self.command + args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                env=dict(os.environ, WINEPREFIX=self.prefix, WINEDEBUG="-all"))
        peak = [0]
        if sample_memory:
            stop = threading.Event()
            sampler = threading.Thread(target=sample_anon, args=(stop, peak))
            sampler.start()
        code = proc.wait()
        seconds = time.perf_counter() - start
        if sample_memory:
            stop.set()
            sampler.join()
        return seconds, peak[0], code


def sample_anon(stop, peak):
    """Largest RssAnon of any process whose command line names setup.exe."""
    while not stop.is_set():
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                with open("/proc/%s/cmdline" % pid, "rb") as f:
                    if b"bench-setup.exe" not in f.read():
                        continue
                with open("/proc/%s/status" % pid) as f:
                    for line in f:
                        if line.startswith("RssAnon:"):
                            peak[0] = max(peak[0], int(line.split()[1]))
            except OSError:
                pass
        stop.wait(0.02)


def phases(log_path):
    """The engine's log lines with the seconds since its first line."""
    stamps = []
    try:
        with open(log_path, encoding="utf-8", errors="replace") as f:
            for line in f:
                m = re.match(r"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}) (.*)", line.strip())
                if m:
                    stamps.append((datetime.datetime.strptime(m.group(1), "%Y-%m-%d %H:%M:%S.%f"), m.group(2)))
    except OSError:
        return []
    if not stamps:
        return []
    first = stamps[0][0]
    return [((t - first).total_seconds(), text) for t, text in stamps]


def parse_arguments():
    """The options of the benchmarks that run a packed product on a bench."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--bench", choices=("bench32", "wine64"), default="bench32")
    parser.add_argument("--setupkit", default=os.path.join(ROOT, "build", "native", "bin", "setupkit"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--mib", type=int, default=256)
    parser.add_argument("--files", type=int, default=2000)
    return parser.parse_args()


def main():
    args = parse_arguments()
    bench = Bench(args.bench)
    work = os.path.join(bench.drive_c, "bench")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    try:
        product = os.path.join(work, "product")
        make_product(product, args.mib << 20, args.files)
        installer = os.path.join(work, "bench-setup.exe")
        subprocess.run([args.setupkit, "pack", product, "--engine", bench.engine, "-o", installer], check=True,
                       stdout=subprocess.DEVNULL)
        size = os.path.getsize(installer)
        # The same installer as packed before installers carried a checksum:
        # the checksum's cost is the ratio of the two.
        unchecked = os.path.join(work, "bench-unchecked.exe")
        subprocess.run([sys.executable, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "tools",
                                                     "drop_checksum.py"), installer, unchecked], check=True)
        print("product: %d files, %d MiB; installer %.1f MiB (%s engine)" %
              (args.files, args.mib, size / 2**20, args.bench))
        nsis = make_nsis_installer(product, os.path.join(work, "bench-nsis.exe")) if args.bench == "bench32" else None
        if nsis:
            print("NSIS peer: %.1f MiB, uncompressed" % (os.path.getsize(nsis) / 2**20))
        elif args.bench == "bench32":
            print("no NSIS peer: makensis is missing (Debian package nsis)")
        else:
            print("no NSIS peer on the 64-bit bench: NSIS installers are 32-bit programs")
        log = os.path.join(work, "install.log")
        installed = os.path.join(work, "installed")
        copied = os.path.join(work, "xcopied")
        nsis_installed = os.path.join(work, "nsis-installed")

        def clean():
            shutil.rmtree(installed, ignore_errors=True)
            shutil.rmtree(copied, ignore_errors=True)
            shutil.rmtree(nsis_installed, ignore_errors=True)
            if os.path.exists(log):
                os.remove(log)
            subprocess.run(["sync"])

        results = {"setup /S": [], "xcopy /E": [], "setup /S, no checksum": []}
        if nsis:
            results["NSIS /S"] = []
        for run in range(args.runs + 1):  # run 0 warms up and is dropped
            clean()
            t_setup, _, code = bench.run(["C:\\bench\\bench-setup.exe", "/S", "/LOG=C:\\bench\\install.log"])
            if code != 0 or not os.path.isdir(os.path.join(installed, "Data")):
                sys.exit("the install failed (exit %d); log: %s" % (code, open(log).read() if os.path.exists(log) else "-"))
            clean()
            t_xcopy, _, code = bench.run(["xcopy", "/E", "/I", "/Q", "/Y", "C:\\bench\\product\\PackageFiles\\Data",
                                          "C:\\bench\\xcopied\\Data"])
            if code != 0:
                sys.exit("xcopy failed (exit %d)" % code)
            clean()
            t_unchecked, _, code = bench.run(["C:\\bench\\bench-unchecked.exe", "/S"])
            if code != 0 or not os.path.isdir(os.path.join(installed, "Data")):
                sys.exit("the install without checksum failed (exit %d)" % code)
            t_nsis = None
            if nsis:
                clean()
                t_nsis, _, code = bench.run(["C:\\bench\\bench-nsis.exe", "/S"])
                if code != 0 or not os.path.isdir(os.path.join(nsis_installed, "Data")):
                    sys.exit("the NSIS installer failed (exit %d)" % code)
            if run:
                results["setup /S"].append(t_setup)
                results["xcopy /E"].append(t_xcopy)
                results["setup /S, no checksum"].append(t_unchecked)
                if nsis:
                    results["NSIS /S"].append(t_nsis)
        med = {k: statistics.median(v) for k, v in results.items()}
        for k, v in results.items():
            print("%-21s median %.3f s  (runs: %s)" % (k, med[k], " ".join("%.3f" % x for x in v)))
        print("install ratio setup/xcopy = %.2f (goal <= %s)" %
              (med["setup /S"] / med["xcopy /E"], "0.75 on this bench" if args.bench == "wine64" else
               "1.5; xcopy runs natively here while every instruction of the engine is emulated"))
        if nsis:
            print("install ratio setup/NSIS = %.2f (goal <= 0.5)" % (med["setup /S"] / med["NSIS /S"]))
        print("checksum cost: setup/setup without checksum = %.3f (goal <= 1.05)" %
              (med["setup /S"] / med["setup /S, no checksum"]))
        # The memory is sampled in an install of its own, neither timed nor
        # read for the phases: the sampler reads /proc every 20 ms and takes
        # CPU from the engine (the bench has two cores).
        clean()
        _, peak, code = bench.run(["C:\\bench\\bench-setup.exe", "/S", "/LOG=C:\\bench\\install.log"], True)
        if code != 0:
            sys.exit("the install sampled for its memory failed (exit %d)" % code)
        clean()
        bench.run(["C:\\bench\\bench-setup.exe", "/S", "/LOG=C:\\bench\\install.log"])
        print("phases of one install (seconds from the log's first line):")
        for seconds, text in phases(log):
            print("  %7.3f  %s" % (seconds, text[:100]))
        package_mib = size / 2**20
        peak_mib = peak / 1024
        print("peak anonymous (private) memory %.1f MiB; goal <= package %.1f MiB + 32 MiB: %s" %
              (peak_mib, package_mib, "met" if peak_mib <= package_mib + 32 else "missed"))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
