"""Section g: peak memory during huge transfers, and per idle keep-alive connection."""

import re
import select
import shutil
import socket
import time

from .config import HUGE, IDLE_CONNECTIONS, QUICK, STORED_PREFIX, BenchError, GiB, MiB, have
from .data import link
from .report import alternate
from .servers import OUR_CONFIG, start_caravell, start_nginx
from .tools import PeakMemory, download_rate, status_field
from .uploads import settled, upload_caravell, upload_nginx


def hold_idle_connections(server, count):
    """Opens `count` keep-alive connections that each fetch style.css once and then idle."""
    request = f"GET /style.css HTTP/1.1\r\nHost: 127.0.0.1:{server.port}\r\n\r\n".encode()
    sockets = []
    try:
        for _ in range(count):
            connection = socket.create_connection(("127.0.0.1", server.port), timeout=10)
            sockets.append(connection)
            connection.sendall(request)
            received = b""
            while b"\r\n\r\n" not in received:
                piece = connection.recv(65536)
                if not piece:
                    raise BenchError("connection closed before the answer")
                received += piece
            head, _, body = received.partition(b"\r\n\r\n")
            length = int(re.search(rb"(?i)content-length:\s*(\d+)", head).group(1))
            while len(body) < length:
                piece = connection.recv(65536)
                if not piece:
                    raise BenchError("connection closed inside the answer")
                body += piece
    except (OSError, BenchError):
        for connection in sockets:
            connection.close()
        raise
    return sockets


def still_open(sockets):
    """How many of the sockets the server has not closed (a closed one polls readable)."""
    poller = select.poll()
    for connection in sockets:
        poller.register(connection, select.POLLIN)
    return len(sockets) - len(poller.poll(0))


def idle_memory(server):
    pids = server.memory_pids()
    for connection in hold_idle_connections(server, 64):  # warm-up: threads, pools
        connection.close()
    time.sleep(0.5)
    before = sum(status_field(pid, "VmRSS") for pid in pids)
    sockets = hold_idle_connections(server, IDLE_CONNECTIONS)
    try:
        time.sleep(1.0)
        after = sum(status_field(pid, "VmRSS") for pid in pids)
        open_now = still_open(sockets)
        if open_now < len(sockets):
            raise BenchError(f"only {open_now} of {len(sockets)} idle connections stayed open")
        return (after - before) / len(sockets)
    finally:
        for connection in sockets:
            connection.close()


def peak_during(server, transfer):
    with PeakMemory(server.memory_pids()) as memory:
        transfer()
    return memory.growth / MiB


def on_fresh(s, kind, measure):
    """Runs `measure` on a server started for it alone and stopped after it, so that memory an
    earlier run freed, which the allocator keeps and hands out again, hides nothing."""
    def run():
        s.fresh_count += 1
        folder = s.tmp / f"fresh-{s.fresh_count}"
        if kind == "caravell":
            for name, target in (("style.css", "web/style.css"),
                                 ("huge.bin", f"uploads/{STORED_PREFIX}huge.bin")):
                link(s.data / name, folder / target)
            server = start_caravell("caravell", folder, OUR_CONFIG)
        else:
            server = start_nginx(folder, s.static_root, s.tmp / "listing-on" / "uploads")
        try:
            return measure(server)
        finally:
            server.stop(interrupt=kind == "caravell")
            shutil.rmtree(folder, ignore_errors=True)
    return run


def run(report, s):
    huge_upload = s.data / "huge-upload.bin"
    down = {"caravell": lambda server: peak_during(server, lambda: download_rate(
                server, f"/api?download={STORED_PREFIX}huge.bin", HUGE)),
            "nginx": lambda server: peak_during(server, lambda: download_rate(
                server, "/huge.bin", HUGE))}
    up = {"caravell": lambda server: peak_during(server, lambda: upload_caravell(
              server, huge_upload, HUGE)),
          "nginx": lambda server: peak_during(server, lambda: upload_nginx(
              server, huge_upload, HUGE))}
    kinds = ["caravell"] + (["nginx"] if have("nginx") else [])
    down_cases = [(kind, on_fresh(s, kind, down[kind])) for kind in kinds]
    up_cases = [(kind, settled(on_fresh(s, kind, up[kind]))) for kind in kinds]
    idle_cases = [(kind, on_fresh(s, kind, lambda server: idle_memory(server) / 1024))
                  for kind in kinds]
    size = f"{HUGE // MiB} MiB" if QUICK else f"{HUGE // GiB} GiB"
    down = report.figures("g", f"peak resident growth, {size} download", "MiB",
                          alternate(down_cases))
    up = report.figures("g", f"peak resident growth, {size} upload", "MiB", alternate(up_cases))
    idle = report.figures("g", f"resident growth per idle keep-alive connection "
                          f"({IDLE_CONNECTIONS})", "KiB", alternate(idle_cases))
    report.value("g", f"growth during {size} download", down.get("caravell"), 32,
                 lower_is_better=True, unit="MiB")
    report.ratio("g", "download growth MiB", down.get("caravell"), "nginx worker",
                 down.get("nginx"))
    report.value("g", f"growth during {size} upload", up.get("caravell"), 32,
                 lower_is_better=True, unit="MiB")
    report.ratio("g", "upload growth MiB", up.get("caravell"), "nginx worker", up.get("nginx"))
    report.value("g", "per idle connection", idle.get("caravell"), 32, lower_is_better=True,
                 unit="KiB")
    report.ratio("g", "per idle connection KiB", idle.get("caravell"), "nginx worker",
                 idle.get("nginx"))
