"""POST /api create_folder, delete_folder, delete and delete_all: every answer to the byte and
what each leaves on disk."""

import unittest

from harness import CaravellTestCase, free_port
from multipart_support import field, file, post_action, post_form, stored_files

DONE = b'{"success":true}'


def failure(message):
    return b'{"error":"' + message.encode() + b'","success":false}'


def deleted(count, errors=b"[]"):
    return b'{"deleted":' + str(count).encode() + b',"errors":' + errors + b',"success":true}'


class FolderActionTestCase(CaravellTestCase):
    def setUp(self):
        self.program = self.launch(config={"port": free_port()})
        self.port = self.program.start_sharing()["port"]
        self.uploads = self.program.uploads

    def act(self, action, **fields):
        answer = post_action(self.port, action, **fields)
        self.assertEqual(answer.status, 200, answer)
        self.assertEqual(answer.headers.get("content-type"), "application/json")
        return answer.body

    def tree(self):
        """Every path below the store root, relative and sorted, folders marked with "/"."""
        return sorted(str(p.relative_to(self.uploads)) + ("/" if p.is_dir() else "")
                      for p in self.uploads.rglob("*"))

    def put(self, *paths):
        for path in paths:
            target = self.uploads / path
            if path.endswith("/"):
                target.mkdir(parents=True, exist_ok=True)
            else:
                target.parent.mkdir(parents=True, exist_ok=True)
                target.write_bytes(path.encode())


class CreateFolder(FolderActionTestCase):
    def test_answers_and_folders_made(self):
        self.put("taken")
        cases = [
            ("only spaces", "   ", failure("Folder name cannot be empty"), []),
            ("empty", "", failure("Folder name cannot be empty"), []),
            ("only dots and slashes", "../..", failure("Invalid folder name"), []),
            ("only removed characters", "\u00e9!*.", failure("Invalid folder name"), []),
            ("dots and slashes dropped", "my/../folder!", b'{"folder_name":"myfolder",'
             b'"success":true}', ["myfolder/"]),
            ("inner spaces kept", "  My Folder_2-b  ", b'{"folder_name":"My Folder_2-b",'
             b'"success":true}', ["My Folder_2-b/"]),
            ("non-ASCII letters dropped", "na\u00efve", b'{"folder_name":"nave",'
             b'"success":true}', ["nave/"]),
            ("twice", "my/../folder!", failure("Folder already exists"), []),
            ("a file has the name", "taken", failure("Folder already exists"), []),
        ]
        expected_tree = ["taken"]
        for name, folder_name, body, made in cases:
            with self.subTest(name):
                self.assertEqual(self.act("create_folder", folder_name=folder_name), body)
                expected_tree = sorted(expected_tree + made)
                self.assertEqual(self.tree(), expected_tree)
        self.assertEqual((self.uploads / "taken").read_bytes(), b"taken")

    def test_without_a_folder_name_field(self):
        self.assertEqual(self.act("create_folder"), failure("Folder name cannot be empty"))
        self.assertEqual(self.tree(), [])

    def test_file_parts_of_the_request_are_not_stored(self):
        answer = post_form(self.port, [file(b"data", "a.txt"), field("action", "create_folder"),
                                       field("folder_name", "box")])
        self.assertEqual(answer.body, b'{"folder_name":"box","success":true}')
        self.assertEqual(self.tree(), ["box/"])


class DeleteFolder(FolderActionTestCase):
    def test_a_folder_of_files_goes_with_its_files(self):
        self.put("docs/a.txt", "docs/.hidden", "other.txt")
        self.assertEqual(self.act("delete_folder", folder_name="docs"), DONE)
        self.assertEqual(self.tree(), ["other.txt"])

    def test_a_folder_with_a_subfolder_loses_its_files_and_stays(self):
        self.put("docs/a.txt", "docs/b.txt", "docs/sub/deep.txt")
        self.assertEqual(self.act("delete_folder", folder_name="docs"),
                         failure("Failed to delete folder"))
        self.assertEqual(self.tree(), ["docs/", "docs/sub/", "docs/sub/deep.txt"])

    def test_names_that_find_no_folder_delete_nothing(self):
        self.put("top.txt", "docs/a.txt")
        for folder_name in ["", "  ", "..", ".", "/", "missing", "top.txt", "docs/a.txt"]:
            with self.subTest(folder_name=folder_name):
                self.assertEqual(self.act("delete_folder", folder_name=folder_name),
                                 failure("Folder not found"))
                self.assertEqual(self.tree(), ["docs/", "docs/a.txt", "top.txt"])

    def test_a_path_reaches_only_the_folder_of_its_last_name_inside_the_store(self):
        self.put("docs/a.txt", "keep/b.txt")
        self.assertEqual(self.act("delete_folder", folder_name="../../keep/../docs"), DONE)
        self.assertEqual(self.tree(), ["keep/", "keep/b.txt"])
        self.assertTrue(self.program.config_path.exists())


class DeleteFile(FolderActionTestCase):
    def test_deletes_one_file_in_the_root_or_a_folder(self):
        self.put("a.txt", "b.txt", "docs/a.txt", "docs/c.txt")
        cases = [
            ("root", {"filename": "a.txt"}, ["b.txt", "docs/", "docs/a.txt", "docs/c.txt"]),
            ("in a folder", {"filename": "a.txt", "folder": "docs"},
             ["b.txt", "docs/", "docs/c.txt"]),
            ("folder by its last name, trimmed", {"filename": " c.txt ", "folder": "x/docs"},
             ["b.txt", "docs/"]),
            ("path in the file name", {"filename": "../../b.txt"}, ["docs/"]),
        ]
        for name, fields, remaining in cases:
            with self.subTest(name):
                self.assertEqual(self.act("delete", **fields), DONE)
                self.assertEqual(self.tree(), remaining)

    def test_what_cannot_be_deleted_is_not_found(self):
        self.put("docs/a.txt", "top.txt", "empty/")
        cases = [
            ("missing", {"filename": "nothing.txt"}),
            ("empty name", {"filename": ""}),
            ("no filename field", {}),
            ("two dots", {"filename": ".."}),
            ("a folder's name", {"filename": "empty"}),
            ("a file of another folder", {"filename": "a.txt"}),
            ("a root file asked in a folder", {"filename": "top.txt", "folder": "docs"}),
            ("the program's settings", {"filename": "../config.json"}),
        ]
        for name, fields in cases:
            with self.subTest(name):
                self.assertEqual(self.act("delete", **fields), failure("File not found"))
                self.assertEqual(self.tree(), ["docs/", "docs/a.txt", "empty/", "top.txt"])
        self.assertTrue(self.program.config_path.exists())


class DeleteAll(FolderActionTestCase):
    def test_the_root_loses_only_its_own_files(self):
        self.put("a.txt", ".hidden", "docs/b.txt", "empty/")
        self.assertEqual(self.act("delete_all"), deleted(2))
        self.assertEqual(self.tree(), ["docs/", "docs/b.txt", "empty/"])

    def test_a_folder_loses_its_files_but_not_its_subfolders(self):
        self.put("top.txt", "docs/a.txt", "docs/b.txt", "docs/sub/deep.txt")
        self.assertEqual(self.act("delete_all", folder="docs"), deleted(2))
        self.assertEqual(self.tree(), ["docs/", "docs/sub/", "docs/sub/deep.txt", "top.txt"])

    def test_folder_values(self):
        cases = [
            ("missing folder", "missing", 0, ["docs/", "docs/a.txt", "top.txt"]),
            ("two dots is the root", "..", 1, ["docs/", "docs/a.txt"]),
            ("path keeps its last name", "../../docs", 1, ["docs/"]),
        ]
        self.put("top.txt", "docs/a.txt")
        for name, folder, count, remaining in cases:
            with self.subTest(name):
                self.assertEqual(self.act("delete_all", folder=folder), deleted(count))
                self.assertEqual(self.tree(), remaining)
        self.assertFalse((self.uploads / "missing").exists())

    def test_an_empty_store(self):
        self.assertEqual(self.act("delete_all"), deleted(0))


class ActionField(FolderActionTestCase):
    def test_named_actions_are_trimmed_and_exact(self):
        self.put("a.txt", "b.txt")
        self.assertEqual(self.act(" delete ", filename="a.txt"), DONE)
        self.assertEqual(self.act("\tdelete_all\r\n"), deleted(1))
        self.assertEqual(stored_files(self.uploads), [])
        # Not one of the four: the request is an upload without files.
        self.assertEqual(self.act("Delete_All"),
                         b'{"success":[],"errors":["No files uploaded"]}')


if __name__ == "__main__":
    unittest.main()
