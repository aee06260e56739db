"""Section x: does the program live on when a client leaves in the middle of a download?"""

import socket
import time

from .config import BenchError, say
from .data import link
from .servers import start_caravell


def run(report, s):
    """Starts a copy as a terminal would (SIGPIPE at its default) and lets a client leave in
    the middle of a download: does the program live on?"""
    folder = s.tmp / "sigpipe"
    link(s.data / "big.bin", folder / "web" / "big.woff2")
    try:
        server = start_caravell("caravell", folder, {"file_expiration_hours": 0.0})
    except BenchError as error:
        say(f"[x] could not start the SIGPIPE check: {error}")
        return
    try:
        # Whether the server's next write fails with ECONNRESET or EPIPE (the signal) is a race,
        # so clients leave at several points, up to 50 times.
        for attempt in range(50):
            with socket.create_connection(("127.0.0.1", server.port), timeout=10) as client:
                client.sendall(f"GET /big.woff2 HTTP/1.1\r\nHost: 127.0.0.1:{server.port}"
                               "\r\n\r\n".encode())
                wanted = 64 * 1024 << (attempt % 5)
                while wanted > 0:
                    piece = client.recv(min(wanted, 1 << 20))
                    if not piece:
                        break
                    wanted -= len(piece)
            time.sleep(0.2)
            if server.process.poll() is not None:
                break
        time.sleep(1.0)
        status = server.process.poll()
    finally:
        server.stop(interrupt=True)
    lives = status is None
    say(f"[x] client leaves mid-download, default SIGPIPE: "
        f"{'the program lives on' if lives else f'the program ended with status {status}'}")
    report.value("x", "lives on when a client leaves mid-download", 1.0 if lives else 0.0, 1,
                 unit="1 yes, 0 no")
