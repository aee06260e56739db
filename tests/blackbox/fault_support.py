"""Helpers for fault, slow-client, hostile-input and soak tests: the program's memory and
descriptors, the spool, a small disk, an immutable folder, raw upload heads and bounded
waits."""

import hashlib
import os
import shutil
import subprocess
import tempfile
import time
import unittest
from pathlib import Path

from harness import (WAIT_FACTOR, WINDOWS, CaravellTestCase, held_descriptors, request,
                     tcp_socket_inodes)
from multipart_support import BOUNDARY, content_type

MIB = 1024 * 1024
SPOOL = ".caravell-spool"


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def status_figure(pid, key):
    """A figure of /proc/PID/status in bytes (VmHWM, VmRSS...)."""
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(key + ":"):
                value, unit = line.split()[1:3]
                assert unit == "kB", line
                return int(value) * 1024
    raise AssertionError(f"no {key} line")


def peak_resident_bytes(pid):
    """The highest resident set size process `pid` has had so far (VmHWM)."""
    return status_figure(pid, "VmHWM")


def descriptor_targets(pid):
    """What each open descriptor of `pid` points at (under Wine, its wineserver's as well)."""
    return held_descriptors(pid)


def descriptors_under(pid, folder):
    """Descriptors of `pid` on files inside `folder`, unnamed spool files included."""
    prefix = str(Path(folder).resolve()) + "/"
    return [t for t in descriptor_targets(pid) if t.startswith(prefix)]


def socket_count(pid):
    """TCP sockets `pid` holds, each counted once (under Wine the program and its wineserver
    may both hold one)."""
    sockets = {t[8:-1] for t in descriptor_targets(pid) if t.startswith("socket:[")}
    return len(sockets & tcp_socket_inodes())


def spool_leftovers(program):
    """Names in the program's spool folder (none when it does not exist)."""
    spool = program.folder / SPOOL
    return sorted(p.name for p in spool.iterdir()) if spool.is_dir() else []


def store_tree(program):
    """Every path below the store root, relative and sorted."""
    if not program.uploads.is_dir():
        return []
    return sorted(str(p.relative_to(program.uploads)) for p in program.uploads.rglob("*"))


def wait_until(condition, deadline_seconds, step=0.05):
    """Polls `condition` until it is true or the deadline passes; gives its last value."""
    end = time.monotonic() + deadline_seconds * WAIT_FACTOR
    while True:
        value = condition()
        if value or time.monotonic() >= end:
            return value
        time.sleep(step)


def upload_head(port, length, extra=""):
    """The head of a multipart POST to /api with a Content-Length of `length`."""
    return (f"POST /api HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nContent-Type: {content_type()}\r\n"
            f"Content-Length: {length}\r\n{extra}Connection: close\r\n\r\n").encode()


def file_part_head(filename, name="files[]"):
    return (f"--{BOUNDARY}\r\nContent-Disposition: form-data; name=\"{name}\"; "
            f"filename=\"{filename}\"\r\nContent-Type: application/octet-stream\r\n\r\n").encode()


FORM_TAIL = f"\r\n--{BOUNDARY}--\r\n".encode()


class SmallDisk:
    """A tmpfs of `size_bytes` holding the store and the spool folder of a prepared program,
    linked into place, so both lie on one small file system (as they would on a full disk)."""

    def __init__(self, program, size_bytes):
        self.mount_point = Path(tempfile.mkdtemp(prefix="caravell-disk-"))
        result = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size_bytes}", "tmpfs",
                                 str(self.mount_point)], capture_output=True, text=True)
        if result.returncode != 0:
            os.rmdir(self.mount_point)
            raise unittest.SkipTest(f"cannot mount a tmpfs: {result.stderr.strip()}")
        for name in ("uploads", SPOOL):
            (self.mount_point / name).mkdir()
            shutil.rmtree(program.folder / name, ignore_errors=True)
            os.symlink(self.mount_point / name, program.folder / name)

    def used_bytes(self):
        info = os.statvfs(self.mount_point)
        return (info.f_blocks - info.f_bfree) * info.f_frsize

    def close(self):
        subprocess.run(["umount", "-l", str(self.mount_point)], capture_output=True)
        shutil.rmtree(self.mount_point, ignore_errors=True)


def make_immutable(test, path):
    """chattr +i on `path` until the test ends; skips the test when chattr cannot do it."""
    if WINDOWS:
        # Wine removes a file when its last handle closes and cannot report a refusal then.
        raise unittest.SkipTest("Linux only: chattr +i is a Linux flag, and Wine reports a "
                                "delete as done before the file system refuses it")
    try:
        result = subprocess.run(["chattr", "+i", str(path)], capture_output=True, text=True)
    except FileNotFoundError:
        raise unittest.SkipTest("chattr is not installed")
    if result.returncode != 0:
        raise unittest.SkipTest(f"chattr +i fails here: {result.stderr.strip()}")
    test.addCleanup(subprocess.run, ["chattr", "-i", str(path)], capture_output=True)


class SharingTestCase(CaravellTestCase):
    """Checks that the program lives on through a fault."""

    def assert_alive(self, program, port):
        """The program still runs and its sharing server still answers."""
        self.assertIsNone(program.process.poll(), "the program ended")
        answer = request(port, "GET", "/api?action=storage")
        self.assertEqual(answer.status, 200, answer)
