"""The quota's lock file against other local processes: one that holds it keeps uploads waiting
only a bounded time, then they are told the store is busy; the program still ends at once on
SIGTERM; a symbolic link planted in the lock file's place is never followed."""

import fcntl
import os
import signal
import threading
import time
import unittest

from harness import CaravellTestCase, linux_only, request
from multipart_support import file, post_form, stored_files
from test_resumable_uploads import create, offset_of, patch, tus

LOCK_FILE = ".caravell-quota.lock"
# The program waits 10 s for the lock; an answer later than this has not kept to that bound.
ANSWER_BOUND_SECONDS = 25


def busy_error(name):
    return f"Storage is busy. File {name} was not stored; try again."


@linux_only("the lock is held with flock, which Wine's locks do not see; SIGTERM and host "
            "symbolic links are Linux's")
class HeldLock(CaravellTestCase):
    def setUp(self):
        self.program, self.port = self.sharing()
        self.held = None

    def hold_lock(self):
        # Read access is all another process needs to hold it.
        self.held = os.open(self.program.folder / LOCK_FILE, os.O_RDONLY | os.O_CREAT, 0o644)
        self.addCleanup(os.close, self.held)
        fcntl.flock(self.held, fcntl.LOCK_EX)

    def release_lock(self):
        fcntl.flock(self.held, fcntl.LOCK_UN)

    def timed(self, call):
        started = time.monotonic()
        answer = call()
        elapsed = time.monotonic() - started
        self.assertLess(elapsed, ANSWER_BOUND_SECONDS, "the wait for the lock was not bounded")
        return answer

    def test_uploads_are_told_the_store_is_busy_and_work_once_it_is_let_go(self):
        self.hold_lock()
        form = self.timed(lambda: post_form(self.port, [file(b"abc", filename="a.txt")]))
        self.assertEqual((form.status, form.json()),
                         (200, {"success": [], "errors": [busy_error("a.txt")]}))
        created = self.timed(lambda: create(self.port, 3, filename="b.txt"))
        self.assertEqual(created.status, 503, created)
        self.assertEqual(created.headers["retry-after"], "5")
        self.assertEqual(created.json(), {"success": False, "error": busy_error("b.txt")})
        self.assertEqual(stored_files(self.program.uploads), [])
        # Other requests were never held up.
        self.assertEqual(request(self.port, "GET", "/api?action=list").status, 200)

        self.release_lock()
        form = post_form(self.port, [file(b"abc", filename="a.txt")])
        self.assertEqual(form.json()["errors"], [])
        self.assertEqual(len(stored_files(self.program.uploads)), 1)

    def test_a_resumable_upload_complete_while_the_store_was_busy_is_stored_when_asked_for(self):
        location = create(self.port, 5, filename="late.txt").headers["location"]
        self.hold_lock()
        last_piece = self.timed(lambda: patch(self.port, location, 0, b"hello"))
        self.assertEqual(last_piece.status, 503, last_piece)
        asked = self.timed(lambda: tus(self.port, "HEAD", location))
        self.assertEqual(asked.status, 503, "the full offset is not told while it is unstored")
        self.assertEqual(stored_files(self.program.uploads), [])

        self.release_lock()
        self.assertEqual(offset_of(self.port, location), 5)
        stored = stored_files(self.program.uploads)
        self.assertEqual(len(stored), 1)
        self.assertTrue(stored[0].endswith("_late.txt"))
        self.assertEqual((self.program.uploads / stored[0]).read_bytes(), b"hello")
        self.assertIsNone(offset_of(self.port, location), "the upload is done")

    def test_sigterm_ends_the_program_at_once_while_uploads_wait_for_the_lock(self):
        self.hold_lock()

        def upload(name):
            try:
                post_form(self.port, [file(b"x", filename=name)])
            except OSError:
                pass  # cut by the program's end

        waiting = [threading.Thread(target=upload, args=(f"w{i}.txt",), daemon=True)
                   for i in range(3)]
        for thread in waiting:
            thread.start()
        time.sleep(1)  # the uploads are waiting for the lock by now
        self.program.process.send_signal(signal.SIGTERM)
        started = time.monotonic()
        self.program.process.wait(timeout=30)
        elapsed = time.monotonic() - started
        self.assertLess(elapsed, 2.0, "SIGTERM did not end the program")


@linux_only("Wine shows the host's symbolic links as the files they point to")
class PlantedLink(CaravellTestCase):
    def test_a_link_in_the_lock_files_place_is_not_followed(self):
        def plant(program):
            os.symlink(program.folder / "created-by-caravell", program.folder / LOCK_FILE)

        program, port = self.sharing(before_start=plant)
        answer = post_form(port, [file(b"abc", filename="a.txt")])
        self.assertEqual(answer.json()["errors"], [])
        self.assertFalse((program.folder / "created-by-caravell").exists(),
                         "the link's target was created")
        self.assertTrue(os.path.islink(program.folder / LOCK_FILE))


if __name__ == "__main__":
    unittest.main()
