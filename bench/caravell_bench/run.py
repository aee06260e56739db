"""The run: set-up outside the namespace, then inside it every chosen section in order, the
table and build/bench/results.json."""

import json
import os
import platform
import resource
import shutil
import signal
import subprocess
import tempfile
import time
import traceback
from pathlib import Path

from . import (section_a_downloads, section_b_small, section_c_validators, section_d_upload,
               section_e_mixed, section_f_listing, section_g_memory, section_m_reader,
               section_x_sigpipe, section_z_zip)
from .config import (CLIENT_CPUS, INSIDE, ONLY, OUT_FILE, PEERS_DIR, PIN, QUICK, ROUNDS,
                     SERVER_CPUS, WORK, have, say)
from .prepare import bring_loopback_up, prepare_and_reexec
from .report import Report
from .testbed import Setup

# The sections in the order they run; BENCH_ONLY picks some by letter.
SECTIONS = [("x", section_x_sigpipe), ("m", section_m_reader), ("a", section_a_downloads),
            ("b", section_b_small), ("c", section_c_validators), ("d", section_d_upload),
            ("e", section_e_mixed), ("f", section_f_listing), ("g", section_g_memory),
            ("z", section_z_zip)]


def versions():
    found = {}
    for name, command in (("nginx", ["nginx", "-v"]), ("wrk", ["wrk", "-v"]),
                          ("curl", ["curl", "--version"]), ("node", ["node", "--version"])):
        if have(command[0]):
            done = subprocess.run(command, capture_output=True, text=True)
            text = (done.stdout + done.stderr).strip().splitlines()
            found[name] = text[0] if text else ""
    for name in ("hfs", "http-server"):
        package = PEERS_DIR / "node_modules" / name / "package.json"
        if package.exists():
            found[name] = json.loads(package.read_text())["version"]
    return found


def machine_line():
    model = "unknown"
    try:
        for line in Path("/proc/cpuinfo").read_text().splitlines():
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    return (f"machine: nproc {os.cpu_count()}, {model}, kernel {platform.release()}; "
            f"servers on CPU {SERVER_CPUS if PIN else 'any'}, "
            f"clients on CPU {CLIENT_CPUS if PIN else 'any'}; {ROUNDS} rounds"
            f"{', quick sizes' if QUICK else ''}")


def measure():
    if os.environ.get(INSIDE) == "1":
        bring_loopback_up()
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, min(hard, 65536)), hard))
    if not have("wrk") or not have("curl"):
        raise SystemExit("bench: wrk and curl are needed")
    machine = machine_line()
    say(machine)
    WORK.mkdir(parents=True, exist_ok=True)
    tmp = Path(tempfile.mkdtemp(prefix="run-", dir=WORK))
    setup = Setup(tmp)
    report = Report()
    started = time.monotonic()
    try:
        setup.make_data()
        setup.start_all()
        for name, section in SECTIONS:
            if not ONLY or name in ONLY:
                try:
                    section.run(report, setup)
                except Exception:  # a fault in one section leaves the others' figures
                    traceback.print_exc()
                    say(f"bench: section {name} failed; going on")
                setup.check_alive()
    finally:
        setup.stop_all()
        shutil.rmtree(tmp, ignore_errors=True)
    report.print_table(machine)
    OUT_FILE.parent.mkdir(parents=True, exist_ok=True)
    OUT_FILE.write_text(json.dumps({
        "machine": machine, "quick": QUICK, "rounds": ROUNDS, "versions": versions(),
        "seconds": round(time.monotonic() - started, 1), "rows": report.rows,
        "sections": report.sections}, indent=2, default=str))
    say(f"bench: figures written to {OUT_FILE}")


def main():
    # A termination request unwinds like Ctrl+C, so servers and temporary data are cleaned up.
    def interrupted(signum, _frame):
        raise KeyboardInterrupt(f"signal {signum}")
    signal.signal(signal.SIGTERM, interrupted)
    signal.signal(signal.SIGHUP, interrupted)
    if os.environ.get(INSIDE):
        measure()
    else:
        prepare_and_reexec()

