"""A bounded soak: concurrent uploads, downloads, listings, deletes, broken-off clients and
start/stop/restart cycles of the sharing server. No crash, no 5xx, every acknowledged upload reads
back byte-identical until deleted, no spool leftovers, descriptors and memory back near their
baseline. Lasts CARAVELL_SOAK_SECONDS (120 by default) and prints its figures."""

import http.client
import os
import random
import socket
import threading
import time
import unittest
from urllib.parse import quote

from fault_support import (FORM_TAIL, MIB, SPOOL, SharingTestCase, descriptor_targets,
                           descriptors_under, file_part_head, sha256, spool_leftovers,
                           status_figure, upload_head, wait_until)
from harness import SANITIZED, request
from multipart_support import field, file, post_form

SOAK_SECONDS = float(os.environ.get("CARAVELL_SOAK_SECONDS") or 120)
WORKERS = 4
CYCLE_EVERY_SECONDS = 8
MAX_FILE_BYTES = 512 * 1024
NAMES = 30
# Slack for what allocators keep after the traffic; a leak per request would pass it quickly.
RSS_GROWTH_BOUND = 96 * MIB
DESCRIPTOR_SLACK = 2
# Connection failures expected while the server is stopped, or when it stops mid-request.
INTERRUPTIONS = (ConnectionError, http.client.HTTPException, socket.timeout, OSError)


class Figures:
    def __init__(self):
        self.lock = threading.Lock()
        self.counts = dict.fromkeys(
            ["requests", "uploads", "files checked", "deletes", "listings", "client aborts",
             "launcher cycles", "interrupted", "5xx", "lost"], 0)
        self.problems = []

    def add(self, key, amount=1):
        with self.lock:
            self.counts[key] += amount

    def problem(self, text):
        with self.lock:
            self.problems.append(text)


class Soak(SharingTestCase):
    def setUp(self):
        self.program, port = self.sharing()
        self.pid = self.program.process.pid
        self.port = port
        self.figures = Figures()
        self.stop = threading.Event()
        # Moves on at the start and at the end of every stop/start window of the server.
        self.window = 0
        self.window_lock = threading.Lock()

    def current(self):
        with self.window_lock:
            return self.port, self.window

    def interrupted(self, window_before):
        """True when a connection failure is explained by a stop/start window."""
        with self.window_lock:
            explained = self.window != window_before or self.window % 2 == 1
        self.figures.add("interrupted")
        time.sleep(0.05)  # the server is coming back: do not spin on refused connections
        if not explained:
            self.figures.problem("a request failed while the server was running")

    def call(self, method, target, body=None, headers=None):
        """One request; None when the connection failed during a server window."""
        port, window = self.current()
        self.figures.add("requests")
        try:
            answer = request(port, method, target, body, headers)
        except INTERRUPTIONS:
            self.interrupted(window)
            return None
        if answer.status >= 500:
            self.figures.add("5xx")
            self.figures.problem(f"{answer.status} for {method} {target[:80]}")
        return answer

    def worker(self, index, tracked):
        rng = random.Random(index)
        folder = f"w{index}"
        while not self.stop.is_set():
            choice = rng.random()
            if choice < 0.35 or not tracked:
                self.upload(rng, folder, tracked)
            elif choice < 0.65:
                self.check_one(rng.choice(sorted(tracked)), folder, tracked)
            elif choice < 0.75:
                self.check_listing(folder, tracked)
            elif choice < 0.85:
                self.delete(rng.choice(sorted(tracked)), folder, tracked)
            elif choice < 0.92:
                self.abort_upload(rng, folder)
            else:
                self.abort_download(rng.choice(sorted(tracked)), folder)

    def upload(self, rng, folder, tracked):
        # Names repeat, so same-second collisions happen, but each stays far below the 1,000
        # stored names a second's collisions may take, however fast the server is.
        sent = {f"f{n}.bin": rng.randbytes(rng.randint(1, MAX_FILE_BYTES))
                for n in rng.sample(range(NAMES), rng.randint(1, 3))}
        parts = [field("folder", folder)] + [file(data, name) for name, data in sent.items()]
        port, window = self.current()
        self.figures.add("requests")
        try:
            answer = post_form(port, parts)
        except INTERRUPTIONS:
            self.interrupted(window)
            return
        if answer.status != 200:
            self.figures.problem(f"upload answered {answer.status}")
            return
        report = answer.json()
        if report["errors"] or len(report["success"]) != len(sent):
            self.figures.problem(f"upload refused: {report}")
        # Paired by name: when one file of a form is refused, the others' records move up.
        for record in report["success"]:
            tracked[record["unique_name"]] = sha256(sent[record["name"]])
            self.figures.add("uploads")

    def check_one(self, name, folder, tracked):
        answer = self.call("GET", f"/api?download={quote(name)}&folder={folder}")
        if answer is None:
            return
        self.figures.add("files checked")
        if answer.status != 200 or sha256(answer.body) != tracked[name]:
            self.figures.add("lost")
            self.figures.problem(f"{folder}/{name} read back as {answer.status}")

    def check_listing(self, folder, tracked):
        answer = self.call("GET", f"/api?action=list&folder={folder}")
        if answer is None:
            return
        self.figures.add("listings")
        listed = {entry["name"] for entry in answer.json()}
        missing = set(tracked) - listed
        if missing:
            self.figures.add("lost", len(missing))
            self.figures.problem(f"{folder} lists no {sorted(missing)[:3]}")

    def delete(self, name, folder, tracked):
        port, window = self.current()
        self.figures.add("requests")
        try:
            answer = post_form(port, [field("action", "delete"), field("filename", name),
                                      field("folder", folder)])
        except INTERRUPTIONS:
            self.interrupted(window)
            tracked.pop(name)  # the outcome is unknown: the file can no longer be checked
            return
        tracked.pop(name)
        self.figures.add("deletes")
        if answer.body != b'{"success":true}':
            self.figures.problem(f"delete of {folder}/{name}: {answer.body!r}")

    def abort_upload(self, rng, folder):
        port, window = self.current()
        head = file_part_head("aborted.bin")
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=10) as connection:
                connection.sendall(upload_head(port, len(head) + MIB + len(FORM_TAIL)) + head +
                                   rng.randbytes(rng.randint(1, MIB // 2)))
        except INTERRUPTIONS:
            self.interrupted(window)
            return
        self.figures.add("client aborts")

    def abort_download(self, name, folder):
        port, window = self.current()
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=10) as connection:
                connection.sendall(f"GET /api?download={quote(name)}&folder={folder} HTTP/1.1\r\n"
                                   f"Host: 127.0.0.1:{port}\r\n\r\n".encode())
                connection.recv(1024)
        except INTERRUPTIONS:
            self.interrupted(window)
            return
        self.figures.add("client aborts")

    def cycle_launcher(self):
        rng = random.Random(99)
        while not self.stop.wait(CYCLE_EVERY_SECONDS):
            with self.window_lock:
                self.window += 1
            if rng.random() < 0.5:
                self.program.post_json("/api/stop")
                time.sleep(rng.random())
                started = self.program.post_json("/api/start")
            else:
                started = self.program.post_json("/api/restart")
            assert started.get("success") is True, started
            self.program.wait_until_listening(started["port"])
            with self.window_lock:
                self.port = started["port"]
                self.window += 1
            self.figures.add("launcher cycles")

    def warm_up(self):
        """A little of every kind of traffic, so the baseline holds what any request needs."""
        tracked = {}
        rng = random.Random(-1)
        for _ in range(5):
            self.upload(rng, "warm", tracked)
            self.check_one(sorted(tracked)[0], "warm", tracked)
            self.check_listing("warm", tracked)
        self.abort_upload(rng, "warm")
        self.abort_download(sorted(tracked)[0], "warm")
        self.delete(sorted(tracked)[0], "warm", tracked)
        self.settle()

    def settle(self):
        """Waits until no transfer holds a descriptor on the spool or the store."""
        wait_until(lambda: not descriptors_under(self.pid, self.program.folder / SPOOL)
                   and not descriptors_under(self.pid, self.program.uploads), 15)
        time.sleep(3)  # broken-off clients linger for a moment before they are closed

    def test_soak(self):
        self.warm_up()
        descriptors_before = len(descriptor_targets(self.pid))
        rss_before = status_figure(self.pid, "VmRSS")
        tracked = [{} for _ in range(WORKERS)]
        threads = [threading.Thread(target=self.worker, args=(i, tracked[i]))
                   for i in range(WORKERS)]
        threads.append(threading.Thread(target=self.cycle_launcher))
        started = time.monotonic()
        for thread in threads:
            thread.start()
        self.stop.wait(SOAK_SECONDS)
        self.stop.set()
        for thread in threads:
            thread.join()
        elapsed = time.monotonic() - started

        # Every acknowledged file that was not deleted reads back byte for byte.
        self.assertIsNone(self.program.process.poll(), "the program ended")
        for index, files in enumerate(tracked):
            self.check_listing(f"w{index}", files)
            for name in sorted(files):
                self.check_one(name, f"w{index}", files)
                on_disk = self.program.uploads / f"w{index}" / name
                self.assertEqual(sha256(on_disk.read_bytes()), files[name],
                                 (name, self.figures.problems[:5]))
        self.settle()
        self.assertEqual(spool_leftovers(self.program), [])
        self.assertEqual(descriptors_under(self.pid, self.program.folder / SPOOL), [])
        descriptors_after = len(descriptor_targets(self.pid))
        rss_after = status_figure(self.pid, "VmRSS")

        counts = self.figures.counts
        faults = counts["client aborts"] + counts["launcher cycles"]
        print(f"\nsoak: {elapsed:.0f} s, {WORKERS} clients, {counts['requests']} requests, "
              f"{counts['uploads']} uploads, {counts['files checked']} files checked, "
              f"{counts['listings']} listings, {counts['deletes']} deletes, "
              f"{faults} faults injected ({counts['launcher cycles']} server cycles, "
              f"{counts['client aborts']} broken-off clients), {counts['interrupted']} requests "
              f"cut by a cycle, 5xx = {counts['5xx']}, lost = {counts['lost']}; descriptors "
              f"{descriptors_before} -> {descriptors_after}, resident memory "
              f"{rss_before // MIB} -> {rss_after // MIB} MiB", flush=True)
        self.assertEqual(self.figures.problems, [])
        self.assertEqual((counts["5xx"], counts["lost"]), (0, 0))
        self.assertGreater(counts["files checked"], 0)
        self.assertGreater(counts["launcher cycles"], 0)
        self.assertTrue(wait_until(lambda: len(descriptor_targets(self.pid))
                                   <= descriptors_before + DESCRIPTOR_SLACK, 15),
                        (descriptors_before, descriptor_targets(self.pid)))
        if not SANITIZED:
            self.assertLess(rss_after - rss_before, RSS_GROWTH_BOUND)


if __name__ == "__main__":
    unittest.main()
