"""Section e: 32 downloads and 8 uploads at once."""

import random
import threading
import time
from pathlib import Path

from .config import MB, MIXED, PIN, SERVER_CPUS, STORED_PREFIX, BenchError, MiB, say
from .report import alternate
from .tools import block_fetch, curl_fetch, download_rate, timed_download
from .uploads import (block_form, block_put, curl_form, curl_put, settled, upload_caravell,
                      upload_nginx)


def cpu_ticks(cpu):
    """(busy, total) clock ticks of one CPU since boot, from /proc/stat."""
    for line in Path("/proc/stat").read_text().splitlines():
        fields = line.split()
        if fields[0] == f"cpu{cpu}":
            ticks = [int(value) for value in fields[1:]]
            idle = ticks[3] + ticks[4]  # idle and iowait
            return sum(ticks) - idle, sum(ticks)
    raise BenchError(f"no cpu{cpu} in /proc/stat")


def mixed_load(server, download_path, fetch, upload):
    """32 downloads of MIXED bytes and 8 uploads started together: total MB/s, errors,
    slowest/fastest download."""
    results, errors = [], []

    def one(kind, job):
        try:
            results.append((kind, job()))
        except BenchError as error:
            errors.append(str(error))

    def download():
        return MIXED, timed_download(server, download_path, MIXED, fetch)

    threads = [threading.Thread(target=one, args=("down", download)) for _ in range(32)]
    threads += [threading.Thread(target=one, args=("up", upload)) for _ in range(8)]
    busy_before, total_before = cpu_ticks(SERVER_CPUS)
    start = time.monotonic()
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    seconds = time.monotonic() - start
    busy_after, total_after = cpu_ticks(SERVER_CPUS)
    moved = sum(r[1][0] for r in results)
    down = [r[1][1] for r in results if r[0] == "down"]
    if errors:
        say(f"    {server.name}: {len(errors)} errors, first: {errors[0]}")
    return {"mb_s": moved / seconds / MB, "errors": len(errors),
            "spread": max(down) / min(down) if down else None,
            "server_busy": 100 * (busy_after - busy_before) / max(1, total_after - total_before)}


def run(report, s):
    up_source = s.data / "mixed.bin"
    download = f"/api?download={STORED_PREFIX}mixed.bin"
    # 40 curl processes share the client core and copy every byte in 16 KiB reads; the
    # large-block client shows what the servers do when the clients are not the limit.
    for client, fetch, form, put in (("curl", curl_fetch, curl_form, curl_put),
                                     ("large-block client", block_fetch, block_form, block_put)):
        def ours_upload(form=form):
            upload_caravell(s.ours, up_source, MIXED, f"mixed-{random.randrange(1 << 30)}.bin",
                            form=form)
            return MIXED, 0.0

        def nginx_upload(put=put):
            upload_nginx(s.nginx, up_source, MIXED, put=put)
            return MIXED, 0.0

        def single_stream(fetch=fetch):
            return {"mb_s": download_rate(s.ours, download, MIXED, fetch), "errors": 0,
                    "spread": None, "server_busy": None}

        cases = [("caravell", settled(lambda fetch=fetch, upload=ours_upload:
                                      mixed_load(s.ours, download, fetch, upload))),
                 ("caravell 1 stream", single_stream)]
        if s.nginx:
            cases.append(("nginx", settled(lambda fetch=fetch, upload=nginx_upload:
                                           mixed_load(s.nginx, "/mixed.bin", fetch, upload))))
        values = alternate(cases)
        title = f"32 downloads and 8 uploads of {MIXED // MiB} MiB each, {client}"
        total = report.figures("e", title + ", total", "MB/s", values, "mb_s")
        spread = report.figures("e", f"slowest/fastest download, {client}", "ratio", values,
                                "spread")
        if PIN:
            # Shows which side limits the mixed load: a server core with time to spare
            # means the clients, all on their one core, are the bottleneck.
            busy = report.figures("e", f"server core busy, {client}", "%", values,
                                  "server_busy")
            report.ratio("e", f"server core busy % ({client})", busy.get("caravell"), "nginx",
                         busy.get("nginx"))
        errors = {label: sum(v["errors"] if v else 1 for v in runs)
                  for label, runs in values.items()}
        say(f"    errors (failed runs count as one): {errors}")
        report.value("e", f"errors ({client})", errors.get("caravell"), 0, lower_is_better=True)
        what = f"total MB/s ({client})"
        report.ratio("e", what, total.get("caravell"), "caravell 1 stream",
                     total.get("caravell 1 stream"), 0.7)
        report.ratio("e", what, total.get("caravell"), "nginx", total.get("nginx"))
        report.value("e", f"slowest/fastest download ({client})", spread.get("caravell"), 3,
                     lower_is_better=True)
