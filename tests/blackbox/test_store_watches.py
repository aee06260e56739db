"""The store index keeps to its share of the user's folder watches: past a quarter of
max_user_watches (lowered through the program's seam) the folders clients make are left
unwatched and walked by each request, so the user's other programs keep the rest and every
answer stays what a walk of the store gives."""

import os
import unittest

from harness import PORTABLE, CaravellTestCase, linux_only
from multipart_support import field, file, post_action, post_form
from sharing_support import get

# A quarter of it: the root and 9 folders.
MAX_USER_WATCHES = 40
WATCHED_AT_MOST = MAX_USER_WATCHES // 4
FOLDERS = 30


def inotify_watches(pid):
    """The watches the inotify descriptors of `pid` hold, from /proc/PID/fdinfo."""
    watches = 0
    for entry in os.listdir(f"/proc/{pid}/fd"):
        try:
            if os.readlink(f"/proc/{pid}/fd/{entry}") != "anon_inode:inotify":
                continue
            with open(f"/proc/{pid}/fdinfo/{entry}") as info:
                watches += sum(line.startswith("inotify wd:") for line in info)
        except OSError:
            continue
    return watches


@linux_only("folder notifications are inotify's")
@unittest.skipIf(PORTABLE, "the portable build keeps no store index")
class WatchShare(CaravellTestCase):
    def test_folders_past_the_share_are_walked_and_answer_as_the_store_is(self):
        program, port = self.sharing(config={"file_expiration_hours": 1},
                                     environment={"CARAVELL_TEST_MAX_USER_WATCHES":
                                                  str(MAX_USER_WATCHES)})
        pid = program.process.pid
        for index in range(FOLDERS):
            answer = post_action(port, "create_folder", folder_name=f"folder {index}")
            self.assertTrue(answer.json()["success"], answer)
            sent = post_form(port, [field("folder", f"folder {index}"),
                                    file(b"x" * (index + 1), filename="f.bin")])
            self.assertEqual(sent.json()["errors"], [])
        self.assertEqual(get(port, "/api?action=storage").status, 200)
        self.assertGreater(inotify_watches(pid), 0, "the store is watched")
        self.assertLessEqual(inotify_watches(pid), WATCHED_AT_MOST)

        # Changes made behind the program's back, in watched and unwatched folders alike.
        for index in range(FOLDERS):
            (program.uploads / f"folder {index}" / "outside.bin").write_bytes(b"y" * 1000)
        old = program.uploads / f"folder {FOLDERS - 1}" / "1_old.bin"
        old.write_bytes(b"o")
        os.utime(old, (1_000_000_000, 1_000_000_000))

        folders = {entry["name"]: entry for entry in get(port, "/api?action=folders").json()}
        self.assertFalse(old.exists(), "an expired file in an unwatched folder is swept")
        for index in range(FOLDERS):
            entry = folders[f"folder {index}"]
            self.assertEqual((entry["file_count"], entry["size"]), (2, index + 1 + 1000))
        used = get(port, "/api?action=storage").json()["used"]
        self.assertEqual(used, sum(index + 1 + 1000 for index in range(FOLDERS)))
        self.assertLessEqual(inotify_watches(pid), WATCHED_AT_MOST)


if __name__ == "__main__":
    unittest.main()
