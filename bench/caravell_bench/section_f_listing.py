"""Section f: listings of a 10,000-file store, with expiry on and off, against nginx's
autoindex and a bare stat walk."""

import json
import subprocess
import time

from .config import QUICK, SHORT_SECONDS, STORE_FILES_PER_FOLDER, STORE_FOLDERS, say
from .report import alternate
from .tools import http_request, on_server_cpus, wrk


def stat_walk(store):
    """find stats every stored file once, the least a sweep by age must do: walks/s."""
    runs = 20 if QUICK else 50
    start = time.monotonic()
    for _ in range(runs):
        subprocess.run(on_server_cpus(["find", str(store), "-type", "f", "-printf", "%T@\n"]),
                       stdout=subprocess.DEVNULL, check=True, timeout=120)
    return runs / (time.monotonic() - start)


def run(report, s):
    cases = []
    for label, server, paths in (
            ("caravell, expiry on", s.listing_on,
             ("/api?action=list&folder=folder00", "/api?action=folders")),
            ("caravell, expiry off", s.listing_off,
             ("/api?action=list&folder=folder00", "/api?action=folders")),
            ("nginx autoindex json", s.nginx, ("/store/folder00/", "/store/"))):
        if server:
            cases.append((label, server, paths))
    walk = report.figures("f", f"find -printf %T@ over the {STORE_FOLDERS * STORE_FILES_PER_FOLDER}"
                          " stored files, one process per walk", "walks/s",
                          alternate([("find", lambda: stat_walk(s.tmp / "listing-on" /
                                                                 "uploads"))]))["find"]
    for index, what in enumerate(("list of one folder (100 files)", "folders (100)")):
        for label, server, paths in cases:
            status, _, body = http_request(server.port, "GET", paths[index])
            if status != 200 or len(json.loads(body)) != 100:
                say(f"    {label}: {paths[index]} answered {status} {body[:120]!r}")
        values = alternate([(label, lambda server=server, path=paths[index]:
                             wrk(server.url(path), SHORT_SECONDS, 16))
                            for label, server, paths in cases])
        title = f"{what}, store of {STORE_FOLDERS * STORE_FILES_PER_FOLDER} files, wrk -c16"
        rps = report.figures("f", title, "requests/s", values, "rps")
        p99 = report.figures("f", f"{what}, p99", "ms", values, "p99_ms")
        report.value("f", f"{what} requests/s", rps.get("caravell, expiry on"))
        report.value("f", f"{what} p99", p99.get("caravell, expiry on"), unit="ms")
        report.ratio("f", f"{what} requests/s", rps.get("caravell, expiry on"),
                     "caravell no expiry", rps.get("caravell, expiry off"))
        report.ratio("f", f"{what} requests/s", rps.get("caravell, expiry on"),
                     "nginx autoindex", rps.get("nginx autoindex json"))
        report.ratio("f", f"{what} requests/s", rps.get("caravell, expiry on"),
                     "find stat walk", walk)
