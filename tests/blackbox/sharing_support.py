"""Helpers for black-box tests of the sharing server: start it with files arranged, file times
and the validators a file's metadata gives."""

import json
import os
import unittest.mock
from email.utils import formatdate

from harness import MTIME_STEP_NS, free_port, request

# A fixed instant with a sub-second part, so entity tags carry non-zero nanoseconds.
FIXED_MTIME_NS = 1_700_000_000_500_000_000


def compact(value):
    """JSON text as the program writes it: compact, keys in the given order, UTF-8 kept raw."""
    return json.dumps(value, separators=(",", ":"), ensure_ascii=False).encode()


def set_mtime(path, seconds=None, ns=None):
    """Sets the modification (and access) time of `path` to whole `seconds` or to `ns`."""
    if ns is None:
        ns = int(seconds) * 1_000_000_000
    os.utime(path, ns=(ns, ns), follow_symlinks=False)


def write_file(path, data=b"", mtime=None):
    """Writes `data` to `path`, creating its parents, and sets whole-second `mtime` if given."""
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(data if isinstance(data, bytes) else data.encode())
    if mtime is not None:
        set_mtime(path, mtime)
    return path


def etag_of(path):
    """The entity tag the program must send for `path`, computed from its own metadata."""
    info = os.stat(path)
    seconds, nanoseconds = divmod(info.st_mtime_ns // MTIME_STEP_NS * MTIME_STEP_NS,
                                  1_000_000_000)
    return f'"0:{info.st_size:x}:{seconds:x}:{nanoseconds:x}"'


def last_modified_of(path):
    """The Last-Modified value for `path`: its whole-second modification time as an HTTP date."""
    return formatdate(os.stat(path).st_mtime_ns // 1_000_000_000, usegmt=True)


def start_sharing_server(program, environment=None):
    """Starts the prepared program (with `environment` added to its own) and its sharing server
    on a free port unless its config names one; returns the sharing port."""
    give_free_port_unless_named(program)
    with unittest.mock.patch.dict(os.environ, environment or {}):
        program.start()
    return program.start_sharing()["port"]


def give_free_port_unless_named(program):
    """Test workers run side by side: on the default port they would meet."""
    config = {}
    if program.config_path.exists():
        config = json.loads(program.config_path.read_text())
    if isinstance(config, dict) and "port" not in config:
        program.write_config({**config, "port": free_port()})


def restart_with_config(program, config):
    """Writes `config` (with a fresh port) and starts the sharing server again so it reads it."""
    program.post_json("/api/stop")
    program.write_config({**config, "port": free_port()})
    return program.start_sharing()["port"]


def get(port, path, headers=None):
    return request(port, "GET", path, None, headers)
