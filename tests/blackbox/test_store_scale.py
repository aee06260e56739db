"""A store of 100,000 files with expiry on: while 50 uploads start at once, each of which sweeps
the store and counts it for the quota, a small static file is fetched over and over by another
process, and its slowest answers stay short. The store is walked on threads of its own, so file
work never holds up the network's threads.

The latency bound is deliberately a time: it is the promise under test. It is wide (50 ms for
the 99th percentile, where an idle server answers in about 1 ms), the fetches run in a process
of their own so the test's own threads cannot delay them, and the run is bounded in time."""

import json
import os
import subprocess
import sys
import threading
import unittest

from harness import WINDOWS, CaravellTestCase, linux_only
from multipart_support import file, post_form
from sharing_support import start_sharing_server

FOLDERS = 100
FILES = 100_000
UPLOADS = 50
UPLOAD_BYTES = 64 * 1024
P99_LIMIT_MS = 50
ASSET = "/assets/format.js"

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


@linux_only("the Windows build walks the whole store for each sweep (it keeps no index); "
            "100,000 files under Wine would take the suite's whole budget")
class AStoreOfManyFiles(CaravellTestCase):
    def test_uploads_starting_at_once_do_not_hold_up_a_small_asset(self):
        program = self.prepared(config={"file_expiration_hours": 24.0})
        fill_store(program.uploads)
        port = start_sharing_server(program)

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


if __name__ == "__main__":
    unittest.main()
