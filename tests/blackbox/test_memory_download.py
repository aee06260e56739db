"""A download far larger than the allowed memory growth is streamed: the program's peak resident
memory stays nearly flat. Skipped in sanitized builds, whose allocators distort the figures."""

import http.client
import os
import unittest

from fault_support import peak_resident_bytes
from harness import SANITIZED, CaravellTestCase
from sharing_support import start_sharing_server

FILE_BYTES = 512 * 1024 * 1024
ALLOWED_GROWTH_BYTES = 32 * 1024 * 1024
READ_BLOCK_BYTES = 4 * 1024 * 1024
TRANSFER_TIMEOUT_SECONDS = 120


@unittest.skipIf(SANITIZED, "sanitized builds distort resident memory")
@unittest.skipUnless(os.path.exists("/proc/self/status"), "needs /proc")
class LargeDownload(CaravellTestCase):
    def test_a_512_mib_file_goes_out_without_the_memory_growing(self):
        program = self.prepared()
        program.uploads.mkdir(exist_ok=True)
        big = program.uploads / "1718000000_big.bin"
        with open(big, "wb") as sparse:
            sparse.truncate(FILE_BYTES)  # a hole: costs no disk
        port = start_sharing_server(program)
        pid = program.process.pid
        for action in ["download", "preview"]:
            with self.subTest(action):
                before = peak_resident_bytes(pid)
                connection = http.client.HTTPConnection("127.0.0.1", port,
                                                        timeout=TRANSFER_TIMEOUT_SECONDS)
                self.addCleanup(connection.close)
                connection.request("GET", f"/api?{action}={big.name}")
                response = connection.getresponse()
                self.assertEqual(response.status, 200)
                self.assertEqual(response.getheader("Content-Length"), str(FILE_BYTES))
                received = 0
                nonzero = False
                while True:
                    block = response.read(READ_BLOCK_BYTES)
                    if not block:
                        break
                    received += len(block)
                    nonzero = nonzero or block.count(0) != len(block)
                connection.close()
                self.assertEqual(received, FILE_BYTES)
                self.assertFalse(nonzero, "the hole reads as zeros")
                growth = peak_resident_bytes(pid) - before
                self.assertLess(growth, ALLOWED_GROWTH_BYTES,
                                f"peak resident memory grew by {growth} bytes")


if __name__ == "__main__":
    unittest.main()
