"""Resumable uploads (tus 1.0) under /api/uploads: the protocol, the form's limits and words,
partial uploads that outlive restarts and expire, and tus-js-client through broken connections."""

import base64
import hashlib
import http.client
import os
import random
import re
import socket
import subprocess
import threading
import time
import unittest
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

from fault_support import MIB, SPOOL, peak_resident_bytes
from harness import SANITIZED, CaravellTestCase, big_transfer, request
from multipart_support import file, post_form, split_stored_name, stored_files
from sharing_support import restart_with_config

COLLECTION = "/api/uploads"
VERSION = {"Tus-Resumable": "1.0.0"}
OFFSET_STREAM = "application/offset+octet-stream"
ID_PATH = re.compile(r"^/api/uploads/[0-9a-f]{32}$")
# 1e-6 GiB is 1073.741824 bytes; the quota is its whole part.
TINY_QUOTA_GB = 1e-6
TINY_QUOTA = 1073
# The room one client's unfinished uploads may hold for the bytes they still expect.
CLIENT_SHARE = TINY_QUOTA // 4
REFUSED = b'{"error":"Cross-origin request refused","success":false}'
DAY = 24 * 60 * 60
CLIENT = Path(__file__).resolve().parent / "tus_client.mjs"


def metadata(**pairs):
    return ",".join(f"{key} {base64.b64encode(value.encode()).decode()}"
                    for key, value in pairs.items())


def tus(port, method, path, body=None, headers=None, source=None):
    """One protocol request, with Tus-Resumable unless `headers` sets it (None leaves it out),
    from the loopback address `source` when given."""
    return request(port, method, path, body, {**VERSION, **(headers or {})}, source=source)


def create(port, length, source=None, **pairs):
    return tus(port, "POST", COLLECTION, source=source,
               headers={"Upload-Length": str(length), "Upload-Metadata": metadata(**pairs)})


def patch(port, location, offset, data, headers=None):
    return tus(port, "PATCH", location, data,
               {"Content-Type": OFFSET_STREAM, "Upload-Offset": str(offset), **(headers or {})})


def offset_of(port, location):
    """The upload's offset; None when the server knows no such upload (404)."""
    answer = tus(port, "HEAD", location)
    if answer.status == 404:
        return None
    assert answer.status == 200, answer
    return int(answer.headers["upload-offset"])


class ResumableTestCase(CaravellTestCase):
    def start(self, config=None):
        self.program, self.port = self.sharing(config)
        self.spool = self.program.folder / SPOOL / "resumable"

    def created(self, length, **pairs):
        answer = create(self.port, length, **pairs)
        self.assertEqual(answer.status, 201, answer)
        self.assertRegex(answer.headers["location"], ID_PATH)
        return answer.headers["location"]

    def spool_names(self):
        return sorted(p.name for p in self.spool.iterdir()) if self.spool.exists() else []

    def part_file(self, location):
        return self.spool / (location.rsplit("/", 1)[1] + ".part")

    def form_error(self, data, name):
        """The error a form upload of `data` as `name` gets now (None when it is stored)."""
        errors = post_form(self.port, [file(data, name)]).json()["errors"]
        return errors[0] if errors else None


class Protocol(ResumableTestCase):
    def setUp(self):
        self.start({"max_upload_bytes": 1000})

    def test_options_tells_version_extensions_and_the_per_file_limit(self):
        for path in (COLLECTION, COLLECTION + "/" + "0" * 32):
            answer = request(self.port, "OPTIONS", path)
            self.assertEqual(answer.status, 204, path)
            self.assertEqual(answer.headers["tus-version"], "1.0.0")
            self.assertEqual(answer.headers["tus-extension"], "creation,termination,expiration")
            self.assertEqual(answer.headers["tus-max-size"], "1000")

    def test_an_upload_in_pieces_is_stored_only_with_its_last_byte(self):
        data = bytes(range(256)) * 3
        location = self.created(len(data), filename="  report.txt", folder="docs")
        self.assertEqual(tus(self.port, "HEAD", location).headers["cache-control"], "no-store")
        pieces = [data[:1], data[1:500], data[500:]]
        offset = 0
        for piece in pieces:
            self.assertEqual(stored_files(self.program.uploads / "docs"), [])
            answer = patch(self.port, location, offset, piece)
            offset += len(piece)
            self.assertEqual((answer.status, answer.headers["upload-offset"]), (204, str(offset)))
            self.assertEqual(answer.headers["tus-resumable"], "1.0.0")
            self.assertIn("upload-expires", answer.headers)
        [name] = stored_files(self.program.uploads / "docs")
        self.assertEqual(split_stored_name(name)[1], "report.txt")
        self.assertEqual((self.program.uploads / "docs" / name).read_bytes(), data)
        self.assertIsNone(offset_of(self.port, location))
        self.assertEqual(self.spool_names(), [])

    def test_the_same_name_twice_gets_two_stored_files_and_an_empty_file_is_stored_at_once(self):
        contents = [b"first", b"second"]
        locations = [self.created(len(data), filename="same.txt") for data in contents]
        for location, data in zip(locations, contents):
            self.assertEqual(patch(self.port, location, 0, data).status, 204)
        self.assertEqual(self.created(0, filename="empty.txt").startswith(COLLECTION), True)
        names = stored_files(self.program.uploads)
        stored = {(self.program.uploads / n).read_bytes() for n in names}
        self.assertEqual(len(names), 3, names)
        self.assertEqual(stored, {b"first", b"second", b""})
        self.assertEqual(sorted(split_stored_name(n)[1] for n in names),
                         ["empty.txt", "same.txt", "same.txt"])
        self.assertEqual(self.spool_names(), [])

    def test_a_request_without_the_version_header_gets_412(self):
        location = self.created(10, filename="a.txt")
        for method, path in [("POST", COLLECTION), ("HEAD", location), ("PATCH", location),
                             ("DELETE", location)]:
            answer = request(self.port, method, path, b"",
                             {"Upload-Length": "10", "Content-Type": OFFSET_STREAM,
                              "Upload-Offset": "0"})
            self.assertEqual((answer.status, answer.headers.get("tus-version")), (412, "1.0.0"),
                             method)
        self.assertEqual(offset_of(self.port, location), 0)

    def test_malformed_creations_are_refused_and_leave_nothing(self):
        cases = [
            ("no length", {"Upload-Metadata": metadata(filename="a")}),
            ("length with a sign", {"Upload-Length": "+5"}),
            ("length not a number", {"Upload-Length": "5x"}),
            ("deferred length", {"Upload-Defer-Length": "1"}),
            ("metadata not base64", {"Upload-Length": "5", "Upload-Metadata": "filename a$b"}),
            ("metadata key twice", {"Upload-Length": "5",
                                    "Upload-Metadata": metadata(filename="a") + ",filename"}),
        ]
        for name, headers in cases:
            self.assertEqual(tus(self.port, "POST", COLLECTION, headers=headers).status, 400, name)
        self.assertEqual(self.spool_names(), [])

    def test_refused_patches_keep_the_upload_as_it_was(self):
        location = self.created(10, filename="a.txt")
        self.assertEqual(patch(self.port, location, 0, b"abcd").status, 204)
        cases = [
            ("offset behind", 409, {"Upload-Offset": "0"}, b"xx"),
            ("offset ahead", 409, {"Upload-Offset": "6"}, b"xx"),
            ("no offset", 400, {"Upload-Offset": None}, b"xx"),
            ("wrong content type", 415, {"Content-Type": "application/octet-stream"}, b"xx"),
            ("beyond the length", 413, {}, b"0123456789"),
        ]
        for name, status, headers, body in cases:
            answer = patch(self.port, location, 4, body, headers)
            self.assertEqual(answer.status, status, name)
            self.assertEqual(self.part_file(location).read_bytes(), b"abcd", name)
        self.assertEqual(patch(self.port, location, 4, b"efghij").status, 204)
        [name] = stored_files(self.program.uploads)
        self.assertEqual((self.program.uploads / name).read_bytes(), b"abcdefghij")

    def test_a_chunked_body_longer_than_the_upload_keeps_nothing_beyond_its_length(self):
        location = self.created(10, filename="a.txt")
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
        self.addCleanup(connection.close)
        connection.request("PATCH", location, iter([b"abcdef", b"ghijkl"]), encode_chunked=True,
                           headers={**VERSION, "Content-Type": OFFSET_STREAM,
                                    "Upload-Offset": "0"})
        self.assertEqual(connection.getresponse().status, 413)
        self.assertEqual(self.part_file(location).read_bytes(), b"abcdefghij")
        self.assertEqual(stored_files(self.program.uploads), [])
        # The bytes it holds are whole: an empty piece at its end stores them.
        self.assertEqual(patch(self.port, location, 10, b"").status, 204)
        [name] = stored_files(self.program.uploads)
        self.assertEqual((self.program.uploads / name).read_bytes(), b"abcdefghij")

    def test_unknown_ids_and_paths_that_are_no_ids_get_404(self):
        for path in [COLLECTION + "/" + "0" * 32, COLLECTION + "/" + "A" * 32,
                     COLLECTION + "/" + "0" * 31, COLLECTION + "/..%2F..%2Fconfig.json",
                     COLLECTION + "/../../config.json"]:
            self.assertEqual(tus(self.port, "HEAD", path).status, 404, path)
            self.assertEqual(patch(self.port, path, 0, b"x").status, 404, path)

    def test_other_requests_below_api_answer_as_before(self):
        for method, path in [("GET", COLLECTION), ("GET", COLLECTION + "/" + "0" * 32),
                             ("PUT", COLLECTION), ("POST", COLLECTION + "/" + "0" * 32),
                             ("PATCH", COLLECTION)]:
            before = request(self.port, method, "/api/nothing-here", b"")
            answer = request(self.port, method, path, b"", VERSION)
            self.assertEqual((answer.status, answer.body), (before.status, before.body), path)
            self.assertNotIn("tus-resumable", answer.headers, path)

    def test_a_terminated_upload_is_gone(self):
        location = self.created(10, filename="a.txt")
        self.assertEqual(patch(self.port, location, 0, b"abc").status, 204)
        self.assertEqual(tus(self.port, "DELETE", location).status, 204)
        self.assertEqual(self.spool_names(), [])
        for method in ("HEAD", "DELETE"):
            self.assertEqual(tus(self.port, method, location).status, 404, method)
        self.assertEqual(patch(self.port, location, 3, b"d").status, 404)
        self.assertEqual(stored_files(self.program.uploads), [])

    def test_a_second_patch_of_one_upload_is_refused_while_the_first_runs(self):
        location = self.created(10, filename="a.txt")
        with socket.create_connection(("127.0.0.1", self.port), timeout=30) as first:
            first.sendall((f"PATCH {location} HTTP/1.1\r\nHost: 127.0.0.1:{self.port}\r\n"
                           f"Tus-Resumable: 1.0.0\r\nContent-Type: {OFFSET_STREAM}\r\n"
                           "Upload-Offset: 0\r\nContent-Length: 10\r\n\r\nabcde").encode())
            end = time.monotonic() + 10
            while self.part_file(location).stat().st_size < 5 and time.monotonic() < end:
                time.sleep(0.02)
            self.assertEqual(patch(self.port, location, 5, b"fghij").status, 423)
            first.sendall(b"fghij")
            self.assertTrue(first.recv(4096).startswith(b"HTTP/1.1 204 "))
        [name] = stored_files(self.program.uploads)
        self.assertEqual((self.program.uploads / name).read_bytes(), b"abcdefghij")

    def test_cross_origin_changes_are_refused(self):
        location = self.created(10, filename="a.txt")
        foreign = {"Origin": "http://evil.example"}
        for method, path in [("POST", COLLECTION), ("PATCH", location), ("DELETE", location)]:
            answer = tus(self.port, method, path, b"abc",
                         {"Upload-Length": "3", "Content-Type": OFFSET_STREAM,
                          "Upload-Offset": "0", **foreign})
            self.assertEqual((answer.status, answer.body), (403, REFUSED), method)
        self.assertEqual(offset_of(self.port, location), 0)
        self.assertEqual(self.spool_names(), [location.rsplit("/", 1)[1] + ".json",
                                              location.rsplit("/", 1)[1] + ".part"])
        own = {"Origin": f"http://127.0.0.1:{self.port}"}
        self.assertEqual(patch(self.port, location, 0, b"0123456789", own).status, 204)

    def test_partial_bytes_are_neither_listed_nor_counted(self):
        location = self.created(10, filename="a.txt")
        self.assertEqual(patch(self.port, location, 0, b"abcde").status, 204)
        self.assertEqual(request(self.port, "GET", "/api?action=list").json(), [])
        storage = request(self.port, "GET", "/api?action=storage").json()
        self.assertEqual(storage["used"], 0)
        self.assertEqual(stored_files(self.program.uploads), [])


class Limits(ResumableTestCase):
    def setUp(self):
        self.start({"max_upload_bytes": 700, "storage_limit_gb": TINY_QUOTA_GB})

    def test_the_per_file_limit_refuses_at_creation_in_the_forms_words(self):
        answer = create(self.port, 701, filename="big.bin")
        expected = self.form_error(b"x" * 701, "big.bin")
        self.assertEqual(answer.status, 413)
        self.assertEqual(answer.json(), {"error": expected, "success": False})
        self.assertIn("too large", expected)
        self.assertEqual(self.spool_names(), [])

    def test_a_started_upload_holds_its_room_against_every_other_upload(self):
        # Within the quarter of the quota one client's uploads may hold for what they expect.
        stored = 500
        (self.program.uploads / "1_stored.bin").write_bytes(b"s" * stored)
        first = self.created(CLIENT_SHARE, filename="first.bin")
        self.assertEqual(patch(self.port, first, 0, b"a" * 100).status, 204)
        second = TINY_QUOTA - stored - CLIENT_SHARE + 1
        answer = create(self.port, second, filename="second.bin")
        self.assertEqual(answer.status, 413)
        expected = self.form_error(b"b" * second, "second.bin")
        self.assertEqual(answer.json(), {"error": expected, "success": False})
        self.assertIn("Storage is full", expected)
        self.assertEqual(stored_files(self.program.uploads), ["1_stored.bin"])
        # Terminated, it frees its room at once.
        self.assertEqual(tus(self.port, "DELETE", first).status, 204)
        self.assertIsNone(self.form_error(b"b" * second, "second.bin"))

    def test_of_two_creations_at_once_that_fit_only_alone_one_is_refused(self):
        (self.program.uploads / "1_stored.bin").write_bytes(b"s" * (TINY_QUOTA - CLIENT_SHARE - 1))
        for _ in range(3):
            with ThreadPoolExecutor(2) as pool:
                answers = list(pool.map(lambda name: create(self.port, CLIENT_SHARE, filename=name),
                                        ["one.bin", "two.bin"]))
            self.assertEqual(sorted(a.status for a in answers), [201, 413], answers)
            [admitted] = [a for a in answers if a.status == 201]
            self.assertEqual(tus(self.port, "DELETE", admitted.headers["location"]).status, 204)

    def test_completion_checks_the_quota_again(self):
        location = self.created(600, filename="late.bin")
        self.assertEqual(patch(self.port, location, 0, b"a" * 599).status, 204)
        # A file placed in the store by other means since the creation takes the room.
        (self.program.uploads / "1_other.bin").write_bytes(b"o" * 600)
        answer = patch(self.port, location, 599, b"a")
        self.assertEqual(answer.status, 413)
        self.assertEqual(answer.json()["error"], "Storage is full. File late.bin cannot be uploaded.")
        self.assertEqual(stored_files(self.program.uploads), ["1_other.bin"])
        self.assertEqual(self.spool_names(), [])


class Persistence(ResumableTestCase):
    def setUp(self):
        self.start({"storage_limit_gb": TINY_QUOTA_GB})

    def test_a_partial_upload_outlives_restarts_and_keeps_its_room(self):
        location = self.created(200 + CLIENT_SHARE, filename="kept.bin")
        self.assertEqual(patch(self.port, location, 0, b"a" * 200).status, 204)
        other = TINY_QUOTA - 200 - CLIENT_SHARE + 1

        self.port = restart_with_config(self.program, {"storage_limit_gb": TINY_QUOTA_GB})
        self.assertEqual(offset_of(self.port, location), 200)
        self.assertEqual(self.form_error(b"b" * other, "other.bin"),
                         "Storage is full. File other.bin cannot be uploaded.")

        # Ended the hard way: a crash must lose no more than a clean stop.
        self.program.process.kill()
        self.program.process.wait(timeout=10)
        for stream in (self.program.process.stdout, self.program.process.stderr):
            stream.close()
        self.program.start()
        self.port = self.program.start_sharing()["port"]
        self.assertEqual(offset_of(self.port, location), 200)
        self.assertEqual(create(self.port, other, filename="other.bin").status, 413)
        self.assertEqual(patch(self.port, location, 200, b"b" * CLIENT_SHARE).status, 204)
        [name] = stored_files(self.program.uploads)
        self.assertEqual((self.program.uploads / name).read_bytes(),
                         b"a" * 200 + b"b" * CLIENT_SHARE)
        self.assertEqual(self.spool_names(), [])

    def test_an_upload_idle_for_more_than_a_day_is_removed(self):
        idle = self.created(600, filename="idle.bin")
        recent = self.created(100, filename="recent.bin")
        self.assertEqual(patch(self.port, idle, 0, b"a" * 10).status, 204)
        now = time.time()
        os.utime(self.part_file(idle), (now - DAY - 60, now - DAY - 60))
        os.utime(self.part_file(recent), (now - DAY + 600, now - DAY + 600))
        self.assertIsNone(offset_of(self.port, idle))
        self.assertEqual(offset_of(self.port, recent), 0)
        self.assertEqual(self.spool_names(), [recent.rsplit("/", 1)[1] + ".json",
                                              recent.rsplit("/", 1)[1] + ".part"])
        # Its room is free again.
        self.assertIsNone(self.form_error(b"b" * 900, "after.bin"))

    def test_an_idle_upload_is_removed_when_the_sharing_server_starts(self):
        location = self.created(600, filename="idle.bin")
        self.program.post_json("/api/stop")
        old = time.time() - DAY - 60
        os.utime(self.part_file(location), (old, old))
        self.program.start_sharing()
        self.assertEqual(self.spool_names(), [])


class CuttingProxy:
    """A loopback TCP proxy to a sharing server whose port may change; `cut` breaks every
    connection it carries."""

    def __init__(self, target_port):
        self.target_port = target_port
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.lock = threading.Lock()
        self.sockets = []
        self.connections = 0
        threading.Thread(target=self.accept, daemon=True).start()

    def accept(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            try:
                server = socket.create_connection(("127.0.0.1", self.target_port), timeout=5)
            except OSError:
                client.close()
                continue
            server.settimeout(None)
            with self.lock:
                self.sockets += [client, server]
                self.connections += 1
            for source, sink in ((client, server), (server, client)):
                threading.Thread(target=self.pump, args=(source, sink), daemon=True).start()

    @staticmethod
    def pump(source, sink):
        try:
            while data := source.recv(256 * 1024):
                sink.sendall(data)
        except OSError:
            pass
        for end in (source, sink):
            try:
                end.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def cut(self):
        with self.lock:
            for connection in self.sockets:
                try:
                    connection.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
                connection.close()
            self.sockets = []

    def close(self):
        self.listener.close()
        self.cut()


def write_source(path, size):
    """A file of `size` bytes, different in every MiB and never all zeros, written in pieces;
    gives its sha256."""
    block = random.Random(20261215).randbytes(MIB)
    digest = hashlib.sha256()
    with open(path, "wb") as out:
        for index in range(size // MIB):
            piece = index.to_bytes(8, "little") + block[8:]
            digest.update(piece)
            out.write(piece)
    return digest.hexdigest()


def sha256_of(path):
    digest = hashlib.sha256()
    with open(path, "rb") as source:
        while piece := source.read(MIB):
            digest.update(piece)
    return digest.hexdigest()


class TusJsClient(ResumableTestCase):
    SIZE = 2 * 1024 * MIB
    PEAK_GROWTH_BOUND = 32 * MIB
    UPLOAD_TIMEOUT = 1200

    def run_client(self, endpoint, source, name):
        return subprocess.Popen(["node", str(CLIENT), endpoint, str(source), name],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    @unittest.skipIf(SANITIZED, "sanitizers change the memory figures and take hours here")
    @big_transfer
    def test_two_gib_through_two_broken_connections_and_a_restart(self):
        self.start()
        pid = self.program.process.pid
        work = Path(self.program.folder) / "source"
        work.mkdir()
        warm_up = work / "warm.bin"
        warm_up.write_bytes(b"warm" * 1000)
        proxy = CuttingProxy(self.port)
        self.addCleanup(proxy.close)
        endpoint = f"http://127.0.0.1:{proxy.port}{COLLECTION}"
        # A first small upload sets up what any upload needs, so only the size counts below.
        client = self.run_client(endpoint, warm_up, "warm.bin")
        self.assertEqual(client.wait(60), 0, client.communicate())
        source = work / "big.bin"
        expected = write_source(source, self.SIZE)
        before = peak_resident_bytes(pid)
        proxy.connections = 0

        client = self.run_client(endpoint, source, "big.bin")
        steps = [(0.4, proxy.cut), (0.6, self.restart_behind(proxy)), (0.8, proxy.cut)]
        end = time.monotonic() + self.UPLOAD_TIMEOUT
        while client.poll() is None and time.monotonic() < end:
            received = sum(p.stat().st_size for p in self.spool.glob("*.part")) / self.SIZE
            if steps and received >= steps[0][0]:
                steps.pop(0)[1]()
            time.sleep(0.05)
        if client.poll() is None:
            client.kill()
        output, errors = client.communicate()
        grown = peak_resident_bytes(pid) - before

        self.assertEqual(client.returncode, 0, output + errors)
        self.assertEqual(steps, [], "the upload finished before every break")
        # One connection to begin with, and one more after each break at least.
        self.assertGreaterEqual(proxy.connections, 4)
        big = [n for n in stored_files(self.program.uploads) if n.endswith("_big.bin")]
        self.assertEqual(len(big), 1, stored_files(self.program.uploads))
        self.assertEqual(sha256_of(self.program.uploads / big[0]), expected)
        self.assertEqual(self.spool_names(), [])
        self.assertLess(grown, self.PEAK_GROWTH_BOUND, f"peak resident memory grew by {grown}")

    def restart_behind(self, proxy):
        def restart():
            self.program.post_json("/api/stop")
            proxy.cut()
            proxy.target_port = self.program.start_sharing()["port"]
        return restart


if __name__ == "__main__":
    unittest.main()
