"""A store of 100,000 files with expiry on: while 50 uploads start at once, each of which sweeps
the store and counts it for the quota, a small static file is fetched over and over by another
process, and its slowest answers stay short. The store is walked on threads of its own, so file
work never holds up the network's threads. The memory the program keeps for such a store stays
within a wide bound per file (unsanitized builds).

The latency bound is deliberately a time: it is the promise under test. It is wide (50 ms for
the 99th percentile, where an idle server answers in about 1 ms), the fetches run in a process
of their own so the test's own threads cannot delay them, and the run is bounded in time."""

import json
import os
import shutil
import subprocess
import sys
import threading
import time
import unittest
from pathlib import Path

from fault_support import status_figure
from harness import PORTABLE, SANITIZED, CaravellTestCase, linux_only
from multipart_support import file, post_form
from sharing_support import get, start_sharing_server

FOLDERS = 100
FILES = 100_000
UPLOADS = 50
UPLOAD_BYTES = 64 * 1024
P99_LIMIT_MS = 50
MEMORY_BOUND_PER_FILE = 500
ASSET = "/assets/format.js"
SLOW_FS = Path(__file__).resolve().parent / "slow_fs.py"
SLOW_FILES = 10
SLOW_DELAY_MS = 1

# Fetches ASSET until stdin closes, after saying "ready"; prints each answer's milliseconds.
FETCHER = r"""
import http.client, json, sys, threading, time
port, path = int(sys.argv[1]), sys.argv[2]
stop = threading.Event()
threading.Thread(target=lambda: (sys.stdin.read(), stop.set()), daemon=True).start()
times = []
print("ready", flush=True)
while not stop.is_set() or len(times) < 100:
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    start = time.perf_counter()
    connection.request("GET", path)
    answer = connection.getresponse()
    answer.read()
    times.append((time.perf_counter() - start) * 1000)
    connection.close()
    if answer.status != 200:
        print(json.dumps({"status": answer.status}))
        sys.exit(1)
print(json.dumps({"times": times}))
"""


def fill_store(root):
    """FILES small files spread over FOLDERS folders, all new, so none expires."""
    per_folder = FILES // FOLDERS
    for f in range(FOLDERS):
        folder = root / f"folder{f:02d}"
        folder.mkdir(parents=True)
        for n in range(per_folder):
            descriptor = os.open(folder / f"1765000000_file{n:04d}.txt",
                                 os.O_WRONLY | os.O_CREAT, 0o644)
            os.write(descriptor, b"x" * (n % 200))
            os.close(descriptor)


def start_slow_folder(test, backing, mount_point):
    """Serves `backing` at `mount_point` through slow_fs.py, unmounted when the test ends; skips
    the test where this machine cannot mount it."""
    system_python = shutil.which("python3", path="/usr/bin")
    if not system_python or subprocess.run([system_python, "-c", "import fusepy"],
                                           capture_output=True).returncode != 0:
        test.skipTest("needs Debian's python3-fusepy for the slow file system")
    if not os.path.exists("/dev/fuse"):
        test.skipTest("needs /dev/fuse for the slow file system")
    mount_point.mkdir()
    server = subprocess.Popen([system_python, str(SLOW_FS), str(backing), str(mount_point),
                               str(SLOW_DELAY_MS)], stderr=subprocess.PIPE, text=True)
    deadline = time.monotonic() + 10
    while not os.path.ismount(mount_point):
        if server.poll() is not None or time.monotonic() > deadline:
            server.kill()
            test.skipTest(f"this machine does not let a FUSE file system be mounted: "
                          f"{server.communicate()[1].strip()[-200:]}")
        time.sleep(0.05)

    def unmount():
        subprocess.run(["umount", "-l", str(mount_point)], check=False)
        server.communicate(timeout=10)
    test.addCleanup(unmount)


@linux_only("the Windows build walks the whole store for each sweep (it keeps no index); "
            "100,000 files under Wine would take the suite's whole budget")
class AStoreOfManyFiles(CaravellTestCase):
    def assert_uploads_do_not_hold_up_an_asset(self, port):
        fetcher = subprocess.Popen([sys.executable, "-c", FETCHER, str(port), ASSET],
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.addCleanup(fetcher.kill)
        self.assertEqual(fetcher.stdout.readline().strip(), "ready")

        start_together = threading.Barrier(UPLOADS)
        outcomes = []

        def upload(index):
            start_together.wait(timeout=60)
            answer = post_form(port, [file(os.urandom(UPLOAD_BYTES), f"up{index}.bin")])
            outcomes.append(len(answer.json()["success"]))

        uploaders = [threading.Thread(target=upload, args=(i,)) for i in range(UPLOADS)]
        for uploader in uploaders:
            uploader.start()
        for uploader in uploaders:
            uploader.join(timeout=300)
        output, _ = fetcher.communicate(input="", timeout=120)

        self.assertEqual(outcomes, [1] * UPLOADS)
        times = sorted(json.loads(output.splitlines()[-1])["times"])
        p99 = times[int(len(times) * 0.99) - 1]
        print(f"\n{len(times)} fetches during the uploads: median {times[len(times) // 2]:.1f} ms,"
              f" p99 {p99:.1f} ms, slowest {times[-1]:.1f} ms")
        self.assertLess(p99, P99_LIMIT_MS)

    @unittest.skipIf(PORTABLE, "the portable build keeps no store index (it has no folder "
                     "notifications), so each of the uploads walks all 100,000 files; the slow "
                     "file system test shows its walks hold up no one")
    def test_uploads_starting_at_once_do_not_hold_up_a_small_asset(self):
        program = self.prepared(config={"file_expiration_hours": 24.0})
        fill_store(program.uploads)
        port = start_sharing_server(program)
        resident_before = status_figure(program.process.pid, "VmRSS")
        self.assert_uploads_do_not_hold_up_an_asset(port)
        # What the program keeps about the store: about 130 bytes a file where it keeps an
        # index; a leak of a walk's listings would pass the bound at once.
        grown = status_figure(program.process.pid, "VmRSS") - resident_before
        print(f"resident memory grew by {grown / FILES:.0f} bytes per stored file")
        if not SANITIZED:
            self.assertLess(grown, FILES * MEMORY_BOUND_PER_FILE)

    def test_nor_do_they_when_a_store_folder_is_on_a_slow_file_system(self):
        # A folder on a FUSE file system cannot be trusted to report its changes, so each
        # request walks the store, slow folder included: slow walks, on their own threads.
        program = self.prepared(config={"file_expiration_hours": 24.0})
        backing = program.folder / "slow-backing"
        backing.mkdir()
        for n in range(SLOW_FILES):
            (backing / f"1765000000_slow{n}.txt").write_bytes(b"s" * n)
        program.uploads.mkdir(exist_ok=True)
        start_slow_folder(self, backing, program.uploads / "slow")
        port = start_sharing_server(program)
        started = time.monotonic()
        storage = get(port, "/api?action=storage").json()
        walk_seconds = time.monotonic() - started
        self.assertEqual(storage["used"], sum(range(SLOW_FILES)))
        print(f"\none request walking the slow folder: {walk_seconds * 1000:.0f} ms")
        self.assert_uploads_do_not_hold_up_an_asset(port)


if __name__ == "__main__":
    unittest.main()
