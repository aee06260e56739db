"""A 1 GiB upload streams through the program in bounded memory; a broken-off upload leaves no
file behind, neither in the store nor in the spool."""

import json
import os
import socket
import time
import unittest

from harness import SANITIZED, CaravellTestCase, free_port
from multipart_support import BOUNDARY, content_type, file, post_form, stored_files

GIB = 1024 * 1024 * 1024
MIB = 1024 * 1024
PEAK_GROWTH_BOUND = 64 * MIB
# Bytes with no CR in them, so the data never looks like the start of a delimiter.
BLOCK = bytes(range(14, 256)) * (MIB // 242) + bytes(MIB % 242)
STREAM_TIMEOUT = 240


def peak_resident_bytes(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) * 1024
    raise AssertionError("no VmHWM line")


def spool_descriptors(pid, spool):
    """The descriptors `pid` holds on files in the spool folder, unnamed ones included."""
    targets = []
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            target = os.readlink(f"/proc/{pid}/fd/{fd}")
        except OSError:
            continue  # closed in the meantime
        if target.startswith(str(spool) + "/"):
            targets.append(target)
    return targets


def form_head_and_tail(filename):
    """The bytes of a one-file form before and after the file's data."""
    head = (f"--{BOUNDARY}\r\nContent-Disposition: form-data; name=\"files[]\"; "
            f"filename=\"{filename}\"\r\nContent-Type: application/octet-stream\r\n\r\n").encode()
    return head, f"\r\n--{BOUNDARY}--\r\n".encode()


def request_head(port, length):
    return (f"POST /api HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nContent-Type: {content_type()}\r\n"
            f"Content-Length: {length}\r\nConnection: close\r\n\r\n").encode()


def read_answer(client):
    answer = b""
    while chunk := client.recv(65536):
        answer += chunk
    head, _, body = answer.partition(b"\r\n\r\n")
    return head, body


@unittest.skipIf(SANITIZED, "sanitizers change the memory figures")
class StreamedUploads(CaravellTestCase):
    def setUp(self):
        self.program = self.launch(config={"port": free_port()})
        self.port = self.program.start_sharing()["port"]
        self.pid = self.program.process.pid
        self.spool = self.program.folder / ".caravell-spool"

    def wait_for_no_spool_descriptors(self, deadline_seconds=10):
        end = time.monotonic() + deadline_seconds
        while spool_descriptors(self.pid, self.spool) and time.monotonic() < end:
            time.sleep(0.05)
        self.assertEqual(spool_descriptors(self.pid, self.spool), [])

    def test_one_gib_upload_grows_peak_memory_by_less_than_64_mib(self):
        # A first small upload sets up what any upload needs, so only the size can count below.
        warm_up = post_form(self.port, [file(b"warm", "warm.txt")]).json()
        self.assertEqual(warm_up["errors"], [])
        before = peak_resident_bytes(self.pid)

        head, tail = form_head_and_tail("big.bin")
        with socket.create_connection(("127.0.0.1", self.port), timeout=STREAM_TIMEOUT) as client:
            client.sendall(request_head(self.port, len(head) + GIB + len(tail)) + head)
            for _ in range(GIB // len(BLOCK)):
                client.sendall(BLOCK)
            client.sendall(tail)
            status, body = read_answer(client)

        grown = peak_resident_bytes(self.pid) - before
        self.assertTrue(status.startswith(b"HTTP/1.1 200 "), status)
        report = json.loads(body)
        self.assertEqual(report["errors"], [])
        record = report["success"][0]
        self.assertEqual((record["name"], record["size"]), ("big.bin", GIB))
        stored = self.program.uploads / record["unique_name"]
        self.assertEqual(stored.stat().st_size, GIB)
        self.assertLess(grown, PEAK_GROWTH_BOUND, f"peak resident memory grew by {grown} bytes")
        self.wait_for_no_spool_descriptors()
        stored.unlink()

    def test_an_upload_broken_off_half_way_leaves_nothing(self):
        head, _ = form_head_and_tail("half.bin")
        total = 64 * MIB
        with socket.create_connection(("127.0.0.1", self.port), timeout=30) as client:
            client.sendall(request_head(self.port, len(head) + total) + head)
            for _ in range(total // 2 // len(BLOCK)):
                client.sendall(BLOCK)
            # The half that arrived is being spooled: the program holds a spool file now.
            end = time.monotonic() + 10
            while not spool_descriptors(self.pid, self.spool) and time.monotonic() < end:
                time.sleep(0.05)
            self.assertNotEqual(spool_descriptors(self.pid, self.spool), [])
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
