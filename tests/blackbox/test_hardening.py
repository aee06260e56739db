"""What an outside attacker must not get through: rebound host names, framing, script types
escaping the preview sandbox, and the expiry sweep reaching through a linked folder."""

import os
import socket
import time
import unittest

from harness import CaravellTestCase, request
from multipart_support import field, file, post_action, post_form
from sharing_support import set_mtime, write_file

MACHINE = socket.gethostname().split(".")[0]


class RebindingRefused(CaravellTestCase):
    """A page on a name of the attacker's, rebound to this machine, is refused before any work;
    the names a user really reaches the server by pass."""

    def check_hosts(self, bind_host, accepted, refused):
        program, port = self.sharing(config={"bind_host": bind_host})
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
                      f"{MACHINE}:8080", f"{MACHINE}.local", f"{MACHINE.upper()}.fritz.box."],
            refused=["evil.test:8080", "evil.test", f"{MACHINE}-x.evil.test",
                     "localhost.evil.test:8080", "127.0.0.1.evil.test"])

    def test_network_bind(self):
        self.check_hosts(
            "0.0.0.0",
            accepted=["192.168.1.20:8080", "10.1.2.3", "[fe80::1]:8080", "localhost:8080",
                      f"{MACHINE}.lan:8080"],
            refused=["evil.test:8080", "attacker.example:8080"])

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


if __name__ == "__main__":
    unittest.main()
