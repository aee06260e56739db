"""Deleting files that someone is still downloading: the delete, the folder's removal and a new
upload of the same name all work at once, and the download still gets every byte."""

import http.client
import os
import unittest

from harness import CaravellTestCase
from multipart_support import field, file, post_action, post_form, stored_files

# Far more than the socket buffers hold, so the download stays open with the file.
SIZE = 16 * 1024 * 1024
DONE = b'{"success":true}'


class DeleteWhileReadingTest(CaravellTestCase):
    def setUp(self):
        self.program, self.port = self.sharing()
        self.data = os.urandom(SIZE)
        self.folder = self.program.uploads / "F"
        self.assertEqual(post_action(self.port, "create_folder", folder_name="F").status, 200)

    def upload(self):
        answer = post_form(self.port, [field("folder", "F"), file(self.data, "big.bin")])
        self.stored = answer.json()["success"][0]["unique_name"]

    def start_download(self):
        """A download that has begun and holds the file open; finish it with `rest`."""
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
        self.addCleanup(connection.close)
        connection.request("GET", f"/api?download={self.stored}&folder=F")
        response = connection.getresponse()
        self.assertEqual(response.status, 200)
        first = response.read(64 * 1024)
        return lambda: first + response.read()

    def test_each_removal_frees_the_name_while_the_download_goes_on(self):
        removals = {
            "delete": lambda: post_action(self.port, "delete", folder="F", filename=self.stored),
            "delete_all": lambda: post_action(self.port, "delete_all", folder="F"),
        }
        for action, remove in removals.items():
            with self.subTest(action):
                self.upload()
                rest = self.start_download()
                self.assertEqual(remove().status, 200)
                self.assertEqual(stored_files(self.folder), [], "the name is gone at once")
                again = post_form(self.port, [field("folder", "F"), file(b"new", "big.bin")])
                self.assertEqual(again.json()["errors"], [], again)
                self.assertEqual(rest(), self.data, "the download got every byte")
                for name in stored_files(self.folder):
                    (self.folder / name).unlink()

    def test_the_folder_goes_while_its_file_is_downloaded(self):
        self.upload()
        rest = self.start_download()
        self.assertEqual(post_action(self.port, "delete_folder", folder_name="F").body, DONE)
        self.assertFalse(self.folder.exists())
        self.assertEqual(rest(), self.data)


if __name__ == "__main__":
    unittest.main()
