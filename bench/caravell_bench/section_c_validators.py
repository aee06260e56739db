"""Section c: suffix ranges and 304 answers to If-None-Match, under wrk."""

import http.client

from .config import BIG, SHORT_SECONDS, MiB, say
from .report import alternate
from .tools import http_request, wrk


def probe(server, path, headers):
    """Status and headers of one request, or the error text in place of the status."""
    try:
        status, got, _ = http_request(server.port, "GET", path, headers=headers)
        return status, got
    except (OSError, http.client.HTTPException) as error:
        return f"{type(error).__name__}: {error}", {}


def run(report, s):
    suffix = {"Range": "bytes=-1024"}
    cases = []
    for label, server, path in (("caravell", s.ours, "/big.woff2"), ("nginx", s.nginx, "/big.bin"),
                                ("http-server", s.http_server, "/big.bin"),
                                ("hfs", s.hfs, "/big.bin"),
                                ("python http.server", s.python, "/big.bin")):
        if not server:
            continue
        status, got = probe(server, path, suffix)
        if status != 206 or "content-range" not in got:
            say(f"    {label}: answers a suffix range with {status}; left out")
            continue
        cases.append((label, lambda server=server, path=path:
                      wrk(server.url(path), SHORT_SECONDS, 64, ("Range: bytes=-1024",))))
    values = alternate(cases)
    rps = report.figures("c", f"suffix range bytes=-1024 of a {BIG // MiB} MiB asset",
                         "requests/s", values, "rps")
    report.figures("c", "suffix range, p99", "ms", values, "p99_ms")
    report.ratio("c", "suffix range requests/s", rps.get("caravell"), "nginx", rps.get("nginx"))

    cases = []
    for label, server in (("caravell", s.ours), ("nginx", s.nginx),
                          ("http-server", s.http_server), ("hfs", s.hfs),
                          ("python http.server", s.python)):
        if not server:
            continue
        status, got = probe(server, "/style.css", {})
        etag = got.get("etag")
        if etag:
            status, got = probe(server, "/style.css", {"If-None-Match": etag})
        if status != 304:
            say(f"    {label}: answers If-None-Match with {status if etag else 'no ETag'}; "
                "left out")
            continue
        cases.append((label, lambda server=server, etag=etag:
                      wrk(server.url("/style.css"), SHORT_SECONDS, 64,
                          (f"If-None-Match: {etag}",))))
    values = alternate(cases)
    rps = report.figures("c", "304 answers to If-None-Match", "requests/s", values, "rps")
    report.figures("c", "304 answers, p99", "ms", values, "p99_ms")
    report.ratio("c", "304 requests/s", rps.get("caravell"), "nginx", rps.get("nginx"))
