"""Section m: the multipart reader alone, by multipart_bench (Google Benchmark)."""

import json
import subprocess

from .config import QUICK, READER_BENCH, ROUNDS, WORK, say
from .tools import on_server_cpus


def run(report, _setup):
    if not READER_BENCH.exists():
        say("[m] multipart reader: multipart_bench is not built; skipped")
        return
    out = WORK / "multipart_bench.json"
    arguments = [str(READER_BENCH), "--benchmark_filter=LargePart|Hostile",
                 f"--benchmark_repetitions={ROUNDS}", "--benchmark_report_aggregates_only=true",
                 f"--benchmark_min_time={0.1 if QUICK else 1.0}", f"--benchmark_out={out}",
                 "--benchmark_out_format=json"]
    done = subprocess.run(on_server_cpus(arguments), capture_output=True, text=True,
                          timeout=600)
    rates = {}
    try:
        # The median of the repetitions; one repetition gives no aggregates, only itself.
        for run in json.loads(out.read_text())["benchmarks"]:
            if run.get("aggregate_name", "median") == "median" and "bytes_per_second" in run:
                rates[run["run_name"].removeprefix("BM_")] = run["bytes_per_second"] / 1e9
    except (OSError, ValueError, KeyError):
        pass
    if done.returncode != 0 or not rates:
        say(f"[m] multipart reader failed: {done.stderr.strip()[:300]}")
        return
    report.figures("m", "multipart reader (Google Benchmark, 64 KiB feeds, one core)", "GB/s",
                   {name: [rate] for name, rate in rates.items()})
    report.ratio("m", "reader, large part GB/s", rates.get("ReaderLargePart"), "memchr scan",
                 rates.get("MemchrLargePart"))
    report.value("m", "reader, large part", rates.get("ReaderLargePart"), 5, unit="GB/s")
    report.ratio("m", "reader, near-delimiters GB/s", rates.get("ReaderHostile"),
                 "memchr scan", rates.get("MemchrHostile"))
