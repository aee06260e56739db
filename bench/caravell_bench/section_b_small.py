"""Section b: a small asset under wrk, with and without keep-alive."""

from .config import WRK_SECONDS, say
from .report import alternate
from .tools import wrk


def run(report, s):
    for keep_alive in (True, False):
        headers = () if keep_alive else ("Connection: close",)
        mode = "keep-alive" if keep_alive else "no keep-alive"
        cases = [(server.name if server is not s.ours else "caravell", server)
                 for server in (s.ours, s.nginx, s.python, s.http_server, s.hfs) if server]
        values = alternate([(label, lambda server=server: wrk(server.url("/style.css"),
                                                              WRK_SECONDS, 64, headers))
                            for label, server in cases])
        rps = report.figures("b", f"20 KB style.css, {mode}, wrk -t1 -c64", "requests/s",
                             values, "rps")
        p99 = report.figures("b", f"20 KB style.css, {mode}, p99", "ms", values, "p99_ms")
        errors = {label: sum(v["errors"] for v in runs if v) for label, runs in values.items()}
        say(f"    errors: {errors}")
        report.ratio("b", f"{mode} requests/s", rps.get("caravell"), "nginx", rps.get("nginx"),
                     0.8 if keep_alive else 0.7)
        report.ratio("b", f"{mode} p99 ms", p99.get("caravell"), "nginx", p99.get("nginx"),
                     2 if keep_alive else None, lower_is_better=True)
        for peer in ("http-server", "hfs"):
            if rps.get(peer):
                report.ratio("b", f"{mode} requests/s", rps.get("caravell"), peer, rps[peer])
    if s.ours_any_core:
        any_core(report, s)


def any_core(report, s):
    """Keep-alive small assets with our server on every core, beside it pinned to one."""
    cases = [("caravell, any core", s.ours_any_core), ("caravell", s.ours)]
    values = alternate([(label, lambda server=server: wrk(server.url("/style.css"),
                                                          WRK_SECONDS, 64, ()))
                        for label, server in cases])
    rps = report.figures("b", "20 KB style.css, keep-alive, server on any core", "requests/s",
                         values, "rps")
    report.ratio("b", "keep-alive requests/s, server on any core", rps.get("caravell, any core"),
                 "caravell on one core", rps.get("caravell"))
