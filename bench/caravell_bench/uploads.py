"""Uploads by curl and by the sendfile client, to caravell, nginx's PUT and hfs; used by the
upload, mixed-load and memory sections."""

import json
import os
import random
import threading
import time

from .config import MB, BenchError
from .tools import block_transfer, curl


def curl_form(server, path, source, field, name):
    """A multipart upload of `source` by curl: status, seconds, the answer's body."""
    answer_file = server.folder / f"answer-{threading.get_ident()}.json"
    status, _, _, seconds, body = curl(["-F", f"{field}=@{source};filename={name}",
                                        server.url(path)], body_file=answer_file)
    answer_file.unlink(missing_ok=True)
    return status, seconds, body


def block_form(server, path, source, field, name):
    """The same upload sent with sendfile by bench/block_client.py."""
    outcome = block_transfer(["form", server.port, path, source, field, name])
    return outcome["status"], outcome["seconds"], outcome["body"]


def curl_put(server, path, source):
    """`source` as a PUT body by curl: status, bytes sent, seconds."""
    status, _, sent, seconds, _ = curl(["-T", str(source), server.url(path)])
    return status, sent, seconds


def block_put(server, path, source):
    """The same PUT sent with sendfile by bench/block_client.py."""
    outcome = block_transfer(["put", server.port, path, source])
    return outcome["status"], outcome["sent"], outcome["seconds"]


def upload_caravell(server, source, size, name="up.bin", form=curl_form):
    """One multipart upload of `source`; the stored file is removed afterwards."""
    status, seconds, body = form(server, "/api", source, "files[]", name)
    try:
        records = json.loads(body)["success"]
    except (ValueError, KeyError) as error:
        raise BenchError(f"upload answered {status} {body[:200]!r}") from error
    for record in records:
        (server.folder / "uploads" / record["unique_name"]).unlink(missing_ok=True)
    if status != 200 or len(records) != 1 or records[0]["size"] != size:
        raise BenchError(f"upload answered {status} {body[:200]!r}")
    return size / seconds / MB


def upload_nginx(server, source, size, put=curl_put):
    target = f"put-{threading.get_ident()}-{random.randrange(1 << 30)}.bin"
    try:
        status, sent, seconds = put(server, f"/dav/{target}", source)
    finally:
        (server.folder / "dav" / target).unlink(missing_ok=True)
    if status not in (201, 204) or sent != size:
        raise BenchError(f"PUT answered {status} after {sent} bytes")
    return size / seconds / MB


def upload_hfs(server, source, size, share, form=curl_form):
    name = f"hfs-{random.randrange(1 << 30)}.bin"
    try:
        status, seconds, _ = form(server, "/", source, "upload", name)
        # hfs answers before it renames its temporary file into place.
        stored = share / name
        deadline = time.monotonic() + 10
        while not stored.exists() and time.monotonic() < deadline:
            time.sleep(0.05)
        ok = status == 200 and stored.exists() and stored.stat().st_size == size
    finally:
        for leftover in list(share.glob("hfs-*")) + list(share.glob("hfs$upload*")):
            leftover.unlink(missing_ok=True)
    if not ok:
        raise BenchError(f"hfs upload answered {status}")
    return size / seconds / MB


def settled(measure):
    """Writes back what earlier runs left dirty, so each upload starts from the same state."""
    def run():
        os.sync()
        return measure()
    return run
