"""Helpers for black-box tests of the sharing server: start it with files arranged, raw requests,
file times and the validators a file's metadata gives."""

import json
import os
import socket
import unittest.mock
from email.utils import formatdate

from harness import REQUEST_TIMEOUT, free_port, request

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
    seconds, nanoseconds = divmod(info.st_mtime_ns, 1_000_000_000)
    return f'"0:{info.st_size:x}:{seconds:x}:{nanoseconds:x}"'


def last_modified_of(path):
    """The Last-Modified value for `path`: its whole-second modification time as an HTTP date."""
    return formatdate(os.stat(path).st_mtime_ns // 1_000_000_000, usegmt=True)


def start_sharing_server(program, environment=None):
    """Starts the prepared program (with `environment` added to its own) and its sharing server;
    returns the sharing port."""
    with unittest.mock.patch.dict(os.environ, environment or {}):
        program.start()
    return program.start_sharing()["port"]


def restart_with_config(program, config):
    """Writes `config` (with a fresh port) and starts the sharing server again so it reads it."""
    program.post_json("/api/stop")
    program.write_config({**config, "port": free_port()})
    return program.start_sharing()["port"]


class RawAnswer:
    """An answer read byte for byte: status, header lines as sent, body."""

    def __init__(self, status, header_lines, body):
        self.status = status
        self.header_lines = header_lines
        self.body = body

    def header(self, name):
        """The first value of header `name` as raw bytes, or None."""
        wanted = name.lower().encode()
        for line in self.header_lines:
            field, _, value = line.partition(b":")
            if field.lower() == wanted:
                return value.strip(b" \t")
        return None

    def header_names(self):
        return sorted(line.partition(b":")[0].decode("latin-1").lower()
                      for line in self.header_lines)

    def __repr__(self):
        return f"RawAnswer({self.status}, {self.header_lines}, {self.body[:200]!r})"


def raw_request(port, method, target, headers=None):
    """Sends one request whose target is raw bytes (no encoding or checks by a client library)
    on a fresh connection and reads the whole answer until the server closes."""
    if isinstance(target, str):
        target = target.encode()
    lines = [method.encode() + b" " + target + b" HTTP/1.1",
             f"Host: 127.0.0.1:{port}".encode(), b"Connection: close"]
    for name, value in (headers or {}).items():
        lines.append(name.encode() + b": " + (value if isinstance(value, bytes)
                                                else value.encode("latin-1")))
    with socket.create_connection(("127.0.0.1", port), timeout=REQUEST_TIMEOUT) as connection:
        connection.sendall(b"\r\n".join(lines) + b"\r\n\r\n")
        received = bytearray()
        while True:
            block = connection.recv(65536)
            if not block:
                break
            received += block
    head, separator, body = bytes(received).partition(b"\r\n\r\n")
    if not separator:
        raise AssertionError(f"incomplete answer {bytes(received)[:300]!r}")
    status_line, *header_lines = head.split(b"\r\n")
    return RawAnswer(int(status_line.split(b" ")[1]), header_lines, body)


def get(port, path, headers=None):
    return request(port, "GET", path, None, headers)
