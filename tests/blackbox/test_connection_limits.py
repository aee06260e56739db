"""Descriptor exhaustion from outside: a flood of idle connections meets the sharing server's
connection cap and the launcher keeps answering; a body that trickles in under the rate floor is
cut while one sent over a poor mobile link is stored whole."""

import re
import select
import socket
import threading
import time
import unittest

from fault_support import (FORM_TAIL, SharingTestCase, descriptor_targets, file_part_head,
                           socket_count, spool_leftovers, store_tree, upload_head, wait_until)
from harness import SANITIZED, RawAnswer, linux_only, read_until_closed, request

DESCRIPTOR_LIMIT = 512
# The program keeps 128 descriptors for the launcher and itself, and counts two for each
# sharing connection (its socket and one open file).
CAP = (DESCRIPTOR_LIMIT - 128) // 2
# More than the program could hold at all without its cap.
FLOOD = DESCRIPTOR_LIMIT + 100
LIMIT_LINE = re.compile(r"^\[[^]]+\] Connection limit reached: \d+ connections? refused$")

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
        for _ in range(FLOOD):
            flood.append(socket.create_connection(("127.0.0.1", port), timeout=10))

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
