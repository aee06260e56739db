"""Random work on a store with expiry on, compared after every step with what a full walk of the
folder gives: uploads (quota decisions included), deletes, files written, grown, moved and
touched behind the server's back, folders made and removed both ways, and the server's clock
stepped through its test seam. Every answer (file lists, folder list, storage) must match the
walk, and no expired file may be left on disk once a request has been answered.

File ages are kept at least a few minutes away from the expiry age, so the seconds that pass
while the test runs never decide an outcome. CARAVELL_CONSISTENCY_SEED repeats a run."""

import os
import random
import shutil
import time
import unittest
import urllib.parse

from harness import CaravellTestCase
from multipart_support import field, file, post_action, post_form
from sharing_support import get, set_mtime, start_sharing_server

EXPIRY_SECONDS = 3600
QUOTA_BYTES = 160 * 1024
# Clock steps and file ages move in these steps, placed so that no age comes near the expiry.
STEP = 1000
AGE_OFFSET = 300
STEPS_AT_MOST = 3000
# Bounded whatever the machine: the steps done by then are the test.
TIME_BUDGET_SECONDS = 40
NAMES = ["photo.jpg", "notes.txt", "a b.pdf", "Ünïcode.txt", "data.bin"]


class StoreWalk:
    """What a full walk of the store gives at one moment of the server's clock."""

    def __init__(self, root, now):
        self.root = root
        self.now = now

    def expired(self, path):
        seconds = path.lstat().st_mtime_ns // 1_000_000_000
        return self.now - seconds > EXPIRY_SECONDS

    def live_files(self, folder):
        if not folder.is_dir():
            return []
        return [entry for entry in folder.iterdir()
                if entry.is_file() and not entry.is_symlink() and not self.expired(entry)]

    def expired_anywhere(self):
        return sorted(str(path.relative_to(self.root)) for path in self.root.rglob("*")
                      if path.is_file() and self.expired(path))

    def file_list(self, folder):
        return sorted((entry.name, entry.stat().st_size) for entry in self.live_files(folder))

    def folders(self):
        rows = []
        for entry in self.root.iterdir():
            if entry.is_dir():
                live = self.live_files(entry)
                rows.append((entry.name, len(live), sum(f.stat().st_size for f in live)))
        return sorted(rows)

    def used(self):
        total = sum(entry.stat().st_size for entry in self.root.iterdir()
                    if not entry.is_dir() and not self.expired(entry))
        return total + sum(size for _, _, size in self.folders())


class StoreConsistency(CaravellTestCase):
    def setUp(self):
        seed = int(os.environ.get("CARAVELL_CONSISTENCY_SEED", random.randrange(1 << 30)))
        print(f"\nstore consistency seed {seed}")
        self.random = random.Random(seed)
        self.program = self.prepared(config={
            "file_expiration_hours": EXPIRY_SECONDS / 3600,
            "storage_limit_gb": QUOTA_BYTES / 1024 ** 3,
        })
        self.clock_file = self.program.folder / "clock-offset.txt"
        self.offset = 0
        self.clock_file.write_text("0")
        self.port = start_sharing_server(
            self.program, {"CARAVELL_TEST_CLOCK_FILE": str(self.clock_file)})
        self.root = self.program.uploads
        self.log = []
        # What the run went through: a run that never met these would prove little.
        self.met = {"refused for the quota": 0, "expired before a request": 0}

    def now(self):
        return int(time.time()) + self.offset

    def walk(self):
        return StoreWalk(self.root, self.now())

    def folders_on_disk(self):
        return sorted(entry.name for entry in self.root.iterdir() if entry.is_dir())

    def any_file(self):
        files = [path for path in self.root.rglob("*") if path.is_file()]
        return self.random.choice(files) if files else None

    def old_time(self):
        return self.now() - self.random.randrange(6) * STEP - AGE_OFFSET

    # The steps. Each is logged so that a failure shows how the store got there.

    def upload(self):
        folder = self.random.choice([""] + self.folders_on_disk())
        size = self.random.randrange(1, 40 * 1024)
        name = self.random.choice(NAMES)
        expected_stored = not (self.walk().used() + size > QUOTA_BYTES)
        self.met["refused for the quota"] += not expected_stored
        parts = [file(os.urandom(size), name)] + ([field("folder", folder)] if folder else [])
        report = post_form(self.port, parts).json()
        self.log.append(f"upload {size} B to {folder!r}: {report}")
        self.assertEqual(len(report["success"]) == 1, expected_stored, self.story())

    def delete(self):
        folder = self.random.choice([""] + self.folders_on_disk())
        files = [name for name, _ in self.walk().file_list(self.root / folder)]
        if not files:
            return
        name = self.random.choice(files)
        answer = post_action(self.port, "delete", folder=folder, filename=name)
        self.log.append(f"delete {folder!r}/{name!r}: {answer.status} {answer.body[:80]!r}")
        self.assertEqual(answer.status, 200, self.story())

    def write_outside(self):
        folder = self.root / self.random.choice([""] + self.folders_on_disk())
        if self.random.random() < 0.2:
            folder = folder / "deeper"  # swept, never counted
            folder.mkdir(exist_ok=True)
        path = folder / f"{self.now() - self.random.randrange(10**6)}_{self.random.choice(NAMES)}"
        path.write_bytes(os.urandom(self.random.randrange(1, 20 * 1024)))
        if self.random.random() < 0.7:
            set_mtime(path, self.old_time())
        self.log.append(f"write {path.relative_to(self.root)}")

    def grow_outside(self):
        path = self.any_file()
        if path:
            with path.open("ab") as out:
                out.write(os.urandom(self.random.randrange(1, 8 * 1024)))
            self.log.append(f"grow {path.relative_to(self.root)}")

    def touch(self):
        path = self.any_file()
        if path:
            seconds = int(time.time()) if self.random.random() < 0.5 else self.old_time()
            set_mtime(path, seconds)
            self.log.append(f"touch {path.relative_to(self.root)} to {seconds}")

    def move_outside(self):
        path = self.any_file()
        target = self.root / self.random.choice([""] + self.folders_on_disk())
        if path and not (target / path.name).exists():
            path.rename(target / path.name)
            self.log.append(f"move {path.relative_to(self.root)} to {target.relative_to(self.root)}")

    def make_folder(self):
        name = f"f{self.random.randrange(6)}"
        if self.random.random() < 0.5:
            answer = post_action(self.port, "create_folder", folder_name=name)
            self.log.append(f"create folder {name}: {answer.body!r}")
            self.assertEqual(answer.status, 200, self.story())
        else:
            (self.root / name).mkdir(exist_ok=True)
            self.log.append(f"mkdir {name}")

    def remove_folder(self):
        folders = self.folders_on_disk()
        if not folders:
            return
        name = self.random.choice(folders)
        if self.random.random() < 0.5:
            answer = post_action(self.port, "delete_folder", folder_name=name)
            self.log.append(f"delete folder {name}: {answer.body!r}")
            self.assertEqual(answer.status, 200, self.story())
        else:
            shutil.rmtree(self.root / name)
            self.log.append(f"rmtree {name}")

    def step_clock(self):
        # Back and forth within a few expiry ages, so files live, expire and come back to life.
        self.offset = min(max(self.offset + self.random.choice([STEP, -STEP]), -2 * STEP),
                          6 * STEP)
        self.clock_file.write_text(str(self.offset))
        self.log.append(f"clock offset {self.offset}")

    # The answers, each against the walk.

    def check_file_list(self):
        folder = self.random.choice([""] + self.folders_on_disk())
        expected = self.walk().file_list(self.root / folder)
        query = "/api?action=list" + (f"&folder={urllib.parse.quote(folder)}" if folder else "")
        answer = get(self.port, query).json()
        self.check_swept()
        self.assertEqual(sorted((row["name"], row["size"]) for row in answer), expected,
                         self.story(f"list of {folder!r}"))
        dates = [row["date"] for row in answer]
        self.assertEqual(dates, sorted(dates, reverse=True), self.story("newest first"))

    def check_folders(self):
        expected = self.walk().folders()
        answer = get(self.port, "/api?action=folders").json()
        self.check_swept()
        self.assertEqual(sorted((row["name"], row["file_count"], row["size"]) for row in answer),
                         expected, self.story("folder list"))

    def check_storage(self):
        expected = self.walk().used()
        answer = get(self.port, "/api?action=storage").json()
        self.check_swept()
        self.assertEqual(answer["used"], expected, self.story("storage"))

    def count_expired(self):
        self.met["expired before a request"] += len(self.walk().expired_anywhere())

    def check_swept(self):
        self.assertEqual(self.walk().expired_anywhere(), [], self.story("expired files left"))

    def story(self, what=""):
        return f"{what}\nsteps so far:\n" + "\n".join(self.log[-40:])

    def test_every_answer_matches_a_full_walk(self):
        changes = [self.upload, self.upload, self.delete, self.write_outside, self.grow_outside,
                   self.touch, self.move_outside, self.make_folder, self.remove_folder,
                   self.step_clock]
        checks = [self.check_file_list, self.check_folders, self.check_storage]
        end = time.monotonic() + TIME_BUDGET_SECONDS
        steps = 0
        while steps < STEPS_AT_MOST and time.monotonic() < end:
            self.random.choice(changes)()
            self.count_expired()
            self.random.choice(checks)()
            steps += 1
        print(f"{steps} steps, {self.met}, final clock offset {self.offset} s, "
              f"{sum(1 for _ in self.root.rglob('*'))} entries in the store")
        self.assertGreater(steps, 100, "too few steps to mean anything")
        for what, count in self.met.items():
            self.assertGreater(count, 0, f"the run never met: {what}")


if __name__ == "__main__":
    unittest.main()
