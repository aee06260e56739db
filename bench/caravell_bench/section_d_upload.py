"""Section d: one large multipart upload, against dd, nginx's PUT and hfs."""

import subprocess
import time

from .config import BIG, MB, TRANSFER_TIMEOUT, MiB
from .report import alternate
from .tools import on_server_cpus
from .uploads import (block_form, block_put, curl_form, curl_put, settled, upload_caravell,
                      upload_hfs, upload_nginx)


def plain_copy(source, target, size):
    """The same bytes read and written by dd on the same disk, with no fsync."""
    start = time.monotonic()
    subprocess.run(on_server_cpus(["dd", f"if={source}", f"of={target}", "bs=1M",
                                   "status=none"]), check=True, timeout=TRANSFER_TIMEOUT)
    seconds = time.monotonic() - start
    target.unlink()
    return size / seconds / MB


def run(report, s):
    source = s.data / "big.bin"
    title = f"one {BIG // MiB} MiB upload"
    for client, form, put in (("curl", curl_form, curl_put),
                              ("sendfile client", block_form, block_put)):
        cases = [("caravell multipart", settled(
                     lambda form=form: upload_caravell(s.ours, source, BIG, form=form))),
                 ("plain copy (dd)",
                  settled(lambda: plain_copy(source, s.tmp / "copy.bin", BIG)))]
        if s.nginx:
            cases.append(("nginx PUT", settled(
                lambda put=put: upload_nginx(s.nginx, source, BIG, put=put))))
        if s.hfs:
            cases.append(("hfs multipart", settled(
                lambda form=form: upload_hfs(s.hfs, source, BIG, s.hfs_share, form=form))))
        values = alternate(cases)
        medians = report.figures("d", f"{title}, {client}", "MB/s", values)
        mine = medians.get("caravell multipart")
        what = f"upload MB/s ({client})"
        report.ratio("d", what, mine, "plain copy (dd)", medians.get("plain copy (dd)"))
        report.ratio("d", what, mine, "nginx PUT", medians.get("nginx PUT"), 1.5)
        report.ratio("d", what, mine, "hfs multipart", medians.get("hfs multipart"), 2)
