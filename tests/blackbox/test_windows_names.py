"""Names Windows cannot hold, against the Windows build: device names, reserved characters,
trailing dots and spaces, names equal but for case, and "uploads/" in any case. Each is refused
with the usual answer or stored whole, never reaches a device or a hidden stream, and the list
never shows a name that cannot then be downloaded."""

import time
import urllib.parse

from harness import CaravellTestCase, free_port, request, windows_only
from multipart_support import field, file, post_action, post_form, split_stored_name
from sharing_support import get, start_sharing_server, write_file

FOLDER_FAILED = b'{"error":"Failed to create folder","success":false}'

# Upload names refused where Windows would change them or read them another way: (name as
# sent in the form, name as the answer gives it).
REFUSED_UPLOADS = [
    ("a<b.txt", "a<b.txt"),
    ("a>b.txt", "a>b.txt"),
    # On NTFS this names the stream "hidden.txt" of a file "SECONDS_notes": bytes out of sight.
    ("notes:hidden.txt", "notes:hidden.txt"),
    (b'a\\"b.txt', 'a"b.txt'),  # an escaped quote inside the quoted file name
    ("a|b.txt", "a|b.txt"),
    ("a?b.txt", "a?b.txt"),
    ("a*b.txt", "a*b.txt"),
    ("bell\x07.txt", "bell\x07.txt"),
    ("unit\x1fsep.txt", "unit\x1fsep.txt"),
    ("trailing.", "trailing."),
    ("two dots..", "two dots.."),
    ("dot then space. ", "dot then space. "),  # the outer space goes, the dot stays last
]

# Upload names that are device names or end in a space: with the seconds in front no device
# name can arise, and surrounding spaces go as on every system. (sent, stored after "SECONDS_").
STORED_UPLOADS = [
    ("CON", "CON"), ("prn", "prn"), ("Aux.txt", "Aux.txt"), ("nul.txt", "nul.txt"),
    ("nul .txt", "nul .txt"), ("COM1", "COM1"), ("LPT9.log", "LPT9.log"),
    ("COM\u00b9", "COM\u00b9"), ("CONIN$", "CONIN$"), ("space after ", "space after"),
]

# Folder names after the folder rules (letters, digits, spaces, "_" and "-"): a device name is
# the folder failure; a name the rules turn into something else is made under that name.
FOLDERS = [
    ("CON", None), ("PRN", None), ("AUX", None), ("NUL", None), ("COM1", None),
    ("LPT9", None), ("con", None), ("Nul", None), ("  nul  ", None),
    ("C.O.N", None),  # dots are dropped, which leaves a device name
    ("COM\u00b91", None),  # the superscript is dropped: COM1
    ("con.txt", "contxt"), ("nul .txt", "nul txt"), ("COM\u00b9", "COM"), ("CONIN$", "CONIN"),
]


def q(value):
    return urllib.parse.quote(value, safe="")


@windows_only("the rows are the names Windows refuses or reads as devices")
class WindowsNames(CaravellTestCase):
    def setUp(self):
        self.program, self.port = self.sharing()
        self.uploads = self.program.uploads

    def tree(self):
        return sorted(str(p.relative_to(self.uploads)) for p in self.uploads.rglob("*"))

    def assert_every_listed_name_downloads(self):
        """Every file each listing shows downloads with the bytes it holds on disk."""
        folders = [""] + [f["name"] for f in get(self.port, "/api?action=folders").json()]
        for folder in folders:
            listing = get(self.port, f"/api?action=list&folder={q(folder)}").json()
            on_disk = sorted(p.name for p in (self.uploads / folder).iterdir() if p.is_file())
            self.assertEqual(sorted(entry["name"] for entry in listing), on_disk)
            for entry in listing:
                answer = get(self.port, f"/api?download={q(entry['name'])}&folder={q(folder)}")
                self.assertEqual((answer.status, answer.body),
                                 (200, (self.uploads / folder / entry["name"]).read_bytes()),
                                 entry)

    def test_upload_names_windows_would_change_are_refused_and_store_nothing(self):
        post_form(self.port, [file(b"kept", "kept.txt")])  # the listing is never empty
        before = self.tree()
        for sent, answered in REFUSED_UPLOADS:
            with self.subTest(answered):
                report = post_form(self.port, [file(b"refused bytes", sent)]).json()
                self.assertEqual(report, {"success": [],
                                          "errors": [f"Failed to upload: {answered}"]})
                self.assertEqual(self.tree(), before)
                self.assert_every_listed_name_downloads()

    def test_a_colon_makes_neither_a_stream_nor_a_file_of_the_part_before_it(self):
        report = post_form(self.port, [file(b"hidden", "notes:hidden.txt"),
                                       file(b"visible", "notes")]).json()
        self.assertEqual(report["errors"], ["Failed to upload: notes:hidden.txt"])
        [record] = report["success"]
        # The one file named "notes" holds its own bytes and nothing else was made.
        self.assertEqual(self.tree(), [record["unique_name"]])
        self.assertEqual((self.uploads / record["unique_name"]).read_bytes(), b"visible")
        answer = get(self.port, f"/api?download={q(record['unique_name'])}")
        self.assertEqual((answer.status, answer.body), (200, b"visible"))
        seconds = split_stored_name(record["unique_name"])[0]
        for stream in [record["unique_name"] + ":hidden.txt", f"{seconds}_notes:hidden.txt"]:
            self.assertEqual(get(self.port, f"/api?download={q(stream)}").status, 404)

    def test_device_names_as_upload_names_are_stored_whole_behind_the_seconds(self):
        for sent, stored in STORED_UPLOADS:
            with self.subTest(sent):
                data = f"bytes of {sent}".encode()
                report = post_form(self.port, [file(data, sent)]).json()
                self.assertEqual(report["errors"], [])
                [record] = report["success"]
                self.assertEqual(split_stored_name(record["unique_name"])[1], stored)
                self.assertEqual((self.uploads / record["unique_name"]).read_bytes(), data)
                self.assert_every_listed_name_downloads()

    def test_device_names_as_folder_names_are_the_folder_failure(self):
        made = []
        for requested, created in FOLDERS:
            with self.subTest(requested):
                body = post_action(self.port, "create_folder", folder_name=requested).body
                if created is None:
                    self.assertEqual(body, FOLDER_FAILED)
                else:
                    self.assertEqual(body, ('{"folder_name":"' + created +
                                            '","success":true}').encode())
                    made.append(created)
                self.assertEqual(self.tree(), sorted(made))
                self.assert_every_listed_name_downloads()

    def test_device_names_never_reach_a_device_through_other_operations(self):
        post_form(self.port, [file(b"kept", "kept.txt")])
        before = self.tree()
        for name in ["CON", "NUL", "AUX", "COM1", "LPT9", "CONIN$", "nul.txt"]:
            with self.subTest(name):
                for operation in ["download", "preview"]:
                    answer = get(self.port, f"/api?{operation}={q(name)}")
                    self.assertEqual((answer.status, answer.body), (404, b""))
                self.assertEqual(post_action(self.port, "delete", filename=name).body,
                                 b'{"error":"File not found","success":false}')
                self.assertEqual(post_action(self.port, "delete_folder", folder_name=name).body,
                                 b'{"error":"Folder not found","success":false}')
                self.assertEqual(get(self.port, f"/api?action=list&folder={q(name)}").body, b"[]")
                # A device cannot be the folder an upload goes to.
                report = post_form(self.port, [field("folder", name),
                                               file(b"x", "into-device.txt")]).json()
                self.assertEqual(report, {"success": [],
                                          "errors": ["Failed to upload: into-device.txt"]})
                self.assertEqual(self.tree(), before)
                self.assert_every_listed_name_downloads()

    def test_names_equal_but_for_case_take_the_next_second(self):
        started = int(time.time())
        # One request stores both in the same second unless they collide.
        report = post_form(self.port, [file(b"upper", "A.txt"), file(b"lower", "a.txt")]).json()
        self.assertEqual(report["errors"], [])
        upper, lower = [record["unique_name"] for record in report["success"]]
        (upper_second, upper_name), (lower_second, lower_name) = map(split_stored_name,
                                                                     [upper, lower])
        self.assertEqual((upper_name, lower_name), ("A.txt", "a.txt"))
        self.assertGreaterEqual(upper_second, started)
        self.assertEqual(lower_second, upper_second + 1)
        for name, data in [(upper, b"upper"), (lower, b"lower")]:
            answer = get(self.port, f"/api?download={q(name)}")
            self.assertEqual((answer.status, answer.body), (200, data))
        # Again in two quick requests: none of the four replaces another.
        again = [post_form(self.port, [file(data, name)]).json()["success"][0]["unique_name"]
                 for data, name in [(b"UPPER", "B.TXT"), (b"lower", "b.txt")]]
        self.assertEqual(len({name.lower() for name in again + [upper, lower]}), 4)
        self.assertEqual(len(self.tree()), 4)
        self.assert_every_listed_name_downloads()


@windows_only("Windows file names ignore case, so the case of \"uploads/\" must not matter")
class StoreOutOfReachInAnyCase(CaravellTestCase):
    def test_uploads_in_any_case_is_never_served_from_the_program_folder(self):
        program = self.prepared(with_web=False, config={"port": free_port()})
        write_file(program.folder / "b.png", "beside the program")
        write_file(program.uploads / "123_photo.png", "stored")
        port = start_sharing_server(program)
        # The web folder is the program folder: its own assets are served, in any case too.
        self.assertEqual(get(port, "/b.png").body, b"beside the program")
        self.assertEqual(get(port, "/B.PNG").body, b"beside the program")
        for path in ["/UPLOADS/123_photo.png", "/Uploads/123_photo.png", "/uPlOaDs/123_photo.png",
                     "/UPLOADS/123_PHOTO.PNG", "//Uploads/123_photo.png",
                     "/UPLOADS\\123_photo.png", "/x/../Uploads/123_photo.png",
                     "/./UpLoads/123_photo.png"]:
            with self.subTest(path):
                answer = get(port, path)
                self.assertEqual((answer.status, answer.body), (404, b""))
                self.assertNotIn("content-type", answer.headers)
        # The store itself still serves the file through the API.
        answer = request(port, "GET", "/api?download=123_photo.png")
        self.assertEqual((answer.status, answer.body), (200, b"stored"))
