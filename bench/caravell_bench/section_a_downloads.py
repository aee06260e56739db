"""Section a: one large download, by curl and in 1 MiB reads."""

from .config import BIG, MiB, STORED_PREFIX
from .report import alternate
from .tools import block_fetch, download_rate


def run(report, s):
    title = f"one {BIG // MiB} MiB download, curl"
    cases = [("caravell download", s.ours, f"/api?download={STORED_PREFIX}big.bin"),
             ("caravell asset", s.ours, "/big.woff2"),
             ("nginx", s.nginx, "/big.bin"),
             ("python http.server", s.python, "/big.bin"),
             ("http-server", s.http_server, "/big.bin"),
             ("hfs", s.hfs, "/big.bin")]
    values = alternate([(label, lambda server=server, path=path:
                         download_rate(server, path, BIG))
                        for label, server, path in cases if server])
    medians = report.figures("a", title, "MB/s", values)
    nginx = medians.get("nginx")
    report.ratio("a", "download MB/s (curl)", medians.get("caravell download"), "nginx", nginx,
                 0.9)
    report.ratio("a", "asset of the same size MB/s (curl)", medians.get("caravell asset"),
                 "nginx", nginx, 0.9)
    for peer in ("python http.server", "http-server", "hfs"):
        if medians.get(peer):
            report.ratio("a", "download MB/s (curl)", medians.get("caravell download"), peer,
                         medians[peer], 1.0 if peer == "python http.server" else None)

    # curl copies every byte it reads, which caps it below what the servers can send.
    cases = [("caravell download", s.ours, f"/api?download={STORED_PREFIX}big.bin"),
             ("caravell asset", s.ours, "/big.woff2"),
             ("nginx", s.nginx, "/big.bin"),
             ("sendfile ceiling", s.ceiling, "/")]
    values = alternate([(label, lambda server=server, path=path:
                         download_rate(server, path, BIG, block_fetch))
                        for label, server, path in cases if server])
    medians = report.figures("a", f"one {BIG // MiB} MiB download, 1 MiB reads", "MB/s", values)
    for label in ("caravell download", "caravell asset"):
        report.ratio("a", f"{label} MB/s (1 MiB reads)", medians.get(label), "nginx",
                     medians.get("nginx"), 0.9)
    report.ratio("a", "download MB/s (1 MiB reads)", medians.get("caravell download"),
                 "sendfile ceiling", medians.get("sendfile ceiling"))
