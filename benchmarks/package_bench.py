#!/usr/bin/env python3
"""Package extraction and packing against tar, on the same tree and file system.

Generates a product folder of about 2,000 files (256 MiB, nested folders)
under /tmp, then times, alternating and after one warm-up run each:
  setupkit extract PKG -o DIR   against   tar -xf TREE.tar -C DIR
  setupkit package TREE -o PKG  against   tar -cf TREE.tar -C TREE .
  setupkit pack TREE --engine ENGINE -o SETUP
                                against   setupkit package TREE -o PKG, then cp ENGINE
and prints the medians and the ratios (goals: extraction <= 1.10, pack
<= 1.5), and the largest peak memory (maximum resident set) of pack against
its goal of 64 MiB. Everything it writes under /tmp is deleted at the end.

usage: benchmarks/package_bench.py [--setupkit build/native/bin/setupkit]
           [--engine build/win32/bin/setup.exe] [--runs 7]
"""
import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

TOTAL = 256 << 20
FILES = 2000


def make_tree(root):
    rng = random.Random(170)
    os.makedirs(os.path.join(root, "PackageFiles"))
    with open(os.path.join(root, "PackageFiles", "SetupScript.xml"), "w") as f:
        f.write('<?xml version="1.0" encoding="utf-8"?>\n<Setup/>\n')
    # Sizes around 128 KiB (1 KiB .. 255 KiB), scaled to the total.
    sizes = [rng.randint(1 << 10, 255 << 10) for _ in range(FILES - 1)]
    scale = (TOTAL - 64) / sum(sizes)
    sizes = [max(1, int(s * scale)) for s in sizes]
    blob = os.urandom(1 << 20)
    for i, size in enumerate(sizes):
        folder = os.path.join(root, "PackageFiles", "Mod%02d" % (i % 16), "Part%d" % (i // 16 % 8),
                              "Lvl%d" % (i % 3))
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "file%04d.bin" % i), "wb") as f:
            left = size
            while left:
                start = rng.randrange(0, len(blob) - 1)
                chunk = blob[start:start + left]
                f.write(chunk)
                left -= len(chunk)
    os.makedirs(os.path.join(root, "PackageFiles", "Empty"))


PACK_MEMORY_GOAL = 64 << 20
peaks = []  # peak memory of each pack run, bytes


def run_child(command):
    """Runs the command; its own peak resident set in bytes (not its siblings')."""
    child = subprocess.Popen(command, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode:
        raise subprocess.CalledProcessError(child.returncode, command)
    return usage.ru_maxrss * 1024  # Linux reports KiB


def timed(commands, before=None, memory=None):
    """Seconds taken by the commands, one after another."""
    if before:
        before()
    start = time.perf_counter()
    for command in commands:
        peak = run_child(command)
        if memory is not None:
            memory.append(peak)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser()
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--setupkit", default=os.path.join(here, "..", "build", "native", "bin", "setupkit"))
    parser.add_argument("--engine", default=os.path.join(here, "..", "build", "win32", "bin", "setup.exe"))
    parser.add_argument("--runs", type=int, default=7)
    args = parser.parse_args()
    if args.runs < 5:
        sys.exit("at least 5 runs")
    work = tempfile.mkdtemp(prefix="pkgbench_", dir="/tmp")
    try:
        tree = os.path.join(work, "product")
        pkg = os.path.join(work, "tree.pkg")
        tar = os.path.join(work, "tree.tar")
        out = os.path.join(work, "out")
        setup = os.path.join(work, "setup.exe")
        engine_copy = os.path.join(work, "engine.exe")
        if not os.path.isfile(args.engine):
            sys.exit("no engine at %s (build the win32 preset or give --engine)" % args.engine)
        make_tree(tree)
        subprocess.run([args.setupkit, "package", tree, "-o", pkg], check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["tar", "-cf", tar, "-C", tree, "."], check=True)
        files = sum(len(f) for _, _, f in os.walk(tree))
        print("tree: %d files, %.1f MiB; package %.1f MiB, tar %.1f MiB; %d runs each"
              % (files, TOTAL / 2**20, os.path.getsize(pkg) / 2**20, os.path.getsize(tar) / 2**20, args.runs))

        def fresh():
            shutil.rmtree(out, ignore_errors=True)
            os.makedirs(out)
            subprocess.run(["sync"])

        def clear_outputs():
            for f in (pkg + ".new", tar + ".new", setup, engine_copy):
                if os.path.exists(f):
                    os.remove(f)
            subprocess.run(["sync"])

        results = {k: [] for k in ("extract", "tar -xf", "package", "tar -cf", "pack", "package+cp")}
        for run in range(args.runs + 1):  # run 0 warms up and is dropped
            samples = {
                "extract": timed([[args.setupkit, "extract", pkg, "-o", out]], fresh),
                "tar -xf": timed([["tar", "-xf", tar, "-C", out]], fresh),
                "package": timed([[args.setupkit, "package", tree, "-o", pkg + ".new"]], clear_outputs),
                "tar -cf": timed([["tar", "-cf", tar + ".new", "-C", tree, "."]], clear_outputs),
                "pack": timed([[args.setupkit, "pack", tree, "--no-check", "--engine", args.engine, "-o", setup]],
                              clear_outputs, peaks if run else None),
                "package+cp": timed([[args.setupkit, "package", tree, "-o", pkg + ".new"],
                                     ["cp", args.engine, engine_copy]], clear_outputs),
            }
            if run:
                for k, v in samples.items():
                    results[k].append(v)
        med = {k: statistics.median(v) for k, v in results.items()}
        for k, v in results.items():
            print("%-8s median %.3f s  (runs: %s)" % (k, med[k], " ".join("%.3f" % x for x in v)))
        print("extraction ratio setupkit/tar = %.3f (goal <= 1.10)" % (med["extract"] / med["tar -xf"]))
        print("packing ratio    setupkit/tar = %.3f" % (med["package"] / med["tar -cf"]))
        print("pack ratio pack/(package+cp)  = %.3f (goal <= 1.5)" % (med["pack"] / med["package+cp"]))
        print("pack peak memory: %.1f MiB at most (runs: %s MiB; goal <= %d MiB)"
              % (max(peaks) / 2**20, " ".join("%.1f" % (p / 2**20) for p in peaks), PACK_MEMORY_GOAL >> 20))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
