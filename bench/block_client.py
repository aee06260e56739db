#!/usr/bin/env python3
"""Large-block HTTP transfers for the benchmarks, where curl's own copying is the limit.

    block_client.py get PORT PATH                  reads the answer in 1 MiB blocks
    block_client.py put PORT PATH FILE             sends FILE as the body, with sendfile
    block_client.py form PORT PATH FILE FIELD NAME sends FILE as one multipart/form-data part
    block_client.py serve PORT FILE                answers every GET with FILE, with sendfile

The clients print one JSON line: status, body bytes received, bytes sent, seconds, and the
first 64 KiB of the answer's body. `serve` is the file-to-socket ceiling: nothing but sendfile.
"""

import json
import os
import socket
import sys
import time

BLOCK = 1024 * 1024
KEPT_BODY = 64 * 1024


def read_head(connection, buffer, already=b""):
    """Reads until the end of a head; returns status, headers, and the bytes after the head."""
    received = bytearray(already)
    while b"\r\n\r\n" not in received:
        count = connection.recv_into(buffer)
        if count == 0:
            raise ConnectionError("the server closed before the end of the head")
        received += buffer[:count]
    head, _, rest = bytes(received).partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    headers = {}
    for line in lines[1:]:
        name, _, value = line.partition(":")
        headers[name.strip().lower()] = value.strip()
    return int(lines[0].split()[1]), headers, rest


def read_answer(connection, buffer):
    """Status, body length and the start of the body; interim 1xx answers are passed over."""
    status, headers, rest = read_head(connection, buffer)
    while 100 <= status < 200:
        status, headers, rest = read_head(connection, buffer, rest)
    length = int(headers.get("content-length", "-1"))
    kept = bytearray(rest[:KEPT_BODY])
    received = len(rest)
    view = memoryview(buffer)
    while length < 0 or received < length:
        count = connection.recv_into(view)
        if count == 0:
            break
        if len(kept) < KEPT_BODY:
            kept += view[:min(count, KEPT_BODY - len(kept))]
        received += count
    return status, received, bytes(kept)


def send_file(connection, source):
    """Sends the whole open file in 1 MiB sendfile steps; returns the bytes sent."""
    size = os.fstat(source.fileno()).st_size
    offset = 0
    while offset < size:
        count = os.sendfile(connection.fileno(), source.fileno(), offset,
                            min(size - offset, BLOCK))
        if count == 0:
            break
        offset += count
    return offset


def exchange(port, head, before=b"", file_path=None, after=b""):
    """Sends a request (head, bytes before the file, the file, bytes after) and reads the answer."""
    buffer = bytearray(BLOCK)
    started = time.monotonic()
    with socket.create_connection(("127.0.0.1", port)) as connection:
        connection.sendall(head + before)
        sent = len(before)
        if file_path:
            with open(file_path, "rb") as source:
                sent += send_file(connection, source)
        connection.sendall(after)
        sent += len(after)
        status, received, body = read_answer(connection, buffer)
    seconds = time.monotonic() - started
    return {"status": status, "received": received, "sent": sent, "seconds": seconds,
            "body": body.decode("utf-8", "replace")}


def request_head(method, port, path, length, content_type=None):
    lines = [f"{method} {path} HTTP/1.1", f"Host: 127.0.0.1:{port}", "Connection: close"]
    if content_type:
        lines.append(f"Content-Type: {content_type}")
    if length is not None:
        lines.append(f"Content-Length: {length}")
    return ("\r\n".join(lines) + "\r\n\r\n").encode()


def get(port, path):
    return exchange(port, request_head("GET", port, path, None))


def put(port, path, file_path):
    size = os.path.getsize(file_path)
    return exchange(port, request_head("PUT", port, path, size), file_path=file_path)


def form(port, path, file_path, field, name):
    boundary = "----caravell-bench-boundary-7c1f"
    before = (f"--{boundary}\r\nContent-Disposition: form-data; name=\"{field}\"; "
              f"filename=\"{name}\"\r\nContent-Type: application/octet-stream\r\n\r\n").encode()
    after = f"\r\n--{boundary}--\r\n".encode()
    length = len(before) + os.path.getsize(file_path) + len(after)
    head = request_head("POST", port, path, length, f"multipart/form-data; boundary={boundary}")
    return exchange(port, head, before, file_path, after)


def serve(port, file_path):
    """Answers each GET on its own connection with the whole file; runs until killed."""
    size = os.path.getsize(file_path)
    head = (f"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
            f"Content-Length: {size}\r\nConnection: close\r\n\r\n").encode()
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(64)
    print("listening", flush=True)
    with open(file_path, "rb") as source:
        while True:
            connection, _ = listener.accept()
            with connection:
                try:
                    if connection.recv(64 * 1024):
                        connection.sendall(head)
                        send_file(connection, source)
                except OSError:
                    pass  # the client left early; the next one is served as usual


def main(arguments):
    command, port = arguments[0], int(arguments[1])
    if command == "serve":
        serve(port, arguments[2])
        return
    outcome = {"get": lambda: get(port, arguments[2]),
               "put": lambda: put(port, arguments[2], arguments[3]),
               "form": lambda: form(port, *arguments[2:6])}[command]()
    print(json.dumps(outcome))


if __name__ == "__main__":
    main(sys.argv[1:])
