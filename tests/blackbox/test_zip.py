"""A folder as one zip: names, sizes, times and checksums read back by independent readers
(Python's zipfile, unzip -t), ZIP64 past 4 GiB, memory that stays flat while it streams."""

import http.client
import os
import shutil
import socket
import subprocess
import tempfile
import threading
import time
import unittest
import unicodedata
import zipfile
from pathlib import Path

from fault_support import peak_resident_bytes, status_figure, wait_until
from harness import (NAMES_IGNORE_CASE, SANITIZED, CaravellTestCase, big_transfer, send_raw,
                     system_holds)
from sharing_support import get, restart_with_config, start_sharing_server, write_file

T0 = 1_700_000_000
BIG_BYTES = 5 * 1024 * 1024 * 1024
ALLOWED_GROWTH_BYTES = 32 * 1024 * 1024
READ_BLOCK_BYTES = 4 * 1024 * 1024
TRANSFER_TIMEOUT_SECONDS = 600


def fetch_zip_sparsely(port, query, into):
    """Streams the zip answer into the file `into`, leaving runs of zeros as holes so that
    gigabytes of them cost no disk; gives the response."""
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=TRANSFER_TIMEOUT_SECONDS)
    try:
        connection.request("GET", f"/api?{query}")
        response = connection.getresponse()
        with open(into, "wb") as out:
            while block := response.read(READ_BLOCK_BYTES):
                if block.count(0) == len(block):
                    out.seek(len(block), os.SEEK_CUR)
                else:
                    out.write(block)
            out.truncate()
        return response
    finally:
        connection.close()


class FolderZip(CaravellTestCase):
    def setUp(self):
        self.program = self.prepared()
        up = self.program.uploads
        self.files = {
            "photos/1700000000_beach.jpg": (bytes(range(256)) * 40, T0),
            "photos/1700000100_beach.jpg": (b"second beach", T0 + 100),
            "photos/1700000200_Beach.JPG": (b"third, other case", T0 + 200),
            "photos/1700000300_r\u00e9sum\u00e9 \u65e5\u672c.txt": ("caf\u00e9".encode(), T0 + 300),
            "1700000000_root.txt": (b"at the root", T0),
        }
        for name, (data, mtime) in self.files.items():
            write_file(up / name, data, mtime)
        (up / "photos" / "nested").mkdir()
        write_file(up / "photos" / "nested" / "1_deeper.txt", b"not in the photos zip", T0)
        (up / "empty").mkdir()
        self.port = start_sharing_server(self.program)
        self.scratch = Path(tempfile.mkdtemp(prefix="caravell-zip-"))
        self.addCleanup(shutil.rmtree, self.scratch, ignore_errors=True)

    def fetched(self, query):
        target = self.scratch / "answer.zip"
        response = fetch_zip_sparsely(self.port, query, target)
        self.assertEqual(response.status, 200)
        return response, target

    def test_a_folder_is_its_plain_files_under_their_original_names(self):
        response, path = self.fetched("action=zip&folder=photos")
        self.assertEqual(response.getheader("Content-Type"), "application/zip")
        self.assertEqual(response.getheader("Content-Disposition"),
                         'attachment; filename="photos.zip"')
        self.assertEqual(response.getheader("Transfer-Encoding"), "chunked")
        with zipfile.ZipFile(path) as archive:
            self.assertIsNone(archive.testzip())
            entries = [(i.filename, i.file_size, i.compress_type) for i in archive.infolist()]
            self.assertEqual(entries, [
                ("beach.jpg", 10240, zipfile.ZIP_STORED),
                ("beach (2).jpg", 12, zipfile.ZIP_STORED),
                ("Beach (3).JPG", 17, zipfile.ZIP_STORED),
                ("r\u00e9sum\u00e9 \u65e5\u672c.txt", 5, zipfile.ZIP_STORED),
            ])
            self.assertEqual(archive.read("beach (2).jpg"), b"second beach")
            self.assertEqual(archive.read("beach.jpg"), bytes(range(256)) * 40)
        unzip = subprocess.run(["unzip", "-t", str(path)], capture_output=True, text=True)
        self.assertEqual(unzip.returncode, 0, unzip.stdout + unzip.stderr)

    def test_entries_carry_the_files_modification_times(self):
        _, path = self.fetched("action=zip&folder=photos")
        # The DOS time inside a zip is local time with two-second steps; the extended
        # timestamp field holds the exact second in UTC.
        with zipfile.ZipFile(path) as archive:
            for info, mtime in zip(archive.infolist(), [T0, T0 + 100, T0 + 200, T0 + 300]):
                self.assertEqual(extended_mtime(info.extra), mtime, info.filename)

    def test_the_root_is_uploads_zip_and_holds_only_its_own_files(self):
        response, path = self.fetched("action=zip")
        self.assertEqual(response.getheader("Content-Disposition"),
                         'attachment; filename="uploads.zip"')
        with zipfile.ZipFile(path) as archive:
            self.assertEqual(archive.namelist(), ["root.txt"])
            self.assertEqual(archive.read("root.txt"), b"at the root")

    def test_an_empty_folder_is_an_empty_zip_and_a_missing_one_is_not_found(self):
        _, path = self.fetched("action=zip&folder=empty")
        with zipfile.ZipFile(path) as archive:
            self.assertEqual(archive.namelist(), [])
        for query in ["action=zip&folder=missing", "action=zip&folder=1700000000_root.txt"]:
            with self.subTest(query):
                self.assertEqual(get(self.port, f"/api?{query}").status, 404)

    def test_an_http_10_client_gets_the_zip_up_to_the_close(self):
        answer = send_raw(self.port, b"GET /api?action=zip&folder=photos HTTP/1.0\r\n"
                                     b"Connection: keep-alive\r\n\r\n")
        self.assertEqual(answer.status, 200)
        self.assertEqual(answer.header_names(),
                         ["content-disposition", "content-type"])
        path = self.scratch / "http10.zip"
        path.write_bytes(answer.body)
        with zipfile.ZipFile(path) as archive:
            self.assertIsNone(archive.testzip())
            self.assertEqual(len(archive.namelist()), 4)

    def test_expired_files_are_swept_before_the_zip_is_made(self):
        port = restart_with_config(self.program, {"file_expiration_hours": 1})
        response = fetch_zip_sparsely(port, "action=zip&folder=photos", self.scratch / "e.zip")
        self.assertEqual(response.status, 200)
        with zipfile.ZipFile(self.scratch / "e.zip") as archive:
            self.assertEqual(archive.namelist(), [])
        self.assertEqual(list((self.program.uploads / "photos").glob("*.jpg")), [])


# Stored names a zip must not carry as they are: Windows refuses them or one folder there (or
# on macOS) would merge them. Each row: the original names in upload order, the entry names.
UNSAFE_ENTRY_NAMES = [
    (["C:evil5.txt"], ["C_evil5.txt"]),
    (["file.txt:Zone.Identifier"], ["file.txt_Zone.Identifier"]),
    (["CON", "NUL.txt", "lpt1"], ["CON_", "NUL_.txt", "lpt1_"]),
    (["trailing."], ["trailing_"]),
    (["A.TXT", "a.txt."], ["A.TXT", "a.txt_"]),
    (["A.TXT", "a.txt"], ["A.TXT", "a (2).txt"]),
    (["caf\u00e9.txt", unicodedata.normalize("NFD", "caf\u00e9.txt")],
     ["caf\u00e9.txt", unicodedata.normalize("NFD", "caf\u00e9 (2).txt")]),
    (["plain name.txt"], ["plain name.txt"]),
]


class EntryNamesSafeEverywhere(CaravellTestCase):
    def test_names_windows_or_macos_cannot_hold_are_replaced_or_numbered(self):
        program = self.prepared()
        rows = [(index, names, entries) for index, (names, entries) in
                enumerate(UNSAFE_ENTRY_NAMES) if all(map(system_holds, names))
                and not (NAMES_IGNORE_CASE and len({n.casefold() for n in names}) < len(names))]
        for index, names, _ in rows:
            for order, name in enumerate(names):
                write_file(program.uploads / f"row{index}" / f"{T0 + order}_{name}", name, T0 + order)
        port = start_sharing_server(program)
        scratch = Path(tempfile.mkdtemp(prefix="caravell-zip-"))
        self.addCleanup(shutil.rmtree, scratch, ignore_errors=True)
        for index, names, entries in rows:
            with self.subTest(names=names):
                target = scratch / f"row{index}.zip"
                response = fetch_zip_sparsely(port, f"action=zip&folder=row{index}", target)
                self.assertEqual(response.status, 200)
                with zipfile.ZipFile(target) as archive:
                    self.assertEqual(archive.namelist(), entries)
                    # Each entry holds the file it stands for.
                    self.assertEqual([archive.read(e).decode() for e in entries], names)


class CrossSiteZip(CaravellTestCase):
    def test_a_zip_asked_for_by_a_page_of_another_site_is_refused(self):
        program = self.prepared()
        write_file(program.uploads / "docs" / "1_a.txt", b"a", T0)
        port = start_sharing_server(program)
        refused = get(port, "/api?action=zip&folder=docs", {"Sec-Fetch-Site": "cross-site"})
        self.assertEqual((refused.status, refused.json()),
                         (403, {"success": False, "error": "Cross-origin request refused"}))
        for site in ("same-origin", "none", None):
            with self.subTest(site=site):
                answer = get(port, "/api?action=zip&folder=docs", {"Sec-Fetch-Site": site})
                self.assertEqual(answer.status, 200)
                self.assertEqual(answer.headers["content-type"], "application/zip")
        # Downloads and previews of single files stay open to links from anywhere.
        self.assertEqual(get(port, "/api?download=1_a.txt&folder=docs",
                             {"Sec-Fetch-Site": "cross-site"}).body, b"a")


def case_variants(stem, count):
    """`count` spellings of `stem` that differ only in letter case."""
    return ["".join(c.upper() if i >> bit & 1 else c for bit, c in enumerate(stem))
            for i in range(count)]


@unittest.skipIf(NAMES_IGNORE_CASE, "names that differ only in case are one file on Windows")
class CaseCollidingFolder(CaravellTestCase):
    FILES = 20_000

    def test_twenty_thousand_names_equal_ignoring_case_zip_while_lists_answer(self):
        program = self.prepared()
        folder = program.uploads / "same"
        folder.mkdir(parents=True)
        for name in case_variants("collidingnamesx", self.FILES):
            (folder / f"1_{name}.txt").write_bytes(b"x")
        write_file(program.uploads / "1_small.txt", b"s")
        port = start_sharing_server(program)
        scratch = Path(tempfile.mkdtemp(prefix="caravell-zip-"))
        self.addCleanup(shutil.rmtree, scratch, ignore_errors=True)
        statuses = []

        def zip_folder(index):
            statuses.append(fetch_zip_sparsely(port, "action=zip&folder=same",
                                               scratch / f"{index}.zip").status)

        zips = [threading.Thread(target=zip_folder, args=(i,)) for i in range(2)]
        for thread in zips:
            thread.start()
        waits = []
        while any(thread.is_alive() for thread in zips):
            started = time.monotonic()
            self.assertEqual(get(port, "/api?action=list").status, 200)
            waits.append(time.monotonic() - started)
            time.sleep(0.05)
        for thread in zips:
            thread.join()
        self.assertEqual(statuses, [200, 200])
        with zipfile.ZipFile(scratch / "0.zip") as archive:
            names = archive.namelist()
        self.assertEqual(len(names), self.FILES)
        self.assertEqual(len({name.casefold() for name in names}), self.FILES)
        self.assertTrue(waits, "lists were asked for while the zips ran")
        self.assertLess(max(waits), 1.0, "a list waited behind the zips")


class ClientGoneMidZip(CaravellTestCase):
    def test_the_server_goes_on_after_a_client_leaves_in_the_middle(self):
        program = self.prepared()
        big = write_file(program.uploads / "big" / "1700000000_big.bin")
        with open(big, "wb") as sparse:
            sparse.truncate(256 * 1024 * 1024)  # far more than the socket buffers hold
        port = start_sharing_server(program)
        for _ in range(3):
            connection = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
            connection.request("GET", "/api?action=zip&folder=big")
            response = connection.getresponse()
            self.assertEqual(response.status, 200)
            self.assertEqual(len(response.read(1024 * 1024)), 1024 * 1024)
            connection.close()
        self.assertEqual(get(port, "/api?action=folders").status, 200)
        self.assertIsNone(program.process.poll(), "the program is still running")


ZIPS_AT_ONCE = 16
SLOW_ZIPS = 1000
MEMORY_BOUND_BYTES = 64 * 1024 * 1024


@unittest.skipIf(SANITIZED, "sanitized builds distort resident memory")
class SlowZips(CaravellTestCase):
    """A thousand zips asked for at once and read no further than their first bytes: a few are
    made, the rest are asked to come back, and the memory they took returns when they end."""

    def test_a_thousand_slowly_read_zips_hold_bounded_memory_that_returns(self):
        program = self.prepared()
        with open(write_file(program.uploads / "big" / "1_big.bin"), "wb") as sparse:
            sparse.truncate(64 * 1024 * 1024)  # far more than the socket buffers hold
        write_file(program.uploads / "small" / "1_a.txt", b"a")
        port = start_sharing_server(program)
        pid = program.process.pid
        request_line = (f"GET /api?action=zip&folder=big HTTP/1.1\r\n"
                        f"Host: 127.0.0.1:{port}\r\n\r\n").encode()

        def resident():
            return status_figure(pid, "VmRSS")

        before = resident()
        connections = []
        self.addCleanup(lambda: [connection.close() for connection in connections])
        for _ in range(SLOW_ZIPS):
            connection = socket.create_connection(("127.0.0.1", port), timeout=60)
            connection.sendall(request_line)
            connections.append(connection)
        heads = [connection.recv(4096) for connection in connections]
        statuses = [head.split(b" ", 2)[1] for head in heads]
        self.assertEqual(statuses.count(b"200"), ZIPS_AT_ONCE)
        self.assertEqual(statuses.count(b"503"), SLOW_ZIPS - ZIPS_AT_ONCE)
        self.assertTrue(all(b"\r\nRetry-After: 5\r\n" in head
                            for head in heads if head.split(b" ", 2)[1] == b"503"))
        time.sleep(2)  # the zips made fill what their clients will take
        self.assertLess(resident() - before, MEMORY_BOUND_BYTES)

        for connection in connections:
            connection.close()
        # The slots come back as the server sees the clients gone, and so does the memory.
        self.assertTrue(wait_until(
            lambda: get(port, "/api?action=zip&folder=small").status == 200, 30))
        self.assertLess(resident() - before, MEMORY_BOUND_BYTES / 2)


def extended_mtime(extra):
    """The modification time in a zip entry's extended timestamp field (0x5455)."""
    at = 0
    while at + 4 <= len(extra):
        tag = int.from_bytes(extra[at:at + 2], "little")
        size = int.from_bytes(extra[at + 2:at + 4], "little")
        if tag == 0x5455 and extra[at + 4] & 1:
            return int.from_bytes(extra[at + 5:at + 9], "little", signed=True)
        at += 4 + size
    return None


@unittest.skipIf(SANITIZED, "sanitized builds distort resident memory")
class LargeZip(CaravellTestCase):
    @big_transfer
    def test_a_5_gib_file_is_zipped_with_zip64_in_flat_memory(self):
        program = self.prepared()
        folder = program.uploads / "big"
        write_file(folder / "1700000000_a.txt", b"small before", T0)
        with open(folder / "1700000100_huge.bin", "wb") as sparse:
            sparse.truncate(BIG_BYTES)  # a hole: costs no disk
        os.utime(folder / "1700000100_huge.bin", (T0 + 100, T0 + 100))
        write_file(folder / "1700000200_b.txt", b"small after the 4 GiB mark", T0 + 200)
        port = start_sharing_server(program)
        pid = program.process.pid
        before = peak_resident_bytes(pid)
        scratch = Path(tempfile.mkdtemp(prefix="caravell-zip-"))
        self.addCleanup(shutil.rmtree, scratch, ignore_errors=True)
        response = fetch_zip_sparsely(port, "action=zip&folder=big", scratch / "big.zip")
        growth = peak_resident_bytes(pid) - before
        self.assertEqual(response.status, 200)
        self.assertLess(growth, ALLOWED_GROWTH_BYTES, f"peak resident memory grew by {growth}")
        with zipfile.ZipFile(scratch / "big.zip") as archive:
            self.assertEqual([(i.filename, i.file_size) for i in archive.infolist()],
                             [("a.txt", 12), ("huge.bin", BIG_BYTES), ("b.txt", 26)])
            self.assertEqual(archive.read("b.txt"), b"small after the 4 GiB mark")
            self.assertGreater(archive.getinfo("b.txt").header_offset, 2**32)
        # unzip checks every entry's CRC, the 5 GiB of zeros included.
        unzip = subprocess.run(["unzip", "-t", str(scratch / "big.zip")], capture_output=True,
                               text=True, timeout=TRANSFER_TIMEOUT_SECONDS)
        self.assertEqual(unzip.returncode, 0, unzip.stdout + unzip.stderr)


if __name__ == "__main__":
    unittest.main()
