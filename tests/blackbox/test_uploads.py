"""POST /api uploads: form rules, stored names, both limits, collisions, origins, 100-continue."""

import http.client
import json
import socket
import time
import unittest
from concurrent.futures import ThreadPoolExecutor

from harness import REQUEST_TIMEOUT, CaravellTestCase, request
from multipart_support import (body_of, content_type, field, file, post_form, split_stored_name,
                               stored_files)

NO_FILES = b'{"success":[],"errors":["No files uploaded"]}'
REFUSED = b'{"error":"Cross-origin request refused","success":false}'
# 1e-6 GiB is 1073.741824 bytes; the quota is its whole part.
TINY_QUOTA_GB = 1e-6
TINY_QUOTA = 1073


def upload_report(records, errors):
    """The exact body of an upload answer whose records hold their keys in the order given."""
    return json.dumps({"success": records, "errors": errors}, separators=(",", ":"),
                      ensure_ascii=False).encode()


class UploadTestCase(CaravellTestCase):
    def assert_json(self, answer, body):
        self.assertEqual((answer.status, answer.body), (200, body), answer)
        self.assertEqual(answer.headers.get("content-type"), "application/json")

    def assert_store_empty(self, program):
        leftovers = sorted(str(p.relative_to(program.uploads)) for p in program.uploads.rglob("*"))
        self.assertEqual(leftovers, [])

    def assert_one_record(self, answer, name, cleaned, data, started):
        """The answer holds exactly one record for `data`, stored as SECONDS_cleaned."""
        self.assertEqual(answer.status, 200, answer)
        report = answer.json()
        self.assertEqual(list(report), ["success", "errors"])
        self.assertEqual(report["errors"], [])
        self.assertEqual(len(report["success"]), 1, report)
        record = report["success"][0]
        self.assertEqual(sorted(record), ["name", "size", "unique_name"])
        self.assertEqual((record["name"], record["size"]), (name, len(data)))
        seconds, stored_cleaned = split_stored_name(record["unique_name"])
        self.assertEqual(stored_cleaned, cleaned)
        self.assertEqual(record["unique_name"], f"{seconds}_{cleaned}")
        self.assertTrue(started <= seconds <= time.time() + 1, (started, seconds))
        return record["unique_name"]


class FormReading(UploadTestCase):
    def test_forms_without_a_file_answer_no_files_uploaded_and_store_nothing(self):
        program, port = self.sharing()
        body = body_of([file(b"hello", "a.txt")])
        cases = [
            ("text fields only", content_type(), body_of([field("folder", "made")])),
            ("only empty file parts", content_type(),
             body_of([file(b"", "a.txt"), file(b"", None, name="files")])),
            ("file data under another field name", content_type(),
             body_of([file(b"hello", "a.txt", name="upload")])),
            ("empty form", content_type(), body_of([])),
            ("empty body", content_type(), b""),
            ("not multipart", "text/plain", b"hello"),
            ("multipart without boundary", "multipart/form-data", body),
            ("other boundary", content_type("something-else"), body),
            ("no content type", None, body),
        ]
        for name, type_, data in cases:
            with self.subTest(name):
                answer = request(port, "POST", "/api", data, {"Content-Type": type_})
                self.assert_json(answer, NO_FILES)
                # Nothing is created without a file part, not even the named folder.
                self.assert_store_empty(program)

    def test_names_as_received_and_as_stored(self):
        program, port = self.sharing()
        cases = [
            ("plain", "report.pdf", "report.pdf"),
            ("no filename parameter", None, "file"),
            ("empty filename", "", "file"),
            ("slash path", "dir/sub/photo.jpg", "photo.jpg"),
            ("windows path", "C:\\Users\\me\\photo.jpg", "photo.jpg"),
            ("spaces around", "  a.txt  ", "a.txt"),
            ("two dots", "..", "file"),
            ("bare drive", "C:", "file"),
            ("leading dot", ".hidden", ".hidden"),
            ("unicode", "r\u00e9sum\u00e9 \u6587\u4ef6.txt", "r\u00e9sum\u00e9 \u6587\u4ef6.txt"),
        ]
        for index, (name, filename, cleaned) in enumerate(cases):
            with self.subTest(name):
                # Each case in a folder of its own, so equal cleaned names do not meet.
                folder = f"case{index}"
                data = f"contents of {name}".encode()
                started = int(time.time())
                answer = post_form(port, [field("folder", folder), file(data, filename)])
                stored = self.assert_one_record(
                    answer, "file" if filename is None else filename, cleaned, data, started)
                self.assertEqual(stored_files(program.uploads / folder), [stored])
                self.assertEqual((program.uploads / folder / stored).read_bytes(), data)

    def test_an_ill_formed_utf8_name_is_repaired_so_the_file_can_be_listed_and_deleted(self):
        program, port = self.sharing()
        answer = post_form(port, [file(b"x", b"caf\xe9.txt")])
        shown = "caf\ufffd.txt"
        report = json.loads(answer.body.decode("utf-8"))
        self.assertEqual(report["success"][0]["name"], shown)
        stored = report["success"][0]["unique_name"]
        self.assertEqual(split_stored_name(stored)[1], shown)
        self.assertEqual(stored_files(program.uploads), [stored])
        self.assertEqual(post_form(port, [field("action", "delete"), field("filename", stored)])
                         .body, b'{"success":true}')
        self.assert_store_empty(program)

    def test_data_is_stored_byte_for_byte_whatever_it_holds(self):
        program, port = self.sharing()
        boundary = content_type().split("=", 1)[1].encode()
        cases = [
            ("every byte value", bytes(range(256)) * 4),
            ("delimiter look-alikes", b"\r\n--" + boundary[:-1] + b"\r\r\n-" + boundary
             + b"\n--" + boundary + b"\r\n\r\n--\r\n-\r\n--" + boundary[:5]),
            ("ends with CR LF", b"line\r\n"),
            ("a lone CR", b"\r"),
        ]
        for name, data in cases:
            with self.subTest(name):
                report = post_form(port, [file(data, "data.bin", name="files"),
                                          field("folder", "bytes")]).json()
                stored = report["success"][0]["unique_name"]
                self.assertEqual((program.uploads / "bytes" / stored).read_bytes(), data)
                (program.uploads / "bytes" / stored).unlink()

    def test_a_chunked_body_is_read_like_any_other(self):
        program, port = self.sharing()
        body = body_of([file(b"sent in pieces", "chunked.txt")])
        connection = http.client.HTTPConnection("127.0.0.1", port, timeout=REQUEST_TIMEOUT)
        try:
            pieces = [body[i:i + 7] for i in range(0, len(body), 7)]
            connection.request("POST", "/api", body=iter(pieces), encode_chunked=True,
                               headers={"Content-Type": content_type()})
            response = connection.getresponse()
            report = json.loads(response.read())
        finally:
            connection.close()
        self.assertEqual(report["errors"], [])
        stored = report["success"][0]["unique_name"]
        self.assertEqual((program.uploads / stored).read_bytes(), b"sent in pieces")

    def test_empty_parts_next_to_others_leave_no_trace(self):
        program, port = self.sharing()
        started = int(time.time())
        answer = post_form(port, [file(b"", "before.txt"), file(b"kept", "kept.txt"),
                                  file(b"", "after.txt")])
        stored = self.assert_one_record(answer, "kept.txt", "kept.txt", b"kept", started)
        self.assertEqual(stored_files(program.uploads), [stored])

    def test_folder_values_choose_where_files_go(self):
        program, port = self.sharing()
        cases = [
            ("empty", "", ""),
            ("one dot", ".", ""),
            ("two dots", "..", ""),
            ("lone slash", "/", ""),
            ("bare drive", "C:", ""),
            ("plain", "docs", "docs"),
            ("nested path keeps the last name", "a/b", "b"),
            ("escape attempt", "../../outside", "outside"),
            ("trimmed", "  spaced  ", "spaced"),
        ]
        for name, folder, expected in cases:
            with self.subTest(name):
                answer = post_form(port, [field("folder", folder), file(name.encode(), "x.txt")])
                stored = answer.json()["success"][0]["unique_name"]
                self.assertEqual((program.uploads / expected / stored).read_bytes(),
                                 name.encode())
                (program.uploads / expected / stored).unlink()
        self.assertFalse((program.folder / "outside").exists())
        self.assertFalse((program.uploads / "a").exists())

    def test_action_values_that_run_the_upload(self):
        program, port = self.sharing()
        for action in [None, "", "upload", "Upload", "DELETE", "delete_folders"]:
            with self.subTest(action=action):
                parts = [file(b"data", "a.txt")]
                if action is not None:
                    parts.insert(0, field("action", action))
                report = post_form(port, parts).json()
                self.assertEqual((len(report["success"]), report["errors"]), (1, []))
        self.assertEqual(len(stored_files(program.uploads)), 6)

    def test_action_is_decided_after_the_whole_form_wherever_it_comes(self):
        program, port = self.sharing()
        (program.uploads / "victim.txt").write_bytes(b"x")
        cases = [
            ("action first", [field("action", "delete"), field("filename", "victim.txt"),
                              file(b"new", "new.txt")]),
            ("action last, trimmed", [file(b"new", "new.txt"), field("filename", "victim.txt"),
                                      field("action", " delete\t")]),
            ("last of two action fields wins", [field("action", "create_folder"),
                                                file(b"new", "new.txt"),
                                                field("filename", "victim.txt"),
                                                field("action", "delete")]),
        ]
        for name, parts in cases:
            with self.subTest(name):
                (program.uploads / "victim.txt").write_bytes(b"x")
                self.assert_json(post_form(port, parts), b'{"success":true}')
                # The delete ran and the file parts of a named action were not stored.
                self.assert_store_empty(program)


class Limits(UploadTestCase):
    def test_per_file_limit_at_its_boundaries(self):
        cases = [
            # max_upload_bytes, file name, size, message (None: accepted)
            (-1, "big.bin", 200_000, None),
            (0, "one.bin", 1, "File one.bin is too large. Server max upload: 0 Bytes"),
            (-5, "one.bin", 1, "File one.bin is too large. Server max upload: 0 Bytes"),
            (10, "exact.bin", 10, None),
            (10, "dir/sub/over.bin", 11,
             "File dir/sub/over.bin is too large. Server max upload: 10 Bytes"),
            (1536, "over.bin", 1537, "File over.bin is too large. Server max upload: 1.50 KB"),
        ]
        for max_upload, name, size, message in cases:
            with self.subTest(max_upload=max_upload, size=size):
                program, port = self.sharing({"max_upload_bytes": max_upload})
                started = int(time.time())
                answer = post_form(port, [file(b"z" * size, name)])
                if message is None:
                    stored = self.assert_one_record(answer, name, name, b"z" * size, started)
                    self.assertEqual(stored_files(program.uploads), [stored])
                else:
                    self.assert_json(answer, upload_report([], [message]))
                    self.assert_store_empty(program)
                program.close()

    def test_quota_counts_the_store_and_passes_an_exact_fit(self):
        def arrange(program):
            (program.uploads / "folder").mkdir(parents=True)
            (program.uploads / "old.bin").write_bytes(b"o" * 100)
            (program.uploads / "folder" / "inner.bin").write_bytes(b"i" * 50)

        program, port = self.sharing({"storage_limit_gb": TINY_QUOTA_GB}, arrange)
        room = TINY_QUOTA - 150
        over = post_form(port, [file(b"a" * (room + 1), "big.bin")])
        self.assert_json(over, upload_report(
            [], ["Storage is full. File big.bin cannot be uploaded."]))
        self.assertEqual(stored_files(program.uploads), ["old.bin"])

        started = int(time.time())
        exact = post_form(port, [file(b"a" * room, "fit.bin")])
        self.assert_one_record(exact, "fit.bin", "fit.bin", b"a" * room, started)
        full = post_form(port, [file(b"b", "one.bin")])
        self.assert_json(full, upload_report(
            [], ["Storage is full. File one.bin cannot be uploaded."]))

    def test_files_that_fit_alone_but_not_together(self):
        program, port = self.sharing({"storage_limit_gb": TINY_QUOTA_GB})
        answer = post_form(port, [file(b"1" * 600, "first.bin"), file(b"2" * 600, "second.bin"),
                                  file(b"3" * 473, "third.bin")])
        report = answer.json()
        # The refused file does not count; the third takes exactly the rest.
        self.assertEqual([r["name"] for r in report["success"]], ["first.bin", "third.bin"])
        self.assertEqual(report["errors"],
                         ["Storage is full. File second.bin cannot be uploaded."])
        self.assertEqual(sorted(p.stat().st_size for p in program.uploads.iterdir()), [473, 600])

    def test_a_zero_quota_refuses_every_file_and_the_per_file_limit_speaks_first(self):
        program, port = self.sharing({"storage_limit_gb": 0, "max_upload_bytes": 5})
        answer = post_form(port, [file(b"12345", "small.bin"), file(b"123456", "large.bin")])
        self.assert_json(answer, upload_report([], [
            "Storage is full. File small.bin cannot be uploaded.",
            "File large.bin is too large. Server max upload: 5 Bytes"]))
        self.assert_store_empty(program)

    def test_the_target_folder_is_created_even_when_every_file_is_refused(self):
        program, port = self.sharing({"storage_limit_gb": 0})
        for folder, created in [("new", "new"), ("a/b", "b")]:
            with self.subTest(folder):
                answer = post_form(port, [field("folder", folder), file(b"x", "x.bin")])
                self.assertEqual(answer.json()["errors"],
                                 ["Storage is full. File x.bin cannot be uploaded."])
                self.assertTrue((program.uploads / created).is_dir())
                self.assertEqual(stored_files(program.uploads / created), [])


class StoredNames(UploadTestCase):
    def test_same_name_twice_in_one_request_keeps_both(self):
        program, port = self.sharing()
        report = post_form(port, [file(b"first", "same.txt"), file(b"second", "same.txt")]).json()
        self.assertEqual(report["errors"], [])
        names = [record["unique_name"] for record in report["success"]]
        (first, cleaned1), (second, cleaned2) = map(split_stored_name, names)
        self.assertEqual((cleaned1, cleaned2), ("same.txt", "same.txt"))
        self.assertEqual(second, first + 1)
        self.assertEqual([(program.uploads / name).read_bytes() for name in names],
                         [b"first", b"second"])
        self.assert_listed_under_one_shown_name(port, names)

    def test_same_name_in_two_quick_requests_keeps_both(self):
        program, port = self.sharing()
        names = []
        for data in [b"one", b"two"]:
            names.append(post_form(port, [file(data, "same.txt")]).json()["success"][0]
                         ["unique_name"])
        self.assertNotEqual(names[0], names[1])
        self.assertGreater(split_stored_name(names[1])[0], split_stored_name(names[0])[0])
        self.assertEqual([(program.uploads / name).read_bytes() for name in names],
                         [b"one", b"two"])
        self.assert_listed_under_one_shown_name(port, names)

    def test_concurrent_uploads_of_one_name_never_replace_each_other(self):
        program, port = self.sharing()
        contents = [f"upload {i}".encode() for i in range(6)]
        with ThreadPoolExecutor(len(contents)) as pool:
            reports = list(pool.map(
                lambda data: post_form(port, [file(data, "same.txt")]).json(), contents))
        names = [report["success"][0]["unique_name"] for report in reports]
        self.assertEqual(len(set(names)), len(names), names)
        self.assertEqual([(program.uploads / name).read_bytes() for name in names], contents)

    def assert_listed_under_one_shown_name(self, port, names):
        listing = request(port, "GET", "/api?action=list").json()
        shown = {entry["name"]: entry["original_name"] for entry in listing}
        self.assertEqual([shown.get(name) for name in names], ["same.txt", "same.txt"])

    def test_a_nul_in_a_file_name_fails_that_file_only(self):
        program, port = self.sharing()
        started = int(time.time())
        answer = post_form(port, [file(b"bad", b"bad\x00name.txt"), file(b"good", "good.txt")])
        self.assertEqual(answer.status, 200)
        report = answer.json()
        self.assertEqual(report["errors"], ["Failed to upload: bad\x00name.txt"])
        self.assertEqual(len(report["success"]), 1)
        self.assertEqual(report["success"][0]["name"], "good.txt")
        self.assertTrue(split_stored_name(report["success"][0]["unique_name"])[0] >= started)
        self.assertEqual(len(stored_files(program.uploads)), 1)
        spool = program.folder / ".caravell-spool"
        self.assertEqual(sorted(spool.iterdir()) if spool.exists() else [], [])


class CrossOrigin(UploadTestCase):
    def test_only_the_own_origin_or_none_may_change_the_store(self):
        program, port = self.sharing()
        (program.uploads / "keep.txt").write_bytes(b"keep")
        own = f"http://127.0.0.1:{port}"
        cases = [
            ("other site", "http://evil.example", False),
            ("opaque origin", "null", False),
            ("same host, other scheme", f"https://127.0.0.1:{port}", False),
            ("same host, other port", f"http://127.0.0.1:{port + 1}", False),
            ("own origin", own, True),
            ("no origin", None, True),
        ]
        for name, origin, allowed in cases:
            with self.subTest(name):
                upload = post_form(port, [file(b"new", "new.txt")], {"Origin": origin})
                wipe = post_form(port, [field("action", "delete_all")], {"Origin": origin})
                if allowed:
                    self.assertEqual(len(upload.json()["success"]), 1, upload)
                    self.assert_json(wipe, b'{"deleted":2,"errors":[],"success":true}')
                    (program.uploads / "keep.txt").write_bytes(b"keep")
                else:
                    for answer in (upload, wipe):
                        self.assertEqual((answer.status, answer.body), (403, REFUSED))
                        self.assertEqual(answer.headers.get("content-type"), "application/json")
                self.assertEqual(stored_files(program.uploads), ["keep.txt"])


class ExpectContinue(UploadTestCase):
    def test_a_client_waiting_for_100_continue_gets_it_and_then_stores_its_file(self):
        program, port = self.sharing()
        body = body_of([file(b"after the interim answer", "waited.txt")])
        head = (f"POST /api HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n"
                f"Content-Type: {content_type()}\r\nContent-Length: {len(body)}\r\n"
                "Expect: 100-continue\r\nConnection: close\r\n\r\n").encode()
        with socket.create_connection(("127.0.0.1", port), timeout=REQUEST_TIMEOUT) as client:
            client.sendall(head)
            interim = b""
            while b"\r\n\r\n" not in interim:
                chunk = client.recv(1024)
                self.assertTrue(chunk, f"connection closed after {interim!r}")
                interim += chunk
            self.assertEqual(interim, b"HTTP/1.1 100 Continue\r\n\r\n")
            client.sendall(body)
            answer = b""
            while chunk := client.recv(65536):
                answer += chunk
        self.assertTrue(answer.startswith(b"HTTP/1.1 200 "), answer)
        report = json.loads(answer.split(b"\r\n\r\n", 1)[1])
        self.assertEqual(report["errors"], [])
        stored = report["success"][0]["unique_name"]
        self.assertEqual((program.uploads / stored).read_bytes(), b"after the interim answer")


def read_answer(client, pending):
    """One answer with a Content-Length body from `client`: (head, body, bytes read past it)."""
    while b"\r\n\r\n" not in pending:
        chunk = client.recv(65536)
        if not chunk:
            raise AssertionError(f"connection closed after {pending!r}")
        pending += chunk
    head, rest = pending.split(b"\r\n\r\n", 1)
    length = int(next(line.split(b":", 1)[1] for line in head.split(b"\r\n")
                      if line.lower().startswith(b"content-length:")))
    while len(rest) < length:
        chunk = client.recv(65536)
        if not chunk:
            raise AssertionError(f"connection closed inside the body after {head!r}")
        rest += chunk
    return head, rest[:length], rest[length:]


class BodiesOnKeepAlive(UploadTestCase):
    def test_the_request_after_an_upload_on_the_same_connection_is_read_intact(self):
        program, port = self.sharing()
        data = bytes(range(256)) * 8192  # 2 MiB: many reads after the head
        body = body_of([file(data, "big.bin")])
        head = (f"POST /api HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n"
                f"Content-Type: {content_type()}\r\nContent-Length: {len(body)}\r\n\r\n"
                ).encode()
        following = f"GET /api?action=storage HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode()
        cases = [
            ("head, body and the next request in one send", [head + body + following]),
            ("the head alone, then the body with the next request", [head, body + following]),
        ]
        for name, sends in cases:
            with self.subTest(name), socket.create_connection(
                    ("127.0.0.1", port), timeout=REQUEST_TIMEOUT) as client:
                for piece in sends:
                    client.sendall(piece)
                    time.sleep(0.05)
                upload_head, upload_body, pending = read_answer(client, b"")
                self.assertTrue(upload_head.startswith(b"HTTP/1.1 200 "), upload_head)
                stored = json.loads(upload_body)["success"][0]["unique_name"]
                self.assertEqual((program.uploads / stored).read_bytes(), data)
                storage_head, storage_body, pending = read_answer(client, pending)
                self.assertTrue(storage_head.startswith(b"HTTP/1.1 200 "), storage_head)
                self.assertEqual(json.loads(storage_body)["used"], len(data))
                self.assertEqual(pending, b"")
                (program.uploads / stored).unlink()


if __name__ == "__main__":
    unittest.main()
