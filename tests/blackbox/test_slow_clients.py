"""Slow and greedy clients: heads dripped one byte at a time, stalled bodies, oversized heads,
forms of thousands of parts, huge part headers and preambles. Other clients keep being served,
deadlines close what stalls, and memory and descriptors stay bounded.

The header deadline (30 s) and the body idle time-out (60 s) are each waited out once."""

import json
import selectors
import socket
import threading
import time
import unittest

from fault_support import (FORM_TAIL, MIB, SPOOL, SharingTestCase, descriptor_targets,
                           descriptors_under, file_part_head, peak_resident_bytes, socket_count,
                           spool_leftovers, store_tree, upload_head, wait_until)
from harness import SANITIZED, read_until_closed, request, send_raw
from multipart_support import BOUNDARY, field, file, post_form

HEADER_DEADLINE = 30
BODY_IDLE_TIMEOUT = 60
DRIPPERS = 500
# How long the server may take beyond a deadline to close: generous, the machine is shared.
CLOSE_SLACK = 60
GREEDY_TIMEOUT = 120
PEAK_GROWTH_BOUND = 64 * MIB
NO_FILES = {"success": [], "errors": ["No files uploaded"]}


def form_body(parts):
    """A multipart body of many parts, built in one pass."""
    delimiter = b"--" + BOUNDARY.encode()
    return b"".join(delimiter + b"\r\n" + part.encode() + b"\r\n" for part in parts) + \
        delimiter + b"--\r\n"


def greedy_post(port, body, extra_head=""):
    """POSTs `body` raw to /api and gives (status, JSON or None) once the server closes."""
    answer = send_raw(port, upload_head(port, len(body), extra_head) + body, GREEDY_TIMEOUT)
    return answer.status, (json.loads(answer.body) if answer.status == 200 else None)


class Drippers:
    """Connections that each send a never-ending request head one byte at a time, and note
    when the server closes them."""

    def __init__(self, port, count):
        self.head = (f"GET /api?action=list HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n"
                     "X-Slow: " + "s" * 400).encode()
        self.selector = selectors.DefaultSelector()
        self.opened_at = time.monotonic()
        self.closed_after = {}  # connection index -> seconds from opening to its close
        self.sockets = []
        for index in range(count):
            connection = socket.create_connection(("127.0.0.1", port), timeout=10)
            connection.setblocking(False)
            self.sockets.append(connection)
            self.selector.register(connection, selectors.EVENT_READ, index)
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self.run)
        self.thread.start()

    def run(self):
        sent = 0
        while not self.stop.is_set() and len(self.closed_after) < len(self.sockets):
            for index, connection in enumerate(self.sockets):
                if index in self.closed_after or sent >= len(self.head):
                    continue
                try:
                    connection.send(self.head[sent:sent + 1])
                except OSError:
                    self.note_closed(index)
            sent += 1
            # Waiting for closes doubles as the pause between two bytes.
            for key, _ in self.selector.select(timeout=0.25):
                try:
                    data = key.fileobj.recv(4096)
                except BlockingIOError:
                    continue
                except OSError:
                    data = b""
                if not data:
                    self.note_closed(key.data)

    def note_closed(self, index):
        if index not in self.closed_after:
            self.closed_after[index] = time.monotonic() - self.opened_at
            self.selector.unregister(self.sockets[index])

    def open_count(self):
        return len(self.sockets) - len(self.closed_after)

    def close(self):
        self.stop.set()
        self.thread.join()
        for connection in self.sockets:
            connection.close()
        self.selector.close()


class SlowHeads(SharingTestCase):
    def test_dripped_heads_leave_room_for_others_until_the_header_deadline_closes_them(self):
        program, port = self.sharing()
        pid = program.process.pid
        sockets_before = socket_count(pid)
        drippers = Drippers(port, DRIPPERS)
        self.addCleanup(drippers.close)

        # Every dripper is connected and held open (the count before may still have held a
        # probe's closing connection); fresh clients are served meanwhile.
        self.assertTrue(wait_until(
            lambda: socket_count(pid) >= sockets_before + DRIPPERS - 1, 10), socket_count(pid))
        for round_ in range(5):
            with self.subTest(round=round_):
                listing = request(port, "GET", "/api?action=list")
                self.assertEqual(listing.status, 200)
                result = post_form(port, [file(b"fresh", f"fresh{round_}.txt")]).json()
                self.assertEqual(result["errors"], [])
        self.assertEqual(len(request(port, "GET", "/api?action=list").json()), 5)

        wait_until(lambda: drippers.open_count() == 0, HEADER_DEADLINE + CLOSE_SLACK, 0.5)
        self.assertEqual(drippers.open_count(), 0, "connections outlived the header deadline")
        # A dripped head is still incomplete when the deadline comes: sending does not extend it.
        self.assertGreaterEqual(min(drippers.closed_after.values()), HEADER_DEADLINE - 1)
        self.assertTrue(wait_until(lambda: socket_count(pid) <= sockets_before, 10))
        self.assert_alive(program, port)


class StalledBody(SharingTestCase):
    def test_a_body_that_stops_arriving_is_closed_and_its_spool_file_removed(self):
        program, port = self.sharing()
        pid, spool = program.process.pid, program.folder / SPOOL
        head = file_part_head("stalled.bin")
        connection = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.addCleanup(connection.close)
        connection.sendall(upload_head(port, len(head) + 4 * MIB + len(FORM_TAIL)) + head
                           + b"z" * MIB)
        stalled_at = time.monotonic()
        self.assertTrue(wait_until(lambda: descriptors_under(pid, spool), 10))

        connection.settimeout(BODY_IDLE_TIMEOUT + CLOSE_SLACK)
        answer = read_until_closed(connection)
        waited = time.monotonic() - stalled_at
        # The stalled upload gets no success: at most an error status before the close.
        self.assertFalse(answer.startswith(b"HTTP/1.1 200"), answer[:200])
        self.assertGreaterEqual(waited, BODY_IDLE_TIMEOUT - 1)
        self.assertEqual(wait_until(lambda: not descriptors_under(pid, spool), 10), True)
        self.assertEqual(store_tree(program), [])
        self.assertEqual(spool_leftovers(program), [])
        self.assert_alive(program, port)


class OversizedHeads(SharingTestCase):
    def test_heads_beyond_the_limit_are_refused_and_closed(self):
        program, port = self.sharing()
        host = f"Host: 127.0.0.1:{port}\r\n"
        cases = [
            ("one huge header", f"GET / HTTP/1.1\r\n{host}X-Big: {'b' * 100_000}\r\n\r\n"),
            ("ten thousand headers", f"GET / HTTP/1.1\r\n{host}"
             + "".join(f"X-{i}: v\r\n" for i in range(10_000)) + "\r\n"),
            ("huge target", f"GET /api?action=list&x={'t' * 100_000} HTTP/1.1\r\n{host}\r\n"),
            ("huge header on a POST with a body", f"POST /api HTTP/1.1\r\n{host}"
             f"Content-Length: 5\r\nX-Big: {'b' * 100_000}\r\n\r\nhello"),
        ]
        for name, text in cases:
            with self.subTest(name):
                # send_raw returns only once the server has closed the connection.
                answer = send_raw(port, text.encode())
                self.assertIn(answer.status, (400, 431))
                self.assertIn(b"Connection: close", answer.header_lines)
                self.assertEqual(answer.body, b"")
        self.assertEqual(store_tree(program), [])
        self.assert_alive(program, port)


class GreedyForms(SharingTestCase):
    def setUp(self):
        # Few descriptors, as on many systems: one request must not be able to use them all.
        # The hard limit too, or the program would raise its soft limit past it.
        self.program, self.port = self.sharing(descriptor_limit=256)
        self.pid = self.program.process.pid
        # What any upload needs is set up first, so only the greed shows in the figures below.
        self.assertEqual(post_form(self.port, [file(b"warm", "warm.txt")]).json()["errors"], [])
        self.peak_before = peak_resident_bytes(self.pid)
        self.descriptors_before = len(descriptor_targets(self.pid))

    def tearDown(self):
        self.assert_alive(self.program, self.port)
        self.assertEqual(spool_leftovers(self.program), [])
        self.assertTrue(wait_until(
            lambda: len(descriptor_targets(self.pid)) <= self.descriptors_before, 10))
        grown = peak_resident_bytes(self.pid) - self.peak_before
        if not SANITIZED:
            self.assertLess(grown, PEAK_GROWTH_BOUND, f"peak memory grew by {grown} bytes")

    def test_ten_thousand_files_in_one_form_are_all_stored(self):
        count = 10_000
        status, result = greedy_post(self.port, form_body(
            [field("folder", "many")] + [file(f"{i}".encode(), f"f{i}.txt") for i in range(count)]))
        self.assertEqual(status, 200)
        self.assertEqual(result["errors"], [])
        self.assertEqual([r["name"] for r in result["success"]],
                         [f"f{i}.txt" for i in range(count)])
        folder = self.program.uploads / "many"
        for i in (0, 31, 32, 33, 5000, count - 1):
            record = result["success"][i]
            self.assertEqual((folder / record["unique_name"]).read_bytes(), f"{i}".encode())

    def test_ten_thousand_fields_or_empty_parts_store_nothing(self):
        cases = [
            ("text fields", [field("folder", f"x{i}") for i in range(10_000)]),
            ("empty file parts", [file(b"", f"e{i}.txt") for i in range(10_000)]),
            ("unknown fields", [field(f"n{i}", "v" * 100) for i in range(10_000)]),
        ]
        for name, parts in cases:
            with self.subTest(name):
                self.assertEqual(greedy_post(self.port, form_body(parts)), (200, NO_FILES))
        self.assertEqual(len(store_tree(self.program)), 1)  # the warm-up file alone

    def test_huge_part_headers_and_preambles_are_skipped_without_buffering_them(self):
        boundary = BOUNDARY.encode()
        good = file(b"kept", "kept.txt").encode()
        huge_header = (b'Content-Disposition: form-data; name="files[]"; filename="big.txt"\r\n'
                       b"X-Pad: " + b"p" * (8 * MIB) + b"\r\n\r\ndata")
        many_headers = (b'Content-Disposition: form-data; name="files[]"; filename="h.txt"\r\n'
                        + b"X-H: v\r\n" * 200_000 + b"\r\ndata")
        cases = [
            ("preamble of 64 MiB", b"x" * (64 * MIB) + b"\r\n"),
            ("preamble of CR LF pairs", b"\r\n" * (8 * MIB)),
            ("one part header of 8 MiB", b"--" + boundary + b"\r\n" + huge_header + b"\r\n"),
            ("200,000 part header lines",
             b"--" + boundary + b"\r\n" + many_headers + b"\r\n"),
        ]
        for name, before in cases:
            with self.subTest(name):
                body = before + b"--" + boundary + b"\r\n" + good + b"\r\n--" + boundary + b"--\r\n"
                status, result = greedy_post(self.port, body)
                self.assertEqual(status, 200)
                self.assertEqual([r["name"] for r in result["success"]], ["kept.txt"], result)
                self.assertEqual(result["errors"], [])


if __name__ == "__main__":
    unittest.main()
