"""Ranges on preview and download: players seek, cut downloads resume; a request without Range
gets exactly the answer it always got."""

import hashlib
import shutil
import subprocess
import time
import unittest

from harness import CaravellTestCase, request
from sharing_support import etag_of, last_modified_of, write_file

NAME = "1700000000_clip.mp4"
DATA = bytes(range(256)) * 40  # 10,240 bytes
SIZE = len(DATA)


class PreviewAndDownloadRanges(CaravellTestCase):
    def setUp(self):
        self.program, self.port = self.sharing(
            before_start=lambda program: write_file(program.uploads / NAME, DATA))
        self.path = self.program.uploads / NAME

    def get(self, operation, headers=None):
        return request(self.port, "GET", f"/api?{operation}={NAME}", headers=headers)

    def test_without_range_the_answer_is_unchanged(self):
        expected = {
            "preview": [("Content-Type", "video/mp4"), ("X-Content-Type-Options", "nosniff"),
                        ("Content-Disposition", 'inline; filename="clip.mp4"'),
                        ("Content-Length", str(SIZE))],
            "download": [("Content-Type", "application/octet-stream"),
                         ("Content-Disposition", 'attachment; filename="clip.mp4"'),
                         ("Content-Length", str(SIZE))],
        }
        for operation, headers in expected.items():
            with self.subTest(operation):
                answer = self.get(operation)
                self.assertEqual(answer.status, 200)
                self.assertEqual(answer.header_list, headers)
                self.assertEqual(answer.body, DATA)

    def test_ranges_follow_the_static_file_rules(self):
        tag = etag_of(self.path)
        cases = [
            ("bytes=0-9", None, 206, "bytes 0-9/10240", DATA[:10]),
            ("bytes=-5", None, 206, "bytes 10235-10239/10240", DATA[-5:]),
            ("bytes=10000-", None, 206, "bytes 10000-10239/10240", DATA[10000:]),
            ("bytes=5000-5000, 0-1", None, 206, "bytes 5000-5000/10240", DATA[5000:5001]),
            ("bytes=10240-", None, 416, "bytes */10240", b""),
            # Like the assets: a range over the whole file is the whole file, its range named.
            ("bytes=0-", None, 200, "bytes 0-10239/10240", DATA),
            ("bytes=100-199", tag, 206, "bytes 100-199/10240", DATA[100:200]),
            ("bytes=100-199", last_modified_of(self.path), 206, "bytes 100-199/10240",
             DATA[100:200]),
            ("bytes=100-199", '"0:1:2:3"', 200, None, DATA),
            ("bytes=100-199", "W/" + tag, 200, None, DATA),
        ]
        for operation in ("preview", "download"):
            for range_value, if_range, status, content_range, body in cases:
                with self.subTest(operation=operation, range=range_value, if_range=if_range):
                    headers = {"Range": range_value}
                    if if_range:
                        headers["If-Range"] = if_range
                    answer = self.get(operation, headers)
                    self.assertEqual(answer.status, status)
                    self.assertEqual(answer.headers.get("content-range"), content_range)
                    self.assertEqual(answer.body, body)
                    self.assertEqual(answer.headers["etag"], tag)
                    self.assertEqual(answer.headers["accept-ranges"], "bytes")
                    if operation == "download":
                        self.assertEqual(answer.headers["content-disposition"],
                                         'attachment; filename="clip.mp4"')

    def test_a_missing_file_is_404_with_or_without_range(self):
        for headers in (None, {"Range": "bytes=0-1"}):
            answer = request(self.port, "GET", "/api?download=1_none.bin", headers=headers)
            self.assertEqual((answer.status, answer.body), (404, b""))


@unittest.skipUnless(shutil.which("curl"), "curl is not installed")
class ResumedDownload(CaravellTestCase):
    def test_curl_resumes_a_cut_gigabyte_download_to_the_same_bytes(self):
        name = "1700000000_big.bin"
        size = 1024 * 1024 * 1024
        program, port = self.sharing()
        source = program.uploads / name
        with open(source, "wb") as out:
            block = hashlib.sha256(b"seed").digest() * 32768  # 1 MiB that is not all zeros
            for _ in range(size // len(block)):
                out.write(block)
        target = program.folder / "download.bin"
        url = f"http://127.0.0.1:{port}/api?download={name}"
        # Cut the first transfer off part-way, as a dropped connection would.
        first = subprocess.Popen(["curl", "-s", "--limit-rate", "200M", "-o", str(target), url])
        deadline = time.monotonic() + 60
        while (not target.exists() or target.stat().st_size < size // 4) and \
                time.monotonic() < deadline:
            time.sleep(0.05)
        first.kill()
        first.wait()
        cut = target.stat().st_size
        self.assertLess(cut, size, "the first transfer was cut before the end")
        subprocess.run(["curl", "-s", "-f", "-C", "-", "-o", str(target), url], check=True,
                       timeout=300)
        self.assertEqual(target.stat().st_size, size)
        self.assertEqual(sha256_of(target), sha256_of(source))


def sha256_of(path):
    digest = hashlib.sha256()
    with open(path, "rb") as data:
        while block := data.read(8 * 1024 * 1024):
            digest.update(block)
    return digest.hexdigest()


if __name__ == "__main__":
    unittest.main()
