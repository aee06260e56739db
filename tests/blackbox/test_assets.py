"""The sharing page and its static assets: path rules, types, validators, conditions, ranges."""

import os
import time
import unittest

from harness import (MTIME_STEP_NS, NAMES_IGNORE_CASE, CaravellTestCase, raw_head, request,
                     send_raw, system_holds)
from sharing_support import (FIXED_MTIME_NS, etag_of, get, last_modified_of,
                             restart_with_config, set_mtime, start_sharing_server, write_file)

ASSET_TYPES = [
    # (file name, Content-Type, disposition word)
    ("style.css", "text/css; charset=utf-8", "inline"),
    ("app.js", "text/javascript", "inline"),
    ("icon.svg", "image/svg+xml", "inline"),
    ("pic.png", "image/png", "inline"),
    ("pic.jpg", "image/jpeg", "inline"),
    ("pic.jpeg", "image/jpeg", "inline"),
    ("pic.gif", "image/gif", "inline"),
    ("pic.webp", "image/webp", "inline"),
    ("favicon.ico", "image/x-icon", "inline"),
    ("fonts/a.woff", "application/font-woff", "attachment"),
    ("fonts/a.woff2", "font/woff2", "attachment"),
    ("fonts/a.ttf", "font/ttf", "attachment"),
    ("fonts/a.otf", "application/font-sfnt", "attachment"),
    ("Logo.PNG", "image/png", "inline"),
    ("fonts/B.WOFF2", "font/woff2", "attachment"),
    ("Mixed.Css", "text/css; charset=utf-8", "inline"),
]
FILE_HEADERS = {"content-type", "content-disposition", "last-modified", "etag", "accept-ranges"}
FRAMING_HEADERS = {"content-length", "connection"}


class AssetRules(CaravellTestCase):
    def setUp(self):
        self.program = self.prepared()
        self.web = self.program.folder / "web"
        for name, _, _ in ASSET_TYPES:
            write_file(self.web / name, f"contents of {name}")
        for name in ["config.json", "notes", "page.html", ".hidden.png", "img/.x.png",
                     "b.png", "a/b.png", "img/%20x.png", "img/ x.png", "sub/index.html",
                     "README.md", ".htaccess", "x.PNG.txt", "dir.png/inner.png"]:
            write_file(self.web / name, f"contents of {name}")
        self.port = start_sharing_server(self.program)

    def test_every_allowed_extension_is_served_with_its_type_and_disposition(self):
        for name, content_type, word in ASSET_TYPES:
            with self.subTest(name):
                answer = get(self.port, "/" + name)
                self.assertEqual(answer.status, 200)
                self.assertEqual(answer.body, f"contents of {name}".encode())
                self.assertEqual(answer.headers["content-type"], content_type)
                last_segment = name.rsplit("/", 1)[-1]
                self.assertEqual(answer.headers["content-disposition"],
                                 f'{word}; filename="{last_segment}"')
                self.assertEqual(answer.headers["etag"], etag_of(self.web / name))
                self.assertEqual(answer.headers["last-modified"], last_modified_of(self.web / name))
                self.assertEqual(answer.headers["accept-ranges"], "bytes")
                self.assertEqual(answer.headers["content-length"], str(len(answer.body)))
                names = {header.lower() for header, _ in answer.header_list}
                self.assertEqual(names - FRAMING_HEADERS, FILE_HEADERS)

    def test_refused_paths_answer_an_empty_404_without_content_type(self):
        refused = [
            "/config.json", "/notes", "/page.html", "/.hidden.png", "/img/.x.png",
            "/a/../b.png", "/./b.png", "/a/./b.png", "/README.md", "/.htaccess",
            "/%2e%2e/b.png", "/missing.png", "/img/", "/x.PNG.txt", "/INDEX.HTML",
            "/sub/index.html", "/dir.png", "/a\\..\\b.png", "/a\\.\\b.png", "/.\\b.png",
            "/index.html/", "/a/b.png/", "/api/", "/api/x.png",
        ]
        for path in refused:
            with self.subTest(path):
                answer = get(self.port, path)
                self.assertEqual((answer.status, answer.body), (404, b""))
                self.assertNotIn("content-type", answer.headers)

    def test_paths_are_taken_as_received_with_backslashes_as_separators(self):
        served = [
            # (request path, file it names)
            ("/a\\b.png", "a/b.png"),
            ("/\\b.png", "b.png"),
            ("//b.png", "b.png"),
            ("/a//b.png", "a/b.png"),
            ("/\\/b.png", "b.png"),
            ("/img/%20x.png", "img/%20x.png"),
            ("/b.png?x=1&y", "b.png"),
            ("/dir.png/inner.png", "dir.png/inner.png"),
        ]
        for path, name in served:
            with self.subTest(path):
                answer = get(self.port, path)
                self.assertEqual(answer.status, 200)
                self.assertEqual(answer.body, f"contents of {name}".encode())

    def test_no_percent_decoding_so_a_folder_literally_named_dot_dot_escape_is_looked_in(self):
        self.assertEqual(get(self.port, "/%2e%2e/b.png").status, 404)
        write_file(self.web / "%2e%2e" / "b.png", "inside the literal folder")
        answer = get(self.port, "/%2e%2e/b.png")
        self.assertEqual((answer.status, answer.body), (200, b"inside the literal folder"))
        # Another folder, unless the system's names ignore case.
        other_case = get(self.port, "/%2E%2E/b.png").status
        self.assertEqual(other_case, 200 if NAMES_IGNORE_CASE else 404)
        self.assertEqual(get(self.port, "/a%2fb.png").status, 404)

    def test_the_method_is_not_looked_at(self):
        for method in ["POST", "PUT", "DELETE", "PATCH", "OPTIONS"]:
            with self.subTest(method):
                answer = request(self.port, method, "/style.css", b"ignored body")
                self.assertEqual(answer.status, 200)
                self.assertEqual(answer.body, b"contents of style.css")
                self.assertEqual(answer.headers["etag"], etag_of(self.web / "style.css"))
                refused = request(self.port, method, "/config.json", b"")
                self.assertEqual((refused.status, refused.body), (404, b""))
                page = request(self.port, method, "/index.html")
                self.assertEqual(page.status, 200)
                self.assertEqual(page.headers["content-type"], "text/html; charset=utf-8")

    def test_head_sends_the_headers_of_get_without_a_body(self):
        answer = send_raw(self.port, raw_head(self.port, "HEAD", "/style.css"))
        self.assertEqual(answer.status, 200)
        self.assertEqual(answer.body, b"")
        self.assertEqual(answer.header("ETag"), etag_of(self.web / "style.css").encode())
        length = len(b"contents of style.css")
        self.assertEqual(answer.header("Content-Length"), str(length).encode())

    def test_an_asset_name_needing_escapes_gets_a_safe_disposition(self):
        write_file(self.web / 'q"uote.png', "quoted")
        write_file(self.web / "caf\u00e9.png", "accented")
        cases = [
            (b'/q"uote.png', b'inline; filename="q\\"uote.png"', b"quoted"),
            ("/caf\u00e9.png".encode(),
             "inline; filename=\"caf\u00e9.png\"; filename*=UTF-8''caf%C3%A9.png".encode(),
             b"accented"),
        ]
        cases = [case for case in cases if system_holds(case[0][1:].decode())]
        for target, disposition, body in cases:
            with self.subTest(target):
                answer = send_raw(self.port, raw_head(self.port, "GET", target))
                self.assertEqual(answer.status, 200)
                self.assertEqual(answer.header("Content-Disposition"), disposition)
                self.assertEqual(answer.body, body)


class StoreOutOfReach(CaravellTestCase):
    def test_uploads_are_never_served_even_when_the_web_folder_is_the_program_folder(self):
        program = self.prepared(with_web=False)
        write_file(program.folder / "b.png", "beside the program")
        write_file(program.uploads / "123_photo.png", "stored")
        write_file(program.uploads / "docs" / "1_a.png", "stored in a folder")
        port = start_sharing_server(program)
        # The web folder really is the program folder: its own assets are served from there.
        self.assertEqual(get(port, "/b.png").body, b"beside the program")
        for path in ["/uploads/123_photo.png", "//uploads/123_photo.png",
                     "/uploads\\123_photo.png", "/\\uploads/123_photo.png",
                     "/uploads/docs/1_a.png", "/b/../uploads/123_photo.png",
                     "/./uploads/123_photo.png"]:
            with self.subTest(path):
                answer = get(port, path)
                self.assertEqual((answer.status, answer.body), (404, b""))
                self.assertNotIn("content-type", answer.headers)


class Validators(CaravellTestCase):
    def setUp(self):
        self.program = self.prepared()
        self.file = write_file(self.program.folder / "web" / "data.png", bytes(range(256)) * 4)
        set_mtime(self.file, ns=FIXED_MTIME_NS)
        self.port = start_sharing_server(self.program)

    def test_entity_tag_and_date_come_from_the_file_metadata(self):
        answer = get(self.port, "/data.png")
        # 1024 bytes modified at 1700000000.5 seconds.
        self.assertEqual(answer.headers["etag"], '"0:400:6553f100:1dcd6500"')
        self.assertEqual(answer.headers["etag"], etag_of(self.file))
        self.assertEqual(answer.headers["last-modified"], "Tue, 14 Nov 2023 22:13:20 GMT")
        # A change of the file changes the tag at once: nothing is cached. The smallest change
        # the file system records is enough.
        set_mtime(self.file, ns=FIXED_MTIME_NS + MTIME_STEP_NS)
        self.assertEqual(get(self.port, "/data.png").headers["etag"],
                         f'"0:400:6553f100:{500_000_000 + MTIME_STEP_NS:x}"')

    def test_conditional_requests(self):
        tag = etag_of(self.file)
        date = last_modified_of(self.file)
        earlier = "Tue, 14 Nov 2023 22:13:19 GMT"
        cases = [
            # (name, request headers, expected status)
            ("matching If-None-Match", {"If-None-Match": tag}, 304),
            ("weak form of the tag", {"If-None-Match": "W/" + tag}, 304),
            ("tag in a list", {"If-None-Match": '"other", ' + tag}, 304),
            ("star", {"If-None-Match": "*"}, 304),
            ("other tag", {"If-None-Match": '"0:400:0:0"'}, 200),
            ("If-Match other tag", {"If-Match": '"0:400:0:0"'}, 412),
            ("If-Match weak form fails strong comparison", {"If-Match": "W/" + tag}, 412),
            ("If-Match the tag", {"If-Match": tag}, 200),
            ("If-Match star", {"If-Match": "*"}, 200),
            ("If-Match unparsable counts as absent", {"If-Match": "no quotes"}, 200),
            ("If-Modified-Since the date", {"If-Modified-Since": date}, 304),
            ("If-Modified-Since earlier", {"If-Modified-Since": earlier}, 200),
            ("If-Modified-Since garbage", {"If-Modified-Since": "yesterday"}, 200),
            ("If-None-Match switches If-Modified-Since off",
             {"If-None-Match": '"other"', "If-Modified-Since": date}, 200),
            ("unparsable If-None-Match still switches it off",
             {"If-None-Match": "garbage", "If-Modified-Since": date}, 200),
            ("If-Unmodified-Since earlier", {"If-Unmodified-Since": earlier}, 412),
            ("If-Unmodified-Since the date", {"If-Unmodified-Since": date}, 200),
            ("412 wins over 304", {"If-Match": '"x"', "If-None-Match": tag}, 412),
        ]
        for name, headers, status in cases:
            with self.subTest(name):
                answer = get(self.port, "/data.png", headers)
                self.assertEqual(answer.status, status)
                if status == 200:
                    self.assertEqual(answer.body, self.file.read_bytes())
                else:
                    self.assertEqual(answer.body, b"")
                # Every file answer carries the validators and the type, whatever its status.
                self.assertEqual(answer.headers["etag"], tag)
                self.assertEqual(answer.headers["last-modified"], date)
                self.assertEqual(answer.headers["accept-ranges"], "bytes")
                self.assertEqual(answer.headers["content-type"], "image/png")
                self.assertEqual(answer.headers["content-disposition"],
                                 'inline; filename="data.png"')


class Ranges(CaravellTestCase):
    def setUp(self):
        self.program = self.prepared()
        self.data = bytes((i * 7) % 251 for i in range(1000))
        self.file = write_file(self.program.folder / "web" / "thousand.js", self.data)
        self.port = start_sharing_server(self.program)

    def test_range_answers(self):
        d = self.data
        cases = [
            # (Range, status, Content-Range, body)
            ("bytes=0-99", 206, "bytes 0-99/1000", d[:100]),
            ("bytes=0-", 200, "bytes 0-999/1000", d),
            ("bytes=0-999", 200, "bytes 0-999/1000", d),
            ("bytes=-1000", 200, "bytes 0-999/1000", d),
            ("bytes=-5000", 200, "bytes 0-999/1000", d),
            ("bytes=2000-", 416, "bytes */1000", b""),
            ("bytes=1000-", 416, "bytes */1000", b""),
            ("bytes=-100", 206, "bytes 900-999/1000", d[900:]),
            ("bytes=", 416, "bytes */1000", b""),
            ("bytes=999-999", 206, "bytes 999-999/1000", d[999:]),
            ("bytes=500-5000", 206, "bytes 500-999/1000", d[500:]),
            ("bytes=10-19,30-39", 206, "bytes 10-19/1000", d[10:20]),
            ("bytes=2000-3000, 5-9", 206, "bytes 5-9/1000", d[5:10]),
            ("bytes=-0", 416, "bytes */1000", b""),
            ("bytes=5-1", 416, "bytes */1000", b""),
            ("bytes=abc", 416, "bytes */1000", b""),
            ("items=0-1", 416, "bytes */1000", b""),
            ("BYTES=1-2", 206, "bytes 1-2/1000", d[1:3]),
            ("bytes=99999999999999999999999-", 416, "bytes */1000", b""),
            ("bytes=990-99999999999999999999999", 206, "bytes 990-999/1000", d[990:]),
        ]
        for value, status, content_range, body in cases:
            with self.subTest(value):
                answer = get(self.port, "/thousand.js", {"Range": value})
                self.assertEqual(answer.status, status)
                self.assertEqual(answer.headers.get("content-range"), content_range)
                self.assertEqual(answer.body, body)
                self.assertEqual(answer.headers["content-length"], str(len(body)))
                self.assertEqual(answer.headers["etag"], etag_of(self.file))
                self.assertNotIn("content-encoding", answer.headers)

    def test_range_text_that_is_not_header_text_is_a_bad_request(self):
        answer = send_raw(self.port, raw_head(self.port, "GET", "/thousand.js",
                                              {"Range": b"bytes=0-\x80"}))
        self.assertEqual((answer.status, answer.body), (400, b""))
        self.assertIsNone(answer.header("Content-Range"))
        self.assertEqual(answer.header("ETag"), etag_of(self.file).encode())

    def test_identity_encoding_is_named_when_the_client_accepts_encodings(self):
        answer = get(self.port, "/thousand.js", {"Range": "bytes=0-9", "Accept-Encoding": "gzip"})
        self.assertEqual(answer.status, 206)
        self.assertEqual(answer.headers["content-encoding"], "identity")
        self.assertEqual(answer.body, self.data[:10])
        whole = get(self.port, "/thousand.js", {"Accept-Encoding": "gzip"})
        self.assertNotIn("content-encoding", whole.headers)

    def test_range_errors_come_before_preconditions_and_conditions_apply_to_ranges(self):
        tag = etag_of(self.file)
        cases = [
            ({"Range": "bytes=2000-", "If-Match": '"other"'}, 416, "bytes */1000"),
            ({"Range": "bytes=2000-", "If-None-Match": tag}, 416, "bytes */1000"),
            ({"Range": "bytes=0-9", "If-Match": '"other"'}, 412, "bytes 0-9/1000"),
            ({"Range": "bytes=0-9", "If-None-Match": tag}, 304, "bytes 0-9/1000"),
            ({"Range": "bytes=0-9", "If-Match": tag}, 206, "bytes 0-9/1000"),
        ]
        for headers, status, content_range in cases:
            with self.subTest(headers):
                answer = get(self.port, "/thousand.js", headers)
                self.assertEqual(answer.status, status)
                self.assertEqual(answer.headers.get("content-range"), content_range)
                self.assertEqual(answer.body, self.data[:10] if status == 206 else b"")

    def test_ranges_of_a_file_larger_than_one_send_step_are_exact(self):
        mib = 1024 * 1024
        data = os.urandom(9 * mib + 123)
        write_file(self.program.folder / "web" / "big.png", data)
        size = len(data)
        cases = [
            ("bytes=1-", 1, size - 1),
            ("bytes=4194000-8389000", 4194000, 8389000),
            ("bytes=-5000000", size - 5000000, size - 1),
            (None, 0, size - 1),
        ]
        for value, first, last in cases:
            with self.subTest(value):
                answer = get(self.port, "/big.png", {"Range": value} if value else None)
                self.assertEqual(answer.status, 206 if value else 200)
                self.assertEqual(len(answer.body), last - first + 1)
                self.assertTrue(answer.body == data[first:last + 1], "bytes differ")
                if value:
                    self.assertEqual(answer.headers["content-range"],
                                     f"bytes {first}-{last}/{size}")

    def test_an_empty_file_has_no_satisfiable_range(self):
        write_file(self.program.folder / "web" / "empty.css", b"")
        answer = get(self.port, "/empty.css", {"Range": "bytes=0-"})
        self.assertEqual((answer.status, answer.headers["content-range"]), (416, "bytes */0"))
        plain = get(self.port, "/empty.css")
        self.assertEqual((plain.status, plain.body, plain.headers["content-length"]),
                         (200, b"", "0"))


TEMPLATE = ("<p>{{ expiration_label }}|{{ storage_total_formatted }}|{{ expiration_label }}|"
            "{{ storage_total_formatted }}|{{expiration_label}}|{{ EXPIRATION_LABEL }}|"
            "\u00e9\u20ac|{{ storage_total_formatted }}{{ expiration_label }}</p>\n")


class Page(CaravellTestCase):
    def test_both_placeholders_filled_at_every_occurrence_under_several_settings(self):
        program = self.prepared()
        (program.folder / "web" / "index.html").write_text(TEMPLATE, encoding="utf-8")
        start_sharing_server(program)
        cases = [
            # (expiry hours, storage GB, expiration label, storage total)
            (0, 10, "disabled", "10 GB"),
            (1, 0, "1 hour", "0 Bytes"),
            (0.25, 1.5, "15 minutes", "1.50 GB"),
            (24, 10, "24 hours", "10 GB"),
            (-3, -1, "disabled", "0 Bytes"),
            (0.001, 0.5, "3 seconds", "512 MB"),
        ]
        for hours, gigabytes, label, total in cases:
            with self.subTest(hours=hours, gigabytes=gigabytes):
                port = restart_with_config(program, {"file_expiration_hours": hours,
                                                     "storage_limit_gb": gigabytes})
                expected = (f"<p>{label}|{total}|{label}|{total}|{{{{expiration_label}}}}|"
                            f"{{{{ EXPIRATION_LABEL }}}}|\u00e9\u20ac|{total}{label}</p>\n")
                for path in ["/", "//", "/index.html", "/index.html?x=1", "/api",
                             "/api?action=", "/api?action=foo", "/api?action=List"]:
                    answer = get(port, path)
                    self.assertEqual(answer.status, 200, path)
                    self.assertEqual(answer.body, expected.encode(), path)
                    self.assertEqual(answer.headers["content-type"], "text/html; charset=utf-8")
                    names = {name.lower() for name, _ in answer.header_list}
                    self.assertEqual(names - {"connection"},
                                     {"content-type", "content-length", "x-frame-options",
                                      "content-security-policy"},
                                     "no validator or caching header on the page")
                    # No other site may show the page in a frame, to be clicked through.
                    self.assertEqual(answer.headers["x-frame-options"], "DENY")
                    self.assertEqual(answer.headers["content-security-policy"],
                                     "frame-ancestors 'none'")

    def test_an_edited_template_is_served_at_once(self):
        program = self.prepared()
        index = program.folder / "web" / "index.html"
        index.write_text("first {{ expiration_label }}")
        port = start_sharing_server(program)
        self.assertEqual(get(port, "/").body, b"first disabled")
        index.write_text("second")
        self.assertEqual(get(port, "/").body, b"second")

    def test_missing_or_broken_template_answers_500_after_sweeping_expired_uploads(self):
        hour = 3600
        for name, arrange in [
            ("missing", lambda index: index.unlink()),
            ("not UTF-8", lambda index: index.write_bytes(b"<p>\xff\xfe {{ expiration_label }}")),
            ("a folder", lambda index: (index.unlink(), index.mkdir())),
        ]:
            with self.subTest(name):
                program = self.prepared(config={"file_expiration_hours": 1})
                arrange(program.folder / "web" / "index.html")
                now = int(time.time())
                old = write_file(program.uploads / "1_old.txt", "old", now - 2 * hour)
                old_in_folder = write_file(program.uploads / "docs" / "1_old.txt", "old",
                                           now - 2 * hour)
                fresh = write_file(program.uploads / "1_fresh.txt", "fresh", now - 60)
                port = start_sharing_server(program)
                for path in ["/", "/index.html", "/api"]:
                    answer = get(port, path)
                    self.assertEqual((answer.status, answer.body), (500, b"Index not found"))
                    self.assertNotIn("content-type", answer.headers)
                self.assertFalse(old.exists())
                self.assertFalse(old_in_folder.exists())
                self.assertTrue(fresh.exists())
                self.assertTrue((program.uploads / "docs").is_dir())

    def test_rendering_the_page_sweeps_expired_uploads(self):
        program = self.prepared(config={"file_expiration_hours": 1})
        now = int(time.time())
        old = write_file(program.uploads / "1_old.txt", "old", now - 3700)
        port = start_sharing_server(program)
        self.assertEqual(get(port, "/").status, 200)
        self.assertFalse(old.exists())


if __name__ == "__main__":
    unittest.main()
