"""A 1 GiB upload streams through the program in bounded memory; a broken-off upload leaves no
file behind, neither in the store nor in the spool."""

import itertools
import json
import socket
import time
import unittest

from fault_support import (FORM_TAIL, MIB, SPOOL, descriptors_under, file_part_head,
                           peak_resident_bytes, upload_head)
from harness import SANITIZED, CaravellTestCase, free_port, send_raw
from multipart_support import file, post_form, stored_files

GIB = 1024 * MIB
PEAK_GROWTH_BOUND = 64 * MIB
# Bytes with no CR in them, so the data never looks like the start of a delimiter.
BLOCK = bytes(range(14, 256)) * (MIB // 242) + bytes(MIB % 242)
STREAM_TIMEOUT = 240


@unittest.skipIf(SANITIZED, "sanitizers change the memory figures")
class StreamedUploads(CaravellTestCase):
    def setUp(self):
        self.program = self.launch(config={"port": free_port()})
        self.port = self.program.start_sharing()["port"]
        self.pid = self.program.process.pid
        self.spool = self.program.folder / SPOOL

    def wait_for_no_spool_descriptors(self, deadline_seconds=10):
        end = time.monotonic() + deadline_seconds
        while descriptors_under(self.pid, self.spool) and time.monotonic() < end:
            time.sleep(0.05)
        self.assertEqual(descriptors_under(self.pid, self.spool), [])

    def test_one_gib_upload_grows_peak_memory_by_less_than_64_mib(self):
        # A first small upload sets up what any upload needs, so only the size can count below.
        warm_up = post_form(self.port, [file(b"warm", "warm.txt")]).json()
        self.assertEqual(warm_up["errors"], [])
        before = peak_resident_bytes(self.pid)

        head = file_part_head("big.bin")
        answer = send_raw(self.port, itertools.chain(
            [upload_head(self.port, len(head) + GIB + len(FORM_TAIL)) + head],
            itertools.repeat(BLOCK, GIB // len(BLOCK)), [FORM_TAIL]), STREAM_TIMEOUT)

        grown = peak_resident_bytes(self.pid) - before
        self.assertTrue(answer.status_line.startswith(b"HTTP/1.1 200 "), answer.status_line)
        report = json.loads(answer.body)
        self.assertEqual(report["errors"], [])
        record = report["success"][0]
        self.assertEqual((record["name"], record["size"]), ("big.bin", GIB))
        stored = self.program.uploads / record["unique_name"]
        self.assertEqual(stored.stat().st_size, GIB)
        self.assertLess(grown, PEAK_GROWTH_BOUND, f"peak resident memory grew by {grown} bytes")
        self.wait_for_no_spool_descriptors()
        stored.unlink()

    def test_an_upload_broken_off_half_way_leaves_nothing(self):
        head = file_part_head("half.bin")
        total = 64 * MIB
        with socket.create_connection(("127.0.0.1", self.port), timeout=30) as client:
            client.sendall(upload_head(self.port, len(head) + total) + head)
            for _ in range(total // 2 // len(BLOCK)):
                client.sendall(BLOCK)
            # The half that arrived is being spooled: the program holds a spool file now.
            end = time.monotonic() + 10
            while not descriptors_under(self.pid, self.spool) and time.monotonic() < end:
                time.sleep(0.05)
            self.assertNotEqual(descriptors_under(self.pid, self.spool), [])
        self.wait_for_no_spool_descriptors()
        time.sleep(0.5)
        self.assertEqual(sorted(p.name for p in self.program.uploads.rglob("*")), [])
        self.assertEqual(sorted(p.name for p in self.spool.iterdir()), [])
        # The program goes on serving and the store still has all of its room.
        after = post_form(self.port, [file(b"next", "next.txt")]).json()
        self.assertEqual(after["errors"], [])
        self.assertEqual(len(stored_files(self.program.uploads)), 1)


if __name__ == "__main__":
    unittest.main()
