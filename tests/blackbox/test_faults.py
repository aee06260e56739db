"""Faults around the store: a full disk, a store that cannot be changed or is not a folder,
entries that vanish while listed, clients and the program killed half-way through a transfer."""

import json
import signal
import socket
import struct
import subprocess
import sys
import threading
import time
import unittest

from fault_support import (MIB, SPOOL, SharingTestCase, SmallDisk, descriptors_under,
                           file_part_head, make_immutable, socket_count, spool_leftovers,
                           store_tree, upload_head, wait_until)
from harness import request
from multipart_support import field, file, post_action, post_form, stored_files
from sharing_support import write_file

DISK_BYTES = 8 * MIB
# Bytes without CR, so file data never looks like the start of a delimiter.
BLOCK = bytes(range(14, 256)) * 4096
FIGURES = {"faults injected": 0, "answers checked": 0}


def report(answer):
    """The JSON of a 200 answer of the change API."""
    assert answer.status == 200, answer
    assert answer.headers.get("content-type") == "application/json", answer
    return answer.json()


def data_of(size):
    return (BLOCK * (size // len(BLOCK) + 1))[:size]


class FullDisk(SharingTestCase):
    def setUp(self):
        self.disks = []

        def small_disk(program):
            disk = SmallDisk(program, DISK_BYTES)
            # Unmounted after the program has ended (cleanups run last-added first).
            self.addCleanup(disk.close)
            self.disks.append(disk)

        self.program, self.port = self.sharing(before_start=small_disk)
        self.disk = self.disks[0]

    def test_a_file_that_fills_the_disk_fails_alone_and_gives_its_room_back(self):
        small, big, after = data_of(MIB), data_of(12 * MIB), b"after the full disk"
        answer = post_form(self.port, [file(small, "small.bin"), file(big, "big.bin"),
                                       file(after, "after.txt")])
        FIGURES["faults injected"] += 1
        result = report(answer)
        self.assertEqual([r["name"] for r in result["success"]], ["small.bin", "after.txt"])
        self.assertEqual(result["errors"], ["Failed to upload: big.bin"])
        stored = {r["name"]: r["unique_name"] for r in result["success"]}
        self.assertEqual(stored_files(self.program.uploads), sorted(stored.values()))
        self.assertEqual((self.program.uploads / stored["small.bin"]).read_bytes(), small)
        self.assertEqual((self.program.uploads / stored["after.txt"]).read_bytes(), after)
        self.assertEqual(spool_leftovers(self.program), [])
        # The failed file's bytes are gone from the disk, not held by an open descriptor.
        self.assertEqual(wait_until(lambda: not descriptors_under(
            self.program.process.pid, self.program.folder / SPOOL), 10), True)
        self.assertLess(self.disk.used_bytes(), 2 * MIB)
        self.assert_alive(self.program, self.port)

    def test_the_server_keeps_serving_after_the_disk_was_full(self):
        for attempt in range(3):
            with self.subTest(attempt=attempt):
                result = report(post_form(self.port, [file(data_of(9 * MIB), "huge.bin")]))
                FIGURES["faults injected"] += 1
                self.assertEqual(result, {"success": [], "errors": ["Failed to upload: huge.bin"]})
                self.assertEqual(store_tree(self.program), [])
                self.assertEqual(spool_leftovers(self.program), [])
        # Nearly the whole disk can still be filled by files that fit.
        result = report(post_form(self.port, [file(data_of(3 * MIB), f"part{i}.bin")
                                              for i in range(2)]))
        self.assertEqual(result["errors"], [])
        listing = request(self.port, "GET", "/api?action=list").json()
        self.assertEqual(sorted(entry["original_name"] for entry in listing),
                         ["part0.bin", "part1.bin"])


class ReadOnlyStore(SharingTestCase):
    def setUp(self):
        old = time.time() - 3 * 86400

        def arrange(program):
            write_file(program.uploads / "1700000000_keep.txt", b"kept", old)
            write_file(program.uploads / "docs" / "inner.txt", b"inner")

        self.program, self.port = self.sharing({"file_expiration_hours": 1}, arrange)
        make_immutable(self, self.program.uploads)

    def test_every_operation_answers_as_the_file_system_allows(self):
        up = self.program.uploads
        cases = [
            ("upload into the root", [file(b"x", "x.txt")],
             {"success": [], "errors": ["Failed to upload: x.txt"]}),
            ("upload into a new folder", [field("folder", "new"), file(b"x", "x.txt")],
             {"success": [], "errors": ["Failed to upload: x.txt"]}),
            ("create a folder", [field("action", "create_folder"), field("folder_name", "made")],
             {"error": "Failed to create folder", "success": False}),
            ("delete a file", [field("action", "delete"),
                               field("filename", "1700000000_keep.txt")],
             {"error": "File not found", "success": False}),
            ("delete all", [field("action", "delete_all")],
             {"deleted": 0, "errors": ["1700000000_keep.txt"], "success": True}),
            # The folder itself is writable: its file goes, the folder cannot.
            ("delete a folder", [field("action", "delete_folder"), field("folder_name", "docs")],
             {"error": "Failed to delete folder", "success": False}),
        ]
        for name, parts, expected in cases:
            with self.subTest(name):
                self.assertEqual(report(post_form(self.port, parts)), expected)
                FIGURES["answers checked"] += 1
        self.assertEqual(store_tree(self.program), ["1700000000_keep.txt", "docs"])
        self.assertEqual((up / "1700000000_keep.txt").read_bytes(), b"kept")
        self.assertEqual(spool_leftovers(self.program), [])

    def test_reads_still_work_and_the_failing_sweep_is_silent(self):
        listing = request(self.port, "GET", "/api?action=list")
        self.assertEqual(listing.status, 200)
        # The expired file cannot be swept away, and stays listed.
        self.assertEqual([entry["name"] for entry in listing.json()], ["1700000000_keep.txt"])
        preview = request(self.port, "GET", "/api?preview=1700000000_keep.txt")
        self.assertEqual((preview.status, preview.body), (200, b"kept"))
        self.assertEqual(request(self.port, "GET", "/").status, 200)
        # A writable folder inside still takes uploads.
        result = report(post_form(self.port, [field("folder", "docs"), file(b"in", "in.txt")]))
        self.assertEqual((len(result["success"]), result["errors"]), (1, []))
        self.assert_alive(self.program, self.port)


class StoreRootIsAFile(SharingTestCase):
    def setUp(self):
        def arrange(program):
            program.uploads.write_bytes(b"not a folder")

        self.program, self.port = self.sharing(before_start=arrange)

    def test_reads_find_nothing(self):
        cases = [
            ("/api?action=list", 200, b"[]"),
            ("/api?action=list&folder=x", 200, b"[]"),
            ("/api?action=folders", 200, b"[]"),
            ("/api?action=storage", 200,
             b'{"used":0,"total":10737418240,"available":10737418240,"percentage":0.0,'
             b'"reserved":0}'),
            ("/api?preview=x.txt", 404, b""),
            ("/api?download=x.txt", 404, b""),
        ]
        for path, status, body in cases:
            with self.subTest(path):
                answer = request(self.port, "GET", path)
                self.assertEqual((answer.status, answer.body), (status, body))
        self.assertEqual(request(self.port, "GET", "/").status, 200)

    def test_changes_fail_with_their_messages(self):
        cases = [
            ([file(b"x", "x.txt")], {"success": [], "errors": ["Failed to upload: x.txt"]}),
            ([field("folder", "f"), file(b"x", "x.txt")],
             {"success": [], "errors": ["Failed to upload: x.txt"]}),
            ([field("action", "create_folder"), field("folder_name", "made")],
             {"error": "Failed to create folder", "success": False}),
            ([field("action", "delete_folder"), field("folder_name", "made")],
             {"error": "Folder not found", "success": False}),
            ([field("action", "delete"), field("filename", "x.txt")],
             {"error": "File not found", "success": False}),
            ([field("action", "delete_all")], {"deleted": 0, "errors": [], "success": True}),
        ]
        for parts, expected in cases:
            with self.subTest(parts[0].name, expected=expected):
                self.assertEqual(report(post_form(self.port, parts)), expected)
        self.assertEqual(self.program.uploads.read_bytes(), b"not a folder")
        self.assertEqual(spool_leftovers(self.program), [])
        self.assert_alive(self.program, self.port)


class VanishingEntries(SharingTestCase):
    def test_listings_and_sweeps_cope_with_entries_that_come_and_go(self):
        program, port = self.sharing({"file_expiration_hours": 1})
        up = program.uploads
        old = time.time() - 86400
        stop = threading.Event()
        churned = [0]

        def churn():
            # Files and folders appear and vanish behind the server's back; old ones are also
            # what the server's own sweep deletes, so both race for them.
            while not stop.is_set():
                for i in range(20):
                    folder = up / f"f{i % 4}"
                    folder.mkdir(exist_ok=True)
                    for path in (up / f"{i}_a.txt", folder / f"{i}_b.txt"):
                        try:
                            write_file(path, b"x" * i, old if i % 2 else None)
                        except OSError:
                            pass
                for path in list(up.rglob("*")):
                    try:
                        path.rmdir() if path.is_dir() else path.unlink()
                    except OSError:
                        pass
                churned[0] += 1

        worker = threading.Thread(target=churn)
        worker.start()
        answers = 0
        try:
            end = time.monotonic() + 10
            paths = ["/api?action=list", "/api?action=list&folder=f1", "/api?action=folders",
                     "/api?action=storage", "/api?preview=3_a.txt", "/api?download=2_a.txt",
                     "/api?preview=5_b.txt&folder=f1", "/"]
            while time.monotonic() < end and answers < 600:
                path = paths[answers % len(paths)]
                answer = request(port, "GET", path)
                answers += 1
                if "preview" in path or "download" in path:
                    self.assertIn(answer.status, (200, 404), (path, answer))
                else:
                    self.assertEqual(answer.status, 200, (path, answer))
                    if path != "/":
                        json.loads(answer.body)
                if answers % 16 == 0:
                    result = report(post_action(port, "delete_all", folder="f2"))
                    self.assertIs(result["success"], True)
        finally:
            stop.set()
            worker.join()
        self.assertGreater(churned[0], 0)
        FIGURES["answers checked"] += answers
        self.assert_alive(program, port)


CLIENT_SCRIPT = r"""
import socket, sys, time
port, mode, path = int(sys.argv[1]), sys.argv[2], sys.argv[3]
head = open(path, "rb").read()
connection = socket.create_connection(("127.0.0.1", port))
connection.sendall(head)
if mode == "upload":
    block = bytes(range(14, 256)) * 4096
    for _ in range(16 * 1024 * 1024 // len(block)):
        connection.sendall(block)
else:
    received = 0
    while received < 1024 * 1024:
        received += len(connection.recv(65536))
print("ready", flush=True)
time.sleep(120)
"""


class KilledClients(SharingTestCase):
    def killed_client(self, port, mode, head):
        """A separate client process that sends `head`, then half an upload or reads part of a
        download, and waits there until it is killed."""
        head_file = self.program.folder.parent / f"{self.program.folder.name}-head"
        head_file.write_bytes(head)
        self.addCleanup(head_file.unlink)
        client = subprocess.Popen([sys.executable, "-c", CLIENT_SCRIPT, str(port), mode,
                                   str(head_file)], stdout=subprocess.PIPE, text=True)
        self.addCleanup(client.stdout.close)
        self.addCleanup(client.wait)
        self.addCleanup(client.kill)
        self.assertEqual(client.stdout.readline().strip(), "ready")
        return client

    def test_a_client_killed_half_way_through_an_upload_leaves_nothing(self):
        self.program, port = self.sharing()
        pid, spool = self.program.process.pid, self.program.folder / SPOOL
        sockets_before = socket_count(pid)
        head = upload_head(port, len(file_part_head("half.bin")) + 32 * MIB)
        client = self.killed_client(port, "upload", head + file_part_head("half.bin"))
        self.assertTrue(wait_until(lambda: descriptors_under(pid, spool), 10))
        client.send_signal(signal.SIGKILL)
        client.wait()
        FIGURES["faults injected"] += 1
        self.assertEqual(wait_until(lambda: not descriptors_under(pid, spool), 10), True)
        self.assertEqual(store_tree(self.program), [])
        self.assertEqual(spool_leftovers(self.program), [])
        self.assertTrue(wait_until(lambda: socket_count(pid) <= sockets_before, 10))
        self.assert_alive(self.program, port)

    def test_a_client_killed_half_way_through_a_download_frees_the_file(self):
        def arrange(program):
            write_file(program.uploads / "1700000000_big.bin", data_of(64 * MIB))

        self.program, port = self.sharing(before_start=arrange)
        pid = self.program.process.pid
        head = (f"GET /api?download=1700000000_big.bin HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n"
                "\r\n").encode()
        client = self.killed_client(port, "download", head)
        self.assertTrue(descriptors_under(pid, self.program.uploads))
        client.send_signal(signal.SIGKILL)
        client.wait()
        FIGURES["faults injected"] += 1
        self.assertEqual(wait_until(lambda: not descriptors_under(pid, self.program.uploads), 15),
                         True)
        self.assert_alive(self.program, port)
        whole = request(port, "GET", "/api?download=1700000000_big.bin")
        self.assertEqual((whole.status, len(whole.body)), (200, 64 * MIB))

    def test_clients_that_break_off_downloads_do_not_end_the_program(self):
        def arrange(program):
            write_file(program.uploads / "1700000000_big.bin", data_of(8 * MIB))

        self.program, port = self.sharing(before_start=arrange)
        head = (f"GET /api?download=1700000000_big.bin HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n"
                "\r\n").encode()
        for attempt in range(40):
            with self.subTest(attempt=attempt):
                with socket.create_connection(("127.0.0.1", port), timeout=10) as connection:
                    connection.sendall(head)
                    connection.recv(1024)
                    if attempt % 2:
                        # Closed with a reset rather than an orderly end.
                        connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                              struct.pack("ii", 1, 0))
                FIGURES["faults injected"] += 1
                self.assert_alive(self.program, port)
        self.assertEqual(wait_until(lambda: not descriptors_under(
            self.program.process.pid, self.program.uploads), 15), True)


class KilledProgram(SharingTestCase):
    def test_a_program_killed_mid_upload_leaves_nothing_partial_after_a_restart(self):
        program, port = self.sharing()
        pid, spool = program.process.pid, program.folder / SPOOL
        done = report(post_form(port, [file(b"complete", "done.txt")]))
        (stored,) = [r["unique_name"] for r in done["success"]]

        connection = socket.create_connection(("127.0.0.1", port), timeout=30)
        self.addCleanup(connection.close)
        connection.sendall(upload_head(port, len(file_part_head("cut.bin")) + 64 * MIB)
                           + file_part_head("cut.bin"))
        for _ in range(8 * MIB // len(BLOCK)):
            connection.sendall(BLOCK)
        self.assertTrue(wait_until(lambda: descriptors_under(pid, spool), 10))
        # What a crash on a file system without unnamed files would leave in the spool.
        (spool / "spool-999999-0").write_bytes(b"half of an old upload")
        program.process.send_signal(signal.SIGKILL)
        program.process.wait(timeout=10)
        FIGURES["faults injected"] += 1
        self.assertEqual(stored_files(program.uploads), [stored])

        for stream in (program.process.stdout, program.process.stderr):
            stream.close()
        program.banner = []
        program.start()
        port = program.start_sharing()["port"]
        self.assertEqual(stored_files(program.uploads), [stored])
        self.assertEqual((program.uploads / stored).read_bytes(), b"complete")
        self.assertEqual(spool_leftovers(program), [])
        self.assertEqual(store_tree(program), [stored])
        after = report(post_form(port, [file(b"again", "again.txt")]))
        self.assertEqual(after["errors"], [])


def tearDownModule():
    print(f"\nfault figures: {FIGURES['faults injected']} faults injected, "
          f"{FIGURES['answers checked']} answers checked", file=sys.stderr)


if __name__ == "__main__":
    unittest.main()
