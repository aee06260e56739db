"""GET /api: every query operation's answer to the byte, the name rules, dispatch, previews and
downloads with their exact headers, and names that try to break out of a header."""

import collections
import json
import os
import time
import unittest
import urllib.parse

from harness import (WINDOWS, CaravellTestCase, linux_only, listing_order, raw_head, request,
                     send_raw, symlink_seen_by_program, system_holds)
from sharing_support import (compact, get, restart_with_config, set_mtime, start_sharing_server,
                             write_file)

UTC = {"TZ": "UTC"}
FRAMING_HEADERS = {"content-length", "connection"}
T0 = 1_718_000_000


def utc_text(seconds):
    return time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(seconds))


def file_entry(path, folder="", original=None, formatted=utc_text):
    info = os.stat(path, follow_symlinks=False)
    name = path.name
    return {"name": name, "original_name": name if original is None else original,
            "size": info.st_size, "date": int(info.st_mtime), "date_formatted":
            formatted(int(info.st_mtime)), "folder": folder}


def header_names(answer):
    return {name.lower() for name, _ in answer.header_list}


def q(value):
    return urllib.parse.quote(value, safe="")


class FileList(CaravellTestCase):
    def setUp(self):
        self.program = self.prepared()
        up = self.program.uploads
        self.report = write_file(up / "1718000000_report.pdf", b"%PDF-1.4 report", T0)
        self.notes = write_file(up / "notes.txt", "notes, copied in by hand", T0 + 50)
        self.greeting = write_file(up / "1718000001_Gr\u00fc\u00dfe \U0001F600.txt", "hi", T0 + 20)
        self.empty_original = write_file(up / "123_", "", T0 + 10)
        self.other_digits = write_file(up / "\u0663\u0664_x.txt", "arabic-indic digits", T0 + 5)
        write_file(up / "photos" / "1_a.jpg", "a", T0 + 1)
        write_file(up / "photos" / "2_b.jpg", "bb", T0 + 2)
        write_file(up / "photos" / "sub" / "deep.jpg", "deep", T0 + 3)
        symlink_seen_by_program(self.notes, up / "link-to-notes.txt")
        symlink_seen_by_program(up / "photos", up / "link-to-photos")
        self.port = start_sharing_server(self.program, UTC)

    def test_the_store_root_lists_its_plain_files_newest_first(self):
        answer = get(self.port, "/api?action=list")
        self.assertEqual(answer.status, 200)
        self.assertEqual(answer.headers["content-type"], "application/json")
        self.assertEqual(answer.body, compact([
            file_entry(self.notes),
            file_entry(self.greeting, original="Gr\u00fc\u00dfe \U0001F600.txt"),
            file_entry(self.empty_original, original=""),
            file_entry(self.other_digits, original="x.txt"),
            file_entry(self.report, original="report.pdf"),
        ]))

    def test_folder_values_go_through_the_name_rules(self):
        photos = self.program.uploads / "photos"
        in_photos = compact([file_entry(photos / "2_b.jpg", "photos", "b.jpg"),
                             file_entry(photos / "1_a.jpg", "photos", "a.jpg")])
        root = get(self.port, "/api?action=list").body
        cases = [
            ("photos", in_photos),
            ("../photos", in_photos),
            ("a/photos", in_photos),
            ("C:\\x\\photos", in_photos),
            ("photos/", in_photos),
            ("../../photos/.", in_photos),
            ("missing", b"[]"),
            ("photos/sub/deep.jpg", b"[]"),
            ("..", root),
            (".", root),
            ("", root),
            ("/", root),
        ]
        for folder, expected in cases:
            with self.subTest(folder):
                answer = get(self.port, "/api?action=list&folder=" + q(folder))
                self.assertEqual((answer.status, answer.body), (200, expected))

    @linux_only("Wine shows the host's symbolic links as the folders they point to "
                "(it has no reparse points)")
    def test_a_linked_folder_is_listed_under_the_link_name(self):
        via_link = get(self.port, "/api?action=list&folder=link-to-photos").json()
        self.assertEqual([e["name"] for e in via_link], ["2_b.jpg", "1_a.jpg"])
        self.assertEqual({e["folder"] for e in via_link}, {"link-to-photos"})

    def test_a_folder_name_with_a_space_in_either_query_form(self):
        spaced = write_file(self.program.uploads / "my folder" / "1_x.txt", "x", T0)
        expected = compact([file_entry(spaced, "my folder", "x.txt")])
        for query in ["folder=my+folder", "folder=my%20folder", "folder=../my%20folder"]:
            with self.subTest(query):
                self.assertEqual(get(self.port, "/api?action=list&" + query).body, expected)

    def test_files_of_the_same_second_keep_the_listing_order(self):
        folder = self.program.uploads / "same"
        for index, name in enumerate(["m.txt", "b.txt", "z.txt", "a.txt", "k.txt", "c.txt"]):
            write_file(folder / name, "x" * index, T0)
        write_file(folder / "newest.txt", "n", T0 + 1)
        write_file(folder / "oldest.txt", "o", T0 - 1)
        same_second = [n for n in listing_order(folder) if n not in ("newest.txt", "oldest.txt")]
        expected = ["newest.txt"] + same_second + ["oldest.txt"]
        for _ in range(3):
            listed = get(self.port, "/api?action=list&folder=same").json()
            self.assertEqual([e["name"] for e in listed], expected)


class LocalTime(CaravellTestCase):
    def test_date_formatted_is_in_the_time_zone_of_the_program(self):
        # (POSIX form, the Windows C runtime's form, offset): each system's runtime reads TZ
        # in its own syntax.
        cases = [
            ("UTC", "UTC", 0),
            ("<+0530>-5:30", "IST-5:30", 5 * 3600 + 30 * 60),
            ("<-07>7", "MST7", -7 * 3600),
        ]
        for posix_zone, windows_zone, offset in cases:
            zone = windows_zone if WINDOWS else posix_zone
            with self.subTest(zone):
                program = self.prepared()
                write_file(program.uploads / "1_a.txt", "a", T0 + 7)
                port = start_sharing_server(program, {"TZ": zone})
                entry = get(port, "/api?action=list").json()[0]
                self.assertEqual(entry["date"], T0 + 7)
                self.assertEqual(entry["date_formatted"], utc_text(T0 + 7 + offset))


class FolderList(CaravellTestCase):
    def test_folders_sorted_case_blind_with_one_level_counts(self):
        program = self.prepared()
        up = program.uploads
        write_file(up / "Beta" / "1_x.txt", "abc")
        write_file(up / "Beta" / "2_y.txt", "defg")
        write_file(up / "alpha" / "1_ten.bin", b"0123456789")
        (up / "alpha" / "empty-subfolder").mkdir()
        write_file(up / "Gamma" / "sub" / "deep.bin", b"not counted")
        write_file(up / "Gamma" / ".dotfile", b"12")
        (up / "\u00c9mile").mkdir()
        (up / "eve").mkdir()
        write_file(up / "root-file.txt", "not a folder")
        symlink_seen_by_program(up / "root-file.txt", up / "file-link")
        symlink_seen_by_program(up / "Beta" / "1_x.txt", up / "alpha" / "link-inside")
        for offset, name in enumerate(["Beta", "alpha", "Gamma", "\u00c9mile", "eve"]):
            set_mtime(up / name, T0 + offset)
        port = start_sharing_server(program, UTC)
        answer = get(port, "/api?action=folders")
        self.assertEqual(answer.status, 200)
        self.assertEqual(answer.headers["content-type"], "application/json")
        self.assertEqual(answer.body, compact([
            {"name": "alpha", "file_count": 1, "size": 10, "created": T0 + 1},
            {"name": "Beta", "file_count": 2, "size": 7, "created": T0},
            {"name": "eve", "file_count": 0, "size": 0, "created": T0 + 4},
            {"name": "Gamma", "file_count": 1, "size": 2, "created": T0 + 2},
            {"name": "\u00c9mile", "file_count": 0, "size": 0, "created": T0 + 3},
        ]))

    @linux_only("names that differ only in case cannot be side by side in a Windows folder")
    def test_names_equal_after_lowering_keep_the_listing_order(self):
        program = self.prepared()
        for name in ["abc", "ABC", "Abc", "aBc", "ab", "ABCD"]:
            (program.uploads / name).mkdir(parents=True)
        port = start_sharing_server(program)
        equal = [n for n in os.listdir(program.uploads) if n.lower() == "abc"]
        listed = [f["name"] for f in get(port, "/api?action=folders").json()]
        self.assertEqual(listed, ["ab"] + equal + ["ABCD"])

    def test_a_missing_store_root_is_created_and_answers_an_empty_array(self):
        program = self.prepared()
        port = start_sharing_server(program)
        os.rmdir(program.uploads)
        answer = get(port, "/api?action=folders")
        self.assertEqual((answer.status, answer.body), (200, b"[]"))
        self.assertTrue(program.uploads.is_dir())
        os.rmdir(program.uploads)
        self.assertEqual(get(port, "/api?action=list").body, b"[]")
        self.assertFalse(program.uploads.exists(), "only the folder list creates the root")


class StorageAndLimits(CaravellTestCase):
    def test_storage_figures_to_the_byte(self):
        program = self.prepared()
        up = program.uploads
        start_sharing_server(program)
        one_byte = write_file(up / "1_a.txt", "a")
        cases = [
            # (storage_limit_gb, files to add, expected body)
            (10, {}, b'{"used":1,"total":10737418240,"available":10737418239,'
                     b'"percentage":9.313225746154785e-9,"reserved":0}'),
            (0, {}, b'{"used":1,"total":0,"available":0,"percentage":0.0,"reserved":0}'),
            (-2, {}, b'{"used":1,"total":-2147483648,"available":0,"percentage":0.0,'
                     b'"reserved":0}'),
            # 1e-8 GB is 10.7 bytes, truncated to 10.
            (1e-8, {"1_b.txt": "bbbb"},
             b'{"used":5,"total":10,"available":5,"percentage":50.0,"reserved":0}'),
            # Folder files count one level deep only; deeper files add nothing.
            (1e-8, {"docs/1_c.txt": "cc", "docs/sub/deep.txt": "x" * 100},
             b'{"used":7,"total":10,"available":3,"percentage":70.0,"reserved":0}'),
            (1e-8, {"docs/1_d.txt": "dddddd"},
             b'{"used":13,"total":10,"available":0,"percentage":100.0,"reserved":0}'),
        ]
        for gigabytes, files, expected in cases:
            with self.subTest(gigabytes=gigabytes, files=files):
                for name, data in files.items():
                    write_file(up / name, data)
                port = restart_with_config(program, {"storage_limit_gb": gigabytes})
                answer = get(port, "/api?action=storage")
                self.assertEqual((answer.status, answer.body), (200, expected))
                self.assertEqual(answer.headers["content-type"], "application/json")
        self.assertTrue(one_byte.exists())

    def test_storage_of_an_empty_store(self):
        program = self.prepared(config={"storage_limit_gb": 1.5})
        port = start_sharing_server(program)
        self.assertEqual(get(port, "/api?action=storage").body,
                         b'{"used":0,"total":1610612736,"available":1610612736,'
                         b'"percentage":0.0,"reserved":0}')

    def test_upload_limits_to_the_byte(self):
        program = self.prepared()
        start_sharing_server(program)
        cases = [(-1, "Unlimited"), (104857600, "100 MB"), (1536, "1.50 KB"), (0, "0 Bytes"),
                 (-7, "0 Bytes")]
        for limit, text in cases:
            with self.subTest(limit):
                port = restart_with_config(program, {"max_upload_bytes": limit})
                answer = get(port, "/api?action=upload_limits")
                self.assertEqual(answer.status, 200)
                self.assertEqual(answer.headers["content-type"], "application/json")
                ordered = json.loads(answer.body, object_pairs_hook=collections.OrderedDict)
                self.assertEqual(answer.body, compact(ordered), "compact form")
                self.assertEqual(list(ordered), ["upload_max_filesize", "post_max_size",
                                                 "memory_limit", "effective"])
                limit_object = {"raw": text, "bytes": limit, "formatted": text}
                self.assertEqual(dict(ordered["upload_max_filesize"]), limit_object)
                self.assertEqual(dict(ordered["post_max_size"]), limit_object)
                self.assertEqual(dict(ordered["memory_limit"]),
                                 {"raw": "n/a", "bytes": 0, "formatted": "n/a"})
                self.assertEqual(dict(ordered["effective"]), {"bytes": limit, "formatted": text})
                self.assertIn(f'"bytes":{limit}'.encode(), answer.body)

    def test_settings_saved_while_running_change_nothing_until_the_next_start(self):
        program = self.prepared(config={"max_upload_bytes": 1024})
        port = start_sharing_server(program)
        program.write_config({"max_upload_bytes": 2048, "storage_limit_gb": 0})
        self.assertEqual(get(port, "/api?action=upload_limits").json()["effective"]["bytes"], 1024)
        self.assertEqual(get(port, "/api?action=storage").json()["total"], 10737418240)


class Dispatch(CaravellTestCase):
    def setUp(self):
        self.program = self.prepared()
        (self.program.folder / "web" / "index.html").write_text("THE PAGE")
        write_file(self.program.uploads / "a.txt", "AAA", T0)
        write_file(self.program.uploads / "x.txt", "XXX", T0)
        write_file(self.program.uploads / "y.txt", "YYY", T0)
        (self.program.uploads / "photos").mkdir()
        self.port = start_sharing_server(self.program, UTC)

    def test_which_operation_answers(self):
        folders = get(self.port, "/api?action=folders").body
        files = get(self.port, "/api?action=list").body
        self.assertTrue(folders.startswith(b'[{"name":"photos"'))
        self.assertTrue(files.startswith(b'[{"name":"'))
        cases = [
            ("/api", b"THE PAGE"),
            ("/api?", b"THE PAGE"),
            ("/api?action=", b"THE PAGE"),
            ("/api?action=foo", b"THE PAGE"),
            ("/api?action=List", b"THE PAGE"),
            ("/api?Action=list", b"THE PAGE"),
            ("/api?action=list&action=folders", folders),
            ("/api?action=folders&action=list", files),
            ("/api?action=list&preview=a.txt", files),
            ("/api?action=List&preview=a.txt", b"AAA"),
            ("/api?preview=x.txt&download=y.txt", b"XXX"),
            ("/api?download=y.txt&preview=x.txt", b"XXX"),
            ("/api?download=y.txt", b"YYY"),
            ("/api?preview", b""),
            ("/api?action=%6Cist", files),
            ("/api?action=list%", b"THE PAGE"),
            ("/api?&&action=list&&", files),
        ]
        for path, body in cases:
            with self.subTest(path):
                answer = get(self.port, path)
                self.assertEqual(answer.body, body)
                self.assertEqual(answer.status, 404 if body == b"" else 200)

    def test_other_methods_and_paths_go_to_the_page_handler(self):
        cases = [("PUT", "/api"), ("HEAD", "/api"), ("DELETE", "/api"), ("PATCH", "/api"),
                 ("OPTIONS", "/api?action=list"), ("GET", "/api/"), ("GET", "/api/?action=list"),
                 ("GET", "/api/x"), ("GET", "/API?action=list"), ("PUT", "/api?action=list")]
        for method, path in cases:
            with self.subTest(method=method, path=path):
                answer = request(self.port, method, path)
                self.assertEqual((answer.status, answer.body), (404, b""))
                self.assertNotIn("content-type", answer.headers)
        # The page handler answers the page for "/index.html" whatever the method.
        self.assertEqual(request(self.port, "PUT", "/index.html").body, b"THE PAGE")


class SweepFirst(CaravellTestCase):
    def test_every_get_of_the_api_sweeps_expired_files_before_answering(self):
        program = self.prepared(config={"file_expiration_hours": 1})
        port = start_sharing_server(program)
        up = program.uploads
        for query in ["action=list", "action=folders", "action=storage", "action=upload_limits",
                      "preview=1_old.txt", "download=1_old.txt", "action=foo"]:
            with self.subTest(query):
                now = int(time.time())
                old = write_file(up / "1_old.txt", "old", now - 3700)
                deep = write_file(up / "docs" / "sub" / "1_old.txt", "old", now - 3700)
                recent = write_file(up / "1_recent.txt", "recent", now - 3500)
                answer = get(port, "/api?" + query)
                self.assertFalse(old.exists())
                self.assertFalse(deep.exists())
                self.assertTrue(recent.exists())
                self.assertTrue((up / "docs" / "sub").is_dir(), "folders are never deleted")
                if query.startswith(("preview", "download")):
                    self.assertEqual((answer.status, answer.body), (404, b""))
                if query == "action=list":
                    self.assertEqual([e["name"] for e in answer.json()], ["1_recent.txt"])


PREVIEW_TYPES = [
    ("a.txt", "text/plain"),
    ("a.html", "text/html"),
    ("a.json", "application/json"),
    ("a.md", "text/markdown"),
    ("a.jpg", "image/jpeg"),
    ("a.png", "image/png"),
    ("a.pdf", "application/pdf"),
    ("a.mp4", "video/mp4"),
    ("x.TXT", "text/plain"),
    ("photo.JpG", "image/jpeg"),
    ("1718000000_report.pdf", "application/pdf"),
    ("noextension", "application/octet-stream"),
    (".bashrc", "application/octet-stream"),
    (".hidden.txt", "text/plain"),
    ("trailing.", "application/octet-stream"),
    ("a.unknownextension", "application/octet-stream"),
    ("archive.tar.md", "text/markdown"),
]
PREVIEW_TYPES = [row for row in PREVIEW_TYPES if system_holds(row[0])]


class PreviewAndDownload(CaravellTestCase):
    def setUp(self):
        self.program = self.prepared()
        for name, _ in PREVIEW_TYPES:
            write_file(self.program.uploads / name, f"bytes of {name}")
        write_file(self.program.uploads / "docs" / "1718000000_report.pdf", "the docs copy")
        (self.program.uploads / "photos").mkdir()
        self.port = start_sharing_server(self.program)

    def test_preview_sends_the_bytes_with_a_content_type_that_is_not_sniffed(self):
        for name, content_type in PREVIEW_TYPES:
            with self.subTest(name):
                answer = get(self.port, "/api?preview=" + q(name))
                self.assertEqual(answer.status, 200)
                self.assertEqual(answer.body, f"bytes of {name}".encode())
                self.assertEqual(answer.headers["content-type"], content_type)
                self.assertEqual(answer.headers["x-content-type-options"], "nosniff")
                # Types that can run script also get a sandbox (test_hostile_input).
                self.assertEqual(header_names(answer) - FRAMING_HEADERS - {
                    "content-security-policy"},
                    {"content-type", "x-content-type-options", "content-disposition"})

    def test_preview_is_shown_inline_under_the_original_name(self):
        # A preview opened in a tab of its own is saved under this name, not "api".
        cases = [
            ("1718000000_report.pdf", 'inline; filename="report.pdf"'),
            ("noextension", 'inline; filename="noextension"'),
            ("x.TXT", 'inline; filename="x.TXT"'),
        ]
        for stored, disposition in cases:
            with self.subTest(stored):
                answer = get(self.port, "/api?preview=" + q(stored))
                self.assertEqual(answer.status, 200)
                self.assertEqual(answer.headers["content-disposition"], disposition)

    def test_download_sends_the_bytes_as_an_attachment_under_the_original_name(self):
        cases = [
            ("1718000000_report.pdf", "report.pdf"),
            ("noextension", "noextension"),
            (".bashrc", ".bashrc"),
            ("x.TXT", "x.TXT"),
        ]
        for stored, offered in cases:
            with self.subTest(stored):
                answer = get(self.port, "/api?download=" + q(stored))
                self.assertEqual(answer.status, 200)
                self.assertEqual(answer.body, f"bytes of {stored}".encode())
                self.assertEqual(answer.headers["content-type"], "application/octet-stream")
                self.assertEqual(answer.headers["content-disposition"],
                                 f'attachment; filename="{offered}"')
                self.assertEqual(header_names(answer) - FRAMING_HEADERS,
                                 {"content-type", "content-disposition"})

    def test_a_file_larger_than_one_send_step_arrives_whole(self):
        data = os.urandom(9 * 1024 * 1024 + 77)
        write_file(self.program.uploads / "docs" / "1_big.bin", data)
        for action in ["preview", "download"]:
            with self.subTest(action):
                answer = get(self.port, f"/api?{action}=1_big.bin&folder=docs")
                self.assertEqual(answer.status, 200)
                self.assertEqual(answer.headers["content-length"], str(len(data)))
                self.assertTrue(answer.body == data, "bytes differ")

    def test_conditions_are_ignored_and_only_a_range_brings_validators(self):
        conditions = {"If-None-Match": "*", "If-Match": '"nothing"',
                      "If-Modified-Since": "Sun, 01 Jan 2040 00:00:00 GMT"}
        for action in ["preview", "download"]:
            with self.subTest(action):
                answer = get(self.port, f"/api?{action}=a.txt", conditions)
                self.assertEqual((answer.status, answer.body), (200, b"bytes of a.txt"))
                for header in ["etag", "last-modified", "accept-ranges", "content-range"]:
                    self.assertNotIn(header, answer.headers)
                ranged = get(self.port, f"/api?{action}=a.txt", {"Range": "bytes=0-1", **conditions})
                self.assertEqual((ranged.status, ranged.body), (206, b"by"))
                self.assertEqual(ranged.headers["content-range"], "bytes 0-1/14")

    def test_the_folder_parameter_chooses_where_the_file_is_read(self):
        cases = [
            ("folder=docs", b"the docs copy"),
            ("folder=../docs", b"the docs copy"),
            ("folder=x%2Fdocs", b"the docs copy"),
            ("folder=", b"bytes of 1718000000_report.pdf"),
            ("folder=..", b"bytes of 1718000000_report.pdf"),
            ("folder=missing", b""),
        ]
        for folder, body in cases:
            for action in ["preview", "download"]:
                with self.subTest(folder=folder, action=action):
                    answer = get(self.port, f"/api?{action}=1718000000_report.pdf&{folder}")
                    self.assertEqual(answer.body, body)
                    self.assertEqual(answer.status, 200 if body else 404)

    def test_names_that_reach_nothing_answer_an_empty_404(self):
        names = ["", "..", ".", "/", "\\", "C:", "C:\\", "photos", "photos/", "missing.txt",
                 "../../config.json", "../config.json", "/etc/hostname", "C:\\Windows\\win.ini"]
        for name in names:
            for action in ["preview", "download"]:
                with self.subTest(name=name, action=action):
                    answer = get(self.port, f"/api?{action}=" + q(name))
                    self.assertEqual((answer.status, answer.body), (404, b""))
                    self.assertNotIn("content-type", answer.headers)

    def test_traversal_names_look_inside_the_store_only(self):
        self.program.write_config({"storage_limit_gb": 10})
        self.assertEqual(get(self.port, "/api?preview=../../config.json").status, 404)
        write_file(self.program.uploads / "config.json", "the store's own config.json")
        for action in ["preview", "download"]:
            with self.subTest(action):
                answer = get(self.port, f"/api?{action}=../../config.json")
                self.assertEqual((answer.status, answer.body),
                                 (200, b"the store's own config.json"))

    def test_a_non_ascii_name_is_offered_as_raw_utf8(self):
        name = "1718000000_Gr\u00fc\u00dfe \u65e5\u672c.txt"
        write_file(self.program.uploads / name, "greetings")
        for action, word in [("download", "attachment"), ("preview", "inline")]:
            with self.subTest(action):
                answer = send_raw(self.port,
                                  raw_head(self.port, "GET", f"/api?{action}=" + q(name)))
                self.assertEqual((answer.status, answer.body), (200, b"greetings"))
                self.assertEqual(answer.header("Content-Disposition"),
                                 f'{word}; filename="Gr\u00fc\u00dfe \u65e5\u672c.txt"'.encode())

    @linux_only("a stored name with CR, LF and quotes can only come from a Linux file system")
    def test_a_stored_name_cannot_inject_headers(self):
        original = 'a"b\r\nX-Injected: yes\r\n\x01\x7f\t"\n.txt'
        stored = "1718000000_" + original
        write_file(self.program.uploads / stored, "payload")
        # A backslash separates path components in request names, so a stored name holding one
        # cannot be asked for; it is still listed as it is.
        with_backslash = '1_a\\b"\r\nX-Injected: yes.txt'
        write_file(self.program.uploads / with_backslash, "unreachable")
        for action in ["download", "preview"]:
            answer = send_raw(self.port,
                              raw_head(self.port, "GET", f"/api?{action}=" + q(with_backslash)))
            self.assertEqual((answer.status, answer.body), (404, b""))
        for action in ["download", "preview"]:
            with self.subTest(action):
                answer = send_raw(self.port,
                                  raw_head(self.port, "GET", f"/api?{action}=" + q(stored)))
                self.assertEqual((answer.status, answer.body), (200, b"payload"))
                for line in answer.header_lines:
                    for byte in (b"\r", b"\n", b"\0"):
                        self.assertNotIn(byte, line)
                    self.assertFalse(line.lower().startswith(b"x-injected"), line)
                self.assertEqual(len(answer.header_lines), len(set(
                    line.partition(b":")[0].lower() for line in answer.header_lines)))
        for action, word in [("download", b"attachment"), ("preview", b"inline")]:
            with self.subTest(action):
                answer = send_raw(self.port,
                                  raw_head(self.port, "GET", f"/api?{action}=" + q(stored)))
                disposition = answer.header("Content-Disposition")
                self.assertTrue(disposition.startswith(word + b'; filename="'), disposition)
                prefix, _, extended = disposition.partition(b"; filename*=UTF-8''")
                self.assertTrue(extended, disposition)
                self.assertEqual(urllib.parse.unquote(extended.decode("ascii")), original)
                # The quoted name is closed by the last quote: every quote inside it is escaped.
                quoted = prefix[len(word + b'; filename="'):]
                self.assertTrue(quoted.endswith(b'"'))
                inner = quoted[:-1]
                index = 0
                while index < len(inner):
                    if inner[index:index + 1] == b"\\":
                        index += 2
                        continue
                    self.assertNotEqual(inner[index:index + 1], b'"', disposition)
                    index += 1
        # The list carries the name as JSON text, escaped, and it reads back exactly.
        listed = {e["name"]: e["original_name"] for e in get(self.port, "/api?action=list").json()}
        self.assertEqual(listed[stored], original)
        self.assertEqual(listed[with_backslash], with_backslash[2:])


if __name__ == "__main__":
    unittest.main()
