"""Where things are, what the environment asks for, the sizes of the runs, and the few helpers
every module uses.

Environment: BENCH_ROUNDS (default 3), BENCH_QUICK=1 (small sizes, short runs),
BENCH_ONLY=a,b,... (a subset of sections: x m a b c d e f g), BENCH_OUT (the JSON file).
"""

import os
import shutil
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent.parent
LAUNCHER = ROOT / "bench" / "run"  # run again inside the network namespace
WORK = ROOT / "build" / "bench"
BINARY = ROOT / "build" / "release" / "src" / "main" / "caravell"
READER_BENCH = ROOT / "build" / "release" / "bench" / "multipart_bench"
BLOCK_CLIENT = ROOT / "bench" / "block_client.py"
PEERS_DIR = WORK / "peers"
NODE_BIN = PEERS_DIR / "node_modules" / ".bin"

QUICK = os.environ.get("BENCH_QUICK") == "1"
ROUNDS = max(1, int(os.environ.get("BENCH_ROUNDS", "3")))
ONLY = set(filter(None, os.environ.get("BENCH_ONLY", "").split(",")))
OUT_FILE = Path(os.environ.get("BENCH_OUT", WORK / "results.json"))

MiB = 1024 * 1024
GiB = 1024 * MiB
MB = 1e6  # throughput is in MB/s of 10^6 bytes
BIG = 64 * MiB if QUICK else GiB  # single downloads, the range asset, the single upload
HUGE = 256 * MiB if QUICK else 4 * GiB  # the memory runs, from sparse files
MIXED = BIG // 4  # each download and upload of the mixed run
CSS_BYTES = 20 * 1024
WRK_SECONDS = 2 if QUICK else 10
SHORT_SECONDS = 2 if QUICK else 5
IDLE_CONNECTIONS = 1000
# The listing stores: STORE_FILES in STORE_FOLDERS folders, the first holding LISTED_FILES (the
# folder listed); the small store shows whether an upload's time depends on the store's size.
STORE_FOLDERS, LISTED_FILES = 100, 100
STORE_FILES = 20_000 if QUICK else 100_000
SMALL_STORE_FILES = 1_000
STORED_PREFIX = "1765000000_"
SERVER_CPUS, CLIENT_CPUS = "0", "1"
TRANSFER_TIMEOUT = 600
INSIDE = "BENCH_INSIDE_NETNS"


class BenchError(Exception):
    """A measurement that could not be taken; the run goes on without it."""


def say(text=""):
    print(text, flush=True)


def have(command):
    return shutil.which(command) is not None


# Servers on one core, clients on another, where there are two and taskset.
PIN = have("taskset") and (os.cpu_count() or 1) >= 2
