"""Section f: a big store with expiry on against the same store with expiry off: listings,
storage figures and limits, with nginx's autoindex and a bare stat walk for reference; a single
upload's time in the big store against a small one; and the memory the big store costs."""

import json
import os
import statistics
import subprocess
import time

from .config import (QUICK, SHORT_SECONDS, SMALL_STORE_FILES, STORE_FILES, BenchError, say)
from .report import alternate
from .tools import http_request, on_server_cpus, status_field, wrk

BOUNDARY = "benchboundary"
UPLOADS_PER_RUN = 50 if QUICK else 200


def stat_walk(store):
    """find stats every stored file once, the least a sweep by age must do: walks/s."""
    runs = 5 if QUICK else 10
    start = time.monotonic()
    for _ in range(runs):
        subprocess.run(on_server_cpus(["find", str(store), "-type", "f", "-printf", "%T@\n"]),
                       stdout=subprocess.DEVNULL, check=True, timeout=120)
    return runs / (time.monotonic() - start)


def upload_seconds(server):
    """The median time of single small uploads one after another, each stored file deleted
    through the API again so the store keeps its size: seconds."""
    body = (f"--{BOUNDARY}\r\nContent-Disposition: form-data; name=\"files[]\"; "
            f"filename=\"one.txt\"\r\nContent-Type: text/plain\r\n\r\n").encode() + \
        os.urandom(4096) + f"\r\n--{BOUNDARY}--\r\n".encode()
    headers = {"Content-Type": f"multipart/form-data; boundary={BOUNDARY}"}
    times = []
    for _ in range(UPLOADS_PER_RUN):
        start = time.perf_counter()
        status, _, answer = http_request(server.port, "POST", "/api", body, headers)
        times.append(time.perf_counter() - start)
        stored = json.loads(answer)["success"] if status == 200 else []
        if len(stored) != 1:
            raise BenchError(f"upload answered {status} {answer[:200]!r}")
        (server.folder / "uploads" / stored[0]["unique_name"]).unlink()
    return statistics.median(times)


def held_memory(big, small):
    """Resident memory of the big store's server beyond the small one's, per extra file, once
    both have answered for their whole store: bytes per file."""
    for server in (big, small):
        http_request(server.port, "GET", "/api?action=storage")
    extra = status_field(big.process.pid, "VmRSS") - status_field(small.process.pid, "VmRSS")
    return extra / (STORE_FILES - SMALL_STORE_FILES)


def compare_requests(report, s):
    cases = [(label, server) for label, server in (
        ("caravell, expiry on", s.listing_on), ("caravell, expiry off", s.listing_off))
        if server]
    nginx_paths = {"list": "/store/folder00/", "folders": "/store/"}
    walk = report.figures("f", f"find -printf %T@ over the {STORE_FILES} stored files, one "
                          "process per walk", "walks/s",
                          alternate([("find", lambda: stat_walk(s.tmp / "listing-on" /
                                                                 "uploads"))]))["find"]
    for key, what, path in (("list", "list of one folder (100 files)",
                             "/api?action=list&folder=folder00"),
                            ("folders", "folders (100)", "/api?action=folders"),
                            ("storage", "storage", "/api?action=storage"),
                            ("limits", "upload_limits", "/api?action=upload_limits")):
        runs = [(label, server, path) for label, server in cases]
        if key in nginx_paths and s.nginx:
            runs.append(("nginx autoindex json", s.nginx, nginx_paths[key]))
        for label, server, target in runs:
            status, _, body = http_request(server.port, "GET", target)
            if status != 200 or (key in nginx_paths and len(json.loads(body)) != 100):
                say(f"    {label}: {target} answered {status} {body[:120]!r}")
        values = alternate([(label, lambda server=server, target=target:
                             wrk(server.url(target), SHORT_SECONDS, 16))
                            for label, server, target in runs])
        title = f"{what}, store of {STORE_FILES} files, wrk -c16"
        rps = report.figures("f", title, "requests/s", values, "rps")
        p99 = report.figures("f", f"{what}, p99", "ms", values, "p99_ms")
        report.value("f", f"{what} requests/s", rps.get("caravell, expiry on"))
        report.value("f", f"{what} p99", p99.get("caravell, expiry on"), unit="ms")
        report.ratio("f", f"{what} requests/s", rps.get("caravell, expiry on"),
                     "caravell no expiry", rps.get("caravell, expiry off"), target=0.5)
        if key in nginx_paths:
            report.ratio("f", f"{what} requests/s", rps.get("caravell, expiry on"),
                         "nginx autoindex", rps.get("nginx autoindex json"))
        if key == "list":
            report.ratio("f", f"{what} requests/s", rps.get("caravell, expiry on"),
                         "find stat walk", walk)


def compare_uploads(report, s):
    if not (s.listing_on and s.listing_small):
        return
    values = alternate([(f"store of {files} files", lambda server=server: upload_seconds(server))
                        for files, server in ((STORE_FILES, s.listing_on),
                                              (SMALL_STORE_FILES, s.listing_small))])
    seconds = report.figures("f", f"a 4 KiB upload, expiry on, median of {UPLOADS_PER_RUN}",
                             "ms", {label: [None if v is None else v * 1000 for v in runs]
                                    for label, runs in values.items()})
    report.ratio("f", "upload time, big store over small store",
                 seconds.get(f"store of {STORE_FILES} files"), f"{SMALL_STORE_FILES} files",
                 seconds.get(f"store of {SMALL_STORE_FILES} files"), target=1.2,
                 lower_is_better=True)


def compare_memory(report, s):
    if not (s.listing_on and s.listing_small):
        return
    per_file = held_memory(s.listing_on, s.listing_small)
    say(f"[f] memory held per stored file (resident, {STORE_FILES} against "
        f"{SMALL_STORE_FILES} files): {per_file:,.0f} bytes")
    report.value("f", "memory per stored file", per_file, unit="bytes")


def run(report, s):
    # First, while both servers have answered nothing but what the store costs them.
    compare_memory(report, s)
    compare_requests(report, s)
    compare_uploads(report, s)
