"""What an outside attacker must not get through: rebound host names, framing, script types
escaping the preview sandbox, and the expiry sweep reaching through a linked folder."""

import json
import os
import socket
import threading
import time
import unittest

from fault_support import FORM_TAIL, MIB, file_part_head, upload_head
from harness import (CaravellTestCase, RawAnswer, linux_only, read_until_closed, request,
                     symlink_seen_by_program)
from multipart_support import body_of, content_type, field, file, post_form
from sharing_support import write_file

MACHINE = socket.gethostname().split(".")[0]
# A quota of exactly 10 MiB.
TEN_MIB_QUOTA = {"storage_limit_gb": 10 / 1024}
TEN_MIB = 10 * MIB


# The DNS search domains the program is to take for the system's (a seam: a resolv.conf of the
# test's own, relative to the program's folder, where it runs).
SEARCH_DOMAINS = "fritz.box corp.example."
RESOLV_CONF = "test-resolv.conf"


class RebindingRefused(CaravellTestCase):
    """A page on a name of the attacker's, rebound to this machine, is refused before any work;
    the names a user really reaches the server by pass: the machine's own name alone or under a
    domain this machine is part of, never as the first label of someone else's name."""

    def check_hosts(self, bind_host, accepted, refused):
        def arrange(program):
            (program.folder / RESOLV_CONF).write_text(
                f"nameserver 127.0.0.53\nsearch {SEARCH_DOMAINS}\n")

        program, port = self.sharing(config={"bind_host": bind_host}, before_start=arrange,
                                     environment={"CARAVELL_TEST_RESOLV_CONF": RESOLV_CONF})
        write_file(program.uploads / "keep.txt", b"keep")
        for host in accepted:
            with self.subTest(bind_host=bind_host, host=host):
                answer = request(port, "GET", "/api?action=list", host=host)
                self.assertEqual(answer.status, 200)
                self.assertIn(b"keep.txt", answer.body)
        for host in refused:
            with self.subTest(bind_host=bind_host, host=host):
                origin = {"Origin": f"http://{host}"}
                listed = request(port, "GET", "/api?action=list", host=host, headers=origin)
                self.assertEqual((listed.status, listed.body), (403, b""))
                deleted = post_form(port, [field("action", "delete_all")],
                                    headers={"Host": host, **origin})
                self.assertEqual((deleted.status, deleted.body), (403, b""))
                page = request(port, "GET", "/", host=host)
                self.assertEqual((page.status, page.body), (403, b""))
                self.assertTrue((program.uploads / "keep.txt").exists(), "nothing was deleted")
        return port

    def test_loopback_bind(self):
        self.check_hosts(
            "127.0.0.1",
            accepted=["127.0.0.1:1", "localhost", "LocalHost.:8080", "[::1]:8080",
                      f"{MACHINE}:8080", f"{MACHINE}.local", f"{MACHINE.upper()}.fritz.box.",
                      f"{MACHINE}.home.arpa", f"{MACHINE}.localdomain:8080",
                      f"{MACHINE}.corp.example"],
            refused=["evil.test:8080", "evil.test", f"{MACHINE}-x.evil.test",
                     "localhost.evil.test:8080", "127.0.0.1.evil.test",
                     f"{MACHINE}.attacker.example", f"{MACHINE}.attacker.example:8080",
                     f"{MACHINE}.local.attacker.example", f"{MACHINE}.fritz.box.evil.test",
                     f"{MACHINE}.lan"])

    def test_network_bind(self):
        self.check_hosts(
            "0.0.0.0",
            accepted=["192.168.1.20:8080", "10.1.2.3", "[fe80::1]:8080", "localhost:8080",
                      f"{MACHINE}.fritz.box:8080", f"{MACHINE}:8080"],
            refused=["evil.test:8080", "attacker.example:8080", f"{MACHINE}.attacker.example"])

    def test_a_named_bind_host_is_accepted_by_that_name(self):
        self.check_hosts("localhost", accepted=["localhost:8080", "127.0.0.1:9"],
                         refused=["localhost.evil.test", "evil.test"])


class Framing(CaravellTestCase):
    def test_the_sharing_page_cannot_be_framed_and_json_answers_are_unchanged(self):
        _, port = self.sharing()
        for path in ("/", "/index.html", "/api?action=unknown"):
            with self.subTest(path):
                answer = request(port, "GET", path)
                self.assertEqual(answer.status, 200)
                self.assertEqual(answer.headers["x-frame-options"], "DENY")
                self.assertEqual(answer.headers["content-security-policy"],
                                 "frame-ancestors 'none'")
        listed = request(port, "GET", "/api?action=list")
        self.assertNotIn("x-frame-options", listed.headers)
        self.assertNotIn("content-security-policy", listed.headers)


class PreviewSandbox(CaravellTestCase):
    def test_script_capable_types_are_sandboxed_whatever_their_letter_case(self):
        program, port = self.sharing()
        cases = {
            # mime.types gives "application/CDFX+XML": an XML type in capitals.
            "1700000000_report.cdfx": True,
            "1700000000_page.html": True,
            "1700000000_drawing.svg": True,
            "1700000000_photo.png": False,
            "1700000000_notes.txt": False,
        }
        for name, sandboxed in cases.items():
            write_file(program.uploads / name, b"<x/>")
            with self.subTest(name):
                answer = request(port, "GET", f"/api?preview={name}")
                self.assertEqual(answer.status, 200)
                self.assertEqual(answer.headers.get("content-security-policy") == "sandbox",
                                 sandboxed, answer.headers)


@linux_only("Wine shows the host's symbolic links as the folders they point to "
            "(it has no reparse points)")
class SweepThroughLinks(CaravellTestCase):
    def test_the_sweep_never_deletes_through_a_linked_folder_outside_the_store(self):
        program, port = self.sharing(config={"file_expiration_hours": 1})
        outside = program.folder / "my-photos"
        old = time.time() - 7200
        outside_files = [write_file(outside / "old.jpg", b"o", mtime=old),
                         write_file(outside / "deeper" / "old.jpg", b"d", mtime=old)]
        os.symlink(outside, program.uploads / "photos")
        stored_old = write_file(program.uploads / "1_old.txt", b"x", mtime=old)
        inside_old = write_file(program.uploads / "real" / "1_old.txt", b"x", mtime=old)

        self.assertEqual(request(port, "GET", "/api?action=list").status, 200)

        self.assertFalse(stored_old.exists(), "the store's own old files expire")
        self.assertFalse(inside_old.exists())
        for path in outside_files:
            self.assertTrue(path.exists(), f"{path} lies outside the store")
        # Reading through the link the user placed works as before.
        listed = request(port, "GET", "/api?action=list&folder=photos").json()
        self.assertEqual([entry["name"] for entry in listed], ["old.jpg"])
        self.assertEqual(request(port, "GET", "/api?download=old.jpg&folder=photos").body, b"o")


class LongRequestsHoldUpNoOneElse(CaravellTestCase):
    """A request that walks a big store (the expiry sweep) occupies one worker, not the server:
    small requests on other connections are answered meanwhile."""

    def test_a_small_asset_is_answered_while_a_long_walk_runs(self):
        program, port = self.sharing(config={"file_expiration_hours": 24 * 365})
        # With a link in the store every request walks it (the store index steps aside).
        program.uploads.mkdir(exist_ok=True)
        symlink_seen_by_program(program.folder, program.uploads / "link")
        # Grow the store until one walk takes long enough to tell waiting from not waiting.
        walk = 0.0
        files = 0
        while walk < 0.4 and files < 320_000:
            batch = max(files, 20_000)
            for index in range(files, files + batch):
                folder = program.uploads / f"f{index % 100:02d}"
                folder.mkdir(exist_ok=True)
                (folder / f"1_{index}.txt").touch()
            files += batch
            started = time.monotonic()
            self.assertEqual(request(port, "GET", "/api?action=storage").status, 200)
            walk = time.monotonic() - started
        if walk < 0.4:
            self.skipTest(f"{files} files walk in {walk:.2f} s: too fast to tell")

        done = threading.Event()
        durations = []

        def walk_again():
            started = time.monotonic()
            request(port, "GET", "/api?action=storage")
            durations.append(time.monotonic() - started)
            done.set()

        walker = threading.Thread(target=walk_again)
        walker.start()
        time.sleep(walk / 4)  # the walk is under way
        waits = []
        while not done.is_set():
            started = time.monotonic()
            self.assertEqual(request(port, "GET", "/assets/app.css").status, 200)
            waits.append(time.monotonic() - started)
        walker.join()
        self.assertTrue(waits, "small requests were answered before the walk ended")
        # Waiting for the walk would take most of its length; not waiting takes a small part.
        self.assertLess(max(waits), durations[0] / 2, (waits, durations))


def spool_bytes(program):
    """Bytes the program holds in spool files: its open spool descriptors (unnamed files
    included, through /proc) and the named files of the spool folder."""
    spool = program.folder / ".caravell-spool"
    total, seen = 0, set()
    for entry in os.listdir(f"/proc/{program.process.pid}/fd"):
        link = f"/proc/{program.process.pid}/fd/{entry}"
        try:
            if os.readlink(link).startswith(str(spool)):
                info = os.stat(link)
                seen.add(info.st_ino)
                total += info.st_size
        except OSError:
            continue
    for path in spool.glob("*"):
        try:
            info = path.stat()
        except OSError:
            continue
        if info.st_ino not in seen:
            total += info.st_size
    return total


def form_answer(raw):
    answer = RawAnswer(raw)
    assert answer.status == 200, answer
    return json.loads(answer.body)


class QuotaHolds(CaravellTestCase):
    def test_one_form_never_spools_past_the_room_the_quota_leaves(self):
        program, port = self.sharing(config=TEN_MIB_QUOTA)
        part = 8_000_000
        names = [f"part{i}.bin" for i in range(30)]
        pieces = [file_part_head(name) + bytes(part) + b"\r\n" for name in names]
        length = sum(len(piece) for piece in pieces) + len(FORM_TAIL) - 2
        peak = 0
        with socket.create_connection(("127.0.0.1", port), timeout=60) as connection:
            connection.sendall(upload_head(port, length))
            for index, piece in enumerate(pieces):
                # The last part's CRLF is the start of the closing delimiter.
                connection.sendall(piece if index + 1 < len(pieces) else piece[:-2])
                time.sleep(0.02)
                peak = max(peak, spool_bytes(program))
            connection.sendall(FORM_TAIL)
            answer = form_answer(read_until_closed(connection))
        self.assertEqual([record["name"] for record in answer["success"]], ["part0.bin"])
        self.assertEqual(answer["errors"],
                         [f"Storage is full. File {name} cannot be uploaded." for name in names[1:]])
        self.assertGreaterEqual(peak, part, "the measurement saw the first part waiting")
        self.assertLessEqual(peak, TEN_MIB + MIB, "the spool held more than the room plus a write")

    def test_uploads_arriving_together_store_exactly_what_the_quota_holds(self):
        program, port = self.sharing(config=TEN_MIB_QUOTA)
        size = 4 * 1024 * 1024  # two fit in 10 MiB, three do not
        uploads = 20
        connections = []
        for index in range(uploads):
            head = file_part_head(f"f{index}.bin")
            connection = socket.create_connection(("127.0.0.1", port), timeout=60)
            connection.sendall(upload_head(port, len(head) + size + len(FORM_TAIL)) + head)
            connections.append(connection)
        answers = [None] * uploads

        def send_body(index):
            connection = connections[index]
            try:
                for _ in range(size // MIB):
                    connection.sendall(bytes(MIB))
                connection.sendall(FORM_TAIL)
            except (BrokenPipeError, ConnectionResetError):
                pass
            answers[index] = form_answer(read_until_closed(connection))
            connection.close()

        threads = [threading.Thread(target=send_body, args=(i,)) for i in range(uploads)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join(120)
        stored = [a["success"][0]["name"] for a in answers if a["success"]]
        refused = [a["errors"][0] for a in answers if a["errors"]]
        self.assertEqual(len(stored), 2, answers)
        self.assertEqual(sorted(refused), sorted(f"Storage is full. File f{i}.bin cannot be "
                                                 "uploaded." for i in range(uploads)
                                                 if f"f{i}.bin" not in stored))
        on_disk = sum(path.stat().st_size for path in program.uploads.iterdir())
        self.assertEqual(on_disk, 2 * size)
        self.assertLessEqual(on_disk, TEN_MIB)


class SameNameUploads(CaravellTestCase):
    def test_thousands_of_one_name_cost_one_listing_and_hold_up_no_one_else(self):
        program, port = self.sharing()
        count = 5000
        body = body_of([file(b"x", filename="same.txt") for _ in range(count)])
        outcome = {}

        def post():
            outcome["answer"] = request(port, "POST", "/api", body,
                                        {"Content-Type": content_type()})

        poster = threading.Thread(target=post)
        poster.start()
        small = []
        while poster.is_alive():
            small.append(request(port, "GET", "/assets/app.css").status)
        poster.join()
        answer = outcome["answer"].json()
        stored = [record["unique_name"] for record in answer["success"]]
        self.assertEqual(len(stored) + len(answer["errors"]), count)
        self.assertGreaterEqual(len(stored), 1000, "a thousand seconds of names are free")
        self.assertEqual(len(set(stored)), len(stored), "no stored file replaced another")
        self.assertEqual(sorted(stored), sorted(p.name for p in program.uploads.iterdir()))
        self.assertEqual(set(answer["errors"]), {"Failed to upload: same.txt"} if answer["errors"]
                         else set())
        # Other connections were served all along, not only after the form's end.
        self.assertGreater(len(small), 1, "small requests were answered while the form ran")
        self.assertEqual(set(small), {200})


if __name__ == "__main__":
    unittest.main()
