"""Runs the black-box modules a few at a time, each worker under a Wine prefix of its own, and
sums up; exits non-zero when a module fails.

Usage: run_parallel.py [-j N] [module ...]   (all test_*.py modules when none is named)

Under Wine the prefix's wineserver owns the sockets and files of every program in the prefix,
so the harness can only tell a program's own listeners and descriptors from others' when the
programs it runs at the same time have a prefix each; workers copy $WINEPREFIX for that.
"""

import argparse
import os
import queue
import re
import shutil
import subprocess
import sys
import threading
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
# Started first so that they do not end the run alone.
LONG_MODULES = ["test_soak", "test_resumable_uploads", "test_zip", "test_faults", "test_hardening",
                "test_lifecycle", "test_uploads", "test_query_api"]
# Run when nothing else does: one takes every launcher port for a moment; the other holds
# 500 connections that each send a byte at a time, which under Wine passes through one
# wineserver that the other modules would starve.
SERIAL_MODULES = ["test_slow_clients", "test_launcher_ports"]
SUMMARY = re.compile(r"^Ran (\d+) tests? in ", re.M)
SKIP_COUNT = re.compile(r"^(?:OK|FAILED) \(.*?skipped=(\d+)", re.M)
SKIP_LINE = re.compile(r"^(test_\w+) \(([\w.]+)\)[^\n]* \.\.\. skipped (['\"])(.*)\3$", re.M)


def worker_prefixes(count):
    """A copy of $WINEPREFIX per worker (None each when no prefix is set, e.g. on Linux)."""
    base = os.environ.get("WINEPREFIX")
    if not base:
        return [None] * count
    prefixes = []
    for index in range(count):
        copy = f"{base}-blackbox-{index}"
        subprocess.run(["wineserver", "-k"], env={**os.environ, "WINEPREFIX": copy},
                       capture_output=True)
        shutil.rmtree(copy, ignore_errors=True)
        shutil.copytree(base, copy, symlinks=True)
        # A server that stays up between the tests' programs: each start is then quicker. Its
        # system processes (services.exe, winedevice.exe) stay up with it and keep whatever
        # output the program that started them had: a first program of our own, writing
        # nowhere, starts them, else a test reading a program's output to its end would wait
        # for ever.
        quiet = {"env": {**os.environ, "WINEPREFIX": copy}, "stdin": subprocess.DEVNULL,
                 "stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL, "check": True}
        subprocess.run(["wineserver", "--persistent"], **quiet)
        subprocess.run(["wine", "cmd", "/c", "exit"], **quiet)
        prefixes.append(copy)
    return prefixes


def run_module(module, prefix):
    environment = dict(os.environ)
    if prefix:
        environment["WINEPREFIX"] = prefix
    started = time.monotonic()
    result = subprocess.run([sys.executable, "-m", "unittest", "-v", module], cwd=HERE,
                            env=environment, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            text=True)
    return result.returncode, result.stdout, time.monotonic() - started


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("-j", "--jobs", type=int, default=3)
    parser.add_argument("modules", nargs="*")
    arguments = parser.parse_args()
    modules = arguments.modules or sorted(p.stem for p in HERE.glob("test_*.py"))
    parallel = [m for m in modules if m not in SERIAL_MODULES]
    parallel.sort(key=lambda m: (m not in LONG_MODULES, LONG_MODULES.index(m)
                                 if m in LONG_MODULES else 0, m))
    serial = [m for m in modules if m in SERIAL_MODULES]

    prefixes = worker_prefixes(max(1, arguments.jobs))
    free = queue.Queue()
    for prefix in prefixes:
        free.put(prefix)
    results = {}
    lock = threading.Lock()

    def work(module):
        prefix = free.get()
        try:
            outcome = run_module(module, prefix)
        finally:
            free.put(prefix)
        with lock:
            results[module] = outcome
            status, output, seconds = outcome
            print(f"{'ok  ' if status == 0 else 'FAIL'} {module} ({seconds:.0f} s)", flush=True)
            if status != 0:
                print(output, flush=True)

    threads = []
    pending = queue.Queue()
    for module in parallel:
        pending.put(module)

    def drain():
        while True:
            try:
                module = pending.get_nowait()
            except queue.Empty:
                return
            work(module)

    for _ in prefixes:
        thread = threading.Thread(target=drain)
        thread.start()
        threads.append(thread)
    for thread in threads:
        thread.join()
    for module in serial:
        work(module)

    for prefix in prefixes:
        if prefix:
            subprocess.run(["wineserver", "-k"], env={**os.environ, "WINEPREFIX": prefix},
                           capture_output=True)
            shutil.rmtree(prefix, ignore_errors=True)

    ran = skipped = 0
    reasons = []
    for module in modules:
        status, output, _ = results[module]
        ran += sum(int(count) for count in SUMMARY.findall(output))
        skipped += sum(int(count) for count in SKIP_COUNT.findall(output))
        reasons += [f"  {where}: {reason}" for _, where, _, reason in SKIP_LINE.findall(output)]
    failed = [m for m in modules if results[m][0] != 0]
    print(f"\n{ran} tests in {len(modules)} modules: {ran - skipped} ran, {skipped} skipped, "
          f"{len(failed)} modules failed {failed if failed else ''}")
    if reasons:
        print("Skipped:\n" + "\n".join(reasons))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
