"""Descriptor exhaustion from outside: a flood of idle connections meets the sharing server's
connection cap and the launcher keeps answering; open forms of many files hold one spool
descriptor each, not one per file; one client holds at most its share of the connections; a body
that trickles in under the rate floor is cut while one sent over a poor mobile link is stored
whole."""

import os
import re
import select
import socket
import threading
import time
import unittest

from fault_support import (FORM_TAIL, SPOOL, SharingTestCase, descriptor_targets,
                           file_part_head, socket_count, spool_leftovers, store_tree, upload_head,
                           wait_until)
from harness import SANITIZED, RawAnswer, linux_only, read_until_closed, request

DESCRIPTOR_LIMIT = 512
# The program keeps 128 descriptors for the launcher and itself, and counts two for each
# sharing connection (its socket and one open file).
CAP = (DESCRIPTOR_LIMIT - 128) // 2
# One client may hold a quarter of them.
CLIENT_SHARE = CAP // 4
# More than the program could hold at all without its cap.
FLOOD = DESCRIPTOR_LIMIT + 100
# Loopback addresses the flood comes from, so that no one of them reaches its share.
FLOOD_SOURCES = [f"127.0.0.{10 + i}" for i in range(FLOOD // CLIENT_SHARE + 1)]
LIMIT_LINE = re.compile(r"^\[[^]]+\] Connection limit reached: \d+ connections? refused$")
CLIENT_LINE = re.compile(r"^\[[^]]+\] Connection limit for one client reached: \d+ "
                         r"connections? from 127\.0\.0\.1 refused$")

# 700 open forms of 32 one-byte files each: as many spool files as descriptors would hold
# 22,400 of them.
FORMS = 700
FILES_PER_FORM = 32
FORMS_DESCRIPTOR_LIMIT = 2048
FORM_SOURCES = [f"127.0.0.{40 + i}" for i in range(10)]
# Bodies announced as far longer than what is sent, so the forms stay open.
ANNOUNCED_BODY = 100_000

# A body must average 2,048 bytes/s over each 30 s spent waiting for it.
RATE_WINDOW = 30
TRICKLE_BYTES_PER_SECOND = 1024
PHONE_BYTES_PER_SECOND = 20_000
# Long enough for the phone upload to live through a window and more.
PHONE_SECONDS = RATE_WINDOW + 15
# How long a trickle may go on before its cut counts as missing: generous, the machine is
# shared.
TRICKLE_GIVE_UP = 3 * RATE_WINDOW
PACE_STEP = 0.25


def connect_from(port, source):
    """A connection to the sharing server from the loopback address `source`."""
    return socket.create_connection(("127.0.0.1", port), timeout=30, source_address=(source, 0))


def closed_by_server(connection):
    """True when the server has closed (or reset) `connection`; false while it is open and
    silent."""
    readable, _, _ = select.select([connection], [], [], 0)
    if not readable:
        return False
    try:
        return connection.recv(1, socket.MSG_PEEK) == b""
    except OSError:
        return True


def paced_upload(port, name, data, bytes_per_second, give_up_after):
    """Sends a one-file form whose body goes out at `bytes_per_second`, stopping early when the
    server answers or closes. Gives ("whole", "cut" or "gave up", what the server sent until it
    closed); "gave up" when `give_up_after` seconds passed with the body still going out."""
    body = file_part_head(name) + data + FORM_TAIL
    connection = socket.create_connection(("127.0.0.1", port), timeout=30)
    with connection:
        connection.sendall(upload_head(port, len(body)))
        started = time.monotonic()
        sent = 0
        piece = max(1, int(bytes_per_second * PACE_STEP))
        while sent < len(body) and time.monotonic() - started < give_up_after:
            if select.select([connection], [], [], 0)[0]:
                break  # the server answered or closed before the body ended
            try:
                connection.sendall(body[sent:sent + piece])
            except OSError:
                break
            sent = min(len(body), sent + piece)
            # On schedule rather than a fixed pause, so a late step does not slow the rate.
            time.sleep(max(0.0, started + sent / bytes_per_second - time.monotonic()))
        if sent == len(body):
            return "whole", read_until_closed(connection)
        if time.monotonic() - started >= give_up_after:
            return "gave up", b""
        return "cut", read_until_closed(connection)


@linux_only("the cap comes from the descriptor limit set with setrlimit on the program; "
            "Windows has no limit on handles, so its build sets no cap")
class ConnectionCap(SharingTestCase):
    def test_a_flood_is_refused_beyond_the_cap_while_the_launcher_answers(self):
        program, port = self.sharing(descriptor_limit=DESCRIPTOR_LIMIT)
        pid = program.process.pid
        flood = []
        self.addCleanup(lambda: [connection.close() for connection in flood])
        for index in range(FLOOD):
            flood.append(connect_from(port, FLOOD_SOURCES[index % len(FLOOD_SOURCES)]))

        # Every connection beyond the cap is closed; the ones within it stay open.
        self.assertTrue(wait_until(
            lambda: sum(map(closed_by_server, flood)) >= FLOOD - CAP, 20), "refusals missing")
        time.sleep(0.5)  # a refusal too many would show by now
        held = [c for c in flood if not closed_by_server(c)]
        self.assertEqual(len(held), CAP)
        if not SANITIZED:
            self.assertLess(len(descriptor_targets(pid)), DESCRIPTOR_LIMIT - 100)

        # The launcher still answers, more than once and with a connection of its own each.
        for _ in range(5):
            status = program.get_json("/api/status")
            self.assertTrue(status["running"], status)
        self.assertEqual(program.request("GET", "/").status, 200)
        lines = [line for line in program.get_json("/api/logs") if LIMIT_LINE.match(line)]
        self.assertEqual(len(lines), 1, program.get_json("/api/logs"))

        # A newcomer is closed at once, unanswered, even with a request ready.
        with socket.create_connection(("127.0.0.1", port), timeout=10) as newcomer:
            newcomer.sendall(f"GET /api?action=list HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n"
                             "\r\n".encode())
            self.assertEqual(read_until_closed(newcomer), b"")

        # Once the flood ends the sharing server answers again; within the minute the
        # refusals after the first line add no second one.
        for connection in flood:
            connection.close()
        self.assertTrue(wait_until(lambda: socket_count(pid) < 16, 20), socket_count(pid))
        self.assert_alive(program, port)
        self.assertEqual(request(port, "GET", "/api?action=list").status, 200)
        lines = [line for line in program.get_json("/api/logs") if LIMIT_LINE.match(line)]
        self.assertEqual(len(lines), 1, lines)


def many_files_form_start(port, files):
    """The head of a form and `files` one-byte file parts, the body left open."""
    parts = b"".join(file_part_head(f"f{index}.bin") + b"x\r\n" for index in range(files))
    return upload_head(port, ANNOUNCED_BODY) + parts


def held_open(connections):
    return [c for c in connections if not closed_by_server(c)]


@linux_only("the descriptor limit is set with setrlimit on the program; Windows has no limit "
            "on handles")
class ConnectionsHoldWhatTheyCount(SharingTestCase):
    def test_open_forms_of_many_files_leave_the_launcher_and_other_clients_served(self):
        program, port = self.sharing(descriptor_limit=FORMS_DESCRIPTOR_LIMIT)
        pid = program.process.pid
        forms = []
        self.addCleanup(lambda: [connection.close() for connection in forms])
        start = many_files_form_start(port, FILES_PER_FORM)
        for index in range(FORMS):
            connection = connect_from(port, FORM_SOURCES[index % len(FORM_SOURCES)])
            connection.sendall(start)
            forms.append(connection)
        spool = program.folder / SPOOL
        # Every form has reached its last files (each finished file waits in the spool).
        self.assertTrue(wait_until(lambda: spool.is_dir() and len(os.listdir(spool)) >=
                                   FORMS * (FILES_PER_FORM - 2), 120),
                        len(os.listdir(spool)) if spool.is_dir() else 0)
        self.assertEqual(len(held_open(forms)), FORMS, "the forms are all held")
        if not SANITIZED:
            # A socket and one spool file each, and the program's own few.
            self.assertLess(len(descriptor_targets(pid)), 2 * FORMS + 100)

        for _ in range(3):
            self.assertTrue(program.get_json("/api/status")["running"])
        with connect_from(port, "127.0.0.99") as other:
            other.sendall(f"GET /api?action=storage HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n"
                          "Connection: close\r\n\r\n".encode())
            self.assertEqual(RawAnswer(read_until_closed(other)).status, 200)
        with connect_from(port, "127.0.0.99") as other:
            body = file_part_head("other.txt") + b"from another client" + FORM_TAIL
            other.sendall(upload_head(port, len(body)) + body)
            answer = RawAnswer(read_until_closed(other))
            self.assertEqual(answer.status, 200, answer)
            self.assertIn(b'"errors":[]', answer.body)

        for connection in forms:
            connection.close()
        self.assertTrue(wait_until(lambda: spool_leftovers(program) == [], 60),
                        len(spool_leftovers(program)))
        self.assert_alive(program, port)

    def test_one_client_holds_at_most_its_share_of_the_connections(self):
        program, port = self.sharing(descriptor_limit=DESCRIPTOR_LIMIT)
        greedy = []
        self.addCleanup(lambda: [connection.close() for connection in greedy])
        # Uploads whose bodies have begun: held for as long as they arrive above the floor.
        start = many_files_form_start(port, 1)
        for _ in range(2 * CLIENT_SHARE):
            connection = connect_from(port, "127.0.0.1")
            connection.sendall(start)
            greedy.append(connection)
        self.assertTrue(wait_until(lambda: len(held_open(greedy)) <= CLIENT_SHARE, 20))
        time.sleep(0.5)  # a refusal too few would show by now
        self.assertEqual(len(held_open(greedy)), CLIENT_SHARE)

        # Others are served in full meanwhile.
        for index in range(3):
            with connect_from(port, f"127.0.0.{60 + index}") as other:
                body = file_part_head(f"other{index}.txt") + b"other" + FORM_TAIL
                other.sendall(upload_head(port, len(body)) + body)
                self.assertIn(b'"errors":[]', RawAnswer(read_until_closed(other)).body)
        lines = [line for line in program.get_json("/api/logs") if CLIENT_LINE.match(line)]
        self.assertEqual(len(lines), 1, program.get_json("/api/logs"))


class BodyRateFloor(SharingTestCase):
    def test_a_trickle_is_cut_and_a_phone_upload_is_stored_whole(self):
        program, port = self.sharing()
        phone_data = bytes(range(256)) * (PHONE_BYTES_PER_SECOND * PHONE_SECONDS // 256)
        trickle_data = b"t" * (TRICKLE_BYTES_PER_SECOND * 10 * RATE_WINDOW)
        outcomes = {}

        def upload(key, *arguments):
            outcomes[key] = paced_upload(port, *arguments)

        uploads = [
            threading.Thread(target=upload, args=(
                "phone", "phone.bin", phone_data, PHONE_BYTES_PER_SECOND, 4 * PHONE_SECONDS)),
            threading.Thread(target=upload, args=(
                "trickle", "trickle.bin", trickle_data, TRICKLE_BYTES_PER_SECOND,
                TRICKLE_GIVE_UP)),
        ]
        for thread in uploads:
            thread.start()
        for thread in uploads:
            thread.join()

        trickle_outcome, trickle_answer = outcomes["trickle"]
        self.assertEqual(trickle_outcome, "cut")
        self.assertFalse(trickle_answer.startswith(b"HTTP/1.1 200"), trickle_answer[:200])

        phone_outcome, phone_answer = outcomes["phone"]
        self.assertEqual(phone_outcome, "whole", phone_answer[:200])
        answer = RawAnswer(phone_answer)
        self.assertEqual(answer.status, 200, answer)
        self.assertIn(b'"errors":[]', answer.body)
        # The phone upload alone, whole; nothing of the trickle.
        stored = store_tree(program)
        self.assertEqual(len(stored), 1, stored)
        self.assertTrue(stored[0].endswith("_phone.bin"), stored)
        self.assertEqual((program.uploads / stored[0]).read_bytes(), phone_data)
        self.assertTrue(wait_until(lambda: spool_leftovers(program) == [], 10))
        self.assert_alive(program, port)


if __name__ == "__main__":
    unittest.main()
