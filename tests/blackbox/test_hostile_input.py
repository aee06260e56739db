"""Hostile names and paths against every input that takes one: nothing beside the program or in
web/ is ever read, changed or deleted, nothing is written outside the store, no answer header
carries a raw CR, LF or NUL, and previews of uploaded documents cannot script the page."""

import unittest
import urllib.parse
import uuid

from fault_support import SharingTestCase, spool_leftovers
from harness import raw_head, request, send_raw, system_holds
from multipart_support import field, file, post_form, split_stored_name, stored_files
from sharing_support import write_file

# Names that try to leave the store, in text form; each is also tried inside longer paths.
HOSTILE_NAMES = [
    "..", "../canary.txt", "..\\canary.txt", "../../canary.txt", "..\\..\\web\\canary.secret",
    "%2e%2e/canary.txt", "%2e%2e%2fcanary.txt", "..%2fcanary.txt", "..%5ccanary.txt",
    "/canary.txt", "\\canary.txt", "C:\\canary.txt", "C:canary.txt", "C:",
    "\\\\server\\share\\canary.txt", "//server/share/canary.txt", "\\\\?\\C:\\canary.txt",
    "\\\\.\\device\\canary.txt", "web/canary.secret", "../web/canary.secret",
    "canary.txt\x00.png", "\x00", "canary.txt\r\nX-Injected: yes", "\r\n", "a\rb\nc",
    "a" * 255, "b" * 300, "\U0001F600" * 80, "caf\udce9.txt", "\ufffd\ufffe", ".", "",
    " ", "...", ".hidden", "-", "CON", "nul.txt",
]


def query_value(name):
    """The name percent-encoded for a query string (lone surrogates as the bytes they stand
    for, so invalid UTF-8 reaches the server)."""
    return urllib.parse.quote(name.encode("utf-8", "surrogateescape"), safe="")


def form_text(name):
    return name.encode("utf-8", "surrogateescape")


class Canaries:
    """Files beside the program and in web/ that no request may read, change or delete."""

    def __init__(self, program):
        self.token = uuid.uuid4().hex.encode()
        self.folder = program.folder
        self.paths = [
            write_file(program.folder / "canary.txt", b"beside " + self.token),
            # Served extensions beside the program: web/ is the asset root, not the program's.
            write_file(program.folder / "canary.png", b"png beside " + self.token),
            write_file(program.folder / "web" / "canary.secret", b"web " + self.token),
            write_file(program.folder / "web" / "canary.txt", b"web text " + self.token),
        ]

    def snapshot(self):
        """Every path outside the store, the spool and the quota lock with its size and
        modification time."""
        seen = {}
        for path in self.folder.rglob("*"):
            relative = path.relative_to(self.folder)
            # The fake browser opener writes its log on its own time.
            if relative.parts[0] in ("uploads", ".caravell-spool", ".caravell-quota.lock",
                                     "opened-urls.txt"):
                continue
            info = path.lstat()
            seen[str(relative)] = (info.st_size, info.st_mtime_ns, path.is_dir())
        return seen

    def assert_untouched(self, test, before):
        test.assertEqual(self.snapshot(), before)
        for path in self.paths:
            test.assertIn(self.token, path.read_bytes())

    def assert_not_leaked(self, test, answer_body, context):
        test.assertNotIn(self.token, answer_body, context)


def assert_clean_header_lines(test, raw_answer, context):
    for line in raw_answer.header_lines:
        for byte in (b"\r", b"\n", b"\x00"):
            test.assertNotIn(byte, line, context)
        test.assertFalse(line.lower().startswith(b"x-injected"), context)


class HostileInputTestCase(SharingTestCase):
    def setUp(self):
        def arrange(program):
            self.canaries = Canaries(program)
            write_file(program.uploads / "1700000000_decoy.txt", b"decoy")
            write_file(program.uploads / "docs" / "1700000000_inner.txt", b"inner")

        self.program, self.port = self.sharing(before_start=arrange)
        self.before = self.canaries.snapshot()

    def tearDown(self):
        self.canaries.assert_untouched(self, self.before)
        self.assertEqual(spool_leftovers(self.program), [])
        self.assert_no_deep_entries()
        self.assert_alive(self.program, self.port)

    def assert_no_deep_entries(self):
        """Nothing was made more than one folder below the store root."""
        for path in self.program.uploads.rglob("*"):
            depth = len(path.relative_to(self.program.uploads).parts)
            self.assertLessEqual(depth, 2, path)


class QueryInputs(HostileInputTestCase):
    def test_previews_downloads_and_listings_never_reach_outside_the_store(self):
        for name in HOSTILE_NAMES:
            value = query_value(name)
            targets = [f"/api?preview={value}", f"/api?download={value}",
                       f"/api?preview=canary.txt&folder={value}",
                       f"/api?download=canary.secret&folder={value}",
                       f"/api?preview={value}&folder={value}",
                       f"/api?action=list&folder={value}", f"/api?{value}={value}"]
            for target in targets:
                with self.subTest(target=target):
                    answer = send_raw(self.port, raw_head(self.port, "GET", target))
                    self.assertIn(answer.status, (200, 404), answer)
                    self.canaries.assert_not_leaked(self, answer.body, target)
                    assert_clean_header_lines(self, answer, target)

    def test_raw_bytes_in_the_query_are_read_as_text_or_refused(self):
        # Bytes a client library would never send: the server decodes or refuses, never crashes.
        for raw in [b"/api?preview=\xff\xfe", b"/api?download=%ff%00%0d%0a",
                    b"/api?action=list&folder=\xc0\xaf", b"/api?preview=" + b"%" * 5000,
                    b"/api?preview=..%c0%af..%c0%afcanary.txt"]:
            with self.subTest(raw=raw[:60]):
                answer = send_raw(self.port, raw_head(self.port, "GET", raw))
                self.assertIn(answer.status, (200, 400, 404), answer)
                self.canaries.assert_not_leaked(self, answer.body, raw)
                assert_clean_header_lines(self, answer, raw)


class AssetPaths(HostileInputTestCase):
    def test_asset_paths_never_serve_what_lies_outside_web(self):
        absolute = str(self.program.folder / "canary.png")
        targets = [
            "/../canary.png", "/..%2fcanary.png", "/%2e%2e/canary.png", "/%2E%2E%2Fcanary.png",
            "/..\\canary.png", "/.\\..\\canary.png", "/web/../../canary.png", "//canary.png/..",
            absolute, "/" + absolute, "/" + absolute.replace("/", "\\"), "/C:/canary.png",
            "/C:\\canary.png", "/C:canary.png", "//server/share/canary.png",
            "/\\\\server\\share\\canary.png", "/\\\\?\\C:\\canary.png", "/canary.secret",
            "/canary.txt", "/web/canary.secret", "/uploads/1700000000_decoy.txt",
            "/uploads\\1700000000_decoy.txt", "/config.json", "/canary.png%00.css",
            "/" + "a" * 255 + ".css", "/" + "b" * 300 + ".png", "/" + "c/" * 2000 + "x.css",
            "/caf%e9.css", "/%ff%fe.png",
        ]
        for target in targets:
            with self.subTest(target=target):
                answer = send_raw(self.port, raw_head(self.port, "GET", target))
                self.assertIn(answer.status, (400, 404), answer)
                self.assertEqual(answer.body, b"")
                assert_clean_header_lines(self, answer, target)

    def test_control_bytes_in_the_request_target_are_refused(self):
        for target in [b"/canary.png\x00.css", b"/a\rb.css", b"/\x7f.css", b"/\x01.png"]:
            with self.subTest(target=target):
                answer = send_raw(self.port, raw_head(self.port, "GET", target))
                self.assertIn(answer.status, (400, 404), answer)
                self.canaries.assert_not_leaked(self, answer.body, target)


class ChangeInputs(HostileInputTestCase):
    def test_uploads_with_hostile_names_land_inside_the_store_or_fail(self):
        for index, name in enumerate(HOSTILE_NAMES):
            with self.subTest(name=name):
                data = f"upload {index}".encode()
                answer = post_form(self.port, [file(data, form_text(name)),
                                               field("folder", form_text(name))])
                self.assertEqual(answer.status, 200, answer)
                report = answer.json()
                self.assertEqual(len(report["success"]) + len(report["errors"]), 1, report)
                for record in report["success"]:
                    seconds, cleaned = split_stored_name(record["unique_name"])
                    self.assertNotIn("/", cleaned)
                    self.assertNotIn("\\", cleaned)
                    self.assertNotIn(cleaned, ("", ".", ".."))
                    matches = [p for p in self.program.uploads.rglob(record["unique_name"])]
                    self.assertEqual([p.read_bytes() for p in matches], [data])
                for message in report["errors"]:
                    # A CR, LF or quote in a part's header line breaks the part itself.
                    self.assertTrue(message.startswith("Failed to upload: ")
                                    or message == "No files uploaded", message)

    def test_folder_and_delete_actions_with_hostile_names_stay_inside_the_store(self):
        for name in HOSTILE_NAMES:
            text = form_text(name)
            actions = [
                [field("action", "create_folder"), field("folder_name", text)],
                [field("action", "delete"), field("filename", text)],
                [field("action", "delete"), field("filename", b"canary.txt"),
                 field("folder", text)],
                [field("action", "delete"), field("filename", text), field("folder", text)],
                [field("action", "delete_folder"), field("folder_name", text)],
                [field("action", "delete_all"), field("folder", text)],
            ]
            for parts in actions:
                with self.subTest(name=name, action=parts[0].data):
                    answer = post_form(self.port, parts)
                    self.assertEqual(answer.status, 200, answer)
                    answer.json()
                    # The store root may lose its decoy to delete_all; give it back.
                    write_file(self.program.uploads / "1700000000_decoy.txt", b"decoy")

    def test_long_names(self):
        cases = [
            # Stored names are the seconds, "_" and the name: past 255 bytes in all.
            ("a" * 200, True),
            ("a" * 244, True),
            ("a" * 245, False),
            ("a" * 255, False),
            ("a" * 300, False),
        ]
        for name, stored in cases:
            with self.subTest(length=len(name)):
                report = post_form(self.port, [file(b"long", name)]).json()
                if stored:
                    self.assertEqual(report["errors"], [])
                    self.assertIn(report["success"][0]["unique_name"],
                                  stored_files(self.program.uploads))
                else:
                    self.assertEqual(report, {"success": [],
                                              "errors": [f"Failed to upload: {name}"]})
        for name, message in [("f" * 255, None), ("g" * 256, "Failed to create folder")]:
            with self.subTest(folder=len(name)):
                report = post_form(self.port, [field("action", "create_folder"),
                                               field("folder_name", name)]).json()
                if message is None:
                    self.assertEqual(report, {"folder_name": name, "success": True})
                else:
                    self.assertEqual(report, {"error": message, "success": False})


class HostileStoredNames(HostileInputTestCase):
    """Names that other means put into the store: a download must carry them safely."""

    NAMES = [
        "1700000000_evil\r\nX-Injected: yes.txt", "1700000000_lf\nX-Injected: yes.txt",
        "1700000000_cr\r.txt", "1700000000_quote\".txt",
        "1700000000_tab\t.txt", "1700000000_del\x7f.txt", "1700000000_bell\x07.txt",
        "1700000000_semi; filename=other.exe", "1700000000_\u00e9t\u00e9.txt",
    ]
    NAMES = [name for name in NAMES if system_holds(name)]

    def test_downloads_and_previews_of_any_stored_name_keep_headers_clean(self):
        for index, name in enumerate(self.NAMES):
            write_file(self.program.uploads / name, f"stored {index}")
        for index, name in enumerate(self.NAMES):
            for operation in ("download", "preview"):
                with self.subTest(name=name, operation=operation):
                    target = f"/api?{operation}={query_value(name)}"
                    answer = send_raw(self.port, raw_head(self.port, "GET", target))
                    self.assertEqual((answer.status, answer.body),
                                     (200, f"stored {index}".encode()))
                    assert_clean_header_lines(self, answer, name)
                    names = answer.header_names()
                    self.assertEqual(len(names), len(set(names)), names)
                    if operation == "download":
                        disposition = answer.header("content-disposition")
                        self.assertTrue(disposition.startswith(b'attachment; filename="'))
        listing = request(self.port, "GET", "/api?action=list").json()
        self.assertEqual(sorted(entry["name"] for entry in listing),
                         sorted(self.NAMES + ["1700000000_decoy.txt"]))

    def test_a_backslash_in_a_stored_name_is_a_separator_to_the_name_rules(self):
        write_file(self.program.uploads / "1700000000_back\\slash.txt", b"unreachable")
        write_file(self.program.uploads / "slash.txt", b"the last name")
        name = query_value("1700000000_back\\slash.txt")
        for operation in ("download", "preview"):
            answer = send_raw(self.port, raw_head(self.port, "GET", f"/api?{operation}={name}"))
            self.assertEqual((answer.status, answer.body), (200, b"the last name"))


class PreviewOfUploadedContent(HostileInputTestCase):
    SCRIPT = b"<script>parent.document.title='owned'</script>"
    CASES = [
        # name, expected content type, sandboxed
        ("page.html", "text/html", True),
        ("page.HTM", "text/html", True),
        ("page.shtml", "text/html", True),
        ("page.xhtml", "application/xhtml+xml", True),
        ("image.svg", "image/svg+xml", True),
        ("data.xml", "application/xml", True),
        ("feed.atom", "application/atom+xml", True),
        ("style.xsl", "application/xslt+xml", True),
        ("notes.txt", "text/plain", False),
        ("photo.png", "image/png", False),
        ("doc.pdf", "application/pdf", False),
        ("data.json", "application/json", False),
        ("script.js", "text/javascript", False),
        ("noextension", "application/octet-stream", False),
    ]

    def test_documents_that_can_run_script_are_sandboxed_and_nothing_is_sniffed(self):
        uploaded = {}
        for name, _, _ in self.CASES:
            report = post_form(self.port, [file(self.SCRIPT, name)]).json()
            uploaded[name] = report["success"][0]["unique_name"]
        for name, content_type, sandboxed in self.CASES:
            with self.subTest(name):
                answer = request(self.port, "GET", "/api?preview=" + query_value(uploaded[name]))
                self.assertEqual((answer.status, answer.body), (200, self.SCRIPT))
                if content_type is not None:
                    self.assertEqual(answer.headers["content-type"], content_type)
                type_ = answer.headers["content-type"]
                runs_script = type_ == "text/html" or type_.endswith("xml")
                self.assertEqual(runs_script, sandboxed, type_)
                self.assertEqual(answer.headers.get("x-content-type-options"), "nosniff")
                self.assertEqual(answer.headers.get("content-security-policy"),
                                 "sandbox" if sandboxed else None)
                # A download is an attachment and never rendered in place.
                download = request(self.port, "GET", "/api?download=" +
                                   query_value(uploaded[name]))
                self.assertEqual(download.headers["content-type"], "application/octet-stream")

    def test_a_missing_preview_stays_an_empty_404(self):
        answer = request(self.port, "GET", "/api?preview=missing.html")
        self.assertEqual((answer.status, answer.body), (404, b""))
        self.assertEqual({name.lower() for name, _ in answer.header_list} - {"content-length"},
                         set())


if __name__ == "__main__":
    unittest.main()
