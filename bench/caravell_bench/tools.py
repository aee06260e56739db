"""Small tools: pinning, ports, curl, wrk, memory."""

import http.client
import json
import random
import re
import socket
import subprocess
import sys
import threading
import time
from pathlib import Path

from .config import (BLOCK_CLIENT, CLIENT_CPUS, MB, PIN, SERVER_CPUS, TRANSFER_TIMEOUT,
                     BenchError)


def on_server_cpus(command):
    return (["taskset", "-c", SERVER_CPUS] if PIN else []) + command


def on_client_cpus(command):
    return (["taskset", "-c", CLIENT_CPUS] if PIN else []) + command


def free_port():
    for _ in range(200):
        port = random.randint(20000, 32000)
        with socket.socket() as probe:
            try:
                probe.bind(("127.0.0.1", port))
                return port
            except OSError:
                continue
    raise BenchError("no free port")


def wait_listening(port, process, seconds=20):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if process.poll() is not None:
            raise BenchError(f"exited with status {process.returncode} before listening")
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1):
                return
        except OSError:
            time.sleep(0.05)
    raise BenchError(f"nothing listens on port {port}")


def http_request(port, method, path, body=None, headers=None, timeout=30):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
    try:
        all_headers = {"Host": f"127.0.0.1:{port}"}
        all_headers.update(headers or {})
        connection.request(method, path, body=body, headers=all_headers)
        response = connection.getresponse()
        return response.status, dict((k.lower(), v) for k, v in response.getheaders()), \
            response.read()
    finally:
        connection.close()


CURL_FORMAT = "%{http_code} %{size_download} %{size_upload} %{time_total}"


def curl(arguments, timeout=TRANSFER_TIMEOUT, body_file=None):
    """Runs curl on the client cores; returns status, bytes down, bytes up, seconds, body."""
    command = on_client_cpus(["curl", "-sS", "--max-time", str(timeout), "-H", "Expect:",
                              "-o", str(body_file) if body_file else "/dev/null",
                              "-w", CURL_FORMAT] + arguments)
    try:
        done = subprocess.run(command, capture_output=True, text=True, timeout=timeout + 30)
    except subprocess.TimeoutExpired as error:
        raise BenchError("curl ran out of time") from error
    fields = done.stdout.split()
    if done.returncode != 0 or len(fields) != 4:
        raise BenchError(f"curl failed ({done.returncode}): {done.stderr.strip()[:200]}")
    body = Path(body_file).read_bytes() if body_file else b""
    return int(fields[0]), int(fields[1]), int(fields[2]), float(fields[3]), body


def block_transfer(arguments, timeout=TRANSFER_TIMEOUT):
    """One large-block transfer by bench/block_client.py on the client cores."""
    command = on_client_cpus([sys.executable, str(BLOCK_CLIENT)] + [str(a) for a in arguments])
    try:
        done = subprocess.run(command, capture_output=True, text=True, timeout=timeout)
    except subprocess.TimeoutExpired as error:
        raise BenchError("the block client ran out of time") from error
    if done.returncode != 0:
        raise BenchError(f"the block client failed: {done.stderr.strip()[-200:]}")
    return json.loads(done.stdout)


def curl_fetch(server, path):
    """A GET by curl: status, body bytes, seconds."""
    status, got, _, seconds, _ = curl([server.url(path)])
    return status, got, seconds


def block_fetch(server, path):
    """The same GET read in 1 MiB blocks by bench/block_client.py."""
    outcome = block_transfer(["get", server.port, path])
    return outcome["status"], outcome["received"], outcome["seconds"]


def timed_download(server, path, size, fetch=curl_fetch):
    """The seconds one GET by `fetch` takes; fails unless it answers 200 with `size` bytes."""
    status, got, seconds = fetch(server, path)
    if status != 200 or got != size:
        raise BenchError(f"GET answered {status} with {got} of {size} bytes")
    return seconds


def download_rate(server, path, size, fetch=curl_fetch):
    return size / timed_download(server, path, size, fetch) / MB


DURATION = re.compile(r"([\d.]+)(us|ms|s|m)\b")


def to_ms(text):
    match = DURATION.fullmatch(text.strip())
    if not match:
        raise BenchError(f"unreadable wrk latency {text!r}")
    value, unit = float(match.group(1)), match.group(2)
    return value * {"us": 0.001, "ms": 1.0, "s": 1000.0, "m": 60000.0}[unit]


def wrk(url, seconds, connections=64, headers=()):
    """One wrk run on the client cores: requests/s, p99 in ms and the error count."""
    command = ["wrk", "-t1", f"-c{connections}", f"-d{seconds}s", "--latency", "--timeout", "5s"]
    for header in headers:
        command += ["-H", header]
    try:
        done = subprocess.run(on_client_cpus(command + [url]), capture_output=True, text=True,
                              timeout=seconds + 60)
    except subprocess.TimeoutExpired as error:
        raise BenchError("wrk ran out of time") from error
    text = done.stdout
    rps = re.search(r"Requests/sec:\s+([\d.]+)", text)
    p99 = re.search(r"^\s+99%\s+(\S+)", text, re.MULTILINE)
    if done.returncode != 0 or not rps or not p99:
        raise BenchError(f"wrk failed: {(done.stderr or text).strip()[:200]}")
    errors = 0
    socket_errors = re.search(r"Socket errors: connect (\d+), read (\d+), write (\d+), "
                              r"timeout (\d+)", text)
    if socket_errors:
        errors += sum(int(n) for n in socket_errors.groups())
    non_2xx = re.search(r"Non-2xx or 3xx responses: (\d+)", text)
    if non_2xx:
        errors += int(non_2xx.group(1))
    return {"rps": float(rps.group(1)), "p99_ms": to_ms(p99.group(1)), "errors": errors}


def status_field(pid, field):
    """A kB field of /proc/PID/status (VmRSS, VmHWM), in bytes."""
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024
    raise BenchError(f"no {field} for {pid}")


class PeakMemory:
    """The highest resident size of some processes while a block runs: the kernel's high-water
    mark, reset at the start, and a sampler for kernels that cannot reset it."""

    def __init__(self, pids):
        self.pids = pids
        self.peak = 0
        self.baseline = 0
        self._stop = threading.Event()

    def _total(self, field):
        return sum(status_field(pid, field) for pid in self.pids)

    def _sample(self):
        while not self._stop.wait(0.005):
            try:
                self.peak = max(self.peak, self._total("VmRSS"))
            except (OSError, BenchError):
                return

    def __enter__(self):
        for pid in self.pids:
            try:
                Path(f"/proc/{pid}/clear_refs").write_text("5")
            except OSError:
                pass
        self.baseline = self._total("VmRSS")
        self.peak = self.baseline
        self._thread = threading.Thread(target=self._sample, daemon=True)
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._stop.set()
        self._thread.join()
        try:
            self.peak = max(self.peak, self._total("VmHWM"))
        except (OSError, BenchError):
            pass

    @property
    def growth(self):
        return self.peak - self.baseline
