"""Section z: a folder as one zip against downloading the same bytes as one file.

Every byte of a zip entry passes through a CRC-32 and is copied into the archive's buffer,
where a download goes from the page cache to the socket by sendfile; the ratio shows what the
checksum and the copies cost."""

from .config import BIG, MiB, STORED_PREFIX, BenchError
from .report import alternate
from .tools import curl_fetch

ZIP_OVERHEAD_LIMIT = 64 * 1024  # headers, descriptor and central directory of one entry


def zip_rate(server, path):
    status, got, seconds = curl_fetch(server, path)
    if status != 200 or not BIG < got < BIG + ZIP_OVERHEAD_LIMIT:
        raise BenchError(f"zip answered {status} with {got} bytes for {BIG}")
    return got / seconds / MiB


def download_rate_mib(server, path):
    status, got, seconds = curl_fetch(server, path)
    if status != 200 or got != BIG:
        raise BenchError(f"GET answered {status} with {got} of {BIG} bytes")
    return got / seconds / MiB


def run(report, s):
    cases = [("caravell zip", lambda: zip_rate(s.ours, "/api?action=zip&folder=zip")),
             ("caravell download", lambda: download_rate_mib(
                 s.ours, f"/api?download={STORED_PREFIX}big.bin"))]
    medians = report.figures("z", f"a folder of one {BIG // MiB} MiB file as a zip, curl",
                             "MiB/s", alternate(cases))
    report.ratio("z", "zip MiB/s", medians.get("caravell zip"), "caravell download",
                 medians.get("caravell download"), 0.6)
