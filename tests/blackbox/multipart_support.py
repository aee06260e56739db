"""Builds multipart/form-data bodies byte by byte and posts them to the sharing API."""

import re
from pathlib import Path

from harness import request

BOUNDARY = "caravell-test-boundary-7d1f"
STORED_NAME = re.compile(r"^(\d+)_(.*)$", re.DOTALL)


class Part:
    """One part of a form: its Content-Disposition parameters, extra header lines and data."""

    def __init__(self, name, data, filename=None, headers=None):
        self.name = name
        self.data = data if isinstance(data, bytes) else data.encode("utf-8")
        self.filename = filename
        self.headers = headers or []

    def encode(self):
        disposition = b'Content-Disposition: form-data; name="' + as_bytes(self.name) + b'"'
        if self.filename is not None:
            disposition += b'; filename="' + as_bytes(self.filename) + b'"'
        lines = [disposition] + [as_bytes(line) for line in self.headers]
        if self.filename is not None:
            lines.append(b"Content-Type: application/octet-stream")
        return b"\r\n".join(lines) + b"\r\n\r\n" + self.data


def as_bytes(text):
    return text if isinstance(text, bytes) else text.encode("utf-8")


def field(name, value):
    """A text field such as "action", "folder", "folder_name" or "filename"."""
    return Part(name, value)


def file(data, filename="data.bin", name="files[]"):
    """A file part; `filename=None` leaves the "filename" parameter out."""
    return Part(name, data, filename)


def body_of(parts, boundary=BOUNDARY):
    """The whole body of a form holding `parts`, closing delimiter included."""
    delimiter = b"--" + boundary.encode("ascii")
    out = b""
    for part in parts:
        out += delimiter + b"\r\n" + part.encode() + b"\r\n"
    return out + delimiter + b"--\r\n"


def content_type(boundary=BOUNDARY):
    return f"multipart/form-data; boundary={boundary}"


def post_form(port, parts, headers=None, source=None):
    """POSTs a form of `parts` to /api on the sharing server (from the loopback address
    `source`, when given) and gives the Answer."""
    all_headers = {"Content-Type": content_type()}
    all_headers.update(headers or {})
    return request(port, "POST", "/api", body_of(parts), all_headers, source=source)


def post_action(port, action, **fields):
    """POSTs one of the named actions with its text fields."""
    parts = [field("action", action)] + [field(name, value) for name, value in fields.items()]
    return post_form(port, parts)


def stored_files(folder):
    """Names of the plain files directly inside `folder`, sorted; [] when it does not exist."""
    folder = Path(folder)
    if not folder.is_dir():
        return []
    return sorted(entry.name for entry in folder.iterdir() if entry.is_file())


def split_stored_name(name):
    """(seconds, cleaned name) of a stored name, or None when it has no timestamp."""
    match = STORED_NAME.match(name)
    return (int(match.group(1)), match.group(2)) if match else None
